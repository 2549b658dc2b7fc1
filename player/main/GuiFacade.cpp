/*
 * Opens, closes, hides and brings back the player's windows for two interfaces, a skinned one and
 * a system-style one, asking SkinnedInterfaceActive which applies. Iconifying records the open
 * windows in the settings flags, takes them off the screen, adds a desktop icon and gives up the
 * screen lock. Uniconifying locks a screen again and restores the windows from those same flags.
 * Both run under the window lock, and Facade carries the icon, the busy count, the saved display
 * mode and the window group record from one call to the next.
 */
#include "player/main/GuiFacade.h"

#include "player/core/CatalogIds.h"
#include "player/core/MainServices.h"
#include "player/core/Semaphores.h"
#include "player/main/Config.h"
#include "player/main/HelperTasks.h"
#include "player/main/MenuLists.h"
#include "player/main/Resources.h"
#include "player/main/SettingsChange.h"
#include "player/main/Startup.h"
#include "player/main/TrackInfoTexts.h"
#include "player/main/WindowServices.h"
#include "player/playback/PlayTask.h"
#include "player/skin/SkinState.h"
#include "platform/application/Application.h"
#include "platform/timer/Timer.h"

#include <cstdio>
#include <string>

GuiFacadeState Facade;

// Drops the pointers without removing what they refer to, so an icon or app window has to be
// removed before this.
void ResetGuiFacade() noexcept { Facade = GuiFacadeState{}; }

namespace {

// The message classes of the windows, with and without a requester open:
// the difference is extended-mouse and menu-verify.
constexpr uint32_t kSkinMainIdcmpDuring = 0x120d0718, kSkinMainIdcmpAfter = 0x1a0d2718;
constexpr uint32_t kSkinListIdcmpDuring = 0x120c071a, kSkinListIdcmpAfter = 0x1a0c271a;
// The system-style values differ in the single bit 0x08000000, while the skinned pairs above
// differ in 0x08002000.
constexpr uint32_t kSystemMainIdcmpDuring = 0x10010770, kSystemMainIdcmpAfter = 0x18010770;
constexpr uint32_t kSystemListIdcmpDuring = 0x10000772, kSystemListIdcmpAfter = 0x18000772;

constexpr const char *kWelcomeText =
    "Welcome! This seems to be the first time you start Tarnvale.\n\n"
    "Now it's time to configure Tarnvale to your personal preferences.\n\n"
    "Once you've saved the settings this requester will not appear again.";

// Prefers the system-style window whatever interface is active, and gives null when neither window
// is open.
gui::Window *BusyMainWindow() noexcept
{
    gui::Window *w = MainWindow();
    return w ? w : SkinMainWindow();
}

gui::Window *BusyPlaylistWindow() noexcept
{
    gui::Window *w = PlaylistWindow();
    return w ? w : SkinPlaylistWindow();
}

// A requester that closes inside a busy section must put back the busy pointer, not the normal
// one.
gui::PointerKind PointerAtRest() noexcept
{
    return Facade.BusyCount > 0 ? gui::PointerKind::Busy : gui::PointerKind::Normal;
}

int32_t EasyRequest(gui::Window *parent, std::string_view text, std::string_view buttons) noexcept
{
    try {
        // Copying the texts can throw, and this function is noexcept, so a failure is turned into
        // the answer 0.
        const gui::EasyStruct easy{"Tarnvale", std::string(text), std::string(buttons)};
        return gui::EasyRequest(parent, easy);
    } catch (...) {
        return 0;
    }
}

// A null title becomes nullopt, which leaves the window's own title alone and changes just the
// screen title.
void SetTitles(gui::Window *window, const char *title, std::string_view screenTitle) noexcept
{
    if (window)
        gui::SetWindowTitles(window, title ? std::optional<std::string_view>(title) : std::nullopt,
                             screenTitle);
}

void RemoveAppIcon() noexcept
{
    if (Facade.AppIcon) {
        (void)gui::RemoveAppIcon(Facade.AppIcon);
        // AddAppIcon tests this pointer, so it must be cleared for a later iconify to get an icon.
        Facade.AppIcon = nullptr;
    }
}

// Without the icon the player could not be reached from the desktop, so
// it is added also when the program has no icon file (the layer's own
// picture then).
void AddAppIcon() noexcept
{
    if (!Facade.AppIcon)
        Facade.AppIcon = gui::AddAppIcon(0, nullptr, "Tarnvale", Resources.MainAppPort, Main.ProgramIcon);
}

void RemovePlaylistAppWindow() noexcept
{
    if (Facade.PlaylistAppWindow) {
        (void)gui::RemoveAppWindow(Facade.PlaylistAppWindow);
        Facade.PlaylistAppWindow = nullptr;
    }
}

void RemoveMainAppWindow() noexcept
{
    // This registration is kept in Main, not in Facade, and its pointer has to be cast back to its
    // type.
    if (Main.MainAppWindow) {
        (void)gui::RemoveAppWindow(static_cast<gui::AppWindow *>(Main.MainAppWindow));
        Main.MainAppWindow = nullptr;
    }
}

// Records whether a window is open so that Shown can answer for it after the window is gone. The
// change is published at once.
void SetShownFlag(int32_t flag, bool open) noexcept
{
    if (open)
        Config.Current.Flags |= flag;
    else
        Config.Current.Flags &= ~flag;
    PublishSettings();
}

bool Shown(int32_t flag) noexcept { return (Config.Current.Flags & flag) != 0; }

void SetApplicationHidden(bool hidden) noexcept
{
    if (Main.ApplicationID != 0)
        application::SetApplicationHidden(Main.ApplicationID, hidden);
}

void ForgetScreen() noexcept
{
    if (Resources.Screen) {
        gui::UnlockPubScreen(Resources.Screen);
        // LockScreenAgain takes a new lock just when this is null, so the pointer must not outlive
        // the lock.
        Resources.Screen = nullptr;
    }
}

void LockScreenAgain() noexcept
{
    if (Resources.Screen)
        return;
    // The configured screen is tried first. If it has no name or cannot be locked, a lock without
    // a name is tried, and the pointer stays null if that fails too.
    if (!Main.PubScreenName.empty())
        Resources.Screen = gui::LockPubScreen(Main.PubScreenName);
    if (!Resources.Screen)
        Resources.Screen = gui::LockPubScreen({});
}

void Uniconified() noexcept
{
    RemoveAppIcon();
    Facade.Iconified = false;
}

} // namespace

void SetBusyPointer() noexcept
{
    // Calls nest, and the pointer changes on the step from 0 to 1. With two calls here, the first
    // ClearBusyPointer lowers the count to 1 and leaves the busy pointer, and the second restores
    // the normal one.
    if (++Facade.BusyCount != 1)
        return;
    gui::SetWindowPointer(BusyMainWindow(), gui::PointerKind::Busy);
    gui::SetWindowPointer(BusyPlaylistWindow(), gui::PointerKind::Busy);
}

void ClearBusyPointer() noexcept
{
    // A surplus call cannot take the count below zero, which would make the next SetBusyPointer
    // miss its step to 1.
    if (Facade.BusyCount > 0)
        --Facade.BusyCount;
    if (Facade.BusyCount != 0)
        return;
    gui::SetWindowPointer(BusyMainWindow(), gui::PointerKind::Normal);
    gui::SetWindowPointer(BusyPlaylistWindow(), gui::PointerKind::Normal);
}

// Call in a pair with RestoreWindowIdcmp. Both pick their windows by the interface active at that
// moment, so the interface must not change in between.
void RestrictWindowIdcmp() noexcept
{
    if (SkinnedInterfaceActive()) {
        if (gui::Window *w = SkinMainWindow())
            gui::ModifyIDCMP(w, kSkinMainIdcmpDuring);
        if (gui::Window *w = SkinPlaylistWindow())
            gui::ModifyIDCMP(w, kSkinListIdcmpDuring);
    } else {
        if (gui::Window *w = MainWindow())
            gui::ModifyIDCMP(w, kSystemMainIdcmpDuring);
        if (gui::Window *w = PlaylistWindow())
            gui::ModifyIDCMP(w, kSystemListIdcmpDuring);
    }
}

// Sets fixed masks and not ones saved earlier. No count is kept, unlike for the busy pointer, so
// the first restore ends the restriction even when calls were nested.
void RestoreWindowIdcmp() noexcept
{
    if (SkinnedInterfaceActive()) {
        if (gui::Window *w = SkinMainWindow())
            gui::ModifyIDCMP(w, kSkinMainIdcmpAfter);
        if (gui::Window *w = SkinPlaylistWindow())
            gui::ModifyIDCMP(w, kSkinListIdcmpAfter);
    } else {
        if (gui::Window *w = MainWindow())
            gui::ModifyIDCMP(w, kSystemMainIdcmpAfter);
        if (gui::Window *w = PlaylistWindow())
            gui::ModifyIDCMP(w, kSystemListIdcmpAfter);
    }
}

// The system-style interface gets a plain requester on its main window. The skinned one also shows
// a busy pointer on its main, playlist and equaliser windows while the requester waits.
int32_t ShowPlayerRequester(std::string_view text, std::string_view buttons) noexcept
{
    if (!SkinnedInterfaceActive())
        return EasyRequest(MainWindow(), text, buttons);
    gui::Window *main = SkinMainWindow();
    if (!main) {
        // Without its window a message of the skinned interface (a window
        // that cannot open, a skin that failed) would be lost.
        return EasyRequest(nullptr, text, buttons);
    }
    // These pointers are used again after the requester returns, so none of the windows may be
    // closed while it is up.
    gui::Window *const windows[] = {main, SkinPlaylistWindow(), SkinEqWindow()};
    for (gui::Window *w : windows)
        gui::SetWindowPointer(w, gui::PointerKind::Busy);
    const int32_t answer = EasyRequest(main, text, buttons);
    for (auto it = std::rbegin(windows); it != std::rend(windows); ++it)
        gui::SetWindowPointer(*it, PointerAtRest());
    return answer;
}

// Uses the skinned main window as parent whatever interface is active, and leaves the pointers
// alone.
int32_t ShowPlayerEasyRequester(std::string_view text, std::string_view buttons) noexcept
{
    return EasyRequest(SkinMainWindow(), text, buttons);
}

void ShowWelcome() noexcept
{
    (void)ShowRequester(std::string_view(CatalogText(kMsgWelcome, kWelcomeText)),
                        std::string_view(CatalogText(kMsgOk, "_OK")));
}

void ShowAbout() noexcept
{
    try {
        // The first character of the screen title is dropped. With an empty title substr throws,
        // and the handler below then leaves the requester out.
        const std::string text = ProgramDisplayTitle() + "\n" + ProgramScreenTitle().substr(1);
        (void)ShowRequester(text, std::string_view(CatalogText(kMsgOk, "_OK")));
    } catch (...) {
    }
}

void ShowStartTitles() noexcept
{
    const char *noFile = CatalogText(kMsgNoFile, "Tarnvale: no file");
    // The text is cut to the buffer's size. It has to be stored before the calls below, which read
    // the buffer, and later window openings take their title from it too.
    std::snprintf(TrackTexts.MainTitleText, sizeof TrackTexts.MainTitleText, "%s", noFile);
    SetMainWindowTitle(TrackTexts.MainTitleText);
    SetDisplayTitle(ProgramDisplayTitle());
    if (!SkinnedInterfaceActive())
        return;
    for (gui::Window *w : {SkinMainWindow(), SkinEqWindow(), SkinPlaylistWindow()})
        SetTitles(w, TrackTexts.MainTitleText, TrackTexts.ScreenTitle);
    if (SkinMainWindow())
        ShowStatusText(DisplayTitle().c_str());
}

void UpdateMenuStates() noexcept
{
    // Without a skinned main window the system-style one is used, and with neither there is no
    // menu to change.
    gui::Window *main = SkinnedInterfaceActive() ? SkinMainWindow() : MainWindow();
    if (!main)
        main = MainWindow();
    if (!main)
        return;
    auto enable = [main](uint16_t code, bool on) {
        if (on)
            gui::OnMenu(main, code);
        else
            gui::OffMenu(main, code);
    };
    const uint32_t current = Playback.CurrentIndex;
    // Entries count from 1. In a list of three, entry 1 disables item 5, entry 2 enables both
    // items, and entry 3 disables item 6.
    enable(gui::FULLMENUNUM(1, 5, gui::NOSUB), current >= 2);
    enable(gui::FULLMENUNUM(1, 6, gui::NOSUB), current < Playback.EntryCount);
    const bool file = PlayGlobals.StreamKind == 0;
    // These three subitems are the play modes that ShowPlayModeChecks ticks. They can be picked
    // while StreamKind is 0.
    for (uint16_t sub = 0; sub < 3; ++sub)
        enable(gui::FULLMENUNUM(1, 4, sub), file);
}

void GuiOpenInfoWindow() noexcept { OpenInfoWindow(Resources.Screen, Resources.Catalog, true); }
void GuiOpenFindWindow() noexcept { CreateFindWindow(Resources.Screen, Resources.Catalog, true); }

void ToggleInfoWindow() noexcept
{
    if (InfoWindow())
        CloseInfoWindow();
    else
        OpenInfoWindow(Resources.Screen, Resources.Catalog, true);
}

// Works on the system-style window in either interface; OpenPlaylistView is the one that chooses
// by interface.
void TogglePlaylistWindow() noexcept
{
    if (PlaylistWindow())
        ClosePlaylistWindow();
    else
        CreatePlaylistWindow(Resources.Screen, Resources.Catalog, true);
}

void ToggleEqualizerWindow() noexcept
{
    if (EqWindow())
        CloseEqWindow();
    else
        CreateEqWindow(Resources.Screen, Resources.Catalog, true);
}

void ShowEqualizer() noexcept
{
    const bool skinned = SkinnedInterfaceActive();
    // When the skinned window cannot open, the system-style equaliser takes its place, and the
    // skin's button is still set to on below.
    if (skinned && OpenSkinEqWindow()) {
        SetTitles(SkinEqWindow(), TrackTexts.MainTitleText, TrackTexts.ScreenTitle);
    } else {
        CreateEqWindow(Resources.Screen, Resources.Catalog, true);
        SetEqWindowScreenTitle(TrackTexts.ScreenTitle);
    }
    if (skinned) {
        SetSkinButtonState(8, 1);
        DrawSkinToggleButtons();
    }
}

// Returns the non-zero result of the skinned window, or 0 when the system-style window was used,
// be it by choice or as the fallback. The activate argument affects the system-style window alone.
int OpenPlaylistView(bool activate) noexcept
{
    if (SkinnedInterfaceActive()) {
        const int result = OpenSkinPlaylistWindow();
        if (result) {
            gui::Window *w = SkinPlaylistWindow();
            SetTitles(w, TrackTexts.MainTitleText, TrackTexts.ScreenTitle);
            // The window may have been open already, so the test prevents a second registration.
            if (w && !Facade.PlaylistAppWindow)
                Facade.PlaylistAppWindow = gui::AddAppWindow(0, nullptr, w, Resources.PlaylistAppPort);
            return result;
        }
    }
    CreatePlaylistWindow(Resources.Screen, Resources.Catalog, activate);
    SetPlaylistWindowScreenTitle(TrackTexts.ScreenTitle);
    return 0;
}

void ShowPlaylist() noexcept
{
    (void)OpenPlaylistView(true);
    if (SkinnedInterfaceActive()) {
        SetSkinButtonState(9, 1);
        DrawSkinToggleButtons();
    }
}

void CloseEqualizerView() noexcept
{
    // The state is stored in both interfaces but drawn in the skinned one. It must be set before
    // the draw, which would otherwise show the old state.
    SetSkinButtonState(8, 0);
    if (SkinnedInterfaceActive()) {
        DrawSkinToggleButtons();
        if (SkinEqWindow())
            CloseSkinEqWindow();
    } else {
        CloseEqWindow();
    }
}

void ClosePlaylistView() noexcept
{
    SetSkinButtonState(9, 0);
    if (SkinnedInterfaceActive()) {
        DrawSkinToggleButtons();
        if (SkinPlaylistWindow()) {
            // The registration refers to the window, so it has to go before the window is closed.
            RemovePlaylistAppWindow();
            CloseSkinPlaylistWindow();
        }
    } else {
        ClosePlaylistWindow();
    }
}

// Returns 0 on success and non-zero when the main window or the skinned interface did not open.
// Failures of the other windows are not reported.
int OpenPlayerWindows() noexcept
{
    // ClosePlayerWindows frees these lists, so they are built again before any window opens.
    RescanMenuLists();
    if (!SkinnedInterfaceActive()) {
        CreateMainWindow(Resources.Screen, Resources.Catalog);
        gui::Window *main = MainWindow();
        if (!main)
            return 1;
        SetMainWindowScreenTitle(TrackTexts.ScreenTitle);
        // The size is for this run only: no key of the file holds it.
        int32_t width = 0, height = 0;
        if (GetMainWindowSize(width, height)) {
            Config.Current.Reserved3 = width;
            Config.Current.Reserved4 = height;
        }
        if (Shown(ConfigFlags::ShowEQ)) {
            CreateEqWindow(Resources.Screen, Resources.Catalog, false);
            SetEqWindowScreenTitle(TrackTexts.ScreenTitle);
        }
        // The last argument is false so that windows restored from the flags do not take
        // activation from the main window.
        if (Shown(ConfigFlags::ShowPL)) {
            CreatePlaylistWindow(Resources.Screen, Resources.Catalog, false);
            SetPlaylistWindowScreenTitle(TrackTexts.ScreenTitle);
        }
        if (Shown(ConfigFlags::ShowTE))
            OpenInfoWindow(Resources.Screen, Resources.Catalog, false);
        if (Shown(ConfigFlags::ShowFI))
            CreateFindWindow(Resources.Screen, Resources.Catalog, false);
        return 0;
    }
    const int result = OpenSkinGUI();
    if (result != 0)
        return result;
    // The equaliser and playlist flags are not read on this path; UniconifySkinWindows acts on
    // them after this function returns.
    if (Shown(ConfigFlags::ShowTE))
        OpenInfoWindow(Resources.Screen, Resources.Catalog, false);
    if (Shown(ConfigFlags::ShowFI))
        CreateFindWindow(Resources.Screen, Resources.Catalog, false);
    if (gui::Window *main = SkinMainWindow()) {
        // Comes after the other windows are opened, so the main window ends up active.
        gui::ActivateWindow(main);
        SetTitles(main, TrackTexts.MainTitleText, TrackTexts.ScreenTitle);
    }
    return 0;
}

void ClosePlayerWindows() noexcept
{
    if (!SkinnedInterfaceActive()) {
        CloseMainWindow();
    } else if (SkinMainWindow()) {
        // The app window must be removed while the window it is tied to still exists.
        RemoveMainAppWindow();
        CloseSkinMainWindow();
    }
    FreeMenuLists();
}

bool PlayerIconified() noexcept { return Facade.Iconified; }

// Leaves Facade.Iconified as it is, unlike Uniconified, which clears both.
void RemovePlayerAppIcon() noexcept { RemoveAppIcon(); }

void IconifyPlayer() noexcept
{
    // Declared before the lock is taken, so its destructor runs after ReleaseWindowLock at the
    // end.
    WindowStateHold announce;
    ObtainWindowLock();
    if (!SkinnedInterfaceActive()) {
        // The flags must be recorded before the windows below are taken away, since uniconifying
        // reads them to decide what to show.
        SetShownFlag(ConfigFlags::ShowEQ, EqWindow() != nullptr);
        SetShownFlag(ConfigFlags::ShowPL, PlaylistWindow() != nullptr);
        SetShownFlag(ConfigFlags::ShowTE, InfoWindow() != nullptr);
        SetShownFlag(ConfigFlags::ShowFI, FindWindow() != nullptr);
        // The system-style windows are hidden, not closed, and UniconifySystemWindows shows them
        // again. The skinned path below closes its windows and has to build new ones.
        HideFindWindow();
        HideInfoWindow();
        HidePlaylistWindow();
        HideEqWindow();
        HideMainWindow();
        AddAppIcon();
        Facade.Iconified = true;
    } else if (SkinMainWindow()) {
        SetShownFlag(ConfigFlags::ShowEQ, SkinEqWindow() != nullptr);
        SetShownFlag(ConfigFlags::ShowPL, SkinPlaylistWindow() != nullptr);
        SetShownFlag(ConfigFlags::ShowTE, InfoWindow() != nullptr);
        SetShownFlag(ConfigFlags::ShowFI, FindWindow() != nullptr);
        CloseFindWindow();
        CloseInfoWindow();
        RemovePlaylistAppWindow();
        if (SkinPlaylistWindow())
            CloseSkinPlaylistWindow();
        if (SkinEqWindow())
            CloseSkinEqWindow();
        ClosePlayerWindows();
        AddAppIcon();
        // The pens and the display mode both need the screen, so these two steps must come before
        // ForgetScreen.
        FreeSkinPens(Resources.Screen);
        // UniconifySkinWindows compares this with the mode of the screen it gets back, to decide
        // whether the skin must be loaded anew.
        Facade.SavedModeId = gui::GetScreenInfo(Resources.Screen).displayId;
        Facade.Iconified = true;
    }
    SetApplicationHidden(true);
    ForgetScreen();
    ReleaseWindowLock();
}

namespace {

void UniconifySystemWindows() noexcept
{
    // The icon goes before the windows are shown, whereas the skinned path keeps it until its
    // windows have opened.
    Uniconified();
    (void)ShowMainWindow();
    SetMainWindowScreenTitle(TrackTexts.ScreenTitle);
    if (Shown(ConfigFlags::ShowEQ)) {
        (void)ShowEqWindow();
        SetEqWindowScreenTitle(TrackTexts.ScreenTitle);
    }
    if (Shown(ConfigFlags::ShowPL)) {
        (void)OpenPlaylistWindow();
        SetPlaylistWindowScreenTitle(TrackTexts.ScreenTitle);
    }
    if (Shown(ConfigFlags::ShowTE))
        (void)ShowInfoWindow();
    if (Shown(ConfigFlags::ShowFI))
        (void)ShowFindWindow();
}

void UniconifySkinWindows() noexcept
{
    // If the main window is already open there is nothing to rebuild. It is raised last so that it
    // ends in front of the other two.
    if (gui::Window *main = SkinMainWindow()) {
        gui::WindowToFront(SkinPlaylistWindow());
        gui::WindowToFront(SkinEqWindow());
        gui::WindowToFront(main);
        gui::ActivateWindow(main);
        Uniconified();
        return;
    }
    // The screen may have come back in another display mode. The skin is then reloaded for it;
    // otherwise the loaded one is kept.
    if (gui::GetScreenInfo(Resources.Screen).displayId != Facade.SavedModeId) {
        UnloadSkin();
        (void)LoadSkin(Resources.Screen);
    }
    ResetVisPeaks();
    // Iconifying freed the pens, so they must be allocated again before the windows are opened and
    // drawn.
    AllocSkinPens(Resources.Screen);
    ClearVis();
    if (OpenPlayerWindows() != 0) {
        // The icon stays, so the player can still be reached.
        (void)ShowRequester(std::string_view(CatalogText(kMsgCantOpenWindow, "Can't open window!")),
                            std::string_view(CatalogText(kMsgCancel, "_Cancel")));
        // Iconified stays true here, so UniconifyPlayer also keeps the application hidden.
        return;
    }
    Uniconified();
    gui::Window *main = SkinMainWindow();
    // ClosePlayerWindows cleared this pointer on the way down; the test keeps a registration that
    // still exists from being doubled.
    if (main && !Main.MainAppWindow)
        Main.MainAppWindow = gui::AddAppWindow(0, nullptr, main, Resources.MainAppPort);
    // The window is new: a track that plays shows its rate fields again.
    const bool track = Playback.PlayState == kPlayPlaying || Playback.PlayState == kPlayPaused;
    DrawSkinTime(TrackTexts.TimeText, track ? TrackTexts.FrequencyText : nullptr,
                 track ? TrackTexts.BitrateText : nullptr, nullptr);
    DrawSkinPlayStatus();
    ClearVis();
    if (Shown(ConfigFlags::ShowEQ))
        ShowEqualizer();
    if (Shown(ConfigFlags::ShowPL))
        ShowPlaylist();
    if (Shown(ConfigFlags::ShowTE))
        GuiOpenInfoWindow();
    if (Shown(ConfigFlags::ShowFI))
        GuiOpenFindWindow();
    // ShowPlaylist and the info and find windows ask for activation when they open, so the main
    // window has to be activated after them.
    gui::ActivateWindow(main);
    DrawSkinMainTitleBar(0);
    DrawSkinEqTitleBar(1);
    DrawSkinPlaylistTitleBar(1);
    if (main) {
        SetTitles(main, TrackTexts.MainTitleText, TrackTexts.ScreenTitle);
        SetMainWindowTitle(TrackTexts.MainTitleText);
        // The null title keeps the window titles these two already have.
        SetTitles(SkinPlaylistWindow(), nullptr, TrackTexts.ScreenTitle);
        SetTitles(SkinEqWindow(), nullptr, TrackTexts.ScreenTitle);
    }
}

} // namespace

void UniconifyPlayer() noexcept
{
    WindowStateHold announce;
    ObtainWindowLock();
    // The skinned path reads the mode of Resources.Screen and opens its windows there, so the lock
    // must come first.
    LockScreenAgain();
    if (SkinnedInterfaceActive())
        UniconifySkinWindows();
    else
        UniconifySystemWindows();
    // Tests the flag because the skinned path can fail and leave the player iconified.
    if (!PlayerIconified())
        SetApplicationHidden(false);
    ReleaseWindowLock();
}

namespace {

// Raised points into Facade.Group, so a mark set in one call is still there when the depth change
// it caused is reported in a later one.
struct GroupMember {
    gui::Window *window;
    uint16_t *raised;
    bool docked;
};

} // namespace

// Moves the docked windows together. Mode 0 brings the others up with the given window; any other
// mode toggles the whole group between front and back. A window moved here is marked first, so
// that the call its own depth change causes clears the mark and stops. With the equaliser docked,
// raising the main window marks and raises the equaliser, and the call for the equaliser then ends
// the chain.
void RaiseWindowGroupAt(int mode, gui::Window *window, uint32_t stamp) noexcept
{
    WindowGroupRecord &g = Facade.Group;
    // Unsigned subtraction keeps this right when the stamp wraps: 100 after 4294967290 gives 106.
    // The period runs from its first call, as later calls do not move g.Stamp.
    if (stamp - g.Stamp <= 15000) {
        // The first call of a period sets the count to 1, calls two to nine go on, and the tenth
        // stops here. Calls caused by our own moves count as well, which bounds a chain of windows
        // raising one another.
        if (++g.Actions > 9)
            return;
    } else {
        g.Stamp = stamp;
        g.Actions = 1;
        // Marks left from an old period would swallow a real depth change.
        g.RaisedMain = g.RaisedEq = g.RaisedPlaylist = 0;
    }
    const bool eqDocked = SkinState.Dock.equalizer != 0;
    const bool listDocked = SkinState.Dock.playlist != 0;
    const GroupMember members[] = {
        {SkinMainWindow(), &g.RaisedMain, true},
        {SkinEqWindow(), &g.RaisedEq, eqDocked},
        {SkinPlaylistWindow(), &g.RaisedPlaylist, listDocked},
    };
    if (window) {
        for (const GroupMember &m : members) {
            if (m.window == window && *m.raised) {
                // The depth change was our own.
                *m.raised = 0;
                return;
            }
        }
    }
    if (mode == 0) {
        if (eqDocked || listDocked) {
            for (const GroupMember &m : members) {
                // The given window is skipped, and a window with nothing in front of it is not
                // moved, so no mark is left waiting for it.
                if (m.window && m.docked && m.window != window && gui::WindowLayerInFront(m.window)) {
                    *m.raised = 1;
                    gui::WindowToFront(m.window);
                }
            }
        }
        g.GroupInFront = 1;
    } else if (g.GroupInFront) {
        // Each window goes behind the one before it, so the main window stays foremost within the
        // group.
        for (const GroupMember &m : members) {
            if (m.window && m.docked) {
                *m.raised = 1;
                gui::WindowToBack(m.window);
            }
        }
        g.GroupInFront = 0;
    } else {
        // Unlike mode 0, this also raises the given window if something covers it.
        for (const GroupMember &m : members) {
            if (m.window && m.docked && gui::WindowLayerInFront(m.window)) {
                *m.raised = 1;
                gui::WindowToFront(m.window);
            }
        }
        g.GroupInFront = 1;
    }
}

void RaiseWindowGroup(int mode, gui::Window *window) noexcept
{
    timer::TimeVal now;
    timer::GetSysTime(&now);
    RaiseWindowGroupAt(mode, window, WindowGroupStamp(now.tv_secs, now.tv_micro));
}
