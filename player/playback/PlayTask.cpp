#include "player/playback/PlayTask.h"

#include "platform/dos/Dos.h"
#include "player/decoders/MpegSupport.h"
#include "player/decoders/RexxEntry.h"
#include "player/playback/PlayTaskServices.h"
#include "player/core/CatalogIds.h"
#include "player/playback/NetworkStream.h"

#include <chrono>
#include <cstring>
#include <new>

PlaybackWords Playback;
PlaySettings PlayConfig;
PlayTaskState PlayTaskRecord;
PlayTaskGlobals PlayGlobals;
TrackInfo PlayTrackInfo;
GuardedTrackTags PlayTags;
TrackTags &PlayTrackTags = PlayTags.tags;

namespace {

constexpr const char *kPlayTaskName = "Tarnvale PlayTask";

// Numbered dump files: "name00.pcm" style, the digits being the 6th- and
// 5th-last characters.
void ReadDumpFileName(PlayTaskState &s) noexcept
{
    std::memset(s.DumpFileName, 0, sizeof s.DumpFileName);
    if (dos::GetVar("TARNVALE_DUMPFILE", s.DumpFileName, sizeof s.DumpFileName, 0) < 0)
        s.DumpFileName[0] = 0;
    const size_t length = std::strlen(s.DumpFileName);
    if (length > 5 && s.DumpFileName[length - 6] == '0' && s.DumpFileName[length - 5] == '0')
        PlayGlobals.DumpCounter = 0;
}

void CollectCompletedBuffers() noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    std::array<bool, 2> done{};
    for (int k = 0; k < 2; ++k) {
        if (s.InFlight[k] && exec::CheckIO(s.Requests[k])) {
            (void)exec::WaitIO(s.Requests[k]);
            s.InFlight[k] = 0;
            // Published before the draw task's counters are reset: it reads
            // the heard buffer under their lock, and k is refilled next.
            PlayGlobals.HeardBuffer = k == 0 ? 1 : 0;
            ResetDrawBlockCounters();
            done[k] = true;
        }
    }
    for (int k = 0; k < 2; ++k) {
        if (!done[k])
            continue;
        // Taken before the rewind below clears it: when both buffers come
        // back at once, the track must not start over.
        const uint16_t noRefill = s.NoRefill;
        if (s.EndFlag[k] == kBufferStartsNextTrack) {
            PlayGlobals.PlayPositionMs = 0;
            PostMainRequest(kRequestTrackStarted);
        } else if (s.EndFlag[k] == kBufferEndsOutput) {
            PlayGlobals.PlayPositionMs = 0;
            Upcalls().clearVis();
            if (Playback.StreamMode == 0 && PlayGlobals.StreamKind == 0) {
                SeekDecoder(0);
                WakeDrawTask();
            }
            PostMainRequest(kRequestTrackFinished);
        }
        if (s.OutputRunning) {
            if (noRefill) {
                s.OutputRunning = 0;
            } else {
                // Both buffers came back at once: the draw task is moved
                // off this one before it is refilled.
                if (PlayGlobals.HeardBuffer == static_cast<uint32_t>(k)) {
                    PlayGlobals.HeardBuffer = k == 0 ? 1 : 0;
                    ResetDrawBlockCounters();
                }
                FillBufferWithTrackChange(k);
                SendAHIBuffer(k);
            }
            if (GetStreamBufferLevel() > 3 && s.Rate[k] != 0)
                PlayGlobals.PlayPositionMs += static_cast<uint32_t>(uint64_t{s.Frames[k]} * 1000 / s.Rate[k]);
        }
    }
}


void HandleCommand(PlayCommandCode command, int32_t value) noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    switch (command) {
    case PlayCommandCode::Start:
    case PlayCommandCode::Resume:
        StartOutput();
        break;
    case PlayCommandCode::Stop:
        StopOutput(value);
        break;
    case PlayCommandCode::Pause:
        StopOutput(1);
        break;
    case PlayCommandCode::Open:
        OpenEntryOrFollowing(false, std::chrono::milliseconds(value > 0 ? value : 0));
        break;
    case PlayCommandCode::Close:
        CloseCurrentEntry();
        break;
    case PlayCommandCode::Seek:
        if (Playback.StreamMode == 0 && PlayGlobals.StreamKind == 0) {
            const uint32_t seconds = value > 0 ? static_cast<uint32_t>(value) : 0;
            PlayGlobals.PlayPositionMs = seconds == 0 ? 0 : seconds * 1000 + 1;
            SeekDecoder(seconds);
            WakeDrawTask();
        }
        if (s.OutputRunning == 1 && Playback.PlayBufFactor > 5) {
            StopOutput(1);
            StartOutput();
        }
        break;
    }
}

void HandleCommands() noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    for (;;) {
        exec::Message *msg = exec::GetMsg(s.CommandPort.load());
        if (msg != nullptr) {
            auto *cmd = static_cast<PlayCommand *>(msg);
            const PlayCommandCode command = cmd->command;
            const int32_t value = cmd->value;
            exec::ReplyMsg(msg); // the sender goes on while we act
            HandleCommand(command, value);
        }
        // A held stop came after the message that was with us, never
        // before it: looked at only once that one is done.
        if (const int32_t held = s.StopHeld.exchange(0); held != 0)
            StopOutput(held - 1);
        if (msg == nullptr)
            break;
    }
}

void PlayTaskMain() noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    ReadDumpFileName(s);
    exec::MsgPort *commandPort = exec::CreateMsgPort();
    s.CommandPort = commandPort;
    if (commandPort == nullptr) {
        ShowRequester("Can't create message ports", "Abort");
        exec::Signal(s.Starter, 1u << s.StartSignal);
        return;
    }
    s.CommandSignal = exec::PortSignalMask(commandPort);
    // MPEG plays through the internal engine when it starts, else mpega.
    s.EngineStarted = StartMpegEngine() ? 1 : 0;
    s.Decoder.mpegEngine = s.EngineStarted != 0;
    if (!s.EngineStarted)
        ShowRequester(CatalogText(kMsgEngineStart, "Can't start MPEG decoding engine!"),
                      CatalogText(kMsgOk, "_OK"));
    ShowInitProgress(4);
    s.ReplySignals = 0;
    s.AHIOpen = PlayConfig.KeepAHIOpen ? OpenAHI() : 0;
    ShowInitProgress(5);
    exec::Signal(s.Starter, 1u << s.StartSignal);

    while (!s.Quit) {
        const uint32_t mask = s.RexxReplySignal | s.ReplySignals | exec::SIGBREAKF_CTRL_C | s.CommandSignal;
        const uint32_t got = exec::Wait(mask);
        if ((got & mask) == 0) {
            ShowRequester("Playtask: Illegal signal state!", "Abort");
            break;
        }
        if (got & exec::SIGBREAKF_CTRL_C) {
            s.Quit = 1;
            break;
        }
        if (got & s.RexxReplySignal) {
            EndRexxEntry();
            if (!RexxEntryRunning())
                s.RexxReplySignal = 0;
        }
        if (s.AHIOpen && (got & s.ReplySignals))
            CollectCompletedBuffers();
        if (got & s.CommandSignal)
            HandleCommands();
    }

    // A script entry still running goes on by itself; its answer no longer
    // reaches this task.
    if (s.RexxReplySignal != 0) {
        AbortRexxEntry();
        s.RexxReplySignal = 0;
    }

    if (s.OutputRunning)
        StopOutput(0);
    if (s.AHIOpen) {
        CloseAHI();
        s.AHIOpen = 0;
    }
    if (s.EngineStarted) {
        StopMpegEngine();
        s.EngineStarted = 0;
    }
    // Commands that came too late are still replied, so no sender waits.
    s.CommandPort = nullptr;
    while (exec::Message *msg = exec::GetMsg(commandPort))
        exec::ReplyMsg(msg);
    exec::DeleteMsgPort(commandPort);
    s.Task = nullptr;
}

} // namespace

void CloseCurrentEntry() noexcept
{
    SendPluginBlankTrackInfo();
    Playback.SeekableWord = 0;
    // Closing a stream stops its task and shows "stopped": outside the
    // lock, which only the cover needs.
    if (PlayGlobals.EntryOpen)
        CloseDecoder();
    PlayGlobals.EntryOpen = 0;
    TrackRecordHold hold;
    if (PlayTrackTags.cover != nullptr)
        SetTrackCover(PlayTrackTags, nullptr, 0);
}

void ApplyPlaySettings(const ConfigRecord &r) noexcept
{
    PlayConfig.Flags = r.Flags;
    PlayConfig.LoadBuf = r.LoadBuf;
    PlayConfig.KeepAHIOpen = r.KeepAHIOpen;
    PlayConfig.AHIUnit = r.AHIUnit;
    PlayConfig.SwapAHIChannels = r.SwapAHIChannels;
    PlayConfig.Mute = r.Mute;
    PlayConfig.LoadTagInfo = r.LoadTagInfo;
    PlayConfig.PlayPriority = r.PlayPriority;
    PlayConfig.StreamPriority = r.StreamPriority;
    PlayConfig.MpegEngine = r.MpegEngine;
}

bool StartPlayTask(const ConfigRecord &record) noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    if (s.Task.load() != nullptr)
        return true;
    ApplyPlaySettings(record);
    PlayGlobals.UsesInternalMpegEngine = PlayConfig.MpegEngine != 0 ? 1 : 0;
    s.LeftRunning = false;
    s.ReceiptMissing = false;
    s.Stuck = false;

    exec::MsgPortPtr replyPort = exec::MakeMsgPort();
    std::unique_ptr<PlayCommand> command(new (std::nothrow) PlayCommand());
    if (!replyPort || !command)
        return false;
    command->ln_Type = exec::NT_MESSAGE;
    command->mn_Length = kPlayCommandLength;
    command->mn_ReplyPort = replyPort.get();

    const uint32_t factor = Playback.PlayBufFactor;
    try {
        for (auto &buffer : s.Buffers)
            buffer = SampleBuffer(size_t{factor} * kPlayBufferUnitBytes / 2);
        s.Silence = SampleBuffer(kSilenceBytes / 2);
    } catch (const std::bad_alloc &) {
        // The silence block as much as the play buffers: output sends it
        // whenever a buffer holds no frames.
        ShowRequester(CatalogText(kMsgOutOfMemory, "Out of memory!"),
                      CatalogText(kMsgCancel, "_Cancel"));
        for (auto &buffer : s.Buffers)
            SampleBuffer().swap(buffer);
        SampleBuffer().swap(s.Silence);
        return false;
    }

    s.StartSignal = exec::AllocSignal(-1);
    if (s.StartSignal < 0)
        return false;
    s.Starter = exec::FindTask(nullptr);
    s.Quit = 0;
    s.StopHeld = 0;
    exec::Task *task = exec::CreateNewProc(kPlayTaskName, PlayConfig.PlayPriority, PlayTaskMain);
    if (task == nullptr) {
        exec::FreeSignal(s.StartSignal);
        s.StartSignal = -1;
        return false;
    }
    s.Task = task;
    (void)exec::Wait(1u << s.StartSignal);
    exec::FreeSignal(s.StartSignal);
    s.StartSignal = -1;
    if (s.CommandPort.load() == nullptr) { // the task could not start and has ended
        if (!exec::JoinTask(task, std::chrono::seconds(10)))
            exec::AbandonTask(task);
        s.Task = nullptr;
        return false;
    }
    s.ReplyPort = std::move(replyPort);
    s.Command = std::move(command);
    return true;
}

void StopPlayTask() noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    exec::Task *task = s.Task.load();
    if (task != nullptr) {
        exec::Signal(task, exec::SIGBREAKF_CTRL_C);
        bool ended = false;
        for (int i = 0; i < kStopPolls && !ended; ++i) {
            ended = exec::JoinTask(task, s.StopWait.load());
            if (!ended && i >= 2) {
                char text[32];
                std::snprintf(text, sizeof text, "Closing... %d ", kStopPolls - 1 - i);
                ShowClosingText(text);
            }
        }
        s.Task = nullptr;
        if (!ended) {
            // Left running: it still answers into the reply port with the
            // command, so neither may be freed under it.
            s.LeftRunning = true;
            exec::AbandonTask(task);
            return;
        }
    }
    s.ReplyPort.reset();
    s.Command.reset();
}

bool PlayTaskWasLeftRunning() noexcept { return PlayTaskRecord.LeftRunning.load(); }

bool PlayTaskRunning() noexcept
{
    // The draw task asks too, so only atomic words are read here; the
    // sender looks at its command message itself.
    const PlayTaskState &s = PlayTaskRecord;
    return s.Task.load() != nullptr && s.CommandPort.load() != nullptr && !s.Stuck.load();
}

namespace {

bool gLastReceived = false;

void HoldOutputCommand(PlayCommandCode command, int32_t value) noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    switch (command) {
    case PlayCommandCode::Stop:
    case PlayCommandCode::Pause:
        s.StopHeld = (command == PlayCommandCode::Pause ? 1 : value) + 1;
        // Woken even with no message to take.
        if (exec::Task *task = s.Task.load())
            exec::Signal(task, s.CommandSignal);
        break;
    case PlayCommandCode::Start:
    case PlayCommandCode::Resume:
        // Not sent either: the output stays as the command before left it.
        s.StopHeld = 0;
        break;
    default:
        break;
    }
}

void TellNotAnswering() noexcept
{
    ShowClosingText("Tarnvale PlayTask does not answer!");
}

} // namespace

void SendPlayCommand(PlayCommandCode command, int32_t value) noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    gLastReceived = false;
    if (!PlayTaskRunning())
        return;
    if (s.ReceiptMissing.load()) {
        // The one command message is still with the task: this command is
        // dropped, but for the output's state, where the last word holds.
        if (exec::GetMsg(s.ReplyPort.get()) == nullptr) {
            HoldOutputCommand(command, value);
            return;
        }
        s.ReceiptMissing = false;
    }
    PlayCommand *cmd = s.Command.get();
    if (cmd == nullptr)
        return;
    cmd->mn_ReplyPort = s.ReplyPort.get();
    cmd->command = command;
    cmd->value = value;
    exec::PutMsg(s.CommandPort.load(), cmd);
    // The task replies on receipt, before it acts; a task busy for longer
    // than the limit is not waited for.
    if (exec::WaitPortFor(s.ReplyPort.get(), s.ReceiptLimit.load()) == nullptr) {
        s.ReceiptMissing = true;
        TellNotAnswering();
        return;
    }
    (void)exec::GetMsg(s.ReplyPort.get());
    gLastReceived = true;
}

bool PlayCommandReceived() noexcept { return gLastReceived; }

void MarkPlayTaskStuck() noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    if (s.Task.load() == nullptr || s.Stuck.exchange(true))
        return;
    TellNotAnswering();
}

void ApplyPlayTaskPriority(int priority) noexcept
{
    exec::Task *task = PlayTaskRecord.Task.load();
    if (task != nullptr)
        (void)exec::SetTaskPri(task, static_cast<int8_t>(priority));
}

uint16_t UsesInternalMpegEngine() noexcept
{
    return PlayGlobals.UsesInternalMpegEngine;
}

uint32_t PlayBufferFrames(int index) noexcept
{
    return index == 0 || index == 1 ? PlayTaskRecord.Frames[index].load() : 0;
}

void AbortStreamOpen() noexcept
{
    // The buffer level is left alone: set to 0 here, it stopped the next
    // walk too when its first entry failed before reading.
    PlayGlobals.OpenAborted = 1;
    SetStreamStop();
}
