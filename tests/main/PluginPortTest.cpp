// The player's side of the plug-in port with clients in this program and
// in others: registration, levels, the data, titles and window states they
// get, and clients that hang, die, belong to another user or send damage.
#include "player/core/Semaphores.h"
#include "player/core/TrackRecords.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/main/tasks/PluginPort.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/main/state/SettingsChange.h"
#include "player/reaction/SystemInterface.h"
#include "platform/exec/ExecInternal.h"

#include "PlaybackTestSupport.h"

#include "support/TestPluginClient.h"
#include "support/TestSupport.h"
#include "support/TaskRecords.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

extern char **environ;

using namespace plugport;
using namespace std::chrono_literals;

namespace {

class PluginPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Semaphores.displayLock.load()) {
            ASSERT_TRUE(CreateDisplayLock());
            ownLock_ = true;
        }
        ASSERT_TRUE(OpenPluginPort());
        ASSERT_NE(PluginSegment(), nullptr);
    }
    void TearDown() override
    {
        ClosePluginPort();
        if (ownLock_)
            FreeDisplayLock();
    }

    // Serves the port, as the main loop would, until done() holds.
    static bool ServeUntil(const std::function<bool()> &done)
    {
        return testsupport::Eventually([&] {
            (void)exec::WaitFor(PluginPortSignalMask(), 10ms);
            HandlePluginPort();
            return done();
        });
    }

    testsupport::TempDir runtime;
    testsupport::ScopedEnv env{"XDG_RUNTIME_DIR", runtime.Path().string()};
    bool ownLock_ = false;
};

// The protocol spoken by hand from a thread of its own: registers with
// the packet given, then (when `answer`) acknowledges window states and
// unregisters on quit, collecting the event bits it got.
class RawClient {
public:
    RawClient(exec::PortPacket packet, bool answer) : answer_(answer)
    {
        exec::SharedFd theirs;
        EXPECT_TRUE(exec::MakeSignalLink(mine_, theirs));
        // An empty descriptor stands for the link.
        for (exec::SharedFd &fd : packet.fds)
            if (!fd)
                fd = theirs;
        thread_ = std::thread([this, packet = std::move(packet)] { Run(packet); });
    }
    RawClient(uint32_t level, uint32_t wants, bool answer)
        : RawClient(MakeRegisterPacket(level, wants, exec::SharedFd()), answer)
    {
    }
    ~RawClient()
    {
        stop_ = true;
        thread_.join();
    }
    bool Answered() const { return answered_.load(); }
    bool Accepted() const { return accepted_.load(); }
    uint32_t Words() const { return words_.load(); }
    const exec::PortReply &Reply() const { return reply_; }
    const RegisterAnswer &Answer() const { return answer; }
    int Link() const { return mine_.Get(); }
    uint32_t Variable(uint32_t field) const
    {
        return LoadWord(view_->Data(), layout_.Variables(answer.slot) + field);
    }
    RegisterAnswer answer;

private:
    void Run(const exec::PortPacket &packet)
    {
        const exec::PortCallResult r = exec::SendToPublicPort(kPortName, packet, reply_, 20s);
        const bool ok = r == exec::PortCallResult::Ok && DecodeRegisterReply(reply_, answer) && answer.accepted;
        if (ok) {
            view_ = exec::SegmentView::Map(answer.segment.Get());
            EXPECT_NE(view_, nullptr);
            EXPECT_TRUE(ReadSegmentHeader(view_->Data(), view_->Size(), layout_));
        }
        accepted_ = ok;
        answered_ = true;
        if (!ok || !answer_)
            return;
        while (!stop_) {
            uint32_t word = 0;
            if (exec::ReceiveLinkWord(mine_.Get(), word, 10ms) != exec::LinkResult::Ok)
                continue;
            words_ |= word;
            if (word & kEventWindowState)
                (void)exec::SendLinkWord(mine_.Get(), Variable(variables::kWindowSequence));
            if (word & kEventQuit) {
                exec::PortReply unused;
                (void)exec::SendToPublicPort(kPortName, MakeUnregisterPacket(answer.slot), unused, 20s);
                return;
            }
        }
    }

    bool answer_;
    exec::SharedFd mine_;
    exec::PortReply reply_;
    std::unique_ptr<exec::SegmentView> view_;
    SegmentLayout layout_;
    std::atomic<bool> answered_{false};
    std::atomic<bool> accepted_{false};
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> words_{0};
    std::thread thread_;
};

// A second program (tests/progs/PluginPeer) with its output read by line.
class PeerProgram {
public:
    PeerProgram()
    {
        const std::string path = testsupport::TestProgramPath("PluginPeer");
        char *argv[] = {const_cast<char *>(path.c_str()), nullptr};
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        fcntl(stdout_, F_SETFL, O_NONBLOCK);
    }
    ~PeerProgram()
    {
        close(stdin_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(stdout_);
    }
    // A line when one is complete; "" for none yet.
    std::string TakeLine()
    {
        char chunk[256];
        ssize_t n;
        while ((n = read(stdout_, chunk, sizeof chunk)) > 0)
            buf_.append(chunk, static_cast<std::size_t>(n));
        const auto nl = buf_.find('\n');
        if (nl == std::string::npos)
            return {};
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
    }
    void Kill()
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    int Reap()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buf_;
};

// A stereo sine block the analysis can take: frequency f on the left, 3f
// on the right.
std::vector<int16_t> Sine(std::size_t frames, double f)
{
    std::vector<int16_t> pcm(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        pcm[2 * i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * f * double(i) / 44100));
        pcm[2 * i + 1] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 3 * f * double(i) / 44100));
    }
    return pcm;
}

uint16_t Be16(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint16_t Host16(const std::vector<uint8_t> &bytes, uint32_t k)
{
    uint16_t v = 0;
    std::memcpy(&v, bytes.data() + 2 * k, 2);
    return v;
}

} // namespace

// The port's side alone, driven here: the ring, the cleared bin 0 and tail,
// the zeros after the last frame heard and a "none" title.
TEST_F(PluginPortTest, AClientGetsTheSlotsSamplesAndTitleBeingHeardAndUnregisters)
{
    constexpr uint32_t kFactor = 2;
    ASSERT_TRUE(AllocateAnalysisBuffers(kFactor));
    const std::vector<int16_t> pcm = Sine(4096, 1000);
    AnalysisJob job;
    job.bufferIndex = 1;
    job.pcm = pcm.data();
    job.blocks = 1;
    job.factor = kFactor;
    job.channels = 2;
    AnalyseBuffer(job);

    testsupport::TestPluginClient client;
    client.Start();
    ASSERT_TRUE(ServeUntil([&] { return client.Answered(); }));
    ASSERT_TRUE(client.Registered());
    EXPECT_EQ(PluginClientCount(), 1u);
    EXPECT_TRUE(PluginsActive());
    EXPECT_EQ(Analysis.pluginsActive.load(), 1);
    // One window state right after the registration.
    ASSERT_TRUE(testsupport::Eventually([&] { return client.Snapshot().windowEvents == 1; }));

    // Slot u = 1 + factor x 1 of the buffer being heard, and its frames.
    const uint32_t u = 1 + kFactor;
    const uint8_t *left = AnalysisSlot(0, u);
    const uint8_t *right = AnalysisSlot(1, u);
    ASSERT_NE(left, nullptr);
    constexpr uint32_t kHeardFrames = 700;
    SendPluginData(left, right, pcm.data() + 2 * 576, kHeardFrames);
    ASSERT_TRUE(testsupport::Eventually([&] { return client.Snapshot().dataCount == 1; }));
    const auto seen = client.Snapshot();
    ASSERT_EQ(seen.left.size(), kSlotBytes);
    ASSERT_EQ(seen.right.size(), kSlotBytes);
    EXPECT_EQ(Host16(seen.left, 0), 0);
    uint32_t loud = 0;
    for (uint32_t k = 1; k < kSlotBins; ++k) {
        ASSERT_EQ(Host16(seen.left, k), Be16(left + 2 * k)) << k;
        ASSERT_EQ(Host16(seen.right, k), Be16(right + 2 * k)) << k;
        loud += Host16(seen.left, k) > 40000;
    }
    EXPECT_GT(loud, 0u);
    for (uint32_t k = kSlotBins; k < kSlotBytes / 2; ++k)
        ASSERT_EQ(Host16(seen.left, k), 0) << k;
    ASSERT_EQ(seen.samples.size(), kSampleBytes);
    EXPECT_EQ(std::memcmp(seen.samples.data(), pcm.data() + 2 * 576, kHeardFrames * 4), 0);
    for (std::size_t i = kHeardFrames * 4; i < kSampleBytes; ++i)
        ASSERT_EQ(seen.samples[i], 0) << i;

    // A second refresh points elsewhere in the ring; the first stays put.
    SendPluginData(AnalysisSlot(0, 0), AnalysisSlot(1, 0), pcm.data(), 2000);
    ASSERT_TRUE(testsupport::Eventually([&] { return client.Snapshot().dataCount == 2; }));
    EXPECT_EQ(Host16(client.Snapshot().left, 7), Be16(AnalysisSlot(0, 0) + 14));
    EXPECT_EQ(std::memcmp(client.Snapshot().samples.data(), pcm.data(), kSampleBytes), 0);

    SetDisplayTitle("Artist - Caf\xC3\xA9 title");
    TrackInfo info;
    SendPluginTrackInfo(&info);
    ASSERT_TRUE(testsupport::Eventually([&] { return client.Snapshot().title == "Artist - Caf\xC3\xA9 title"; }));
    // "None" leaves the client's title as it is.
    const uint32_t events = client.Snapshot().trackEvents;
    SendPluginTrackInfo(nullptr);
    ASSERT_TRUE(testsupport::Eventually([&] { return client.Snapshot().trackEvents > events; }));
    EXPECT_EQ(client.Snapshot().title, "Artist - Caf\xC3\xA9 title");
    ClearDisplayTitle();

    client.Stop();
    ASSERT_TRUE(ServeUntil([&] { return client.Snapshot().ended; }));
    EXPECT_TRUE(client.Join());
    EXPECT_EQ(PluginClientCount(), 0u);
    EXPECT_FALSE(PluginsActive());
    EXPECT_EQ(Analysis.pluginsActive.load(), 0);
    FreeAnalysisBuffers();
}

// A stop's ClearVis, in either interface, leaves silence in every sample
// window: a plug-in reads its window whenever it draws, and must not go on
// showing the samples of the track that stopped. Playing or paused, the
// windows are the draw task's to refresh and stay as they are.
TEST_F(PluginPortTest, ClearVisWhileStoppedLeavesSilenceInTheSampleWindows)
{
    ASSERT_TRUE(AllocateAnalysisBuffers(1));
    testsupport::TestPluginClient client;
    client.Start();
    ASSERT_TRUE(ServeUntil([&] { return client.Answered(); }));
    ASSERT_TRUE(client.Registered());
    const std::vector<int16_t> pcm = Sine(kSampleFrames, 1000);
    const SegmentLayout &layout = PluginSegmentLayout();
    const auto windowsSilent = [&] {
        const uint8_t *first = PluginSegment() + layout.Sample(0);
        return std::all_of(first, first + std::size_t{layout.sampleCount} * kSampleBytes,
                           [](uint8_t b) { return b == 0; });
    };
    const struct {
        const char *name;
        void (*clearVis)();
        uint32_t state;
        int freeze;
        bool silent;
    } cases[] = {
        {"skinned, stopped", [] { ClearVis(); }, kPlayStopped, 0, true},
        {"skinned, stopped, frozen", [] { ClearVis(); }, kPlayStopped, 1, true},
        {"skinned, playing", [] { ClearVis(); }, kPlayPlaying, 0, false},
        {"skinned, paused", [] { ClearVis(); }, kPlayPaused, 0, false},
        {"system style, stopped", [] { SystemStyleInterface().ClearVis(); }, kPlayStopped, 0, true},
        {"system style, paused", [] { SystemStyleInterface().ClearVis(); }, kPlayPaused, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The last hand-overs of the track: every window of the ring holds samples.
        for (uint32_t i = 0; i < layout.sampleCount; ++i)
            SendPluginData(AnalysisSlot(0, 0), AnalysisSlot(1, 0), pcm.data(), kSampleFrames);
        ASSERT_FALSE(windowsSilent());
        Playback.PlayState = c.state;
        PublishedSettings.VisFreeze = c.freeze;
        c.clearVis();
        EXPECT_EQ(windowsSilent(), c.silent);
    }
    Playback.PlayState = kPlayStopped;
    PublishedSettings.VisFreeze = 0;
    client.Stop();
    ASSERT_TRUE(ServeUntil([&] { return client.Snapshot().ended; }));
    EXPECT_TRUE(client.Join());
    FreeAnalysisBuffers();
}

TEST_F(PluginPortTest, LevelsDecideWhatAClientGets)
{
    struct Case {
        uint32_t level;
        uint32_t wants;
        uint32_t events; // besides the quit
    };
    const Case cases[] = {
        {1, kAllWants, kEventData},
        {2, kAllWants, kEventData | kEventTrackInfo},
        {3, kAllWants, kEventData | kEventTrackInfo | kEventWindowState},
        {3, kWantTrackInfo, kEventData | kEventTrackInfo},
        {3, 0, kEventData},
    };
    std::vector<std::unique_ptr<RawClient>> clients;
    for (const Case &c : cases) {
        clients.push_back(std::make_unique<RawClient>(c.level, c.wants, true));
        ASSERT_TRUE(ServeUntil([&] { return clients.back()->Answered(); }));
        ASSERT_TRUE(clients.back()->Accepted());
    }
    const SegmentLayout &layout = PluginSegmentLayout();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const RawClient &c = *clients[i];
        EXPECT_EQ(c.Variable(variables::kLevel), cases[i].level);
        EXPECT_EQ(c.Variable(variables::kWants), WantsForLevel(cases[i].level, cases[i].wants));
        // The first offsets are the rings' first entries.
        EXPECT_EQ(c.answer.left, layout.Left(0));
        EXPECT_EQ(c.answer.right, layout.Right(0));
        EXPECT_EQ(c.answer.sample, (c.Variable(variables::kWants) & kWantSamples) ? layout.Sample(0) : 0u);
    }
    std::vector<uint8_t> slot(kSlotBytes, 0);
    SendPluginData(slot.data(), slot.data(), nullptr, 0);
    TrackInfo info;
    SendPluginTrackInfo(&info);
    BroadcastWindowState();
    // The quit comes last, so everything else has arrived when it has.
    StopPlugins();
    EXPECT_EQ(PluginClientCount(), 0u);
    EXPECT_FALSE(PluginsActive());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "level " << cases[i].level << " wants " << cases[i].wants);
        EXPECT_EQ(clients[i]->Words(), cases[i].events | kEventQuit);
    }
}

TEST_F(PluginPortTest, EachBroadcastSendsOneWindowStateToEachClientThatAskedForThem)
{
    BroadcastWindowState(); // nobody registered: nothing to do
    testsupport::TestPluginClient windows;
    testsupport::TestPluginClient plain(kWantSamples | kWantTrackInfo);
    windows.Start();
    plain.Start();
    ASSERT_TRUE(ServeUntil([&] { return windows.Answered() && plain.Answered(); }));
    ASSERT_TRUE(testsupport::Eventually([&] { return windows.Snapshot().windowEvents == 1; }));
    for (uint32_t n = 2; n <= 4; ++n) {
        BroadcastWindowState();
        // Acknowledged before the broadcast returns.
        EXPECT_EQ(LoadWord(PluginSegment(), PluginSegmentLayout().Variables(windows.Slot()) +
                                                variables::kWindowSequence),
                  n);
        ASSERT_TRUE(testsupport::Eventually([&] { return windows.Snapshot().windowEvents == n; }));
        EXPECT_EQ(windows.Snapshot().windowFlags, PluginWindowFlags());
    }
    EXPECT_EQ(PluginClientCount(), 2u);
    EXPECT_EQ(plain.Snapshot().windowEvents, 0u);
    windows.Stop();
    plain.Stop();
    ASSERT_TRUE(ServeUntil([&] { return windows.Snapshot().ended && plain.Snapshot().ended; }));
    EXPECT_TRUE(windows.Join());
    EXPECT_TRUE(plain.Join());
}

// Window changes under the window locks hold their broadcasts: one goes
// out when the outermost hold ends, none while any is held.
TEST_F(PluginPortTest, BroadcastsInsideWindowStateHoldsGoOutOnceAfterTheOutermost)
{
    testsupport::TestPluginClient windows;
    windows.Start();
    ASSERT_TRUE(ServeUntil([&] { return windows.Answered(); }));
    ASSERT_TRUE(testsupport::Eventually([&] { return windows.Snapshot().windowEvents == 1; }));
    const auto sequence = [&] {
        return LoadWord(PluginSegment(),
                        PluginSegmentLayout().Variables(windows.Slot()) + variables::kWindowSequence);
    };
    {
        WindowStateHold outer;
        BroadcastWindowState();
        {
            WindowStateHold inner;
            BroadcastWindowState();
        }
        EXPECT_EQ(sequence(), 1u) << "sent while a hold was still open";
        // Another thread holds nothing: its broadcast goes out at once.
        std::thread([] { BroadcastWindowState(); }).join();
        EXPECT_EQ(sequence(), 2u);
    }
    EXPECT_EQ(sequence(), 3u);
    // A task's signals add up until it wakes: the last two states may come
    // to the client as one wake-up, which then reads the latest.
    ASSERT_TRUE(testsupport::Eventually([&] { return windows.Snapshot().windowSequence == 3; }));
    EXPECT_GE(windows.Snapshot().windowEvents, 2u);
    EXPECT_LE(windows.Snapshot().windowEvents, 3u);
    {
        WindowStateHold idle; // nothing asked for: nothing sent
    }
    EXPECT_EQ(sequence(), 3u);
    windows.Stop();
    ASSERT_TRUE(ServeUntil([&] { return windows.Snapshot().ended; }));
    EXPECT_TRUE(windows.Join());
}

TEST_F(PluginPortTest, MalformedRegistrationsAreRefusedAndNothingIsWritten)
{
    struct Case {
        const char *what;
        std::function<void(exec::PortPacket &)> damage;
    };
    const std::vector<Case> cases = {
        {"short", [](exec::PortPacket &p) { p.numbers.resize(2); }},
        {"no fields", [](exec::PortPacket &p) { p.numbers.clear(); }},
        {"long", [](exec::PortPacket &p) { p.numbers.push_back(7); }},
        {"level 0", [](exec::PortPacket &p) { p.numbers[1] = 0; }},
        {"level 9", [](exec::PortPacket &p) { p.numbers[1] = 9; }},
        {"version", [](exec::PortPacket &p) { p.numbers[0] = 99; }},
        {"wants", [](exec::PortPacket &p) { p.numbers[2] = 0x100; }},
        {"no link", [](exec::PortPacket &p) { p.fds.clear(); }},
        {"a pipe for a link",
         [](exec::PortPacket &p) {
             int fds[2];
             ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
             close(fds[1]);
             p.fds = {exec::SharedFd::Adopt(fds[0])};
         }},
        {"an ARexx command", [](exec::PortPacket &p) { p = exec::PortPacket{}; p.command = "PLAY"; }},
        {"an unknown kind", [](exec::PortPacket &p) { p.kind = 77; }},
    };
    std::vector<uint8_t> before(PluginSegment(), PluginSegment() + PluginSegmentLayout().Size());
    for (const Case &c : cases) {
        exec::PortPacket packet = MakeRegisterPacket(3, kAllWants, exec::SharedFd());
        c.damage(packet);
        RawClient raw(packet, false);
        ASSERT_TRUE(ServeUntil([&] { return raw.Answered(); })) << c.what;
        EXPECT_FALSE(raw.Accepted()) << c.what;
        EXPECT_EQ(raw.Reply().rc, 0) << c.what;
        EXPECT_EQ(raw.Reply().rc2, kRefusedMalformed) << c.what;
        EXPECT_TRUE(raw.Reply().fds.empty()) << c.what;
        EXPECT_EQ(PluginClientCount(), 0u) << c.what;
    }
    EXPECT_EQ(std::memcmp(before.data(), PluginSegment(), before.size()), 0);
    // An unregistration for a slot nobody holds is answered, and ends nothing.
    testsupport::TestPluginClient client(0);
    client.Start();
    ASSERT_TRUE(ServeUntil([&] { return client.Answered(); }));
    exec::PortReply reply;
    std::atomic<bool> done{false};
    std::thread other([&] {
        EXPECT_EQ(exec::SendToPublicPort(kPortName, MakeUnregisterPacket(client.Slot() + 1), reply, 20s),
                  exec::PortCallResult::Ok);
        done = true;
    });
    ASSERT_TRUE(ServeUntil([&] { return done.load(); }));
    other.join();
    EXPECT_EQ(reply.rc, 0);
    EXPECT_EQ(PluginClientCount(), 1u);
    client.Stop();
    ASSERT_TRUE(ServeUntil([&] { return client.Snapshot().ended; }));
    EXPECT_TRUE(client.Join());
}

TEST_F(PluginPortTest, TheClientCountIsCappedAndFreedSlotsAreReused)
{
    std::vector<std::unique_ptr<RawClient>> clients;
    for (uint32_t i = 0; i < kMaxClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(3, 0, false));
        ASSERT_TRUE(ServeUntil([&] { return clients.back()->Answered(); }));
        ASSERT_TRUE(clients.back()->Accepted()) << i;
    }
    EXPECT_EQ(PluginClientCount(), kMaxClients);
    RawClient oneTooMany(3, 0, false);
    ASSERT_TRUE(ServeUntil([&] { return oneTooMany.Answered(); }));
    EXPECT_FALSE(oneTooMany.Accepted());
    EXPECT_EQ(oneTooMany.Reply().rc2, kRefusedFull);

    // One leaves (its link closes): its slot serves the next.
    const uint32_t freed = clients[5]->answer.slot;
    clients.erase(clients.begin() + 5);
    RawClient next(3, 0, false);
    ASSERT_TRUE(ServeUntil([&] { return next.Answered(); }));
    ASSERT_TRUE(next.Accepted());
    EXPECT_EQ(next.answer.slot, freed);
}

TEST_F(PluginPortTest, AClientThatStopsReadingOrAnsweringNeverStallsThePlayer)
{
    // Never reads: the data words are dropped once its link is full, and
    // it stays registered (slow is not gone).
    RawClient deaf(3, kWantSamples | kWantTrackInfo, false);
    ASSERT_TRUE(ServeUntil([&] { return deaf.Answered(); }));
    ASSERT_TRUE(deaf.Accepted());
    std::vector<uint8_t> slot(kSlotBytes, 0);
    std::vector<int16_t> frames(2 * 640, 1);
    for (int i = 0; i < 5000; ++i)
        SendPluginData(slot.data(), slot.data(), frames.data(), 640);
    EXPECT_EQ(PluginClientCount(), 1u);
    EXPECT_EQ(deaf.Variable(variables::kDataCount), 5000u);

    // Never acknowledges a window state: dropped after the limit, and the
    // draw task's data goes out meanwhile (no lock is held while waiting).
    std::atomic<bool> sentWhileWaiting{false};
    std::atomic<bool> stop{false};
    exec::SharedFd silentEnd, ours;
    ASSERT_TRUE(exec::MakeSignalLink(silentEnd, ours));
    std::thread silent([&, ours] {
        exec::PortReply reply;
        ASSERT_EQ(exec::SendToPublicPort(kPortName, MakeRegisterPacket(3, kAllWants, ours), reply, 20s),
                  exec::PortCallResult::Ok);
        uint32_t word = 0;
        while (!stop && exec::ReceiveLinkWord(silentEnd.Get(), word, 10ms) != exec::LinkResult::Ok) {
        }
        // The player waits for our answer now; the draw task goes on.
        SendPluginData(slot.data(), slot.data(), frames.data(), 640);
        while (!stop) {
            const exec::LinkResult r = exec::ReceiveLinkWord(silentEnd.Get(), word, 10ms);
            if (r == exec::LinkResult::Ok && (word & kEventData)) {
                sentWhileWaiting = true;
                break;
            }
            if (r == exec::LinkResult::Gone)
                break;
        }
    });
    ASSERT_TRUE(ServeUntil([&] { return PluginClientCount() == 1 && sentWhileWaiting.load(); }));
    stop = true;
    silent.join();
    EXPECT_TRUE(sentWhileWaiting.load());
    EXPECT_EQ(PluginClientCount(), 1u); // only the deaf one is left

    // At shutdown it never unregisters: the wait ends at the limit.
    StopPlugins();
    EXPECT_EQ(PluginClientCount(), 0u);
    EXPECT_TRUE(exec::LinkClosed(deaf.Link()));
}

TEST_F(PluginPortTest, APluginProgramRegistersGetsItsDataAndAKilledOneIsDropped)
{
    PeerProgram peer;
    std::string line;
    ASSERT_TRUE(ServeUntil([&] { return !(line = peer.TakeLine()).empty(); }));
    ASSERT_EQ(line.rfind("REGISTERED ", 0), 0u) << line;
    EXPECT_EQ(PluginClientCount(), 1u);

    std::vector<uint8_t> slot(kSlotBytes, 0);
    slot[10] = 0x12; // bin 5, big-endian
    slot[11] = 0x34;
    SendPluginData(slot.data(), slot.data(), nullptr, 0);
    ASSERT_TRUE(testsupport::Eventually([&] { return (line = peer.TakeLine()) == "BIN5 4660"; })) << line;
    SetDisplayTitle("From afar");
    TrackInfo info;
    SendPluginTrackInfo(&info);
    ASSERT_TRUE(testsupport::Eventually([&] {
        line = peer.TakeLine();
        return line == "TITLE From afar";
    })) << line;
    ClearDisplayTitle();

    peer.Kill();
    ASSERT_TRUE(ServeUntil([&] {
        SendPluginData(slot.data(), slot.data(), nullptr, 0);
        return PluginClientCount() == 0;
    }));
    EXPECT_FALSE(PluginsActive());
}

TEST_F(PluginPortTest, AtShutdownPluginProgramsAreToldToQuitAndUnregister)
{
    PeerProgram peer;
    std::string line;
    ASSERT_TRUE(ServeUntil([&] { return !(line = peer.TakeLine()).empty(); }));
    ASSERT_EQ(line.rfind("REGISTERED ", 0), 0u) << line;
    StopPlugins();
    EXPECT_EQ(PluginClientCount(), 0u);
    ASSERT_TRUE(testsupport::Eventually([&] { return (line = peer.TakeLine()) == "QUIT"; })) << line;
    EXPECT_EQ(peer.Reap(), 0);
}

TEST_F(PluginPortTest, AClientOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    // Open the way to the socket for the other user, so that only the
    // peer check stands between.
    const std::string dir = exec::PublicPortDirectory();
    ASSERT_FALSE(dir.empty());
    const std::string socketPath = dir + "/" + exec::PortFileName(kPortName) + ".port";
    ASSERT_EQ(chmod(runtime.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod((runtime.Path() / "tarnvale").c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod(socketPath.c_str(), 0777), 0);
    exec::SharedFd mine, theirs;
    ASSERT_TRUE(exec::MakeSignalLink(mine, theirs));
    std::string frame = exec::EncodePacket(1, MakeRegisterPacket(3, kAllWants, exec::SharedFd()));
    const uint32_t length = static_cast<uint32_t>(frame.size());
    frame.insert(0, reinterpret_cast<const char *>(&length), 4);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socketPath.c_str());
    const int link = theirs.Get();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            _exit(3);
        // The registration with its link; then the player's answer, if any.
        iovec iov{frame.data(), frame.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &link, sizeof link);
        (void)sendmsg(fd, &msg, MSG_NOSIGNAL);
        char buf[64];
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0)
            _exit(4);
        // Closed without a word (a reset, with our bytes unread, counts).
        _exit(read(fd, buf, sizeof buf) <= 0 ? 0 : 1);
    }
    int status = -1;
    ASSERT_TRUE(ServeUntil([&] { return waitpid(child, &status, WNOHANG) == child; }));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(PluginClientCount(), 0u);
}

namespace {

// Tones whose periods divide the analysis block, so every slot of the track
// has its peak at the same bin: left bin 16, right bin 64 of 1024 points.
constexpr uint32_t kToneRate = 44100;
constexpr uint32_t kLeftPeriod = 64, kRightPeriod = 16;
constexpr uint32_t kLeftBin = 1024 / kLeftPeriod, kRightBin = 1024 / kRightPeriod;

int16_t ToneLeft(std::size_t i)
{
    return static_cast<int16_t>(12000 * std::sin(2 * M_PI * double(i % kLeftPeriod) / kLeftPeriod));
}
int16_t ToneRight(std::size_t i)
{
    return static_cast<int16_t>(9000 * std::sin(2 * M_PI * double(i % kRightPeriod) / kRightPeriod));
}

uint32_t PeakBin(const std::vector<uint8_t> &slot)
{
    uint32_t best = 1;
    for (uint32_t k = 1; k < kSlotBins; ++k)
        if (Host16(slot, k) > Host16(slot, best))
            best = k;
    return best;
}

// The port served by the main process while the play task and the draw
// task run a track.
class PluginPortPlayback : public playbacktest::PlaybackRun {
protected:
    void SetUp() override
    {
        PlaybackRun::SetUp();
        ASSERT_TRUE(CreateWindowLock());
        ASSERT_TRUE(CreateDisplayLock());
        ASSERT_TRUE(CreateInfoLock());
        ASSERT_TRUE(AllocateAnalysisBuffers(Playback.PlayBufFactor));
        ASSERT_TRUE(OpenPluginPort());
    }
    void TearDown() override
    {
        StopDrawTask();
        PlaybackRun::TearDown();
        ClosePluginPort();
        FreeAnalysisBuffers();
        FreeInfoLock();
        FreeDisplayLock();
        FreeWindowLock();
        SetDrawTaskRate(18);
    }

    // One turn of the main loop: the port and the play task's requests.
    bool Serve(const std::function<bool()> &done, std::chrono::milliseconds limit = 60s)
    {
        return testsupport::Eventually(
            [&] {
                (void)exec::WaitFor(PluginPortSignalMask() | (1u << requestBit_), 10ms);
                HandlePluginPort();
                (void)HandleRequests();
                return done();
            },
            limit);
    }

    std::string AddTone(const std::string &name, uint32_t frames)
    {
        std::vector<int16_t> pcm(std::size_t(frames) * 2);
        for (std::size_t i = 0; i < frames; ++i) {
            pcm[2 * i] = ToneLeft(i);
            pcm[2 * i + 1] = ToneRight(i);
        }
        const std::string path = dir_ / name;
        testsupport::WriteWav(path, kToneRate, 2, pcm);
        AddEntry(path);
        return path;
    }
};

} // namespace

TEST_F(PluginPortPlayback, WhileATrackPlaysAClientGetsTheHeardSlotsSamplesAndTitleAtTheDrawRate)
{
    AddTone("tone.wav", kToneRate * 20);
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartDrawTask());

    testsupport::TestPluginClient client;
    client.Start();
    ASSERT_TRUE(Serve([&] { return client.Answered(); }));
    ASSERT_TRUE(client.Registered());
    ASSERT_TRUE(PluginsActive());

    ASSERT_TRUE(StartPlayTask(Config.Current));
    StartPlayback(true);
    ASSERT_EQ(Playback.PlayState, kPlayPlaying);
    ASSERT_TRUE(Serve([] { return PlayGlobals.PlayPositionMs.load() >= 500; }))
        << PlayGlobals.PlayPositionMs.load();

    // Refreshes at the draw task's rate: never more than its timer allows.
    const uint32_t rate = DrawTaskRate();
    ASSERT_GT(rate, 0u);
    const uint32_t firstCount = client.Snapshot().dataCount;
    const auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE(Serve([&] { return client.Snapshot().dataCount >= firstCount + 10; }));
    const uint32_t sent = client.Snapshot().dataCount - firstCount;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    EXPECT_LE(sent, uint32_t(seconds * rate) + 2) << seconds << " s at " << rate;

    // What each refresh brought while playing: the tones' bins and a stretch
    // of the heard frames.
    for (int round = 0; round < 5; ++round) {
        const uint32_t before = client.Snapshot().dataCount;
        ASSERT_TRUE(Serve([&] { return client.Snapshot().dataCount > before; }));
        const auto seen = client.Snapshot();
        ASSERT_EQ(seen.left.size(), kSlotBytes);
        ASSERT_EQ(seen.right.size(), kSlotBytes);
        EXPECT_EQ(Host16(seen.left, 0), 0);
        EXPECT_EQ(PeakBin(seen.left), kLeftBin) << "round " << round;
        EXPECT_EQ(PeakBin(seen.right), kRightBin) << "round " << round;
        ASSERT_EQ(seen.samples.size(), kSampleBytes);
        std::vector<int16_t> frames(kSampleFrames * 2);
        std::memcpy(frames.data(), seen.samples.data(), kSampleBytes);
        // The frames heard, then zeros: the tones' stretch starts at some
        // phase and runs for at least the protocol's minimum.
        uint32_t phase = 0;
        while (phase < kLeftPeriod && !(ToneLeft(phase) == frames[0] && ToneLeft(phase + 1) == frames[2] &&
                                        ToneLeft(phase + 2) == frames[4]))
            ++phase;
        ASSERT_LT(phase, kLeftPeriod) << "round " << round;
        uint32_t heard = 0;
        while (heard < kSampleFrames && frames[2 * heard] == ToneLeft(phase + heard) &&
               frames[2 * heard + 1] == ToneRight(phase + heard))
            ++heard;
        EXPECT_GE(heard, kMinSampleFrames) << "round " << round;
        for (uint32_t i = heard; i < kSampleFrames; ++i)
            ASSERT_TRUE(frames[2 * i] == 0 && frames[2 * i + 1] == 0) << "frame " << i << " round " << round;
    }

    // The title, once a second.
    ASSERT_TRUE(Serve([&] { return !client.Snapshot().title.empty(); })) << client.Snapshot().title;
    EXPECT_NE(client.Snapshot().title.find("tone"), std::string::npos) << client.Snapshot().title;

    // With the play task ended the buffers hold still: the slots sent now
    // are exactly the heard buffer's last slot as the play task wrote it.
    StopPlayTask();
    ASSERT_FALSE(PlayTaskRunning());
    const uint32_t factor = std::max<uint32_t>(Playback.PlayBufFactor.load(), 1);
    const uint32_t stopped = client.Snapshot().dataCount;
    ASSERT_TRUE(Serve([&] { return client.Snapshot().dataCount > stopped + factor + 1; }));
    const auto still = client.Snapshot();
    const uint32_t u = (factor - 1) + factor * (PlayGlobals.HeardBuffer.load() & 1);
    std::vector<uint8_t> wantLeft(kSlotBytes), wantRight(kSlotBytes);
    ConvertPluginSlot(AnalysisSlot(0, u), wantLeft.data());
    ConvertPluginSlot(AnalysisSlot(1, u), wantRight.data());
    EXPECT_EQ(PeakBin(wantLeft), kLeftBin);
    EXPECT_EQ(PeakBin(wantRight), kRightBin);
    EXPECT_EQ(still.left, wantLeft);
    EXPECT_EQ(still.right, wantRight);
    // And they are the play task's big-endian bins in the host's order.
    for (uint32_t k = 1; k < kSlotBins; ++k)
        ASSERT_EQ(Host16(still.left, k), Be16(AnalysisSlot(0, u) + 2 * k)) << k;

    client.Stop();
    ASSERT_TRUE(Serve([&] { return client.Snapshot().ended; }));
    EXPECT_TRUE(client.Join());
    EXPECT_EQ(PluginClientCount(), 0u);
    EXPECT_FALSE(PluginsActive());
}

// A mono track: the frames handed on are its samples on both sides, one
// frame per sample heard, so the window spans the same time as in stereo.
TEST_F(PluginPortPlayback, AMonoTrackReachesTheClientAsDuplicatedFrames)
{
    std::vector<int16_t> pcm(std::size_t(kToneRate) * 20);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = ToneLeft(i);
    const std::string path = dir_ / "mono.wav";
    testsupport::WriteWav(path, kToneRate, 1, pcm);
    AddEntry(path);
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartDrawTask());

    testsupport::TestPluginClient client;
    client.Start();
    ASSERT_TRUE(Serve([&] { return client.Answered(); }));
    ASSERT_TRUE(client.Registered());
    ASSERT_TRUE(StartPlayTask(Config.Current));
    StartPlayback(true);
    ASSERT_EQ(Playback.PlayState, kPlayPlaying);
    ASSERT_TRUE(Serve([] { return PlayGlobals.PlayPositionMs.load() >= 500; }));

    for (int round = 0; round < 5; ++round) {
        const uint32_t before = client.Snapshot().dataCount;
        ASSERT_TRUE(Serve([&] { return client.Snapshot().dataCount > before; }));
        const auto seen = client.Snapshot();
        EXPECT_EQ(PeakBin(seen.left), kLeftBin) << "round " << round;
        ASSERT_EQ(seen.samples.size(), kSampleBytes);
        std::vector<int16_t> frames(kSampleFrames * 2);
        std::memcpy(frames.data(), seen.samples.data(), kSampleBytes);
        uint32_t phase = 0;
        while (phase < kLeftPeriod && !(ToneLeft(phase) == frames[0] && ToneLeft(phase + 1) == frames[2] &&
                                        ToneLeft(phase + 2) == frames[4]))
            ++phase;
        ASSERT_LT(phase, kLeftPeriod) << "round " << round;
        uint32_t heard = 0;
        while (heard < kSampleFrames && frames[2 * heard] == ToneLeft(phase + heard) &&
               frames[2 * heard + 1] == frames[2 * heard])
            ++heard;
        EXPECT_GE(heard, kMinSampleFrames) << "round " << round;
        for (uint32_t i = heard; i < kSampleFrames; ++i)
            ASSERT_TRUE(frames[2 * i] == 0 && frames[2 * i + 1] == 0) << "frame " << i << " round " << round;
    }
    client.Stop();
    ASSERT_TRUE(Serve([&] { return client.Snapshot().ended; }));
    EXPECT_TRUE(client.Join());
}
