// The window operations that serve both interfaces, through Ui().
#include "player/main/commands/WindowServices.h"

#include "player/main/state/Config.h"
#include "player/main/tasks/DrawTask.h"
#include "player/main/commands/InputDispatch.h"
#include "player/main/state/PlayerInterface.h"
#include "player/main/commands/PlaylistUrl.h"
#include "player/main/tasks/Resources.h"
#include "player/main/state/MainState.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"

#include <string>

// The getters add only the box id; the values and the bool come from the interface behind Ui(), so
// check the result before using them.
bool GetMainWindowPosition(int32_t &x, int32_t &y) noexcept { return Ui().WindowPosition(kBoxMain, x, y); }
bool GetMainWindowSize(int32_t &width, int32_t &height) noexcept { return Ui().WindowSize(kBoxMain, width, height); }
bool GetEqWindowPosition(int32_t &x, int32_t &y) noexcept { return Ui().WindowPosition(kBoxEqualizer, x, y); }
// The skinned playlist window's box is its whole window (the list draws
// into all of it); the system-style one reports its inner size.
bool GetPlaylistWindowPosition(int32_t &x, int32_t &y) noexcept { return Ui().WindowPosition(kBoxPlaylist, x, y); }
bool GetPlaylistWindowSize(int32_t &width, int32_t &height) noexcept
{
    return Ui().WindowSize(kBoxPlaylist, width, height);
}
bool GetInfoWindowPosition(int32_t &x, int32_t &y) noexcept { return Ui().WindowPosition(kBoxInfo, x, y); }
bool GetInfoWindowSize(int32_t &width, int32_t &height) noexcept { return Ui().WindowSize(kBoxInfo, width, height); }
bool GetFindWindowPosition(int32_t &x, int32_t &y) noexcept { return Ui().WindowPosition(kBoxFind, x, y); }
bool GetFindWindowSize(int32_t &width, int32_t &height) noexcept { return Ui().WindowSize(kBoxFind, width, height); }

void ShowEqualizerWindow(bool open) noexcept { Ui().MatchEqualizer(open); }
void ShowPlaylistWindow(bool open) noexcept { Ui().MatchPlaylist(open); }

void ReloadSkin(std::string_view path) noexcept { Ui().ReloadSkin(path); }

namespace {

void ShowVolume() noexcept
{
    // Both values are read from Config.Current rather than passed in, so a change must be stored
    // there before this runs.
    Ui().ShowVolume(Config.Current.Volume, 0);
    Ui().ShowBalance(Config.Current.Panning);
}

void ShowTime() noexcept
{
    ForceTimeRedraw();
    Ui().ShowDisplayTitle(DisplayTitle().c_str());
}

} // namespace

// Brings all the settings displays up to date at once: ShowVolume covers volume and balance,
// ShowTime covers time and title. tickerFontChanged reaches ShowModes alone.
void RefreshSettingsDisplays(bool tickerFontChanged) noexcept
{
    Ui().ShowModes(tickerFontChanged);
    ShowVolume();
    ShowTime();
    Ui().ShowEqualizerValues();
}

// Redraws only the displays that depend on one setting. The key carries no value, and ShowVolume
// reads Config.Current, so call this after the change is stored, not before.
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
    case ConfigKey::VisMode:
    case ConfigKey::VisSpeed:
    case ConfigKey::VisResolution:
    case ConfigKey::VisColorMode:
        Ui().ShowModes(false);
        break;
    // The equaliser switch shows among the modes and with the equaliser values, so both are
    // redrawn.
    case ConfigKey::EqOn:
        Ui().ShowModes(false);
        Ui().ShowEqualizerValues();
        break;
    case ConfigKey::ShowRemain:
        ShowTime();
        break;
    case ConfigKey::SkinSysFont:
        RefreshSettingsDisplays(true);
        break;
    default:
        // Equaliser keys other than EqOn have no case of their own and are picked out here; a key
        // that matches nothing redraws nothing.
        if (ConfigIsEqualiserKey(key))
            Ui().ShowEqualizerValues();
        break;
    }
}

// Null becomes an empty text here, so SetScreenTitles gets a valid string either way.
void SetWindowScreenTitles(const char *text) noexcept { Ui().SetScreenTitles(text ? text : ""); }

int32_t PollOpenAbort(int32_t &picked) noexcept { return PollWindowsForAbort(picked); }
uint32_t WindowPortMask() noexcept { return Ui().InputSignalMask(); }
