#include "support/WindowSpy.h"

#include "player/main/Config.h"
#include "player/main/Startup.h"
#include "player/main/WindowServices.h"

WindowSpyRecord WindowSpy;

namespace {

bool SpyPlaylistWindowPosition(int32_t &x, int32_t &y) noexcept
{
    if (!WindowSpy.PlaylistWindowOpen)
        return false;
    x = Config.Current.PLWinX;
    y = Config.Current.PLWinY;
    return true;
}

bool SpyPlaylistWindowSize(int32_t &width, int32_t &height) noexcept
{
    if (!WindowSpy.PlaylistWindowOpen)
        return false;
    width = Config.Current.PLWinW;
    height = Config.Current.PLWinH;
    return true;
}

void SpyShowEqualizerWindow(bool open) noexcept { WindowSpy.EqWindowOpen = open; }
void SpyShowPlaylistWindow(bool open) noexcept { WindowSpy.PlaylistWindowOpen = open; }

void SpyReloadSkin(std::string_view path) noexcept
{
    ++WindowSpy.SkinReloads;
    WindowSpy.LastSkinPath = std::string(path);
}

int32_t SpyPollOpenAbort(int32_t &picked) noexcept
{
    ++WindowSpy.Polls;
    if (WindowSpy.WindowSignal == 0)
        return PlainWindowStandInOps().pollOpenAbort(picked);
    const int32_t answer = WindowSpy.PollAnswer;
    picked = answer ? WindowSpy.PollPick : -1;
    WindowSpy.PollAnswer = 0;
    return answer;
}

uint32_t SpyWindowPortMask() noexcept
{
    return WindowSpy.WindowSignal != 0 ? WindowSpy.WindowSignal : PlainWindowStandInOps().windowPortMask();
}

void SpyLoadPlaylistUrl(const char *url, bool) noexcept { WindowSpy.LastPlaylistUrl = url ? url : ""; }

void SpyNotification(std::string_view title, std::string_view text) noexcept
{
    ++WindowSpy.Notifications;
    WindowSpy.NotifyTitle = std::string(title);
    WindowSpy.NotifyText = std::string(text);
}

constexpr WindowStandInOps kSpyOps = {
    .getPlaylistWindowPosition = SpyPlaylistWindowPosition,
    .getPlaylistWindowSize = SpyPlaylistWindowSize,
    .showEqualizerWindow = SpyShowEqualizerWindow,
    .showPlaylistWindow = SpyShowPlaylistWindow,
    .reloadSkin = SpyReloadSkin,
    .pollOpenAbort = SpyPollOpenAbort,
    .windowPortMask = SpyWindowPortMask,
    .loadPlaylistUrl = SpyLoadPlaylistUrl,
};

} // namespace

void InstallWindowSpy() noexcept
{
    WindowSpy = WindowSpyRecord{};
    InstallWindowStandInOps(&kSpyOps);
    SetNotificationHandler(SpyNotification);
}
