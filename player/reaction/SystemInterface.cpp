// The system-style interface: every window is a ReAction window that reads
// its own messages. The skinned interface lies over it and borrows its
// information and Find windows, and its equaliser and playlist windows
// when a skinned one cannot open.
#include "player/reaction/SystemInterface.h"

#include "player/main/state/Config.h"
#include "player/main/state/SettingsChange.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/main/commands/MenuEntries.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/tasks/Resources.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/core/Semaphores.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "player/reaction/MainMenus.h"
#include "player/reaction/SystemWindows.h"

#include <cstdio>

namespace {

// The message classes of the windows, with and without a requester open:
// the difference is extended-mouse and menu-verify.
constexpr uint32_t kMainIdcmpDuring = 0x10010770, kMainIdcmpAfter = 0x18010770;
constexpr uint32_t kListIdcmpDuring = 0x10000772, kListIdcmpAfter = 0x18000772;

// Sends the four stored texts to their fields. TrackTexts must be filled in before ShowStatusText
// or ShowTrackOpened gets here.
void ShowFields() noexcept
{
    SetTimeField(TrackTexts.TimeText);
    SetFrequencyField(TrackTexts.FrequencyText);
    SetBitrateField(TrackTexts.BitrateText);
    SetLayerField(TrackTexts.LayerText);
}

// Keeps the title in TrackTexts, cut to the buffer and always terminated. The "%s" format stops a
// percent sign in a title from being read as a conversion, and null becomes an empty title.
void CopyTitle(const char *text) noexcept
{
    std::snprintf(TrackTexts.MainTitleText, sizeof TrackTexts.MainTitleText, "%s", text ? text : "");
}

// The title comes after the creation because the setter does nothing while there is no window.
void OpenEqualizer(bool activate) noexcept
{
    CreateEqWindow(Resources.Screen, Resources.Catalog, activate);
    SetEqWindowScreenTitle(TrackTexts.ScreenTitle);
}

void OpenPlaylist(bool activate) noexcept
{
    CreatePlaylistWindow(Resources.Screen, Resources.Catalog, activate);
    SetPlaylistWindowScreenTitle(TrackTexts.ScreenTitle);
}

// Holds no data of its own: the state is in Resources, TrackTexts, Config, Playback and Deferred,
// and the windows keep their own records. An empty override is an operation for which this
// interface has nothing to do.
class SystemStyle final : public PlayerInterface {
public:
    bool OpenClasses(uint32_t version) noexcept override { return OpenReActionClasses(version) != 0; }
    // Also fits after OpenClasses has failed: slots that were not reached are null and are passed
    // over.
    void CloseClasses() noexcept override { CloseReActionClasses(); }
    void InitState() noexcept override {}

    void LoadImages(gui::Screen *screen) noexcept override
    {
        LoadMainWindowImages(screen);
        LoadPlaylistImages(screen);
        LoadFindWindowImages(screen);
    }
    // Frees in the reverse order of LoadImages. The symbol font goes last, since the main window's
    // pictures brought it in and its buttons may use it.
    void FreeImages() noexcept override
    {
        FreeFindWindowImages();
        FreePlaylistImages();
        FreeMainWindowImages();
        RemoveSymbolFont();
    }
    // The shared set is the Find window's pictures alone, the part that the skinned interface
    // needs when it borrows that window.
    void LoadSharedImages(gui::Screen *screen) noexcept override { LoadFindWindowImages(screen); }
    void FreeSharedImages() noexcept override { FreeFindWindowImages(); }

    // Returns 1 when the main window did not open, and then tries no other. A failed equaliser or
    // playlist window does not count: the result is still 0, and the player runs without it.
    int OpenWindows() noexcept override
    {
        CreateMainWindow(Resources.Screen, Resources.Catalog);
        // The creation returns nothing, so asking for the window is the way to learn whether it
        // opened.
        if (!MainWindow())
            return 1;
        SetMainWindowScreenTitle(TrackTexts.ScreenTitle);
        // The size is for this run only: no key of the file holds it.
        int32_t width = 0, height = 0;
        if (GetSystemMainWindowSize(width, height)) {
            StoreSettingField(&ConfigRecord::Reserved3, width);
            StoreSettingField(&ConfigRecord::Reserved4, height);
        }
        // Opened without activation, so that these windows do not take the input focus from the
        // main window at start-up.
        if (ShownFlag(ConfigFlags::ShowEQ))
            OpenEqualizer(false);
        if (ShownFlag(ConfigFlags::ShowPL))
            OpenPlaylist(false);
        return 0;
    }
    void ActivateMainWindow() noexcept override {}
    // The :: is needed here and in the other methods that share a name with a free function:
    // without it the method would call itself until the stack ran out.
    void CloseMainWindow() noexcept override { ::CloseMainWindow(); }
    void Release() noexcept override {}

    void Iconify() noexcept override
    {
        // The flags are taken while the windows are still up, because Uniconify reads them to
        // decide which to show again. Taken after the hiding, they could record every window as
        // closed. The main window needs no flag: it comes back in any case.
        SetShownFlag(ConfigFlags::ShowEQ, EqWindow() != nullptr);
        SetShownFlag(ConfigFlags::ShowPL, PlaylistWindow() != nullptr);
        SetShownFlag(ConfigFlags::ShowTE, InfoWindow() != nullptr);
        SetShownFlag(ConfigFlags::ShowFI, FindWindow() != nullptr);
        // Hidden in the reverse of the order in which Uniconify shows them, the main window last.
        // The icon follows once they are gone.
        HideFindWindow();
        HideInfoWindow();
        HidePlaylistWindow();
        HideEqWindow();
        HideMainWindow();
        AddPlayerAppIcon();
    }
    void Uniconify() noexcept override
    {
        MarkUniconified();
        (void)ShowMainWindow();
        // The screen title may have changed while the player was an icon, and the setters do
        // nothing without a window. So each title is given again after its window is shown.
        SetMainWindowScreenTitle(TrackTexts.ScreenTitle);
        if (ShownFlag(ConfigFlags::ShowEQ)) {
            (void)ShowEqWindow();
            SetEqWindowScreenTitle(TrackTexts.ScreenTitle);
        }
        if (ShownFlag(ConfigFlags::ShowPL)) {
            (void)::OpenPlaylistWindow();
            SetPlaylistWindowScreenTitle(TrackTexts.ScreenTitle);
        }
        if (ShownFlag(ConfigFlags::ShowTE))
            (void)ShowInfoWindow();
        if (ShownFlag(ConfigFlags::ShowFI))
            (void)ShowFindWindow();
    }
    void RemakeMenus() noexcept override
    {
        // Without a main window there is no strip to replace. When there is one, the old strip is
        // freed before the new one is made, so the two never exist together.
        if (MainWindow()) {
            FreeMainWindowMenus();
            CreateMainWindowMenus(Resources.Screen, Resources.Catalog);
        }
    }
    void ReopenWindows() noexcept override {}
    void ReloadSkin(std::string_view) noexcept override {}
    void RestrictInput(bool during, bool forEditor) noexcept override
    {
        // The editor starts without a change to these windows.
        if (forEditor)
            return;
        if (gui::Window *w = MainWindow())
            gui::ModifyIDCMP(w, during ? kMainIdcmpDuring : kMainIdcmpAfter);
        if (gui::Window *w = PlaylistWindow())
            gui::ModifyIDCMP(w, during ? kListIdcmpDuring : kListIdcmpAfter);
    }
    int32_t Request(std::string_view text, std::string_view buttons) noexcept override
    {
        return EasyRequestOn(MainWindow(), text, buttons);
    }
    gui::Window *RequesterWindow() noexcept override { return nullptr; }
    gui::Window *BusyMainWindow() noexcept override { return MainWindow(); }
    gui::Window *BusyPlaylistWindow() noexcept override { return PlaylistWindow(); }
    gui::Window *MenuWindow() noexcept override { return MainWindow(); }
    gui::MenuStrip *CarriedMenuStrip() noexcept override { return SystemMenuStrip(); }
    void RefreshCarriedMenuStrips() noexcept override { ::RefreshCarriedMenuStrips(); }
    void ShowStartTitles() noexcept override {}
    // Reaches the three windows that have a title setter; a closed one ignores the call. The
    // information and Find windows are not part of it.
    void SetScreenTitles(std::string_view text) noexcept override
    {
        SetMainWindowScreenTitle(text);
        SetPlaylistWindowScreenTitle(text);
        SetEqWindowScreenTitle(text);
    }
    void AddMainAppWindow() noexcept override {}
    bool MainWindowOpen() noexcept override { return MainWindow() != nullptr; }
    bool EqWindowOpen() noexcept override { return EqWindow() != nullptr; }
    bool PlaylistWindowOpen() noexcept override { return PlaylistWindow() != nullptr; }

    void ServeOwnWindows() noexcept override
    {
        // Requests are gathered with |= so that one raised earlier, by another window or in an
        // earlier pass, is not wiped out by a handler that returns 0. Nothing is closed here: the
        // flags are left for the code that serves Deferred.
        DeferredFlags &d = Deferred;
        if (MainWindow())
            d.QuitRequest |= HandleMainWindow();
        // Each window is looked up just before its handler runs, since an action in an earlier
        // handler may have opened or closed it.
        if (EqWindow())
            d.CloseEqRequest |= static_cast<uint32_t>(HandleEqWindow(d.QuitRequest));
        if (PlaylistWindow())
            d.ClosePlaylistRequest |= static_cast<uint32_t>(HandlePlaylistWindow(d.QuitRequest));
        if (InfoWindow())
            d.CloseInfoRequest |= static_cast<uint16_t>(HandleInfoWindow(d.QuitRequest));
        if (FindWindow())
            d.CloseFindRequest |= static_cast<uint32_t>(HandleFindWindow(d.QuitRequest));
    }
    // An entry is null while its window is not open, so the caller has to test each one.
    std::array<gui::Window *, 5> SelfServedWindows() noexcept override
    {
        return {MainWindow(), EqWindow(), PlaylistWindow(), InfoWindow(), FindWindow()};
    }
    int PopupAreaAt(gui::Window *, int32_t, int32_t) noexcept override { return 0; }
    void HandleMessage(const gui::IntuiMessage &, int) noexcept override {}
    int32_t PollOwnWindows(int32_t &picked) noexcept override
    {
        // Both windows are polled even when the first already asks for an abort, so neither keeps
        // old messages. picked holds the caller's value unless the playlist names a row.
        int32_t answer = 0;
        if (MainWindow())
            answer |= PollMainWindowAbort();
        if (PlaylistWindow()) {
            // The playlist window names the 0-based row of an entry to play
            // instead; 0xFFFF for none.
            uint16_t row = 0xFFFF;
            answer |= PollPlaylistWindowAbort(row);
            // Row 0 is a valid entry, which is why 0xFFFF and not 0 stands for none.
            if (row != 0xFFFF)
                picked = row;
        }
        return answer;
    }
    // Must name the same windows that PollOwnWindows reads, or a message could arrive that no poll
    // takes.
    std::array<gui::Window *, 2> PolledWindows() noexcept override { return {MainWindow(), PlaylistWindow()}; }
    int32_t IsAbortMessage(const gui::IntuiMessage &) noexcept override { return 0; }
    uint32_t InputSignalMask() noexcept override { return exec::PortSignalMask(Resources.WindowPort); }

    void SetTitle(std::string_view text) noexcept override { SetMainWindowTitle(text); }
    void ShowTickerText(std::string_view) noexcept override {}
    void ShowStartingText(const char *text) noexcept override { SetMainWindowTitle(text); }
    void ShowTitleMessage(const char *text) noexcept override
    {
        // Stored first and shown from the copy, so the window and TrackTexts hold the same text
        // even when it had to be cut.
        CopyTitle(text);
        SetMainWindowTitle(TrackTexts.MainTitleText);
    }
    // A string view cannot be made from a null pointer, so null becomes an empty text. The
    // progress text goes to the window only; MainTitleText keeps the title set before.
    void ShowProgressText(const char *text) noexcept override { SetMainWindowTitle(text ? text : ""); }
    void ShowStatusText(const char *text) noexcept override
    {
        ShowFields();
        // The visible part equals the whole, so the knob fills the scroller and there is nowhere
        // to move it while no track position applies.
        SetPositionRange(10, 10);
        CopyTitle(text);
        SetMainWindowTitle(TrackTexts.MainTitleText);
    }
    void ShowTrackOpened(const char *) noexcept override
    {
        ShowFields();
        // One unit is one second: a track of 240 seconds gives a range of 240 with 1 visible. The
        // range is set before the position, so that 0 is placed on the new scale.
        SetPositionRange(TrackTexts.TrackLengthSeconds, 1);
        SetPositionScroller(0);
    }
    void ShowDisplayTitle(const char *) noexcept override {}
    void ShowTime(const char *text, uint32_t seconds, uint32_t length) noexcept override
    {
        SetTimeField(text);
        // Past the stated length the text goes on but the knob stays where it was. With a length
        // of 0 only second 0 would move it.
        if (seconds <= length)
            SetPositionScroller(seconds);
    }
    void ShowRate(const char *) noexcept override {}
    void ShowPlayState() noexcept override {}
    void ShowVolume(int32_t volume, uint32_t) noexcept override { SetVolumeSlider(volume); }
    void ShowBalance(int32_t) noexcept override {}
    void ShowMuteButton(int32_t mute) noexcept override { RefreshVolumeButton(mute); }
    void ShowPitch(int32_t) noexcept override {}
    // The check marks follow the stored flags and not the argument, so Config must hold the new
    // modes before this call.
    void ShowModes(bool) noexcept override { ShowPlayModeChecks(MainMenuStrip(), Config.Current.Flags); }
    void SetBackdrop(bool) noexcept override {}
    void SetPlaylistSizeGadget(bool) noexcept override {}
    // No analyser to draw here, but the plug-ins read the buffers.
    void ClearVis() noexcept override
    {
        // Read once, so that both tests below judge the same state even if the play task changes
        // it in between.
        const uint32_t state = Playback.PlayState.load();
        // A frozen display keeps its last analysis while a track is playing or paused; once
        // playback has stopped, the freeze no longer holds it.
        if (PublishedSettings.VisFreeze.load() == 1 && (state == kPlayPlaying || state == kPlayPaused))
            return;
        ClearAnalysis();
        // The samples go only at a stop. Pausing without the freeze, for example, clears the
        // analysis but leaves the plug-ins their last samples.
        if (state == kPlayStopped)
            ClearPluginSamples();
    }
    bool ShowsVis() noexcept override { return false; }
    void ScrollTicker() noexcept override {}
    // For a closed main, equaliser or playlist window the result is false and the outputs stay as
    // they were; the information and Find windows give their stored boxes instead. An unknown
    // number is answered with false as well.
    bool WindowPosition(int which, int32_t &x, int32_t &y) noexcept override
    {
        switch (which) {
        case kBoxMain:
            return GetSystemMainWindowPosition(x, y);
        case kBoxEqualizer:
            return GetSystemEqWindowPosition(x, y);
        case kBoxPlaylist:
            return GetSystemPlaylistWindowPosition(x, y);
        case kBoxInfo:
            return GetSystemInfoWindowPosition(x, y);
        case kBoxFind:
            return GetSystemFindWindowPosition(x, y);
        }
        return false;
    }
    bool WindowSize(int which, int32_t &w, int32_t &h) noexcept override
    {
        // The equaliser has no case here, so a request for its size gets false, although
        // WindowPosition does answer for it.
        switch (which) {
        case kBoxMain:
            return GetSystemMainWindowSize(w, h);
        case kBoxPlaylist:
            return GetSystemPlaylistWindowSize(w, h);
        case kBoxInfo:
            return GetSystemInfoWindowSize(w, h);
        case kBoxFind:
            return GetSystemFindWindowSize(w, h);
        }
        return false;
    }
    int32_t PlaylistButtonRows() noexcept override { return GetPlaylistButtonRows(); }

    void ShowEqualizer() noexcept override { OpenEqualizer(true); }
    void CloseEqualizer() noexcept override { CloseEqWindow(); }
    // Brings the window to the wanted state, whatever it was before, where ToggleEqualizer
    // reverses the state it finds.
    void MatchEqualizer(bool open) noexcept override
    {
        if (open)
            ShowEqualizer();
        else if (EqWindow())
            CloseEqualizer();
    }
    void ToggleEqualizer() noexcept override
    {
        if (EqWindow())
            CloseEqWindow();
        else
            CreateEqWindow(Resources.Screen, Resources.Catalog, true);
    }
    void ShowEqualizerValues() noexcept override { RefreshEqWindow(); }
    void ShowEqBand(int, int32_t, uint32_t) noexcept override {}
    void ShowPreamp(int32_t) noexcept override {}
    void ShowEqGraph(int32_t, const int32_t (&)[10]) noexcept override {}

    // The result is 0 whether or not the window opened; PlaylistWindowOpen tells which. The second
    // argument has no meaning here.
    int ShowPlaylist(bool activate, bool) noexcept override
    {
        OpenPlaylist(activate);
        return 0;
    }
    void ClosePlaylist() noexcept override { ClosePlaylistWindow(); }
    void MatchPlaylist(bool open) noexcept override
    {
        if (open)
            (void)ShowPlaylist(true, true);
        else if (PlaylistWindow())
            ClosePlaylist();
    }
    void TogglePlaylist() noexcept override
    {
        if (PlaylistWindow())
            ClosePlaylistWindow();
        else
            CreatePlaylistWindow(Resources.Screen, Resources.Catalog, true);
    }
    // The list gadget draws itself when its labels are attached again, so a redraw and new labels
    // are the same call in this interface.
    void RedrawPlaylist(Playlist *list) noexcept override { ::SetPlaylistLabels(list); }
    void SetPlaylistLabels(Playlist *list) noexcept override { ::SetPlaylistLabels(list); }
    void RedrawSkinnedPlaylist() noexcept override {}
    void ShowListEmptied() noexcept override {}
    void ShowEntryLength() noexcept override
    {
        // The list pointer is loaded and used under the hold, so another task cannot change or
        // replace the list while the gadget takes its entries.
        PlaylistHold hold;
        ::SetPlaylistLabels(Playback.List.load());
    }
    void ShowCurrentEntry(Playlist *list, int32_t current, int32_t, bool stream) noexcept override
    {
        ::SetPlaylistLabels(list);
        // current counts from 1 and the gadget's rows from 0: entry 5 is row 4, and 0, for no
        // current entry, shows the top of the list. The labels come first, so that the row already
        // exists in the gadget.
        MakePlaylistEntryVisible(current > 0 ? current - 1 : 0);
        SetPlaylistButtonsDisabled(stream);
    }
    // Unlike the current entry in ShowCurrentEntry, found is already a 0-based row. A negative
    // value means no match: the labels are renewed, but the list is not scrolled.
    void ShowFoundEntry(Playlist *list, long found) noexcept override
    {
        ::SetPlaylistLabels(list);
        if (found >= 0)
            MakePlaylistEntryVisible(static_cast<int32_t>(found));
    }
    int PickSortKey() noexcept override { return 0; }
    bool ShowsScanTotals() noexcept override { return false; }
    void ShowScanTotals(std::string_view) noexcept override {}
    bool ListSelectionOnly() noexcept override { return true; }

    bool InfoWindowOpen() noexcept override { return InfoWindow() != nullptr; }
    void OpenInfoWindow(bool activate) noexcept override
    {
        ::OpenInfoWindow(Resources.Screen, Resources.Catalog, activate);
    }
    void CloseInfoWindow() noexcept override { ::CloseInfoWindow(); }
    void UpdateInfoWindow(const TrackTags *tags, const InfoTextsRecord *texts, bool bufferOnly) noexcept override
    {
        // The two functions take the same arguments, and the flag alone picks between them.
        if (bufferOnly)
            UpdateInfoWindowBuffer(Resources.Screen, Resources.Catalog, tags, texts);
        else
            ::UpdateInfoWindow(Resources.Screen, Resources.Catalog, tags, texts);
    }
    void RefreshInfoWindow() noexcept override { ::RefreshInfoWindow(); }

    bool FindWindowOpen() noexcept override { return FindWindow() != nullptr; }
    void OpenFindWindow(bool activate) noexcept override
    {
        CreateFindWindow(Resources.Screen, Resources.Catalog, activate);
    }
    void CloseFindWindow() noexcept override { ::CloseFindWindow(); }
};

// The single instance has static storage, so the reference handed out below stays valid for the
// whole run and the caller never frees it.
SystemStyle gSystemStyle;

} // namespace

PlayerInterface &SystemStyleInterface() noexcept { return gSystemStyle; }
