// The window operations that serve both interfaces.
#include "player/main/WindowServices.h"

#include "player/main/Config.h"
#include "player/main/DrawTask.h"
#include "player/main/TrackInfoTexts.h"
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
#include "player/reaction/MainMenus.h"
#include "player/reaction/PlaylistWindow.h"

#include <string>
#include <utility>

bool GetDefaultScreenMetrics(ScreenMetrics &metrics) noexcept
{
    // The headless display: 8x8 font, thin borders.
    metrics = ScreenMetrics{4, 4, 11, 2, 8, 8, 8};
    return true;
}

// Without a window this returns false and leaves x and y untouched, so the caller must test the
// result before using them.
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
// A system-style window that is already open comes to the front and
// becomes active; a skinned one stays where it is.
void ShowEqualizerWindow(bool open) noexcept
{
    // Both kinds are checked because ShowEqualizer falls back to the system-style window when the
    // skinned one cannot open.
    const bool isOpen = SkinEqWindow() != nullptr || EqWindow() != nullptr;
    if (open && (!isOpen || !SkinnedInterfaceActive()))
        ShowEqualizer();
    else if (!open && isOpen)
        CloseEqualizerView();
}

void ShowPlaylistWindow(bool open) noexcept
{
    const bool isOpen = SkinPlaylistWindow() != nullptr || PlaylistWindow() != nullptr;
    if (open && (!isOpen || !SkinnedInterfaceActive()))
        ShowPlaylist();
    else if (!open && isOpen)
        ClosePlaylistView();
}

void ReloadSkin(std::string_view path) noexcept { ReloadPlayerSkin(path); }
namespace {

// Numbers 8 and 9 between these belong to the equaliser and playlist buttons set in the facade.
constexpr int kSkinShuffleButton = 6, kSkinRepeatButton = 7, kSkinEqOnButton = 10;

void ShowModeButtons() noexcept
{
    const int32_t flags = Config.Current.Flags;
    SetSkinButtonState(kSkinShuffleButton, (flags & ConfigFlags::Shuffle) ? 1 : 0);
    // One button stands for both repeat modes, so either flag lights it.
    SetSkinButtonState(kSkinRepeatButton, (flags & (ConfigFlags::Repeat | ConfigFlags::RepeatTrack)) ? 1 : 0);
    SetSkinButtonState(kSkinEqOnButton, (flags & ConfigFlags::EqOn) ? 1 : 0);
    // All three states are set first, so a single draw shows them together.
    DrawSkinToggleButtons();
    UpdateSkinPopupChecks();
}

// Both strips number the play modes alike (Edit, Repeat, All/Track/Shuffle);
// a pick ticks them itself, a change from elsewhere must.
void ShowPlayModeChecks() noexcept
{
    constexpr std::pair<uint16_t, int32_t> kItems[] = {
        {0, ConfigFlags::Repeat}, {1, ConfigFlags::RepeatTrack}, {2, ConfigFlags::Shuffle}};
    const int32_t flags = Config.Current.Flags;
    // Either strip can be null, and a strip may lack the item, so both are tested before the tick
    // is set.
    for (gui::MenuStrip *strip : {MainMenuStrip(), SkinMenuStrip()}) {
        for (const auto &[sub, bit] : kItems) {
            const uint16_t code = gui::FULLMENUNUM(1, 4, sub);
            if (strip && gui::ItemAddress(strip, code))
                gui::SetItemChecked(strip, code, (flags & bit) != 0);
        }
    }
}

void ShowVolume() noexcept
{
    if (SkinnedInterfaceActive()) {
        DrawSkinVolume(static_cast<uint16_t>(Config.Current.Volume), 0);
        // Balance is drawn in the skinned interface alone; the system-style branch sets just the
        // volume slider.
        DrawSkinBalance(Config.Current.Panning);
    } else {
        SetVolumeSlider(Config.Current.Volume);
    }
}

void ShowTime() noexcept
{
    ForceTimeRedraw();
    if (SkinnedInterfaceActive())
        DrawSkinTime(TrackTexts.TimeText, TrackTexts.FrequencyText, TrackTexts.BitrateText,
                     DisplayTitle().c_str());
}

void ShowEqualizerValues() noexcept
{
    if (SkinnedInterfaceActive())
        DrawSkinEqWindow();
    // Runs in both interfaces, since the system-style equaliser can be open as the fallback of the
    // skinned one.
    RefreshEqWindow();
}

} // namespace

// Brings the controls in line with the settings as a whole, for changes that touch more than one
// display. ShowSettingChange does the same for a single key.
void RefreshSettingsDisplays(bool tickerFontChanged) noexcept
{
    if (SkinnedInterfaceActive()) {
        // The area must be cleared before ShowTime draws the title again, or parts of the text in
        // the old font could remain.
        if (tickerFontChanged)
            ClearSkinTickerArea();
        ShowModeButtons();
    }
    ShowPlayModeChecks();
    ShowVolume();
    ShowTime();
    ShowEqualizerValues();
}

// Reads the new value from Config.Current, so the setting has to be stored before this is called.
void ShowSettingChange(ConfigKey key) noexcept
{
    switch (key) {
    case ConfigKey::Volume:
    case ConfigKey::Panning:
    case ConfigKey::LimitVolume:
        ShowVolume();
        break;
    case ConfigKey::Repeat:
    case ConfigKey::RepeatTrack:
    case ConfigKey::Shuffle:
        ShowPlayModeChecks();
        // The play modes appear both as menu ticks and as skin buttons, so after the ticks they
        // share the button update below.
        [[fallthrough]];
    case ConfigKey::VisMode:
    case ConfigKey::VisSpeed:
    case ConfigKey::VisResolution:
    case ConfigKey::VisColorMode:
        if (SkinnedInterfaceActive())
            ShowModeButtons();
        break;
    case ConfigKey::EqOn:
        if (SkinnedInterfaceActive())
            ShowModeButtons();
        // The skin has a button for this key, while the equaliser window shows it in either
        // interface.
        RefreshEqWindow();
        break;
    case ConfigKey::ShowRemain:
        ShowTime();
        break;
    case ConfigKey::SkinSysFont:
        // A font change affects the ticker text, so its area is cleared and the displays are
        // redrawn.
        RefreshSettingsDisplays(true);
        break;
    default:
        // Bands and preamp are recognised by this test and not by a case of their own; other keys
        // change nothing here.
        if (ConfigIsEqualiserKey(key))
            ShowEqualizerValues();
        break;
    }
}

void SetWindowScreenTitles(const char *text) noexcept
{
    // A null text is taken as an empty title, since a string_view must not be built from null.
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
// Gives the signal bits of the window port, for a caller that waits on several sources at once.
uint32_t WindowPortMask() noexcept { return exec::PortSignalMask(Resources.WindowPort); }

void LoadPlaylistUrl(const char *url, bool replace) noexcept
{
    // The list pointer is loaded once, so the test and the call use the same list. With no list
    // the request is dropped, and a failed read is not reported to the caller.
    if (Playlist *list = Playback.List.load())
        (void)ReadPlaylistUrl(*list, url, replace);
}
