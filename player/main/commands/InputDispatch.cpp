#include "player/main/commands/WindowCommands.h"
#include "player/main/commands/InputDispatch.h"

#include "player/main/state/Config.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/commands/ListCommands.h"
#include "player/main/commands/MenuLists.h"
#include "player/main/state/PlayModes.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/main/commands/PrefsExchange.h"
#include "player/main/tasks/Resources.h"
#include "player/main/state/SettingsChange.h"
#include "player/main/state/MainState.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/main/state/PlayerInterface.h"
#include "player/playback/NetworkStream.h"
#include "player/playback/PlayTask.h"
#include "platform/gui/GadTools.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

namespace {

// Qualifiers that make a key mean something else: Control, Alt, Amiga.
constexpr uint16_t kCommandQualifiers = gui::IEQUALIFIER_CONTROL | gui::IEQUALIFIER_LALT | gui::IEQUALIFIER_RALT |
                                        gui::IEQUALIFIER_LCOMMAND | gui::IEQUALIFIER_RCOMMAND;
constexpr uint16_t kShifts = gui::IEQUALIFIER_LSHIFT | gui::IEQUALIFIER_RSHIFT;

// Raw key codes (key-down; the Z row acts on its release codes).
enum RawKey : uint16_t {
    kKeyPadMinus = 0x4A, kKeyPadPlus = 0x5E, kKeyPadStar = 0x5D,
    kKeyUp = 0x4C, kKeyDown = 0x4D, kKeyRight = 0x4E, kKeyLeft = 0x4F,
    kKeyZUp = 0xB1, kKeyXUp = 0xB2, kKeyCUp = 0xB3, kKeyVUp = 0xB4, kKeyBUp = 0xB5, kKeyNUp = 0xB6,
};

// HID consumer usages.
enum MediaUsage : uint16_t {
    kUsageNext = 181, kUsagePrevious = 182, kUsageStop = 183, kUsagePlayPause = 205,
    kUsageMute = 226, kUsageVolumeUp = 233, kUsageVolumeDown = 234,
};

// Menus and their items, as the menu strips of both interfaces lay them out.
enum MenuNumber : uint16_t { kMenuProject = 0, kMenuEdit = 1, kMenuWindow = 2, kMenuSkins = 3, kMenuPlugins = 4 };

void SetPitch(int pitch) noexcept
{
    Playback.PitchIndex = static_cast<int16_t>(std::clamp(pitch, 0, int{kPitchMax}));
    Ui().ShowPitch(Playback.PitchIndex);
}

void SeekToSecond(uint32_t seconds) noexcept { Commands().sendPlayCommand(PlayCommandCode::Seek, static_cast<int32_t>(seconds)); }

void SetFlags(int32_t set, int32_t clear) noexcept
{
    ChangeSettingFlags(set, clear);
}

void PickProject(uint16_t item) noexcept
{
    switch (item) {
    case 0:
        OpenFilesAndPlay();
        break;
    case 1:
        OpenUrl();
        break;
    case 2:
        Ui().ReloadSkin({});
        break;
    case 3:
        StartPluginProgram({});
        break;
    case 4:
        OpenPrefs();
        break;
    case 6:
        ShowAbout();
        break;
    case 7:
        Deferred.IconifyRequest = 1;
        break;
    default:
        break;
    }
}

void PickEdit(uint16_t item, uint16_t sub, bool checked) noexcept
{
    switch (item) {
    case 0:
        PlayOrRestart();
        break;
    case 1:
        Control.KeepPlaying = 0;
        StopPlayback(0);
        break;
    case 2:
        TogglePause();
        break;
    case 3:
        Control.Recording = checked ? 1 : 0;
        SwitchStreamRecording(Control.Recording.load() != 0);
        break;
    case 4:
        // The layer has set or cleared the check mark; the modes follow it.
        if (sub == 0)
            SetRepeatMode(checked);
        else if (sub == 1)
            SetRepeatTrackMode(checked);
        else if (sub == 2)
            SetShuffleMode(checked);
        break;
    case 5:
        PreviousTrack();
        break;
    case 6:
        NextTrack();
        break;
    case 7:
        Ui().OpenFindWindow(true);
        break;
    default:
        break;
    }
}

void PickWindow(uint16_t item, bool checked) noexcept
{
    switch (item) {
    case 0:
        Commands().openInfoWindow();
        break;
    case 1:
        Ui().ShowEqualizer();
        break;
    case 2:
        Ui().ShowPlaylist(true, true);
        break;
    case 3:
        SetFlags(checked ? ConfigFlags::Backdrop : 0, checked ? 0 : ConfigFlags::Backdrop);
        Ui().SetBackdrop(checked);
        Deferred.SkinReopenRequest = 1;
        break;
    case 4:
        if (checked) {
            SetFlags(ConfigFlags::FixedPos, 0);
            Ui().SetPlaylistSizeGadget(false);
        } else {
            SetFlags(0, ConfigFlags::FixedPos);
            Ui().SetPlaylistSizeGadget(true);
        }
        break;
    case 6:
        SaveConfig();
        break;
    default:
        break;
    }
}

void PickSkin(uint16_t item) noexcept
{
    if (item == 0) {
        Deferred.MenuRebuildRequest = 1;
    } else if (item == 1) {
        Ui().ReloadSkin(kBaseSkinName);
    } else if (item >= 3) {
        const NodeList &skins = MenuLists.SkinList;
        if (std::size_t(item - 3) < skins.size())
            Ui().ReloadSkin(skins[item - 3].path);
    }
}

void PickPlugin(uint16_t item) noexcept
{
    if (item == 0) {
        Deferred.MenuRebuildRequest = 1;
        return;
    }
    const NodeList &plugins = MenuLists.PluginList;
    if (item >= 2 && std::size_t(item - 2) < plugins.size())
        StartPluginProgram(plugins[item - 2].path);
}

// Volume up or down by a key; flags bit 0 also tells the partner
// instance (the skinned display does that).
void StepVolume(bool up, uint32_t flags) noexcept
{
    if (up)
        VolumeUp(flags);
    else
        VolumeDown(flags);
}

} // namespace

int HandleMenuPick(gui::MenuStrip *strip, uint16_t menuNumber) noexcept
{
    int quit = 0;
    // A chain of picks ends at MENUNULL; it is bounded by the strip's size
    // so that a looped chain cannot hang the player.
    for (int guard = 0; menuNumber != gui::MENUNULL && guard < 31 * 64 * 32; ++guard) {
        const uint16_t menu = gui::MENUNUM(menuNumber);
        const uint16_t item = gui::ITEMNUM(menuNumber);
        const uint16_t sub = gui::SUBNUM(menuNumber);
        const bool checked = (gui::ItemFlags(strip, menuNumber) & gui::CHECKED) != 0;
        const uint16_t next = gui::ItemNextSelect(strip, menuNumber);
        switch (menu) {
        case kMenuProject:
            if (item == 8)
                quit = 1;
            else
                PickProject(item);
            break;
        case kMenuEdit:
            PickEdit(item, sub, checked);
            break;
        case kMenuWindow:
            PickWindow(item, checked);
            break;
        case kMenuSkins:
            PickSkin(item);
            break;
        case kMenuPlugins:
            PickPlugin(item);
            break;
        default:
            break;
        }
        menuNumber = next;
    }
    return quit;
}

void HandleKeyboard(uint16_t rawCode, uint16_t qualifier, int mappedCount, char mappedChar) noexcept
{
    if (qualifier & kCommandQualifiers)
        return;
    const bool leftShift = (qualifier & gui::IEQUALIFIER_LSHIFT) != 0;
    const bool shift = (qualifier & kShifts) != 0;
    switch (rawCode) {
    case kKeyPadMinus:
        SetPitch(Playback.PitchIndex - (leftShift ? 1 : 4));
        return;
    case kKeyPadPlus:
        SetPitch(Playback.PitchIndex + (leftShift ? 1 : 4));
        return;
    case kKeyPadStar:
        SetPitch(kPitchNormal);
        return;
    case kKeyUp:
        StepVolume(true, qualifier);
        return;
    case kKeyDown:
        StepVolume(false, qualifier);
        return;
    case kKeyRight:
        if (shift)
            NextTrack();
        else
            SeekToSecond(FastForwardTarget(PlayGlobals.PlayPositionMs, TrackTexts.TrackLengthSeconds));
        return;
    case kKeyLeft:
        if (shift)
            PreviousTrack();
        else
            SeekToSecond(RewindTarget(PlayGlobals.PlayPositionMs));
        return;
    case kKeyZUp:
        PreviousTrack();
        return;
    case kKeyXUp:
        StartPlayback(true);
        return;
    case kKeyCUp:
        Control.KeepPlaying = 1;
        TogglePause();
        return;
    case kKeyVUp:
        Control.KeepPlaying = 0;
        StopPlayback(0);
        return;
    case kKeyBUp:
        NextTrack();
        return;
    case kKeyNUp:
        Control.KeepPlaying = 0;
        OpenFilesAndPlay();
        return;
    default:
        break;
    }
    if (mappedCount != 1)
        return;
    if (mappedChar == ' ')
        PlayPause();
    else if (mappedChar == 'p')
        TogglePause();
}

void HandleMediaKey(uint16_t keyClass, uint16_t usage) noexcept
{
    if (keyClass != gui::IEKEYCLASS_PRESS)
        return;
    switch (usage) {
    case kUsageNext:
        NextTrack();
        break;
    case kUsagePrevious:
        PreviousTrack();
        break;
    case kUsageStop:
        StopPlayback(0);
        break;
    case kUsagePlayPause:
        PlayPause();
        break;
    case kUsageMute:
        ToggleMute();
        break;
    case kUsageVolumeUp:
        StepVolume(true, 0);
        break;
    case kUsageVolumeDown:
        StepVolume(false, 0);
        break;
    default:
        break;
    }
}

namespace {

// Takes the next message, or null, and replies it at once: the copy is
// what the handlers see. The messages of the windows in keep stay on the
// port: they came after those windows' own drain, and the signal of their
// arrival brings the next pass. A menu verify over a pop-up area of the
// skinned main window is cancelled first, so the pop-up opens instead of
// the menu bar; which pop-up goes to popup.
bool TakeMessage(gui::IntuiMessage &copy, int &popup, std::span<gui::Window *const> keep) noexcept
{
    gui::IntuiMessage *msg = gui::GT_GetIMsgExcept(Resources.WindowPort, keep);
    if (!msg)
        return false;
    popup = 0;
    if (msg->cls == gui::IDCMP_MENUVERIFY && msg->code == gui::MENUHOT && msg->window != nullptr) {
        popup = Ui().PopupAreaAt(msg->window, msg->mouseX, msg->mouseY);
        if (popup)
            msg->code = gui::MENUCANCEL;
    }
    copy = *msg;
    gui::GT_ReplyIMsg(msg);
    return true;
}

} // namespace

void HandleWindowMessages() noexcept
{
    // The windows that read their own messages serve them first. Their
    // answers join what is already asked for in this pass.
    Ui().ServeOwnWindows();
    gui::IntuiMessage copy;
    int popup = 0;
    // Asked anew for each message: a handler may open or close them.
    while (TakeMessage(copy, popup, Ui().SelfServedWindows())) {
        if (copy.window)
            Ui().HandleMessage(copy, popup);
    }
}

int32_t PollWindowsForAbort(int32_t &picked) noexcept
{
    picked = -1;
    int32_t answer = Ui().PollOwnWindows(picked);
    gui::IntuiMessage copy;
    int popup = 0;
    // What comes for a polled window after its poll waits for the next one.
    while (TakeMessage(copy, popup, Ui().PolledWindows())) {
        if (copy.window)
            answer |= Ui().IsAbortMessage(copy);
    }
    return answer;
}
