// The list commands and plays the system-style windows start, as the
// reaction tests' program links them (--wrap in tests/CMakeLists.txt): to
// the spy while it watches, else to the commands themselves. The symbols
// are the commands' C++ names with "__wrap_" and "__real_" before them.
#include "support/ListCommandSpy.h"

#include <cstdint>
#include <string>

namespace {
// Tells the wrappers below whether the spy took the call. False means it isn't watching, so the
// wrapper must go on to the real command; true means the real command must not run.
bool Record(std::string line) noexcept
{
    if (!ListCommandSpy.Watching)
        return false;
    // Storing the line can run out of memory, and an exception leaving a noexcept function would
    // end the program. The line is then lost, but the call still counts as taken.
    try {
        ListCommandSpy.Calls.push_back(std::move(line));
    } catch (...) {
    }
    return true;
}
} // namespace

extern "C" {
// These names must match the mangled ones letter for letter: _Z9PlayEntryi is PlayEntry, nine
// letters, taking an int. If a command's parameters change, its name here and in the wrapper
// changes too.
void __real__Z13FindNextMatchSt17basic_string_viewIcSt11char_traitsIcEE(std::string_view text) noexcept;
void __real__Z17FindPreviousMatchSt17basic_string_viewIcSt11char_traitsIcEE(std::string_view text) noexcept;
void __real__Z15AddFilesRequestv() noexcept;
void __real__Z19AddDirectoryRequestv() noexcept;
void __real__Z6AddUrlv() noexcept;
void __real__Z19LoadPlaylistRequestb(bool replace) noexcept;
void __real__Z12SortPlaylistv() noexcept;
void __real__Z15ShufflePlaylistv() noexcept;
// The mangled name of a plain function leaves out its return type, so the linker won't notice if
// this bool stops matching the command's own declaration.
bool __real__Z14SavePlaylistAsv() noexcept;
void __real__Z9PlayEntryi(int32_t n) noexcept;
void __real__Z17PlaySelectedEntryv() noexcept;

void __wrap__Z13FindNextMatchSt17basic_string_viewIcSt11char_traitsIcEE(std::string_view text) noexcept
{
    if (!Record("FindNextMatch " + std::string(text)))
        return __real__Z13FindNextMatchSt17basic_string_viewIcSt11char_traitsIcEE(text);
    // Reached only while the spy watches. A test may set Find to stand in for the search; true
    // means forward, false backward.
    if (ListCommandSpy.Find)
        ListCommandSpy.Find(text, true);
}
void __wrap__Z17FindPreviousMatchSt17basic_string_viewIcSt11char_traitsIcEE(std::string_view text) noexcept
{
    if (!Record("FindPreviousMatch " + std::string(text)))
        return __real__Z17FindPreviousMatchSt17basic_string_viewIcSt11char_traitsIcEE(text);
    if (ListCommandSpy.Find)
        ListCommandSpy.Find(text, false);
}
void __wrap__Z15AddFilesRequestv() noexcept
{
    if (!Record("AddFilesRequest"))
        __real__Z15AddFilesRequestv();
}
void __wrap__Z19AddDirectoryRequestv() noexcept
{
    if (!Record("AddDirectoryRequest"))
        __real__Z19AddDirectoryRequestv();
}
void __wrap__Z6AddUrlv() noexcept
{
    if (!Record("AddUrl"))
        __real__Z6AddUrlv();
}
void __wrap__Z19LoadPlaylistRequestb(bool replace) noexcept
{
    // The flag becomes part of the line: replacing is recorded as "LoadPlaylistRequest 1".
    if (!Record(std::string("LoadPlaylistRequest ") + (replace ? "1" : "0")))
        __real__Z19LoadPlaylistRequestb(replace);
}
void __wrap__Z12SortPlaylistv() noexcept
{
    if (!Record("SortPlaylist"))
        __real__Z12SortPlaylistv();
}
void __wrap__Z15ShufflePlaylistv() noexcept
{
    if (!Record("ShufflePlaylist"))
        __real__Z15ShufflePlaylistv();
}
bool __wrap__Z14SavePlaylistAsv() noexcept
{
    // While watched, the caller gets false; otherwise the real command's own result.
    return Record("SavePlaylistAs") ? false : __real__Z14SavePlaylistAsv();
}
void __wrap__Z9PlayEntryi(int32_t n) noexcept
{
    if (!Record("PlayEntry " + std::to_string(n)))
        __real__Z9PlayEntryi(n);
}
void __wrap__Z17PlaySelectedEntryv() noexcept
{
    if (!Record("PlaySelectedEntry"))
        __real__Z17PlaySelectedEntryv();
}
}
