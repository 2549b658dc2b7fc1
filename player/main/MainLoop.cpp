// The user-interface run and the main loop of the player.
#include "player/main/Startup.h"

#include "player/main/ArexxHost.h"
#include "player/main/Config.h"
#include "player/main/ConfigServices.h"
#include "player/main/DeferredFlags.h"
#include "player/main/HelperTasks.h"
#include "player/main/MainRequests.h"
#include "player/main/PlaybackControl.h"
#include "player/main/PrefsExchange.h"
#include "player/main/Resources.h"
#include "player/main/Semaphores.h"
#include "player/main/StartFiles.h"
#include "player/main/TrackInfoTexts.h"
#include "player/playback/PlayTaskServices.h"
#include "player/main/WindowServices.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "platform/application/Application.h"
#include "platform/dos/Dos.h"
#include "platform/gui/Gui.h"

#include <chrono>

namespace {

constexpr const char *kNoFileText = "Tarnvale: no file";
constexpr const char *kWelcomeText =
    "Welcome! This seems to be the first time you start Tarnvale.\n\n"
    "Now it's time to configure Tarnvale to your personal preferences.\n\n"
    "Once you've saved the settings this requester will not appear again.";
// How long the start waits for the first entry to open; a break ends it.
constexpr std::chrono::seconds kOpenLimit{180};

// The id selects the translation, and builtIn is the text handed back when the catalog has no
// string for it.
const char *CatalogText(int32_t id, const char *builtIn) noexcept
{
    return locale::GetCatalogStr(Resources.Catalog, id, builtIn);
}

// The order is what counts: index 0 is Eq060 and index 9 is Eq16k, and ApplyEqSettings receives
// the bands by position alone. A band added or moved here must keep that order.
void EqValues(int32_t (&bands)[10]) noexcept
{
    const ConfigRecord &r = Config.Current;
    const int32_t values[10] = {r.Eq060, r.Eq170, r.Eq310, r.Eq600, r.Eq1k0,
                                r.Eq3k0, r.Eq6k0, r.Eq12k, r.Eq14k, r.Eq16k};
    for (int i = 0; i < 10; ++i)
        bands[i] = values[i];
}

void ApplyCurrentEq() noexcept
{
    int32_t bands[10];
    EqValues(bands);
    ApplyEqSettings(Config.Current.EqPre, bands);
}

// Opens the windows of the active interface: 0 on success.
int OpenPlayerWindows() noexcept
{
    if (Main.SkinFlag)
        return OpenSkinGUI();
    CreateMainWindow(Resources.Screen, Resources.Catalog);
    return MainWindow() ? 0 : 1;
}

// SkinFlag must still have the value it had when the windows were opened, as it alone decides
// which kind is closed.
void ClosePlayerWindows() noexcept
{
    if (Main.SkinFlag) {
        // The AppWindow is registered on the skinned window, so it has to go before that window is
        // closed. Clearing the pointer keeps a second call from removing it twice.
        if (Main.MainAppWindow) {
            (void)gui::RemoveAppWindow(static_cast<gui::AppWindow *>(Main.MainAppWindow));
            Main.MainAppWindow = nullptr;
        }
        CloseSkinMainWindow();
    } else {
        CloseMainWindow();
    }
}

// Opens the current entry and plays it. FIXME(5): the playback control's
// LoadCurrentEntry and StartPlayback take this over.
void PlayCurrentEntry() noexcept
{
    // With no entry there is nothing to open, and with no signal mask the wait below could end
    // only by a break or after the full 180 seconds.
    if (Playback.EntryCount == 0 || Playback.OpenDoneSignal == 0)
        return;
    Playback.CurrentIndex = 1;
    ObtainPlaylistLock();
    SetCurrentEntry(*Main.List, 1);
    ReleasePlaylistLock();
    SendPlayCommand(PlayCommandCode::Open, 0);
    // The result holds the bits that arrived and is 0 when the limit ran out.
    const uint32_t got =
        exec::WaitFor(Playback.OpenDoneSignal | exec::SIGBREAKF_CTRL_C, kOpenLimit);
    // The wait has consumed the break, so the main loop would not see it again; the flag carries
    // it on.
    if (got & exec::SIGBREAKF_CTRL_C)
        Deferred.QuitRequest = 1;
    // EntryOpen decides, not the signal: after a failed open or a timeout there may be nothing to
    // start.
    if (PlayGlobals.EntryOpen)
        SendPlayCommand(PlayCommandCode::Start, 0);
}

// Chooses one of three starts: the welcome and the preferences on a first start, the entries
// already in the list, or a file found beside the program's current directory. On a first start
// the given entries are not played. The AutoQuit and plug-in steps at the end follow whichever was
// chosen.
void StartEntries() noexcept
{
    if (Main.FirstStart) {
        (void)ShowRequester(CatalogText(3, kWelcomeText), CatalogText(25, "_OK"));
        (void)StartPrefsEditor();
    } else if (Playback.EntryCount > 0) {
        // A list read from a playlist file plays only with ListAutoPlay;
        // else a restored position is opened and waits.
        if (ListFiles.ListFromFile == 0 || Config.Current.ListAutoPlay == 1)
            PlayCurrentEntry();
        else if (Main.PositionRestored)
            (void)LoadCurrentEntry();
    } else if (!Main.Args.AutoQuit) {
        // The name is relative, so it is looked up in the current directory. A missing file gives
        // an empty lock, and the list stays empty.
        dos::FileLock start = dos::Lock("start.mp3", dos::SHARED_LOCK);
        if (start) {
            // The entry gets the full name from the lock, so it does not depend on the current
            // directory later.
            const std::string path = dos::NameFromLock(start);
            ObtainPlaylistLock();
            if (EntryPtr entry = NewEntry()) {
                SetEntryInfo(*entry, path.c_str(), nullptr, 0);
                AppendEntry(*Main.List, std::move(entry));
            }
            // The count must be renewed before PlayCurrentEntry, which returns at once while it is
            // 0.
            Playback.EntryCount = static_cast<uint32_t>(CountEntries(*Main.List));
            ReleasePlaylistLock();
            PlayCurrentEntry();
        }
    }
    // With AutoQuit and nothing open, this makes RunMainLoop return before its first wait.
    if (Main.Args.AutoQuit && PlayGlobals.EntryOpen == 0)
        Deferred.QuitRequest = 1;
    if (!Main.Args.Plugin.empty())
        StartNamedPlugin(Main.Args.Plugin);
}

void RegisterWithApplicationService() noexcept
{
    // Opened only to learn whether the service is there in version 53 or later, and closed again
    // at once. Without it ApplicationID is not set here and the player runs unregistered.
    exec::Library *lib = exec::OpenLibrary(application::kLibraryName, 53);
    if (!lib)
        return;
    exec::CloseLibrary(lib);
    application::Registration tags;
    tags.urlIdentifier = "tarnvale.player";
    tags.description = CatalogText(33, "Multi-format audio player");
    tags.hasPrefsWindow = true;
    Main.ApplicationID = application::RegisterApplication("Tarnvale", tags);
    if (Main.ApplicationID != 0)
        Main.ApplicationPort = application::GetApplicationPort(Main.ApplicationID);
}

// Only sets flags; DoDeferredWork acts on the hide and show requests at the end of the same pass,
// and the loop condition sees the quit.
void HandleApplicationMessages() noexcept
{
    // One signal can stand for several messages, so the port is read until it is empty.
    while (exec::Message *m = exec::GetMsg(Main.ApplicationPort)) {
        auto *msg = static_cast<application::ApplicationMessage *>(m);
        switch (msg->type) {
        case application::APPLIBMT_Quit:
        case application::APPLIBMT_ForceQuit:
            Deferred.QuitRequest = 1;
            break;
        case application::APPLIBMT_Hide:
            Deferred.IconifyRequest = 1;
            break;
        case application::APPLIBMT_Unhide:
        case application::APPLIBMT_ToFront:
        case 105:
            Deferred.UniconifyRequest = 1;
            break;
        }
        // The reply comes last because the message goes back to its sender and must not be read
        // afterwards.
        exec::ReplyMsg(msg);
    }
}

// The windows' shared port. FIXME(5): the input dispatch of the windows
// takes this over; until then the close gadget ends the program.
void HandleWindowPort() noexcept
{
    while (exec::Message *m = exec::GetMsg(Resources.WindowPort)) {
        auto *msg = static_cast<gui::IntuiMessage *>(m);
        // The class is read before the reply, after which the message is no longer ours.
        if (msg->cls == gui::IDCMP_CLOSEWINDOW)
            Deferred.QuitRequest = 1;
        exec::ReplyMsg(msg);
    }
}

// Takes no action on the messages, but returns each one so that its sender can reuse or free it. A
// port that was not created is accepted as null.
void ReplyAll(exec::MsgPort *port) noexcept
{
    if (!port)
        return;
    while (exec::Message *m = exec::GetMsg(port))
        exec::ReplyMsg(m);
}

// Request bits in their fixed order.
void HandleRequests(uint32_t bits) noexcept
{
    // One call can carry several bits. If a track's end and the next one's start arrive together,
    // the end is handled first.
    if (bits & (1u << kRequestTrackFinished))
        OnTrackFinished();
    if (bits & (1u << kRequestTrackStarted))
        OnTrackStarted();
    if (bits & (1u << kRequestStreamInfo))
        PublishStreamTitle();
    if (bits & (1u << kRequestEqualizer))
        ApplyCurrentEq();
}

// Called at the end of a main loop pass, when the handlers' message loops have finished, so a
// window asked to close is not closed from inside the loop reading its port. Each flag is a plain
// on or off: several requests before the call cause one action.
void DoDeferredWork() noexcept
{
    DeferredFlags &d = Deferred;
    if (d.CloseInfoRequest) {
        CloseInfoWindow();
        d.CloseInfoRequest = 0;
    }
    if (d.ClosePlaylistRequest) {
        // The button state changes before the redraw, so the toggle buttons are drawn with the
        // playlist already marked as closed.
        SetSkinButtonState(9, 0);
        if (Main.SkinFlag) {
            DrawSkinToggleButtons();
            CloseSkinPlaylistWindow();
        } else {
            ClosePlaylistWindow();
        }
        d.ClosePlaylistRequest = 0;
    }
    if (d.CloseEqRequest) {
        SetSkinButtonState(8, 0);
        if (Main.SkinFlag) {
            DrawSkinToggleButtons();
            CloseSkinEqWindow();
        } else {
            CloseEqWindow();
        }
        d.CloseEqRequest = 0;
    }
    if (d.CloseFindRequest) {
        CloseFindWindow();
        d.CloseFindRequest = 0;
    }
    // These are cleared first, so that their action may ask again.
    if (d.IconifyRequest) {
        d.IconifyRequest = 0;
        if (Main.ApplicationID)
            application::SetApplicationHidden(Main.ApplicationID, true);
    }
    if (d.UniconifyRequest) {
        d.UniconifyRequest = 0;
        if (Main.ApplicationID)
            application::SetApplicationHidden(Main.ApplicationID, false);
        // The window can be null here, for instance when it has not been opened; then only the
        // hidden state changes.
        if (gui::Window *window = Main.SkinFlag ? SkinMainWindow() : MainWindow()) {
            gui::WindowToFront(window);
            gui::ActivateWindow(window);
        }
    }
    if (d.MenuRebuildRequest) {
        d.MenuRebuildRequest = 0;
        // The menus are rebuilt for the window that exists, not by SkinFlag. The old ones are
        // freed before new ones are created.
        if (SkinMainWindow()) {
            FreeSkinMenus();
            CreateSkinMenus();
        }
        if (MainWindow()) {
            FreeMainWindowMenus();
            CreateMainWindowMenus(Resources.Screen, Resources.Catalog);
        }
    }
    if (d.SkinReopenRequest) {
        d.SkinReopenRequest = 0;
        ReopenSkinWindows();
    }
}

// The one fallback from a skinned window that cannot open.
bool HandleWindowFailure() noexcept
{
    // The fallback happens at most once. A failure without a skin ends the start with a requester;
    // a failure after the fallback ends it without a second one, since the user has already been
    // told. Both release the resources before returning false.
    if (Deferred.GuiFallbackCount > 0 || !Main.SkinFlag) {
        if (!Main.SkinFlag && Deferred.GuiFallbackCount == 0)
            (void)ShowRequester(CatalogText(15, "Can't open window!"), CatalogText(26, "_Cancel"));
        FreeFindWindowImages();
        ReleaseResources();
        return false;
    }
    (void)ShowRequester(CatalogText(16, "Can't open window!\nProbably some skin elements couldn't be "
                                        "loaded\nbecause of missing or wrong datatypes."),
                        CatalogText(26, "_Cancel"));
    // The flag must change before StartUserInterface runs again, as it selects the images to load
    // and the windows to open.
    Main.SkinFlag = 0;
    Config.Current.SkinDisplay = 0;
    Deferred.GuiRestartRequest = 1;
    // Counted before the nested start, which can come back into this function. With the count at 1
    // that second visit returns false, so the recursion goes no deeper.
    ++Deferred.GuiFallbackCount;
    FreeFindWindowImages();
    FreeMainWindowImages();
    FreePlaylistImages();
    // StartUserInterface calls InitResources again, so everything from the first attempt is
    // released before it.
    ReleaseResources();
    return StartUserInterface();
}

} // namespace

// On false the resources have already been released. On true they and the windows are still held,
// even when the tasks failed to start, so ShutDownUserInterface still has work to do.
bool StartUserInterface() noexcept
{
    Deferred.GuiRestartRequest = 0;
    if (!InitResources()) {
        ReleaseResources();
        return false;
    }
    if (!Main.SkinFlag) {
        LoadMainWindowImages(Resources.Screen);
        LoadPlaylistImages(Resources.Screen);
    }
    LoadFindWindowImages(Resources.Screen);
    ApplyCurrentEq();
    if (OpenPlayerWindows() != 0)
        return HandleWindowFailure();
    if (Main.SkinFlag)
        ShowSkinTickerMessage(CatalogText(339, "Init"));
    else
        SetMainWindowTitle(CatalogText(339, "Init"));
    if (!StartTasks()) {
        // No process runs without its buffers: the program ends.
        Main.ExitCode = kExitFatal;
        // Returning true with the quit flag set lets RunMainLoop fall straight through, so the
        // open windows go through the normal shutdown.
        Deferred.QuitRequest = 1;
        return true;
    }
    ShowInitProgress(6);
    if (Main.SkinFlag && SkinMainWindow())
        Main.MainAppWindow = gui::AddAppWindow(0, nullptr, SkinMainWindow(), Resources.MainAppPort);
    RegisterWithApplicationService();
    // Set before StartEntries, so that an entry opened there can put its own title over this text.
    SetMainWindowTitle(CatalogText(303, kNoFileText));
    Main.DisplayTitle = std::string("Tarnvale v3.35 (") + CatalogText(338, "OS4 native") + ")";
    // Comes last because playing an entry sends commands to the play task, which StartTasks must
    // have started.
    StartEntries();
    return true;
}

void RunMainLoop() noexcept
{
    const uint32_t breakMask = exec::SIGBREAKF_CTRL_C;
    while (!Deferred.QuitRequest) {
        // The masks are built anew on each pass, because the windows, the plug-in port and the
        // host can come and go while the loop runs. A source that is absent contributes no bit.
        const uint32_t windowMask = exec::PortSignalMask(Resources.WindowPort);
        // A negative number means that no signal is allocated, and shifting by it would be
        // undefined. Signal 20, for example, gives the mask 1048576.
        const uint32_t requestMask = Main.RequestSignal >= 0 ? 1u << Main.RequestSignal : 0u;
        const uint32_t rexxMask = Main.Host ? exec::PortSignalMask(Main.Host->port) : 0u;
        const uint32_t notifyMask = ConfigNotifySignalMask();
        const uint32_t pluginMask = PluginPortSignalMask();
        const uint32_t appMask = exec::PortSignalMask(Main.ApplicationPort);
        const uint32_t mainAppMask = exec::PortSignalMask(Resources.MainAppPort);
        const uint32_t listAppMask = exec::PortSignalMask(Resources.PlaylistAppPort);
        const uint32_t got = exec::Wait(breakMask | windowMask | requestMask | rexxMask | notifyMask |
                                        pluginMask | appMask | mainAppMask | listAppMask);
        // A break does not cut the pass short: the other signals received with it are still
        // handled, as Wait has already cleared them.
        if (got & breakMask)
            Deferred.QuitRequest = 1;
        if (got & windowMask)
            HandleWindowPort();
        if (got & requestMask)
            HandleRequests(TakeMainRequests());
        if (got & rexxMask)
            HandleARexx(Main.Host);
        if (got & notifyMask)
            HandleConfigNotify();
        if (got & pluginMask)
            HandlePluginPort();
        if (got & appMask)
            HandleApplicationMessages();
        // FIXME(5): dropped files go to the opening code once it is there.
        if (got & mainAppMask)
            ReplyAll(Resources.MainAppPort);
        if (got & listAppMask)
            ReplyAll(Resources.PlaylistAppPort);
        // Runs after every wake-up, whatever its cause, so flags set by the handlers above take
        // effect before the next wait.
        DoDeferredWork();
    }
}

// Undoes the start roughly in reverse: playback, helper tasks, registration, windows, images, and
// the shared resources at the end.
void ShutDownUserInterface() noexcept
{
    // The commands go out while the tasks still run; after StopHelperTasks the order could not be
    // relied on.
    SendPlayCommand(PlayCommandCode::Stop, 0);
    SendPlayCommand(PlayCommandCode::Close, 0);
    StopHelperTasks();
    // The port was obtained through this registration, so both fields are cleared together.
    if (Main.ApplicationID) {
        application::UnregisterApplication(Main.ApplicationID);
        Main.ApplicationID = 0;
        Main.ApplicationPort = nullptr;
    }
    CloseInfoWindow();
    if (Main.SkinFlag) {
        CloseSkinPlaylistWindow();
        CloseSkinEqWindow();
    } else {
        ClosePlaylistWindow();
        CloseEqWindow();
    }
    CloseFindWindow();
    ClosePlayerWindows();
    UnloadSkin();
    // The pens belong to the screen and must be given back while Resources.Screen is still valid,
    // before ReleaseResources.
    if (Main.SkinFlag)
        FreeSkinPens(Resources.Screen);
    FreeFindWindowImages();
    // Matches StartUserInterface, which loads these two sets only without a skin, while the find
    // window's images are loaded in both cases.
    if (!Main.SkinFlag) {
        FreePlaylistImages();
        FreeMainWindowImages();
    }
    ReleaseResources();
}
