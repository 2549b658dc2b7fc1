// The window operations that serve both interfaces.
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

#include <string>

bool GetDefaultScreenMetrics(ScreenMetrics &metrics) noexcept
{
    // The headless display: 8x8 font, thin borders.
    metrics = ScreenMetrics{4, 4, 11, 2, 8, 8, 8};
    return true;
}

bool GetSkinnedWindowPosition(gui::Window *window, int32_t &x, int32_t &y) noexcept
{
    if (!window)
        return false;
    const gui::WindowBox box = gui::GetWindowBox(window);
    x = box.left;
    y = box.top;
    return true;
}

bool GetSkinnedWindowSize(gui::Window *window, int32_t &width, int32_t &height) noexcept
{
    if (!window)
        return false;
    const gui::WindowBox box = gui::GetWindowBox(window);
    width = box.width;
    height = box.height;
    return true;
}

// The skinned playlist window's box is its whole window (the list draws
// into all of it); the system-style one reports its inner size.
bool GetPlaylistWindowPosition(int32_t &x, int32_t &y) noexcept
{
    if (!SkinnedInterfaceActive())
        return GetSystemPlaylistWindowPosition(x, y);
    return GetSkinnedWindowPosition(SkinPlaylistWindow(), x, y);
}

bool GetPlaylistWindowSize(int32_t &width, int32_t &height) noexcept
{
    if (!SkinnedInterfaceActive())
        return GetSystemPlaylistWindowSize(width, height);
    return GetSkinnedWindowSize(SkinPlaylistWindow(), width, height);
}

// The equaliser and playlist windows of the active interface as the
// settings ask: opened when closed, closed when open.
void ShowEqualizerWindow(bool open) noexcept
{
    const bool isOpen = SkinEqWindow() != nullptr || EqWindow() != nullptr;
    if (open && !isOpen)
        ShowEqualizer();
    else if (!open && isOpen)
        CloseEqualizerView();
}

void ShowPlaylistWindow(bool open) noexcept
{
    const bool isOpen = SkinPlaylistWindow() != nullptr || PlaylistWindow() != nullptr;
    if (open && !isOpen)
        ShowPlaylist();
    else if (!open && isOpen)
        ClosePlaylistView();
}

void ReloadSkin(std::string_view path) noexcept { ReloadPlayerSkin(path); }
void RefreshSettingsDisplays(bool) noexcept {}

void SetWindowScreenTitles(const char *text) noexcept
{
    const std::string_view title = text ? text : "";
    SetMainWindowScreenTitle(title);
    SetPlaylistWindowScreenTitle(title);
    SetEqWindowScreenTitle(title);
    // The skinned windows keep their window titles.
    for (gui::Window *w : {SkinMainWindow(), SkinPlaylistWindow(), SkinEqWindow()}) {
        if (w)
            gui::SetWindowTitles(w, std::nullopt, title);
    }
}

int32_t PollOpenAbort(int32_t &picked) noexcept { return PollWindowsForAbort(picked); }
uint32_t WindowPortMask() noexcept { return exec::PortSignalMask(Resources.WindowPort); }

void LoadPlaylistUrl(const char *url, bool replace) noexcept
{
    if (Playlist *list = Playback.List.load())
        (void)ReadPlaylistUrl(*list, url, replace);
}
