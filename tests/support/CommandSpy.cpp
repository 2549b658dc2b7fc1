#include "support/CommandSpy.h"

#include <algorithm>
#include <cstdint>
#include <string>

CommandSpyRecord CommandSpy;

void InstallCommandSpy() noexcept
{
    CommandSpy = {};
    CommandSpy.Watching = true;
}

void RemoveCommandSpy() noexcept { CommandSpy = {}; }

void ResetCommandSpy() noexcept
{
    CommandSpy.Calls.clear();
    CommandSpy.PlayCommands.clear();
}

int CommandCalls(const std::string &call)
{
    return int(std::count(CommandSpy.Calls.begin(), CommandSpy.Calls.end(), call));
}

namespace {

// False, recording nothing, while the spy does not watch.
bool Record(std::string line) noexcept
{
    if (!CommandSpy.Watching)
        return false;
    try {
        CommandSpy.Calls.push_back(std::move(line));
    } catch (...) {
    }
    return true;
}

} // namespace

// The linker sends a program's calls of each function it wraps here
// (__wrap_ and the mangled name); __real_ is the function itself, and null
// in a program that does not wrap it.
extern "C" {
void __real__Z13FindNextMatchSt17basic_string_viewIcSt11char_traitsIcEE(std::string_view text) noexcept
    __attribute__((weak));
void __real__Z17FindPreviousMatchSt17basic_string_viewIcSt11char_traitsIcEE(std::string_view text) noexcept
    __attribute__((weak));
void __real__Z15AddFilesRequestv() noexcept __attribute__((weak));
void __real__Z19AddDirectoryRequestv() noexcept __attribute__((weak));
void __real__Z6AddUrlv() noexcept __attribute__((weak));
void __real__Z19LoadPlaylistRequestb(bool replace) noexcept __attribute__((weak));
void __real__Z12SortPlaylistv() noexcept __attribute__((weak));
void __real__Z15ShufflePlaylistv() noexcept __attribute__((weak));
bool __real__Z14SavePlaylistAsv() noexcept __attribute__((weak));
void __real__Z9PlayEntryi(int32_t n) noexcept __attribute__((weak));
void __real__Z17PlaySelectedEntryv() noexcept __attribute__((weak));
void __real__Z14LoadEqfRequestv() noexcept __attribute__((weak));
void __real__Z13SaveEqfPresetv() noexcept __attribute__((weak));
void __real__Z16ResetPlayedMarksv() noexcept __attribute__((weak));
void __real__Z23RevalidateFileRequesterv() noexcept __attribute__((weak));
void __real__Z17GuiOpenInfoWindowv() noexcept __attribute__((weak));
void __real__Z15SendPlayCommand15PlayCommandCodei(int code, int value) noexcept __attribute__((weak));
void __real__Z17ScanPlaylistEntryii(int index, int method) noexcept __attribute__((weak));

void __wrap__Z13FindNextMatchSt17basic_string_viewIcSt11char_traitsIcEE(std::string_view text) noexcept
{
    if (!Record("FindNextMatch " + std::string(text)))
        return __real__Z13FindNextMatchSt17basic_string_viewIcSt11char_traitsIcEE(text);
    if (CommandSpy.Find)
        CommandSpy.Find(text, true);
}
void __wrap__Z17FindPreviousMatchSt17basic_string_viewIcSt11char_traitsIcEE(std::string_view text) noexcept
{
    if (!Record("FindPreviousMatch " + std::string(text)))
        return __real__Z17FindPreviousMatchSt17basic_string_viewIcSt11char_traitsIcEE(text);
    if (CommandSpy.Find)
        CommandSpy.Find(text, false);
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
void __wrap__Z14LoadEqfRequestv() noexcept
{
    if (!Record("LoadEqfRequest"))
        __real__Z14LoadEqfRequestv();
}
void __wrap__Z13SaveEqfPresetv() noexcept
{
    if (!Record("SaveEqfPreset"))
        __real__Z13SaveEqfPresetv();
}
void __wrap__Z16ResetPlayedMarksv() noexcept
{
    if (!Record("ResetPlayedMarks"))
        __real__Z16ResetPlayedMarksv();
}
void __wrap__Z23RevalidateFileRequesterv() noexcept
{
    if (!Record("RevalidateFileRequester"))
        __real__Z23RevalidateFileRequesterv();
}
// These are recorded and made.
void __wrap__Z17GuiOpenInfoWindowv() noexcept
{
    (void)Record("GuiOpenInfoWindow");
    __real__Z17GuiOpenInfoWindowv();
}
void __wrap__Z15SendPlayCommand15PlayCommandCodei(int code, int value) noexcept
{
    if (CommandSpy.Watching)
        try {
            CommandSpy.PlayCommands.emplace_back(code, value);
        } catch (...) {
        }
    __real__Z15SendPlayCommand15PlayCommandCodei(code, value);
}
void __wrap__Z17ScanPlaylistEntryii(int index, int method) noexcept
{
    (void)Record("ScanPlaylistEntry");
    __real__Z17ScanPlaylistEntryii(index, method);
}
}
