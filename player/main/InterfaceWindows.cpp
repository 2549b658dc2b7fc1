// The window operations that serve both interfaces.
//
// FIXME(20,21): the operations of the table below go through it while
// the system-style windows cannot open yet and until the opening commands
// have their real bodies; their callers' tests put in their own
// table. The plain bodies are the real ones where they exist.
#include "player/main/WindowServices.h"

#include "player/main/Config.h"
#include "player/main/DeferredFlags.h"
#include "player/main/GuiFacade.h"
#include "player/main/InputDispatch.h"
#include "player/main/MenuLists.h"
#include "player/main/PlaylistUrl.h"
#include "player/main/Resources.h"
#include "player/core/Semaphores.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "player/playback/PlayTaskServices.h"
#include "player/reaction/PlaylistWindow.h"

#include <atomic>
#include <string>

namespace {


// FIXME(19): the skinned playlist window's box where that interface is
// active.
bool PlainPlaylistWindowPosition(int32_t &x, int32_t &y) noexcept
{
    return !SkinnedInterfaceActive() && GetSystemPlaylistWindowPosition(x, y);
}
bool PlainPlaylistWindowSize(int32_t &width, int32_t &height) noexcept
{
    return !SkinnedInterfaceActive() && GetSystemPlaylistWindowSize(width, height);
}

// The equaliser and playlist windows of the active interface as the
// settings ask: opened when closed, closed when open.
void ShowEqualizerView(bool open) noexcept
{
    const bool isOpen = SkinEqWindow() != nullptr || EqWindow() != nullptr;
    if (open && !isOpen)
        ShowEqualizer();
    else if (!open && isOpen)
        CloseEqualizerView();
}

void ShowPlaylistView(bool open) noexcept
{
    const bool isOpen = SkinPlaylistWindow() != nullptr || PlaylistWindow() != nullptr;
    if (open && !isOpen)
        ShowPlaylist();
    else if (!open && isOpen)
        ClosePlaylistView();
}


uint32_t PlainWindowPortMask() noexcept
{
    return exec::PortSignalMask(Resources.WindowPort);
}

void PlainLoadPlaylistUrl(const char *url, bool replace) noexcept
{
    if (Playlist *list = Playback.List.load())
        (void)ReadPlaylistUrl(*list, url, replace);
}

constexpr WindowStandInOps kPlainOps = {
    .getPlaylistWindowPosition = PlainPlaylistWindowPosition,
    .getPlaylistWindowSize = PlainPlaylistWindowSize,
    .showEqualizerWindow = ShowEqualizerView,
    .showPlaylistWindow = ShowPlaylistView,
    .reloadSkin = ReloadPlayerSkin,
    .pollOpenAbort = PollWindowsForAbort,
    .windowPortMask = PlainWindowPortMask,
    .loadPlaylistUrl = PlainLoadPlaylistUrl,
};
std::atomic<const WindowStandInOps *> gOps{&kPlainOps};

const WindowStandInOps &Ops() noexcept
{
    return *gOps.load(std::memory_order_acquire);
}

} // namespace

void InstallWindowStandInOps(const WindowStandInOps *ops) noexcept
{
    gOps.store(ops ? ops : &kPlainOps, std::memory_order_release);
}

const WindowStandInOps &PlainWindowStandInOps() noexcept
{
    return kPlainOps;
}

bool GetDefaultScreenMetrics(ScreenMetrics &metrics) noexcept
{
    // The headless display: 8x8 font, thin borders.
    metrics = ScreenMetrics{4, 4, 11, 2, 8, 8, 8};
    return true;
}

bool GetPlaylistWindowPosition(int32_t &x, int32_t &y) noexcept { return Ops().getPlaylistWindowPosition(x, y); }
bool GetPlaylistWindowSize(int32_t &width, int32_t &height) noexcept
{
    return Ops().getPlaylistWindowSize(width, height);
}

void ShowEqualizerWindow(bool open) noexcept { Ops().showEqualizerWindow(open); }
void ShowPlaylistWindow(bool open) noexcept { Ops().showPlaylistWindow(open); }
void ReloadSkin(std::string_view path) noexcept { Ops().reloadSkin(path); }
void RefreshSettingsDisplays(bool) noexcept {}

void SetWindowScreenTitles(const char *text) noexcept
{
    const std::string_view title = text ? text : "";
    SetMainWindowScreenTitle(title);
    SetPlaylistWindowScreenTitle(title);
    SetEqWindowScreenTitle(title);
}

int32_t PollOpenAbort(int32_t &picked) noexcept { return Ops().pollOpenAbort(picked); }
uint32_t WindowPortMask() noexcept { return Ops().windowPortMask(); }

void LoadPlaylistUrl(const char *url, bool replace) noexcept { Ops().loadPlaylistUrl(url, replace); }
