// The user-interface run and the main loop of the player.
#include "player/main/commands/WindowCommands.h"
#include "player/main/state/PlayerInterface.h"
#include "player/main/program/Startup.h"

#include "player/main/state/AnalyserSettings.h"
#include "player/main/commands/AppMessages.h"
#include "player/main/commands/ArexxHost.h"
#include "player/main/state/Config.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/tasks/DrawTask.h"
#include "player/main/state/EqualizerSettings.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/state/SettingsChange.h"
#include "player/main/commands/InputDispatch.h"
#include "player/main/commands/MenuLists.h"
#include "player/core/MainRequests.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/main/commands/PrefsExchange.h"
#include "player/main/tasks/Resources.h"
#include "player/core/Semaphores.h"
#include "player/main/commands/StartFiles.h"
#include "player/main/state/StreamTexts.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/playback/PlayTaskServices.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayListFiles.h"
#include "player/playback/PlayTask.h"
#include "platform/application/Application.h"
#include "platform/dos/Dos.h"
#include "platform/gui/GuiMessages.h"
#include "platform/reaction/Reaction.h"
#include "platform/rexx/Rexx.h"
#include "player/playback/NetworkStream.h"
#include "player/core/CatalogIds.h"

#include <atomic>
#include <utility>

namespace {

constexpr const char *kStartFileName = "start.mp3";

// Queries may be answered before the start has ended (AllowStartQueries).
bool gStartQueries = false;

// AQ looks again once the main loop has run what waits for it: a second
// start's files handed over during the start (held by its open, or at the
// port still) are the list then.
bool gAutoQuitAfterStart = false;

// Whether StartEntries will open an entry, which changes every query's answer.
bool StartOpensAnEntry() noexcept
{
    if (Main.FirstStart)
        return false;
    if (Main.ListHandedOver)
        return Playback.CurrentIndex > 0;
    if (Playback.EntryCount > 0)
        return true;
    return !Main.Args.AutoQuit && dos::Lock(kStartFileName, dos::SHARED_LOCK);
}

// Opens the first entry and plays it when it opened. The open keeps the
// windows served; a break meanwhile stays pending for the main loop.
void PlayCurrentEntry() noexcept
{
    if (Playback.EntryCount == 0)
        return;
    Playback.CurrentIndex = 1;
    ObtainPlaylistLock();
    SetCurrentEntry(*Main.List, 1);
    ReleasePlaylistLock();
    if (LoadCurrentEntry())
        StartPlayback(false);
}

void StartEntries() noexcept
{
    if (Main.FirstStart) {
        ShowWelcome();
        (void)StartPrefsEditor();
    } else if (Main.ListHandedOver) {
        // The player's own restart: the list comes back as it was, its
        // entry open and waiting, however the list was made.
        if (Playback.CurrentIndex > 0)
            (void)LoadCurrentEntry();
    } else if (Playback.EntryCount > 0) {
        // A list read from a playlist file plays only with ListAutoPlay;
        // else a restored position is opened and waits.
        if (ListFiles.ListFromFile == 0 || Config.Current.ListAutoPlay == 1)
            PlayCurrentEntry();
        else if (Main.PositionRestored)
            (void)LoadCurrentEntry();
    } else if (!Main.Args.AutoQuit) {
        dos::FileLock start = dos::Lock(kStartFileName, dos::SHARED_LOCK);
        if (start) {
            const std::string path = dos::NameFromLock(start);
            ObtainPlaylistLock();
            if (EntryPtr entry = NewEntry()) {
                SetEntryInfo(*entry, path.c_str(), nullptr, 0);
                AppendEntry(*Main.List, std::move(entry));
            }
            Playback.EntryCount = static_cast<uint32_t>(CountEntries(*Main.List));
            ReleasePlaylistLock();
            PlayCurrentEntry();
        }
    }
    gAutoQuitAfterStart = Main.Args.AutoQuit && PlayGlobals.EntryOpen == 0;
    if (!Main.Args.Plugin.empty())
        StartNamedPlugin(Main.Args.Plugin);
}

void RegisterWithApplicationService() noexcept
{
    exec::Library *lib = exec::OpenLibrary(application::kLibraryName, 53);
    if (!lib)
        return;
    exec::CloseLibrary(lib);
    application::Registration tags;
    tags.urlIdentifier = "tarnvale.player";
    tags.description = CatalogText(kMsgPlayerDescription, "Multi-format audio player");
    tags.hasPrefsWindow = true;
    Main.ApplicationID = application::RegisterApplication("Tarnvale", tags);
    if (Main.ApplicationID != 0)
        Main.ApplicationPort = application::GetApplicationPort(Main.ApplicationID);
}

} // namespace

namespace {

template <typename Handler>
void ServeAppPort(exec::MsgPort *port, Handler handler) noexcept
{
    if (!port)
        return;
    while (exec::Message *m = exec::GetMsg(port)) {
        handler(*static_cast<gui::AppMessage *>(m));
        exec::ReplyMsg(m);
    }
}

} // namespace

// Request bits in their fixed order.
void HandleMainRequests(uint32_t bits) noexcept
{
    if (bits & (1u << kRequestTrackFinished))
        OnTrackFinished();
    if (bits & (1u << kRequestTrackStarted))
        OnTrackStarted();
    if (bits & (1u << kRequestStreamText))
        ShowPendingStreamText();
    if (bits & (1u << kRequestStreamInfo))
        PublishStreamTitle();
    if (bits & (1u << kRequestEqualizer))
        ApplyCurrentEqSettings();
    if (bits & (1u << kRequestScanResult))
        Ui().RedrawSkinnedPlaylist();
    if (bits & (1u << kRequestPlayState))
        Ui().ShowPlayState();
}

namespace {

void DoDeferredWork() noexcept
{
    DeferredFlags &d = Deferred;
    if (d.CloseInfoRequest) {
        Ui().CloseInfoWindow();
        d.CloseInfoRequest = 0;
    }
    if (d.ClosePlaylistRequest) {
        Ui().ClosePlaylist();
        d.ClosePlaylistRequest = 0;
    }
    if (d.CloseEqRequest) {
        Ui().CloseEqualizer();
        d.CloseEqRequest = 0;
    }
    if (d.CloseFindRequest) {
        Ui().CloseFindWindow();
        d.CloseFindRequest = 0;
    }
    // These are cleared first, so that their action may ask again.
    if (d.IconifyRequest) {
        d.IconifyRequest = 0;
        IconifyPlayer();
    }
    if (d.UniconifyRequest) {
        d.UniconifyRequest = 0;
        UniconifyPlayer();
    }
    if (d.MenuRebuildRequest) {
        d.MenuRebuildRequest = 0;
        RescanMenuLists();
        Ui().RemakeMenus();
    }
    if (d.SkinReopenRequest) {
        d.SkinReopenRequest = 0;
        Ui().ReopenWindows();
    }
}

// The one fallback from a skinned window that cannot open.
bool HandleWindowFailure() noexcept
{
    if (Deferred.GuiFallbackCount > 0 || !Main.SkinFlag) {
        if (!Main.SkinFlag && Deferred.GuiFallbackCount == 0)
            (void)ShowRequester(CatalogText(kMsgCantOpenWindow, "Can't open window!"), CatalogText(kMsgCancel, "_Cancel"));
        Ui().FreeImages();
        ReleaseResources();
        return false;
    }
    (void)ShowRequester(CatalogText(kMsgCantOpenSkinWindow, "Can't open window!\nProbably some skin elements couldn't be "
                                        "loaded\nbecause of missing or wrong datatypes."),
                        CatalogText(kMsgCancel, "_Cancel"));
    // The skinned interface's pictures go before the switch.
    Ui().FreeImages();
    ChooseInterface(false);
    ChangeSetting(ConfigKey::SkinDisplay, 0);
    Deferred.GuiRestartRequest = 1;
    ++Deferred.GuiFallbackCount;
    ReleaseResources();
    return StartUserInterface();
}

// While a requester waits for the user, scripts still get answers, and the
// break signal ends the requester (and any after it) so the program can
// end: it is left set for the next wait.
uint32_t ModalSignals() noexcept
{
    return exec::SIGBREAKF_CTRL_C | (Main.Host ? exec::PortSignalMask(Main.Host->port) : 0u);
}

bool ServeWhileModal(uint32_t got) noexcept
{
    if (Main.Host && (got & exec::PortSignalMask(Main.Host->port)))
        HandleARexxWhileModal(Main.Host);
    // A script's command held until the user answers waits as long as that.
    SignHeldCommands();
    if (!(got & exec::SIGBREAKF_CTRL_C))
        return false;
    (void)exec::SetSignal(exec::SIGBREAKF_CTRL_C, exec::SIGBREAKF_CTRL_C);
    return true;
}

} // namespace

void AllowStartQueries() noexcept
{
    gStartQueries = !StartOpensAnEntry();
    AnswerQueriesDuringStart();
}

void AnswerQueriesDuringStart() noexcept
{
    if (gStartQueries)
        (void)AnswerStartQueries(Main.Host);
}

bool StartUserInterface() noexcept
{
    reaction::SetModalService({ModalSignals, ServeWhileModal, kHeldSignInterval});
    Deferred.GuiRestartRequest = 0;
    AnswerQueriesDuringStart();
    if (!InitResources()) {
        ReleaseResources();
        return false;
    }
    AnswerQueriesDuringStart();
    Ui().LoadImages(Resources.Screen);
    ShowStatusText(CatalogText(kMsgNoFile, "Tarnvale: no file"));
    AnswerQueriesDuringStart();
    if (OpenPlayerWindows() != 0)
        return HandleWindowFailure();
    AnswerQueriesDuringStart();
    Ui().ShowStartingText(CatalogText(kMsgInit, "Init"));
    PublishSettings();
    if (!StartTasks()) {
        // No process runs without its buffers: the program ends, as after
        // any other failure of the user-interface start, with code 0.
        Deferred.QuitRequest = 1;
        return true;
    }
    // Only now does the play task know whether the internal engine plays,
    // which decides whether the PCM equaliser takes the gains.
    ApplyCurrentEqSettings();
    ShowInitProgress(6);
    AnswerQueriesDuringStart();
    Ui().AddMainAppWindow();
    RegisterWithApplicationService();
    ShowStartTitles();
    if (Main.RexxServerStarted)
        Main.RexxServerStarted = rexx::RexxServerReady();
    gStartQueries = false;
    StartEntries();
    UpdateMenuStates();
    return true;
}

void RunMainLoop() noexcept
{
    const uint32_t breakMask = exec::SIGBREAKF_CTRL_C;
    Main.LoopServing = true;
    // What the start's open served (UNICONIFY from a second start) is acted
    // on before the first wait, as after any pass.
    DoDeferredWork();
    for (;;) {
        // A break that a requester or an open left pending ends the program
        // before the commands held meanwhile: they are answered as the host
        // closes, and a held RESTART starts nothing, nor one asked for just
        // before the break.
        if (exec::SetSignal(0, breakMask) & breakMask) {
            EndOnBreak();
            break;
        }
        if (Deferred.QuitRequest)
            break;
        // Commands held while a requester waited run before the next wait;
        // after a start that left AQ nothing open, so do those at the port.
        const bool autoQuitLooks = std::exchange(gAutoQuitAfterStart, false);
        if (autoQuitLooks || ARexxCommandsHeld() != 0) {
            HandleARexx(Main.Host);
            if (autoQuitLooks && PlayGlobals.EntryOpen == 0)
                Deferred.QuitRequest = 1;
            DoDeferredWork();
            continue;
        }
        // What the last pass changed may give the draw task something to show.
        WakeDrawTaskIfResting();
        const uint32_t windowMask = exec::PortSignalMask(Resources.WindowPort);
        const uint32_t requestMask = Main.RequestSignal >= 0 ? 1u << Main.RequestSignal : 0u;
        const uint32_t rexxMask = Main.Host ? exec::PortSignalMask(Main.Host->port) : 0u;
        const uint32_t notifyMask = ConfigNotifySignalMask();
        const uint32_t pluginMask = PluginPortSignalMask();
        const uint32_t appMask = exec::PortSignalMask(Main.ApplicationPort);
        const uint32_t mainAppMask = exec::PortSignalMask(Resources.MainAppPort);
        const uint32_t listAppMask = exec::PortSignalMask(Resources.PlaylistAppPort);
        const uint32_t got = exec::Wait(breakMask | windowMask | requestMask | rexxMask | notifyMask |
                                        pluginMask | appMask | mainAppMask | listAppMask);
        // Nothing that came with the break runs.
        if (got & breakMask) {
            EndOnBreak();
            break;
        }
        if (got & windowMask)
            HandleWindowMessages();
        if (got & requestMask)
            HandleMainRequests(TakeMainRequests());
        if (got & rexxMask)
            HandleARexx(Main.Host);
        if (got & notifyMask)
            HandleConfigNotify();
        if (got & pluginMask)
            HandlePluginPort();
        if (got & appMask)
            HandleApplicationMessages(Main.ApplicationPort);
        if (got & mainAppMask)
            ServeAppPort(Resources.MainAppPort, HandleMainAppMessage);
        if (got & listAppMask)
            ServeAppPort(Resources.PlaylistAppPort, HandlePlaylistAppMessage);
        DoDeferredWork();
    }
}

void ShutDownUserInterface() noexcept
{
    Commands().sendPlayCommand(PlayCommandCode::Stop, 0);
    Commands().sendPlayCommand(PlayCommandCode::Close, 0);
    StopHelperTasks();
    RemovePlayerAppIcon();
    if (Main.ApplicationID) {
        application::UnregisterApplication(Main.ApplicationID);
        Main.ApplicationID = 0;
        Main.ApplicationPort = nullptr;
    }
    Ui().CloseInfoWindow();
    Ui().ClosePlaylist();
    Ui().CloseEqualizer();
    Ui().CloseFindWindow();
    ClosePlayerWindows();
    Ui().Release();
    Ui().FreeImages();
    ReleaseResources();
}

void PostNotification(const char *title, const char *text, const char *) noexcept
{
    const std::string_view t = title ? title : "";
    const std::string_view body = text ? text : "";
    if (Main.ApplicationID != 0)
        (void)application::Notify(Main.ApplicationID, t, body);
}
