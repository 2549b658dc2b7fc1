// The play task "Tarnvale PlayTask": turns the current playlist entry into
// sound through ahi.device. The main process starts it once, commands it
// with PlayCommand messages (replied on receipt, before the task acts) and
// stops it by a break signal; the task is never killed.
#pragma once

#include "platform/ahi/Ahi.h"
#include "platform/exec/ExecPorts.h"
#include "platform/exec/ExecTasks.h"
#include "player/core/ConfigRecord.h"
#include "player/core/Semaphores.h"
#include "player/decoders/DecoderContract.h"

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

struct Playlist;

// Play command codes.
enum class PlayCommandCode : int32_t {
    Start = 0,
    Stop = 1,   // value 0 also closes the device unless KeepAHIOpen
    Pause = 2,
    Resume = 3,
    Open = 4,   // the current entry, or the first following one that opens
    Close = 5,
    Seek = 6,   // value: whole seconds
};

struct PlayCommand : exec::Message {
    PlayCommandCode command = PlayCommandCode::Start;
    int32_t value = 0;
};
inline constexpr uint16_t kPlayCommandLength = 28;

// PlaybackWords::PlayState.
inline constexpr uint32_t kPlayStopped = 0;
inline constexpr uint32_t kPlayPlaying = 1;
inline constexpr uint32_t kPlayPaused = 2;
// PlayTaskGlobals::TagState: what the last open found.
inline constexpr uint16_t kTagsNone = 0;
inline constexpr uint16_t kTagsFound = 5;
// PlayTaskState::EndFlag of a play buffer.
inline constexpr uint32_t kBufferInTrack = 0;
inline constexpr uint32_t kBufferStartsNextTrack = 1; // the next track began inside it
inline constexpr uint32_t kBufferEndsOutput = 2;      // the last one: output runs out

// The playback words of the main program that the play task reads and
// writes; they live here, below both.
struct PlaybackWords {
    std::atomic<uint32_t> PlayState{0}; // 0 stopped, 1 playing, 2 paused
    std::atomic<uint32_t> CurrentIndex{0}; // 1-based, 0 none
    std::atomic<uint32_t> EntryCount{0};
    std::atomic<uint16_t> StreamMode{0};
    std::atomic<uint16_t> SeekableWord{0};
    std::atomic<uint32_t> PlayBufFactor{1}; // 1, 2, 4, 10, 20, 40, 100
    std::atomic<uint32_t> BlockDivisor{1};  // 1 or 2
    std::atomic<int32_t> CurrentVolume{0x20000};
    std::atomic<int32_t> CurrentPan{0x8000};
    std::atomic<int16_t> PitchIndex{192};
    std::atomic<const float *> PitchTable{nullptr}; // 385 factors; null = 1.0
    std::atomic<Playlist *> List{nullptr};
    // Where the open-done signal goes.
    std::atomic<exec::Task *> MainTask{nullptr};
    std::atomic<uint32_t> OpenDoneSignal{0};
};
extern PlaybackWords Playback;

// The settings of the configuration record that the play task reads, as
// the main process last handed them over: the play task never reads the
// record itself, which the main process changes (and replaces whole) at
// any time.
struct PlaySettings {
    std::atomic<int32_t> Flags{0}; // ConfigFlags: EqOn, Shuffle, Repeat, RepeatTrack
    std::atomic<int32_t> LoadBuf{0};
    std::atomic<int32_t> KeepAHIOpen{0};
    std::atomic<int32_t> AHIUnit{0};
    std::atomic<int32_t> SwapAHIChannels{0};
    std::atomic<int32_t> Mute{0};
    std::atomic<int32_t> LoadTagInfo{1};
    std::atomic<int32_t> PlayPriority{0};
    std::atomic<int32_t> StreamPriority{0};
    std::atomic<int32_t> MpegEngine{1};
};
extern PlaySettings PlayConfig;

// Main process: hands a record's play settings to the play task; after
// every change of them. The task takes them from its next buffer on.
void ApplyPlaySettings(const ConfigRecord &record) noexcept;

// Memory that comes zeroed from calloc: an element made without a value
// is left as it came, so a buffer made at its size is not written (and a
// large one's pages not touched) before it is used. A buffer grows only as
// a new vector: one that shrank and grew again would keep old samples.
template <typename T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() noexcept = default;
    template <typename U>
    ZeroedAllocator(const ZeroedAllocator<U> &) noexcept
    {
    }
    T *allocate(std::size_t n)
    {
        if (void *block = std::calloc(n, sizeof(T)))
            return static_cast<T *>(block);
        throw std::bad_alloc();
    }
    void deallocate(T *block, std::size_t) noexcept { std::free(block); }
    template <typename U>
    void construct(U *) noexcept
    {
    }
    template <typename U, typename... Args>
    void construct(U *at, Args &&...args)
    {
        ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const ZeroedAllocator<U> &) const noexcept
    {
        return true;
    }
};
using SampleBuffer = std::vector<int16_t, ZeroedAllocator<int16_t>>;

// The play task's own record. Fields are the task's alone, except those
// marked, which other processes read without a lock.
struct PlayTaskState {
    uint32_t ModeCanPan = 0;
    uint32_t UnitMono = 0;
    uint32_t ReplySignals = 0;
    uint32_t RexxReplySignal = 0; // a running script entry's reply; 0 none
    std::array<ahi::AHIRequest *, 2> Requests{};
    std::array<exec::MsgPort *, 2> ReplyPorts{};
    std::array<uint32_t, 2> Rate{};
    std::array<uint16_t, 2> Channels{};
    std::array<std::atomic<uint32_t>, 2> Frames{}; // read by the draw task
    std::array<uint16_t, 2> InFlight{};
    uint16_t LastSent = 0;   // the request queued behind the other
    std::atomic<exec::Task *> Task{nullptr};
    // The main process's command and reply port; kept while a task that
    // was left running may still answer into them.
    std::unique_ptr<PlayCommand> Command;
    exec::MsgPortPtr ReplyPort;
    std::atomic<exec::MsgPort *> CommandPort{nullptr}; // the task's; null once it ends
    std::atomic<bool> LeftRunning{false};
    // A command the task has not taken yet (SendPlayCommand gave up
    // waiting); the message is still on its way, so no other is sent.
    std::atomic<bool> ReceiptMissing{false};
    // A stop or pause (its keepDevice + 1) sent while the task had not yet
    // taken the command before; it acts on it after that one. A stop must
    // not be lost: output that runs plays on into the next track.
    std::atomic<int32_t> StopHeld{0};
    // An open the task never reported: it is taken for stuck.
    std::atomic<bool> Stuck{false};
    std::atomic<std::chrono::milliseconds> ReceiptLimit{std::chrono::milliseconds(5000)};
    // One of StopPlayTask's polls; tests shorten it.
    std::atomic<std::chrono::milliseconds> StopWait{std::chrono::milliseconds(1000)};
    uint16_t EngineStarted = 0;
    DecoderSession Decoder;
    uint16_t NoRefill = 0;
    // Read by the main process: output that runs plays on into the next
    // track by itself, so a stop must reach it whatever the play state says.
    std::atomic<uint16_t> OutputRunning{0};
    uint16_t AHIOpen = 0;
    std::FILE *DumpFile = nullptr;
    uint32_t LastLengthShown = 0;
    uint32_t StreamTagCount = 0; // decodes since a stream's comments were read
    std::array<uint32_t, 2> EndFlag{};
    char DumpFileName[128] = {};
    uint32_t CommandSignal = 0;
    uint32_t Quit = 0;
    // Play buffers and the silence block, host-order 16-bit samples.
    std::array<SampleBuffer, 2> Buffers;
    SampleBuffer Silence;
    // The entry being opened.
    char EntryPath[1152] = {};
    bool EntryIsStream = false; // the entry's kind, copied with its path
    OpenErrorText ErrorText{};
    // The starter and its start signal.
    exec::Task *Starter = nullptr;
    int StartSignal = -1;
};
extern PlayTaskState PlayTaskRecord;

// Written by the play task, read by the others without a lock.
struct PlayTaskGlobals {
    std::atomic<uint16_t> EntryOpen{0};
    std::atomic<uint16_t> TrackAtEnd{0};
    std::atomic<uint16_t> DecodePhase{0};
    std::atomic<uint32_t> HeardBuffer{0};
    std::atomic<uint32_t> PlayPositionMs{0};
    std::atomic<uint32_t> StreamKind{0};
    std::atomic<uint16_t> UsesInternalMpegEngine{0};
    std::atomic<int32_t> DumpCounter{-1};
    std::atomic<uint16_t> TagState{0}; // 5 when the open found tags
    // How the last entry opened: its module, Rexx for a script entry.
    std::atomic<FormatIndex> OpenFormat{FormatIndex::NotPlayable};
    // Set by the main process to give up the open of command 4, cleared by
    // it before it sends the command.
    std::atomic<uint16_t> OpenAborted{0};
};
extern PlayTaskGlobals PlayGlobals;

// The current track, owned by the play task. The play task writes both
// under InfoLock (TrackRecordHold) whenever another process may be reading;
// the others read the atomic fields directly and copy the rest under the
// same lock (CopyCurrentTrackInfo, CurrentTagText in TrackInfoTexts).
extern TrackInfo PlayTrackInfo;
extern TrackTags &PlayTrackTags; // PlayTags.tags

// A tag record followed by a guard word that the end of the run checks:
// a text written past the record shows there.
inline constexpr uint32_t kTrackTagsGuard = 0xDEADBEEF;
struct GuardedTrackTags {
    TrackTags tags{};
    uint32_t guard = kTrackTagsGuard;
};
extern GuardedTrackTags PlayTags;

// A "cover.jpg" beside an entry larger than this is not read: covers are
// pictures of a few MB at most, and the file is read whole at every open.
inline constexpr uint64_t kMaxCoverFileBytes = 8u << 20;

// The format line and the short format word of the last open, written by
// the play task under InfoLock.
inline constexpr std::size_t kFormatTextSize = 18;
inline constexpr std::size_t kLayerTextSize = 9;
struct OpenFormatTexts {
    char FormatText[kFormatTextSize] = {};
    char LayerText[kLayerTextSize] = "LayerIII";
};
extern OpenFormatTexts PlayFormatTexts;

// The texts of an open by the module that opened it (stream: opened from
// the network): "MPEG 1.0 Layer 3" / "LayerIII", "PCM", "FLAC", "Ogg" (a
// stream's word "OGG"), the AAC decoder's own line with "ADIF" or "ADTS",
// the module type, "MIDI", the plug-in's name. A value the record cannot
// name (an MPEG version or layer out of range) leaves that text as it was.
void MakeFormatTexts(FormatIndex format, const TrackInfo &info, bool stream, OpenFormatTexts &texts) noexcept;

// Holds InfoLock for a scope. Innermost of the shared locks: nothing under
// it may take another.
struct TrackRecordHold {
    TrackRecordHold() noexcept { ObtainInfoLock(); }
    ~TrackRecordHold() { ReleaseInfoLock(); }
    TrackRecordHold(const TrackRecordHold &) = delete;
    TrackRecordHold &operator=(const TrackRecordHold &) = delete;
};

// Main process. False when the task could not be started.
// Takes the play settings of record and latches its MpegEngine.
[[nodiscard]] bool StartPlayTask(const ConfigRecord &record) noexcept;
// Sends the break signal and waits for the task's end, up to kStopPolls
// waits ("Closing... %d " from the third on); a task still there after them
// is left running.
void StopPlayTask() noexcept;
inline constexpr int kStopPolls = 13;
// True once StopPlayTask had to leave the task running: what it may still
// use (the shared locks, the analysis buffers, the command) is not freed.
[[nodiscard]] bool PlayTaskWasLeftRunning() noexcept;
// True while the task runs and takes commands.
[[nodiscard]] bool PlayTaskRunning() noexcept;
// Returns once the play task has received the command, or after
// ReceiptLimit without it: the user is told that the task does not answer,
// and commands are dropped until the late receipt has come.
void SendPlayCommand(PlayCommandCode command, int32_t value) noexcept;
// False when the last command was not received in time (or not sent).
[[nodiscard]] bool PlayCommandReceived() noexcept;
// Main process: the task did not report an open in time. It gets no more
// commands, the user is told, and StopPlayTask leaves it running unless it
// ends within its limit after all.
void MarkPlayTaskStuck() noexcept;
// The play task's priority (signed byte); nothing when it does not run.
void ApplyPlayTaskPriority(int priority) noexcept;
[[nodiscard]] uint16_t UsesInternalMpegEngine() noexcept;
[[nodiscard]] uint32_t PlayBufferFrames(int index) noexcept;
// Main process: gives up command 4's open. A station stops connecting or
// prebuffering, and the walk past entries that do not open stops at the
// entry it is at.
void AbortStreamOpen() noexcept;

// --- Audio output (play task) ---------------------------------------------

inline constexpr std::array<int32_t, 26> kVolumeTable = {
    0x0,     0x1000,  0x1307,  0x16A1,  0x1AE9,  0x2000,  0x260E,  0x2D41,  0x35D1,
    0x4000,  0x4C1C,  0x5A82,  0x6BA2,  0x8000,  0x9838,  0xB505,  0xD745,  0x10000,
    0x13070, 0x16A0A, 0x1AE8A, 0x20000, 0x260E0, 0x2D414, 0x35D14, 0x3FF00,
};
inline constexpr std::array<int32_t, 27> kPanTable = {
    0,     2536,  5048,  7568,  10088, 12608, 15128, 17648, 20168,
    22688, 25208, 27728, 30248, 32768, 35288, 37808, 40328, 42848,
    45368, 47888, 50408, 52928, 55448, 57968, 60488, 63008, 65536,
};
inline constexpr std::array<uint32_t, 7> kPlayBufFactors = {1, 2, 4, 10, 20, 40, 100};
inline constexpr std::array<uint32_t, 6> kReadBufferKb = {16, 32, 64, 128, 256, 0};
inline constexpr uint32_t kSilenceBytes = 36864;
// A play buffer holds PlayBufFactor units of this many bytes.
inline constexpr uint32_t kPlayBufferUnitBytes = 18432;

// What one buffer is sent with.
struct AudioSettings {
    uint32_t frequency;
    int32_t volume;
    int32_t position;
};
// The request values for a buffer of rate; pure, for the tables' tests.
[[nodiscard]] AudioSettings ComputeAudioSettings(uint32_t rate, int32_t volume, int32_t pan,
                                                 int16_t pitchIndex, const float *pitchTable,
                                                 bool unitMono, bool canPan, bool swap,
                                                 bool mute) noexcept;

[[nodiscard]] uint16_t OpenAHI() noexcept;
void CloseAHI() noexcept;
void CheckAHIMode(uint32_t unit) noexcept;
void SendAHIBuffer(int k) noexcept;
void StartOutput() noexcept;
void StopOutput(int keepDevice) noexcept;

// --- Entries and buffers (play task) --------------------------------------

// keepPlayState: a change inside the task, where the main process owns the
// play state; an entry that fails on the way does not stop it.
void OpenCurrentEntry(bool keepPlayState = false) noexcept;
void CloseDecoder() noexcept;
// Closes the open entry and forgets its cover; the plug-ins get the blank
// track block.
void CloseCurrentEntry() noexcept;
void SeekDecoder(uint32_t seconds) noexcept;
// Command 4's loop: the current entry or the first following that opens,
// then the open-done signal. localOnly (a change inside the task) stops
// before a URL or script entry and leaves it to the main process. A
// walkLimit above 0 (command 4's value, in ms) stops the walk at the entry
// it has reached once it has gone on that long; the first entry is always
// tried.
void OpenEntryOrFollowing(bool localOnly = false, std::chrono::milliseconds walkLimit = {}) noexcept;

void FillBuffer(int k) noexcept;
void FillBufferWithTrackChange(int k) noexcept;
