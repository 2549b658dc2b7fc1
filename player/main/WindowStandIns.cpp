// Plain bodies for the window operations until the system-style windows
// and the skinned interface exist: both interfaces' main window is one
// plain window of the window layer on the main loop's window port, so that
// the program starts, runs and can be closed, also headless. Everything
// else does nothing.
#include "player/main/WindowServices.h"

#include "player/main/Config.h"
#include "player/main/DeferredFlags.h"
#include "player/main/Resources.h"
#include "player/core/Semaphores.h"
#include "player/playback/PlayTaskServices.h"

#include <atomic>
#include <string>

namespace {

constexpr std::string_view kMainTitle = "Tarnvale";

// One window serves both interfaces, and skinned tells which of them it was opened for. The
// pointer is atomic because MainOf loads it without WindowLock. The flag has no meaning while main
// is null, so closing leaves it as it is.
struct StandInWindows {
    std::atomic<gui::Window *> main{nullptr};
    bool skinned = false;
};
StandInWindows gWindows;

// A window that is already open is returned unchanged, even if it was opened for the other
// interface. Changing interfaces therefore needs the close first: after CreateMainWindow,
// OpenSkinGUI alone would return 0 while SkinMainWindow still gave null.
gui::Window *OpenPlainMainWindow(bool skinned) noexcept
{
    if (gui::Window *open = gWindows.main.load())
        return open;
    gui::NewWindow nw;
    nw.left = 0;
    nw.top = 0;
    nw.width = 275;
    nw.height = 116;
    // Only the close gadget and key presses send messages.
    nw.idcmp = gui::IDCMP_CLOSEWINDOW | gui::IDCMP_RAWKEY;
    nw.title = std::string(kMainTitle);
    // Screen and port come from Resources, which must be filled before the window is opened. The
    // messages then arrive at the port that PlainPollOpenAbort empties.
    nw.screen = Resources.Screen;
    nw.port = Resources.WindowPort;
    gui::Window *window = gui::OpenWindow(nw);
    // The draw task only looks at the window under WindowLock.
    ObtainWindowLock();
    // A failed open stores null here, so MainOf goes on reporting no window.
    gWindows.main = window;
    gWindows.skinned = skinned;
    ReleaseWindowLock();
    return window;
}

// The pointer is taken out under the lock and the window closed after it. A task that looks under
// WindowLock sees either the open window or null, and a second call finds null and does nothing.
void ClosePlainMainWindow() noexcept
{
    ObtainWindowLock();
    gui::Window *window = gWindows.main.exchange(nullptr);
    ReleaseWindowLock();
    if (window)
        gui::CloseWindow(window);
}

// Null means closed or owned by the other interface. After CreateMainWindow, MainOf(false) gives
// the window and MainOf(true) gives null, so the skinned operations built on it do nothing.
gui::Window *MainOf(bool skinned) noexcept
{
    gui::Window *window = gWindows.main.load();
    return window && gWindows.skinned == skinned ? window : nullptr;
}

// The outputs stay untouched, as the getters promise for a window that is not open.
bool NoWindowBox(int32_t &, int32_t &) noexcept { return false; }
void NoWindowChange(bool) noexcept {}
void NoSkinReload(std::string_view) noexcept {}

void PlainSetWindowScreenTitles(const char *text) noexcept
{
    // A string_view must not be built from a null pointer, so null becomes an empty title.
    const std::string_view title = text ? text : "";
    // Of these three calls only the first changes something here, and only while the system-style
    // main window is open.
    SetMainWindowScreenTitle(title);
    SetPlaylistWindowScreenTitle(title);
    SetEqWindowScreenTitle(title);
}

int32_t PlainPollOpenAbort(int32_t &picked) noexcept
{
    // No row can be picked here, so the caller always gets -1.
    picked = -1;
    // Until the windows' input dispatch is there, only the close gadget
    // counts: it ends the program, so the open is not waited for.
    int32_t answer = 0;
    // The loop runs until the port is empty, also after a close message, so that every waiting
    // message is answered. Key presses are dropped.
    while (exec::Message *m = exec::GetMsg(Resources.WindowPort)) {
        const auto *msg = static_cast<gui::IntuiMessage *>(m);
        if (msg->cls == gui::IDCMP_CLOSEWINDOW) {
            // Setting the flag as well as the answer stops the open now and leaves the wish to
            // quit for the main loop.
            Deferred.QuitRequest = 1;
            answer = 1;
        }
        // The message belongs to its sender again after the reply, so its class is read before
        // this.
        exec::ReplyMsg(m);
    }
    return answer;
}

uint32_t PlainWindowPortMask() noexcept
{
    return exec::PortSignalMask(Resources.WindowPort);
}

void NoPlaylistUrl(const char *, bool) noexcept {}

// The operations that InstallWindowStandInOps can swap at run time. Those outside this table have
// fixed bodies below.
constexpr WindowStandInOps kPlainOps = {
    .getEqWindowPosition = NoWindowBox,
    .getPlaylistWindowPosition = NoWindowBox,
    .getPlaylistWindowSize = NoWindowBox,
    .showEqualizerWindow = NoWindowChange,
    .showPlaylistWindow = NoWindowChange,
    .reloadSkin = NoSkinReload,
    .setWindowScreenTitles = PlainSetWindowScreenTitles,
    .pollOpenAbort = PlainPollOpenAbort,
    .windowPortMask = PlainWindowPortMask,
    .loadPlaylistUrl = NoPlaylistUrl,
};
// Never null: it starts with the plain table, and installing null puts that table back.
std::atomic<const WindowStandInOps *> gOps{&kPlainOps};

const WindowStandInOps &Ops() noexcept
{
    // The acquire load pairs with the release store in InstallWindowStandInOps, so a task that
    // sees a new table also sees its contents.
    return *gOps.load(std::memory_order_acquire);
}

} // namespace

// Only the pointer is kept, so the table must stay alive while it is installed. Every member must
// be set, because the forwarding functions call them without a test.
void InstallWindowStandInOps(const WindowStandInOps *ops) noexcept
{
    gOps.store(ops ? ops : &kPlainOps, std::memory_order_release);
}

// A replacement can start as a copy of this table, so the operations it does not change keep a
// working body.
const WindowStandInOps &PlainWindowStandInOps() noexcept
{
    return kPlainOps;
}

// ---- Both interfaces ---------------------------------------------------------

bool GetDefaultScreenMetrics(ScreenMetrics &metrics) noexcept
{
    // The headless display: 8x8 font, thin borders.
    metrics = ScreenMetrics{4, 4, 11, 2, 8, 8, 8};
    // The fixed measures do not depend on an open screen, so this cannot fail.
    return true;
}

// The plain window's place is not reported even while it is open; callers keep the values they
// had.
bool GetMainWindowPosition(int32_t &, int32_t &) noexcept { return false; }
bool GetEqWindowPosition(int32_t &x, int32_t &y) noexcept { return Ops().getEqWindowPosition(x, y); }
bool GetPlaylistWindowPosition(int32_t &x, int32_t &y) noexcept { return Ops().getPlaylistWindowPosition(x, y); }
bool GetPlaylistWindowSize(int32_t &width, int32_t &height) noexcept
{
    return Ops().getPlaylistWindowSize(width, height);
}
// The stored setting answers, whether or not a playlist window is open.
int32_t GetPlaylistButtonRows() noexcept { return Config.Current.PLWinR; }
// Closed windows report the stored boxes.
bool GetInfoWindowPosition(int32_t &x, int32_t &y) noexcept
{
    // The outputs are filled although the result is false. Here false means closed, not that the
    // values are missing.
    x = Config.Current.InfoWinX;
    y = Config.Current.InfoWinY;
    return false;
}
bool GetInfoWindowSize(int32_t &width, int32_t &height) noexcept
{
    width = Config.Current.InfoWinW;
    height = Config.Current.InfoWinH;
    return false;
}
bool GetFindWindowPosition(int32_t &x, int32_t &y) noexcept
{
    x = Config.Current.FindWinX;
    y = Config.Current.FindWinY;
    return false;
}
bool GetFindWindowSize(int32_t &width, int32_t &height) noexcept
{
    width = Config.Current.FindWinW;
    height = Config.Current.FindWinH;
    return false;
}

// This and the other one-line forwards fetch the table anew on each call, so a newly installed one
// counts from the next call.
void ShowEqualizerWindow(bool open) noexcept { Ops().showEqualizerWindow(open); }
void ShowPlaylistWindow(bool open) noexcept { Ops().showPlaylistWindow(open); }
void ReloadSkin(std::string_view path) noexcept { Ops().reloadSkin(path); }
void RefreshSettingsDisplays(bool) noexcept {}

void UpdateMenuStates() noexcept {}
void SetWindowScreenTitles(const char *text) noexcept { Ops().setWindowScreenTitles(text); }
void RefreshInfoWindow() noexcept {}

int32_t PollOpenAbort(int32_t &picked) noexcept { return Ops().pollOpenAbort(picked); }
uint32_t WindowPortMask() noexcept { return Ops().windowPortMask(); }

// There is no requester, so no files are ever taken.
bool OpenFilesRequest() noexcept { return false; }
void LoadPlaylistUrl(const char *url, bool replace) noexcept { Ops().loadPlaylistUrl(url, replace); }

// ---- System-style windows --------------------------------------------------

int OpenReActionClasses(uint32_t version) noexcept
{
    // The classes are our own widget set; they are there when the window
    // layer is.
    exec::Library *lib = exec::OpenLibrary("window.class", version);
    if (!lib)
        return 0;
    // The open was only a test. Nothing stays held, which is why CloseReActionClasses has nothing
    // to release.
    exec::CloseLibrary(lib);
    return 1;
}
void CloseReActionClasses() noexcept {}

void LoadMainWindowImages(gui::Screen *) noexcept {}
void FreeMainWindowImages() noexcept {}
void LoadPlaylistImages(gui::Screen *) noexcept {}
void FreePlaylistImages() noexcept {}
void LoadFindWindowImages(gui::Screen *) noexcept {}
void FreeFindWindowImages() noexcept {}

void CreateMainWindow(gui::Screen *, locale::Catalog *) noexcept
{
    (void)OpenPlainMainWindow(false);
}
gui::Window *MainWindow() noexcept { return MainOf(false); }
void CloseMainWindow() noexcept
{
    // The test keeps a system-style close from taking away a window opened for the skinned
    // interface.
    if (MainOf(false))
        ClosePlainMainWindow();
}
// Hiding is a full close. ShowMainWindow then opens a new window, at the starting place and with
// the starting title, so a text set before is lost.
void HideMainWindow() noexcept { CloseMainWindow(); }
gui::Window *ShowMainWindow() noexcept { return OpenPlainMainWindow(false); }
void CreateMainWindowMenus(gui::Screen *, locale::Catalog *) noexcept {}
void FreeMainWindowMenus() noexcept {}
uint32_t HandleMainWindow() noexcept { return 0; }
int PollMainWindowAbort() noexcept { return 0; }

void SetMainWindowTitle(std::string_view text) noexcept
{
    // The nullopt stands for the screen title, which this call does not set; the next function
    // does the reverse.
    if (gui::Window *window = MainOf(false))
        gui::SetWindowTitles(window, text, std::nullopt);
}
void SetMainWindowScreenTitle(std::string_view text) noexcept
{
    if (gui::Window *window = MainOf(false))
        gui::SetWindowTitles(window, std::nullopt, text);
}
void SetTimeField(std::string_view) noexcept {}
void SetFrequencyField(std::string_view) noexcept {}
void SetBitrateField(std::string_view) noexcept {}
void SetLayerField(std::string_view) noexcept {}
void SetPositionRange(uint32_t, uint32_t) noexcept {}
void SetPositionScroller(uint32_t) noexcept {}
void SetVolumeSlider(int32_t) noexcept {}
void RefreshVolumeButton(int32_t) noexcept {}
bool GetMainWindowSize(int32_t &width, int32_t &height) noexcept
{
    // Only the system-style window counts. With the skinned one open the result is false and the
    // outputs stay as they were.
    gui::Window *window = MainOf(false);
    if (!window)
        return false;
    const gui::WindowBox box = gui::GetWindowBox(window);
    width = box.width;
    height = box.height;
    return true;
}

void OpenInfoWindow(gui::Screen *, locale::Catalog *, bool) noexcept {}
void CloseInfoWindow() noexcept {}
void HideInfoWindow() noexcept {}
// Null tells the caller that no window came up; the Show and Open functions of the other missing
// windows answer the same way.
gui::Window *ShowInfoWindow() noexcept { return nullptr; }
int HandleInfoWindow(uint32_t &) noexcept { return 0; }
void UpdateInfoWindow(gui::Screen *, locale::Catalog *, const TrackTags *, const InfoTexts *) noexcept {}
void UpdateInfoWindowBuffer(gui::Screen *, locale::Catalog *, const TrackTags *, const InfoTexts *) noexcept {}

void CreateEqWindow(gui::Screen *, locale::Catalog *, bool) noexcept {}
void CloseEqWindow() noexcept {}
void HideEqWindow() noexcept {}
gui::Window *ShowEqWindow() noexcept { return nullptr; }
int HandleEqWindow(uint32_t &) noexcept { return 0; }
void SetEqWindowScreenTitle(std::string_view) noexcept {}

void CreatePlaylistWindow(gui::Screen *, locale::Catalog *, bool) noexcept {}
void ClosePlaylistWindow() noexcept {}
void HidePlaylistWindow() noexcept {}
gui::Window *OpenPlaylistWindow() noexcept { return nullptr; }
int HandlePlaylistWindow(uint32_t &) noexcept { return 0; }
int PollPlaylistWindowAbort(uint16_t &) noexcept { return 0; }
void SetPlaylistLabels(Playlist *) noexcept {}
void MakePlaylistEntryVisible(int32_t) noexcept {}
void SetPlaylistButtonsDisabled(bool) noexcept {}
void SetPlaylistWindowScreenTitle(std::string_view) noexcept {}

void CreateFindWindow(gui::Screen *, locale::Catalog *, bool) noexcept {}
void CloseFindWindow() noexcept {}
void HideFindWindow() noexcept {}
gui::Window *ShowFindWindow() noexcept { return nullptr; }
int HandleFindWindow(uint32_t &) noexcept { return 0; }

// ---- Skinned interface --------------------------------------------------------

void InitSkinState() noexcept {}
int LoadSkin(gui::Screen *) noexcept { return 1; }
void UnloadSkin() noexcept {}
void AllocSkinPens(gui::Screen *) noexcept {}
void FreeSkinPens(gui::Screen *) noexcept {}
// The result is turned round: 0 for an open window, 1 for a failed open.
int OpenSkinGUI() noexcept { return OpenPlainMainWindow(true) ? 0 : 1; }
// Also the parent for ShowSystemRequester, which gets null here while no skinned main window is
// open.
gui::Window *SkinMainWindow() noexcept { return MainOf(true); }
gui::Window *SkinEqWindow() noexcept { return nullptr; }
gui::Window *SkinPlaylistWindow() noexcept { return nullptr; }
void CloseSkinMainWindow() noexcept
{
    // The counterpart of CloseMainWindow: a window opened for the system-style interface stays
    // open.
    if (MainOf(true))
        ClosePlainMainWindow();
}
// Returns 0 although nothing opens. Whether the window exists is told by SkinEqWindow, which stays
// null; the playlist pair below works the same way.
int OpenSkinEqWindow() noexcept { return 0; }
void CloseSkinEqWindow() noexcept {}
int OpenSkinPlaylistWindow() noexcept { return 0; }
void CloseSkinPlaylistWindow() noexcept {}
void ReopenSkinWindows() noexcept {}
void AddSkinPlaylistSizeGadget() noexcept {}
void RemoveSkinPlaylistSizeGadget() noexcept {}
void SetSkinBackdrop(bool) noexcept {}
void CreateSkinMenus() noexcept {}
void FreeSkinMenus() noexcept {}
void UpdateSkinPopupChecks() noexcept {}

void HandleSkinMainWindow(const gui::IntuiMessage &) noexcept {}
void HandleSkinPlaylistWindow(const gui::IntuiMessage &) noexcept {}
void HandleSkinEqWindow(const gui::IntuiMessage &) noexcept {}
int IsSkinMainAbortEvent(const gui::IntuiMessage &) noexcept { return 0; }
int IsSkinPlaylistAbortEvent(const gui::IntuiMessage &) noexcept { return 0; }
int SkinMainPopupArea(int32_t, int32_t) noexcept { return 0; }
void HandleSkinPopupMenu(int) noexcept {}
int ShowSkinSortPopup() noexcept { return 0; }
void GetSkinPlaylistView(int32_t &top, int32_t &rows) noexcept
{
    // An empty view: no rows are shown, in line with SkinPlaylistWindow being null and
    // SkinnedPlaylistOpen therefore false.
    top = 0;
    rows = 0;
}
void SetSkinPlaylistTop(int32_t) noexcept {}

void DrawSkinTime(const char *, const char *, const char *, const char *message) noexcept
{
    // Time, rate and bitrate are dropped because there is no display for them. A null message
    // leaves the last text standing.
    if (message)
        ShowSkinTickerMessage(message);
}
void ShowSkinTickerMessage(std::string_view text) noexcept
{
    // The window title takes the ticker's place, so stream texts sent through DrawSkinTime can be
    // read there. Without a skinned window the text is dropped.
    if (gui::Window *window = MainOf(true))
        gui::SetWindowTitles(window, text, std::nullopt);
}
void ClearSkinTickerArea() noexcept {}
void ScrollSkinTicker() noexcept {}
void DrawSkinText(gui::RastPort *, std::string_view, int, int32_t, int32_t, int32_t, int32_t) noexcept {}
void DrawSkinPlayStatus() noexcept {}
void DrawSkinBufferIndicator() noexcept {}
void DrawSkinVolume(uint16_t, uint32_t) noexcept {}
void DrawSkinBalance(int32_t) noexcept {}
void SetSkinButtonState(int, int) noexcept {}
void DrawSkinToggleButtons() noexcept {}
void ShowSkinPitch(int32_t) noexcept {}
void DrawSkinMainTitleBar(int) noexcept {}
void DrawSkinEqTitleBar(int) noexcept {}
void DrawSkinPlaylistTitleBar(int) noexcept {}

void ClearVis() noexcept {}
void ResetVisPeaks() noexcept {}

void DrawSkinEqWindow() noexcept {}
void DrawSkinEqBand(int, int32_t, uint32_t) noexcept {}
void DrawSkinPreamp(int32_t) noexcept {}
void DrawSkinEqGraph(int32_t, const int32_t (&)[10]) noexcept {}

// No skinned playlist window exists here, so the list operations from here to the end have nothing
// to draw or change.
void DrawSkinPlaylist(int32_t) noexcept {}
void DrawSkinPlaylistTime() noexcept {}
void ShowSkinPlaylistEntry(int32_t) noexcept {}
void RemoveSkinPlaylistEntries(int) noexcept {}


