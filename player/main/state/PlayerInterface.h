// What the main program asks of a user interface: one record of operations,
// grouped by window. player/skin and player/reaction each provide one; the
// program hands both to InstallInterfaces at start-up, and the setting
// fixed when the user interface starts (and again at its restart, the
// interface switch) picks one. Main calls the chosen one through Ui() and knows no
// window of either interface by name.
//
// An operation an interface leaves alone goes to the interface it lies
// over, else does nothing: the skinned interface lies over the system-style
// windows, which it shows for the information and Find windows and when a
// skinned equaliser or playlist window cannot open. Getters that do nothing
// return false (null, 0) and leave their outputs alone.
//
// Main process, unless an operation names another caller. The draw task
// draws with WindowLock held (DisplayLock around the analyser frames), the
// scan task with WindowLock, never with a lock of the playlist or track
// record held while it draws.
#pragma once

#include "platform/gui/Gui.h"
#include "platform/locale/Locale.h"
#include "shared/ConfigKeys.h"

#include <array>
#include <cstdint>
#include <string_view>

struct Playlist;
struct TrackTags;
struct InfoTextsRecord;

class PlayerInterface {
public:
    virtual ~PlayerInterface() = default;

    // ---- The interface as a whole ----------------------------------------------

    // The system classes its windows are made of: false when one is
    // missing (CloseClasses is safe after a partial open).
    [[nodiscard]] virtual bool OpenClasses(uint32_t version) noexcept { return under ? under->OpenClasses(version) : true; }
    virtual void CloseClasses() noexcept { if (under) under->CloseClasses(); }
    // Fresh state before the first start (skins, pens).
    virtual void InitState() noexcept { if (under) under->InitState(); }
    // Pictures and fonts of the windows, before they open / after they close.
    virtual void LoadImages(gui::Screen *screen) noexcept { if (under) under->LoadImages(screen); }
    virtual void FreeImages() noexcept { if (under) under->FreeImages(); }
    // Those of the windows an interface lends to the one over it.
    virtual void LoadSharedImages(gui::Screen *screen) noexcept { if (under) under->LoadSharedImages(screen); }
    virtual void FreeSharedImages() noexcept { if (under) under->FreeSharedImages(); }
    // The windows the settings ask for, the main window first: 0 on
    // success, 1 when the main window did not open (after a requester).
    [[nodiscard]] virtual int OpenWindows() noexcept { return under ? under->OpenWindows() : 1; }
    // After OpenWindows and the information and Find windows: the main
    // window active with its titles.
    virtual void ActivateMainWindow() noexcept { if (under) under->ActivateMainWindow(); }
    // The main window closed (the others are closed before).
    virtual void CloseMainWindow() noexcept { if (under) under->CloseMainWindow(); }
    // At the end of the interface: what OpenWindows and InitState took.
    virtual void Release() noexcept { if (under) under->Release(); }
    // To an application icon and back (WindowLock held); the ShowEQ, ShowPL,
    // ShowTE and ShowFI flags keep which windows were open.
    virtual void Iconify() noexcept { if (under) under->Iconify(); }
    virtual void Uniconify() noexcept { if (under) under->Uniconify(); }
    // The menus made anew (new entries in the menu lists).
    virtual void RemakeMenus() noexcept { if (under) under->RemakeMenus(); }
    // The skinned windows opened anew (backdrop changed).
    virtual void ReopenWindows() noexcept { if (under) under->ReopenWindows(); }
    // A skin loaded (path, or empty for a file requester); nothing in an
    // interface without skins.
    virtual void ReloadSkin(std::string_view path) noexcept { if (under) under->ReloadSkin(path); }
    // The windows' message classes while a requester (or with forEditor,
    // the settings editor starting) is open, and back.
    virtual void RestrictInput(bool during, bool forEditor) noexcept { if (under) under->RestrictInput(during, forEditor); }
    // The player's requester over its main window; answer as ShowRequester.
    virtual int32_t Request(std::string_view text, std::string_view buttons) noexcept { return under ? under->Request(text, buttons) : 0; }
    // The window the easy requester opens over, or null.
    virtual gui::Window *RequesterWindow() noexcept { return under ? under->RequesterWindow() : nullptr; }
    // The windows whose pointer shows the busy state.
    virtual gui::Window *BusyMainWindow() noexcept { return under ? under->BusyMainWindow() : nullptr; }
    virtual gui::Window *BusyPlaylistWindow() noexcept { return under ? under->BusyPlaylistWindow() : nullptr; }
    // The window whose menu strip carries the enabled states.
    virtual gui::Window *MenuWindow() noexcept { return under ? under->MenuWindow() : nullptr; }
    // The strip the information and Find windows carry, or null.
    virtual gui::MenuStrip *CarriedMenuStrip() noexcept { return under ? under->CarriedMenuStrip() : nullptr; }
    virtual void RefreshCarriedMenuStrips() noexcept { if (under) under->RefreshCarriedMenuStrips(); }
    // The titles once the windows are open at start (TrackTexts hold them).
    virtual void ShowStartTitles() noexcept { if (under) under->ShowStartTitles(); }
    // Every window's screen title.
    virtual void SetScreenTitles(std::string_view text) noexcept { if (under) under->SetScreenTitles(text); }
    // A window that belongs to the interface takes file drops at its port.
    virtual void AddMainAppWindow() noexcept { if (under) under->AddMainAppWindow(); }
    // Which windows are open, for the plug-ins' window-state record.
    virtual bool MainWindowOpen() noexcept { return under && under->MainWindowOpen(); }
    virtual bool EqWindowOpen() noexcept { return under && under->EqWindowOpen(); }
    virtual bool PlaylistWindowOpen() noexcept { return under && under->PlaylistWindowOpen(); }

    // ---- Input -------------------------------------------------------------------

    // The windows that read their own messages serve them (Deferred takes
    // their requests); the messages of the others come to HandleMessage.
    virtual void ServeOwnWindows() noexcept { if (under) under->ServeOwnWindows(); }
    virtual std::array<gui::Window *, 5> SelfServedWindows() noexcept { return under ? under->SelfServedWindows() : std::array<gui::Window *, 5>{}; }
    // A menu verify at x, y of window opens the pop-up returned (0: none).
    [[nodiscard]] virtual int PopupAreaAt(gui::Window *window, int32_t x, int32_t y) noexcept { return under ? under->PopupAreaAt(window, x, y) : 0; }
    virtual void HandleMessage(const gui::IntuiMessage &copy, int popup) noexcept { if (under) under->HandleMessage(copy, popup); }
    // While an entry opens: the polled windows' answers (non-zero: stop or
    // play another entry, whose 0-based row goes to picked), and whether a
    // message of another window asks to stop.
    [[nodiscard]] virtual int32_t PollOwnWindows(int32_t &picked) noexcept { return under ? under->PollOwnWindows(picked) : 0; }
    virtual std::array<gui::Window *, 2> PolledWindows() noexcept { return under ? under->PolledWindows() : std::array<gui::Window *, 2>{}; }
    // The signal of the windows' message port; 0 without one.
    [[nodiscard]] virtual uint32_t InputSignalMask() noexcept { return under ? under->InputSignalMask() : 0; }
    [[nodiscard]] virtual int32_t IsAbortMessage(const gui::IntuiMessage &copy) noexcept { return under ? under->IsAbortMessage(copy) : 0; }

    // ---- Main window -------------------------------------------------------------

    // Window title. Draw, scan and play tasks and the stream layer too.
    virtual void SetTitle(std::string_view text) noexcept { if (under) under->SetTitle(text); }
    // A short note where the interface shows one (the skinned ticker).
    virtual void ShowTickerText(std::string_view text) noexcept { if (under) under->ShowTickerText(text); }
    // "Init" while the interface starts.
    virtual void ShowStartingText(const char *text) noexcept { if (under) under->ShowStartingText(text); }
    // A title message ("Stopped"): the title, or the skinned ticker.
    virtual void ShowTitleMessage(const char *text) noexcept { if (under) under->ShowTitleMessage(text); }
    // Stream progress and notes; draw task and stream layer too.
    virtual void ShowProgressText(const char *text) noexcept { if (under) under->ShowProgressText(text); }
    // The time, rate and bitrate texts of TrackTexts, with a status text.
    virtual void ShowStatusText(const char *text) noexcept { if (under) under->ShowStatusText(text); }
    // An entry opened: its texts (TrackTexts), the display title.
    virtual void ShowTrackOpened(const char *title) noexcept { if (under) under->ShowTrackOpened(title); }
    virtual void ShowDisplayTitle(const char *title) noexcept { if (under) under->ShowDisplayTitle(title); }
    // The time once a second (draw task), and the rate field (draw task).
    virtual void ShowTime(const char *text, uint32_t seconds, uint32_t length) noexcept { if (under) under->ShowTime(text, seconds, length); }
    virtual void ShowStreamNote(const char *text) noexcept { if (under) under->ShowStreamNote(text); }
    virtual void ShowRate(const char *khzText) noexcept { if (under) under->ShowRate(khzText); }
    virtual void ShowPlayState() noexcept { if (under) under->ShowPlayState(); }
    virtual void ShowVolume(int32_t volume, uint32_t flags) noexcept { if (under) under->ShowVolume(volume, flags); }
    virtual void ShowBalance(int32_t panning) noexcept { if (under) under->ShowBalance(panning); }
    virtual void ShowMuteButton(int32_t mute) noexcept { if (under) under->ShowMuteButton(mute); }
    virtual void ShowPitch(int32_t pitchIndex) noexcept { if (under) under->ShowPitch(pitchIndex); }
    // The mode buttons and check marks show the record; with the ticker
    // font changed the ticker starts anew.
    virtual void ShowModes(bool tickerFontChanged) noexcept { if (under) under->ShowModes(tickerFontChanged); }
    // The skinned interface's window options from the Windows menu.
    virtual void SetBackdrop(bool backdrop) noexcept { if (under) under->SetBackdrop(backdrop); }
    virtual void SetPlaylistSizeGadget(bool on) noexcept { if (under) under->SetPlaylistSizeGadget(on); }
    // The analyser and its peaks cleared; play task too.
    virtual void ClearVis() noexcept { if (under) under->ClearVis(); }
    // The main window's animations, drawn by the draw task (WindowLock and
    // DisplayLock held): whether it shows any, the analyser emptied or one
    // analyser frame, the animation's frames, the buffer lamp; the ticker
    // moved on (WindowLock held).
    [[nodiscard]] virtual bool ShowsVis() noexcept { return under && under->ShowsVis(); }
    virtual void RestoreAnalyser() noexcept { if (under) under->RestoreAnalyser(); }
    virtual void DrawAnalyserFrame(const uint8_t *frame) noexcept { if (under) under->DrawAnalyserFrame(frame); }
    [[nodiscard]] virtual int32_t AnimFrameCount() noexcept { return under ? under->AnimFrameCount() : 0; }
    virtual void DrawAnimFrame(int32_t n) noexcept { if (under) under->DrawAnimFrame(n); }
    virtual void DrawBufferLamp() noexcept { if (under) under->DrawBufferLamp(); }
    virtual void ScrollTicker() noexcept { if (under) under->ScrollTicker(); }
    // Whether the ticker would move on the next tick (its text is wider
    // than its field).
    [[nodiscard]] virtual bool TickerMoving() noexcept { return under && under->TickerMoving(); }
    // A window's place and size (which: kBox...): true when it is open; the
    // information and Find windows report their stored boxes when closed.
    virtual bool WindowPosition(int which, int32_t &x, int32_t &y) noexcept { return under && under->WindowPosition(which, x, y); }
    virtual bool WindowSize(int which, int32_t &w, int32_t &h) noexcept { return under && under->WindowSize(which, w, h); }
    [[nodiscard]] virtual int32_t PlaylistButtonRows() noexcept { return under ? under->PlaylistButtonRows() : 0; }

    // ---- Equaliser window --------------------------------------------------------

    // Open (activated) and closed with its toggle button; ShowEqualizer
    // of an open system-style window brings it to the front.
    virtual void ShowEqualizer() noexcept { if (under) under->ShowEqualizer(); }
    virtual void CloseEqualizer() noexcept { if (under) under->CloseEqualizer(); }
    // As the settings ask: opened when closed, closed when open. A
    // system-style window already open comes to the front and becomes
    // active; a skinned one stays where it is.
    virtual void MatchEqualizer(bool open) noexcept { if (under) under->MatchEqualizer(open); }
    virtual void ToggleEqualizer() noexcept { if (under) under->ToggleEqualizer(); }
    // The switch, sliders and curve show the record.
    virtual void ShowEqualizerValues() noexcept { if (under) under->ShowEqualizerValues(); }
    virtual void ShowEqBand(int band, int32_t value, uint32_t flags) noexcept { if (under) under->ShowEqBand(band, value, flags); }
    virtual void ShowPreamp(int32_t value) noexcept { if (under) under->ShowPreamp(value); }
    virtual void ShowEqGraph(int32_t preamp, const int32_t (&bands)[10]) noexcept { if (under) under->ShowEqGraph(preamp, bands); }

    // ---- Playlist window ---------------------------------------------------------

    // Opens it: 1 when a skinned one opened, 0 otherwise.
    virtual int ShowPlaylist(bool activate, bool lightButton) noexcept { return under ? under->ShowPlaylist(activate, lightButton) : 0; }
    virtual void ClosePlaylist() noexcept { if (under) under->ClosePlaylist(); }
    virtual void MatchPlaylist(bool open) noexcept { if (under) under->MatchPlaylist(open); }
    virtual void TogglePlaylist() noexcept { if (under) under->TogglePlaylist(); }
    // The list shows the whole selection moved, not only the entry under
    // the cursor, when more than one is selected.
    [[nodiscard]] virtual bool ListSelectionOnly() noexcept { return under && under->ListSelectionOnly(); }
    // The list drawn anew after it changed; draw and scan tasks too, with
    // PlaylistLock held.
    virtual void RedrawPlaylist(Playlist *list) noexcept { if (under) under->RedrawPlaylist(list); }
    // The gadget's labels taken anew (also while it is hidden).
    virtual void SetPlaylistLabels(Playlist *list) noexcept { if (under) under->SetPlaylistLabels(list); }
    // The list emptied by a stop: the interface says "no file" at once
    // where it shows no other sign of it.
    virtual void ShowListEmptied() noexcept { if (under) under->ShowListEmptied(); }
    // The skinned list's drawing only (after drops, an empty list).
    virtual void RedrawSkinnedPlaylist() noexcept { if (under) under->RedrawSkinnedPlaylist(); }
    // The current entry's length changed (draw task, no lock held).
    virtual void ShowEntryLength() noexcept { if (under) under->ShowEntryLength(); }
    // The current entry (1-based, 0 none) in view.
    virtual void ShowCurrentEntry(Playlist *list, int32_t current, int32_t count, bool stream) noexcept { if (under) under->ShowCurrentEntry(list, current, count, stream); }
    // A found entry (0-based, -1 none) in view.
    virtual void ShowFoundEntry(Playlist *list, long found) noexcept { if (under) under->ShowFoundEntry(list, found); }
    // The sort key picked from a pop-up, 0 for none.
    [[nodiscard]] virtual int PickSortKey() noexcept { return under ? under->PickSortKey() : 0; }
    // The list shows the scan task's totals as a text (ShowScanTotals,
    // scan task, WindowLock held) rather than in its labels.
    [[nodiscard]] virtual bool ShowsScanTotals() noexcept { return under && under->ShowsScanTotals(); }
    virtual void ShowScanTotals(std::string_view text) noexcept { if (under) under->ShowScanTotals(text); }

    // ---- Information window ------------------------------------------------------

    [[nodiscard]] virtual bool InfoWindowOpen() noexcept { return under && under->InfoWindowOpen(); }
    virtual void OpenInfoWindow(bool activate) noexcept { if (under) under->OpenInfoWindow(activate); }
    virtual void CloseInfoWindow() noexcept { if (under) under->CloseInfoWindow(); }
    // The texts again; draw task too (tags null: the play task's record;
    // texts null: the property rows stay; bufferOnly: the buffer row).
    virtual void UpdateInfoWindow(const TrackTags *tags, const InfoTextsRecord *texts, bool bufferOnly) noexcept { if (under) under->UpdateInfoWindow(tags, texts, bufferOnly); }
    virtual void RefreshInfoWindow() noexcept { if (under) under->RefreshInfoWindow(); }

    // ---- Find window ---------------------------------------------------------------

    [[nodiscard]] virtual bool FindWindowOpen() noexcept { return under && under->FindWindowOpen(); }
    virtual void OpenFindWindow(bool activate) noexcept { if (under) under->OpenFindWindow(activate); }
    virtual void CloseFindWindow() noexcept { if (under) under->CloseFindWindow(); }

protected:
    friend void InstallInterfaces(PlayerInterface *, PlayerInterface *) noexcept;
    // The interface this one lies over; set by InstallInterfaces.
    PlayerInterface *under = nullptr;
};

// Window boxes for WindowBox.
enum : int { kBoxMain, kBoxEqualizer, kBoxPlaylist, kBoxInfo, kBoxFind };

// The program's two interfaces, both kept for the life of the program; the
// skinned one lies over the system-style one (one that already lies over
// another keeps it). Null: a quiet interface that does nothing.
void InstallInterfaces(PlayerInterface *skinned, PlayerInterface *systemStyle) noexcept;
// The interface in use: the one Main.SkinFlag names, which is set when the
// user interface starts and again at its restart. Any task.
[[nodiscard]] PlayerInterface &Ui() noexcept;
