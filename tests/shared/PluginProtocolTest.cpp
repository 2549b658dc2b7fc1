/*
 * Checks the plug-in protocol from its parts up to a whole conversation. First come the shared
 * segment's header and the offsets into its rings, then the packets that register and unregister a
 * client, then the title conversion. The last tests run a real PluginLink, once against a port
 * owner played by the test thread and once with no owner. In that conversation the client
 * registers through the port and gets the segment in the reply; later events travel as words over
 * the signal link, while the data itself is read from the segment.
 */
#include "shared/PluginLink.h"
#include "shared/PluginProtocol.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

using namespace plugport;
using namespace std::chrono_literals;

namespace {

// The order of the members matters: env is built from the path of runtime, so runtime must be
// declared first. It also outlives env, as members are destroyed in reverse.
class PluginPortRuntime : public ::testing::Test {
protected:
    testsupport::TempDir runtime;
    testsupport::ScopedEnv env{"XDG_RUNTIME_DIR", runtime.Path().string()};
};

// Gives one end of a new signal link. The other end is let go on return, so the result serves for
// checks of the descriptor but not for traffic.
exec::SharedFd Link()
{
    exec::SharedFd mine, theirs;
    EXPECT_TRUE(exec::MakeSignalLink(mine, theirs));
    return theirs;
}

} // namespace

// A reader must take the layout from the header and refuse one that does not fit the bytes it was
// given.
TEST(PluginSegment, TheHeaderDescribesTheLayoutAndDamageIsRefused)
{
    const SegmentLayout layout;
    std::vector<uint8_t> segment(layout.Size());
    WriteSegmentHeader(segment.data(), layout);
    // Starts with values unlike the defaults, so that the equal sizes below show that the header
    // was really read.
    SegmentLayout back{1, 1, 1, 1};
    ASSERT_TRUE(ReadSegmentHeader(segment.data(), segment.size(), back));
    EXPECT_EQ(back.Size(), layout.Size());
    EXPECT_EQ(back.VariablesRing(), layout.VariablesRing());
    EXPECT_GE(kSampleFrames, kMinSampleFrames);

    struct Case {
        const char *what;
        uint32_t offset;
        uint32_t value;
    };
    // Each row overwrites one 32-bit header word. The ring offset 0xFFFFF000 lies only 4096 bytes
    // below the point where a 32-bit sum wraps to 0, so a bounds check must not rely on a plain
    // addition.
    for (const Case &c : {Case{"magic", header::kMagic, 0}, Case{"version", header::kVersion, 2},
                          Case{"slot size", header::kSlotBytes, 1024}, Case{"no slots", header::kSlotCount, 0},
                          Case{"huge count", header::kSampleCount, 0x10000000},
                          Case{"ring outside", header::kTitleRing, 0xFFFFF000},
                          Case{"size beyond the mapping", header::kSize, layout.Size() + 1}}) {
        // A fresh copy each time, so that a refusal comes from this one damage alone.
        std::vector<uint8_t> damaged = segment;
        std::memcpy(damaged.data() + c.offset, &c.value, 4);
        SegmentLayout l;
        EXPECT_FALSE(ReadSegmentHeader(damaged.data(), damaged.size(), l)) << c.what;
    }
    SegmentLayout l;
    // One byte less than the header declares is already too little, and 10 bytes cannot hold the
    // header's fields at all.
    EXPECT_FALSE(ReadSegmentHeader(segment.data(), segment.size() - 1, l));
    EXPECT_FALSE(ReadSegmentHeader(segment.data(), 10, l));
}

// An offset is accepted only where an entry of that ring starts, and by no other ring's check. The
// first and last entries pass; two bytes into a slot, four bytes before the second sample window,
// and one title past the last do not. Offset 0 belongs to no ring, so a zeroed variable points at
// nothing.
TEST(PluginSegment, OnlyEntryStartsInsideTheirRingCount)
{
    const SegmentLayout l;
    struct Case {
        uint32_t offset;
        bool left, right, sample, title;
    };
    for (const Case &c : {
             Case{0, false, false, false, false},
             Case{l.Left(0), true, false, false, false},
             Case{l.Left(0) + 2, false, false, false, false},
             Case{l.Left(l.slotCount - 1), true, false, false, false},
             Case{l.Right(0), false, true, false, false},
             Case{l.Right(l.slotCount - 1), false, true, false, false},
             Case{l.Sample(0), false, false, true, false},
             Case{l.Sample(l.sampleCount - 1), false, false, true, false},
             Case{l.Sample(1) - 4, false, false, false, false},
             Case{l.Title(0), false, false, false, true},
             Case{l.Title(l.titleCount - 1), false, false, false, true},
             Case{l.Title(l.titleCount), false, false, false, false},
             Case{l.Size(), false, false, false, false},
             Case{0xFFFFFFFF, false, false, false, false},
         }) {
        EXPECT_EQ(IsLeftSlot(l, c.offset), c.left) << c.offset;
        EXPECT_EQ(IsRightSlot(l, c.offset), c.right) << c.offset;
        EXPECT_EQ(IsSampleWindow(l, c.offset), c.sample) << c.offset;
        EXPECT_EQ(IsTitleArea(l, c.offset), c.title) << c.offset;
    }
}

// Wants above the client's level are masked out, not refused: level 1 gets nothing, level 2 track
// information only, level 3 whatever it asks for. Level 2 asking for samples and window state
// therefore still registers, with wants of 0.
TEST(PluginPackets, LevelsGiveWhatTheyCover)
{
    struct Case {
        uint32_t level;
        uint32_t wants;
        uint32_t gets;
    };
    for (const Case &c : {Case{1, kAllWants, 0}, Case{2, kAllWants, kWantTrackInfo}, Case{3, kAllWants, kAllWants},
                          Case{3, kWantTrackInfo, kWantTrackInfo}, Case{3, 0, 0},
                          Case{2, kWantSamples | kWantWindowState, 0}}) {
        Registration r;
        ASSERT_TRUE(DecodeRegisterPacket(MakeRegisterPacket(c.level, c.wants, Link()), r)) << c.level;
        EXPECT_EQ(r.level, c.level);
        EXPECT_EQ(r.wants, c.gets) << c.level << " " << c.wants;
    }
}

TEST(PluginPackets, MalformedRegistrationsAreRefused)
{
    int p[2];
    // The pipe and the stream socket are both open, valid descriptors, so only a check of the
    // descriptor's kind can turn them down as links.
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    const exec::SharedFd pipeEnd = exec::SharedFd::Adopt(p[0]);
    close(p[1]);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    const exec::SharedFd streamEnd = exec::SharedFd::Adopt(sv[0]);
    close(sv[1]);

    struct Case {
        const char *what;
        std::function<void(exec::PortPacket &)> damage;
    };
    // The numbers are version, level and wants, in that order, and their count must match exactly.
    // A registration carries one descriptor and neither a command nor strings.
    const std::vector<Case> cases = {
        {"another kind", [](exec::PortPacket &p) { p.kind = kPacketUnregister; }},
        {"another version", [](exec::PortPacket &p) { p.numbers[0] = kProtocolVersion + 1; }},
        {"level 0", [](exec::PortPacket &p) { p.numbers[1] = 0; }},
        {"level 4", [](exec::PortPacket &p) { p.numbers[1] = 4; }},
        {"unknown wants", [](exec::PortPacket &p) { p.numbers[2] = 1 << 8; }},
        {"negative wants", [](exec::PortPacket &p) { p.numbers[2] = -1; }},
        {"too short", [](exec::PortPacket &p) { p.numbers.pop_back(); }},
        {"no fields", [](exec::PortPacket &p) { p.numbers.clear(); }},
        {"too long", [](exec::PortPacket &p) { p.numbers.push_back(0); }},
        {"a command", [](exec::PortPacket &p) { p.command = "PLAY"; }},
        {"strings", [](exec::PortPacket &p) { p.strings = {"x"}; }},
        {"no link", [](exec::PortPacket &p) { p.fds.clear(); }},
        {"two links", [](exec::PortPacket &p) { p.fds.push_back(p.fds[0]); }},
        {"an empty descriptor", [](exec::PortPacket &p) { p.fds[0] = exec::SharedFd(); }},
        {"a pipe", [&](exec::PortPacket &p) { p.fds[0] = pipeEnd; }},
        {"a stream socket", [&](exec::PortPacket &p) { p.fds[0] = streamEnd; }},
    };
    for (const Case &c : cases) {
        // Starts from a packet that would be accepted, so each case proves its own check.
        exec::PortPacket packet = MakeRegisterPacket(3, kAllWants, Link());
        c.damage(packet);
        Registration r;
        EXPECT_FALSE(DecodeRegisterPacket(packet, r)) << c.what;
        // A refused packet must not leave its descriptor behind in the result.
        EXPECT_FALSE(r.link) << c.what;
    }
}

TEST(PluginPackets, RepliesAndUnregistrationsRoundTrip)
{
    RegisterAnswer a;
    a.accepted = true;
    a.slot = 3;
    a.left = 64;
    a.right = 64 + 8 * kSlotBytes;
    a.sample = 999;
    a.segment = Link();
    exec::PortReply reply;
    MakeRegisterReply(a, reply);
    RegisterAnswer b;
    ASSERT_TRUE(DecodeRegisterReply(reply, b));
    EXPECT_TRUE(b.accepted);
    EXPECT_EQ(b.slot, 3u);
    EXPECT_EQ(b.left, a.left);
    EXPECT_EQ(b.right, a.right);
    EXPECT_EQ(b.sample, 999u);
    EXPECT_EQ(b.segment.Get(), a.segment.Get());

    // The refusal is decoded into the same b that was just accepted, so decoding has to overwrite
    // the old answer.
    RegisterAnswer refused;
    refused.refusal = kRefusedFull;
    MakeRegisterReply(refused, reply);
    ASSERT_TRUE(DecodeRegisterReply(reply, b));
    EXPECT_FALSE(b.accepted);
    EXPECT_EQ(b.refusal, kRefusedFull);

    // Each broken reply is made anew from the accepted answer: one without the segment's
    // descriptor, one with a negative number, one with an rc of 2.
    MakeRegisterReply(a, reply);
    reply.fds.clear();
    EXPECT_FALSE(DecodeRegisterReply(reply, b));
    MakeRegisterReply(a, reply);
    reply.numbers[2] = -1;
    EXPECT_FALSE(DecodeRegisterReply(reply, b));
    MakeRegisterReply(a, reply);
    reply.rc = 2;
    EXPECT_FALSE(DecodeRegisterReply(reply, b));

    uint32_t slot = 99;
    // Slots run from 0 to kMaxClients - 1, and the decoder itself refuses the first one beyond. An
    // unregistration may not carry a descriptor either.
    ASSERT_TRUE(DecodeUnregisterPacket(MakeUnregisterPacket(kMaxClients - 1), slot));
    EXPECT_EQ(slot, kMaxClients - 1);
    EXPECT_FALSE(DecodeUnregisterPacket(MakeUnregisterPacket(kMaxClients), slot));
    exec::PortPacket withFd = MakeUnregisterPacket(0);
    withFd.fds = {Link()};
    EXPECT_FALSE(DecodeUnregisterPacket(withFd, slot));
    EXPECT_FALSE(DecodeUnregisterPacket(MakeRegisterPacket(3, 0, Link()), slot));
}

// Valid UTF-8 stays as it is, while a lone byte such as E9 is taken as Latin-1 and becomes C3 A9.
// The limit counts bytes of the result: "Café" needs 5, so a limit of 4 drops the whole last
// character, and two 3-byte euro signs under a limit of 5 leave one. A zero byte ends the title.
TEST(PluginTitles, AreUtf8AndCutWholeCharacters)
{
    struct Case {
        std::string in;
        std::size_t limit;
        std::string out;
    };
    for (const Case &c : {Case{"Plain", 100, "Plain"}, Case{"Caf\xC3\xA9", 100, "Caf\xC3\xA9"},
                          Case{"Caf\xE9", 100, "Caf\xC3\xA9"}, Case{"Caf\xC3\xA9", 4, "Caf"},
                          Case{"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"}, Case{"ab", 1, "a"},
                          Case{std::string("a\0b", 3), 100, "a"}, Case{"", 10, ""}}) {
        EXPECT_EQ(TitleAsUtf8(c.in, c.limit), c.out) << c.in;
    }
}

// A port owner speaking the protocol by hand, for the client side alone.
TEST_F(PluginPortRuntime, AClientRegistersReadsItsDataAndUnregisters)
{
    constexpr uint32_t kData = 1u << 20, kInfo = 1u << 21, kWin = 1u << 22;
    const SegmentLayout layout;
    auto segment = exec::SharedSegment::Create("test plug-in data", layout.Size());
    ASSERT_NE(segment, nullptr);
    uint8_t *seg = segment->Data();
    WriteSegmentHeader(seg, layout);
    // Bin k of left slot 1 holds 3 * k, so the client must read 15 from bin 5.
    for (uint32_t k = 0; k < kSlotBytes / 2; ++k) {
        const uint16_t v = static_cast<uint16_t>(k * 3);
        std::memcpy(seg + layout.Left(1) + 2 * k, &v, 2);
    }
    std::strcpy(reinterpret_cast<char *>(seg + layout.Title(0)), "A title");

    exec::MsgPortPtr port = exec::MakeMsgPort();
    // The port has to be public before the client task starts, otherwise Connect could find none
    // and give NoPort.
    ASSERT_TRUE(exec::AddPort(port.get(), kPortName));
    std::atomic<bool> done{false};
    std::atomic<uint32_t> flagsSeen{0};
    // Written by the client task without a lock, so it may be read here only after JoinTask.
    std::string title;
    std::unique_ptr<PluginLink> link;
    exec::Task *client = exec::CreateTask("test client", 0, [&] {
        ClientSignals s;
        s.data = kData;
        s.trackInfo = kInfo;
        s.windowState = kWin;
        ASSERT_EQ(PluginLink::Connect(kAllWants, exec::FindTask(nullptr), s, link), ConnectResult::Ok);
        uint32_t got = 0;
        // The three events may arrive in one wake or in several, so the bits are gathered until
        // all have been seen.
        while ((got & (kData | kInfo | kWin)) != (kData | kInfo | kWin))
            got |= exec::Wait(kData | kInfo | kWin);
        flagsSeen = link->WindowFlags();
        ASSERT_TRUE(link->Title(title));
        EXPECT_EQ(PluginLink::Bin(link->LeftSlot(), 5), 15);
        EXPECT_EQ(link->RightSlot(), nullptr); // an offset outside its ring
        // A failed ASSERT only leaves this lambda, so the flag tells the test thread that the
        // client got this far.
        done = true;
        EXPECT_TRUE(link->Unregister());
    });
    ASSERT_NE(client, nullptr);

    ASSERT_NE(exec::WaitPortFor(port.get(), testsupport::HangLimit(20s)), nullptr);
    exec::PacketMessage *pm = exec::AsPacketMessage(exec::GetMsg(port.get()));
    ASSERT_NE(pm, nullptr);
    Registration r;
    ASSERT_TRUE(DecodeRegisterPacket(pm->packet, r));
    EXPECT_EQ(r.level, kMaxLevel);
    // The variables block must be that of the slot granted in the reply, 2. Both offsets are
    // stored before the reply lets the client go on.
    const uint32_t vars = layout.Variables(2);
    StoreWord(seg, vars + variables::kLeft, layout.Left(1));
    StoreWord(seg, vars + variables::kRight, layout.Left(1)); // not a right slot
    RegisterAnswer a;
    a.accepted = true;
    a.slot = 2;
    a.segment = segment->Descriptor();
    MakeRegisterReply(a, pm->reply);
    exec::ReplyMsg(pm);

    // Title, flags and sequence are stored before the word that announces them, so the client
    // cannot wake and read the old values. The sequence number, 41, is what the acknowledgement
    // must bring back.
    StoreWord(seg, vars + variables::kTitle, layout.Title(0));
    StoreWord(seg, vars + variables::kWindowFlags, kMainWindowOpen);
    StoreWord(seg, vars + variables::kWindowSequence, 41);
    ASSERT_EQ(exec::SendLinkWord(r.link.Get(), kEventData | kEventTrackInfo | kEventWindowState),
              exec::LinkResult::Ok);
    // The acknowledgement comes from the link itself.
    uint32_t ack = 0;
    ASSERT_EQ(exec::ReceiveLinkWord(r.link.Get(), ack, testsupport::HangLimit(20s)), exec::LinkResult::Ok);
    EXPECT_EQ(ack, 41u);

    // The client's second packet is its farewell, and it must name slot 2 as granted above.
    ASSERT_NE(exec::WaitPortFor(port.get(), testsupport::HangLimit(20s)), nullptr);
    pm = exec::AsPacketMessage(exec::GetMsg(port.get()));
    ASSERT_NE(pm, nullptr);
    uint32_t slot = 0;
    EXPECT_TRUE(DecodeUnregisterPacket(pm->packet, slot));
    EXPECT_EQ(slot, 2u);
    exec::ReplyMsg(pm);
    EXPECT_TRUE(exec::JoinTask(client, testsupport::HangLimit(20s)));
    EXPECT_TRUE(done);
    EXPECT_EQ(flagsSeen.load(), kMainWindowOpen);
    EXPECT_EQ(title, "A title");
    // Dropped only after the client task has ended, since that task uses the link through a
    // reference.
    link.reset();
    exec::RemPort(port.get());
}

// With no port added, Connect reports NoPort and leaves the link null.
TEST_F(PluginPortRuntime, WithoutAPlayerConnectingSaysSo)
{
    std::unique_ptr<PluginLink> link;
    EXPECT_EQ(PluginLink::Connect(kAllWants, exec::FindTask(nullptr), ClientSignals{}, link), ConnectResult::NoPort);
    EXPECT_EQ(link, nullptr);
}
