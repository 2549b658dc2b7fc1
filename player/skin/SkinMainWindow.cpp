// The skinned interface's start and the life of its main window: the skin
// and its pens, the window with its shape, font, menus and corner gadget,
// the analyser and repeat pop-ups and the abort test while an entry opens.
// Main task only.
#include "player/skin/SkinMainWindow.h"

#include "player/core/MainServices.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/main/state/SettingsChange.h"
#include "player/main/commands/MenuLists.h"
#include "player/main/state/AnalyserSettings.h"
#include "player/main/state/Config.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/tasks/DrawTask.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/main/tasks/Resources.h"
#include "player/main/program/Startup.h"
#include "player/skin/SkinServices.h"
#include "player/skin/SkinProgress.h"
#include "player/playback/PlayTask.h"
#include "player/skin/SkinMenus.h"
#include "player/skin/SkinWindows.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using skin::SkinDisplayHold;

constexpr std::string_view kMainWindowTitle = "Tarnvale";
constexpr std::uint32_t kMainIdcmp = 0x1A0D2718;
constexpr std::uint16_t kCloseGadgetId = 100;
constexpr std::int32_t kSkinFontHeight = 11;

// Pop-up item numbers of the analyser pop-up: modes 1-5, resolutions 6-8,
// styles 9-10, speeds 11-12; of the repeat pop-up: all 1, track 2.
constexpr std::uint32_t kFirstMode = 1, kFirstResolution = 6, kStyleNormal = 9, kStyleFire = 10;
// Ids begin at 1 because a cancelled pop-up is passed on as 0, which neither ApplyAnalyserPick nor
// ApplyRepeatPick acts on. The style ids run against their setting: Normal is stored as 1, Fire as
// 0.
constexpr std::uint32_t kSpeedNormal = 11, kSpeedFast = 12;
constexpr std::uint32_t kRepeatAll = 1, kRepeatTrack = 2;
// 3, 6 and 7 are the same buttons as kStop, kShuffle and kRepeat in SkinMainInput.cpp and have to
// be renumbered with them.
constexpr int kMainRepeatButton = 7, kMainShuffleButton = 6, kMainEqOnButton = 10, kStopButton = 3;

// Building an item can run out of memory and throw, as can the pop-up builders below; OpenSkinGUI
// catches it. The group number is shared by the choices of one setting.
gui::PopupItem Checkable(int catalog, const char *label, std::uint32_t id, std::uint32_t group)
{
    gui::PopupItem item;
    item.label = CatalogText(catalog, label);
    item.id = id;
    item.checkable = true;
    item.group = group;
    return item;
}

gui::PopupItem SubMenu(int catalog, const char *label, std::vector<gui::PopupItem> items)
{
    gui::PopupItem sub;
    sub.kind = gui::PopupItem::Kind::Sub;
    sub.label = CatalogText(catalog, label);
    sub.sub = std::move(items);
    return sub;
}

gui::PopupMenu TitledPopup(int catalog, const char *title)
{
    gui::PopupMenu menu;
    gui::PopupItem heading;
    heading.kind = gui::PopupItem::Kind::Title;
    heading.label = CatalogText(catalog, title);
    menu.items.push_back(heading);
    gui::PopupItem bar;
    bar.kind = gui::PopupItem::Kind::Bar;
    menu.items.push_back(bar);
    return menu;
}

gui::PopupMenu MakeAnalyserPopup()
{
    gui::PopupMenu menu = TitledPopup(215, "Analyzer");
    menu.items.push_back(SubMenu(216, "Speed", {Checkable(217, "Normal", kSpeedNormal, 1),
                                                Checkable(218, "Fast", kSpeedFast, 1)}));
    // The literal ids are the stored VisMode plus 1, so Spectrum, id 4, stands for mode 3. The
    // resolution ids are VisResolution plus 6, so High, id 8, stands for 2.
    menu.items.push_back(SubMenu(219, "Mode", {Checkable(220, "All off", 1, 2), Checkable(221, "Anims", 2, 2),
                                               Checkable(222, "Bars", 3, 2), Checkable(223, "Spectrum", 4, 2),
                                               Checkable(224, "SpecPeak", 5, 2)}));
    menu.items.push_back(SubMenu(225, "Resolution", {Checkable(226, "Low", 6, 3), Checkable(227, "Medium", 7, 3),
                                                     Checkable(228, "High", 8, 3)}));
    menu.items.push_back(SubMenu(229, "Style", {Checkable(230, "Normal", kStyleNormal, 4),
                                                Checkable(231, "Fire", kStyleFire, 4)}));
    return menu;
}

gui::PopupMenu MakeRepeatPopup()
{
    gui::PopupMenu menu = TitledPopup(232, "Repeat");
    menu.items.push_back(Checkable(233, "All", kRepeatAll, 1));
    menu.items.push_back(Checkable(234, "Track", kRepeatTrack, 1));
    return menu;
}

void SetCheck(gui::PopupMenu &menu, std::uint32_t id, bool checked) noexcept
{
    if (gui::PopupItem *item = gui::FindPopupItem(menu, id))
        item->checked = checked;
}

// DrawInfo is given back together with s.Screen, so s.Screen must still name the screen it came
// from. Both pointers end as null, and the failure paths of OpenSkinGUI share this with
// CloseSkinMainWindow, even when one of the two was not obtained.
void ReleaseScreenInfo() noexcept
{
    SkinInterfaceState &s = SkinState;
    if (s.DrawInfo != nullptr)
        gui::FreeScreenDrawInfo(s.Screen, s.DrawInfo);
    s.DrawInfo = nullptr;
    gui::FreeVisualInfo(s.VisualInfo);
    s.VisualInfo = nullptr;
}

// The skin's font: the screen font's face at 11 pixels; null leaves the
// window with the screen's font.
gui::TextFont *OpenSkinFont() noexcept
{
    // The screen's face comes from DrawInfo, which OpenSkinGUI fetches before it makes the window;
    // without it a fixed face name is used with no style or flags.
    const gui::TextFont *screenFont = SkinState.DrawInfo ? SkinState.DrawInfo->font : nullptr;
    gui::TextAttr attr;
    attr.name = screenFont ? screenFont->name : "DejaVuSans.font";
    attr.ySize = kSkinFontHeight;
    attr.style = screenFont ? screenFont->style : 0;
    attr.flags = screenFont ? screenFont->flags : 0;
    if (gui::TextFont *font = gui::OpenDiskFont(attr))
        return font;
    return gui::OpenFont(attr);
}

// Does nothing for a closed window or while there are no menus, so callers need not check either.
void AttachMenus(gui::Window *window) noexcept
{
    if (window != nullptr && SkinState.Menus)
        (void)gui::SetMenuStrip(window, SkinState.Menus.get());
}

} // namespace

// The window takes its shape and picture from the loaded skin, so LoadSkin has to come first, as
// it does in OpenSkinGUI. Null means that no window opened, and at that point there is nothing to
// undo.
gui::Window *CreateMainWin() noexcept
{
    SkinInterfaceState &s = SkinState;
    const ConfigRecord &c = Config.Current;
    gui::NewWindow nw;
    // The stored position's low 16 bits, as the window definition holds it.
    nw.left = c.MainWinX & 0xFFFF;
    nw.top = c.MainWinY & 0xFFFF;
    nw.width = skin::kSkinWidth;
    nw.height = skin::kSkinHeight;
    nw.flags = gui::WFLG_BORDERLESS | gui::WFLG_REPORTMOUSE | gui::WFLG_ACTIVATE | gui::WFLG_NEWLOOKMENUS;
    if (s.MainBackdrop)
        nw.flags |= gui::WFLG_BACKDROP;
    nw.stayTop = (c.Flags & ConfigFlags::StayTop) != 0;
    nw.idcmp = kMainIdcmp;
    // Copying the title can throw, and an exception leaving a noexcept function would end the
    // program; the window opens without this title instead.
    try {
        nw.title = std::string(kMainWindowTitle);
    } catch (...) {
    }
    nw.screen = s.Screen;
    nw.port = Resources.WindowPort;
    gui::Window *window = gui::OpenWindow(nw);
    if (window == nullptr)
        return nullptr;
    s.MainFont = OpenSkinFont();
    if (s.MainFont != nullptr)
        gui::SetFont(gui::WindowRastPort(window), s.MainFont);
    // The mask stays in the state because LoadSkin shapes the same window with it again for the
    // next skin.
    if (gui::WindowShapesSupported()) {
        s.MainMask = gui::AllocAlphaBitMap(skin::kShapeWidth, skin::kShapeHeight);
        skin::ApplySkinShape(window, s.Loaded.regions.main, s.MainMask.get());
    }
    {
        // Drawn before it is published: from then on every task may draw.
        SkinDisplayHold hold;
        // The new window shows nothing yet, so whatever the cache remembers as already drawn does
        // not hold for it.
        skin::MarkSkinDisplayStale(s.Cache);
        skin::ComposeSkinMainWindow(gui::WindowRastPort(window));
        s.MainWindow = window;
        // The ticker knows the window now.
        skin::RedrawSkinTicker(s.Ticker, skin::SkinTickerView());
    }
    // CreateSkinMenus attaches the strip through s.MainWindow, so this has to come after the
    // window is published. A strip that already exists is attached directly.
    if (!s.Menus)
        CreateSkinMenus();
    else
        AttachMenus(window);
    // The gadget lives in the state and not on the stack, because the window stays linked to it
    // until CloseSkinMainWindow removes it.
    s.MainCloseGadget = gui::Gadget{};
    s.MainCloseGadget.width = 19;
    s.MainCloseGadget.height = 14;
    s.MainCloseGadget.flags = gui::GFLG_GADGHNONE;
    s.MainCloseGadget.activation = gui::GACT_RELVERIFY;
    s.MainCloseGadget.gadgetType = gui::GTYP_CLOSE;
    s.MainCloseGadget.gadgetID = kCloseGadgetId;
    gui::AddGadget(window, &s.MainCloseGadget);
    return window;
}

namespace {

// The inverse of the checks in UpdateSkinPopupChecks: id 5 stores mode 4 and id 7 stores
// resolution 1. An id outside 1 to 12 changes nothing.
void ApplyAnalyserPick(std::uint32_t id) noexcept
{
    if (id >= kFirstMode && id < kFirstResolution)
        ChangeSetting(ConfigKey::VisMode, int32_t(id - kFirstMode));
    else if (id >= kFirstResolution && id < kStyleNormal)
        ChangeSetting(ConfigKey::VisResolution, int32_t(id - kFirstResolution));
    else if (id == kStyleNormal)
        ChangeSetting(ConfigKey::VisColorMode, 1);
    else if (id == kStyleFire)
        ChangeSetting(ConfigKey::VisColorMode, 0);
    else if (id == kSpeedNormal)
        ChangeSetting(ConfigKey::VisSpeed, 1);
    else if (id == kSpeedFast)
        ChangeSetting(ConfigKey::VisSpeed, 2);
}

void ApplyRepeatPick(std::uint32_t id) noexcept
{
    gui::Window *window = SkinState.MainWindow.load();
    // The pop-up keeps Shuffle as it is, unlike the menus.
    if (id == kRepeatAll) {
        ChangeSettingFlags(ConfigFlags::Repeat, ConfigFlags::RepeatTrack);
        skin::CheckSkinMenuItem(window, skin::kMenuRepeatAll);
        skin::UncheckSkinMenuItem(window, skin::kMenuRepeatTrack);
    } else if (id == kRepeatTrack) {
        ChangeSettingFlags(ConfigFlags::RepeatTrack, ConfigFlags::Repeat);
        skin::CheckSkinMenuItem(window, skin::kMenuRepeatTrack);
        skin::UncheckSkinMenuItem(window, skin::kMenuRepeatAll);
    } else {
        return;
    }
    // Both picks light the one Repeat button. This sets its state alone; HandleSkinPopupMenu draws
    // it afterwards.
    SetSkinButtonState(kMainRepeatButton, 1);
}

} // namespace

void InitSkinState() noexcept
{
    SkinInterfaceState &s = SkinState;
    // The old skin is swapped into a local under the hold and unloaded after it, so other tasks do
    // not wait for the unloading. The empty skin left in its place gets new hit rectangles, so the
    // old button states are not carried over.
    skin::LoadedSkin old;
    {
        SkinDisplayHold hold;
        std::swap(old, s.Loaded);
        s.Loaded.hitRects = skin::MakeSkinHitRects();
        s.RecordingBlink = false;
        skin::MarkSkinDisplayStale(s.Cache);
    }
    s.DragState = skin::kDragNone;
    s.MainMask.reset();
    s.AnalyserPopup.reset();
    s.RepeatPopup.reset();
    skin::UnloadSkin(old);
}

void PrepareBaseSkin() noexcept
{
    SkinInterfaceState &s = SkinState;
    if (s.Prepared) {
        skin::UnloadSkin(*s.Prepared);
        s.Prepared.reset();
    }
    // A skin of files may ask the user about itself; only the base skin,
    // which needs nothing from the display, is made this early.
    try {
        if (skin::IsPathSkin({s.RequestedSkinPath, Config.Texts.SkinPath, Config.Texts.SkinName}))
            return;
        auto fresh = std::make_unique<skin::LoadedSkin>();
        // 0 means failure. Prepared then stays empty, as it does after an exception, and LoadSkin
        // reads the skin in full when it is needed.
        if (skin::LoadSkin(skin::SkinRequest{std::string(kBaseSkinName), {}, {}}, *fresh, {}) == 0) {
            skin::UnloadSkin(*fresh);
            return;
        }
        s.Prepared = std::move(fresh);
    } catch (...) {
    }
}

// Returns 1 with the new skin in use, or 0 with s.Loaded untouched, so a failed load leaves the
// former skin in place.
int LoadSkin(gui::Screen *screen) noexcept
{
    SkinInterfaceState &s = SkinState;
    auto fresh = std::make_unique<skin::LoadedSkin>();
    skin::SkinRequest request;
    try {
        request = {s.RequestedSkinPath, Config.Texts.SkinPath, Config.Texts.SkinName};
    } catch (...) {
        return 0;
    }
    const bool pathSkin = skin::IsPathSkin(request);
    // Progress gets a window of its own while there is no main window to draw it in.
    if (pathSkin && s.MainWindow.load() == nullptr && Main.SkinProgress)
        skin::OpenSkinProgressWindow(screen);
    if (gui::Window *window = s.MainWindow.load()) {
        ClearVis();
        if (pathSkin) {
            SkinDisplayHold hold;
            skin::DrawLoadingPattern(gui::WindowRastPort(window));
        }
    }
    // The hold is taken afresh at each step, so other tasks can draw between steps, and the window
    // is looked up again under it.
    const skin::SkinProgress progress = [&s](int step) {
        skin::DrawProgressWindowStep(step);
        SkinDisplayHold hold;
        if (gui::Window *window = s.MainWindow.load())
            skin::DrawMainWindowProgress(gui::WindowRastPort(window), step);
    };
    // Read without any lock held; only the exchange happens under it. The
    // base skin made at the start serves its first load.
    int loaded = 0;
    if (!pathSkin && s.Prepared) {
        // Moving it out empties s.Prepared, so a later load of the base skin reads it anew.
        fresh = std::move(s.Prepared);
        loaded = 1;
    } else {
        loaded = skin::LoadSkin(request, *fresh, progress);
    }
    skin::CloseSkinProgressWindow();
    if (loaded == 0) {
        skin::UnloadSkin(*fresh);
        return 0;
    }
    {
        SkinDisplayHold hold;
        gui::Window *window = s.MainWindow.load();
        // Button states live on while the main window shows them.
        if (window != nullptr)
            for (int i = 0; i < skin::kSkinButtons; ++i)
                fresh->hitRects[std::size_t(i)].state = s.Loaded.hitRects[std::size_t(i)].state;
        // The old pens go before AllocSkinPens fills the same SkinState.Pens again. The swap has
        // to stand between the two, because AllocSkinPens takes its colours from s.Loaded.
        if (window != nullptr)
            FreeSkinPens(screen);
        std::swap(*fresh, s.Loaded);
        // AllocSkinPens and FreeSkinPens take the display hold again inside this one, so the hold
        // has to allow nesting.
        AllocSkinPens(screen);
        skin::MarkSkinDisplayStale(s.Cache);
        if (window != nullptr) {
            skin::ApplySkinShape(window, s.Loaded.regions.main, s.MainMask.get());
            skin::ComposeSkinMainWindow(gui::WindowRastPort(window));
        }
    }
    // The old skin's files go after the lock is given back.
    skin::UnloadSkin(*fresh);
    // The other windows take the new skin's frame and shape at once, not
    // at their next opening.
    ApplySkinEqShape();
    DrawSkinPlaylistWindow();
    return 1;
}

void UnloadSkin() noexcept
{
    skin::LoadedSkin old;
    {
        SkinDisplayHold hold;
        std::swap(old, SkinState.Loaded);
        // The hit rectangles are kept with their button states, so hit tests go on working and the
        // states outlast the skin's pictures.
        SkinState.Loaded.hitRects = old.hitRects;
    }
    skin::UnloadSkin(old);
}

void AllocSkinPens(gui::Screen *screen) noexcept
{
    if (screen == nullptr)
        return;
    SkinDisplayHold hold;
    // Pens are allocated against a local copy of the background, so Analysis.lock is not held
    // during that work.
    skin::AnalyserBackground background{};
    std::memcpy(background.data(), Analysis.background, background.size());
    skin::AllocSkinPens(gui::GetColorMap(screen), SkinState.Loaded.colours, SkinState.Pens, background);
    // Background and pens are replaced under one lock, so a task that takes it sees them change
    // together. It is taken inside the display hold; code that needs both must keep this order or
    // risk a deadlock.
    std::lock_guard analysis(Analysis.lock);
    std::memcpy(Analysis.background, background.data(), background.size());
    std::copy(SkinState.Pens.analyser.begin(), SkinState.Pens.analyser.end(), Analysis.pens);
}

void FreeSkinPens(gui::Screen *screen) noexcept
{
    if (screen == nullptr)
        return;
    SkinDisplayHold hold;
    skin::FreeSkinPens(gui::GetColorMap(screen), SkinState.Pens);
}

// Returns 0 when the interface is open, also if it was open already, and 1 after a failure, with
// the screen information given back.
int OpenSkinGUI() noexcept
{
    SkinInterfaceState &s = SkinState;
    s.DragState = skin::kDragNone;
    s.AnalyserPopup.reset();
    s.RepeatPopup.reset();
    if (s.MainWindow.load() != nullptr)
        return 0;
    s.Screen = Resources.Screen;
    s.VisualInfo = gui::GetVisualInfo(s.Screen);
    s.DrawInfo = s.VisualInfo ? gui::GetScreenDrawInfo(s.Screen) : nullptr;
    if (s.VisualInfo == nullptr || s.DrawInfo == nullptr) {
        ReleaseScreenInfo();
        (void)ShowRequester(std::string_view("GetVisualInfo() failed!"), std::string_view("Eeek!"));
        return 1;
    }
    if (!s.Loaded.pictures.loaded && LoadSkin(s.Screen) == 0) {
        ReleaseScreenInfo();
        return 1;
    }
    // The skin and each window take milliseconds at a start: a script's
    // questions are answered between them.
    AnswerQueriesDuringStart();
    const int32_t flags = Config.Current.Flags;
    // The button is lit for either flag, as it does not tell All from Track.
    SetSkinButtonState(kMainRepeatButton, (flags & (ConfigFlags::Repeat | ConfigFlags::RepeatTrack)) != 0);
    SetSkinButtonState(kMainShuffleButton, (flags & ConfigFlags::Shuffle) != 0);
    SetSkinButtonState(kMainEqOnButton, (flags & ConfigFlags::EqOn) != 0);
    // All three windows follow the setting, not only the main window.
    SetSkinBackdrop((flags & ConfigFlags::Backdrop) != 0);
    AdoptForeignSkinBoxes();
    if (CreateMainWin() == nullptr) {
        ReleaseScreenInfo();
        (void)ShowRequester(std::string_view("CreateMainWin() failed!"), std::string_view("Eeek!"));
        return 1;
    }
    AnswerQueriesDuringStart();
    if ((flags & ConfigFlags::ShowEQ) != 0) {
        Ui().ShowEqualizer();
    } else {
        const ConfigRecord &c = Config.Current;
        const int32_t bands[10] = {c.Eq060, c.Eq170, c.Eq310, c.Eq600, c.Eq1k0,
                                   c.Eq3k0, c.Eq6k0, c.Eq12k, c.Eq14k, c.Eq16k};
        DrawSkinEqGraph(c.EqPre, bands);
    }
    AnswerQueriesDuringStart();
    if ((flags & ConfigFlags::ShowPL) != 0)
        Ui().ShowPlaylist(true, true);
    // If memory runs out, both pop-ups are dropped and HandleSkinPopupMenu ignores requests for
    // them; the interface opens all the same.
    try {
        s.AnalyserPopup = MakeAnalyserPopup();
        s.RepeatPopup = MakeRepeatPopup();
    } catch (...) {
        s.AnalyserPopup.reset();
        s.RepeatPopup.reset();
    }
    UpdateSkinPopupChecks();
    DrawSkinMainTitleBar(0);
    if (SkinEqWindow() != nullptr)
        DrawSkinEqTitleBar(1);
    DrawSkinPlaylistTitleBar(1);
    return 0;
}

gui::Window *SkinMainWindow() noexcept
{
    return SkinState.MainWindow.load();
}

void CloseSkinMainWindow() noexcept
{
    SkinInterfaceState &s = SkinState;
    gui::Window *window = s.MainWindow.load();
    if (window == nullptr)
        return;
    const gui::WindowBox box = gui::GetWindowBox(window);
    StoreSettingField(&ConfigRecord::MainWinX, box.left);
    StoreSettingField(&ConfigRecord::MainWinY, box.top);
    s.AnalyserPopup.reset();
    s.RepeatPopup.reset();
    {
        SkinDisplayHold hold;
        // The window is withdrawn before it is closed, all under one hold: another task that takes
        // the hold finds either a usable window or null.
        s.MainWindow = nullptr;
        FreeSkinMenus();
        gui::RemoveGadget(window, &s.MainCloseGadget);
        gui::CloseWindow(window);
    }
    // The font and the mask go after the window that uses them.
    gui::CloseFont(s.MainFont);
    s.MainFont = nullptr;
    s.MainMask.reset();
    ReleaseScreenInfo();
}

void CreateSkinMenus() noexcept
{
    SkinInterfaceState &s = SkinState;
    skin::SkinMenuState state;
    state.skinnedInterface = Main.SkinFlag.load() != 0;
    state.nonStyleGuideMenus = Main.NonStyleGuideMenus;
    state.configFlags = Config.Current.Flags;
    state.record = Control.Recording.load() != 0;
    state.currentIndex = int32_t(Playback.CurrentIndex.load());
    state.entryCount = int32_t(Playback.EntryCount.load());
    // If a list of names cannot be built, the menus are made without it.
    try {
        state.skins = SkinMenuNames();
        state.plugins = PluginMenuNames();
    } catch (...) {
    }
    // Temporary visual information is fetched when the state has none, and is freed below in just
    // that case; the state's own is left to ReleaseScreenInfo.
    gui::VisualInfo *visualInfo = s.VisualInfo ? s.VisualInfo : gui::GetVisualInfo(s.Screen);
    // The assignment frees a strip still held here, so the windows must be off it first, which is
    // the work of FreeSkinMenus.
    s.Menus = skin::CreateSkinMenus(visualInfo, state);
    if (visualInfo != s.VisualInfo)
        gui::FreeVisualInfo(visualInfo);
    AttachMenus(s.MainWindow.load());
    AttachMenus(s.EqWindow.load());
    AttachMenus(s.PlaylistWindow.load());
    Ui().RefreshCarriedMenuStrips();
}

gui::MenuStrip *SkinMenuStrip() noexcept
{
    // The state keeps ownership: the pointer is good until FreeSkinMenus runs or CreateSkinMenus
    // replaces the strip.
    return SkinState.Menus.get();
}

void FreeSkinMenus() noexcept
{
    SkinInterfaceState &s = SkinState;
    for (gui::Window *window : {s.MainWindow.load(), s.EqWindow.load(), s.PlaylistWindow.load()})
        if (window != nullptr && s.Menus && gui::WindowMenuStrip(window) == s.Menus.get())
            gui::ClearMenuStrip(window);
    // Off the information and Find windows before it goes.
    gui::MenuStripPtr old = std::move(s.Menus);
    // s.Menus is already empty here, so SkinMenuStrip answers null during the refresh, while old
    // keeps the strip alive until the refresh is done.
    Ui().RefreshCarriedMenuStrips();
    old.reset();
}

void UpdateSkinPopupChecks() noexcept
{
    SkinInterfaceState &s = SkinState;
    const ConfigRecord &c = Config.Current;
    if (s.AnalyserPopup) {
        gui::PopupMenu &menu = *s.AnalyserPopup;
        // Mode 2 checks id 3, Bars, and unchecks the other four. A stored value outside the range
        // leaves its whole group unchecked.
        for (std::uint32_t id = kFirstMode; id < kFirstResolution; ++id)
            SetCheck(menu, id, c.VisMode == int32_t(id - kFirstMode));
        for (std::uint32_t id = kFirstResolution; id < kStyleNormal; ++id)
            SetCheck(menu, id, c.VisResolution == int32_t(id - kFirstResolution));
        SetCheck(menu, kStyleNormal, c.VisColorMode == 1);
        SetCheck(menu, kStyleFire, c.VisColorMode == 0);
        SetCheck(menu, kSpeedNormal, c.VisSpeed == 1);
        SetCheck(menu, kSpeedFast, c.VisSpeed == 2);
    }
    if (s.RepeatPopup) {
        // All is checked whenever RepeatTrack is clear, so one of the two items carries the check
        // in either case.
        const bool track = (c.Flags & ConfigFlags::RepeatTrack) != 0;
        SetCheck(*s.RepeatPopup, kRepeatAll, !track);
        SetCheck(*s.RepeatPopup, kRepeatTrack, track);
    }
}

// The result is the number HandleSkinPopupMenu takes, 0 being no pop-up. The edges count as
// inside: x 99, y 59 gives 1, x 100, y 59 gives 0.
int SkinMainPopupArea(int32_t x, int32_t y) noexcept
{
    if (x >= 21 && x <= 99 && y >= 45 && y <= 59)
        return 1;
    if (x >= 211 && x <= 237 && y >= 90 && y <= 103)
        return 2;
    return 0;
}

void HandleSkinPopupMenu(int popup) noexcept
{
    SkinInterfaceState &s = SkinState;
    gui::Window *window = s.MainWindow.load();
    if (window == nullptr)
        return;
    if (popup == 1 && s.AnalyserPopup) {
        // Modal: no drawing lock is held while the user picks.
        const std::optional<std::uint32_t> pick = gui::OpenPopupMenu(window, *s.AnalyserPopup);
        // A cancelled pick becomes 0 and stores nothing, but the steps below still run and apply
        // the settings as they stand.
        ApplyAnalyserPick(pick.value_or(0));
        SetDrawRate();
        ApplyAnalyserSettings();
        if (Config.Current.VisMode != 0) {
            ArmDrawTimer();
        } else {
            ApplyDrawTaskPriority(Config.Current.VisPriority);
            ClearVis();
            SkinDisplayHold hold;
            if (gui::RastPort *rp = skin::SkinMainPort())
                skin::RestoreSkinAnalyserArea(s.Loaded, rp);
        }
    } else if (popup == 2 && s.RepeatPopup) {
        const std::optional<std::uint32_t> pick = gui::OpenPopupMenu(window, *s.RepeatPopup);
        ApplyRepeatPick(pick.value_or(0));
        SkinDisplayHold hold;
        if (gui::RastPort *rp = skin::SkinMainPort()) {
            // The state that ApplyRepeatPick has just set chooses between the on and off places in
            // the button's picture; after a cancelled pick the present look is drawn again.
            const skin::SkinButton &b = skin::kSkinButtonTable[kMainRepeatButton];
            const bool on = s.Loaded.hitRects[kMainRepeatButton].state != 0;
            gui::BltBitMapRastPort(s.Loaded.pictures.slots[b.slot].bitMap.get(), on ? b.onX : b.offX,
                                   on ? b.onY : b.offY, rp, b.x, b.y, b.width, b.height);
        }
    }
}

int IsSkinMainAbortEvent(const gui::IntuiMessage &msg) noexcept
{
    switch (msg.cls) {
    // Closing the window gives up the opening entry and also asks the program to quit.
    case gui::IDCMP_CLOSEWINDOW:
        Deferred.QuitRequest = 1;
        return 1;
    case gui::IDCMP_RAWKEY:
        // Esc pressed, or V let go.
        return msg.code == 0x45 || msg.code == 0xB4 ? 1 : 0;
    case gui::IDCMP_MOUSEBUTTONS: {
        if (msg.code != gui::SELECTUP)
            return 0;
        skin::SkinHitRects rects;
        {
            SkinDisplayHold hold;
            rects = SkinState.Loaded.hitRects;
        }
        // The bounds themselves are outside: with left 10 and right 20, x counts from 11 to 19.
        // The first button hit settles the answer, and a hit on a button other than Stop does not
        // abort.
        for (int button = 0; button < skin::kMainButtons; ++button) {
            const skin::SkinHitRect &r = rects[std::size_t(button)];
            if (r.left < msg.mouseX && msg.mouseX < r.right && r.top < msg.mouseY && msg.mouseY < r.bottom)
                return button == kStopButton ? 1 : 0;
        }
        return 0;
    }
    default:
        return 0;
    }
}
