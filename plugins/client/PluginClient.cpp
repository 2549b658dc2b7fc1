/*
 * Runs a plug-in program from init to clean-up and holds its link to the player in between.
 * RunPluginProgram calls Attend, which finds the port, allocates the signals, connects and runs
 * the program's loop. During that loop the link and its masks sit in gClient, where ClientSignals
 * and the Take functions read them. The lock covers the pointer and the masks, not the use of the
 * link afterwards, so the Take functions belong on the loop's own task.
 */
#include "plugins/client/PluginClient.h"

#include "plugins/client/PluginDraw.h"
#include "platform/exec/ExecInterProcess.h"
#include "platform/exec/ExecSemaphores.h"
#include "platform/exec/ExecTasks.h"
#include "platform/gui/GuiMessages.h"
#include "shared/PluginLink.h"

#include <array>
#include <mutex>

namespace plugclient {
namespace {

static_assert(kSlotBytes == plugport::kSlotBytes);
// The window promised to programs may be shorter than the shared one but not longer, or a reader
// of kSampleFrames frames would run past its end.
static_assert(kSampleFrames <= plugport::kSampleFrames);

// The attached client, for the program's loop (its own task only).
struct ClientState {
    std::mutex lock;
    plugport::PluginLink *link = nullptr;
    ClientSignalMasks masks;
};
ClientState gClient;

// A sample window that was not handed over reads as silence.
constexpr std::array<std::uint8_t, plugport::kSampleBytes> kSilence{};

void Attach(plugport::PluginLink *link, const ClientSignalMasks &masks) noexcept
{
    std::lock_guard g(gClient.lock);
    gClient.link = link;
    gClient.masks = masks;
}

plugport::PluginLink *AttachedLink() noexcept
{
    std::lock_guard g(gClient.lock);
    return gClient.link;
}

// A signal bit of the calling task, released with the holder.
class SignalBit {
public:
    SignalBit() noexcept : bit_(exec::AllocSignal(-1)) {}
    ~SignalBit() { exec::FreeSignal(bit_); }
    SignalBit(const SignalBit &) = delete;
    SignalBit &operator=(const SignalBit &) = delete;
    [[nodiscard]] bool Valid() const noexcept { return bit_ >= 0; }
    // Bit 5 gives the mask 0x20. A failed allocation gives 0, since a shift by -1 would be
    // undefined.
    [[nodiscard]] std::uint32_t Mask() const noexcept { return bit_ >= 0 ? 1u << bit_ : 0u; }

private:
    int bit_;
};

// The part between the initialisation and the clean-up.
void Attend(const PluginProgram &program) noexcept
{
    if (program.forbidLookup)
        exec::Forbid();
    const bool found = exec::PublicPortExists(kPluginPortName);
    if (program.forbidLookup)
        exec::Permit();
    if (!found) {
        ShowPluginRequester("Could not find message port!\nTarnvale probably not running.", "Abort");
        return;
    }
    // The signal bits are declared before the link, so on return the link is destroyed first and
    // the bits it was given are freed after it.
    SignalBit data;
    std::optional<SignalBit> info;
    if (data.Valid())
        info.emplace();
    // info is filled only when data got its bit; the order of this test keeps an empty optional
    // from being read.
    if (!data.Valid() || !info->Valid()) {
        ShowPluginRequester("Signal allocation failure!", "Abort");
        return;
    }
    // The window-state port is a signal bit of its own; the link takes the
    // messages and acknowledges them at once.
    std::optional<SignalBit> windowState;
    if (program.windowStatePort) {
        windowState.emplace();
        if (!windowState->Valid())
            return;
        if (program.announceWindowStateMask)
            program.announceWindowStateMask(windowState->Mask());
    }
    plugport::ClientSignals signals;
    signals.data = data.Mask();
    signals.trackInfo = info->Mask();
    // A mask of 0 also leaves kWantWindowState out below. A program that has the port but not
    // wantWindowState keeps the bit, and has been told its mask, without the link hearing of it.
    signals.windowState = program.wantWindowState && windowState ? windowState->Mask() : 0;
    std::uint32_t wants = plugport::kWantTrackInfo;
    if (program.wantSamples)
        wants |= plugport::kWantSamples;
    if (signals.windowState)
        wants |= plugport::kWantWindowState;
    std::unique_ptr<plugport::PluginLink> link;
    // A player that went between the look-up and the registration gave no
    // reply: that counts as a refusal.
    if (plugport::PluginLink::Connect(wants, exec::FindTask(nullptr), signals, link) != plugport::ConnectResult::Ok ||
        !link) {
        ShowPluginRequester("Plugin rejected by Tarnvale!\nPerhaps there's another one running.", "Abort");
        return;
    }
    Attach(link.get(), {signals.data, signals.trackInfo, signals.windowState});
    program.loop();
    // Detached before Unregister and before the link is destroyed, so that a later Take call finds
    // null and not a dangling pointer.
    Attach(nullptr, {});
    (void)link->Unregister();
}

} // namespace

int RunPluginProgram(const PluginProgram &program) noexcept
{
    // A missing init counts as a failed one. The clean-up runs on this path too, so it has to cope
    // with an init that stopped halfway.
    if (!program.init || !program.init()) {
        ShowPluginRequester("Plugin initialisation failed!", "Ok");
        if (program.cleanup)
            program.cleanup();
        return 0;
    }
    Attend(program);
    if (program.cleanup)
        program.cleanup();
    return 0;
}

ClientSignalMasks ClientSignals() noexcept
{
    std::lock_guard g(gClient.lock);
    return gClient.masks;
}

bool TakePluginData(PluginData &data) noexcept
{
    const plugport::PluginLink *link = AttachedLink();
    if (!link)
        return false;
    const std::uint8_t *left = link->LeftSlot();
    const std::uint8_t *right = link->RightSlot();
    // Nothing is written before both slots are known, so a false return leaves the caller's record
    // as it was.
    if (!left || !right)
        return false;
    const std::uint8_t *frames = link->Samples();
    data.left = left;
    data.right = right;
    data.frames = frames ? frames : kSilence.data();
    return true;
}

std::optional<std::string> TakePluginTitle()
{
    const plugport::PluginLink *link = AttachedLink();
    std::string title;
    if (!link || !link->Title(title))
        return std::nullopt;
    return title;
}

std::optional<bool> TakeWindowState() noexcept
{
    const plugport::PluginLink *link = AttachedLink();
    if (!link)
        return std::nullopt;
    return (link->WindowFlags() & plugport::kMainWindowOpen) != 0;
}

void ShowPluginRequester(std::string_view text, std::string_view gadget) noexcept
{
    // Building the strings can throw, and an exception leaving a noexcept function would end the
    // program.
    try {
        gui::EasyStruct easy;
        easy.title = kRequesterTitle;
        easy.body = std::string(text);
        easy.gadgets = std::string(gadget);
        (void)gui::EasyRequest(nullptr, easy);
    } catch (...) {
        // No memory for the texts: nothing can be shown.
    }
}

} // namespace plugclient
