#include "support/WindowSpy.h"

#include "player/main/Config.h"
#include "player/main/Startup.h"
#include "player/main/WindowServices.h"

WindowSpyRecord WindowSpy;

namespace {

bool gSpyInstalled = false;

void SpyNotification(std::string_view title, std::string_view text) noexcept
{
    ++WindowSpy.Notifications;
    WindowSpy.NotifyTitle = std::string(title);
    WindowSpy.NotifyText = std::string(text);
}

} // namespace

void InstallWindowSpy() noexcept
{
    WindowSpy = WindowSpyRecord{};
    gSpyInstalled = true;
    SetNotificationHandler(SpyNotification);
}

void RemoveWindowSpy() noexcept { gSpyInstalled = false; }

// Every test program links with these operations wrapped
// (tests/CMakeLists.txt): the linker sends the player's calls to __wrap_
// and the mangled name, and __real_ is the operation itself, which runs
// while the spy is not installed.
extern "C" {
bool __real__Z25GetPlaylistWindowPositionRiS_(int32_t &x, int32_t &y) noexcept;
bool __real__Z21GetPlaylistWindowSizeRiS_(int32_t &width, int32_t &height) noexcept;
void __real__Z19ShowEqualizerWindowb(bool open) noexcept;
void __real__Z18ShowPlaylistWindowb(bool open) noexcept;
void __real__Z10ReloadSkinSt17basic_string_viewIcSt11char_traitsIcEE(std::string_view path) noexcept;
int32_t __real__Z13PollOpenAbortRi(int32_t &picked) noexcept;
uint32_t __real__Z14WindowPortMaskv() noexcept;
void __real__Z15LoadPlaylistUrlPKcb(const char *url, bool replace) noexcept;

bool __wrap__Z25GetPlaylistWindowPositionRiS_(int32_t &x, int32_t &y) noexcept
{
    if (!gSpyInstalled)
        return __real__Z25GetPlaylistWindowPositionRiS_(x, y);
    if (!WindowSpy.PlaylistWindowOpen)
        return false;
    x = Config.Current.PLWinX;
    y = Config.Current.PLWinY;
    return true;
}

bool __wrap__Z21GetPlaylistWindowSizeRiS_(int32_t &width, int32_t &height) noexcept
{
    if (!gSpyInstalled)
        return __real__Z21GetPlaylistWindowSizeRiS_(width, height);
    if (!WindowSpy.PlaylistWindowOpen)
        return false;
    width = Config.Current.PLWinW;
    height = Config.Current.PLWinH;
    return true;
}

void __wrap__Z19ShowEqualizerWindowb(bool open) noexcept
{
    if (!gSpyInstalled)
        return __real__Z19ShowEqualizerWindowb(open);
    WindowSpy.EqWindowOpen = open;
}

void __wrap__Z18ShowPlaylistWindowb(bool open) noexcept
{
    if (!gSpyInstalled)
        return __real__Z18ShowPlaylistWindowb(open);
    WindowSpy.PlaylistWindowOpen = open;
}

void __wrap__Z10ReloadSkinSt17basic_string_viewIcSt11char_traitsIcEE(std::string_view path) noexcept
{
    if (!gSpyInstalled)
        return __real__Z10ReloadSkinSt17basic_string_viewIcSt11char_traitsIcEE(path);
    ++WindowSpy.SkinReloads;
    WindowSpy.LastSkinPath = std::string(path);
}

int32_t __wrap__Z13PollOpenAbortRi(int32_t &picked) noexcept
{
    if (!gSpyInstalled)
        return __real__Z13PollOpenAbortRi(picked);
    ++WindowSpy.Polls;
    if (WindowSpy.WindowSignal == 0)
        return __real__Z13PollOpenAbortRi(picked);
    const int32_t answer = WindowSpy.PollAnswer;
    picked = answer ? WindowSpy.PollPick : -1;
    WindowSpy.PollAnswer = 0;
    return answer;
}

uint32_t __wrap__Z14WindowPortMaskv() noexcept
{
    if (!gSpyInstalled || WindowSpy.WindowSignal == 0)
        return __real__Z14WindowPortMaskv();
    return WindowSpy.WindowSignal;
}

void __wrap__Z15LoadPlaylistUrlPKcb(const char *url, bool replace) noexcept
{
    if (!gSpyInstalled)
        return __real__Z15LoadPlaylistUrlPKcb(url, replace);
    WindowSpy.LastPlaylistUrl = url ? url : "";
}
}
