// The draw task's process, its timer and its passes.
//
// The heard buffer is handed over under a lock of its own: the play task
// publishes the buffer now heard and then passes through ResetDrawTicks
// before it refills the other one, and the draw task reads the heard
// buffer's slots, frame and samples under the same lock. So a buffer is
// never read while it is written, with no lock around the decoding itself.
#include "player/main/tasks/DrawTask.h"

#include "platform/gui/DisplayRate.h"
#include "platform/timer/Timer.h"
#include "player/core/CatalogIds.h"
#include "player/core/MainRequests.h"
#include "player/core/MainServices.h"
#include "player/core/Semaphores.h"
#include "player/core/StreamSupport.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/main/state/Config.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/tasks/Resources.h"
#include "player/main/state/SettingsChange.h"
#include "player/main/state/StreamTexts.h"
#include "player/main/tasks/TaskHandshake.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/main/state/PlayerInterface.h"
#include "player/main/state/MainState.h"
#include "player/playback/NetworkStream.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

DrawTaskState DrawTaskRecord;

namespace {

constexpr const char *kDrawTaskName = "Tarnvale DrawTask";
// The stream status, the entry's length: every this many block ticks.
constexpr uint32_t kStatusBlocks = 5;
// The buffer lamp and the kHz field: every this many block ticks.
constexpr uint32_t kLampBlocks = 6;
constexpr const char *kProgramTitle = " Tarnvale v3.35";
constexpr std::size_t kTitleLimit = 1000;


// What one pass shows, taken under the locks of the data it comes from
// (the heard buffer's, InfoLock) and drawn once they are let go.
struct PassSnapshot {
    bool tick = false;
    uint32_t seconds = 0;
    uint32_t divisor = 1;
    int visMode = 0;
    bool plugins = false;
    uint32_t playState = kPlayStopped;
    // Taken only for a pass that shows it (a new second, a playing block
    // tick): a stopped animation tick reads no track record.
    bool infoTaken = false;
    TrackInfo info;
    // A timer pass that may show the analyser, the animation or plug-in data.
    bool visPass = false;
    // The heard slot, when the pass shows one.
    bool heardTaken = false;
    uint16_t phase = 0;
    // Whether the slot was copied; all zero (silent) on the ticks on which
    // the heard buffer is being refilled from the start.
    bool copied = false;
    std::array<uint8_t, kAnalysisSlotBytes> left{};
    std::array<uint8_t, kAnalysisSlotBytes> right{};
    std::array<uint8_t, kAnalyserFrameBytes> frame{};
    // The heard buffer's frames from the slot on, for the plug-ins; its
    // room is kept from pass to pass.
    std::vector<int16_t> samples;
    uint32_t frameCount = 0, frameChannels = 2;
};

// The draw task's own.
struct DrawPass {
    uint32_t ticks = 0;
    uint32_t blockTicks = 0;
    int32_t animFrame = 0;
    int32_t animFrames = 0;
    uint32_t lastRate = 0;
    uint32_t lastPhaseRestored = ~0u;
    bool pluginsWereActive = false;
    std::string lengthText;
    int64_t lengthSecond = -1; // the length's second the text was made for
    StreamStatusShown stream;
    char khzText[16] = {};
    PassSnapshot snapshot;
};

struct WindowHold {
    WindowHold() noexcept { ObtainWindowLock(); }
    ~WindowHold() { ReleaseWindowLock(); }
    WindowHold(const WindowHold &) = delete;
    WindowHold &operator=(const WindowHold &) = delete;
};

struct DisplayHold {
    DisplayHold() noexcept { ObtainDisplayLock(); }
    ~DisplayHold() { ReleaseDisplayLock(); }
    DisplayHold(const DisplayHold &) = delete;
    DisplayHold &operator=(const DisplayHold &) = delete;
};

// The draw task's timer request on the E-clock unit; owned by the task.
class DrawTimer {
public:
    DrawTimer() noexcept
    {
        port_ = exec::MakeMsgPort();
        if (!port_)
            return;
        request_ = exec::CreateIORequest<timer::TimeRequest>(port_.get());
        if (request_ && timer::TimerInit() && exec::OpenDevice(timer::TIMERNAME, timer::UNIT_ECLOCK, request_, 0) == 0) {
            timer::EClockVal now;
            frequency_ = timer::ReadEClock(&now);
            open_ = true;
        }
    }
    ~DrawTimer()
    {
        if (request_) {
            if (open_) {
                Abort();
                exec::CloseDevice(request_);
            }
            exec::DeleteIORequest(request_);
        }
    }
    DrawTimer(const DrawTimer &) = delete;
    DrawTimer &operator=(const DrawTimer &) = delete;

    [[nodiscard]] uint32_t Mask() const noexcept { return open_ ? exec::PortSignalMask(port_.get()) : 0; }

    // The next tick in ticks ticks of the draw rate.
    void Arm(uint32_t ticks = 1) noexcept
    {
        if (!open_ || busy_)
            return;
        const uint32_t rate = std::max<uint32_t>(DrawTaskRecord.drawRate.load(), 1);
        request_->io_Command = timer::TR_ADDREQUEST;
        request_->io_Flags = 0;
        request_->tr_time.tv_secs = 0;
        request_->tr_time.tv_micro = std::max<uint32_t>(uint32_t(uint64_t(frequency_) * ticks / rate), 1);
        exec::SendIO(request_);
        busy_ = true;
    }
    // Takes the request back if its time came. An aborted request's reply
    // leaves the port's signal set, so the signal alone is no tick.
    bool Collect() noexcept
    {
        if (busy_ && exec::CheckIO(request_)) {
            (void)exec::WaitIO(request_);
            busy_ = false;
            return true;
        }
        return false;
    }
    void Abort() noexcept
    {
        if (!busy_)
            return;
        exec::AbortIO(request_);
        (void)exec::WaitIO(request_);
        busy_ = false;
    }

private:
    exec::MsgPortPtr port_;
    timer::TimeRequest *request_ = nullptr;
    uint32_t frequency_ = timer::kEClockFrequency;
    bool open_ = false;
    bool busy_ = false;
};

bool ShowRemainOn() noexcept
{
    return PublishedSettings.ShowRemain();
}

void RememberShownTime(const char *text)
{
    std::lock_guard<std::mutex> lock(DrawTaskRecord.shownLock);
    DrawTaskRecord.shownTime = text;
}

// A copy: the play task publishes the record under its lock.
void TakeTrackInfo(PassSnapshot &snapshot) noexcept
{
    if (std::exchange(snapshot.infoTaken, true))
        return;
    CopyCurrentTrackInfo(snapshot.info);
}

// Once a second: the track record to the plug-ins, the time, the position.
void ShowTime(PassSnapshot &snapshot)
{
    const uint32_t seconds = snapshot.seconds;
    int64_t last = DrawTaskRecord.lastSecondShown.load();
    if (last == seconds)
        return;
    // A redraw asked for meanwhile keeps its mark for the next pass.
    if (!DrawTaskRecord.lastSecondShown.compare_exchange_strong(last, seconds))
        return;
    PlayTrackInfo.position = seconds;
    TakeTrackInfo(snapshot);
    TrackInfo &info = snapshot.info;
    info.position = seconds;
    SendPluginTrackInfo(info.marker.load() == kTrackInfoMarker ? &info : nullptr);
    // A stream has no length.
    const uint32_t length = PlayGlobals.StreamKind.load() != 0 ? 0 : PlayTrackInfo.length.load() / 1000;
    char text[16];
    // The skinned time field is narrower: a setting, not a window call.
    FormatPlayTime(ShownPlaySeconds(seconds, length, ShowRemainOn()), Main.SkinFlag.load() != 0, text, sizeof text);
    Ui().ShowTime(text, seconds, length);
    RememberShownTime(text);
}

// Every few ticks of a local file: the entry's length once it is known or
// has changed.
void ShowEntryLength(DrawPass &pass)
{
    const uint32_t lengthMs = PlayTrackInfo.length.load();
    const uint32_t current = Playback.CurrentIndex.load();
    // The text shows whole seconds: made again only when they change.
    if (current == 0 || int64_t(lengthMs / 1000) == pass.lengthSecond)
        return;
    pass.lengthSecond = lengthMs / 1000;
    const std::string text = FormatTime(lengthMs);
    if (text == pass.lengthText)
        return;
    {
        PlaylistHold hold;
        if (Playlist *list = Playback.List.load())
            if (PlaylistEntry *entry = FindEntry(*list, current - 1))
                SetEntryInfo(*entry, nullptr, nullptr, lengthMs / 1000);
    }
    Ui().UpdateInfoWindow(nullptr, &TrackTexts.Info, true);
    Ui().ShowEntryLength();
    pass.lengthText = text;
}

void SetInfoText(InfoText which, const char *text) noexcept
{
    TrackRecordHold hold;
    auto &slot = TrackTexts.Info.texts[static_cast<std::size_t>(which)];
    std::snprintf(slot.data(), slot.size(), "%s", text);
}

// Every few ticks of a stream: fill, titles and the stalled note.
void ShowStreamStatus(DrawPass &pass)
{
    StreamStatusShown now;
    now.title = DisplayTitle();
    // Read under the windows' lock, as the main process draws it.
    now.message = StreamRecordingMessage();
    {
        std::lock_guard<std::mutex> lock(DrawTaskRecord.shownLock);
        now.timeText = DrawTaskRecord.shownTime;
    }
    now.level = GetStreamBufferLevel();
    now.percent = StreamFillPercent(StreamFillLevel());
    const bool recording = RecordingActive.load() != 0;
    const StreamStatusChange change = CompareStreamStatus(pass.stream, now);
    // A title notification held back by the pacing goes out on a beat.
    if (StationNotificationDue())
        PostMainRequest(kRequestStreamInfo);
    if (!change.Any() && !recording)
        return;
    const std::string titleLine = StreamStatusTitle(now.title, recording, now.percent);
    char percentText[16];
    std::snprintf(percentText, sizeof percentText, "%ld%%", static_cast<long>(now.percent));
    SetInfoText(InfoText::Buffer, percentText);
    SetInfoText(InfoText::PlayTime, now.timeText.c_str());
    if (change.placed)
        Ui().SetTitle(now.Placed());
    if (change.title) {
        Ui().UpdateInfoWindow(&PlayTrackTags, nullptr, false);
        // A title from the stream's metadata was asked for with its arrival.
        if (!StreamTitlePosted(now.title))
            PostMainRequest(kRequestStreamInfo);
    }
    if (change.timeOrPercent)
        Ui().UpdateInfoWindow(nullptr, &TrackTexts.Info, true);
    Ui().SetScreenTitles(titleLine);
    if (change.level || change.placed) {
        const std::string note = now.level < 4 ? CatalogText(kMsgStalled, "Data transfer stalled...") : now.Placed();
        Ui().ShowStreamNote(note.c_str());
    }
    pass.stream = std::move(now);
}

// The heard slot: its spectra, analyser frame and samples copied out under
// the heard buffer's lock, as the play task may write the other slots
// meanwhile.
void TakeHeardSlot(PassSnapshot &snapshot) noexcept
{
    std::lock_guard<std::mutex> lock(DrawTaskRecord.heard);
    const uint16_t phase = PlayGlobals.DecodePhase.load();
    if (DrawTaskRecord.refilling && phase >= 1)
        DrawTaskRecord.refilling = false;
    const uint32_t factor = std::max<uint32_t>(Analysis.factor, 1);
    const uint32_t heardBuffer = PlayGlobals.HeardBuffer.load() & 1;
    const DrawSlot at = DrawSlotFor(DrawTaskRecord.ticksSinceBuffer, factor, heardBuffer);
    const bool readable = !DrawTaskRecord.refilling;
    snapshot.heardTaken = true;
    snapshot.phase = phase;
    snapshot.left.fill(0);
    snapshot.right.fill(0);
    snapshot.frame.fill(0);
    snapshot.copied =
        readable && CopyAnalysisSlot(at.slot, snapshot.left.data(), snapshot.right.data(), snapshot.frame.data());
    snapshot.frameCount = 0;
    snapshot.frameChannels = 2;
    // The play buffers exist once the play task has filled them; only the
    // plug-ins read the samples.
    if (!snapshot.plugins || !readable || phase < 1 || !PlayTaskRunning())
        return;
    const uint32_t bufferFrames = PlayBufferFrames(int(heardBuffer));
    const SampleBuffer &buffer = PlayTaskRecord.Buffers[heardBuffer];
    const uint32_t channels = PlayTaskRecord.Channels[heardBuffer] == 1 ? 1 : 2;
    const uint32_t first = DrawBlockFirstFrame(at.block, bufferFrames, factor);
    if (first >= bufferFrames || std::size_t(bufferFrames) * channels > buffer.size())
        return;
    const int16_t *from = buffer.data() + std::size_t(first) * channels;
    const std::size_t count = std::size_t(bufferFrames - first) * channels;
    try {
        snapshot.samples.assign(from, from + count);
    } catch (...) {
        return;
    }
    snapshot.frameCount = bufferFrames - first;
    snapshot.frameChannels = channels;
}

// The heard slot's hand-over and the analyser frame; under DisplayLock.
void ShowHeardSlot(DrawPass &pass, const PassSnapshot &snapshot)
{
    const bool plugins = snapshot.plugins;
    const int visMode = snapshot.visMode;
    const uint16_t phase = snapshot.phase;
    // Only a slot taken in this pass goes out (none is taken while stopped
    // without plug-ins).
    if (snapshot.heardTaken)
        SendPluginData(snapshot.left.data(), snapshot.right.data(),
                       snapshot.frameCount != 0 ? snapshot.samples.data() : nullptr, snapshot.frameCount,
                       snapshot.frameChannels);

    if (!Ui().ShowsVis())
        return;
    if (visMode != 0 && (PublishedSettings.VisKeep.load() != 0 || !plugins)) {
        const bool playing = snapshot.playState == kPlayPlaying && phase >= 2;
        if (playing && visMode == 1) {
            if (pass.lastPhaseRestored != phase) {
                Ui().RestoreAnalyser();
                pass.lastPhaseRestored = phase;
            }
        } else if (playing && visMode >= 2 && visMode <= 4 && snapshot.copied) {
            Ui().DrawAnalyserFrame(snapshot.frame.data());
        }
        if (!playing)
            pass.lastPhaseRestored = ~0u;
    }
    // A plug-in took over the analyser: its area is left empty once.
    if (plugins != pass.pluginsWereActive && plugins && PublishedSettings.VisKeep.load() == 0)
        Ui().RestoreAnalyser();
    pass.pluginsWereActive = plugins;
}

// Every block tick: the animation; every few of them the lamp and the rate.
void ShowBlockTick(DrawPass &pass, int visMode, uint32_t rate, uint32_t playState)
{
    // The skin may change while the task runs.
    pass.animFrames = Ui().AnimFrameCount();
    if (pass.animFrame >= pass.animFrames)
        pass.animFrame = 0;
    if (visMode != 0 && pass.animFrames > 0) {
        Ui().DrawAnimFrame(pass.animFrame);
        pass.animFrame = (pass.animFrame + 1) % pass.animFrames;
    }
    if (++pass.blockTicks % kLampBlocks != 0)
        return;
    if (!Ui().ShowsVis() || playState != kPlayPlaying)
        return;
    Ui().DrawBufferLamp();
    if (rate != pass.lastRate) {
        pass.lastRate = rate;
        FormatFrequencyText(rate, pass.khzText, sizeof pass.khzText);
        Ui().ShowRate(pass.khzText);
    }
}

uint32_t StatusTicks() noexcept
{
    return std::max<uint32_t>(Playback.BlockDivisor.load(), 1) * kStatusBlocks;
}

// Unseen, a stream's status keeps its beat (a new title is published on
// it); a file's time and length need a tick every half second, so that
// no second is passed over.
uint32_t UnseenTicks() noexcept
{
    return PlayGlobals.StreamKind.load() != 0 ? StatusTicks() : std::max((DrawTaskRate() + 1) / 2, StatusTicks());
}

// Everything a pass shows, under the locks of its data and before any
// window is touched: no lock but the windows' is held while it draws.
void TakeSnapshot(PassSnapshot &snapshot, bool tick, bool unseen) noexcept
{
    snapshot.tick = tick;
    snapshot.seconds = PlayGlobals.PlayPositionMs.load() / 1000;
    snapshot.divisor = std::max<uint32_t>(Playback.BlockDivisor.load(), 1);
    snapshot.visMode = Analysis.visMode.load();
    snapshot.plugins = Analysis.pluginsActive.load() != 0;
    snapshot.playState = Playback.PlayState.load();
    snapshot.infoTaken = false;
    // The lamp and the rate text need it on a playing tick.
    if (snapshot.playState == kPlayPlaying)
        TakeTrackInfo(snapshot);
    snapshot.heardTaken = false;
    snapshot.copied = false;
    snapshot.frameCount = 0;
    if (tick) {
        std::lock_guard<std::mutex> lock(DrawTaskRecord.heard);
        const uint32_t factor = std::max<uint32_t>(Playback.PlayBufFactor.load(), 1);
        DrawTaskRecord.ticksSinceBuffer = std::min(DrawTaskRecord.ticksSinceBuffer + 1, factor);
    }
    snapshot.visPass = tick && !unseen && (snapshot.visMode != 0 || snapshot.plugins);
    // Stopped, no slot is shown and, without plug-ins, none is handed out.
    if (snapshot.visPass && (snapshot.playState != kPlayStopped || snapshot.plugins))
        TakeHeardSlot(snapshot);
}

// An unseen tick stands for the status beat's ticks and draws nothing but
// the time.
void RunPass(DrawPass &pass, bool tick, bool unseen, uint32_t stride)
{
    PassSnapshot &snapshot = pass.snapshot;
    TakeSnapshot(snapshot, tick, unseen);
    // What the pass draws goes up at once, after the locks are let go.
    const gui::PresentBatch batch;
    WindowHold window;
    const uint32_t divisor = snapshot.divisor;
    const int visMode = snapshot.visMode;
    if (tick) {
        const uint32_t statusTicks = StatusTicks();
        const uint32_t step = unseen ? statusTicks : stride;
        pass.ticks = (pass.ticks / step + 1) * step;
        if (pass.ticks % statusTicks == 0 && snapshot.playState == kPlayPlaying) {
            if (PlayGlobals.StreamKind.load() == 0)
                ShowEntryLength(pass);
            else
                ShowStreamStatus(pass);
        }
        if (pass.ticks % 2 == 0 && visMode != 0 && !unseen)
            Ui().ScrollTicker();
    }
    ShowTime(snapshot);
    if (!snapshot.visPass)
        return;
    DisplayHold display;
    ShowHeardSlot(pass, snapshot);
    if (pass.ticks % divisor == 0)
        ShowBlockTick(pass, visMode, snapshot.info.rate, snapshot.playState);
}

// A display shows windows and the player's are there.
bool WindowsSeen() noexcept
{
    return DrawTaskRecord.windowsShown.load() && gui::DisplayShowsWindows();
}

// For the play task, which analyses a fill only where something can show it.
void PublishAnalyserSeen() noexcept
{
    const bool seen = WindowsSeen() && Ui().ShowsVis();
    Analysis.analyserSeen.store(seen ? 1 : 0, std::memory_order_relaxed);
}

// Whether a tick would change anything: while a track is open in the
// player, for the plug-ins, or for the skinned main window's animation and
// moving ticker where a display shows them. Otherwise the task rests
// without a timer until something wakes it (WakeDrawTaskIfResting).
bool TickWanted() noexcept
{
    if (Playback.PlayState.load() != kPlayStopped || Analysis.pluginsActive.load() != 0)
        return true;
    if (Analysis.visMode.load() == 0 || !WindowsSeen() || !Ui().ShowsVis())
        return false;
    return Ui().AnimFrameCount() > 0 || Ui().TickerMoving();
}

// Stopped with no plug-in and a ticker that stands still, only the
// animation changes, on every BlockDivisor-th tick: the task sleeps through
// the ticks between.
uint32_t ChangingTickStride() noexcept
{
    if (Playback.PlayState.load() != kPlayStopped || Analysis.pluginsActive.load() != 0 || Ui().TickerMoving())
        return 1;
    return std::max<uint32_t>(Playback.BlockDivisor.load(), 1);
}

// No plug-in takes the data and no analyser is seen: no display shows the
// windows, the player is iconified, or the interface has none (the system
// style). The analyser, animation and ticker of a tick are seen by no one,
// and only the time and the status need ticks, at the status beat.
bool TicksUnseen() noexcept
{
    return Analysis.pluginsActive.load() == 0 && !(WindowsSeen() && Ui().ShowsVis());
}

void DrawTaskMain(const std::function<void()> &ready)
{
    const int redrawBit = exec::AllocSignal(-1);
    DrawTaskRecord.redrawMask = redrawBit >= 0 ? 1u << redrawBit : 0;
    ready();
    {
        DisplayHold display;
        ResetAnalyserFrames();
    }
    DrawTimer timer;
    DrawPass pass;
    {
        std::lock_guard<std::mutex> lock(DrawTaskRecord.heard);
        DrawTaskRecord.ticksSinceBuffer = 0;
    }
    DrawTaskRecord.lastSecondShown = 0;
    bool armedUnseen = false;
    uint32_t stride = 1;
    const auto armIfWanted = [&timer, &armedUnseen, &stride] {
        PublishAnalyserSeen();
        // Marked first: a change made after the look below finds the mark
        // and wakes the task.
        DrawTaskRecord.resting = true;
        if (!TickWanted()) {
            DrawTaskRecord.unseen = false;
            return;
        }
        DrawTaskRecord.resting = false;
        DrawTaskRecord.unseen = true;
        const bool unseen = TicksUnseen();
        DrawTaskRecord.unseen = unseen;
        // A slow tick set while unseen: the full beat starts now.
        if (armedUnseen && !unseen)
            timer.Abort();
        armedUnseen = unseen;
        stride = unseen ? 1 : ChangingTickStride();
        timer.Arm(unseen ? UnseenTicks() : stride);
    };
    armIfWanted();
    const uint32_t redraw = DrawTaskRecord.redrawMask.load();
    for (;;) {
        const uint32_t got = exec::Wait(redraw | timer.Mask() | exec::SIGBREAKF_CTRL_C);
        if (got & exec::SIGBREAKF_CTRL_C)
            break;
        const bool tick = (got & timer.Mask()) != 0 && timer.Collect();
        if (tick) {
            DrawTaskRecord.ticksTaken.fetch_add(1);
        } else if (DrawTaskRecord.rearm.exchange(false)) {
            timer.Abort();
        }
        armIfWanted();
        RunPass(pass, tick, DrawTaskRecord.unseen.load(), stride);
        DrawTaskRecord.ticksDrawn = DrawTaskRecord.ticksTaken.load();
    }
    timer.Abort();
    DrawTaskRecord.resting = false;
    DrawTaskRecord.redrawMask = 0;
    exec::FreeSignal(redrawBit);
}

// Refreshes per second for a sample rate, before the block divisor.
uint32_t DrawRateFactor(uint32_t rate) noexcept
{
    struct Band {
        uint32_t low, high, factor;
    };
    static constexpr Band kBands[] = {
        {7000, 9511, 7},    {9512, 13511, 9},   {13512, 19024, 13}, {19025, 27024, 19},
        {27025, 36499, 13}, {36500, 46049, 19}, {46050, 50399, 20},
    };
    for (const Band &band : kBands)
        if (rate >= band.low && rate <= band.high)
            return band.factor;
    return 5;
}

} // namespace

bool StartDrawTask() noexcept
{
    return StartHelperTask(DrawTaskRecord.helper, kDrawTaskName, Config.Current.VisPriority, DrawTaskMain);
}

void StopDrawTask() noexcept
{
    StopHelperTask(DrawTaskRecord.helper);
}

void ApplyDrawTaskPriority(int priority) noexcept
{
    // Only the main process starts, stops and changes it.
    if (exec::Task *task = DrawTaskRecord.helper.task.load())
        (void)exec::SetTaskPri(task, static_cast<int8_t>(priority));
}

void SetDrawTaskRate(uint32_t ticksPerSecond) noexcept
{
    DrawTaskRecord.drawRate = ticksPerSecond;
}

uint32_t DrawTaskRate() noexcept
{
    return DrawTaskRecord.drawRate.load();
}

void SetDrawRate() noexcept
{
    uint32_t rate = 0;
    uint8_t version = 0;
    {
        TrackRecordHold hold;
        rate = PlayTrackInfo.rate;
        version = PlayTrackInfo.version;
    }
    // Nothing to follow before a track was opened.
    if (rate == 0)
        return;
    int32_t speed = std::clamp(Config.Current.VisSpeed, 1, 2);
    // MPEG 2.5 frames carry half the samples.
    if (version == 0)
        speed *= 2;
    const auto divisor = static_cast<uint32_t>(std::min(speed, 2));
    Playback.BlockDivisor = divisor;
    SetDrawTaskRate(divisor * DrawRateFactor(rate));
}

void ForceTimeRedraw() noexcept
{
    DrawTaskRecord.lastSecondShown = -1;
}

void WakeDrawTaskNow() noexcept
{
    if (exec::Task *task = DrawTaskRecord.helper.task.load())
        exec::Signal(task, DrawTaskRecord.redrawMask.load());
}

void ArmDrawTimer() noexcept
{
    DrawTaskRecord.rearm = true;
    WakeDrawTaskNow();
}

void WakeDrawTaskIfResting() noexcept
{
    PublishAnalyserSeen();
    // A pass without a tick shows a new time; the rest needs the timer.
    const int64_t second = PlayGlobals.PlayPositionMs.load() / 1000;
    if (DrawTaskRecord.resting.load() && (DrawTaskRecord.lastSecondShown.load() != second || TickWanted()))
        WakeDrawTaskNow();
    else if (DrawTaskRecord.unseen.load() && !TicksUnseen())
        WakeDrawTaskNow();
}

void SetDrawWindowsShown(bool shown) noexcept
{
    DrawTaskRecord.windowsShown = shown;
    PublishAnalyserSeen();
}

void ResetDrawTicks() noexcept
{
    std::lock_guard<std::mutex> lock(DrawTaskRecord.heard);
    DrawTaskRecord.ticksSinceBuffer = 0;
    // Output starting over refills the heard buffer too.
    if (PlayGlobals.DecodePhase.load() == 0)
        DrawTaskRecord.refilling = true;
}

DrawSlot DrawSlotFor(uint32_t ticksSinceBuffer, uint32_t factor, uint32_t heardBuffer) noexcept
{
    DrawSlot at;
    if (factor == 0)
        return at;
    at.block = ticksSinceBuffer == 0 ? 0 : std::min(ticksSinceBuffer, factor) - 1;
    at.slot = at.block + factor * (heardBuffer & 1);
    return at;
}

uint32_t DrawBlockFirstFrame(uint32_t block, uint32_t bufferFrames, uint32_t factor) noexcept
{
    return factor == 0 ? 0 : block * (bufferFrames / factor);
}

uint32_t ShownPlaySeconds(uint32_t seconds, uint32_t lengthSeconds, bool showRemain) noexcept
{
    if (!showRemain)
        return seconds;
    return seconds < lengthSeconds ? lengthSeconds - seconds : 0;
}

int32_t StreamFillPercent(int32_t fill) noexcept
{
    const int64_t percent = int64_t(std::max(fill, 0)) * 100 / kRingBufferSize;
    return percent > 80 ? 100 : int32_t(percent);
}

std::string StreamStatusTitle(std::string_view title, bool recording, int32_t percent)
{
    std::string line = kProgramTitle;
    line += ' ';
    line += recording ? CatalogText(kMsgRecording, "recording") : CatalogText(kMsgPlaying, "playing");
    line += ' ';
    line += title;
    char tail[24];
    std::snprintf(tail, sizeof tail, " (%ld%%)", static_cast<long>(percent));
    line += tail;
    if (line.size() > kTitleLimit - 1)
        line.resize(kTitleLimit - 1);
    return line;
}

StreamStatusChange CompareStreamStatus(const StreamStatusShown &last, const StreamStatusShown &now) noexcept
{
    StreamStatusChange change;
    change.title = now.title != last.title;
    change.timeOrPercent = now.timeText != last.timeText || now.percent != last.percent;
    change.level = now.level != last.level;
    change.placed = now.Placed() != last.Placed();
    return change;
}
