#include "player/main/commands/WindowCommands.h"
#include "player/main/state/PlayerInterface.h"
#include "player/main/commands/PlaybackControl.h"

#include "player/main/tasks/DrawTask.h"

#include "platform/exec/ExecLists.h"
#include "platform/exec/ExecTasks.h"
#include "player/main/commands/ArexxHost.h"
#include "player/main/state/Config.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/state/SettingsChange.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/main/commands/OpeningCommands.h"
#include "player/main/commands/InputDispatch.h"
#include "player/core/Semaphores.h"
#include "player/main/state/MainState.h"
#include "player/main/state/StreamTexts.h"
#include "player/core/Helpers.h"
#include "player/core/MainRequests.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "player/playback/PlayTaskServices.h"
#include "player/playback/NetworkStream.h"
#include "player/core/CatalogIds.h"

#include <chrono>
#include <utility>

PlaybackControlState Control;

namespace {

// How long an open may take before it is stopped, and how long the play
// task then has to report it: a station may take its connection time and
// its prebuffer time (the stream layer's own limits) and its stop.
constexpr auto kStreamOpenLimit = std::chrono::seconds(400);
constexpr auto kFileOpenLimit = std::chrono::seconds(60);
constexpr auto kOpenAbortGrace = std::chrono::seconds(20);
// How long the start's open of a file keeps the questions sent as the
// player started for what it opens: well over the time a file takes to
// open, well under what a script waits for an answer.
constexpr auto kStartQuestionsHold = std::chrono::seconds(2);
// How long a walk past entries that do not open may keep a port command
// waiting: it stops, stopped, at the entry it has reached, so that the
// questions a script asks right after NEXT tell where the player is.
constexpr auto kCommandWalkLimit = std::chrono::milliseconds(1000);

// What is left of a port command's walk limit in ms, at least 1 (the
// entry at hand is always tried); 0 (no limit) when no command waits.
int32_t CommandWalkLeft() noexcept
{
    if (!ARexxCommandWaits())
        return 0;
    const auto spent = std::chrono::steady_clock::now() - ARexxCommandTaken();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kCommandWalkLimit - spent).count();
    return left < 1 ? 1 : static_cast<int32_t>(left);
}

bool CommandWalkSpent() noexcept
{
    return ARexxCommandWaits() && std::chrono::steady_clock::now() - ARexxCommandTaken() >= kCommandWalkLimit;
}

// An entry is open, or the task's output runs on into the next one (its
// change walks meanwhile, with nothing open).
bool EntryOpenOrPlaying() noexcept
{
    return PlayGlobals.EntryOpen.load() != 0 || PlayTaskRecord.OutputRunning.load() != 0;
}

// False when the last open never reached the play task (it was busy past
// its receipt limit): nothing was tried, so a walk cannot go on from there.
bool gOpenTaken = false;

} // namespace

namespace {

void SetPlayState(uint32_t state) noexcept
{
    Playback.PlayState = state;
    PlayTrackInfo.playState = static_cast<uint16_t>(state);
    // A resting draw task has a track to follow again.
    WakeDrawTaskIfResting();
}

void ShowPlayState() noexcept
{
    Ui().ShowPlayState();
    Ui().ClearVis();
}

void MarkCurrentEntry() noexcept
{
    PlaylistHold hold;
    if (Playlist *list = Playback.List)
        SetCurrentEntry(*list, Playback.CurrentIndex);
}

bool CurrentEntryIsStream() noexcept
{
    PlaylistHold hold;
    Playlist *list = Playback.List;
    const uint32_t index = Playback.CurrentIndex;
    const PlaylistEntry *entry = list != nullptr && index != 0 ? FindEntry(*list, index - 1) : nullptr;
    return entry != nullptr && entry->streamKind != 0;
}

void SendCurrentTrackInfo() noexcept
{
    TrackInfo info;
    CopyCurrentTrackInfo(info);
    SendPluginTrackInfo(&info);
}

// The track change common to Previous, Next and PlayEntry: stop, close,
// make index current and open it.
void ChangeTo(uint32_t index, int keepAudio) noexcept
{
    StopPlayback(keepAudio);
    Commands().sendPlayCommand(PlayCommandCode::Close, 0);
    Playback.CurrentIndex = index;
    MarkCurrentEntry();
}

void ClearList(bool showNoFile) noexcept
{
    Control.KeepPlaying = 0;
    StopPlayback(0);
    Main.PositionRestored = 0;
    Playback.CurrentIndex = 0;
    MarkCurrentEntry();
    if (!showNoFile)
        UpdateMenuStates();
    Playback.EntryCount = 0;
    if (showNoFile)
        ShowStatusText(CatalogText(kMsgNoFile, "Tarnvale: no file"));
    Commands().sendPlayCommand(PlayCommandCode::Close, 0);
    PostponeScan();
    ObtainListGuard();
    {
        PlaylistHold hold;
        if (Playlist *list = Playback.List)
            FreeAllEntries(*list);
        Playback.EntryCount = 0;
    }
    ReleaseListGuard();
    Ui().SetPlaylistLabels(Playback.List.load());
}

} // namespace

void SetVolumeIndex(int32_t index) noexcept
{
    const int32_t clamped = index < 0 ? 0 : index > 25 ? 25 : index;
    Playback.CurrentVolume = kVolumeTable[static_cast<size_t>(clamped)];
}

void ApplyVolumeAndPan(int32_t volume, int32_t panning) noexcept
{
    SetVolumeIndex(volume);
    const int32_t pan = std::clamp<int32_t>(panning, 0, kPanTable.size() - 1);
    Playback.CurrentPan = kPanTable[static_cast<size_t>(pan)];
    ApplyPlaySettings(Config.Current);
}

void StopPlayback(int keepAudio) noexcept
{
    if (Playback.EntryCount == 0)
        Ui().ShowListEmptied();
    if (Playback.StreamMode)
        Deferred.QuitRequest = 1;
    const uint32_t state = Playback.PlayState;
    // Output that runs is stopped whatever the state says.
    if (state != 1 && state != 2 && PlayTaskRecord.OutputRunning.load() == 0)
        return;
    SetPlayState(kPlayStopped);
    ShowPlayState();
    Commands().sendPlayCommand(PlayCommandCode::Stop, keepAudio);
    Commands().sendPlayCommand(PlayCommandCode::Seek, 0);
    if (PlayGlobals.StreamKind != 0)
        Commands().sendPlayCommand(PlayCommandCode::Close, 0);
    ClearPublishedTitle();
}

bool LoadCurrentEntry() noexcept
{
    const uint32_t openDone = Playback.OpenDoneSignal;
    const uint32_t requests = MainRequestMask();
    for (;;) {
        int32_t picked = -1;
        if (PlayGlobals.StreamKind == 0)
            ShowStatusText(CatalogText(kMsgOpeningFile, "Opening file..."));
        (void)exec::SetSignal(0, openDone);
        SendPluginTrackInfo(nullptr);
        const bool stream = CurrentEntryIsStream();
        PlayGlobals.OpenAborted = 0;
        Commands().sendPlayCommand(PlayCommandCode::Open, CommandWalkLeft());
        bool aborted = false;
        bool broken = false;
        bool tookRequests = false;
        // No task, no answer: nothing to wait for.
        const bool answers = PlayTaskRunning() && PlayCommandReceived() && openDone != 0;
        gOpenTaken = answers;
        // The windows, for an abort; the break signal, which aborts and
        // then goes on to the main loop; the requests, for the stream's
        // progress texts only; the ARexx port, whose questions and commands
        // that leave what plays alone are served meanwhile, whatever waits
        // before them; the other commands are held, in order, to run after
        // the open, which the first of them ends when it changes what plays.
        // The start's open serves the port as well (a second start's
        // hand-over is such a command), a station's at once; a file's, which
        // is quick, keeps it waiting a little, so that a script that asks
        // as the player starts hears about the file it plays. Every other
        // signal and request stays pending for the main loop.
        const uint32_t windows = Ui().InputSignalMask();
        const uint32_t portMask = ARexxPortMask(Main.Host);
        uint32_t rexxPort = 0;
        const auto began = std::chrono::steady_clock::now();
        const auto serveFrom = Main.LoopServing || stream ? began : began + kStartQuestionsHold;
        auto deadline = began + (stream ? kStreamOpenLimit : kFileOpenLimit);
        bool overdue = false;
        // What came before the open (its signal taken by an earlier wait)
        // is looked at first: a question is answered and a command held
        // before it may end it at once.
        auto servePort = [&](std::chrono::steady_clock::time_point now) {
            if (rexxPort != 0 || portMask == 0 || now < serveFrom)
                return;
            rexxPort = portMask;
            (void)exec::SetSignal(rexxPort, rexxPort);
        };
        servePort(began);
        for (bool done = !answers; !done;) {
            SignHeldCommands();
            const auto now = std::chrono::steady_clock::now();
            servePort(now);
            if (now >= deadline) {
                if (overdue) {
                    // The open neither ended nor gave up when asked.
                    MarkPlayTaskStuck();
                    break;
                }
                overdue = true;
                AbortStreamOpen();
                deadline = now + kOpenAbortGrace;
                continue;
            }
            const auto wake = rexxPort != 0 ? deadline : std::min(deadline, serveFrom);
            const uint32_t mask = openDone | windows | requests | rexxPort | exec::SIGBREAKF_CTRL_C;
            const uint32_t got = exec::WaitFor(
                mask, std::chrono::duration_cast<std::chrono::microseconds>(std::min<std::chrono::steady_clock::duration>(
                          wake - now, kHeldSignInterval)));
            done = (got & openDone) != 0;
            if (got & requests) {
                tookRequests = true;
                if (TakeMainRequest(kRequestStreamText))
                    ShowPendingStreamText();
            }
            if (got & exec::SIGBREAKF_CTRL_C) {
                broken = true;
                aborted = true;
            }
            if ((got & rexxPort) != 0) {
                if (ServeARexxWhileOpening(Main.Host) == OpenServe::EndsOpen)
                    aborted = aborted || !done;
            }
            if (got & windows) {
                int32_t pick = -1;
                if (PollWindowsForAbort(pick) != 0) {
                    aborted = true;
                    if (pick >= 0)
                        picked = pick;
                }
            }
            if (aborted && !done)
                AbortStreamOpen();
        }
        // What the wait took that belongs to the main loop goes back to it.
        if (tookRequests)
            (void)exec::SetSignal(requests, requests);
        if (broken) {
            (void)exec::SetSignal(exec::SIGBREAKF_CTRL_C, exec::SIGBREAKF_CTRL_C);
            picked = -1;
        }
        if (aborted)
            ShowStoppedStatus();
        if (picked >= 0) {
            Control.KeepPlaying = Playback.PlayState == kPlayPlaying ? 1 : 0;
            Commands().sendPlayCommand(PlayCommandCode::Close, 0);
            Playback.CurrentIndex = static_cast<uint32_t>(picked) + 1;
            MarkCurrentEntry();
            UpdateMenuStates();
            continue;
        }
        MarkCurrentEntry();
        UpdateMenuStates();
        UpdateTrackInfoTexts();
        SendCurrentTrackInfo();
        return true;
    }
}

void StartPlayback(bool openFirst) noexcept
{
    switch (Playback.PlayState) {
    case kPlayPaused:
        if (Playback.StreamMode == 0 && PlayGlobals.StreamKind == 0) {
            SetPlayState(kPlayPlaying);
            ShowPlayState();
            Commands().sendPlayCommand(PlayCommandCode::Resume, 0);
        }
        return;
    case kPlayPlaying:
        return;
    default:
        break;
    }
    if (Playback.EntryCount == 0)
        return;
    if (openFirst && PlayGlobals.EntryOpen == 0)
        (void)LoadCurrentEntry();
    if (PlayGlobals.EntryOpen) {
        SetPlayState(kPlayPlaying);
        ShowPlayState();
        Commands().sendPlayCommand(PlayCommandCode::Start, 0);
        PublishTitle();
    } else {
        SetPlayState(kPlayStopped);
        ShowPlayState();
        ClearPublishedTitle();
    }
}

void TogglePause() noexcept
{
    if (Playback.StreamMode || PlayGlobals.StreamKind != 0)
        return;
    switch (Playback.PlayState) {
    case kPlayPlaying:
        SetPlayState(kPlayPaused);
        ShowPlayState();
        Commands().sendPlayCommand(PlayCommandCode::Pause, 0);
        break;
    case kPlayPaused:
        SetPlayState(kPlayPlaying);
        ShowPlayState();
        Commands().sendPlayCommand(PlayCommandCode::Resume, 0);
        break;
    default:
        break;
    }
}

void PreviousTrack() noexcept
{
    if (Playback.StreamMode)
        return;
    Control.KeepPlaying = Playback.PlayState == kPlayPlaying ? 1 : 0;
    const uint32_t current = Playback.CurrentIndex;
    if (current >= 2) {
        ChangeTo(current - 1, Control.KeepPlaying);
        if (LoadCurrentEntry() && Control.KeepPlaying)
            StartPlayback(false);
    }
    UpdateMenuStates();
}

void NextTrack() noexcept
{
    if (Playback.StreamMode)
        return;
    Control.KeepPlaying = Playback.PlayState == kPlayPlaying ? 1 : 0;
    const int keepAudio = Control.KeepPlaying;
    uint32_t attempts = 0;
    for (;;) {
        uint32_t next = 0;
        {
            PlaylistHold hold;
            const int32_t flags = Config.Current.Flags;
            if (Playlist *list = Playback.List)
                next = ChooseNextEntry(*list, Playback.CurrentIndex, (flags & ConfigFlags::Shuffle) != 0,
                                       (flags & ConfigFlags::Repeat) != 0, (flags & ConfigFlags::RepeatTrack) != 0);
        }
        if (next == 0) {
            StopPlayback(0);
            Control.KeepPlaying = 0;
            if (Control.AutoQuit)
                Deferred.QuitRequest = 1;
            break;
        }
        ChangeTo(next, keepAudio);
        if (LoadCurrentEntry() && Control.KeepPlaying)
            StartPlayback(false);
        ++attempts;
        // An open given up (a stop, a command that came meanwhile) ends the
        // search too, and so does a port command's walk limit. An open the
        // task did not take tried nothing: going on would only count the
        // list through to its end. Output that runs is between two tracks
        // of the task's own change: it has the list from here.
        if (EntryOpenOrPlaying() || PlayGlobals.OpenAborted || attempts > Playback.EntryCount ||
            CommandWalkSpent() || !gOpenTaken)
            break;
    }
    UpdateMenuStates();
    if (!EntryOpenOrPlaying())
        StopPlayback(0);
}

void PlayEntry(int32_t n) noexcept
{
    if (n < 0)
        return;
    Control.KeepPlaying = Playback.PlayState == kPlayPlaying ? 1 : 0;
    ChangeTo(static_cast<uint32_t>(n) + 1, Control.KeepPlaying);
    UpdateMenuStates();
    if (LoadCurrentEntry())
        StartPlayback(false);
}

void PlaySelectedEntry() noexcept
{
    long n = -1;
    {
        PlaylistHold hold;
        if (Playlist *list = Playback.List)
            n = FirstSelectedEntry(*list);
    }
    if (n >= 0)
        Commands().playEntry(static_cast<int32_t>(n));
}

void PlayPause() noexcept
{
    const uint32_t state = Playback.PlayState;
    if (state == 1) {
        TogglePause();
    } else if (state == 2 || Playback.EntryCount != 0) {
        StartPlayback(true);
    } else if (OpenFilesRequest()) {
        StartPlayback(false);
    }
}

void PlayOrRestart() noexcept
{
    if (Playback.PlayState == kPlayPlaying) {
        StopPlayback(1);
        StartPlayback(true);
    } else {
        PlayPause();
    }
}

void OpenFilesAndPlay() noexcept
{
    if (OpenFilesRequest() &&
        (Playback.PlayState != kPlayStopped || Config.Current.FileAutoPlay != 0 || PlayGlobals.StreamKind != 0))
        StartPlayback(false);
}

void OnTrackFinished() noexcept
{
    if (PlayGlobals.StreamKind == 0 || PlayGlobals.TrackAtEnd) {
        Ui().ShowPlayState();
        if (Control.SingleMode)
            StopPlayback(0);
        NextTrack();
    } else {
        PublishTitle();
    }
    UpdateTrackInfoTexts();
}

void OnTrackStarted() noexcept
{
    Ui().ClearVis();
    Ui().ShowPlayState();
    MarkCurrentEntry();
    UpdateMenuStates();
    UpdateTrackInfoTexts();
    SendCurrentTrackInfo();
    PublishTitle();
}

void ClearPlaylistForReplace() noexcept
{
    ClearList(true);
}

void ClearPlaylist() noexcept
{
    ClearList(false);
}

void AddUrlEntry(const char *url) noexcept
{
    if (url == nullptr)
        return;
    const uint32_t before = Playback.EntryCount;
    if (IsPlaylistName(url)) {
        Commands().loadPlaylistUrl(url, false);
    } else {
        PlaylistHold hold;
        Playlist *list = Playback.List;
        EntryPtr entry = list != nullptr ? NewEntry() : nullptr;
        if (entry) {
            SetEntryInfo(*entry, url, nullptr, 0);
            (void)AppendEntry(*list, std::move(entry));
            Playback.EntryCount = static_cast<uint32_t>(CountEntries(*list));
        }
    }
    if (before == 0 && Playback.EntryCount != 0) {
        Playback.CurrentIndex = 1;
        MarkCurrentEntry();
        if (LoadCurrentEntry() && PlayGlobals.StreamKind != 0)
            StartPlayback(false);
    }
    if (Playback.EntryCount == 0) {
        Playback.CurrentIndex = 0;
        MarkCurrentEntry();
    }
    UpdateMenuStates();
}

void VolumeDown(uint32_t flags) noexcept
{
    if (Config.Current.Volume <= 0)
        return;
    ChangeVolume(Config.Current.Volume - 1, flags);
}

void VolumeUp(uint32_t flags) noexcept
{
    if (Config.Current.Volume >= 25)
        return;
    ChangeVolume(Config.Current.Volume + 1, flags);
}

void ToggleMute() noexcept
{
    // The skinned interface mutes by volume 0, the other by its own flag:
    // two settings, not two windows.
    if (Main.SkinFlag != 0) {
        int32_t volume = 0;
        if (Config.Current.Volume != 0)
            Control.MutedVolume = Config.Current.Volume;
        else
            volume = std::exchange(Control.MutedVolume, 0);
        ChangeVolume(volume, 0);
    } else {
        ChangeMute(1 - Config.Current.Mute);
    }
}

// Signed: L x 1000 - 10000 of a short track must not wrap around.
uint32_t FastForwardTarget(uint32_t positionMs, uint32_t lengthSeconds) noexcept
{
    const int64_t p = positionMs;
    const int64_t l = lengthSeconds;
    if (l < 10 || p < l * 1000 - 10000)
        return static_cast<uint32_t>((p + 10000) / 1000);
    return static_cast<uint32_t>(l - 1);
}

uint32_t RewindTarget(uint32_t positionMs) noexcept
{
    return positionMs <= 10000 ? 0 : (positionMs - 10000) / 1000;
}

