// The skinned equaliser window's contents and input: the ON, AUTO and
// PRESETS buttons, the preamplifier and ten band sliders and the response
// graph, all drawn from "eqmain". Sliders and graph are composed into
// "eqmain" itself, also while the window is closed, so that a later full
// redraw shows the last values. Main task only: no other task draws here.
#include "player/main/commands/WindowCommands.h"
#include "player/core/MainRequests.h"
#include "player/main/state/SettingsChange.h"
#include "player/main/state/Config.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/state/EqualizerSettings.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/main/commands/InputDispatch.h"
#include "player/main/commands/ListCommands.h"
#include "player/main/state/PlayModes.h"
#include "player/skin/SkinServices.h"
#include "player/playback/EqualizerCurve.h"
#include "player/playback/PlayTask.h"
#include "player/skin/SkinHitTests.h"
#include "player/skin/SkinInput.h"
#include "player/skin/SkinMainWindow.h"
#include "player/skin/SkinWindows.h"

#include <algorithm>

namespace {

using skin::Area;
using skin::SkinDisplayHold;

constexpr Area kEqTitle{20, 2, 263, 12};
constexpr Area kRaise{265, 2, 274, 12};
constexpr std::int32_t kSliderTop = 38, kSliderWidth = 14, kSliderHeight = 64;
constexpr std::int32_t kKnobSize = 11;
constexpr std::int32_t kGraphX = 86, kGraphY = 17, kGraphWidth = 113, kGraphHeight = 19;
constexpr std::int32_t kCurveX = 88;
// Presses on the sliders use these limits too. They are narrower than the slider pictures, which
// cover rows 38 to 101.
constexpr std::int32_t kWheelTop = 39, kWheelBottom = 97;
// The skin's button numbers. The input state holds them plus one, so that 0 can mean no button.
constexpr int kOnButton = 10, kPresetsButton = 11, kAutoButton = 12;
constexpr std::uint32_t kPresetLoad = 1, kPresetSave = 2;

gui::BitMap *EqMain() noexcept
{
    return SkinState.Loaded.pictures.slots[skin::kEqMain].bitMap.get();
}

// Null while the window is closed; CopyToWindow then does nothing, so drawing code can compose
// first and need not ask.
gui::RastPort *EqPort() noexcept
{
    gui::Window *eq = SkinEqWindow();
    return eq ? gui::WindowRastPort(eq) : nullptr;
}

void ComposeInEqMain(std::int32_t sx, std::int32_t sy, std::int32_t dx, std::int32_t dy, std::int32_t w,
                     std::int32_t h) noexcept
{
    // Source and target are the same bitmap: the slider frames, knobs and graph parts lie in the
    // same picture as the window's image.
    if (gui::BitMap *eqmain = EqMain())
        gui::BltBitMap(eqmain, sx, sy, eqmain, dx, dy, w, h);
}

void CopyToWindow(gui::RastPort *rp, std::int32_t sx, std::int32_t sy, std::int32_t dx, std::int32_t dy,
                  std::int32_t w, std::int32_t h) noexcept
{
    if (rp && EqMain())
        gui::BltBitMapRastPort(EqMain(), sx, sy, rp, dx, dy, w, h);
}

int32_t ConfigRecord::*SliderField(int slider) noexcept
{
    using R = ConfigRecord;
    static constexpr int32_t R::*kFields[11] = {&R::Eq060, &R::Eq170, &R::Eq310, &R::Eq600, &R::Eq1k0, &R::Eq3k0,
                                                &R::Eq6k0, &R::Eq12k, &R::Eq14k, &R::Eq16k, &R::EqPre};
    // The bands take 0 to 9 and the preamplifier 10. The index is not checked, so slider must be
    // the preamplifier or a band; DrawSkinEqBand turns other numbers away.
    return kFields[slider == skin::kDragPreamp ? 10 : slider - skin::kDragFirstBand];
}

// The slider's frame for its value and the knob at 89 - value, composed at
// the slider's place and shown when the window is open.
void DrawSlider(int slider, std::int32_t value, bool pressed) noexcept
{
    value = std::clamp(value, 0, kEqSliderTop);
    // Stored before the test for the skinned interface, so the setting changes even when nothing
    // is drawn; clamped first, so that setting and knob agree.
    StoreSettingField(SliderField(slider), value);
    if (!SkinnedInterfaceActive())
        return;
    const std::int32_t x = skin::EqSliderX(slider);
    const skin::EqFrameSource frame = skin::EqSliderFrame(value);
    SkinDisplayHold hold;
    // The frame goes first because it wipes the old knob; the new one is then laid over it. A
    // value of 0 puts the knob's top at row 89 and a value of 20 at row 69.
    ComposeInEqMain(frame.x, frame.y, x, kSliderTop, kSliderWidth, kSliderHeight);
    ComposeInEqMain(0, pressed ? 176 : 164, x + 1, 89 - value, kKnobSize, kKnobSize);
    CopyToWindow(EqPort(), x, kSliderTop, x, kSliderTop, kSliderWidth, kSliderHeight);
}

void DrawEqButton(int pressed, bool pressedLook) noexcept
{
    // The number comes as button plus one, so 0 is "no button" and callers can pass it without a
    // test.
    if (pressed == 0)
        return;
    SkinDisplayHold hold;
    if (gui::RastPort *rp = EqPort())
        skin::DrawSkinButton(SkinState.Loaded, rp, pressed - 1, pressedLook);
}

int EqButtonUnder(std::int32_t x, std::int32_t y) noexcept
{
    SkinDisplayHold hold;
    return skin::SkinButtonAt(SkinState.Loaded.hitRects, kOnButton, kAutoButton, x, y) + 1;
}

void RedrawGraph() noexcept
{
    // The values come from the settings, so a changed slider must be stored before this runs;
    // DragSlider draws the slider first for that reason.
    int32_t bands[10];
    CurrentEqBands(bands);
    DrawSkinEqGraph(Config.Current.EqPre, bands);
}

// A knob follows the pointer's y; the main loop applies the change once
// for however many moves came meanwhile.
void DragSlider(int slider, std::int32_t y, bool pressed) noexcept
{
    const std::int32_t value = EqSliderValueFromY(y);
    // The preamplifier takes its pressed look from DragState and not from the argument, so
    // DragState must be right before this is called. EqPress sets it first and EqRelease clears it
    // first.
    if (slider == skin::kDragPreamp)
        DrawSkinPreamp(value);
    else
        DrawSkinEqBand(slider, value, pressed ? 1 : 0);
    RedrawGraph();
    PostMainRequest(kRequestEqualizer);
}

void OpenPresets() noexcept
{
    // Stays empty as well when the window is closed or there is no menu, and then the saved values
    // are restored too.
    std::optional<std::uint32_t> picked;
    if (gui::Window *eq = SkinEqWindow(); eq && SkinState.PresetsPopup)
        picked = gui::OpenPopupMenu(eq, *SkinState.PresetsPopup);
    // Dismissing the menu counts as "Reset", as every other answer does.
    if (picked == kPresetLoad)
        Commands().loadEqfRequest();
    else if (picked == kPresetSave)
        Commands().saveEqfPreset();
    else
        RestoreSavedEqValues();
    // Any of the answers may have changed all the sliders, so the whole window is drawn again.
    DrawSkinEqWindow();
    PostMainRequest(kRequestEqualizer);
}


void EqPress(SkinWindowInput &input, const gui::IntuiMessage &m) noexcept
{
    // Paired with RestorePressPriority at the end of EqRelease.
    skin::RaisePressPriority();
    const std::int32_t x = m.mouseX, y = m.mouseY;
    input.x = x;
    input.y = y;
    skin::TrackPress(input, m, kEqTitle);
    if (kRaise.Holds(x, y))
        RaiseWindowGroup(1, SkinMainWindow());
    if (y >= kWheelTop && y <= kWheelBottom) {
        if (const int slider = skin::EqSliderColumnAt(x); slider != 0) {
            // Set before the slider is drawn: it gives the preamplifier its pressed look, and
            // EqMove goes on with the drag from it.
            SkinState.DragState = std::uint8_t(slider);
            DragSlider(slider, y, true);
        }
    }
    input.pressed = EqButtonUnder(x, y);
    // Remembers which button shows its pressed look, so that EqMove redraws on a change only.
    input.lastDrawnPressed = input.pressed;
    DrawEqButton(input.pressed, true);
}

void EqMove(SkinWindowInput &input, const gui::IntuiMessage &m) noexcept
{
    if (!input.buttonDown)
        return;
    input.x = m.mouseX;
    input.y = m.mouseY;
    if (gui::Window *eq = SkinEqWindow(); input.titleDrag && eq) {
        // The window's corner is the pointer less the grab offset: a pointer at 400,300 with a
        // grab of 30,5 gives 370,295.
        const skin::SkinPoint p = skin::Pointer(eq);
        const std::int32_t x = p.x - input.grabX, y = p.y - input.grabY;
        SnapSkinEqWindowAt(x, y);
        // Read after the snap, which settles the mode. Only a free window follows the pointer;
        // moving a docked one here would pull it off its place again.
        if (SkinState.Dock.equalizer == 0)
            gui::ChangeWindowBox(eq, x, y, skin::kSkinWidth, skin::kSkinHeight);
    }
    const int drag = SkinState.DragState.load();
    if (drag == skin::kDragPreamp || (drag >= skin::kDragFirstBand && drag <= skin::kDragLastBand)) {
        // While a slider is dragged the buttons are left alone, even when the pointer passes over
        // one.
        DragSlider(drag, input.y, true);
        return;
    }
    input.pressed = EqButtonUnder(input.x, input.y);
    if (input.pressed != input.lastDrawnPressed) {
        // The old button is lifted before the new one is pressed. Either may be 0, when the
        // pointer comes from or goes to a spot without a button, and is then skipped.
        DrawEqButton(input.lastDrawnPressed, false);
        DrawEqButton(input.pressed, true);
        input.lastDrawnPressed = input.pressed;
    }
}

void EqRelease(SkinWindowInput &input, const gui::IntuiMessage &m) noexcept
{
    input.x = m.mouseX;
    input.y = m.mouseY;
    skin::TrackPress(input, m, kEqTitle);
    // Copied first, since DragState is cleared before the last draw still needs to know the
    // slider.
    const int drag = SkinState.DragState.load();
    if (drag == skin::kDragPreamp || (drag >= skin::kDragFirstBand && drag <= skin::kDragLastBand)) {
        // The knob's normal look: the drag is over before it is drawn.
        SkinState.DragState = skin::kDragNone;
        DragSlider(drag, input.y, false);
    }
    // EqMove keeps this at the button under the pointer, so sliding off a button before letting go
    // cancels it.
    if (input.pressed != 0) {
        const int button = input.pressed - 1;
        if (button == kOnButton) {
            // Swaps 0 and 1; the button's state and the setting are given the same value so that
            // they stay in step.
            const int state = 1 - GetSkinButtonState(kOnButton);
            SetSkinButtonState(kOnButton, state);
            ChangeSetting(ConfigKey::EqOn, state);
        } else if (button == kPresetsButton) {
            OpenPresets();
        }
        // Drawn after the action, so the button looks pressed while the presets menu is open.
        DrawEqButton(input.pressed, false);
    }
    input.pressed = 0;
    input.lastDrawnPressed = 0;
    skin::RestorePressPriority();
}

void Wheel(const gui::IntuiMessage &m) noexcept
{
    const std::int16_t step = m.wheel.wheelY;
    // Above and below the sliders the wheel does nothing; rows 39 and 97 themselves count.
    if (step == 0 || m.mouseY < kWheelTop || m.mouseY > kWheelBottom)
        return;
    const int slider = skin::EqSliderColumnAt(m.mouseX);
    // A step draws the knob in its normal look, whatever keys are held.
    if (slider == skin::kDragPreamp) {
        // A negative step raises the value, a positive one lowers it.
        if (step < 0)
            EqPreampUp(m.qualifier);
        else
            EqPreampDown(m.qualifier);
    } else if (slider != 0) {
        if (step < 0)
            EqBandUp(slider, 0);
        else
            EqBandDown(slider, 0);
    }
}

} // namespace

void DrawSkinEqBand(int band, int32_t value, uint32_t flags) noexcept
{
    if (band < skin::kDragFirstBand || band > skin::kDragLastBand)
        return;
    DrawSlider(band, value, flags != 0);
}

void DrawSkinPreamp(int32_t value) noexcept
{
    // The caller gives no look: the knob is pressed just while the preamplifier is being dragged,
    // so a change from elsewhere draws it normal.
    DrawSlider(skin::kDragPreamp, value, SkinState.DragState.load() == skin::kDragPreamp);
}

void DrawSkinEqGraph(int32_t preamp, const int32_t (&bands)[10]) noexcept
{
    if (!SkinnedInterfaceActive())
        return;
    EqBandValues values{};
    std::copy(std::begin(bands), std::end(bands), values.begin());
    const EqGraphRows rows = EqGraphCurveRows(values, EqScale::Skinned);
    SkinDisplayHold hold;
    // The background wipes the old curve, then comes the preamplifier's line and last the curve,
    // which so lies over the line.
    ComposeInEqMain(0, 294, kGraphX, kGraphY, kGraphWidth, kGraphHeight);
    // The line ends with the graph: a full 113 pixels from x 88 would mark
    // the window's background beside it.
    ComposeInEqMain(0, 314, kCurveX, EqGraphPreampY(preamp), kGraphX + kGraphWidth - kCurveX, 1);
    // Every row between one column's and the next is drawn, so that the
    // curve has no gaps.
    for (int c = 0; c < kEqGraphColumns; ++c) {
        const int to = rows[std::size_t(c)];
        // The first column has no neighbour and draws its own row alone. After a row of 5, a
        // column at row 9 draws 5 to 9.
        const int from = c == 0 ? to : rows[std::size_t(c - 1)];
        for (int r = std::min(from, to); r <= std::max(from, to); ++r) {
            const int y = EqGraphRowY(r);
            // The pixel is taken from a strip at the height it is drawn at, so the curve's colour
            // follows its height.
            ComposeInEqMain(115, 277 + y, kCurveX + c, y, 1, 1);
        }
    }
    // Copied once when complete, so the window does not show a half-drawn curve.
    CopyToWindow(EqPort(), kGraphX, kGraphY, kGraphX, kGraphY, kGraphWidth, kGraphHeight);
}

void DrawSkinEqWindow() noexcept
{
    SkinDisplayHold hold;
    gui::RastPort *rp = EqPort();
    if (!rp)
        return;
    // The whole picture goes first, as it would cover the title bar, buttons and sliders drawn
    // after it.
    CopyToWindow(rp, 0, 0, 0, 0, skin::kSkinWidth, skin::kSkinHeight);
    skin::DrawSkinEqTitleBar(SkinState.Loaded, rp, false);
    for (int button : {kOnButton, kPresetsButton, kAutoButton})
        skin::DrawSkinButton(SkinState.Loaded, rp, button, false);
    const ConfigRecord &c = Config.Current;
    // The preamplifier comes first here but last in SliderField's table, so the two orders must
    // not be mixed.
    const std::int32_t values[11] = {c.EqPre, c.Eq060, c.Eq170, c.Eq310, c.Eq600, c.Eq1k0,
                                     c.Eq3k0, c.Eq6k0, c.Eq12k, c.Eq14k, c.Eq16k};
    for (int i = 0; i < 11; ++i) {
        const int slider = i == 0 ? skin::kDragPreamp : skin::kDragFirstBand + i - 1;
        const std::int32_t x = skin::EqSliderX(slider);
        // Clamped again, as this reads the settings directly and they need not have come through
        // DrawSlider.
        const std::int32_t v = std::clamp(values[i], 0, kEqSliderTop);
        const skin::EqFrameSource frame = skin::EqSliderFrame(v);
        // Frame and knob go straight to the window and are not composed into the picture, so the
        // sliders show the settings whatever was composed before.
        CopyToWindow(rp, frame.x, frame.y, x, kSliderTop, kSliderWidth, kSliderHeight - 1);
        CopyToWindow(rp, 0, 164, x + 1, 89 - v, kKnobSize, kKnobSize);
    }
    // Composes the graph anew and copies it over the one that came with the whole picture.
    RedrawGraph();
}

void HandleSkinEqWindow(const gui::IntuiMessage &m) noexcept
{
    SkinWindowInput &input = SkinState.EqInput;
    switch (m.cls) {
    case gui::IDCMP_ACTIVEWINDOW:
        DrawSkinEqTitleBar(0);
        return;
    case gui::IDCMP_INACTIVEWINDOW:
        DrawSkinEqTitleBar(1);
        return;
    case gui::IDCMP_MOUSEBUTTONS:
        // The select button alone acts on the window; other mouse buttons are dropped here and do
        // not reach the shared handler.
        if (m.code == gui::SELECTDOWN)
            EqPress(input, m);
        else if (m.code == gui::SELECTUP)
            EqRelease(input, m);
        return;
    case gui::IDCMP_MOUSEMOVE:
        EqMove(input, m);
        return;
    case gui::IDCMP_EXTENDEDMOUSE:
        if (m.code == gui::IMSGCODE_INTUIWHEELDATA)
            Wheel(m);
        return;
    default:
        (void)skin::HandleSharedSkinInput(m);
        return;
    }
}
