// AmigaDOS wildcard patterns: a recursive-descent parser into a small tree,
// and a matcher that carries the set of reachable text positions through
// the tree. Sets instead of backtracking keep "#?#?#?...x" and nested
// negations polynomial, so no pattern can hang a scan.
#include "platform/dos/DosInternal.h"
#include "platform/utility/Utility.h"

#include <unordered_map>
#include <vector>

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
    // Where a repeat or a negation ends when it starts at one position,
    // worked out once per node and position: taken afresh for every set,
    // nested repeats (##x, #(#(a)b)) cost the text's length to the power
    // of their depth, and a few hundred bytes of pattern and text took
    // seconds.
    mutable std::unordered_map<const PatternNode *, std::vector<Positions>> fromOne;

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

    const Positions &FromOne(const PatternNode &node, size_t start) const
    {
        const size_t n = text.size();
        // Sized once and never resized, so the sets stay where they are
        // while nested nodes fill their own.
        std::vector<Positions> &known = fromOne[&node];
        if (known.empty())
            known.resize(n + 1);
        if (!known[start].empty())
            return known[start];
        if (node.kind == Kind::Not) {
            const Positions ends = Alternatives(node.groups, One(start));
            Positions out(n + 1, 0);
            for (size_t j = start; j <= n; ++j)
                out[j] = !ends[j];
            known[start] = std::move(out);
            return known[start];
        }
        // A repeat: zero times, or once to some j and on from there. Ends
        // only move forward, so the positions are done from the last one
        // back, each with the ones after it known (and without recursion).
        for (size_t at = n + 1; at-- > start;) {
            if (!known[at].empty())
                continue;
            const Positions ends = Alternatives(node.groups, One(at));
            Positions out(n + 1, 0);
            out[at] = 1;
            for (size_t j = at + 1; j <= n; ++j) {
                // An end already reached brings nothing new: all that
                // follows from it came with it.
                if (!ends[j] || out[j])
                    continue;
                for (size_t k = j; k <= n; ++k)
                    out[k] |= known[j][k];
            }
            known[at] = std::move(out);
        }
        return known[start];
    }

    Positions One(size_t at) const
    {
        Positions one(text.size() + 1, 0);
        one[at] = 1;
        return one;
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
        case Kind::Repeat:
        case Kind::Not:
            for (size_t i = 0; i <= n; ++i) {
                if (!set[i])
                    continue;
                const Positions &ends = FromOne(node, i);
                for (size_t j = i; j <= n; ++j)
                    out[j] |= ends[j];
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
    Matcher m{text, noCase || pattern.noCase, {}};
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
