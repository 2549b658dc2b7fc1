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

namespace {

// Polls the port for unregistrations at this pace while StopPlugins waits,
// since a closed link raises no signal on it.
constexpr auto kStopPollSlice = std::chrono::milliseconds(20);

struct PluginClient {
    bool used = false;
    uint32_t level = 0;
    uint32_t wants = 0;
    exec::SharedFd link;
    int pid = 0;
    uint32_t windowSequence = 0;
};

struct PluginPortState {
    exec::MsgPort *port = nullptr;
    std::unique_ptr<exec::SharedSegment> segment;
    SegmentLayout layout;
    std::atomic<bool> active{false};
    bool stopping = false; // main process only

    // Below: under PortHold.
    exec::RankedMutex lock{lockrank::kPluginClients, "plug-in clients"};
    std::array<PluginClient, kMaxClients> clients;
    uint32_t count = 0;
    uint32_t nextSlot = 0, nextSample = 0, nextTitle = 0;
    uint32_t left = 0, right = 0, sample = 0; // the latest entries
    uint32_t title = 0, titleLength = 0;      // 0: none
    std::string titleText;
};
PluginPortState gPort;

// DisplayLock as the rest of the player expects, and our own lock for the
// times it does not exist yet (start-up, tests).
class PortHold {
public:
    PortHold() noexcept
    {
        ObtainDisplayLock();
        gPort.lock.lock();
    }
    ~PortHold()
    {
        gPort.lock.unlock();
        ReleaseDisplayLock();
    }
    PortHold(const PortHold &) = delete;
    PortHold &operator=(const PortHold &) = delete;
};

// --- under PortHold ------------------------------------------------------------

void Store(uint32_t slot, uint32_t field, uint32_t value) noexcept
{
    StoreWord(gPort.segment->Data(), gPort.layout.Variables(slot) + field, value);
}

uint32_t Load(uint32_t slot, uint32_t field) noexcept
{
    return LoadWord(gPort.segment->Data(), gPort.layout.Variables(slot) + field);
}

void SetActive(bool active) noexcept
{
    gPort.active = active;
    Analysis.pluginsActive.store(active ? 1 : 0, std::memory_order_relaxed);
}

void Drop(uint32_t slot) noexcept
{
    PluginClient &c = gPort.clients[slot];
    if (!c.used)
        return;
    c = PluginClient{}; // closes our end: the client sees the hang-up
    for (uint32_t at = 0; at < variables::kBlockBytes; at += 4)
        Store(slot, at, 0);
    if (--gPort.count == 0)
        SetActive(false);
}

// Sends an event; a client that has gone is dropped, a full link drops the
// word (events coalesce, the values are in the segment).
void Notify(uint32_t slot, uint32_t event) noexcept
{
    if (exec::SendLinkWord(gPort.clients[slot].link.Get(), event) == exec::LinkResult::Gone)
        Drop(slot);
}

void DropClosedClients() noexcept
{
    for (uint32_t i = 0; i < kMaxClients; ++i)
        if (gPort.clients[i].used && exec::LinkClosed(gPort.clients[i].link.Get()))
            Drop(i);
}

// --- the port's messages ---------------------------------------------------------

void Register(exec::PacketMessage &pm, std::vector<uint32_t> &wantWindowState) noexcept
{
    Registration r;
    RegisterAnswer answer;
    if (!DecodeRegisterPacket(pm.packet, r)) {
        answer.refusal = kRefusedMalformed;
    } else if (!gPort.segment || gPort.stopping) {
        answer.refusal = kRefusedNoSegment;
    } else {
        PortHold hold;
        DropClosedClients();
        const auto free = std::find_if(gPort.clients.begin(), gPort.clients.end(),
                                       [](const PluginClient &c) { return !c.used; });
        if (free == gPort.clients.end()) {
            answer.refusal = kRefusedFull;
        } else {
            const auto slot = static_cast<uint32_t>(free - gPort.clients.begin());
            free->used = true;
            free->level = r.level;
            free->wants = r.wants;
            free->link = r.link;
            free->pid = pm.senderPid;
            // The first data and title are there from the start.
            Store(slot, variables::kLeft, gPort.left);
            Store(slot, variables::kRight, gPort.right);
            Store(slot, variables::kSample, (r.wants & kWantSamples) ? gPort.sample : 0);
            Store(slot, variables::kTitle, (r.wants & kWantTrackInfo) ? gPort.title : 0);
            Store(slot, variables::kTitleLength, (r.wants & kWantTrackInfo) ? gPort.titleLength : 0);
            Store(slot, variables::kWants, r.wants);
            Store(slot, variables::kLevel, r.level);
            ++gPort.count;
            SetActive(true);
            answer.accepted = true;
            answer.slot = slot;
            answer.left = gPort.left;
            answer.right = gPort.right;
            answer.sample = (r.wants & kWantSamples) ? gPort.sample : 0;
            answer.segment = gPort.segment->Descriptor();
            if (r.wants & kWantWindowState)
                wantWindowState.push_back(slot);
        }
    }
    try {
        MakeRegisterReply(answer, pm.reply);
    } catch (...) {
        pm.reply = exec::PortReply{};
    }
}

void Unregister(exec::PacketMessage &pm) noexcept
{
    uint32_t slot = 0;
    pm.reply.rc = 0;
    if (!DecodeUnregisterPacket(pm.packet, slot))
        return;
    PortHold hold;
    // Only the program that registered a client may end it.
    if (gPort.clients[slot].used && gPort.clients[slot].pid == pm.senderPid) {
        Drop(slot);
        pm.reply.rc = 1;
    }
}

// Takes every waiting message; `wantWindowState` gets the clients that
// registered for window states.
void ServePort(std::vector<uint32_t> &wantWindowState) noexcept
{
    while (exec::Message *msg = exec::GetMsg(gPort.port)) {
        exec::PacketMessage *pm = exec::AsPacketMessage(msg);
        if (!pm) {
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
        exec::ReplyMsg(msg);
    }
}

// --- window states ---------------------------------------------------------------

struct PendingAcknowledgement {
    uint32_t slot;
    exec::SharedFd link; // keeps the descriptor, so it names this client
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
        switch (exec::ReceiveLinkWord(p.link.Get(), word, std::chrono::milliseconds(0))) {
        case exec::LinkResult::Ok:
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
    const auto deadline = std::chrono::steady_clock::now() + kClientWaitLimit;
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        for (PendingAcknowledgement &p : pending)
            if (!p.done)
                fds.push_back({p.link.Get(), POLLIN, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (fds.empty() || left.count() <= 0)
            return;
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
    const uint32_t flags = PluginWindowFlags();
    std::vector<PendingAcknowledgement> pending;
    try {
        PortHold hold;
        for (uint32_t slot : slots) {
            PluginClient &c = gPort.clients[slot];
            if (!c.used || !(c.wants & kWantWindowState))
                continue;
            const uint32_t sequence = ++c.windowSequence;
            Store(slot, variables::kWindowFlags, flags);
            Store(slot, variables::kWindowSequence, sequence);
            pending.push_back({slot, c.link, sequence});
            Notify(slot, kEventWindowState);
        }
    } catch (...) {
    }
    WaitForAcknowledgements(pending);
    PortHold hold;
    for (PendingAcknowledgement &p : pending) {
        PluginClient &c = gPort.clients[p.slot];
        if (c.used && c.link.Get() == p.link.Get() && (!p.done || exec::LinkClosed(p.link.Get())))
            Drop(p.slot);
    }
}

} // namespace

bool OpenPluginPort() noexcept
{
    if (gPort.port)
        return true;
    exec::MsgPort *port = exec::CreateMsgPort();
    if (!port)
        return false;
    // Another instance may own the name; this one then has no plug-ins.
    if (!exec::AddPort(port, kPortName)) {
        exec::DeleteMsgPort(port);
        return false;
    }
    gPort.port = port;
    gPort.stopping = false;
    const SegmentLayout layout;
    // Without it the port refuses every registration.
    std::unique_ptr<exec::SharedSegment> segment = exec::SharedSegment::Create("Tarnvale plug-in data", layout.Size());
    if (segment)
        WriteSegmentHeader(segment->Data(), layout);
    PortHold hold;
    gPort.layout = layout;
    gPort.segment = std::move(segment);
    gPort.nextSlot = gPort.nextSample = gPort.nextTitle = 0;
    gPort.left = gPort.layout.Left(0);
    gPort.right = gPort.layout.Right(0);
    gPort.sample = gPort.layout.Sample(0);
    gPort.title = gPort.titleLength = 0;
    gPort.titleText.clear();
    return true;
}

void ClosePluginPort() noexcept
{
    if (!gPort.port)
        return;
    exec::RemPort(gPort.port);
    while (exec::Message *msg = exec::GetMsg(gPort.port))
        if (msg->ln_Type != exec::NT_REPLYMSG)
            exec::ReplyMsg(msg);
    {
        PortHold hold;
        for (uint32_t i = 0; i < kMaxClients; ++i)
            if (gPort.clients[i].used)
                Drop(i);
        // Clients keep their mapping; ours goes.
        gPort.segment.reset();
    }
    exec::DeleteMsgPort(gPort.port);
    gPort.port = nullptr;
}

uint32_t PluginPortSignalMask() noexcept
{
    return exec::PortSignalMask(gPort.port);
}

void HandlePluginPort() noexcept
{
    if (!gPort.port)
        return;
    std::vector<uint32_t> wantWindowState;
    try {
        wantWindowState.reserve(kMaxClients);
    } catch (...) {
        return;
    }
    ServePort(wantWindowState);
    {
        PortHold hold;
        DropClosedClients();
    }
    // After the replies, as the clients expect.
    SendWindowState(wantWindowState);
}

void StopPlugins() noexcept
{
    if (!gPort.port)
        return;
    gPort.stopping = true;
    bool any = false;
    {
        PortHold hold;
        for (uint32_t i = 0; i < kMaxClients; ++i) {
            if (gPort.clients[i].used) {
                Notify(i, kEventQuit);
                any = true;
            }
        }
    }
    // Their unregistrations (or hang-ups), within the limit.
    const auto deadline = std::chrono::steady_clock::now() + kClientWaitLimit;
    std::vector<uint32_t> ignored;
    while (any && std::chrono::steady_clock::now() < deadline) {
        ServePort(ignored);
        {
            PortHold hold;
            DropClosedClients();
            any = gPort.count > 0;
        }
        if (any)
            (void)exec::WaitPortFor(gPort.port, kStopPollSlice);
    }
    PortHold hold;
    for (uint32_t i = 0; i < kMaxClients; ++i)
        Drop(i);
    SetActive(false);
}

namespace {

thread_local int gWindowStateHolds = 0;
thread_local bool gWindowStatePending = false;

} // namespace

WindowStateHold::WindowStateHold() noexcept { ++gWindowStateHolds; }

WindowStateHold::~WindowStateHold()
{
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
    if (!gPort.port || !gPort.active.load())
        return;
    std::vector<uint32_t> slots;
    try {
        PortHold hold;
        for (uint32_t i = 0; i < kMaxClients; ++i)
            if (gPort.clients[i].used && (gPort.clients[i].wants & kWantWindowState))
                slots.push_back(i);
    } catch (...) {
        return;
    }
    SendWindowState(slots);
}

void SendPluginTrackInfo(const TrackInfo *info) noexcept
{
    if (!gPort.active.load())
        return;
    std::string title;
    if (info)
        title = TitleAsUtf8(info->displayTitle ? std::string_view(info->displayTitle) : DisplayTitle(),
                            kTitleBytes - 1);
    PortHold hold;
    if (!gPort.segment)
        return;
    if (title.empty()) {
        gPort.title = gPort.titleLength = 0;
    } else if (gPort.title == 0 || title != gPort.titleText) {
        const uint32_t at = gPort.layout.Title(gPort.nextTitle++ % gPort.layout.titleCount);
        char *area = reinterpret_cast<char *>(gPort.segment->Data() + at);
        std::memset(area, 0, kTitleBytes);
        std::memcpy(area, title.data(), title.size());
        gPort.title = at;
        gPort.titleLength = static_cast<uint32_t>(title.size());
        try {
            gPort.titleText = title;
        } catch (...) {
            gPort.titleText.clear();
        }
    }
    for (uint32_t i = 0; i < kMaxClients; ++i) {
        if (!gPort.clients[i].used || !(gPort.clients[i].wants & kWantTrackInfo))
            continue;
        Store(i, variables::kTitle, gPort.title);
        Store(i, variables::kTitleLength, gPort.titleLength);
        Store(i, variables::kTrackInfoCount, Load(i, variables::kTrackInfoCount) + 1);
        Notify(i, kEventTrackInfo);
    }
}

void SendPluginData(const void *leftSlot, const void *rightSlot, const int16_t *frames,
                    uint32_t frameCount, uint32_t channels) noexcept
{
    if (!gPort.active.load())
        return;
    PortHold hold;
    if (!gPort.segment || gPort.count == 0)
        return;
    uint8_t *seg = gPort.segment->Data();
    const SegmentLayout &l = gPort.layout;
    const uint32_t slot = gPort.nextSlot++ % l.slotCount;
    ConvertPluginSlot(static_cast<const uint8_t *>(leftSlot), seg + l.Left(slot));
    ConvertPluginSlot(static_cast<const uint8_t *>(rightSlot), seg + l.Right(slot));
    gPort.left = l.Left(slot);
    gPort.right = l.Right(slot);
    const bool samples = std::any_of(gPort.clients.begin(), gPort.clients.end(), [](const PluginClient &c) {
        return c.used && (c.wants & kWantSamples);
    });
    if (samples) {
        const uint32_t at = l.Sample(gPort.nextSample++ % l.sampleCount);
        const uint32_t count = frames ? std::min(frameCount, kSampleFrames) : 0;
        if (count && channels == 1) {
            // Clients read stereo frames: each mono sample on both sides.
            for (uint32_t j = 0; j < count; ++j) {
                const int16_t pair[2] = {frames[j], frames[j]};
                std::memcpy(seg + at + std::size_t{j} * 4, pair, 4);
            }
        } else if (count) {
            std::memcpy(seg + at, frames, std::size_t{count} * 4);
        }
        // Clients may always read the whole window.
        std::memset(seg + at + std::size_t{count} * 4, 0, std::size_t{kSampleFrames - count} * 4);
        gPort.sample = at;
    }
    for (uint32_t i = 0; i < kMaxClients; ++i) {
        const PluginClient &c = gPort.clients[i];
        if (!c.used)
            continue;
        Store(i, variables::kLeft, gPort.left);
        Store(i, variables::kRight, gPort.right);
        if (c.wants & kWantSamples)
            Store(i, variables::kSample, gPort.sample);
        Store(i, variables::kDataCount, Load(i, variables::kDataCount) + 1);
        Notify(i, kEventData);
    }
}

uint32_t PluginClientCount() noexcept
{
    PortHold hold;
    return gPort.count;
}

bool PluginsActive() noexcept
{
    return gPort.active.load();
}

const uint8_t *PluginSegment() noexcept
{
    return gPort.segment ? gPort.segment->Data() : nullptr;
}

const SegmentLayout &PluginSegmentLayout() noexcept
{
    return gPort.layout;
}

void ConvertPluginSlot(const uint8_t *analysisSlot, uint8_t *out) noexcept
{
    std::memset(out, 0, kSlotBytes);
    if (!analysisSlot)
        return;
    for (uint32_t k = 1; k < kSlotBins; ++k) {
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
