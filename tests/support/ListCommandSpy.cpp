#include "support/ListCommandSpy.h"

#include <cstdint>
#include <string>

ListCommandSpyRecord ListCommandSpy;

void InstallListCommandSpy() noexcept { ListCommandSpy = {}; }

namespace {
void Record(std::string line) noexcept
{
    try {
        ListCommandSpy.Calls.push_back(std::move(line));
    } catch (...) {
    }
}
} // namespace

// The symbols the linker sends the wrapped calls to (their C++ names with
// "__wrap_" before them). Unused in the programs that wrap nothing.
extern "C" {
void __wrap__Z13FindNextMatchSt17basic_string_viewIcSt11char_traitsIcEE(std::string_view text) noexcept
{
    Record("FindNextMatch " + std::string(text));
    if (ListCommandSpy.Find)
        ListCommandSpy.Find(text, true);
}
void __wrap__Z17FindPreviousMatchSt17basic_string_viewIcSt11char_traitsIcEE(std::string_view text) noexcept
{
    Record("FindPreviousMatch " + std::string(text));
    if (ListCommandSpy.Find)
        ListCommandSpy.Find(text, false);
}
void __wrap__Z15AddFilesRequestv() noexcept { Record("AddFilesRequest"); }
void __wrap__Z19AddDirectoryRequestv() noexcept { Record("AddDirectoryRequest"); }
void __wrap__Z6AddUrlv() noexcept { Record("AddUrl"); }
void __wrap__Z19LoadPlaylistRequestb(bool replace) noexcept
{
    Record(std::string("LoadPlaylistRequest ") + (replace ? "1" : "0"));
}
void __wrap__Z12SortPlaylistv() noexcept { Record("SortPlaylist"); }
void __wrap__Z15ShufflePlaylistv() noexcept { Record("ShufflePlaylist"); }
bool __wrap__Z14SavePlaylistAsv() noexcept
{
    Record("SavePlaylistAs");
    return false;
}
void __wrap__Z9PlayEntryi(int32_t n) noexcept { Record("PlayEntry " + std::to_string(n)); }
void __wrap__Z17PlaySelectedEntryv() noexcept { Record("PlaySelectedEntry"); }
}
