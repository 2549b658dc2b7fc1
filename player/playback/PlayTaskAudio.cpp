// Output through ahi.device: two requests linked to each other, so one
// play buffer is heard while the other is refilled.
#include "player/playback/PlayTask.h"

#include "platform/dos/Dos.h"
#include "platform/iffparse/IffParse.h"
#include "player/playback/Equalizer.h"
#include "player/playback/PlayTaskServices.h"
#include "player/core/CatalogIds.h"
#include "player/core/MainRequests.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr const char *kDeviceFailText =
    "Can't open ahi.device! Please\nmake sure that you've got at\nleast V4 of AHI and\nthat your "
    "AHI preferences are\ncorrect. Refer to the Tarnvale\ndocumentation for more info.\n";

void ShowDeviceFailure() noexcept
{
    ShowRequester(CatalogText(kMsgAhiDevice, kDeviceFailText), CatalogText(kMsgContinue, "_Continue"));
}

void AbortInFlight() noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    // The later request first: aborting the one being heard first would
    // let the device start the other, and a moment of it would be heard
    // after the stop.
    const int later = s.LastSent;
    for (int k : {later, 1 - later}) {
        if (s.InFlight[k]) {
            exec::AbortIO(s.Requests[k]);
            (void)exec::WaitIO(s.Requests[k]);
            s.InFlight[k] = 0;
        }
    }
}

void OpenDumpFile() noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    if (s.DumpFileName[0] == 0)
        return;
    const int32_t counter = PlayGlobals.DumpCounter;
    if (counter >= 0) {
        const size_t length = std::strlen(s.DumpFileName);
        s.DumpFileName[length - 6] = static_cast<char>('0' + (counter / 10) % 10);
        s.DumpFileName[length - 5] = static_cast<char>('0' + counter % 10);
        PlayGlobals.DumpCounter = counter + 1;
    }
    // The name may start with a volume or assign ("T:dump00.raw").
    const std::string path = dos::ResolvePath(s.DumpFileName);
    if (!path.empty())
        s.DumpFile = std::fopen(path.c_str(), "wb");
}

} // namespace

AudioSettings ComputeAudioSettings(uint32_t rate, int32_t volume, int32_t pan, int16_t pitchIndex,
                                   const float *pitchTable, bool unitMono, bool canPan, bool swap,
                                   bool mute) noexcept
{
    AudioSettings out{rate, volume, pan};
    if (pitchIndex != 192 && pitchTable != nullptr && pitchIndex >= 0 && pitchIndex <= 384)
        out.frequency = static_cast<uint32_t>(static_cast<float>(rate) * pitchTable[pitchIndex]);
    if (unitMono && out.volume > 0x20000)
        out.volume = 0x20000;
    const int64_t reduction = 2 * std::abs(int64_t{pan} - 0x8000);
    if (swap)
        out.position = 0x10000 - pan;
    if (mute) {
        out.volume = 0;
    } else {
        // In proportion, so the level rises steadily with the volume at any
        // pan: hard left or right halves it, which keeps the loud side at
        // the level it has at the centre.
        out.volume = static_cast<int32_t>(int64_t{out.volume} * (0x20000 - reduction) / 0x20000);
    }
    if (!canPan)
        out.volume >>= 1;
    return out;
}

uint16_t OpenAHI() noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    if (s.Requests[0] != nullptr)
        return 1;
    s.InFlight = {};
    (void)ahi::AhiInit();
    s.ReplyPorts[0] = exec::CreateMsgPort();
    s.ReplyPorts[1] = exec::CreateMsgPort();
    if (s.ReplyPorts[0] == nullptr || s.ReplyPorts[1] == nullptr) {
        ShowRequester("Can't create message ports", "Abort");
        CloseAHI();
        return 0;
    }
    s.Requests[0] = exec::CreateIORequest<ahi::AHIRequest>(s.ReplyPorts[0]);
    if (s.Requests[0] == nullptr) {
        ShowRequester("Can't create IO request", "Abort");
        CloseAHI();
        return 0;
    }
    s.Requests[0]->ahir_Version = 4;
    const uint32_t unit = static_cast<uint32_t>(PlayConfig.AHIUnit.load());
    if (exec::OpenDevice(ahi::kDeviceName, unit, s.Requests[0], 0) != 0) {
        ShowDeviceFailure();
        exec::DeleteIORequest(s.Requests[0]);
        s.Requests[0] = nullptr;
        CloseAHI();
        return 0;
    }
    CheckAHIMode(unit);
    s.Requests[1] = exec::CreateIORequest<ahi::AHIRequest>(s.ReplyPorts[1]);
    if (s.Requests[1] == nullptr) {
        ShowRequester("Can't create IO request", "Abort");
        CloseAHI(); // never leaves the device held
        return 0;
    }
    *s.Requests[1] = *s.Requests[0];
    s.Requests[1]->mn_ReplyPort = s.ReplyPorts[1];
    s.ReplySignals = exec::PortSignalMask(s.ReplyPorts[0]) | exec::PortSignalMask(s.ReplyPorts[1]);
    return 1;
}

void CloseAHI() noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    // A buffer may still be playing out after the output stopped refilling:
    // its request must come back before it is freed.
    AbortInFlight();
    s.ReplySignals = 0;
    if (s.Requests[0] != nullptr && s.Requests[0]->io_Device != nullptr)
        exec::CloseDevice(s.Requests[0]);
    for (int k = 0; k < 2; ++k) {
        exec::DeleteIORequest(s.Requests[k]);
        s.Requests[k] = nullptr;
        exec::DeleteMsgPort(s.ReplyPorts[k]);
        s.ReplyPorts[k] = nullptr;
    }
}

namespace {

constexpr const char *kAhiPrefsName = "ENV:sys/ahi.prefs";
// Preferences of a few units are a few hundred bytes.
constexpr uint64_t kMaxAhiPrefsBytes = 1u << 20;

// The channel count that the AHI preferences give the unit: from the last
// AHIU chunk for it (unit byte, pad, 16-bit channels, 32-bit mode id, all
// big-endian). Nothing when the file is absent, damaged or names no such unit.
std::optional<uint16_t> ReadAhiPrefsChannels(uint32_t unit) noexcept
{
    // A FIFO or a device in the preferences' place must not hold the play
    // task: only a plain file is read, and a refusal is told once.
    dos::SetIoErr(0);
    dos::FileHandle input = dos::OpenInputFile(kAhiPrefsName, kMaxAhiPrefsBytes);
    if (!input) {
        static std::atomic<bool> told{false};
        if (!told.load() && dos::TellInputRefusal("Tarnvale", kAhiPrefsName, dos::IoErr()))
            told = true;
        return std::nullopt;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(fdopen(input.Fd(), "rb"), &std::fclose);
    if (!file)
        return std::nullopt;
    (void)input.Release(); // the stream closes it now
    const uint32_t pref = iffparse::MakeId('P', 'R', 'E', 'F');
    const uint32_t ahiu = iffparse::MakeId('A', 'H', 'I', 'U');
    std::optional<uint16_t> channels;
    {
        iffparse::IffPtr iff(iffparse::AllocIFF());
        if (!iff)
            return std::nullopt;
        iffparse::InitIFFasStdio(iff.get(), file.get());
        if (iffparse::OpenIFF(iff.get(), iffparse::IFFF_READ) != 0)
            return std::nullopt;
        if (iffparse::PropChunk(iff.get(), pref, iffparse::MakeId('A', 'H', 'I', 'G')) != 0 ||
            iffparse::CollectionChunk(iff.get(), pref, ahiu) != 0 ||
            iffparse::StopOnExit(iff.get(), pref, iffparse::ID_FORM) != 0)
            return std::nullopt;
        if (iffparse::ParseIFF(iff.get(), iffparse::IFFPARSE_SCAN) != iffparse::IFFERR_EOC)
            return std::nullopt;
        // Items come most recent first: the first match is the file's last.
        for (const iffparse::CollectionItem *item = iffparse::FindCollection(iff.get(), pref, ahiu);
             item != nullptr; item = item->next) {
            const auto *bytes = static_cast<const uint8_t *>(item->data);
            if (item->size >= 8 && bytes[0] == unit) {
                channels = static_cast<uint16_t>((bytes[2] << 8) | bytes[3]);
                break;
            }
        }
    }
    return channels;
}

} // namespace

// Every mode of our device is stereo and pans, so the unit's own answer
// stands for the mode; AHI preferences, when there are any, only say that a
// unit is set to one channel. Without them the unit plays at unity gain at
// 0 dB in the centre.
void CheckAHIMode(uint32_t unit) noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    s.ModeCanPan = 0;
    s.UnitMono = 0;
    ahi::AudioAttrs attrs;
    if (!ahi::GetAudioAttrs(unit, attrs))
        return;
    s.ModeCanPan = attrs.panning ? 1 : 0;
    s.UnitMono = attrs.stereo ? 0 : 1;
    if (const std::optional<uint16_t> channels = ReadAhiPrefsChannels(unit))
        s.UnitMono = *channels < 2 ? 1 : 0;
}

void SendAHIBuffer(int k) noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    ahi::AHIRequest *req = s.Requests[k];
    if (req == nullptr)
        return;
    const AudioSettings settings = ComputeAudioSettings(
        s.Rate[k] != 0 ? s.Rate[k] : 44100, Playback.CurrentVolume, Playback.CurrentPan,
        Playback.PitchIndex, Playback.PitchTable, s.UnitMono != 0, s.ModeCanPan != 0,
        PlayConfig.SwapAHIChannels != 0, PlayConfig.Mute != 0);
    const uint32_t frames = s.Frames[k];
    const uint16_t channels = s.Channels[k] == 1 ? 1 : 2;
    req->ln_Pri = 64;
    req->io_Command = exec::CMD_WRITE;
    req->io_Offset = 0;
    if (frames == 0) {
        req->io_Length = kSilenceBytes;
        req->io_Data = s.Silence.data();
    } else {
        req->io_Length = frames * 2 * channels;
        req->io_Data = s.Buffers[k].data();
    }
    req->ahir_Type = channels == 1 ? ahi::AHIST_M16S : ahi::AHIST_S16S;
    req->ahir_Frequency = settings.frequency;
    req->ahir_Volume = settings.volume;
    req->ahir_Position = settings.position;
    req->ahir_Link = s.Requests[k == 0 ? 1 : 0];
    exec::SendIO(req);
    s.InFlight[k] = 1;
    s.LastSent = static_cast<uint16_t>(k);
}

void StartOutput() noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    if (PlayGlobals.EntryOpen == 0)
        return;
    if (s.EngineStarted)
        SetupEqualizer(PlayTrackInfo.channels, PlayTrackInfo.rate <= 1 ? 44100 : PlayTrackInfo.rate);
    PlayGlobals.DecodePhase = 0;
    // Both buffers are refilled, the heard one too: the draw task stops
    // reading it until the fill is done.
    ResetDrawBlockCounters();
    s.OutputRunning = 1;
    if (s.AHIOpen == 0) {
        s.AHIOpen = OpenAHI();
        if (s.AHIOpen == 0) {
            s.OutputRunning = 0;
            Playback.PlayState = kPlayStopped;
            PlayTrackInfo.playState = 0;
            // The main process showed playing when it sent the start; it
            // draws the stop while the requester is up.
            PostMainRequest(kRequestPlayState);
            ShowDeviceFailure();
            return;
        }
    }
    AbortInFlight();
    OpenDumpFile();
    for (int k = 0; k < 2; ++k) {
        FillBufferWithTrackChange(k);
        SendAHIBuffer(k);
    }
    PlayGlobals.DecodePhase = 1;
}

void StopOutput(int keepDevice) noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    PlayGlobals.DecodePhase = 0;
    s.OutputRunning = 0;
    AbortInFlight();
    (void)exec::SetSignal(0, s.ReplySignals);
    if (keepDevice == 0 && PlayConfig.KeepAHIOpen == 0 && s.AHIOpen) {
        CloseAHI();
        s.AHIOpen = 0;
    }
    if (s.DumpFile != nullptr) {
        std::fclose(s.DumpFile);
        s.DumpFile = nullptr;
    }
}
