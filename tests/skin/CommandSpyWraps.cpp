/*
 * Records the program's command calls in one shared CommandSpy, so that tests can check what a
 * window asked for. Commands that would open a requester or change a list end in their wrapper;
 * play commands, entry scans and the info window are recorded first and then passed on to the real
 * function where there is one. Play commands go with their numbers into a list of their own, which
 * CommandCalls does not search.
 */
#include "support/CommandSpy.h"

#include <algorithm>
#include <cstdint>
#include <string>

CommandSpyRecord CommandSpy;

void ResetCommandSpy() noexcept
{
    CommandSpy.Calls.clear();
    CommandSpy.PlayCommands.clear();
}

int CommandCalls(const std::string &call)
{
    // Matches the whole text: a load with replace set counts under "LoadPlaylistRequest(1)", and
    // "LoadPlaylistRequest" alone gives 0.
    return int(std::count(CommandSpy.Calls.begin(), CommandSpy.Calls.end(), call));
}

namespace {

void Record(const char *call) noexcept
{
    // An exception leaving a noexcept function would end the program; when memory runs out the
    // call just goes unrecorded.
    try {
        CommandSpy.Calls.emplace_back(call);
    } catch (...) {
    }
}

} // namespace

// The linker sends the program's calls of each wrapped function here
// (__wrap_ and the mangled name); __real_ is the function itself, and null
// in a program that wraps nothing.
extern "C" {
// The linker matches these by name alone, so nothing checks the parameter types against the real
// functions.
void __real__Z15SendPlayCommand15PlayCommandCodei(int, int) noexcept __attribute__((weak));
void __real__Z17ScanPlaylistEntryii(int, int) noexcept __attribute__((weak));
void __real__Z17GuiOpenInfoWindowv() noexcept __attribute__((weak));

void __wrap__Z15AddFilesRequestv() noexcept { Record("AddFilesRequest"); }
void __wrap__Z19AddDirectoryRequestv() noexcept { Record("AddDirectoryRequest"); }
void __wrap__Z6AddUrlv() noexcept { Record("AddUrl"); }
void __wrap__Z12SortPlaylistv() noexcept { Record("SortPlaylist"); }
bool __wrap__Z14SavePlaylistAsv() noexcept
{
    Record("SavePlaylistAs");
    return false;
}
void __wrap__Z19LoadPlaylistRequestb(bool replace) noexcept
{
    Record(replace ? "LoadPlaylistRequest(1)" : "LoadPlaylistRequest(0)");
}
void __wrap__Z14LoadEqfRequestv() noexcept { Record("LoadEqfRequest"); }
void __wrap__Z13SaveEqfPresetv() noexcept { Record("SaveEqfPreset"); }
void __wrap__Z16ResetPlayedMarksv() noexcept { Record("ResetPlayedMarks"); }
void __wrap__Z23RevalidateFileRequesterv() noexcept { Record("RevalidateFileRequester"); }
void __wrap__Z17GuiOpenInfoWindowv() noexcept
{
    Record("GuiOpenInfoWindow");
    if (__real__Z17GuiOpenInfoWindowv)
        __real__Z17GuiOpenInfoWindowv();
}
void __wrap__Z15SendPlayCommand15PlayCommandCodei(int code, int value) noexcept
{
    try {
        CommandSpy.PlayCommands.emplace_back(code, value);
    } catch (...) {
    }
    // Reached even when recording failed, so the command still takes effect.
    if (__real__Z15SendPlayCommand15PlayCommandCodei)
        __real__Z15SendPlayCommand15PlayCommandCodei(code, value);
}
void __wrap__Z17ScanPlaylistEntryii(int index, int method) noexcept
{
    Record("ScanPlaylistEntry");
    if (__real__Z17ScanPlaylistEntryii)
        __real__Z17ScanPlaylistEntryii(index, method);
}
}
