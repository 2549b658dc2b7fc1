/*
 * Plays the serving end of the plug-in protocol with a task that answers registrations and
 * collects acknowledgements, while the test's thread publishes. Both sides work on one State,
 * whose mutex guards the client entries, counters and ring positions. Publishing goes in two
 * steps: the data and each client's variables are stored in the shared segment, then Send puts an
 * event word on the links. Shutdown goes through State::Stop, which ends the task before the links
 * or the state go away.
 */
#include "support/FakePluginPort.h"

#include "platform/exec/Exec.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace testsupport {

using namespace plugport;
using namespace std::chrono_literals;

struct FakePluginPort::State {
    Answer answer = Answer::Accept;
    std::mutex lock;
    SegmentLayout layout;
    std::unique_ptr<exec::SharedSegment> segment;
    struct Entry {
        Client client;
        exec::SharedFd link;
        // Equals the entry's index. Entries are never erased, so a slot is not reused after its
        // client unregisters, and later registrations count against clientCount all the same.
        std::uint32_t slot = 0;
    };
    std::vector<Entry> entries;
    int registrations = 0, unregistrations = 0;
    std::uint32_t nextSlot = 0, nextSample = 0, nextTitle = 0, sequence = 0;
    std::vector<exec::Message *> held; // NoReply: replied only at the end
    std::atomic<bool> stop{false};
    std::atomic<bool> ready{false}, claimed{false};
    exec::Task *task = nullptr;

    // Answers one packet on the port's task. A packet that is neither a registration nor an
    // unregistration goes back as it came, so its sender is not left waiting.
    void Handle(exec::PacketMessage *pm) noexcept
    {
        Registration r;
        std::uint32_t slot = 0;
        if (DecodeRegisterPacket(pm->packet, r)) {
            std::lock_guard g(lock);
            ++registrations;
            // The early return skips ReplyMsg below; Serve replies to the held messages when it
            // stops. The attempt has already been counted.
            if (answer == Answer::NoReply) {
                held.push_back(pm);
                return;
            }
            RegisterAnswer a;
            // A full table refuses just as Answer::Refuse does, and the refusal is still replied
            // to.
            a.accepted = answer == Answer::Accept && entries.size() < layout.clientCount;
            if (a.accepted) {
                Entry e;
                e.client = {r.level, r.wants, true, 0};
                e.link = r.link;
                e.slot = std::uint32_t(entries.size());
                const std::uint32_t vars = layout.Variables(e.slot);
                // The variables are filled in before the reply goes out, so a new client finds
                // valid offsets at once. They start at ring entry 0, whatever was published last.
                StoreWord(segment->Data(), vars + variables::kLeft, layout.Left(0));
                StoreWord(segment->Data(), vars + variables::kRight, layout.Right(0));
                if (r.wants & kWantSamples)
                    StoreWord(segment->Data(), vars + variables::kSample, layout.Sample(0));
                a.slot = e.slot;
                a.left = layout.Left(0);
                a.right = layout.Right(0);
                a.sample = (r.wants & kWantSamples) ? layout.Sample(0) : 0;
                a.segment = segment->Descriptor();
                entries.push_back(std::move(e));
            }
            MakeRegisterReply(a, pm->reply);
        } else if (DecodeUnregisterPacket(pm->packet, slot)) {
            std::lock_guard g(lock);
            ++unregistrations;
            // An unknown slot or a second unregistration is counted but changes no entry and does
            // not set rc to 1.
            if (slot < entries.size() && entries[slot].client.registered) {
                entries[slot].client.registered = false;
                entries[slot].link.Reset();
                pm->reply.rc = 1;
            }
        }
        exec::ReplyMsg(pm);
    }

    // Acknowledgements of window states, without blocking.
    void CollectAcks() noexcept
    {
        std::lock_guard g(lock);
        for (Entry &e : entries) {
            std::uint32_t word = 0;
            // Drains the link and keeps the last word: with 1 and 2 waiting, acknowledged ends as
            // 2. The zero timeout matters because the lock is held here.
            while (e.link && exec::ReceiveLinkWord(e.link.Get(), word, 0ms) == exec::LinkResult::Ok)
                e.client.acknowledged = word;
        }
    }

    void Serve() noexcept
    {
        exec::MsgPortPtr port = exec::MakeMsgPort();
        if (port && exec::AddPort(port.get(), kPortName))
            claimed = true;
        // Set after claimed, so the constructor, which waits for ready, then reads the final
        // claim. It is set on failure too, or that wait would not end.
        ready = true;
        if (!claimed)
            return;
        const std::uint32_t mask = exec::PortSignalMask(port.get()) | exec::SIGBREAKF_CTRL_C;
        // The links are not part of the mask, so the 20 ms limit is what gets acknowledgements
        // collected when no message arrives. A test should therefore poll for them.
        while (!stop) {
            (void)exec::WaitFor(mask, 20ms);
            while (exec::Message *msg = exec::GetMsg(port.get())) {
                if (exec::PacketMessage *pm = exec::AsPacketMessage(msg))
                    Handle(pm);
                else
                    exec::ReplyMsg(msg);
            }
            CollectAcks();
        }
        // The name goes first so that no new sender finds the port; then held and still queued
        // messages are replied to, which releases their senders.
        exec::RemPort(port.get());
        std::lock_guard g(lock);
        for (exec::Message *m : held)
            exec::ReplyMsg(m);
        held.clear();
        while (exec::Message *msg = exec::GetMsg(port.get()))
            exec::ReplyMsg(msg);
    }

    void Stop() noexcept
    {
        // Null when the task was never created or has already been stopped, which lets the
        // destructor follow Vanish.
        if (!task)
            return;
        stop = true;
        // Cuts the current wait short, so the loop sees stop without waiting out its 20 ms.
        exec::Signal(task, exec::SIGBREAKF_CTRL_C);
        if (!exec::JoinTask(task, 60s))
            exec::AbandonTask(task);
        task = nullptr;
    }

    // A wantsNeeded of 0 reaches every registered client with an open link; otherwise one shared
    // bit is enough. It takes the lock itself, so callers must have released theirs.
    void Send(std::uint32_t event, std::uint32_t wantsNeeded)
    {
        std::lock_guard g(lock);
        for (Entry &e : entries)
            if (e.client.registered && e.link && (wantsNeeded == 0 || (e.client.wants & wantsNeeded)))
                (void)exec::SendLinkWord(e.link.Get(), event);
    }
};

FakePluginPort::FakePluginPort(Answer answer) : state_(std::make_unique<State>())
{
    state_->answer = answer;
    state_->segment = exec::SharedSegment::Create("test plug-in port", state_->layout.Size());
    if (!state_->segment)
        return;
    // The header has to be in place before the task starts, because a client can register as soon
    // as the name is claimed.
    WriteSegmentHeader(state_->segment->Data(), state_->layout);
    State *s = state_.get();
    s->task = exec::CreateTask("fake plug-in port", 0, [s] { s->Serve(); });
    while (s->task && !s->ready)
        std::this_thread::sleep_for(1ms);
    serving_ = s->claimed;
}

FakePluginPort::~FakePluginPort() { state_->Stop(); }

std::vector<FakePluginPort::Client> FakePluginPort::Clients()
{
    // Returns copies, a snapshot that later registrations and acknowledgements do not change.
    std::lock_guard g(state_->lock);
    std::vector<Client> out;
    for (const State::Entry &e : state_->entries)
        out.push_back(e.client);
    return out;
}

int FakePluginPort::Registrations()
{
    std::lock_guard g(state_->lock);
    return state_->registrations;
}

int FakePluginPort::Unregistrations()
{
    std::lock_guard g(state_->lock);
    return state_->unregistrations;
}

// Needs the segment, so publish only when Serving() is true. left and right must each hold
// kSlotBytes.
void FakePluginPort::PublishData(const std::uint8_t *left, const std::uint8_t *right, const std::uint8_t *frames,
                                 std::size_t frameCount)
{
    {
        std::lock_guard g(state_->lock);
        State &s = *state_;
        std::uint8_t *seg = s.segment->Data();
        // The ring position is taken before it is advanced: with a slotCount of 4, successive
        // calls would use 0, 1, 2, 3 and 0 again.
        const std::uint32_t i = s.nextSlot++ % s.layout.slotCount;
        const std::uint32_t k = s.nextSample++ % s.layout.sampleCount;
        std::memcpy(seg + s.layout.Left(i), left, kSlotBytes);
        std::memcpy(seg + s.layout.Right(i), right, kSlotBytes);
        // Cleared first, so a short or null frames leaves zeros rather than samples from an
        // earlier round.
        std::memset(seg + s.layout.Sample(k), 0, kSampleBytes);
        if (frames)
            std::memcpy(seg + s.layout.Sample(k), frames, std::min<std::size_t>(frameCount, kSampleFrames) * 4);
        for (State::Entry &e : s.entries) {
            const std::uint32_t vars = s.layout.Variables(e.slot);
            StoreWord(seg, vars + variables::kLeft, s.layout.Left(i));
            StoreWord(seg, vars + variables::kRight, s.layout.Right(i));
            if (e.client.wants & kWantSamples)
                StoreWord(seg, vars + variables::kSample, s.layout.Sample(k));
        }
    }
    // Sent once the block above has released the mutex, which Send locks again, and after the
    // offsets are stored, so a woken client reads the new ones.
    state_->Send(kEventData, 0);
}

void FakePluginPort::PublishTitle(const std::string &title)
{
    {
        std::lock_guard g(state_->lock);
        State &s = *state_;
        std::uint8_t *seg = s.segment->Data();
        // Offset 0 stands for no title; an empty title uses up no ring entry.
        std::uint32_t at = 0;
        if (!title.empty()) {
            at = s.layout.Title(s.nextTitle++ % s.layout.titleCount);
            // The limit of kTitleBytes - 1 leaves at least one zero byte from the memset as
            // terminator.
            const std::string text = TitleAsUtf8(title, kTitleBytes - 1);
            std::memset(seg + at, 0, kTitleBytes);
            std::memcpy(seg + at, text.data(), text.size());
        }
        for (State::Entry &e : s.entries) {
            StoreWord(seg, s.layout.Variables(e.slot) + variables::kTitle, at);
            StoreWord(seg, s.layout.Variables(e.slot) + variables::kTitleLength, std::uint32_t(title.size()));
        }
    }
    state_->Send(kEventTrackInfo, kWantTrackInfo);
}

void FakePluginPort::PublishWindowState(std::uint32_t flags)
{
    {
        std::lock_guard g(state_->lock);
        State &s = *state_;
        // Incremented before use, so the first state carries 1 and an acknowledged value of 0
        // means none has been collected yet.
        ++s.sequence;
        for (State::Entry &e : s.entries) {
            StoreWord(s.segment->Data(), s.layout.Variables(e.slot) + variables::kWindowFlags, flags);
            StoreWord(s.segment->Data(), s.layout.Variables(e.slot) + variables::kWindowSequence, s.sequence);
        }
    }
    state_->Send(kEventWindowState, kWantWindowState);
}

void FakePluginPort::SendQuit() { state_->Send(kEventQuit, 0); }

void FakePluginPort::Vanish()
{
    // The task has to end first, since it replies to held messages and reads the links; only then
    // are the links closed.
    state_->Stop();
    std::lock_guard g(state_->lock);
    for (State::Entry &e : state_->entries)
        e.link.Reset();
}

} // namespace testsupport
