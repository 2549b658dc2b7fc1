// The skinned interface: three skinned windows drawn by us, their messages
// served one by one, over the system-style interface, which shows the
// information and Find windows and stands in for a skinned equaliser or
// playlist window that cannot open. Operations it leaves alone go there.
#include "player/skin/SkinInterface.h"

#include "player/core/CatalogIds.h"
#include "player/core/MainServices.h"
#include "player/main/state/Config.h"
#include "player/main/commands/MenuEntries.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/main/tasks/PluginPort.h"
#include "player/main/tasks/Resources.h"
#include "player/main/program/Startup.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "player/skin/SkinServices.h"
#include "player/skin/SkinState.h"
#include "player/skin/SkinVisDraw.h"

#include <string>

namespace {

// The message classes of the windows, with and without a requester open:
// the difference is extended-mouse and menu-verify.
constexpr uint32_t kMainIdcmpDuring = 0x120d0718, kMainIdcmpAfter = 0x1a0d2718;
// Both pairs differ in the same two bits, 0x08002000. Any other class has to stand in both values
// of a pair, or RestrictInput would switch it along with the requester.
constexpr uint32_t kListIdcmpDuring = 0x120c071a, kListIdcmpAfter = 0x1a0c271a;
// These are indexes into kSkinButtonTable and have to follow its order.
constexpr int kShuffleButton = 6, kRepeatButton = 7, kEqButton = 8, kListButton = 9, kEqOnButton = 10;
// Where the scan task's totals go in the playlist window.
constexpr int32_t kStatusCells = 18;

// The window's title (null keeps it) and screen title; nothing without it.
void SetTitlesOf(gui::Window *window, const char *title, std::string_view screenTitle) noexcept
{
    if (window)
        gui::SetWindowTitles(window, title ? std::optional<std::string_view>(title) : std::nullopt, screenTitle);
}

void RemovePlaylistAppWindow() noexcept
{
    // Clearing the pointer makes a second call harmless and lets ShowPlaylist register the next
    // playlist window, which it does only while the pointer is null.
    if (SkinState.PlaylistAppWindow) {
        (void)gui::RemoveAppWindow(SkinState.PlaylistAppWindow);
        SkinState.PlaylistAppWindow = nullptr;
    }
}

void LightButton(int button, int state) noexcept
{
    // The state is stored first because the drawing call takes no arguments and has to find it
    // there.
    SetSkinButtonState(button, state);
    DrawSkinToggleButtons();
}

void ShowFieldsWith(const char *message) noexcept
{
    // Sends the stored time, frequency and bitrate along with the message, where ShowTitleMessage
    // and ShowProgressText send the message alone.
    DrawSkinTime(TrackTexts.TimeText, TrackTexts.FrequencyText, TrackTexts.BitrateText, message);
}

void HandleMainMessage(const gui::IntuiMessage &copy, int popup) noexcept
{
    // A popup choice replaces the window's own handling of the message, but the checks below still
    // look at the message itself.
    if (popup)
        HandleSkinPopupMenu(popup);
    else
        HandleSkinMainWindow(copy);
    if (copy.cls == gui::IDCMP_CHANGEWINDOW) {
        // A move or size change is only broadcast; the return keeps it away from the depth and
        // close checks.
        if (copy.code == gui::CWCODE_MOVESIZE) {
            BroadcastWindowState();
            return;
        }
        if (copy.code == gui::CWCODE_DEPTH)
            RaiseWindowGroup(0, copy.window);
    }
    // Closing is only noted here. The window stays open while its message is being served, and the
    // request is left in Deferred.
    if (copy.cls == gui::IDCMP_CLOSEWINDOW)
        Deferred.QuitRequest = 1;
}

void HandlePlaylistMessage(const gui::IntuiMessage &copy) noexcept
{
    // The window's handler runs before the close or depth change is acted on, so it sees the
    // message while the playlist is still in its old state.
    HandleSkinPlaylistWindow(copy);
    if (copy.cls == gui::IDCMP_CLOSEWINDOW)
        Deferred.ClosePlaylistRequest = 1;
    else if (copy.cls == gui::IDCMP_CHANGEWINDOW && copy.code == gui::CWCODE_DEPTH)
        RaiseWindowGroup(0, copy.window);
}

void HandleEqMessage(const gui::IntuiMessage &copy) noexcept
{
    if (copy.cls == gui::IDCMP_CLOSEWINDOW) {
        // Here the request is set before the handler runs, the reverse of HandlePlaylistMessage.
        // The handler still gets the close message, and the return keeps it from being handled
        // twice.
        Deferred.CloseEqRequest = 1;
        HandleSkinEqWindow(copy);
        return;
    }
    HandleSkinEqWindow(copy);
    if (copy.cls == gui::IDCMP_CHANGEWINDOW && copy.code == gui::CWCODE_DEPTH)
        RaiseWindowGroup(0, copy.window);
}

// The windows come back after an iconify: opened anew, with the skin
// loaded again when the screen's mode changed meanwhile.
void ReopenAfterIconify() noexcept
{
    // SavedModeId was stored by Iconify. The comparison comes before any window is opened, so that
    // the windows open with a skin loaded for the present mode.
    if (gui::GetScreenInfo(Resources.Screen).displayId != SkinState.SavedModeId) {
        UnloadSkin();
        (void)LoadSkin(Resources.Screen);
    }
    ResetVisPeaks();
    // Iconify gave the pens back, so they are taken again before the windows open and draw.
    AllocSkinPens(Resources.Screen);
    ClearVis();
    // Any result but 0 is a failure. Returning here skips MarkUniconified, so the player still
    // counts as iconified.
    if (OpenPlayerWindows() != 0) {
        // The icon stays, so the player can still be reached.
        (void)ShowRequester(std::string_view(CatalogText(kMsgCantOpenWindow, "Can't open window!")),
                            std::string_view(CatalogText(kMsgCancel, "_Cancel")));
        return;
    }
    MarkUniconified();
    gui::Window *main = SkinMainWindow();
    // The test keeps a window that already has its registration from getting a second one.
    if (main && !Main.MainAppWindow)
        Main.MainAppWindow = gui::AddAppWindow(0, nullptr, main, Resources.MainAppPort);
    // The window is new: a track that plays shows its rate fields again.
    const bool track = Playback.PlayState == kPlayPlaying || Playback.PlayState == kPlayPaused;
    DrawSkinTime(TrackTexts.TimeText, track ? TrackTexts.FrequencyText : nullptr,
                 track ? TrackTexts.BitrateText : nullptr, nullptr);
    DrawSkinPlayStatus();
    ClearVis();
    // The four flags were recorded by Iconify from the windows open at that moment, so just those
    // come back.
    if (ShownFlag(ConfigFlags::ShowEQ))
        Ui().ShowEqualizer();
    if (ShownFlag(ConfigFlags::ShowPL))
        (void)Ui().ShowPlaylist(true, true);
    if (ShownFlag(ConfigFlags::ShowTE))
        Ui().OpenInfoWindow(true);
    if (ShownFlag(ConfigFlags::ShowFI))
        Ui().OpenFindWindow(true);
    // The main window is activated after the optional windows have opened, so that it ends up as
    // the active one.
    gui::ActivateWindow(main);
    DrawSkinMainTitleBar(0);
    DrawSkinEqTitleBar(1);
    DrawSkinPlaylistTitleBar(1);
    if (main) {
        SetTitlesOf(main, TrackTexts.MainTitleText, TrackTexts.ScreenTitle);
        Ui().SetTitle(TrackTexts.MainTitleText);
        // The null title leaves the playlist's and equaliser's window titles alone; only their
        // screen title is set here.
        SetTitlesOf(SkinPlaylistWindow(), nullptr, TrackTexts.ScreenTitle);
        SetTitlesOf(SkinEqWindow(), nullptr, TrackTexts.ScreenTitle);
    }
}

// Implements the player's interface on the skinned windows and keeps the system-style one behind
// it, reached through under. Some calls go to both, such as SetTitle. Others try one side and fall
// back to the other, and the order differs from method to method, so check it before adding a
// window query. Calls that only draw go straight to the skin's drawing functions.
class Skinned final : public PlayerInterface {
public:
    void InitState() noexcept override
    {
        // The state is initialised before the base skin is prepared, so that the preparation does
        // not work on, or lose its result to, an uninitialised state.
        InitSkinState();
        // Made while the display opens: the windows need them next.
        PrepareBaseSkin();
    }
    // Only the system-style windows it borrows need pictures.
    void LoadImages(gui::Screen *screen) noexcept override { under->LoadSharedImages(screen); }
    void FreeImages() noexcept override { under->FreeSharedImages(); }
    int OpenWindows() noexcept override { return OpenSkinGUI(); }
    void ActivateMainWindow() noexcept override
    {
        if (gui::Window *main = SkinMainWindow()) {
            gui::ActivateWindow(main);
            SetTitlesOf(main, TrackTexts.MainTitleText, TrackTexts.ScreenTitle);
        }
    }
    void CloseMainWindow() noexcept override
    {
        if (SkinMainWindow()) {
            // The app window registration refers to the main window, so it is removed while that
            // window still exists.
            RemoveMainAppWindow();
            CloseSkinMainWindow();
        }
    }
    void Release() noexcept override
    {
        UnloadSkin();
        FreeSkinPens(Resources.Screen);
    }
    void Iconify() noexcept override
    {
        // Without a main window nothing may run: a second iconify would find the windows closed
        // and overwrite the flags that say what to reopen.
        if (!SkinMainWindow())
            return;
        // All four flags are read before the first window is closed; recorded any later, they
        // would say that nothing was open.
        SetShownFlag(ConfigFlags::ShowEQ, SkinEqWindow() != nullptr);
        SetShownFlag(ConfigFlags::ShowPL, SkinPlaylistWindow() != nullptr);
        SetShownFlag(ConfigFlags::ShowTE, Ui().InfoWindowOpen());
        SetShownFlag(ConfigFlags::ShowFI, Ui().FindWindowOpen());
        Ui().CloseFindWindow();
        Ui().CloseInfoWindow();
        // The registration goes before the playlist window it belongs to, as in ClosePlaylist.
        RemovePlaylistAppWindow();
        if (SkinPlaylistWindow())
            CloseSkinPlaylistWindow();
        if (SkinEqWindow())
            CloseSkinEqWindow();
        ClosePlayerWindows();
        AddPlayerAppIcon();
        FreeSkinPens(Resources.Screen);
        // Kept for ReopenAfterIconify, which reloads the skin only when this mode has changed.
        SkinState.SavedModeId = gui::GetScreenInfo(Resources.Screen).displayId;
    }
    void Uniconify() noexcept override
    {
        // An open main window means there is nothing to reopen. The windows are only raised, the
        // main one last so that it ends up on top.
        if (gui::Window *main = SkinMainWindow()) {
            gui::WindowToFront(SkinPlaylistWindow());
            gui::WindowToFront(SkinEqWindow());
            gui::WindowToFront(main);
            gui::ActivateWindow(main);
            MarkUniconified();
            return;
        }
        ReopenAfterIconify();
    }
    void RemakeMenus() noexcept override
    {
        if (SkinMainWindow()) {
            // The old menus are freed before new ones are made, and only while the main window is
            // open. The system-style menus are remade in either case.
            FreeSkinMenus();
            CreateSkinMenus();
        }
        under->RemakeMenus();
    }
    void ReopenWindows() noexcept override { ReopenSkinWindows(); }
    void ReloadSkin(std::string_view path) noexcept override { ReloadPlayerSkin(path); }
    void RestrictInput(bool during, bool) noexcept override
    {
        // Only the main and playlist windows change their message classes; the equaliser keeps its
        // own throughout. The second argument is not used.
        if (gui::Window *w = SkinMainWindow())
            gui::ModifyIDCMP(w, during ? kMainIdcmpDuring : kMainIdcmpAfter);
        if (gui::Window *w = SkinPlaylistWindow())
            gui::ModifyIDCMP(w, during ? kListIdcmpDuring : kListIdcmpAfter);
    }
    int32_t Request(std::string_view text, std::string_view buttons) noexcept override
    {
        gui::Window *main = SkinMainWindow();
        if (!main) {
            // Without its window a message of the skinned interface (a window
            // that cannot open, a skin that failed) would be lost.
            return EasyRequestOn(nullptr, text, buttons);
        }
        // One array serves both loops, so the windows that get the busy pointer are the same ones
        // that get the resting pointer back afterwards.
        gui::Window *const windows[] = {main, SkinPlaylistWindow(), SkinEqWindow()};
        for (gui::Window *w : windows)
            gui::SetWindowPointer(w, gui::PointerKind::Busy);
        // The answer is held until the pointers are restored, then returned unchanged.
        const int32_t answer = EasyRequestOn(main, text, buttons);
        for (auto it = std::rbegin(windows); it != std::rend(windows); ++it)
            gui::SetWindowPointer(*it, PointerAtRest());
        return answer;
    }
    gui::Window *RequesterWindow() noexcept override { return SkinMainWindow(); }
    gui::Window *BusyMainWindow() noexcept override
    {
        // The system-style window comes first here and in BusyPlaylistWindow; the skinned one is
        // used only when that gives null.
        gui::Window *w = under->BusyMainWindow();
        return w ? w : SkinMainWindow();
    }
    gui::Window *BusyPlaylistWindow() noexcept override
    {
        gui::Window *w = under->BusyPlaylistWindow();
        return w ? w : SkinPlaylistWindow();
    }
    gui::Window *MenuWindow() noexcept override
    {
        // Here the skinned window has precedence, the reverse of BusyMainWindow.
        gui::Window *w = SkinMainWindow();
        return w ? w : under->MenuWindow();
    }
    gui::MenuStrip *CarriedMenuStrip() noexcept override
    {
        // As with the busy windows, a strip from the system-style interface is preferred to the
        // skin's own.
        gui::MenuStrip *strip = under->CarriedMenuStrip();
        return strip ? strip : SkinMenuStrip();
    }
    void ShowStartTitles() noexcept override
    {
        for (gui::Window *w : {SkinMainWindow(), SkinEqWindow(), SkinPlaylistWindow()})
            SetTitlesOf(w, TrackTexts.MainTitleText, TrackTexts.ScreenTitle);
        // The leading :: picks the global function; without it the call would go to this class's
        // own ShowStatusText.
        if (SkinMainWindow())
            ::ShowStatusText(DisplayTitle().c_str());
    }
    void SetScreenTitles(std::string_view text) noexcept override
    {
        under->SetScreenTitles(text);
        // The skinned windows keep their window titles.
        for (gui::Window *w : {SkinMainWindow(), SkinPlaylistWindow(), SkinEqWindow()}) {
            // Closed windows are null and are passed over. The empty first title is what keeps
            // each window's own title.
            if (w)
                gui::SetWindowTitles(w, std::nullopt, text);
        }
    }
    void AddMainAppWindow() noexcept override
    {
        // Stores the new registration without looking at the old one, so the main window must not
        // be registered yet.
        if (SkinMainWindow())
            Main.MainAppWindow = gui::AddAppWindow(0, nullptr, SkinMainWindow(), Resources.MainAppPort);
    }
    // Either kind of window counts as open, because a system-style one may stand in for a skinned
    // one.
    bool MainWindowOpen() noexcept override { return SkinMainWindow() || under->MainWindowOpen(); }
    bool EqWindowOpen() noexcept override { return SkinEqWindow() || under->EqWindowOpen(); }
    bool PlaylistWindowOpen() noexcept override { return SkinPlaylistWindow() || under->PlaylistWindowOpen(); }

    int PopupAreaAt(gui::Window *window, int32_t x, int32_t y) noexcept override
    {
        // Only the main window has popup areas. The 0 given for others is also the value for which
        // HandleMainMessage takes the ordinary path.
        return window == SkinMainWindow() ? SkinMainPopupArea(x, y) : 0;
    }
    void HandleMessage(const gui::IntuiMessage &copy, int popup) noexcept override
    {
        // The window in the message decides who serves it. The popup number matters for the main
        // window alone, and a message from none of the three is dropped.
        if (copy.window == SkinMainWindow())
            HandleMainMessage(copy, popup);
        else if (copy.window == SkinPlaylistWindow())
            HandlePlaylistMessage(copy);
        else if (copy.window == SkinEqWindow())
            HandleEqMessage(copy);
    }
    int32_t IsAbortMessage(const gui::IntuiMessage &copy) noexcept override
    {
        // Only the main and playlist windows can abort; an equaliser message gives 0.
        if (copy.window == SkinMainWindow())
            return IsSkinMainAbortEvent(copy);
        if (copy.window == SkinPlaylistWindow())
            return IsSkinPlaylistAbortEvent(copy);
        return 0;
    }

    // The track's title names every open skinned window, as the desktop's
    // task list shows them.
    void SetTitle(std::string_view text) noexcept override
    {
        // Counterpart of SetScreenTitles: this one changes window titles and leaves screen titles
        // alone, in the skinned windows that are open.
        under->SetTitle(text);
        for (gui::Window *w : {SkinMainWindow(), SkinPlaylistWindow(), SkinEqWindow()})
            if (w)
                gui::SetWindowTitles(w, text, std::nullopt);
    }
    void ShowTickerText(std::string_view text) noexcept override { ShowSkinTickerMessage(text); }
    void ShowStartingText(const char *text) noexcept override { ShowSkinTickerMessage(text); }
    void ShowTitleMessage(const char *text) noexcept override { DrawSkinTime(nullptr, nullptr, nullptr, text); }
    void ShowProgressText(const char *text) noexcept override { DrawSkinTime(nullptr, nullptr, nullptr, text); }
    void ShowStatusText(const char *text) noexcept override { ShowFieldsWith(text); }
    void ShowTrackOpened(const char *title) noexcept override { ShowFieldsWith(title); }
    void ShowDisplayTitle(const char *title) noexcept override { ShowFieldsWith(title); }
    void ShowTime(const char *text, uint32_t, uint32_t) noexcept override
    {
        // Only the text is shown; the two numbers that come with it are not used.
        DrawSkinTime(text, nullptr, nullptr, nullptr);
    }
    void ShowStreamNote(const char *text) noexcept override { DrawSkinTime(nullptr, nullptr, nullptr, text); }
    void ShowRate(const char *khzText) noexcept override { DrawSkinTime(nullptr, khzText, nullptr, nullptr); }
    void ShowPlayState() noexcept override { DrawSkinPlayStatus(); }
    void ShowVolume(int32_t volume, uint32_t flags) noexcept override
    {
        DrawSkinVolume(static_cast<uint16_t>(volume), flags);
    }
    void ShowBalance(int32_t panning) noexcept override { DrawSkinBalance(panning); }
    void ShowPitch(int32_t pitchIndex) noexcept override { ShowSkinPitch(pitchIndex); }
    void ShowModes(bool tickerFontChanged) noexcept override
    {
        // The ticker area is cleared only when the font has changed, before the buttons and menus
        // are brought up to date.
        if (tickerFontChanged)
            ClearSkinTickerArea();
        const int32_t flags = Config.Current.Flags;
        SetSkinButtonState(kShuffleButton, (flags & ConfigFlags::Shuffle) ? 1 : 0);
        // One button stands for both repeat modes, so it is lit when either flag is set.
        SetSkinButtonState(kRepeatButton, (flags & (ConfigFlags::Repeat | ConfigFlags::RepeatTrack)) ? 1 : 0);
        SetSkinButtonState(kEqOnButton, (flags & ConfigFlags::EqOn) ? 1 : 0);
        // Drawn once, after all three states are set, rather than through LightButton, which would
        // draw each time.
        DrawSkinToggleButtons();
        UpdateSkinPopupChecks();
        // The same flags value serves buttons and menu, so both show the same modes even if Config
        // changes meanwhile.
        ShowPlayModeChecks(SkinMenuStrip(), flags);
    }
    void SetBackdrop(bool backdrop) noexcept override { SetSkinBackdrop(backdrop); }
    void SetPlaylistSizeGadget(bool on) noexcept override
    {
        if (on)
            AddSkinPlaylistSizeGadget();
        else
            RemoveSkinPlaylistSizeGadget();
    }
    // Without the :: this method would call itself without end.
    void ClearVis() noexcept override { ::ClearVis(); }
    bool ShowsVis() noexcept override { return SkinMainWindow() != nullptr; }
    void RestoreAnalyser() noexcept override { RestoreSkinAnalyser(); }
    void DrawAnalyserFrame(const uint8_t *frame) noexcept override { DrawSkinAnalyserFrame(frame); }
    int32_t AnimFrameCount() noexcept override { return SkinAnimFrameCount(); }
    bool TickerMoving() noexcept override { return SkinTickerMoving(); }
    void DrawAnimFrame(int32_t n) noexcept override { DrawSkinAnimFrame(n); }
    void DrawBufferLamp() noexcept override { DrawSkinBufferIndicator(); }
    void ScrollTicker() noexcept override
    {
        // The ticker stands still while a slider is dragged, and nothing scrolls without a main
        // window.
        if (SkinMainWindow() != nullptr && !SkinSliderDragged())
            ScrollSkinTicker();
    }
    bool WindowPosition(int which, int32_t &x, int32_t &y) noexcept override
    {
        switch (which) {
        case kBoxMain:
            // A closed main window falls through to the system-style answer. The equaliser and
            // playlist cases return at once, so for them a closed skinned window gives false.
            if (SkinMainWindow())
                return GetSkinnedWindowPosition(SkinMainWindow(), x, y);
            break;
        case kBoxEqualizer:
            return GetSkinnedWindowPosition(SkinEqWindow(), x, y);
        case kBoxPlaylist:
            return GetSkinnedWindowPosition(SkinPlaylistWindow(), x, y);
        }
        return under->WindowPosition(which, x, y);
    }
    bool WindowSize(int which, int32_t &w, int32_t &h) noexcept override
    {
        // Only the playlist's size is taken from the skin; sizes of other windows come from the
        // system-style interface.
        if (which == kBoxPlaylist)
            return GetSkinnedWindowSize(SkinPlaylistWindow(), w, h);
        return under->WindowSize(which, w, h);
    }

    void ShowEqualizer() noexcept override
    {
        // When the skinned equaliser cannot open, the system-style one is shown in its place; the
        // button is lit in both cases.
        if (OpenSkinEqWindow())
            SetTitlesOf(SkinEqWindow(), TrackTexts.MainTitleText, TrackTexts.ScreenTitle);
        else
            under->ShowEqualizer();
        LightButton(kEqButton, 1);
    }
    void CloseEqualizer() noexcept override
    {
        LightButton(kEqButton, 0);
        if (SkinEqWindow())
            CloseSkinEqWindow();
    }
    void MatchEqualizer(bool open) noexcept override
    {
        // Acts only on a difference, so repeating a call changes nothing. A system-style equaliser
        // counts as open too and keeps a second one from being opened.
        const bool isOpen = EqWindowOpen();
        if (open && !isOpen)
            ShowEqualizer();
        else if (!open && isOpen)
            CloseEqualizer();
    }
    void ShowEqualizerValues() noexcept override
    {
        // Both interfaces are refreshed because either may hold the equaliser that is on screen.
        DrawSkinEqWindow();
        under->ShowEqualizerValues();
    }
    void ShowEqBand(int band, int32_t value, uint32_t flags) noexcept override { DrawSkinEqBand(band, value, flags); }
    void ShowPreamp(int32_t value) noexcept override { DrawSkinPreamp(value); }
    void ShowEqGraph(int32_t preamp, const int32_t (&bands)[10]) noexcept override { DrawSkinEqGraph(preamp, bands); }

    int ShowPlaylist(bool activate, bool lightButton) noexcept override
    {
        int result = OpenSkinPlaylistWindow();
        if (result) {
            gui::Window *w = SkinPlaylistWindow();
            SetTitlesOf(w, TrackTexts.MainTitleText, TrackTexts.ScreenTitle);
            // Showing a playlist that is already open must not register it twice, so the existing
            // pointer is checked first.
            if (w && !SkinState.PlaylistAppWindow)
                SkinState.PlaylistAppWindow = gui::AddAppWindow(0, nullptr, w, Resources.PlaylistAppPort);
        } else {
            // The fallback is told not to light a button, because the skinned button is handled
            // below for both outcomes.
            result = under->ShowPlaylist(activate, false);
        }
        if (lightButton)
            LightButton(kListButton, 1);
        return result;
    }
    void ClosePlaylist() noexcept override
    {
        LightButton(kListButton, 0);
        if (SkinPlaylistWindow()) {
            // The registration is removed first, while the window it belongs to is still there.
            RemovePlaylistAppWindow();
            CloseSkinPlaylistWindow();
        }
    }
    void MatchPlaylist(bool open) noexcept override
    {
        // Works like MatchEqualizer: a playlist of either kind that already matches the wish is
        // left alone.
        const bool isOpen = PlaylistWindowOpen();
        if (open && !isOpen)
            (void)ShowPlaylist(true, true);
        else if (!open && isOpen)
            ClosePlaylist();
    }
    void ShowListEmptied() noexcept override
    {
        DrawSkinPlaylist(-1);
        ::ShowStatusText(CatalogText(kMsgNoFile, "Tarnvale: no file"));
    }
    void RedrawPlaylist(Playlist *) noexcept override { DrawSkinPlaylist(-1); }
    void RedrawSkinnedPlaylist() noexcept override { DrawSkinPlaylist(-1); }
    void ShowEntryLength() noexcept override { DrawSkinPlaylistTime(); }
    void ShowCurrentEntry(Playlist *, int32_t current, int32_t count, bool) noexcept override
    {
        if (SkinPlaylistWindow() == nullptr)
            return;
        int32_t top = 0, rows = 0;
        GetSkinPlaylistView(top, rows);
        // The new top is worked out from the entry, the present top, the visible rows and the
        // length of the list. An unchanged result means the list need not scroll.
        const int32_t newTop = SkinPlaylistTopFor(current, top, rows, count);
        if (newTop != top) {
            SetSkinPlaylistTop(newTop);
            // The argument is the entry's row below the new top: entry 12 with a new top of 5
            // gives 7. The top has to be set before this draw.
            DrawSkinPlaylist(current - newTop);
        }
        DrawSkinPlaylist(-1);
    }
    void ShowFoundEntry(Playlist *, long found) noexcept override
    {
        // A negative number means that nothing was found; the list is then redrawn without moving
        // to an entry.
        if (found >= 0)
            ShowSkinPlaylistEntry(static_cast<int32_t>(found));
        DrawSkinPlaylist(-1);
    }
    // Without a skinned playlist window no popup opens and the result is 0.
    int PickSortKey() noexcept override { return SkinPlaylistWindow() ? ShowSkinSortPopup() : 0; }
    bool ShowsScanTotals() noexcept override { return true; }
    void ShowScanTotals(std::string_view text) noexcept override
    {
        gui::Window *playlist = SkinPlaylistWindow();
        if (playlist == nullptr)
            return;
        const gui::WindowBox box = gui::GetWindowBox(playlist);
        // The position is measured from the right and bottom edges, so the text follows the
        // window's size: a 300 by 200 window puts it at 156, 172.
        DrawSkinText(gui::WindowRastPort(playlist), text, Main.CodePage, box.width - 144, box.height - 28,
                     kStatusCells, 0);
    }
    bool ListSelectionOnly() noexcept override { return false; }
};

// The one instance; SkinnedInterface hands out a reference to it, so callers must not delete it.
Skinned gSkinned;

} // namespace

PlayerInterface &SkinnedInterface() noexcept { return gSkinned; }

bool GetSkinnedWindowPosition(gui::Window *window, int32_t &x, int32_t &y) noexcept
{
    // For a closed window the result is false and x and y keep what the caller put there, so they
    // may be used only after true.
    if (!window)
        return false;
    const gui::WindowBox box = gui::GetWindowBox(window);
    x = box.left;
    y = box.top;
    return true;
}

bool GetSkinnedWindowSize(gui::Window *window, int32_t &width, int32_t &height) noexcept
{
    // The same rule as for the position: on false, width and height are not written.
    if (!window)
        return false;
    const gui::WindowBox box = gui::GetWindowBox(window);
    width = box.width;
    height = box.height;
    return true;
}
