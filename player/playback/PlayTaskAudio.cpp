// Output through ahi.device: two requests linked to each other, so one
// play buffer is heard while the other is refilled.
#include "player/playback/PlayTask.h"

#include "platform/dos/Dos.h"
#include "player/main/Config.h"
#include "player/playback/PlayTaskServices.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *kDeviceFailText =
    "Can't open ahi.device! Please\nmake sure that you've got at\nleast V4 of AHI and\nthat your "
    "AHI preferences are\ncorrect. Refer to the Tarnvale\ndocumentation for more info.\n";

void AbortInFlight() noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    for (int k = 0; k < 2; ++k) {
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
    s.DumpFile = std::fopen(s.DumpFileName, "w");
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
    const uint32_t unit = static_cast<uint32_t>(Config.Current.AHIUnit);
    if (exec::OpenDevice(ahi::kDeviceName, unit, s.Requests[0], 0) != 0) {
        ShowRequester(kDeviceFailText, "_Continue");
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

// Without AHI preferences (the usual case here) the unit's own mode
// decides: ours is stereo and pans, so 0 dB at the centre is unity.
void CheckAHIMode(uint32_t unit) noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    // FIXME(7): read the unit's mode from "ENV:sys/ahi.prefs" when present.
    ahi::AudioAttrs attrs;
    if (ahi::GetAudioAttrs(unit, attrs)) {
        s.ModeCanPan = attrs.panning ? 1 : 0;
        s.UnitMono = attrs.stereo ? 0 : 1;
    }
}

void SendAHIBuffer(int k) noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    ahi::AHIRequest *req = s.Requests[k];
    if (req == nullptr)
        return;
    const ConfigRecord &config = Config.Current;
    const AudioSettings settings = ComputeAudioSettings(
        s.Rate[k] != 0 ? s.Rate[k] : 44100, Playback.CurrentVolume, Playback.CurrentPan,
        Playback.PitchIndex, Playback.PitchTable, s.UnitMono != 0, s.ModeCanPan != 0,
        config.SwapAHIChannels != 0, config.Mute != 0);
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
}

void StartOutput() noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    if (PlayGlobals.EntryOpen == 0)
        return;
    // FIXME(7): SetupEqualizer with the track's channels and rate.
    PlayGlobals.DecodePhase = 0;
    s.OutputRunning = 1;
    if (s.AHIOpen == 0) {
        s.AHIOpen = OpenAHI();
        if (s.AHIOpen == 0) {
            s.OutputRunning = 0;
            Playback.PlayState = 0;
            PlayTrackInfo.playState = 0;
            ShowRequester(kDeviceFailText, "_Continue");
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
    if (keepDevice == 0 && Config.Current.KeepAHIOpen == 0 && s.AHIOpen) {
        CloseAHI();
        s.AHIOpen = 0;
    }
    if (s.DumpFile != nullptr) {
        std::fclose(s.DumpFile);
        s.DumpFile = nullptr;
    }
}
