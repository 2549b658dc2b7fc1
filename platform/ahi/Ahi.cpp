/*
 * Turns write requests into blocks for one mixer shared by all units, and replies each request
 * when its block ends. An open stores the mixer in io_Unit; BeginIO checks the request there and
 * either replies at once with an error or queues it. From then on the reply comes through
 * RequestDone, after playing or on an abort. AhiInit must have registered the device before the
 * first open.
 */
#include "platform/ahi/Ahi.h"

#include "platform/ahi/Mixer.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace ahi {
namespace {

struct AhiState {
    std::mutex lock;
    bool registered = false;
    std::unique_ptr<Mixer> mixer; // made at the first open, kept until quit
};

AhiState &State()
{
    static AhiState state;
    return state;
}

// Runs on the mixer's thread after playing, but on the caller's thread for an abort. An aborted
// request reports 0 bytes even if part of it was heard.
void RequestDone(void *cookie, bool aborted)
{
    auto *req = static_cast<AHIRequest *>(cookie);
    req->io_Error = aborted ? exec::IOERR_ABORTED : 0;
    req->io_Actual = aborted ? 0 : req->io_Length;
    exec::ReplyMsg(req);
}

Mixer *TheMixer()
{
    AhiState &s = State();
    std::lock_guard lock(s.lock);
    if (!s.mixer)
        s.mixer = std::make_unique<Mixer>(RequestDone, [](unsigned rate) { return OpenSinkFromEnvironment(rate); });
    return s.mixer.get();
}

int DeviceOpen(exec::IORequest *req, uint32_t unit, uint32_t)
{
    if (unit >= kUnits)
        return exec::IOERR_OPENFAIL;
    req->io_Unit = TheMixer();
    return 0;
}

void DeviceClose(exec::IORequest *req)
{
    req->io_Unit = nullptr;
}

void Finish(exec::IORequest *req, int8_t error)
{
    req->io_Error = error;
    exec::ReplyMsg(req);
}

void DeviceBeginIO(exec::IORequest *ioreq)
{
    auto *req = static_cast<AHIRequest *>(ioreq);
    auto *mixer = static_cast<Mixer *>(req->io_Unit);
    if (mixer == nullptr)
        return Finish(req, exec::IOERR_OPENFAIL);
    if (req->io_Command != exec::CMD_WRITE)
        return Finish(req, exec::IOERR_NOCMD);
    const unsigned channels = req->ahir_Type == AHIST_S16S ? 2 : req->ahir_Type == AHIST_M16S ? 1 : 0;
    if (channels == 0)
        return Finish(req, exec::IOERR_NOCMD);
    if (req->io_Data == nullptr)
        return Finish(req, exec::IOERR_BADADDRESS);
    // Two bytes per sample: 4096 bytes are 1024 stereo or 2048 mono frames. A trailing partial
    // frame is dropped, so 3 stereo bytes give 0 and fail below.
    const size_t frames = req->io_Length / (2 * channels);
    if (frames == 0 || req->ahir_Frequency == 0)
        return Finish(req, exec::IOERR_BADLENGTH);
    MixBlock block;
    block.data = static_cast<const int16_t *>(req->io_Data);
    block.frames = frames;
    block.channels = channels;
    block.frequency = req->ahir_Frequency;
    // A negative volume becomes silence; cast unclamped it would wrap to a huge gain.
    block.volume = static_cast<uint32_t>(std::max<Fixed>(req->ahir_Volume, 0));
    block.position = static_cast<uint32_t>(std::clamp<Fixed>(req->ahir_Position, 0, 0x10000));
    block.cookie = req;
    // Set before queueing: the mixer's thread may reply the request before Queue returns.
    req->io_Error = 0;
    mixer->Queue(block);
}

void DeviceAbortIO(exec::IORequest *ioreq)
{
    auto *mixer = static_cast<Mixer *>(ioreq->io_Unit);
    if (mixer != nullptr)
        (void)mixer->Abort(ioreq); // already played: nothing to do
}

void DeviceExpunge()
{
    AhiQuit();
}

} // namespace

bool AhiInit() noexcept
{
    AhiState &s = State();
    std::lock_guard lock(s.lock);
    if (s.registered)
        return true;
    exec::DeviceOps ops;
    ops.open = DeviceOpen;
    ops.close = DeviceClose;
    ops.beginIO = DeviceBeginIO;
    ops.abortIO = DeviceAbortIO;
    ops.expunge = DeviceExpunge;
    // A failed registration leaves this false, so the next call tries again.
    s.registered = exec::AddDevice(kDeviceName, 6, ops);
    return s.registered;
}

void AhiQuit() noexcept
{
    // Declared outside the locked scope, so the join and the replies run without the state's lock.
    std::unique_ptr<Mixer> mixer;
    {
        AhiState &s = State();
        std::lock_guard lock(s.lock);
        mixer.swap(s.mixer);
    }
    // Destroying the mixer replies whatever is still queued as aborted.
}

bool GetAudioAttrs(uint32_t unit, AudioAttrs &attrs) noexcept
{
    if (unit >= kUnits)
        return false;
    attrs.stereo = true;
    attrs.panning = true;
    attrs.realtime = true;
    return true;
}

} // namespace ahi
