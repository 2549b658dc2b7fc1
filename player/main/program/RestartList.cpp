#include "player/main/program/RestartList.h"

#include "player/playback/PlayList.h"
#include "player/playback/PlayListFiles.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr std::string_view kRestartHead = "Tarnvale restart list\n";
constexpr std::string_view kRestartCurrentKey = "Current=";
constexpr std::string_view kRestartRestoredKey = "Restored=";
// PLS level 2: titles and lengths too.
constexpr int kRestartPlsLevel = 2;

// The number of a "key=value" line at the front of text, which then starts
// after that line.
std::optional<uint32_t> TakeRestartNumber(std::string_view &text, std::string_view key) noexcept
{
    if (text.substr(0, key.size()) != key)
        return std::nullopt;
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos)
        return std::nullopt;
    uint32_t value = 0;
    const char *first = text.data() + key.size();
    const char *last = text.data() + end;
    const auto [stop, error] = std::from_chars(first, last, value);
    if (error != std::errc() || stop != last)
        return std::nullopt;
    text.remove_prefix(end + 1);
    return value;
}

} // namespace

std::string FormatRestartList(const Playlist &list, const RestartPosition &position)
{
    std::string text(kRestartHead);
    text += kRestartCurrentKey;
    text += std::to_string(position.CurrentIndex) + "\n";
    text += kRestartRestoredKey;
    text += position.PositionRestored ? "1\n" : "0\n";
    // No drawer: every path whole, as the new program may start elsewhere.
    text += FormatPls(list, "", kRestartPlsLevel);
    return text;
}

std::optional<RestartPosition> ParseRestartList(std::string_view text, Playlist &list) noexcept
{
    if (text.substr(0, kRestartHead.size()) != kRestartHead)
        return std::nullopt;
    text.remove_prefix(kRestartHead.size());
    const std::optional<uint32_t> current = TakeRestartNumber(text, kRestartCurrentKey);
    const std::optional<uint32_t> restored = current ? TakeRestartNumber(text, kRestartRestoredKey) : std::nullopt;
    if (!restored)
        return std::nullopt;
    std::size_t count = 0;
    try {
        // The reader writes into its text and wants a zero byte after it.
        std::string entries(text);
        count = ParsePls(list, nullptr, entries.data(), entries.size());
    } catch (...) {
        return std::nullopt;
    }
    RestartPosition position;
    position.CurrentIndex = count == 0 ? 0 : std::min<uint32_t>(*current, static_cast<uint32_t>(count));
    position.PositionRestored = *restored != 0 && count > 0;
    return position;
}
