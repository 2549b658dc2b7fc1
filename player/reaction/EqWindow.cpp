// The system-style equaliser window: the "On" switch, the response curve,
// the preset button with its pop-up, the preamplifier and ten band
// sliders. The sliders edit the record's values; every change redraws the
// curve and asks the main loop to apply the values (request bit 3).
#include "player/main/commands/WindowCommands.h"
#include "player/reaction/EqWindow.h"

#include "player/reaction/MainMenus.h"
#include "player/reaction/MainWindow.h"

#include "player/core/MainRequests.h"
#include "player/core/MainServices.h"
#include "player/core/Semaphores.h"
#include "player/main/state/Config.h"
#include "player/main/state/EqualizerSettings.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/commands/InputDispatch.h"
#include "player/main/commands/ListCommands.h"
#include "player/main/tasks/Resources.h"
#include "player/main/state/SettingsChange.h"
#include "player/reaction/SystemWindows.h"
#include "player/reaction/WindowBoxes.h"
#include "player/playback/EqualizerCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Edits the eleven stored equaliser values and shows them as a curve. CreateEqWindow builds the
// gadgets and opens the window; HandleEqWindow then takes its input. A moved slider goes through
// ReadSliders into Config.Current, and the curve is drawn from there, so the record and not the
// gadgets decides what is shown. EqWin holds the objects, the window and the curve's box, and
// ReadCurveBox must have filled that box before DrawEqCurve can draw. An object without a window
// means that the window is hidden or failed to open.
EqWindowRecord EqWin;

namespace {

using reaction::Object;
using reaction::TagList;

constexpr const char *kEqBuildFailure = "Error: Failed to allocate GUI resources!\n";
constexpr int kRequestEqualizer = 3;
constexpr const char *kBandLabels[10] = {"32", "64", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"};

// The record's fields in slider order.
int32_t ConfigRecord::*StoredField(std::size_t slider) noexcept
{
    using R = ConfigRecord;
    // The field names do not follow the labels: slider 1 is labelled 32 and stores Eq060, slider 9
    // is labelled 8k and stores Eq14k. The order here must match kBandLabels shifted by one,
    // because slider 0 is the preamplifier.
    static constexpr int32_t R::*kFields[kEqSliders] = {&R::EqPre, &R::Eq060, &R::Eq170, &R::Eq310,
                                                        &R::Eq600, &R::Eq1k0, &R::Eq3k0, &R::Eq6k0,
                                                        &R::Eq12k, &R::Eq14k, &R::Eq16k};
    return kFields[slider];
}

// Moves the sliders to the stored values and leaves the record alone. A slider has 25 positions
// for 52 values, so a stored 27 gives level 12, just as 26 does.
void SetSliders() noexcept
{
    const auto values = StoredEqValues();
    for (std::size_t i = 0; i < kEqSliders; ++i)
        (void)reaction::SetGadgetAttrs(EqWin.sliders[i], EqWin.window.load(),
                                       {{reaction::SLIDER_Level, EqLevelFromValue(values[i])}});
}

// Stores all eleven levels, not only the one that moved. A value between two levels is therefore
// rounded as soon as one slider moves: 27 was shown as level 12 and is stored as 26.
void ReadSliders() noexcept
{
    for (std::size_t i = 0; i < kEqSliders; ++i)
        StoreSettingField(StoredField(i),
                          EqValueFromLevel(int32_t(reaction::GetAttrNumber(reaction::SLIDER_Level, EqWin.sliders[i]))));
}

void ReadCurveBox() noexcept
{
    EqWindowRecord &e = EqWin;
    // Cleared first, so that without a curve object the box is empty and DrawEqCurve draws
    // nothing.
    e.boxLeft = e.boxTop = e.boxWidth = e.boxHeight = 0;
    if (!e.curve)
        return;
    e.boxLeft = int16_t(reaction::GetAttrNumber(reaction::GA_Left, e.curve));
    e.boxTop = int16_t(reaction::GetAttrNumber(reaction::GA_Top, e.curve));
    e.boxWidth = int16_t(reaction::GetAttrNumber(reaction::GA_Width, e.curve));
    e.boxHeight = int16_t(reaction::GetAttrNumber(reaction::GA_Height, e.curve));
}

// The pop-up menu class is the system's; without it the button resets.
bool PopupMenusAvailable() noexcept
{
    // The class is opened only to learn whether it exists and is closed at once; the result is
    // just tested for null, never used as a class.
    reaction::ClassBase *base = reaction::OpenClass("popupmenu.class", 0, nullptr);
    reaction::CloseClass(base);
    return base != nullptr;
}

// Builds the pop-up with its three items, whose ids PresetAction compares with the user's choice.
// When an object is missing or cannot be added the result is null, and PresetAction then resets
// without asking.
Object *MakePresetMenu() noexcept
{
    Object *menu = reaction::NewObject(reaction::ClassId::PopupMenu, {});
    const auto item = [](uint32_t id, int32_t catalog, const char *text) {
        return reaction::NewObject(reaction::ClassId::PopupMenu,
                                   {{reaction::MA_Label, CatalogText(catalog, text)}, {reaction::PMIA_ID, id}});
    };
    for (Object *child : {item(kPresetLoad, 236, "Load"), item(kPresetSave, 237, "Save"), item(kPresetReset, 238, "Reset")}) {
        if (!menu || !child || reaction::SetAttrs(menu, {{reaction::MA_AddChild, child}}) == 0) {
            reaction::DisposeObject(child);
            reaction::DisposeObject(menu);
            return nullptr;
        }
    }
    return menu;
}

// Builds the switch, curve and preset button above a row of eleven slider columns, and leaves the
// gadgets in EqWin. CreateEqWindow must have set mainWidth before, as the columns' greatest width
// comes from it. The result is the whole tree or null; on null the gadget pointers in EqWin are
// cleared too.
Object *BuildEqLayout(int32_t w12, int32_t h12) noexcept
{
    EqWindowRecord &e = EqWin;
    const bool popups = PopupMenusAvailable();
    e.onSwitch = reaction::NewObject(reaction::ClassId::CheckBox,
                                     {{reaction::GA_ID, kEqGadOn},
                                      {reaction::GA_RelVerify, 1},
                                      {reaction::GA_TabCycle, 1},
                                      {reaction::GA_Text, CatalogText(551, "On")},
                                      {reaction::GA_Selected, (Config.Current.Flags & ConfigFlags::EqOn) ? 1 : 0}});
    e.curve = reaction::NewObject(reaction::ClassId::Space, {});
    e.preset = reaction::NewObject(reaction::ClassId::Button,
                                   {{reaction::GA_ID, kEqGadPreset},
                                    {reaction::GA_RelVerify, 1},
                                    {reaction::GA_TabCycle, 1},
                                    {reaction::GA_Text, popups ? CatalogText(554, "Preset") : CatalogText(552, "Reset")}});
    Object *top = reaction::NewObject(reaction::ClassId::Layout, {{reaction::LAYOUT_Orientation, reaction::LAYOUT_ORIENT_HORIZ}});
    if (top) {
        (void)reaction::SetAttrs(top, {{reaction::LAYOUT_AddChild, e.onSwitch}, {reaction::CHILD_WeightedWidth, 1},
                                       {reaction::LAYOUT_AddChild, e.curve}, {reaction::CHILD_WeightedWidth, 98},
                                       {reaction::LAYOUT_AddChild, e.preset}, {reaction::CHILD_WeightedWidth, 1}});
    } else {
        // No layout has taken these three, so they are disposed of one by one.
        reaction::DisposeObject(e.onSwitch);
        reaction::DisposeObject(e.curve);
        reaction::DisposeObject(e.preset);
    }
    Object *row = reaction::NewObject(reaction::ClassId::Layout, {{reaction::LAYOUT_Orientation, reaction::LAYOUT_ORIENT_HORIZ},
                                                                  {reaction::LAYOUT_BevelStyle, reaction::BVS_GROUP}});
    // Thirteen parts for eleven columns leave some room for the gaps: a main window 650 wide
    // allows 50 for each column. A width below 13, or an unknown one of 0, gives 0, and then no
    // limit is set.
    const int32_t maxWidth = e.mainWidth / 13;
    // The least height grows with the font: a height of 13 gives 3 * 13 + 52 = 91.
    const int32_t minHeight = 3 * h12 + 52;
    bool ok = top && row;
    for (std::size_t i = 0; i < kEqSliders; ++i) {
        // The ids run from kEqGadPreamp without a gap, 3 to 13, and HandleEqWindow tests for just
        // this range. The levels 0 to 24 are those of EqLevelFromValue, and the width kept for the
        // level text is that of "-12", its longest form.
        Object *slider = reaction::NewObject(
            reaction::ClassId::Slider,
            {{reaction::GA_ID, kEqGadPreamp + i},
             {reaction::GA_RelVerify, 1},
             {reaction::GA_TabCycle, 1},
             {reaction::SLIDER_Orientation, reaction::SORIENT_VERT},
             {reaction::SLIDER_Invert, 1},
             {reaction::SLIDER_Min, 0},
             {reaction::SLIDER_Max, 24},
             {reaction::SLIDER_Level, EqLevelFromValue(Config.Current.*StoredField(i))},
             {reaction::SLIDER_LevelWidth, w12},
             {reaction::SLIDER_LevelHook, reaction::LevelTextFunc([](int32_t level) { return EqLevelText(level); })}});
        // Slider 0 has its own text, so the band labels are shifted by one: slider 1 takes
        // kBandLabels[0].
        Object *label = reaction::NewObject(reaction::ClassId::Label,
                                            {{reaction::LABEL_Text, i == 0 ? CatalogText(553, "Pre") : kBandLabels[i - 1]}});
        Object *column = reaction::NewObject(reaction::ClassId::Layout, {{reaction::LAYOUT_Orientation, reaction::LAYOUT_ORIENT_VERT},
                                                                         {reaction::LAYOUT_CenterChildren, 1}});
        if (!slider || !label || !column || !row) {
            // The parts of this column have not been joined to anything yet and are disposed of
            // here. The loop goes on, but the cleared ok makes the function give up at its end.
            reaction::DisposeObject(slider);
            reaction::DisposeObject(label);
            reaction::DisposeObject(column);
            ok = false;
            continue;
        }
        e.sliders[i] = slider;
        (void)reaction::SetAttrs(column, {{reaction::LAYOUT_AddChild, slider},
                                          {reaction::LAYOUT_AddImage, label},
                                          {reaction::CHILD_WeightedHeight, 0}});
        TagList place = {{reaction::LAYOUT_AddChild, column}, {reaction::CHILD_WeightedWidth, 100},
                         {reaction::CHILD_MinHeight, minHeight}};
        if (maxWidth > 0)
            place.push_back({reaction::CHILD_MaxWidth, maxWidth});
        (void)reaction::SetAttrs(row, place);
        // A narrow gap, a tenth of a column's weight, sets the preamplifier apart from the bands.
        // It is only for looks, so its failure does not clear ok.
        if (i == 0) {
            Object *spacer = reaction::NewObject(reaction::ClassId::Space, {});
            if (spacer)
                (void)reaction::SetAttrs(row, {{reaction::LAYOUT_AddChild, spacer}, {reaction::CHILD_WeightedWidth, 10}});
        }
    }
    Object *root = reaction::NewObject(reaction::ClassId::Layout, {{reaction::LAYOUT_Orientation, reaction::LAYOUT_ORIENT_VERT}});
    if (root) {
        if (top)
            (void)reaction::SetAttrs(root, {{reaction::LAYOUT_AddChild, top}, {reaction::CHILD_WeightedHeight, 0}});
        if (row)
            (void)reaction::SetAttrs(root, {{reaction::LAYOUT_AddChild, row}});
    } else {
        reaction::DisposeObject(top);
        reaction::DisposeObject(row);
    }
    // By now top and row either hang under root or have been disposed of, so disposing of root is
    // enough. The gadget pointers in EqWin would point to freed objects and are cleared with it.
    if (!ok || !root) {
        reaction::DisposeObject(root);
        e.onSwitch = e.curve = e.preset = nullptr;
        e.sliders.fill(nullptr);
        return nullptr;
    }
    return root;
}

// Call it after the record has been changed: the curve is drawn from Config.Current, not from the
// sliders.
void AfterChange() noexcept
{
    DrawEqCurve();
    PostMainRequest(kRequestEqualizer);
}

// Runs the preset button. OpenPopupMenuObject gives no value when the menu is left without a
// choice, and that ends in the same branch as Reset.
void PresetAction() noexcept
{
    EqWindowRecord &e = EqWin;
    std::optional<uint32_t> pick;
    if (e.presetMenu)
        pick = reaction::OpenPopupMenuObject(e.presetMenu, e.window.load());
    else
        pick = kPresetReset;
    if (pick && *pick == kPresetLoad) {
        Commands().loadEqfRequest();
    } else if (pick && *pick == kPresetSave) {
        Commands().saveEqfPreset();
    } else {
        // Reset, and a pop-up left without a choice.
        RestoreSavedEqValues();
    }
    // Loading and resetting can change the record behind the sliders, so they are set from it
    // again before the curve is drawn.
    SetSliders();
    AfterChange();
}

} // namespace

// Each level stands for an even value and the odd one after it: 26 / 2 - 1 = 12 is the middle, 4
// and 5 give 1. The ends are caught first, because 0 and 1 would give -1 and 51 belongs to level
// 24 like 50.
int32_t EqLevelFromValue(int32_t value) noexcept
{
    if (value <= 1)
        return 0;
    if (value > 50)
        return 24;
    return value / 2 - 1;
}

// The way back gives the even value of the pair: level 0 gives 2, 12 gives 26 and 24 gives 50. The
// stored values 0, 1 and 51 are thus never produced by a slider.
int32_t EqValueFromLevel(int32_t level) noexcept { return (std::clamp(level, 0, 24) + 1) * 2; }

// Level 12 is shown as 0, level 0 as -12 and level 24 as 12; a single digit gets a space in front.
// The clamp keeps the text at three characters at most, so the buffer is large enough for any
// level.
std::string EqLevelText(int32_t level)
{
    char text[8];
    std::snprintf(text, sizeof text, "%2d", std::clamp(level - 12, -12, 12));
    return text;
}

std::array<int32_t, kEqSliders> StoredEqValues() noexcept
{
    std::array<int32_t, kEqSliders> v{};
    for (std::size_t i = 0; i < kEqSliders; ++i)
        v[i] = Config.Current.*StoredField(i);
    return v;
}

void DrawEqCurveInto(gui::RastPort *rp, int32_t x0, int32_t y0, int32_t w, int32_t h,
                     const std::array<int32_t, kEqSliders> &values) noexcept
{
    if (!rp || w <= 0 || h <= 0)
        return;
    std::array<float, 10> x{}, y{}, y2{};
    for (int k = 0; k < 10; ++k) {
        // Spreads the ten bands over the width: for w = 90 the points lie at 0, 10, 20 and so on
        // to 90. The last one lies one column past the last one drawn, so the curve runs towards
        // it up to the edge.
        x[k] = float((k * w) / 9);
        // Skips the preamplifier and turns the sign, since rows count downwards: 26 gives 0, the
        // middle, 0 gives 1, the bottom row, and 50 gives about -0.92, close to the top.
        y[k] = float(26 - values[std::size_t(k) + 1]) / 26.0f;
    }
    // The spline needs strictly rising points; a box narrower than ten
    // columns only gets its field, grid and preamplifier row.
    const bool curve = w >= 9;
    // With w = 9 the points are 0, 1, 2 up to 9. With w = 8 the second would be 8 / 9 = 0 in whole
    // numbers, the same as the first.
    if (curve)
        SplineSecondDerivatives(x, y, y2);
    // The corners are inclusive, hence the - 1. The early return above comes before this call, so
    // every path that sets the clip also reaches ClearClip.
    gui::SetClip(rp, x0, y0, x0 + w - 1, y0 + h - 1);
    gui::SetAPenColor(rp, kEqFieldColour);
    gui::RectFill(rp, x0, y0, x0 + w - 1, y0 + h - 1);
    // The grid stays inside the box: its last line is the box's last column.
    gui::SetAPenColor(rp, kEqGridColour);
    for (int k = 0; k < 10; ++k) {
        const int32_t gx = x0 + (k * (w - 1)) / 9;
        gui::Move(rp, gx, y0);
        gui::Draw(rp, gx, y0 + h - 1);
    }
    // The sign is the reverse of the bands': a preamplifier value of 0 gives a = 0 and the top
    // row, 26 gives 0.5 and the middle one.
    const float p = float(values[0] - 26) / 26.0f;
    const float a = p < -1 ? 0.0f : p > 1 ? 1.0f : 0.5f * p + 0.5f;
    const int32_t row = int32_t(float(h - 1) * a + 0.5f);
    gui::SetAPenColor(rp, kEqPreampColour);
    gui::Move(rp, x0, y0 + row);
    gui::Draw(rp, x0 + w - 1, y0 + row);
    if (curve) {
        gui::SetAPenColor(rp, kEqCurveColour);
        for (int32_t i = 0; i < w; ++i) {
            const float s = SplineEvaluate(x, y, y2, float(i));
            // The spline can swing past its points, so results beyond -1 and 1 are held at the
            // edge rows. Results within 0.05 of zero go to the middle row, which keeps a nearly
            // flat curve straight: a value of 27 gives about -0.04 and counts as flat, 28 gives
            // about -0.08 and does not.
            const float c = s < -1 ? 0.0f : s > 1 ? 1.0f : (s > -0.05f && s < 0.05f) ? 0.5f : 0.5f * s + 0.5f;
            gui::WritePixel(rp, x0 + i, y0 + int32_t(float(h - 1) * c + 0.5f));
        }
    }
    gui::ClearClip(rp);
}

void DrawEqCurve() noexcept
{
    EqWindowRecord &e = EqWin;
    gui::Window *window = e.window.load();
    // Uses the box as ReadCurveBox last stored it, so that function has to run first whenever the
    // layout may have changed. A left or top edge of 0 counts as not laid out.
    if (!window || e.boxLeft <= 0 || e.boxTop <= 0 || e.boxWidth <= 0 || e.boxHeight <= 0)
        return;
    DrawEqCurveInto(gui::WindowRastPort(window), e.boxLeft, e.boxTop, e.boxWidth, e.boxHeight, StoredEqValues());
}

gui::Window *EqWindow() noexcept { return EqWin.window.load(); }

void CreateEqWindow(gui::Screen *screen, locale::Catalog *, bool activate) noexcept
{
    EqWindowRecord &e = EqWin;
    // A hidden window has an object but no open window; it stays hidden here, and ShowEqWindow is
    // what opens it again.
    if (e.object) {
        if (gui::Window *open = e.window.load()) {
            reaction::WindowToFront(e.object);
            gui::ActivateWindow(open);
        }
        return;
    }
    // These sizes stay in use when the font cannot be opened.
    int32_t w12 = 0, h12 = 13;
    if (gui::TextFont *font = gui::OpenDiskFont({"DejaVuSans.font", 13, 0, 0})) {
        w12 = gui::FontTextLength(font, "-12");
        h12 = font->ySize;
        gui::CloseFont(font);
    }
    (void)Ui().WindowSize(kBoxMain, e.mainWidth, e.mainHeight);
    Object *layout = BuildEqLayout(w12, h12);
    // The hook is set before the window object is made, and it lives in EqWin because the object
    // is given its address.
    e.hook = [](const reaction::HookMessage &msg) {
        if (msg.cls == gui::IDCMP_CHANGEWINDOW && msg.code == gui::CWCODE_MOVESIZE) {
            BroadcastWindowState();
        } else if (msg.cls == gui::IDCMP_EXTENDEDKEYBOARD) {
            HandleMediaKey(msg.keyClass, msg.keyUsage);
        } else if (msg.cls == gui::IDCMP_NEWSIZE) {
            // The widget set has laid the window out and drawn it afresh,
            // the curve area blank.
            ReadCurveBox();
            DrawEqCurve();
        }
    };
    TagList tags = {{reaction::WA_Title, CatalogText(337, "Tarnvale Equalizer")},
                    {reaction::WA_PubScreen, screen},
                    {reaction::WA_DragBar, 1},
                    {reaction::WA_CloseGadget, 1},
                    {reaction::WA_DepthGadget, 1},
                    {reaction::WA_SizeGadget, 0},
                    {reaction::WA_Activate, activate ? 1 : 0},
                    {reaction::WA_Left, Config.Current.EQWinX},
                    {reaction::WA_Top, Config.Current.EQWinY},
                    {reaction::WA_IDCMP, gui::IDCMP_CHANGEWINDOW | gui::IDCMP_EXTENDEDKEYBOARD},
                    {reaction::WINDOW_SharedPort, Resources.WindowPort},
                    {reaction::WINDOW_IDCMPHook, &e.hook},
                    {reaction::WINDOW_IDCMPHookBits,
                     gui::IDCMP_CHANGEWINDOW | gui::IDCMP_EXTENDEDKEYBOARD | gui::IDCMP_NEWSIZE},
                    {reaction::WINDOW_Layout, layout}};
    if (e.mainWidth > 0)
        tags.push_back({reaction::WA_InnerWidth, e.mainWidth});
    Object *object = layout ? reaction::NewObject(reaction::ClassId::Window, tags) : nullptr;
    if (!object) {
        std::fputs(kEqBuildFailure, stdout);
        std::fflush(stdout);
        e.onSwitch = e.curve = e.preset = nullptr;
        e.sliders.fill(nullptr);
        return;
    }
    // Made only once the window object exists, so the failure above has no menu to free.
    if (PopupMenusAvailable())
        e.presetMenu = MakePresetMenu();
    CarryMainMenuStrip(object);
    ObtainWindowLock();
    e.object = object;
    ReleaseWindowLock();
    gui::Window *window = reaction::WindowOpen(object);
    PlaceClearOf(kBoxEqualizer, window, {MainWindow(), PlaylistWindow()});
    // The lock covers only the moment the pointer is published, not the opening itself. If opening
    // failed, window stays null, the drawing below does nothing, and ShowEqWindow can try again.
    ObtainWindowLock();
    e.window = window;
    ReleaseWindowLock();
    ReadCurveBox();
    DrawEqCurve();
    BroadcastWindowState();
}

// Brings the switch, sliders and curve in line with the record after a change made outside the
// window. It needs only the object, so a hidden window is updated too; DrawEqCurve then returns
// early.
void RefreshEqWindow() noexcept
{
    EqWindowRecord &e = EqWin;
    if (!e.object)
        return;
    (void)reaction::SetGadgetAttrs(e.onSwitch, e.window.load(),
                                   {{reaction::GA_Selected, (Config.Current.Flags & ConfigFlags::EqOn) ? 1 : 0}});
    SetSliders();
    DrawEqCurve();
}

gui::Window *ShowEqWindow() noexcept
{
    EqWindowRecord &e = EqWin;
    if (!e.object)
        return nullptr;
    if (gui::Window *open = e.window.load()) {
        reaction::WindowToFront(e.object);
        gui::ActivateWindow(open);
    } else {
        gui::Window *window = reaction::WindowOpen(e.object);
        ObtainWindowLock();
        e.window = window;
        ReleaseWindowLock();
        // Told only when the window really went from hidden to open, not when it was just raised.
        BroadcastWindowState();
    }
    // A window opened again has been laid out afresh, so the box is read before the curve is drawn
    // into it.
    ReadCurveBox();
    DrawEqCurve();
    return e.window.load();
}

// Closes the window but keeps the object and its gadgets, so that ShowEqWindow can open it again
// without building anything.
void HideEqWindow() noexcept
{
    EqWindowRecord &e = EqWin;
    if (!e.object)
        return;
    // Closing and clearing the pointer happen under one hold of the lock, so a task that takes the
    // lock never finds a pointer to a closed window.
    ObtainWindowLock();
    reaction::WindowClose(e.object);
    e.window = nullptr;
    ReleaseWindowLock();
    BroadcastWindowState();
}

void CloseEqWindow() noexcept
{
    EqWindowRecord &e = EqWin;
    if (!e.object)
        return;
    // The position is read from the object and so must be stored before the object is disposed of.
    StoreSettingField(&ConfigRecord::EQWinX, int32_t(reaction::GetAttrNumber(reaction::WA_Left, e.object)));
    StoreSettingField(&ConfigRecord::EQWinY, int32_t(reaction::GetAttrNumber(reaction::WA_Top, e.object)));
    ObtainWindowLock();
    // A local copy lets EqWin.object be cleared under the lock while the object itself is disposed
    // of later. Whoever holds the lock sees either a live object or null.
    Object *object = e.object;
    reaction::WindowClose(object);
    e.window = nullptr;
    e.object = nullptr;
    ReleaseWindowLock();
    // The menu is not part of the window's layout, so it needs its own disposal.
    reaction::DisposeObject(e.presetMenu);
    e.presetMenu = nullptr;
    DropMainMenuStrip(object);
    reaction::DisposeObject(object);
    e.onSwitch = e.curve = e.preset = nullptr;
    e.sliders.fill(nullptr);
    e.boxLeft = e.boxTop = e.boxWidth = e.boxHeight = 0;
    BroadcastWindowState();
}

// Reads the object and not the window, so it also answers for a hidden window. Without an object x
// and y keep their values.
bool GetSystemEqWindowPosition(int32_t &x, int32_t &y) noexcept
{
    if (!EqWin.object)
        return false;
    x = int32_t(reaction::GetAttrNumber(reaction::WA_Left, EqWin.object));
    y = int32_t(reaction::GetAttrNumber(reaction::WA_Top, EqWin.object));
    return true;
}

void SetEqWindowScreenTitle(std::string_view text) noexcept
{
    // Held across both the test and the change: CloseEqWindow clears the pointer under this lock
    // before it disposes of the object, so the object cannot go away in between.
    ObtainWindowLock();
    if (Object *o = EqWin.object)
        (void)reaction::SetAttrs(o, {{reaction::WA_ScreenTitle, text}});
    ReleaseWindowLock();
}

// Handles all waiting input and returns 1 when the close gadget was used; closing is left to the
// caller. quitRequest is only ever set here, never cleared.
int HandleEqWindow(uint32_t &quitRequest) noexcept
{
    EqWindowRecord &e = EqWin;
    bool close = false;
    uint16_t code = 0;
    // The object is tested on each pass, so the loop ends if an action, such as a menu pick, has
    // closed the window.
    while (e.object) {
        const uint32_t result = reaction::WindowHandleInput(e.object, &code);
        if (result == reaction::WMHI_LASTMSG)
            break;
        const uint16_t id = uint16_t(result & reaction::WMHI_GADGETMASK);
        switch (result & reaction::WMHI_CLASSMASK) {
        case reaction::WMHI_CLOSEWINDOW: close = true; break;
        case reaction::WMHI_MENUPICK:
            if (code != gui::MENUNULL && HandleWindowMenuPick(e.object, code))
                quitRequest = 1;
            break;
        case reaction::WMHI_GADGETUP:
            if (id == kEqGadOn) {
                ChangeSetting(ConfigKey::EqOn, code ? 1 : 0);
            } else if (id == kEqGadPreset) {
                PresetAction();
            } else if (id >= kEqGadPreamp && id < kEqGadPreamp + kEqSliders) {
                ReadSliders();
                AfterChange();
            }
            break;
        // Comes while a slider is being dragged, so that the curve and the sound follow before the
        // button is released.
        case reaction::WMHI_MOUSEMOVE:
            if (id >= kEqGadPreamp && id < kEqGadPreamp + kEqSliders) {
                ReadSliders();
                AfterChange();
            }
            break;
        default: break;
        }
    }
    return close ? 1 : 0;
}
