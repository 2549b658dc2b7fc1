// AmigaDOS wildcard patterns: a recursive-descent parser into a small tree,
// and a matcher that carries the set of reachable text positions through
// the tree. Sets instead of backtracking keep "#?#?#?...x" and nested
// negations polynomial, so no pattern can hang a scan.
#include "platform/dos/DosInternal.h"
#include "platform/utility/Utility.h"

namespace dos {

namespace {

using Kind = PatternNode::Kind;
using Sequence = std::vector<PatternNode>;

struct Parser {
    std::string_view text;
    size_t pos = 0;
    bool wild = false;
    bool failed = false;

    bool AtEnd() const { return pos >= text.size(); }

    // a|b|c up to ")" (inGroup) or the end.
    std::vector<Sequence> Alternatives(bool inGroup)
    {
        std::vector<Sequence> alts;
        alts.push_back(Items(inGroup));
        while (!failed && !AtEnd() && text[pos] == '|') {
            wild = true;
            ++pos;
            alts.push_back(Items(inGroup));
        }
        return alts;
    }

    Sequence Items(bool inGroup)
    {
        Sequence seq;
        while (!failed && !AtEnd()) {
            const char c = text[pos];
            if (c == '|')
                break;
            if (c == ')') {
                if (!inGroup)
                    failed = true;
                break;
            }
            seq.push_back(Item());
        }
        return seq;
    }

    PatternNode Item()
    {
        PatternNode node;
        if (AtEnd()) {
            failed = true;
            return node;
        }
        const char c = text[pos++];
        switch (c) {
        case '#':
        case '~': {
            wild = true;
            if (AtEnd() || text[pos] == '|' || text[pos] == ')') {
                failed = true;
                return node;
            }
            node.kind = c == '#' ? Kind::Repeat : Kind::Not;
            node.groups.push_back(Sequence{Item()});
            return node;
        }
        case '(':
            wild = true;
            node.kind = Kind::Group;
            node.groups = Alternatives(true);
            if (AtEnd() || text[pos] != ')')
                failed = true;
            else
                ++pos;
            return node;
        case '[':
            wild = true;
            return Class();
        case '?':
            wild = true;
            node.kind = Kind::Any;
            return node;
        case '%':
            wild = true;
            node.kind = Kind::Empty;
            return node;
        case '\'':
            if (AtEnd()) {
                failed = true;
                return node;
            }
            node.kind = Kind::Char;
            node.c = text[pos++];
            return node;
        default:
            node.kind = Kind::Char;
            node.c = c;
            return node;
        }
    }

    PatternNode Class()
    {
        PatternNode node;
        node.kind = Kind::Class;
        if (!AtEnd() && text[pos] == '~') {
            node.negated = true;
            ++pos;
        }
        for (;;) {
            if (AtEnd()) {
                failed = true;
                return node;
            }
            char c = text[pos++];
            if (c == ']')
                break;
            if (c == '\'') {
                if (AtEnd()) {
                    failed = true;
                    return node;
                }
                c = text[pos++];
            }
            char high = c;
            if (pos + 1 < text.size() && text[pos] == '-' && text[pos + 1] != ']') {
                pos += 1;
                high = text[pos++];
                if (high == '\'') {
                    if (AtEnd()) {
                        failed = true;
                        return node;
                    }
                    high = text[pos++];
                }
            }
            node.ranges.emplace_back(c, high);
        }
        if (node.ranges.empty())
            failed = true;
        return node;
    }
};

int32_t Parse(std::string_view source, Pattern &out, bool noCase)
{
    out = Pattern();
    Parser parser{source};
    auto alts = parser.Alternatives(false);
    if (parser.failed || !parser.AtEnd()) {
        SetIoErr(ERROR_BAD_TEMPLATE);
        return -1;
    }
    out.alternatives = std::move(alts);
    out.noCase = noCase;
    out.parsed = true;
    return parser.wild ? 1 : 0;
}

using Positions = std::vector<unsigned char>; // index 0..n: reachable

struct Matcher {
    std::string_view text;
    bool noCase;

    bool Same(char a, char b) const
    {
        return noCase ? utility::ToLower(a) == utility::ToLower(b) : a == b;
    }

    bool InClass(const PatternNode &node, char c) const
    {
        auto inRanges = [&](char x) {
            for (const auto &[low, high] : node.ranges) {
                const auto ux = static_cast<unsigned char>(x);
                if (ux >= static_cast<unsigned char>(low) && ux <= static_cast<unsigned char>(high))
                    return true;
            }
            return false;
        };
        bool hit = inRanges(c);
        if (!hit && noCase)
            hit = inRanges(utility::ToLower(c)) || inRanges(utility::ToUpper(c));
        return hit != node.negated;
    }

    static bool Empty(const Positions &set)
    {
        for (unsigned char v : set)
            if (v)
                return false;
        return true;
    }

    Positions Sequence(const std::vector<PatternNode> &seq, Positions set) const
    {
        for (const PatternNode &node : seq) {
            if (Empty(set))
                break;
            set = Step(node, set);
        }
        return set;
    }

    Positions Alternatives(const std::vector<std::vector<PatternNode>> &alts, const Positions &set) const
    {
        Positions out(set.size(), 0);
        for (const auto &alt : alts) {
            const Positions ends = Sequence(alt, set);
            for (size_t i = 0; i < out.size(); ++i)
                out[i] |= ends[i];
        }
        return out;
    }

    Positions Step(const PatternNode &node, const Positions &set) const
    {
        const size_t n = text.size();
        Positions out(n + 1, 0);
        switch (node.kind) {
        case Kind::Char:
        case Kind::Any:
        case Kind::Class:
            for (size_t i = 0; i < n; ++i) {
                if (!set[i])
                    continue;
                const bool ok = node.kind == Kind::Any || (node.kind == Kind::Char && Same(text[i], node.c)) ||
                                (node.kind == Kind::Class && InClass(node, text[i]));
                if (ok)
                    out[i + 1] = 1;
            }
            return out;
        case Kind::Empty:
            return set;
        case Kind::Group:
            return Alternatives(node.groups, set);
        case Kind::Repeat: {
            out = set;
            Positions frontier = set;
            while (!Empty(frontier)) {
                const Positions next = Alternatives(node.groups, frontier);
                Positions fresh(n + 1, 0);
                for (size_t i = 0; i <= n; ++i) {
                    if (next[i] && !out[i]) {
                        fresh[i] = 1;
                        out[i] = 1;
                    }
                }
                frontier = std::move(fresh);
            }
            return out;
        }
        case Kind::Not:
            for (size_t i = 0; i <= n; ++i) {
                if (!set[i])
                    continue;
                Positions start(n + 1, 0);
                start[i] = 1;
                const Positions ends = Alternatives(node.groups, start);
                for (size_t j = i; j <= n; ++j)
                    if (!ends[j])
                        out[j] = 1;
            }
            return out;
        }
        return out;
    }
};

bool Match(const Pattern &pattern, std::string_view text, bool noCase)
{
    if (!pattern.parsed)
        return false;
    Matcher m{text, noCase || pattern.noCase};
    Positions start(text.size() + 1, 0);
    start[0] = 1;
    return m.Alternatives(pattern.alternatives, start)[text.size()] != 0;
}

} // namespace

int32_t ParsePattern(std::string_view source, Pattern &out) noexcept
{
    return Parse(source, out, false);
}

int32_t ParsePatternNoCase(std::string_view source, Pattern &out) noexcept
{
    return Parse(source, out, true);
}

bool MatchPattern(const Pattern &pattern, std::string_view text) noexcept
{
    return Match(pattern, text, false);
}

bool MatchPatternNoCase(const Pattern &pattern, std::string_view text) noexcept
{
    return Match(pattern, text, true);
}

std::string UnescapePattern(std::string_view source)
{
    std::string out;
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\'' && i + 1 < source.size())
            ++i;
        out += source[i];
    }
    return out;
}

} // namespace dos
