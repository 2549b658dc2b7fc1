// The client side of the plug-in port.
#include "shared/PluginLink.h"

#include <cstring>

namespace plugport {

ConnectResult PluginLink::Connect(uint32_t wants, exec::Task *task, const ClientSignals &signals,
                                  std::unique_ptr<PluginLink> &out) noexcept
{
    // A link still held in out is destroyed first, which unregisters it and may wait for the port.
    // On any failure out stays empty.
    out.reset();
    try {
        exec::SharedFd mine;
        exec::SharedFd theirs;
        if (!task || !exec::MakeSignalLink(mine, theirs))
            return ConnectResult::Failed;
        exec::PortReply reply;
        const exec::PortCallResult sent =
            exec::SendToPublicPort(kPortName, MakeRegisterPacket(kMaxLevel, wants & kAllWants, theirs), reply,
                                   kPortReplyLimit);
        // Drops our handle on the player's end before the result is judged, so no return path
        // below keeps it.
        theirs.Reset();
        if (sent == exec::PortCallResult::NoPort)
            return ConnectResult::NoPort;
        if (sent != exec::PortCallResult::Ok)
            return ConnectResult::Failed;
        RegisterAnswer answer;
        if (!DecodeRegisterReply(reply, answer))
            return ConnectResult::Failed;
        if (!answer.accepted)
            return ConnectResult::Rejected;

        std::unique_ptr<PluginLink> link(new PluginLink());
        link->slot_ = answer.slot;
        // Set before the segment is checked, because the player has already given us the slot.
        link->registered_ = true;
        link->link_ = mine;
        link->view_ = exec::SegmentView::Map(answer.segment.Get());
        // From here a failure still unregisters (the destructor).
        if (!link->view_ || !ReadSegmentHeader(link->view_->Data(), link->view_->Size(), link->layout_) ||
            answer.slot >= link->layout_.clientCount)
            return ConnectResult::Failed;

        // The index is the event's bit number, the value the signal mask raised for it.
        std::array<uint32_t, 32> bitMap{};
        bitMap[0] = signals.data;      // kEventData
        bitMap[1] = signals.trackInfo; // kEventTrackInfo
        bitMap[2] = signals.windowState;
        bitMap[3] = signals.quit;
        // The link's address survives the move into out. The receiver starts last because its
        // callback may run at once and needs view_, layout_, slot_ and link_.
        PluginLink *raw = link.get();
        link->receiver_ = exec::SignalReceiver::Start(mine, task, bitMap, signals.quit, [raw](uint32_t words) {
            if (words & kEventWindowState)
                raw->Acknowledge();
        });
        if (!link->receiver_)
            return ConnectResult::Failed;
        out = std::move(link);
        return ConnectResult::Ok;
    } catch (...) {
        return ConnectResult::Failed;
    }
}

PluginLink::~PluginLink()
{
    Unregister();
}

// Needs a mapped view and a slot below clientCount; Connect hands out no link without both.
uint32_t PluginLink::Variable(uint32_t field) const noexcept
{
    return LoadWord(view_->Data(), layout_.Variables(slot_) + field);
}

// Sends the sequence number current at this moment, not one carried by the event.
void PluginLink::Acknowledge() noexcept
{
    (void)exec::SendLinkWord(link_.Get(), Variable(variables::kWindowSequence));
}

// The offset is read once, so the value checked is the value used even if the player changes it
// meanwhile; RightSlot and Samples do the same.
const uint8_t *PluginLink::LeftSlot() const noexcept
{
    const uint32_t at = Variable(variables::kLeft);
    return IsLeftSlot(layout_, at) ? view_->Data() + at : nullptr;
}

const uint8_t *PluginLink::RightSlot() const noexcept
{
    const uint32_t at = Variable(variables::kRight);
    return IsRightSlot(layout_, at) ? view_->Data() + at : nullptr;
}

const uint8_t *PluginLink::Samples() const noexcept
{
    const uint32_t at = Variable(variables::kSample);
    return IsSampleWindow(layout_, at) ? view_->Data() + at : nullptr;
}

// memcpy avoids any alignment demand on the slot. Bin 3 is bytes 6 and 7; a null slot gives 0.
uint16_t PluginLink::Bin(const uint8_t *slot, uint32_t k) noexcept
{
    uint16_t v = 0;
    if (slot && k < kSlotBins)
        std::memcpy(&v, slot + 2 * k, sizeof v);
    return v;
}

// A frame is 4 bytes, left before right: frame 2 has left at byte 8 and right at 10. Both are 0
// for null samples or an index past the end.
void PluginLink::Frame(const uint8_t *samples, uint32_t j, int16_t &left, int16_t &right) noexcept
{
    left = right = 0;
    if (samples && j < kSampleFrames) {
        std::memcpy(&left, samples + 4 * j, sizeof left);
        std::memcpy(&right, samples + 4 * j + 2, sizeof right);
    }
}

bool PluginLink::Title(std::string &out) const
{
    const uint32_t at = Variable(variables::kTitle);
    if (!IsTitleArea(layout_, at))
        return false;
    const char *text = reinterpret_cast<const char *>(view_->Data() + at);
    // The bound keeps the scan inside the title area even without a NUL. On false, out is
    // unchanged.
    const std::size_t length = strnlen(text, kTitleBytes - 1);
    if (length == 0)
        return false;
    out.assign(text, length);
    return true;
}

uint32_t PluginLink::WindowFlags() const noexcept
{
    return Variable(variables::kWindowFlags);
}

uint32_t PluginLink::DataCount() const noexcept
{
    return Variable(variables::kDataCount);
}

// The mapping is kept, so data pointers stay valid until the link is destroyed.
bool PluginLink::Unregister() noexcept
{
    // No quit signal for our own going.
    receiver_.reset();
    if (!registered_)
        return true;
    // Cleared before sending, so a later call, such as the destructor's, sends nothing again,
    // whatever the outcome here.
    registered_ = false;
    try {
        exec::PortReply reply;
        const exec::PortCallResult sent =
            exec::SendToPublicPort(kPortName, MakeUnregisterPacket(slot_), reply, kPortReplyLimit);
        return sent != exec::PortCallResult::Timeout;
    } catch (...) {
        return false;
    }
}

} // namespace plugport
