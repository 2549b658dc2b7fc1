#include "player/main/program/RestartList.h"

#include "player/playback/PlayList.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

// The head: the magic, the version (a new layout takes a new number, and a
// player refuses what another build wrote in a layout it does not know),
// the current index, the flags and the count of entries. Words are 32-bit
// little-endian.
constexpr std::string_view kRestartMagic = "TNRL";
constexpr uint32_t kRestartVersion = 1;
constexpr uint32_t kRestartRestoredFlag = 1u;
// An entry: its length in seconds, then the path and the display text, each
// as its size and its bytes.
constexpr std::size_t kRestartRecordBytes = 3 * sizeof(uint32_t);

void PutWord(std::string &out, uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((word >> shift) & 0xFFu);
}

void PutText(std::string &out, std::string_view text)
{
    if (text.size() > UINT32_MAX)
        throw std::length_error("restart list text");
    PutWord(out, static_cast<uint32_t>(text.size()));
    out.append(text);
}

// The handed bytes, read front to back; every take checks what is left.
struct RestartReader {
    std::string_view rest;

    bool TakeWord(uint32_t &word) noexcept
    {
        if (rest.size() < sizeof word)
            return false;
        word = 0;
        for (int i = 3; i >= 0; --i)
            word = (word << 8) | static_cast<unsigned char>(rest[static_cast<std::size_t>(i)]);
        rest.remove_prefix(sizeof word);
        return true;
    }
    bool TakeText(std::string_view &text) noexcept
    {
        uint32_t size = 0;
        if (!TakeWord(size) || size > rest.size())
            return false;
        text = rest.substr(0, size);
        rest.remove_prefix(size);
        return true;
    }
};

struct HandedEntry {
    uint32_t length = 0;
    std::string_view path;
    std::string_view name;
};

// Entries pass to the list as C texts: a zero byte would cut them short.
bool HoldsZero(std::string_view text) noexcept
{
    return text.find('\0') != std::string_view::npos;
}

} // namespace

std::string FormatRestartList(const Playlist &list, const RestartPosition &position)
{
    if (list.entries.size() > UINT32_MAX)
        throw std::length_error("restart list entries");
    std::string out(kRestartMagic);
    PutWord(out, kRestartVersion);
    PutWord(out, position.CurrentIndex);
    PutWord(out, position.PositionRestored ? kRestartRestoredFlag : 0u);
    PutWord(out, static_cast<uint32_t>(list.entries.size()));
    for (const EntryPtr &entry : list.entries) {
        PutWord(out, entry->length);
        PutText(out, entry->path);
        PutText(out, entry->name);
        if (out.size() > kMaxRestartListBytes)
            throw std::length_error("restart list");
    }
    return out;
}

std::optional<RestartPosition> ParseRestartList(std::string_view bytes, Playlist &list) noexcept
{
    if (bytes.substr(0, kRestartMagic.size()) != kRestartMagic)
        return std::nullopt;
    RestartReader reader{bytes.substr(kRestartMagic.size())};
    uint32_t version = 0, current = 0, flags = 0, count = 0;
    if (!reader.TakeWord(version) || version != kRestartVersion || !reader.TakeWord(current) ||
        !reader.TakeWord(flags) || (flags & ~kRestartRestoredFlag) != 0 || !reader.TakeWord(count))
        return std::nullopt;
    // A count the bytes cannot hold is refused before anything is reserved.
    if (count > reader.rest.size() / kRestartRecordBytes)
        return std::nullopt;
    try {
        std::vector<HandedEntry> handed(count);
        for (HandedEntry &h : handed) {
            if (!reader.TakeWord(h.length) || !reader.TakeText(h.path) || !reader.TakeText(h.name) ||
                h.path.empty() || HoldsZero(h.path) || HoldsZero(h.name))
                return std::nullopt;
        }
        if (!reader.rest.empty())
            return std::nullopt;

        std::vector<EntryPtr> entries;
        entries.reserve(count);
        for (const HandedEntry &h : handed) {
            EntryPtr entry = NewEntry();
            if (!entry)
                return std::nullopt;
            // The display text the path gives stays the list's own (a URL
            // whole, a file's name); any other was a title.
            SetEntryInfo(*entry, std::string(h.path).c_str(), nullptr, h.length);
            if (!h.name.empty() && entry->name != h.name)
                SetEntryInfo(*entry, nullptr, std::string(h.name).c_str(), 0);
            entries.push_back(std::move(entry));
        }
        for (EntryPtr &entry : entries)
            AppendEntry(list, std::move(entry));
    } catch (...) {
        return std::nullopt;
    }
    RestartPosition position;
    position.CurrentIndex = count == 0 ? 0 : std::min(current, count);
    position.PositionRestored = (flags & kRestartRestoredFlag) != 0 && count > 0;
    return position;
}
