// AmigaDOS wildcard patterns: a recursive-descent parser into a small tree,
// and a matcher that runs the tree as a program over the text with every
// live instruction at once. No backtracking: "#?#?#?...x" and nested
// repeats cost the pattern's length times the text's, and a negation the
// text's length squared at most, so no pattern can hang a scan.
#include "platform/dos/DosInternal.h"
#include "platform/utility/Utility.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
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
            // Moved in: a braced list would copy the whole subtree at each
            // level, the square of the depth for "~~~~x".
            node.groups.emplace_back();
            node.groups.back().push_back(Item());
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

std::shared_ptr<const PatternProgram> Compile(const std::vector<Sequence> &alternatives);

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
    out.program = Compile(out.alternatives);
    return parser.wild ? 1 : 0;
}

// The pattern as a small program, one instruction per item with jumps for
// alternatives and repeats, run over the text with all its live
// instructions at once. Each instruction is taken at most once a position,
// so a repeat, however nested, costs its length times the text's: working
// out where a repeat ends from each start on its own made nested repeats
// cost the text's length to the power of their depth, or its cube at best,
// and a line of a few hundred bytes took seconds.
enum class Op : unsigned char { Char, Any, Class, Split, Jump, Not, Done };

struct Inst {
    Op op = Op::Done;
    char c = 0;     // Char
    uint32_t x = 0; // Split: one branch; Jump: target; Not: what follows it; Class: its number
    uint32_t y = 0; // Split: the other branch; Not: its number
};

} // namespace

// A class's own copy, so that copies of the Pattern share the program
// whatever becomes of the tree it came from.
struct PatternClass {
    bool negated = false;
    std::vector<std::pair<char, char>> ranges;
};

struct PatternProgram {
    std::vector<Inst> code;
    std::vector<PatternClass> classes;
    uint32_t negations = 0;
};

namespace {

// A negation's body follows its Not and ends with a Done of its own; the
// program around it goes on at the Not's x.
struct Compiler {
    std::vector<Inst> &code;
    std::vector<PatternClass> &classes;
    uint32_t &negations;

    uint32_t Emit(Op op)
    {
        code.push_back(Inst{op});
        return static_cast<uint32_t>(code.size() - 1);
    }

    uint32_t Here() const { return static_cast<uint32_t>(code.size()); }

    void Alternatives(const std::vector<Sequence> &alts)
    {
        std::vector<uint32_t> toEnd;
        for (size_t a = 0; a < alts.size(); ++a) {
            const bool last = a + 1 == alts.size();
            uint32_t split = 0;
            if (!last) {
                split = Emit(Op::Split);
                code[split].x = split + 1;
            }
            for (const PatternNode &node : alts[a])
                Item(node);
            if (!last) {
                toEnd.push_back(Emit(Op::Jump));
                code[split].y = Here();
            }
        }
        for (uint32_t jump : toEnd)
            code[jump].x = Here();
    }

    void Item(const PatternNode &node)
    {
        switch (node.kind) {
        case Kind::Char:
            code[Emit(Op::Char)].c = node.c;
            return;
        case Kind::Any:
            Emit(Op::Any);
            return;
        case Kind::Class:
            code[Emit(Op::Class)].x = static_cast<uint32_t>(classes.size());
            classes.push_back(PatternClass{node.negated, node.ranges});
            return;
        case Kind::Empty:
            return;
        case Kind::Group:
            Alternatives(node.groups);
            return;
        case Kind::Repeat: {
            const uint32_t loop = Emit(Op::Split);
            code[loop].x = loop + 1;
            Alternatives(node.groups);
            code[Emit(Op::Jump)].x = loop;
            code[loop].y = Here();
            return;
        }
        case Kind::Not: {
            const uint32_t at = Emit(Op::Not);
            code[at].y = negations++;
            Alternatives(node.groups);
            Emit(Op::Done);
            code[at].x = Here();
            return;
        }
        }
    }
};

// A set of text positions 0..n. A negation's body is run from every start,
// each run with sets of its own: kept in place up to a name's 255 bytes,
// as a block of their own each took as long as the run itself.
class Bits {
public:
    Bits() = default;
    Bits(size_t words, uint64_t fill) : size_(words)
    {
        if (words > kInPlace)
            heap_.assign(words, fill);
        else
            std::fill_n(inPlace_, words, fill);
    }
    // Empty: not worked out yet.
    bool empty() const { return size_ == 0; }
    uint64_t &operator[](size_t word) { return size_ > kInPlace ? heap_[word] : inPlace_[word]; }
    uint64_t operator[](size_t word) const { return size_ > kInPlace ? heap_[word] : inPlace_[word]; }

private:
    static constexpr size_t kInPlace = 4;
    size_t size_ = 0;
    uint64_t inPlace_[kInPlace] = {};
    std::vector<uint64_t> heap_;
};

bool Has(const Bits &bits, size_t at)
{
    return (bits[at / 64] >> (at % 64)) & 1;
}

void Put(Bits &bits, size_t at)
{
    bits[at / 64] |= uint64_t{1} << (at % 64);
}

std::shared_ptr<const PatternProgram> Compile(const std::vector<Sequence> &alternatives)
{
    auto program = std::make_shared<PatternProgram>();
    Compiler compiler{program->code, program->classes, program->negations};
    compiler.Alternatives(alternatives);
    compiler.Emit(Op::Done);
    return program;
}

// A run's working sets, kept from one run to the next at the same depth.
struct Scratch {
    std::vector<uint32_t> now, stack, consumers;
    std::vector<std::pair<uint32_t, Bits>> after;
};

struct Runner {
    const std::vector<Inst> &code;
    const std::vector<PatternClass> &classes;
    std::string_view text;
    bool noCase;
    size_t words; // of a Bits
    // Per instruction, the closure that last took it.
    std::vector<uint64_t> taken;
    uint64_t closures = 0;
    // Per negation and start: where its body ends. ~x from i ends at each
    // j >= i where x does not; nested negations are asked from every
    // start of the ones around them, so each start is worked out once.
    std::vector<std::vector<Bits>> bodyEnds;
    // Per depth of negations; a deque, so deeper runs leave them in place.
    std::deque<Scratch> scratch;
    size_t depth = 0;

    Runner(const PatternProgram &program, std::string_view s, bool fold)
        : code(program.code), classes(program.classes), text(s), noCase(fold), words((s.size() + 1 + 63) / 64),
          taken(program.code.size(), 0), bodyEnds(program.negations), lives(program.negations)
    {
    }

    bool Same(char a, char b) const
    {
        return noCase ? utility::ToLower(a) == utility::ToLower(b) : a == b;
    }

    bool InClass(const PatternClass &node, char c) const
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

    static constexpr uint32_t kNoNegation = UINT32_MAX;

    // What a negation's body had live at a position, from which start.
    struct Live {
        size_t start;
        std::vector<uint32_t> consumers;
    };
    std::vector<std::vector<std::vector<Live>>> lives; // per negation and position

    // The ends of an earlier run of the body that had the same instructions
    // live here with no negation pending (scratch at this depth), else
    // null; this run's are kept for later ones, a few a position.
    const Bits *Met(uint32_t negation, size_t at, size_t start)
    {
        const Scratch &mine = scratch[depth - 1];
        std::vector<std::vector<Live>> &perAt = lives[negation];
        if (perAt.empty())
            perAt.resize(text.size() + 1);
        for (const Live &live : perAt[at])
            if (live.consumers == mine.consumers)
                return &bodyEnds[negation][live.start];
        if (perAt[at].size() < 4)
            perAt[at].push_back(Live{start, mine.consumers});
        return nullptr;
    }

    // Whether the program from pc ends at once, taking nothing.
    bool EndsHere(uint32_t pc) const
    {
        for (size_t steps = 0; steps < code.size() && code[pc].op == Op::Jump; ++steps)
            pc = code[pc].x;
        return code[pc].op == Op::Done;
    }

    const Bits &BodyEnds(uint32_t notAt, size_t start)
    {
        std::vector<Bits> &known = bodyEnds[code[notAt].y];
        if (known.empty())
            known.resize(text.size() + 1);
        // A body holds no Not of its own, so nothing below resizes `known`.
        if (known[start].empty())
            known[start] = Run(notAt + 1, start, code[notAt].y);
        return known[start];
    }

    // Where the program from `entry` reaches its Done when started at `from`.
    // For a negation's body, the runs from different starts mostly come to
    // the same instructions at some position (a body opening with #? does
    // so at once): from there on, one ends where the other did, so a run
    // that meets an earlier one takes the rest of its ends. Without that,
    // a body such as #?.info costs the text's length for every start.
    Bits Run(uint32_t entry, size_t from, uint32_t negation = kNoNegation)
    {
        const size_t n = text.size();
        Bits ends(words, 0);
        if (scratch.size() == depth)
            scratch.emplace_back();
        Scratch &mine = scratch[depth];
        ++depth;
        std::vector<uint32_t> &now = mine.now, &stack = mine.stack, &consumers = mine.consumers;
        now.assign(1, entry);
        // The negations met on the way, with the later positions where
        // what follows each goes on.
        std::vector<std::pair<uint32_t, Bits>> &after = mine.after;
        after.clear();
        for (size_t at = from; at <= n; ++at) {
            // Nothing live but negations whose text after them is the end
            // (~~x, ~(a~b)): their positions are the ends.
            if (now.empty() && !after.empty() &&
                std::all_of(after.begin(), after.end(), [&](const auto &a) { return EndsHere(code[a.first].x); })) {
                const size_t first = at / 64;
                const uint64_t mask = ~((uint64_t{1} << (at % 64)) - 1);
                for (const auto &[notAt, bits] : after) {
                    ends[first] |= bits[first] & mask;
                    for (size_t w = first + 1; w < words; ++w)
                        ends[w] |= bits[w];
                }
                break;
            }
            for (const auto &[notAt, bits] : after)
                if (Has(bits, at))
                    now.push_back(code[notAt].x);
            if (now.empty() && after.empty())
                break;
            // Runs of negations' bodies take closures of their own.
            const uint64_t closure = ++closures;
            consumers.clear();
            stack.swap(now);
            now.clear();
            while (!stack.empty()) {
                const uint32_t pc = stack.back();
                stack.pop_back();
                if (taken[pc] == closure)
                    continue;
                taken[pc] = closure;
                const Inst &in = code[pc];
                switch (in.op) {
                case Op::Char:
                case Op::Any:
                case Op::Class:
                    consumers.push_back(pc);
                    break;
                case Op::Split:
                    stack.push_back(in.y);
                    stack.push_back(in.x);
                    break;
                case Op::Jump:
                    stack.push_back(in.x);
                    break;
                case Op::Done:
                    Put(ends, at);
                    break;
                case Op::Not: {
                    const Bits &body = BodyEnds(pc, at);
                    if (!Has(body, at))
                        stack.push_back(in.x);
                    auto it = after.begin();
                    while (it != after.end() && it->first != pc)
                        ++it;
                    if (it == after.end()) {
                        after.emplace_back(pc, Bits(words, 0));
                        it = after.end() - 1;
                    }
                    Bits &later = it->second;
                    const size_t first = at / 64;
                    later[first] |= ~body[first] & ~((uint64_t{2} << (at % 64)) - 1);
                    for (size_t w = first + 1; w < words; ++w)
                        later[w] |= ~body[w];
                    break;
                }
                }
            }
            if (at == n)
                break;
            if (negation != kNoNegation && after.empty()) {
                std::sort(consumers.begin(), consumers.end());
                if (const Bits *same = Met(negation, at, from)) {
                    const size_t first = (at + 1) / 64;
                    ends[first] |= (*same)[first] & ~((uint64_t{1} << ((at + 1) % 64)) - 1);
                    for (size_t w = first + 1; w < words; ++w)
                        ends[w] |= (*same)[w];
                    now.clear();
                    break;
                }
            }
            const char ch = text[at];
            for (uint32_t pc : consumers) {
                const Inst &in = code[pc];
                const bool ok = in.op == Op::Any || (in.op == Op::Char && Same(ch, in.c)) ||
                                (in.op == Op::Class && InClass(classes[in.x], ch));
                if (ok)
                    now.push_back(pc + 1);
            }
        }
        --depth;
        return ends;
    }
};

bool Match(const Pattern &pattern, std::string_view text, bool noCase)
{
    if (!pattern.parsed)
        return false;
    const std::shared_ptr<const PatternProgram> program =
        pattern.program ? pattern.program : Compile(pattern.alternatives);
    Runner runner(*program, text, noCase || pattern.noCase);
    return Has(runner.Run(0, 0), text.size());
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
