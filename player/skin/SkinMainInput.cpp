// The skinned main window's input: every control is an area of the fixed
// 275 x 116 layout. A left press starts at most one gesture (a window
// drag, a slider drag or a pressed button) that the release ends; the
// wheel, keys, media keys and menu picks go to the player's commands.
// Main task only.
#include "player/main/commands/WindowCommands.h"
#include "player/core/Semaphores.h"
#include "player/main/state/SettingsChange.h"
#include "player/main/state/AnalyserSettings.h"
#include "player/main/state/Config.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/tasks/DrawTask.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/commands/InputDispatch.h"
#include "player/main/commands/ListCommands.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/skin/SkinServices.h"
#include "player/playback/PlayTask.h"
#include "player/skin/SkinHitTests.h"
#include "player/skin/SkinInput.h"
#include "player/skin/SkinMainWindow.h"
#include "player/skin/SkinMenus.h"
#include "player/skin/SkinWindows.h"

#include <algorithm>

namespace {

// The record holds the index capped; the slider's own index is what the
// partner link sends.
void SlideSkinVolume(std::int32_t volume, std::uint32_t qualifier) noexcept
{
    (void)StoreVolume(volume);
    DrawSkinVolume(std::uint16_t(volume), qualifier);
}

// The record takes the index held to 0 to 26, so 30 would be stored as 26, while the slider is
// drawn from the index as given.
void SlideSkinBalance(std::int32_t panning) noexcept
{
    StoreSettingField(&ConfigRecord::Panning, std::clamp(panning, 0, 26));
    PublishSettings();
    DrawSkinBalance(panning);
}

using skin::Area;
using skin::SkinDisplayHold;

// Corners run left, top, right, bottom in window pixels. The areas do not overlap, so the separate
// tests in Press match at most one of them. kAnalyser is also the box that SkinMainPopupArea
// reports as 1.
constexpr Area kTitle{20, 2, 241, 12};
constexpr Area kDepth{265, 2, 274, 12};
constexpr Area kIconify{243, 2, 252, 12};
constexpr Area kTicker{109, 24, 265, 35};
constexpr Area kTime{41, 25, 99, 43};
constexpr Area kAnalyser{21, 45, 99, 59};
constexpr Area kVolume{109, 59, 171, 67};
constexpr Area kBalance{177, 59, 214, 67};
constexpr Area kPosition{17, 73, 263, 80};
constexpr Area kAbout{247, 88, 264, 105};

constexpr std::uint16_t kShiftKeys = gui::IEQUALIFIER_LSHIFT | gui::IEQUALIFIER_RSHIFT;
constexpr std::uint16_t kAltKeys = gui::IEQUALIFIER_LALT | gui::IEQUALIFIER_RALT;

// The order is fixed: the values index the skin's button rectangles, Release treats kShuffle to
// kPlaylist as one range of toggles, and SkinMainWindow.cpp repeats 3, 6 and 7 as constants of its
// own.
enum MainButton : int {
    kPrevious = 0, kPlay, kPause, kStop, kNext, kEject, kShuffle, kRepeat, kEqualiser, kPlaylist,
};

bool Seekable() noexcept { return Playback.SeekableWord.load() != 0; }

void SetFlags(std::int32_t set, std::int32_t clear) noexcept
{
    ChangeSettingFlags(set, clear);
}

// Buttons are numbered from 1 in the input state, 0 being none.
void DrawButton(int pressed, bool pressedLook) noexcept
{
    if (pressed == 0)
        return;
    // CloseSkinMainWindow withdraws and closes the window under the same hold, so the port found
    // here cannot go away before the button is drawn.
    SkinDisplayHold hold;
    if (gui::RastPort *rp = skin::SkinMainPort())
        skin::DrawSkinButton(SkinState.Loaded, rp, pressed - 1, pressedLook);
}

// Returns the button number plus one, so kPrevious is 1 and a miss is 0. The rectangles are copied
// under the hold because LoadSkin exchanges the whole skin under it; the search then runs without
// it.
int ButtonUnder(std::int32_t x, std::int32_t y) noexcept
{
    skin::SkinHitRects rects;
    {
        SkinDisplayHold hold;
        rects = SkinState.Loaded.hitRects;
    }
    return skin::SkinButtonAt(rects, 0, skin::kMainButtons - 1, x, y) + 1;
}


void RestoreEmptyAnalyser() noexcept
{
    ApplyDrawTaskPriority(Config.Current.VisPriority);
    ClearVis();
    SkinDisplayHold hold;
    if (gui::RastPort *rp = skin::SkinMainPort())
        skin::RestoreSkinAnalyserArea(SkinState.Loaded, rp);
}

void PressAnalyser(std::uint16_t qualifier) noexcept
{
    // c refers to the live record, and the VisMode test further down relies on that: it must see
    // the value ChangeSetting has just stored, not the one from before the click.
    const ConfigRecord &c = Config.Current;
    // Shift is tested first and wins when Alt is held too. Resolution steps 0, 1, 2, 0 and colour
    // mode 0, 1, 0; a plain click steps the mode from 0 to 4 and back to 0.
    if ((qualifier & kShiftKeys) != 0) {
        ChangeSetting(ConfigKey::VisResolution, c.VisResolution >= 2 ? 0 : c.VisResolution + 1);
    } else if ((qualifier & kAltKeys) != 0) {
        ChangeSetting(ConfigKey::VisColorMode, c.VisColorMode >= 1 ? 0 : c.VisColorMode + 1);
    } else {
        ChangeSetting(ConfigKey::VisMode, c.VisMode >= 4 ? 0 : c.VisMode + 1);
        if (c.VisMode != 0) {
            ArmDrawTimer();
        } else {
            ApplyDrawTaskPriority(c.VisPriority);
            RestoreEmptyAnalyser();
        }
    }
}

void Press(SkinWindowInput &input, const gui::IntuiMessage &m) noexcept
{
    // Paired with RestorePressPriority at the end of Release.
    skin::RaisePressPriority();
    const std::int32_t x = m.mouseX, y = m.mouseY;
    input.x = x;
    input.y = y;
    skin::TrackPress(input, m, kTitle);
    if (kDepth.Holds(x, y))
        RaiseWindowGroup(1, SkinMainWindow());
    if (kIconify.Holds(x, y))
        Deferred.IconifyRequest = 1;
    // pressSeconds and pressMicros still hold the previous press here, which the double click is
    // measured against; that is why Press overwrites them at its end. Clearing buttonDown makes
    // Move ignore the rest of this press.
    if (kTicker.Holds(x, y) && gui::DoubleClick(input.pressSeconds, input.pressMicros, m.seconds, m.micros)) {
        Commands().openInfoWindow();
        input.buttonDown = false;
    }
    if (kTime.Holds(x, y))
        skin::ToggleSkinRemainingTime();
    if (kAnalyser.Holds(x, y))
        PressAnalyser(m.qualifier);
    // PressAnalyser may just have changed a mode, resolution or colour that the analyser pop-up
    // shows as checked.
    UpdateSkinPopupChecks();
    if (kVolume.Holds(x, y)) {
        // Move and Release go by DragState, so the slider keeps following the pointer even after
        // it has left the slider's area.
        SkinState.DragState = skin::kDragVolume;
        SlideSkinVolume(skin::SkinVolumeFromX(x), m.qualifier);
    } else if (kBalance.Holds(x, y)) {
        SkinState.DragState = skin::kDragBalance;
        SlideSkinBalance(skin::SkinBalanceFromX(x));
    }
    if (kPosition.Holds(x, y) && Seekable()) {
        SkinState.DragState = skin::kDragPosition;
        // The drawing takes milliseconds, so 75 seconds go in as 75000. The drag moves the slider
        // alone; playback is told once, in Release.
        skin::DrawSkinPosition(skin::SkinSeekSeconds(x, TrackTexts.TrackLengthSeconds) * 1000);
    }
    input.pressed = ButtonUnder(x, y);
    input.lastDrawnPressed = input.pressed;
    DrawButton(input.pressed, true);
    input.pressSeconds = m.seconds;
    input.pressMicros = m.micros;
}

void Move(SkinWindowInput &input, const gui::IntuiMessage &m) noexcept
{
    if (!input.buttonDown)
        return;
    input.x = m.mouseX;
    input.y = m.mouseY;
    // The group's new corner is the pointer less the grab offset: a pointer at 300 with a grab of
    // 40 puts it at 260.
    if (gui::Window *main = SkinMainWindow(); input.titleDrag && main) {
        const skin::SkinPoint p = skin::Pointer(main);
        MoveSkinWindowGroup(p.x - input.grabX, p.y - input.grabY);
    }
    // A slider drag returns from inside this switch, so crossing a button on the way leaves
    // input.pressed alone.
    switch (SkinState.DragState.load()) {
    case skin::kDragVolume:
        SlideSkinVolume(skin::SkinVolumeFromX(input.x), m.qualifier);
        return;
    case skin::kDragBalance:
        SlideSkinBalance(skin::SkinBalanceFromX(input.x));
        return;
    case skin::kDragPosition:
        skin::DrawSkinPosition(skin::SkinSeekSeconds(input.x, TrackTexts.TrackLengthSeconds) * 1000);
        return;
    default:
        break;
    }
    // The press follows the pointer: sliding to another button presses that one instead, and
    // sliding off them all gives 0, so Release then acts on no button.
    input.pressed = ButtonUnder(input.x, input.y);
    if (input.pressed != input.lastDrawnPressed) {
        DrawButton(input.lastDrawnPressed, false);
        DrawButton(input.pressed, true);
        input.lastDrawnPressed = input.pressed;
    }
}

void ToggleModeButton(int button) noexcept
{
    gui::Window *main = SkinMainWindow();
    const int state = 1 - GetSkinButtonState(button);
    SetSkinButtonState(button, state);
    // The three play modes exclude each other. Turning Repeat on while Shuffle is set leaves
    // Repeat as the one set flag of the three; turning Shuffle on drops both repeat flags.
    if (button == kRepeat) {
        if (state != 0) {
            SetFlags(ConfigFlags::Repeat, ConfigFlags::Shuffle | ConfigFlags::RepeatTrack);
            skin::CheckSkinMenuItem(main, skin::kMenuRepeatAll);
        } else {
            SetFlags(0, ConfigFlags::Repeat | ConfigFlags::RepeatTrack);
            skin::UncheckSkinMenuItem(main, skin::kMenuRepeatAll);
        }
        skin::UncheckSkinMenuItem(main, skin::kMenuRepeatTrack);
    } else if (button == kShuffle) {
        if (state != 0) {
            SetFlags(ConfigFlags::Shuffle, ConfigFlags::Repeat | ConfigFlags::RepeatTrack);
            skin::CheckSkinMenuItem(main, skin::kMenuShuffle);
        } else {
            SetFlags(0, ConfigFlags::Shuffle);
            skin::UncheckSkinMenuItem(main, skin::kMenuShuffle);
        }
        Commands().resetPlayedMarks();
    }
}

// Runs after Release has flipped the button, so the equalizer and playlist cases read the new
// state: 1 opens the window, 0 asks for its closing through Deferred. Shuffle and Repeat need
// nothing here, as ToggleModeButton has done their work.
void ActOnButton(int button) noexcept
{
    switch (button) {
    case kPrevious:
        PreviousTrack();
        break;
    case kPlay:
        PlayOrRestart();
        break;
    case kPause:
        TogglePause();
        break;
    case kStop:
        Control.KeepPlaying = 0;
        StopPlayback(0);
        break;
    case kNext:
        NextTrack();
        break;
    case kEject:
        OpenFilesAndPlay();
        break;
    case kEqualiser:
        if (GetSkinButtonState(button) != 0)
            Ui().ShowEqualizer();
        else
            Deferred.CloseEqRequest = 1;
        break;
    case kPlaylist:
        if (GetSkinButtonState(button) != 0)
            Ui().ShowPlaylist(true, true);
        else
            Deferred.ClosePlaylistRequest = 1;
        break;
    default:
        break;
    }
}

void Release(SkinWindowInput &input, const gui::IntuiMessage &m) noexcept
{
    const std::int32_t x = m.mouseX;
    input.x = x;
    input.y = m.mouseY;
    skin::TrackPress(input, m, kTitle);
    if (kAbout.Holds(x, m.mouseY))
        ShowAbout();
    switch (SkinState.DragState.load()) {
    case skin::kDragVolume:
        SkinState.DragState = skin::kDragNone;
        SlideSkinVolume(skin::SkinVolumeFromX(x), m.qualifier);
        skin::RedrawSkinTicker();
        break;
    case skin::kDragBalance:
        SkinState.DragState = skin::kDragNone;
        SlideSkinBalance(skin::SkinBalanceFromX(x));
        skin::RedrawSkinTicker();
        break;
    case skin::kDragPosition: {
        SkinState.DragState = skin::kDragNone;
        const std::uint32_t seconds = skin::SkinSeekSeconds(x, TrackTexts.TrackLengthSeconds);
        skin::DrawSkinPosition(seconds * 1000);
        // One Seek goes out for the whole drag, in seconds where the drawing took milliseconds.
        Commands().sendPlayCommand(PlayCommandCode::Seek, std::int32_t(seconds));
        skin::RedrawSkinTicker();
        break;
    }
    default:
        break;
    }
    // The state is flipped before DrawButton, so the raised picture can show it, and before
    // ActOnButton, which opens or closes a window by it. Shuffle, for example, arrives as pressed
    // 7 and becomes button 6.
    if (input.pressed != 0) {
        const int button = input.pressed - 1;
        if (button >= kShuffle && button <= kPlaylist) {
            if (button == kEqualiser || button == kPlaylist)
                SetSkinButtonState(button, 1 - GetSkinButtonState(button));
            else
                ToggleModeButton(button);
        }
        DrawButton(input.pressed, false);
        ActOnButton(button);
    }
    input.pressed = 0;
    input.lastDrawnPressed = 0;
    skin::RestorePressPriority();
}

} // namespace

void HandleSkinMainWindow(const gui::IntuiMessage &m) noexcept
{
    // This state outlives the message: a press fills it, moves read and update it, and the release
    // clears the pressed button.
    SkinWindowInput &input = SkinState.MainInput;
    switch (m.cls) {
    case gui::IDCMP_DISKREMOVED:
        Commands().revalidateFileRequester();
        return;
    case gui::IDCMP_ACTIVEWINDOW:
        DrawSkinMainTitleBar(0);
        return;
    case gui::IDCMP_INACTIVEWINDOW:
        DrawSkinMainTitleBar(1);
        return;
    case gui::IDCMP_MOUSEBUTTONS:
        if (m.code == gui::SELECTDOWN)
            Press(input, m);
        else if (m.code == gui::SELECTUP)
            Release(input, m);
        return;
    case gui::IDCMP_MOUSEMOVE:
        Move(input, m);
        return;
    case gui::IDCMP_EXTENDEDMOUSE:
        // One volume step per message, whatever the wheel's distance.
        if (m.code == gui::IMSGCODE_INTUIWHEELDATA && m.wheel.wheelY < 0)
            VolumeUp(0);
        else if (m.code == gui::IMSGCODE_INTUIWHEELDATA && m.wheel.wheelY > 0)
            VolumeDown(0);
        return;
    default:
        (void)skin::HandleSharedSkinInput(m);
        return;
    }
}
