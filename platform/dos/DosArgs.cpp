// Argument templates: "NAME=ALIAS/A/K/S/N/M/F,..." over an argument line
// or an argument vector.
#include "platform/dos/DosInternal.h"
#include "platform/utility/Utility.h"

#include <charconv>
#include <climits>
#include <new>

namespace dos {

namespace {

// Longer lines are refused rather than cut.
constexpr size_t kMaxLine = 65536;

// A carriage return counts as a blank, so a line ending in CR LF parses like one ending in LF:
// ReadArgs cuts at the line feed, and the CR left at the end is skipped or trimmed.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Splits the template at commas, then each entry at its first "/" into names and modifiers.
// "AQ=AutoQuit/S" becomes one item with the names AQ and AutoQuit and isSwitch set. After a false
// result items may hold the entries read so far; Prepare discards them.
bool ParseTemplate(std::string_view tmpl, std::vector<RDArgs::Item> &items)
{
    bool haveMulti = false;
    // Without this test the loop would meet an empty name and refuse the template. That is how
    // "NAME," fails: its trailing comma leaves an empty last entry.
    if (tmpl.find_first_not_of(" \t") == std::string_view::npos)
        return true; // a command without arguments
    while (true) {
        const size_t comma = tmpl.find(',');
        std::string_view entry = tmpl.substr(0, comma);
        while (!entry.empty() && IsBlank(entry.front()))
            entry.remove_prefix(1);
        while (!entry.empty() && IsBlank(entry.back()))
            entry.remove_suffix(1);
        RDArgs::Item item;
        const size_t slash = entry.find('/');
        std::string_view names = entry.substr(0, slash);
        while (true) {
            const size_t eq = names.find('=');
            std::string_view name = names.substr(0, eq);
            if (name.empty())
                return false;
            item.names.emplace_back(name);
            if (eq == std::string_view::npos)
                break;
            names = names.substr(eq + 1);
        }
        // substr throws when it starts past the end, so an entry without "/" must not reach it.
        std::string_view mods = slash == std::string_view::npos ? std::string_view() : entry.substr(slash);
        while (!mods.empty()) {
            // Modifiers are consumed two characters at a time, so "/AN" is refused: once "/A" is
            // gone, the leftover "N" has no slash.
            if (mods.size() < 2 || mods[0] != '/')
                return false;
            switch (utility::ToUpper(mods[1])) {
            case 'A': item.always = true; break;
            case 'K': item.keyword = true; break;
            case 'S': item.isSwitch = true; break;
            case 'N': item.isNumber = true; break;
            case 'M': item.multi = true; break;
            case 'F': item.rest = true; break;
            default: return false;
            }
            mods.remove_prefix(2);
        }
        // A switch carries no value, so the modifiers that shape or demand one contradict it. /K/S
        // passes.
        if (item.isSwitch && (item.isNumber || item.multi || item.rest || item.always))
            return false;
        // PositionalSlot and Finish work with a single list per template, so a second /M entry is
        // refused here.
        if (item.multi && (item.rest || haveMulti))
            return false;
        haveMulti = haveMulti || item.multi;
        items.push_back(std::move(item));
        if (comma == std::string_view::npos)
            break;
        tmpl = tmpl.substr(comma + 1);
    }
    return true;
}

bool ParseNumber(std::string_view text, int32_t &out)
{
    // std::from_chars accepts a minus sign but no plus, so the plus is dropped first: "+5" gives
    // 5.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out, 10);
    // The whole text must be one decimal number that fits int32_t. "12x" fails because ptr stops
    // at the x, "2147483648" because ec reports it out of range.
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// Fills args.values as items arrive; reports AmigaDOS error numbers.
struct Filler {
    RDArgs &args;

    int FindKeyword(std::string_view word) const
    {
        return args.Find(word);
    }

    // Puts one value into the entry at index. A number is checked before anything is changed, so a
    // bad one leaves the entry as it was. An entry without /M is overwritten by a later value:
    // "UNIT=1 UNIT=2" keeps 2.
    int32_t Store(size_t index, std::string value)
    {
        const RDArgs::Item &item = args.items[index];
        ArgValue &v = args.values[index];
        if (item.isNumber) {
            int32_t number = 0;
            if (!ParseNumber(value, number))
                return ERROR_BAD_NUMBER;
            if (item.multi)
                v.numbers.push_back(number);
            else
                v.number = number;
        }
        // A /N entry keeps its text too. For /M/N this makes list and numbers grow in step, which
        // Finish needs when it takes a value back.
        if (item.multi)
            v.list.push_back(std::move(value));
        else
            v.text = std::move(value);
        v.given = true;
        return 0;
    }

    // The template slot for the next positional value, or -1.
    int PositionalSlot() const
    {
        int multi = -1;
        for (size_t i = 0; i < args.items.size(); ++i) {
            const RDArgs::Item &item = args.items[i];
            if (item.multi)
                multi = static_cast<int>(i);
            if (item.keyword || item.isSwitch)
                continue;
            // A /M entry is never full, so it takes each positional word from here on and the
            // entries after it are not reached. Finish makes up for that.
            if (item.multi || !args.values[i].given)
                return static_cast<int>(i);
        }
        // This yields a list when the /M entry is also /K: surplus words still go to it. With
        // "FROM,TO" and a third word there is no list, and the -1 becomes ERROR_TOO_MANY_ARGS.
        return multi;
    }

    // /A entries after the /M entry take the last values of the list.
    int32_t Finish()
    {
        int multi = -1;
        for (size_t i = 0; i < args.items.size(); ++i)
            if (args.items[i].multi)
                multi = static_cast<int>(i);
        if (multi >= 0) {
            ArgValue &list = args.values[static_cast<size_t>(multi)];
            // The test sees i before the decrement, so the body runs from the last entry down to
            // the one just after the list. With "FROM/M,VIA/A,TO/A" and the words a b c, TO takes
            // c, VIA takes b and FROM keeps a.
            for (size_t i = args.items.size(); i-- > static_cast<size_t>(multi) + 1;) {
                const RDArgs::Item &item = args.items[i];
                if (!item.always || item.keyword || item.isSwitch || args.values[i].given || list.list.empty())
                    continue;
                std::string value = std::move(list.list.back());
                list.list.pop_back();
                if (!list.numbers.empty())
                    list.numbers.pop_back();
                // A list that gave away its last value counts as not given, so "FROM/M/A,TO/A"
                // with one word fails the check below.
                if (list.list.empty())
                    list.given = false;
                // Going through Store checks the number again for the receiving entry, which may
                // be /N where the list was not.
                if (const int32_t error = Store(i, std::move(value)))
                    return error;
            }
        }
        // This must follow the hand-over above; before it, entries behind the list would still
        // look missing.
        for (size_t i = 0; i < args.items.size(); ++i)
            if (args.items[i].always && !args.values[i].given)
                return ERROR_REQUIRED_ARG_MISSING;
        return 0;
    }
};

// One item of an argument line: quoted with "*" escapes, or a word ending
// at a blank (or at "=" when stopAtEquals).
int32_t ReadItem(std::string_view line, size_t &pos, std::string &out, bool &quoted, bool stopAtEquals)
{
    out.clear();
    // A quote matters just at the start of an item. Further inside a plain word, it and "*" are
    // ordinary characters.
    quoted = pos < line.size() && line[pos] == '"';
    if (!quoted) {
        while (pos < line.size() && !IsBlank(line[pos]) && !(stopAtEquals && line[pos] == '='))
            out += line[pos++];
        return 0;
    }
    ++pos;
    for (;;) {
        if (pos >= line.size())
            return ERROR_UNMATCHED_QUOTES;
        const char c = line[pos++];
        if (c == '"')
            break;
        if (c == '*') {
            // A "*" at the end of the line has nothing to escape, and the closing quote is missing
            // as well.
            if (pos >= line.size())
                return ERROR_UNMATCHED_QUOTES;
            const char e = line[pos++];
            switch (e) {
            case 'n':
            case 'N': out += '\n'; break;
            case 'e':
            case 'E': out += '\x1b'; break;
            default: out += e; break; // *" and **
            }
            continue;
        }
        out += c;
    }
    // A closing quote runs into the next word: the line is malformed.
    if (pos < line.size() && !IsBlank(line[pos]))
        return ERROR_LINE_TOO_LONG;
    return 0;
}

void SkipBlanks(std::string_view line, size_t &pos)
{
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
}

// Gives an /F entry its text as typed, with inner blanks, quotes and escapes untouched.
std::string_view TrimmedRest(std::string_view line, size_t pos)
{
    std::string_view rest = line.substr(pos);
    while (!rest.empty() && IsBlank(rest.back()))
        rest.remove_suffix(1);
    return rest;
}

// Reads item by item: a keyword decides where its value goes, and other items fill the slot
// PositionalSlot names. An /F entry swallows the remaining line and ends the loop. Each path
// without an error ends in Finish.
int32_t ParseLine(RDArgs &args, std::string_view line)
{
    Filler fill{args};
    size_t pos = 0;
    std::string item;
    bool quoted = false;
    for (;;) {
        SkipBlanks(line, pos);
        if (pos >= line.size())
            break;
        const size_t start = pos;
        if (const int32_t error = ReadItem(line, pos, item, quoted, true))
            return error;
        // Quoting a word keeps it from being taken as a keyword, so a value may be spelled like
        // one.
        const int key = quoted ? -1 : fill.FindKeyword(item);
        if (key < 0) {
            if (!quoted && pos < line.size() && line[pos] == '=') {
                // Not a keyword: "=" is part of a plain word.
                pos = start;
                while (pos < line.size() && !IsBlank(line[pos]))
                    ++pos;
                item = std::string(line.substr(start, pos - start));
            }
            const int slot = fill.PositionalSlot();
            if (slot < 0)
                return ERROR_TOO_MANY_ARGS;
            if (args.items[static_cast<size_t>(slot)].rest) {
                if (const int32_t error = fill.Store(static_cast<size_t>(slot), std::string(TrimmedRest(line, start))))
                    return error;
                break;
            }
            if (const int32_t error = fill.Store(static_cast<size_t>(slot), item))
                return error;
            continue;
        }
        const RDArgs::Item &entry = args.items[static_cast<size_t>(key)];
        if (entry.isSwitch) {
            // A switch takes no value, so "QUICK=yes" is refused.
            if (pos < line.size() && line[pos] == '=')
                return ERROR_TOO_MANY_ARGS;
            args.values[static_cast<size_t>(key)].on = true;
            args.values[static_cast<size_t>(key)].given = true;
            continue;
        }
        // "KEY=value", "KEY = value" and "KEY value".
        SkipBlanks(line, pos);
        if (pos < line.size() && line[pos] == '=')
            ++pos;
        SkipBlanks(line, pos);
        // "UNIT=" at the end of the line fails here. Followed by a blank and another word, it
        // takes that word as its value.
        if (pos >= line.size())
            return ERROR_KEY_NEEDS_ARG;
        if (entry.rest) {
            if (const int32_t error = fill.Store(static_cast<size_t>(key), std::string(TrimmedRest(line, pos))))
                return error;
            break;
        }
        // The value is read without stopping at "=", so "OPT=x=y" stores "x=y".
        if (const int32_t error = ReadItem(line, pos, item, quoted, false))
            return error;
        if (const int32_t error = fill.Store(static_cast<size_t>(key), item))
            return error;
    }
    return fill.Finish();
}

// The spacing between the elements was lost when the shell split them, so one space stands for
// each gap.
std::string JoinRest(std::span<const std::string> argv, size_t from)
{
    std::string text;
    for (size_t i = from; i < argv.size(); ++i) {
        if (i > from)
            text += ' ';
        text += argv[i];
    }
    return text;
}

// Follows the same steps as ParseLine, with each element as a finished item. Nothing is quoted
// here, so an element spelled like a keyword is one unless the keyword before it takes it as a
// value.
int32_t ParseVector(RDArgs &args, std::span<const std::string> argv)
{
    Filler fill{args};
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string &word = argv[i];
        int key = fill.FindKeyword(word);
        std::optional<std::string> value;
        if (key < 0) {
            const size_t eq = word.find('=');
            // The split is at the first "=", so "OPT=x=y" has the value "x=y". An element starting
            // with "=" has no name before it and stays a plain word.
            if (eq != std::string::npos && eq > 0) {
                key = fill.FindKeyword(std::string_view(word).substr(0, eq));
                if (key >= 0)
                    value = word.substr(eq + 1);
            }
        }
        if (key < 0) {
            const int slot = fill.PositionalSlot();
            if (slot < 0)
                return ERROR_TOO_MANY_ARGS;
            if (args.items[static_cast<size_t>(slot)].rest) {
                if (const int32_t error = fill.Store(static_cast<size_t>(slot), JoinRest(argv, i)))
                    return error;
                break;
            }
            if (const int32_t error = fill.Store(static_cast<size_t>(slot), word))
                return error;
            continue;
        }
        const RDArgs::Item &entry = args.items[static_cast<size_t>(key)];
        if (entry.isSwitch) {
            if (value)
                return ERROR_TOO_MANY_ARGS;
            args.values[static_cast<size_t>(key)].on = true;
            args.values[static_cast<size_t>(key)].given = true;
            continue;
        }
        // value tells "no = present" from an empty value: "NAME=" stores an empty text, while
        // "NAME" takes the next element, even one spelled like a keyword.
        if (!value) {
            if (i + 1 >= argv.size())
                return ERROR_KEY_NEEDS_ARG;
            if (entry.rest) {
                if (const int32_t error = fill.Store(static_cast<size_t>(key), JoinRest(argv, i + 1)))
                    return error;
                break;
            }
            value = argv[++i];
        } else if (entry.rest) {
            std::string rest = *value;
            // The test avoids a trailing space when nothing follows: "CMD=run" gives "run", and
            // with a further element "a" it gives "run a".
            if (i + 1 < argv.size())
                rest += " " + JoinRest(argv, i + 1);
            if (const int32_t error = fill.Store(static_cast<size_t>(key), std::move(rest)))
                return error;
            break;
        }
        if (const int32_t error = fill.Store(static_cast<size_t>(key), std::move(*value)))
            return error;
    }
    return fill.Finish();
}

// Running out of memory while parsing is reported, not fatal.
template <typename F>
int32_t Guarded(F parse)
{
    try {
        return parse();
    } catch (const std::bad_alloc &) {
        return ERROR_NO_FREE_STORE;
    }
}

std::optional<RDArgs> Prepare(std::string_view tmpl)
{
    RDArgs args;
    const int32_t error = Guarded([&] {
        if (!ParseTemplate(tmpl, args.items))
            return ERROR_BAD_TEMPLATE;
        // One value per item from here on: Store and the accessors use the same index for both
        // vectors.
        args.values.resize(args.items.size());
        return 0;
    });
    if (error != 0) {
        SetIoErr(error);
        return std::nullopt;
    }
    return args;
}

} // namespace

// The pointer leads into this object's own string, so it is good only until the value is changed
// or freed. A /N entry returns its digits as typed.
const char *RDArgs::Text(size_t index) const noexcept
{
    if (index >= values.size() || !values[index].given || items[index].isSwitch || items[index].multi)
        return nullptr;
    return values[index].text.c_str();
}

bool RDArgs::Switch(size_t index) const noexcept
{
    return index < values.size() && values[index].on;
}

// A pointer rather than a value, so that a given 0 differs from an entry not given.
const int32_t *RDArgs::Number(size_t index) const noexcept
{
    if (index >= values.size() || !values[index].given || !items[index].isNumber || items[index].multi)
        return nullptr;
    return &values[index].number;
}

const std::vector<std::string> &RDArgs::Multi(size_t index) const noexcept
{
    // Static, so that the reference returned for an index out of range outlives the call.
    static const std::vector<std::string> kNone;
    return index < values.size() ? values[index].list : kNone;
}

// The first match in template order wins if two entries share a name. ParseTemplate admits no
// empty names, so an empty keyword finds nothing.
int RDArgs::Find(std::string_view keyword) const noexcept
{
    for (size_t i = 0; i < items.size(); ++i)
        for (const std::string &name : items[i].names)
            if (utility::Stricmp(name, keyword) == 0)
                return static_cast<int>(i);
    return -1;
}

std::optional<RDArgs> ReadArgs(std::string_view tmpl, std::string_view line) noexcept
{
    auto args = Prepare(tmpl);
    if (!args)
        return std::nullopt;
    // Text returns C strings, which a NUL inside the line would cut short. The length is tested
    // before the cut at the line feed, so text after it counts too.
    if (line.size() > kMaxLine || line.find('\0') != std::string_view::npos) {
        SetIoErr(ERROR_LINE_TOO_LONG);
        return std::nullopt;
    }
    line = line.substr(0, line.find('\n'));
    if (const int32_t error = Guarded([&] { return ParseLine(*args, line); })) {
        SetIoErr(error);
        return std::nullopt;
    }
    SetIoErr(0);
    return args;
}

std::optional<RDArgs> ReadArgs(std::string_view tmpl, std::span<const std::string> argv) noexcept
{
    auto args = Prepare(tmpl);
    if (!args)
        return std::nullopt;
    if (const int32_t error = Guarded([&] { return ParseVector(*args, argv); })) {
        SetIoErr(error);
        return std::nullopt;
    }
    SetIoErr(0);
    return args;
}

// Pointers and references obtained from the accessors are invalid afterwards; args itself can be
// assigned again.
void FreeArgs(RDArgs &args) noexcept
{
    args = RDArgs();
}

} // namespace dos
