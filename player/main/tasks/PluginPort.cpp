// The player's side of the plug-in port.
#include "player/main/state/PlayerInterface.h"
#include "player/main/tasks/PluginPort.h"

#include "player/core/Semaphores.h"
#include "player/core/TrackRecords.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/main/state/TrackInfoTexts.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace plugport;

// Serves external plug-in programs through a message port, a shared data segment and one link per
// client. HandlePluginPort answers registrations and unregistrations; SendPluginData and
// SendPluginTrackInfo write into rotating areas of the segment, point the clients' variables at
// the newest one and then send an event word over the link. Window states go out in a similar way
// but are acknowledged, and that wait happens with the lock released. The client table and the
// rings are shared between tasks and guarded by PortHold. StopPlugins asks the clients to quit
// before ClosePluginPort takes the port down.
PluginPortState PluginPortRecord;

namespace {

// Polls the port for unregistrations at this pace while StopPlugins waits,
// since a closed link raises no signal on it.
constexpr auto kStopPollSlice = std::chrono::milliseconds(20);

// DisplayLock as the rest of the player expects, and our own lock for the
// times it does not exist yet (start-up, tests).
class PortHold {
public:
    // DisplayLock comes first and the record's own lock second; the destructor releases them in
    // reverse. Two tasks taking the pair in opposite orders could each wait for the other.
    PortHold() noexcept
    {
        ObtainDisplayLock();
        PluginPortRecord.lock.lock();
    }
    ~PortHold()
    {
        PluginPortRecord.lock.unlock();
        ReleaseDisplayLock();
    }
    PortHold(const PortHold &) = delete;
    PortHold &operator=(const PortHold &) = delete;
};

// --- under PortHold ------------------------------------------------------------

void Store(uint32_t slot, uint32_t field, uint32_t value) noexcept
{
    // Needs a mapped segment. Callers have tested it, or act on a used client, which exists only
    // while there is a segment.
    StoreWord(PluginPortRecord.segment->Data(), PluginPortRecord.layout.Variables(slot) + field, value);
}

uint32_t Load(uint32_t slot, uint32_t field) noexcept
{
    return LoadWord(PluginPortRecord.segment->Data(), PluginPortRecord.layout.Variables(slot) + field);
}

void SetActive(bool active) noexcept
{
    // The same fact is kept twice: the record's flag lets the senders return before they take any
    // lock, the other one tells the analysis side.
    PluginPortRecord.active = active;
    Analysis.pluginsActive.store(active ? 1 : 0, std::memory_order_relaxed);
}

void Drop(uint32_t slot) noexcept
{
    // A free slot is left alone, so loops may call this for every index and the count falls once
    // per client.
    PluginClient &c = PluginPortRecord.clients[slot];
    if (!c.used)
        return;
    c = PluginClient{}; // closes our end: the client sees the hang-up
    // The next program given this slot must find its counters at 0: Register does not set the data
    // and track information counts itself.
    for (uint32_t at = 0; at < variables::kBlockBytes; at += 4)
        Store(slot, at, 0);
    // With the last client gone the active flag falls, and the senders return early again.
    if (--PluginPortRecord.count == 0)
        SetActive(false);
}

// Sends an event; a client that has gone is dropped, a full link drops the
// word (events coalesce, the values are in the segment).
void Notify(uint32_t slot, uint32_t event) noexcept
{
    // The slot may be free after this call, with its variables zeroed, so callers finish with the
    // client before they notify it.
    if (exec::SendLinkWord(PluginPortRecord.clients[slot].link.Get(), event) == exec::LinkResult::Gone)
        Drop(slot);
}

void DropClosedClients() noexcept
{
    for (uint32_t i = 0; i < kMaxClients; ++i)
        if (PluginPortRecord.clients[i].used && exec::LinkClosed(PluginPortRecord.clients[i].link.Get()))
            Drop(i);
}

// --- the port's messages ---------------------------------------------------------

void Register(exec::PacketMessage &pm, std::vector<uint32_t> &wantWindowState) noexcept
{
    Registration r;
    RegisterAnswer answer;
    // Refusals are tested in this order: a malformed packet, then no segment or a port that is
    // stopping, then a full table. Only the last test needs the lock.
    if (!DecodeRegisterPacket(pm.packet, r)) {
        answer.refusal = kRefusedMalformed;
    } else if (!PluginPortRecord.segment || PluginPortRecord.stopping) {
        answer.refusal = kRefusedNoSegment;
    } else {
        PortHold hold;
        // A program that ended without unregistering still holds its slot; clearing such slots
        // first may make room before the table is called full.
        DropClosedClients();
        const auto free = std::find_if(PluginPortRecord.clients.begin(), PluginPortRecord.clients.end(),
                                       [](const PluginClient &c) { return !c.used; });
        if (free == PluginPortRecord.clients.end()) {
            answer.refusal = kRefusedFull;
        } else {
            const auto slot = static_cast<uint32_t>(free - PluginPortRecord.clients.begin());
            free->used = true;
            free->level = r.level;
            free->wants = r.wants;
            free->link = r.link;
            // Unregister compares this with its sender.
            free->pid = pm.senderPid;
            // The first data and title are there from the start.
            Store(slot, variables::kLeft, PluginPortRecord.left);
            Store(slot, variables::kRight, PluginPortRecord.right);
            Store(slot, variables::kSample, (r.wants & kWantSamples) ? PluginPortRecord.sample : 0);
            Store(slot, variables::kTitle, (r.wants & kWantTrackInfo) ? PluginPortRecord.title : 0);
            Store(slot, variables::kTitleLength, (r.wants & kWantTrackInfo) ? PluginPortRecord.titleLength : 0);
            Store(slot, variables::kWants, r.wants);
            Store(slot, variables::kLevel, r.level);
            ++PluginPortRecord.count;
            SetActive(true);
            answer.accepted = true;
            answer.slot = slot;
            answer.left = PluginPortRecord.left;
            answer.right = PluginPortRecord.right;
            answer.sample = (r.wants & kWantSamples) ? PluginPortRecord.sample : 0;
            answer.segment = PluginPortRecord.segment->Descriptor();
            // Only noted here. The window state needs an answer from the client, which first has
            // to receive this reply, and no wait may happen under the lock.
            if (r.wants & kWantWindowState)
                wantWindowState.push_back(slot);
        }
    }
    try {
        // Building the reply may throw, and this function is noexcept, so an empty reply goes back
        // instead of the program ending.
        MakeRegisterReply(answer, pm.reply);
    } catch (...) {
        pm.reply = exec::PortReply{};
    }
}

void Unregister(exec::PacketMessage &pm) noexcept
{
    uint32_t slot = 0;
    // 0 tells the sender that nothing was removed; only a matching client below turns it into 1.
    pm.reply.rc = 0;
    if (!DecodeUnregisterPacket(pm.packet, slot))
        return;
    PortHold hold;
    // Only the program that registered a client may end it.
    if (PluginPortRecord.clients[slot].used && PluginPortRecord.clients[slot].pid == pm.senderPid) {
        Drop(slot);
        pm.reply.rc = 1;
    }
}

// Takes every waiting message; `wantWindowState` gets the clients that
// registered for window states.
void ServePort(std::vector<uint32_t> &wantWindowState) noexcept
{
    while (exec::Message *msg = exec::GetMsg(PluginPortRecord.port)) {
        exec::PacketMessage *pm = exec::AsPacketMessage(msg);
        if (!pm) {
            // A message that is no packet goes back unanswered, so that its sender gets it back. A
            // reply that arrived here must not be replied to again.
            if (msg->ln_Type != exec::NT_REPLYMSG)
                exec::ReplyMsg(msg);
            continue;
        }
        switch (pm->packet.kind) {
        case kPacketRegister:
            Register(*pm, wantWindowState);
            break;
        case kPacketUnregister:
            Unregister(*pm);
            break;
        default:
            pm->reply.rc = 0;
            pm->reply.rc2 = kRefusedMalformed;
            break;
        }
        // Comes last: after the reply the message belongs to its sender again, so the answer must
        // be complete in pm->reply by now. Unknown kinds are answered too, so no sender is left
        // waiting.
        exec::ReplyMsg(msg);
    }
}

// --- window states ---------------------------------------------------------------

struct PendingAcknowledgement {
    uint32_t slot;
    exec::SharedFd link; // keeps the descriptor, so it names this client
    // The client's windowSequence at the time its event was sent.
    uint32_t sequence;
    bool done = false;
};

// Reads what the client sent; true once it acknowledged `sequence` (or a
// later one), false for now. A link that has gone counts as done: the
// client is dropped at the next chance.
bool Acknowledged(PendingAcknowledgement &p) noexcept
{
    uint32_t word = 0;
    for (;;) {
        // The zero timeout makes this a pure drain of what has arrived; the waiting is done by
        // poll in WaitForAcknowledgements.
        switch (exec::ReceiveLinkWord(p.link.Get(), word, std::chrono::milliseconds(0))) {
        case exec::LinkResult::Ok:
            // The signed difference stays right when the 32-bit counter wraps: word 1 against
            // sequence 0xFFFFFFFF gives 2 and counts as later, while word 4 against 5 gives -1 and
            // the next word is read.
            if (static_cast<int32_t>(word - p.sequence) >= 0)
                return true;
            continue;
        case exec::LinkResult::Gone:
            return true;
        case exec::LinkResult::Full:
        case exec::LinkResult::Timeout:
            return false;
        }
        return false;
    }
}

void WaitForAcknowledgements(std::vector<PendingAcknowledgement> &pending) noexcept
{
    // One deadline for all clients together, so several silent ones do not add up their waiting
    // times.
    const auto deadline = std::chrono::steady_clock::now() + kClientWaitLimit;
    std::vector<pollfd> fds;
    for (;;) {
        // Built anew in each round, so that links already answered or gone are not polled again; a
        // hung-up link would make poll return at once.
        fds.clear();
        for (PendingAcknowledgement &p : pending)
            if (!p.done)
                fds.push_back({p.link.Get(), POLLIN, 0});
        // The cast cuts toward zero, so less than a millisecond counts as expired. It also means
        // poll never gets a negative timeout, which would wait without limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (fds.empty() || left.count() <= 0)
            return;
        // An interrupting signal does not end the wait: the links are tried, and the next round
        // works out the time that is left.
        if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR)
            return;
        for (PendingAcknowledgement &p : pending)
            if (!p.done)
                p.done = Acknowledged(p);
    }
}

// Writes the window flags into each client's variables, signals it and
// waits (bounded, no lock held) for the acknowledgements; a client that
// does not answer in time is dropped.
void SendWindowState(const std::vector<uint32_t> &slots) noexcept
{
    if (slots.empty())
        return;
    // Read once before the lock is taken, so every client of this round gets the same flags.
    const uint32_t flags = PluginWindowFlags();
    std::vector<PendingAcknowledgement> pending;
    try {
        PortHold hold;
        for (uint32_t slot : slots) {
            PluginClient &c = PluginPortRecord.clients[slot];
            // The slot numbers were collected under an earlier hold, so the client may have gone
            // since and is tested again.
            if (!c.used || !(c.wants & kWantWindowState))
                continue;
            const uint32_t sequence = ++c.windowSequence;
            // Flags and number are in the segment before the event goes out, so a client woken by
            // it finds both. The first number a client sees is 1.
            Store(slot, variables::kWindowFlags, flags);
            Store(slot, variables::kWindowSequence, sequence);
            // Recorded before Notify, which may drop the client and clear c.link; the copy held
            // here stays usable for the wait.
            pending.push_back({slot, c.link, sequence});
            Notify(slot, kEventWindowState);
        }
    } catch (...) {
    }
    WaitForAcknowledgements(pending);
    PortHold hold;
    for (PendingAcknowledgement &p : pending) {
        PluginClient &c = PluginPortRecord.clients[p.slot];
        // The slot may have been emptied during the wait, for example by another task's failed
        // send. The copy in p.link keeps its descriptor open, so the number cannot be given out
        // again and equal numbers mean the same client.
        if (c.used && c.link.Get() == p.link.Get() && (!p.done || exec::LinkClosed(p.link.Get())))
            Drop(p.slot);
    }
}

} // namespace

bool OpenPluginPort() noexcept
{
    // A second call succeeds and leaves the running port, its segment and its clients untouched.
    if (PluginPortRecord.port)
        return true;
    exec::MsgPort *port = exec::CreateMsgPort();
    if (!port)
        return false;
    // Another instance may own the name; this one then has no plug-ins.
    if (!exec::AddPort(port, kPortName)) {
        // The record has no port yet, so after this failure HandlePluginPort, StopPlugins and
        // ClosePluginPort return at once.
        exec::DeleteMsgPort(port);
        return false;
    }
    PluginPortRecord.port = port;
    PluginPortRecord.stopping = false;
    const SegmentLayout layout;
    // Without it the port refuses every registration.
    std::unique_ptr<exec::SharedSegment> segment = exec::SharedSegment::Create("Tarnvale plug-in data", layout.Size());
    // Written before the segment is put into the record, so no client can be handed a segment
    // without its header.
    if (segment)
        WriteSegmentHeader(segment->Data(), layout);
    PortHold hold;
    PluginPortRecord.layout = layout;
    PluginPortRecord.segment = std::move(segment);
    // The rings restart at entry 0, and the offsets below name entry 0 as the latest, so a client
    // that registers before any data arrived still gets offsets inside the segment. The title
    // offset stays 0, which means none.
    PluginPortRecord.nextSlot = PluginPortRecord.nextSample = PluginPortRecord.nextTitle = 0;
    PluginPortRecord.left = PluginPortRecord.layout.Left(0);
    PluginPortRecord.right = PluginPortRecord.layout.Right(0);
    PluginPortRecord.sample = PluginPortRecord.layout.Sample(0);
    PluginPortRecord.title = PluginPortRecord.titleLength = 0;
    PluginPortRecord.titleText.clear();
    return true;
}

void ClosePluginPort() noexcept
{
    if (!PluginPortRecord.port)
        return;
    // The name goes first, so no new sender can find the port; the messages already waiting are
    // then returned to their senders.
    exec::RemPort(PluginPortRecord.port);
    while (exec::Message *msg = exec::GetMsg(PluginPortRecord.port))
        if (msg->ln_Type != exec::NT_REPLYMSG)
            exec::ReplyMsg(msg);
    {
        PortHold hold;
        // Drop writes into the segment, so the clients have to go before the mapping does.
        for (uint32_t i = 0; i < kMaxClients; ++i)
            if (PluginPortRecord.clients[i].used)
                Drop(i);
        // Clients keep their mapping; ours goes.
        PluginPortRecord.segment.reset();
    }
    exec::DeleteMsgPort(PluginPortRecord.port);
    PluginPortRecord.port = nullptr;
}

uint32_t PluginPortSignalMask() noexcept
{
    return exec::PortSignalMask(PluginPortRecord.port);
}

void HandlePluginPort() noexcept
{
    if (!PluginPortRecord.port)
        return;
    std::vector<uint32_t> wantWindowState;
    try {
        // Reserved here, where a failure can be caught, so that noting up to kMaxClients slots
        // inside the noexcept Register needs no allocation. Without memory the messages simply
        // stay queued for the next call.
        wantWindowState.reserve(kMaxClients);
    } catch (...) {
        return;
    }
    ServePort(wantWindowState);
    {
        // Clients that hung up are removed first, so SendWindowState does not spend its wait on
        // them.
        PortHold hold;
        DropClosedClients();
    }
    // After the replies, as the clients expect.
    SendWindowState(wantWindowState);
}

void StopPlugins() noexcept
{
    if (!PluginPortRecord.port)
        return;
    // Register refuses newcomers from here on, so the number of clients can only fall during the
    // wait below.
    PluginPortRecord.stopping = true;
    bool any = false;
    {
        PortHold hold;
        for (uint32_t i = 0; i < kMaxClients; ++i) {
            if (PluginPortRecord.clients[i].used) {
                Notify(i, kEventQuit);
                // Set even when Notify found the client gone; the loop below goes by the real
                // count.
                any = true;
            }
        }
    }
    // Their unregistrations (or hang-ups), within the limit.
    const auto deadline = std::chrono::steady_clock::now() + kClientWaitLimit;
    std::vector<uint32_t> ignored;
    while (any && std::chrono::steady_clock::now() < deadline) {
        // The port must still be served here, since the clients' unregistrations arrive on it and
        // expect a reply. The list stays empty because registrations are refused.
        ServePort(ignored);
        {
            PortHold hold;
            DropClosedClients();
            any = PluginPortRecord.count > 0;
        }
        if (any)
            (void)exec::WaitPortFor(PluginPortRecord.port, kStopPollSlice);
    }
    PortHold hold;
    // Whoever has not left by the deadline loses its link here; free slots are skipped by Drop.
    for (uint32_t i = 0; i < kMaxClients; ++i)
        Drop(i);
    SetActive(false);
}

namespace {

// Counted per thread: a hold on one task does not delay a broadcast made by another.
thread_local int gWindowStateHolds = 0;
thread_local bool gWindowStatePending = false;

} // namespace

WindowStateHold::WindowStateHold() noexcept { ++gWindowStateHolds; }

WindowStateHold::~WindowStateHold()
{
    // The count falls before the broadcast, which would otherwise only mark itself pending again.
    // Three broadcasts asked for inside two nested holds go out as one, when the outer hold ends.
    if (--gWindowStateHolds == 0 && gWindowStatePending) {
        gWindowStatePending = false;
        BroadcastWindowState();
    }
}

void BroadcastWindowState() noexcept
{
    if (gWindowStateHolds > 0) {
        gWindowStatePending = true;
        return;
    }
    // Tested without a lock as a cheap way out; the clients themselves are looked up under the
    // lock below.
    if (!PluginPortRecord.port || !PluginPortRecord.active.load())
        return;
    std::vector<uint32_t> slots;
    try {
        PortHold hold;
        for (uint32_t i = 0; i < kMaxClients; ++i)
            if (PluginPortRecord.clients[i].used && (PluginPortRecord.clients[i].wants & kWantWindowState))
                slots.push_back(i);
    } catch (...) {
        return;
    }
    // Outside the block above, because SendWindowState waits for answers and that must not happen
    // under the lock.
    SendWindowState(slots);
}

void SendPluginTrackInfo(const TrackInfo *info) noexcept
{
    if (!PluginPortRecord.active.load())
        return;
    // Made before the lock is taken. It stays empty for a null info, and is cut to kTitleBytes - 1
    // bytes so that a zero always follows the text in its cleared area.
    std::string title;
    if (info)
        title = TitleAsUtf8(info->displayTitle ? std::string_view(info->displayTitle) : DisplayTitle(),
                            kTitleBytes - 1);
    PortHold hold;
    if (!PluginPortRecord.segment)
        return;
    if (title.empty()) {
        PluginPortRecord.title = PluginPortRecord.titleLength = 0;
    } else if (PluginPortRecord.title == 0 || title != PluginPortRecord.titleText) {
        // An unchanged title keeps its area. A new one takes the next area in turn, so a client
        // still reading the previous title does not see it change at once; with four areas, a
        // counter of 5 would choose area 1.
        const uint32_t at = PluginPortRecord.layout.Title(PluginPortRecord.nextTitle++ % PluginPortRecord.layout.titleCount);
        char *area = reinterpret_cast<char *>(PluginPortRecord.segment->Data() + at);
        std::memset(area, 0, kTitleBytes);
        std::memcpy(area, title.data(), title.size());
        PluginPortRecord.title = at;
        PluginPortRecord.titleLength = static_cast<uint32_t>(title.size());
        try {
            PluginPortRecord.titleText = title;
        } catch (...) {
            // With no remembered text the next call sees a difference and writes the title again,
            // which costs an area but stays correct.
            PluginPortRecord.titleText.clear();
        }
    }
    for (uint32_t i = 0; i < kMaxClients; ++i) {
        if (!PluginPortRecord.clients[i].used || !(PluginPortRecord.clients[i].wants & kWantTrackInfo))
            continue;
        Store(i, variables::kTitle, PluginPortRecord.title);
        Store(i, variables::kTitleLength, PluginPortRecord.titleLength);
        // A full link loses the event word, but the count in the segment still shows the client
        // that something was sent.
        Store(i, variables::kTrackInfoCount, Load(i, variables::kTrackInfoCount) + 1);
        Notify(i, kEventTrackInfo);
    }
}

void ClearPluginSamples() noexcept
{
    PortHold hold;
    if (!PluginPortRecord.segment)
        return;
    // In place: a plug-in reads the window its sample variable points at
    // whenever it draws, not only after a data event.
    const SegmentLayout &l = PluginPortRecord.layout;
    // One call clears all windows, which relies on them lying back to back from window 0 on.
    std::memset(PluginPortRecord.segment->Data() + l.Sample(0), 0, std::size_t{l.sampleCount} * kSampleBytes);
}

void SendPluginData(const void *leftSlot, const void *rightSlot, const int16_t *frames,
                    uint32_t frameCount, uint32_t channels) noexcept
{
    if (!PluginPortRecord.active.load())
        return;
    PortHold hold;
    // The active flag was read without the lock, so the last client may have gone in between.
    if (!PluginPortRecord.segment || PluginPortRecord.count == 0)
        return;
    uint8_t *seg = PluginPortRecord.segment->Data();
    const SegmentLayout &l = PluginPortRecord.layout;
    // Left and right share one index, so the two offsets always belong to the same call.
    const uint32_t slot = PluginPortRecord.nextSlot++ % l.slotCount;
    ConvertPluginSlot(static_cast<const uint8_t *>(leftSlot), seg + l.Left(slot));
    ConvertPluginSlot(static_cast<const uint8_t *>(rightSlot), seg + l.Right(slot));
    PluginPortRecord.left = l.Left(slot);
    PluginPortRecord.right = l.Right(slot);
    // The sample window is copied and advanced only when at least one client asked for it.
    const bool samples = std::any_of(PluginPortRecord.clients.begin(), PluginPortRecord.clients.end(), [](const PluginClient &c) {
        return c.used && (c.wants & kWantSamples);
    });
    if (samples) {
        const uint32_t at = l.Sample(PluginPortRecord.nextSample++ % l.sampleCount);
        // Null frames count as none and give a silent window; more than kSampleFrames are cut to
        // what a window holds.
        const uint32_t count = frames ? std::min(frameCount, kSampleFrames) : 0;
        if (count && channels == 1) {
            // Clients read stereo frames: each mono sample on both sides.
            for (uint32_t j = 0; j < count; ++j) {
                const int16_t pair[2] = {frames[j], frames[j]};
                std::memcpy(seg + at + std::size_t{j} * 4, pair, 4);
            }
        } else if (count) {
            // A stereo frame takes 4 bytes: 100 frames fill bytes 0 to 399, and the clearing below
            // starts at byte 400.
            std::memcpy(seg + at, frames, std::size_t{count} * 4);
        }
        // Clients may always read the whole window.
        std::memset(seg + at + std::size_t{count} * 4, 0, std::size_t{kSampleFrames - count} * 4);
        PluginPortRecord.sample = at;
    }
    for (uint32_t i = 0; i < kMaxClients; ++i) {
        const PluginClient &c = PluginPortRecord.clients[i];
        if (!c.used)
            continue;
        // The offsets are stored before the count and the event, so a client that reacts to either
        // finds the new data.
        Store(i, variables::kLeft, PluginPortRecord.left);
        Store(i, variables::kRight, PluginPortRecord.right);
        if (c.wants & kWantSamples)
            Store(i, variables::kSample, PluginPortRecord.sample);
        Store(i, variables::kDataCount, Load(i, variables::kDataCount) + 1);
        Notify(i, kEventData);
    }
}

void ConvertPluginSlot(const uint8_t *analysisSlot, uint8_t *out) noexcept
{
    // Clears bin 0 and everything after the last bin, which the loop does not write. It also makes
    // a null slot come out as a blank one.
    std::memset(out, 0, kSlotBytes);
    if (!analysisSlot)
        return;
    for (uint32_t k = 1; k < kSlotBins; ++k) {
        // The high byte comes first: bytes 0x12 and 0x34 give 0x1234, which is then copied out in
        // the host's own order.
        const auto v = static_cast<uint16_t>((analysisSlot[2 * k] << 8) | analysisSlot[2 * k + 1]);
        std::memcpy(out + 2 * k, &v, sizeof v);
    }
}

uint32_t PluginWindowFlags() noexcept
{
    uint32_t flags = 0;
    if (Ui().MainWindowOpen())
        flags |= kMainWindowOpen;
    if (Ui().EqWindowOpen())
        flags |= kEqualizerWindowOpen;
    if (Ui().PlaylistWindowOpen())
        flags |= kPlaylistWindowOpen;
    return flags;
}
