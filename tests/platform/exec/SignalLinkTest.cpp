/*
 * Drives signal links and shared memory segments through real sockets, a forked process and
 * memfds. MakeSignalLink yields two ends: words go in with SendLinkWord, and the other end is
 * either read directly with ReceiveLinkWord or given to a SignalReceiver, which turns word bits
 * into signals on the task running the test. The receiver tests clear their signal bits before
 * starting it, so that nothing left pending can satisfy a later wait. The segment tests write
 * through the owner and read through a SegmentView mapped from a duplicated descriptor.
 */
#include "platform/exec/ExecInterProcess.h"
#include "platform/exec/ExecTasks.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

using namespace exec;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kData = 1u << 20;
constexpr uint32_t kInfo = 1u << 21;
constexpr uint32_t kHangup = 1u << 22;

// The index is a bit number in the received word and the value is the signal mask to raise. Word 1
// has bit 0 set and gives kData, word 2 has bit 1 set and gives kInfo; the other 30 entries stay
// zero.
std::array<uint32_t, 32> TwoBits()
{
    std::array<uint32_t, 32> map{};
    map[0] = kData;
    map[1] = kInfo;
    return map;
}

// A socket pair of another type, for what must not count as a link.
struct Pair {
    // A failed socketpair only records a test failure, so the destructor still runs; -1 keeps it
    // from closing an unrelated descriptor.
    int fd[2] = {-1, -1};
    explicit Pair(int type) { EXPECT_EQ(socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fd), 0); }
    ~Pair()
    {
        close(fd[0]);
        close(fd[1]);
    }
};

} // namespace

TEST(SignalLinks, OnlyAConnectedSeqpacketPairIsALink)
{
    SharedFd mine, theirs;
    ASSERT_TRUE(MakeSignalLink(mine, theirs));
    EXPECT_TRUE(IsSignalLink(mine.Get()));
    EXPECT_TRUE(IsSignalLink(theirs.Get()));

    Pair stream(SOCK_STREAM);
    Pair dgram(SOCK_DGRAM);
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    // Right socket type but no peer, so only the missing connection can rule it out.
    const int loose = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    struct Case {
        const char *what;
        int fd;
    };
    for (const Case &c : {Case{"stream socket", stream.fd[0]}, Case{"datagram socket", dgram.fd[0]},
                          Case{"pipe", p[0]}, Case{"unconnected seqpacket socket", loose}, Case{"no descriptor", -1}}) {
        EXPECT_FALSE(IsSignalLink(c.fd)) << c.what;
    }
    close(p[0]);
    close(p[1]);
    close(loose);
}

TEST(SignalLinks, WordsBecomeSignalsOfTheTaskAndCoalesce)
{
    SharedFd mine, theirs;
    ASSERT_TRUE(MakeSignalLink(mine, theirs));
    Task *me = FindTask(nullptr);
    (void)SetSignal(0, kData | kInfo | kHangup);
    // Atomic because the callback can run while this thread sits in Wait.
    std::atomic<uint32_t> seen{0};
    auto receiver = SignalReceiver::Start(theirs, me, TwoBits(), kHangup, [&](uint32_t words) { seen |= words; });
    ASSERT_NE(receiver, nullptr);

    EXPECT_EQ(SendLinkWord(mine.Get(), 1), LinkResult::Ok);
    EXPECT_EQ(Wait(kData | kInfo), kData);
    // Several words before the wait are one wake-up; unmapped bits raise
    // nothing.
    EXPECT_EQ(SendLinkWord(mine.Get(), 1), LinkResult::Ok);
    // 0x82 sets bit 1, which maps to kInfo, and bit 7, which has no mapping but must still reach
    // the callback.
    EXPECT_EQ(SendLinkWord(mine.Get(), 2 | 0x80), LinkResult::Ok);
    // Wait returns once one of its bits is pending, so without this poll it could return kData
    // alone.
    EXPECT_TRUE(testsupport::Eventually([&] { return (PendingSignals(me) & (kData | kInfo)) == (kData | kInfo); }));
    EXPECT_EQ(Wait(kData | kInfo), kData | kInfo);
    EXPECT_TRUE(seen.load() & 0x80);
    EXPECT_FALSE(receiver->HungUp());

    // Words go the other way on the same link.
    uint32_t word = 0;
    EXPECT_EQ(SendLinkWord(receiver->Link(), 77), LinkResult::Ok);
    EXPECT_EQ(ReceiveLinkWord(mine.Get(), word, testsupport::HangLimit(20s)), LinkResult::Ok);
    EXPECT_EQ(word, 77u);

    // Closing this end is what makes the receiver raise kHangup.
    mine.Reset();
    EXPECT_EQ(Wait(kHangup), kHangup);
    EXPECT_TRUE(receiver->HungUp());
    EXPECT_TRUE(LinkClosed(receiver->Link()));
    EXPECT_EQ(SendLinkWord(receiver->Link(), 1), LinkResult::Gone);
}

TEST(SignalLinks, AFullLinkDropsWordsWithoutBlocking)
{
    SharedFd mine, theirs;
    ASSERT_TRUE(MakeSignalLink(mine, theirs));
    int sent = 0;
    LinkResult r = LinkResult::Ok;
    // The cap turns a link that never fills into a failed check instead of an endless loop. The
    // refused word is not counted.
    while ((r = SendLinkWord(mine.Get(), 1)) == LinkResult::Ok && sent < 1000000) {
        ++sent;
    }
    EXPECT_EQ(r, LinkResult::Full);
    EXPECT_GT(sent, 0);
    EXPECT_FALSE(LinkClosed(mine.Get()));
    // The reader still gets every word that went.
    uint32_t word = 0;
    int got = 0;
    // Everything sent is already queued, so a zero timeout is enough to drain it.
    while (ReceiveLinkWord(theirs.Get(), word, 0ms) == LinkResult::Ok) {
        ++got;
    }
    EXPECT_EQ(got, sent);
}

TEST(SignalLinks, ReceivingWaitsBoundedAndSkipsForeignRecords)
{
    SharedFd mine, theirs;
    ASSERT_TRUE(MakeSignalLink(mine, theirs));
    uint32_t word = 0;
    EXPECT_EQ(ReceiveLinkWord(theirs.Get(), word, 10ms), LinkResult::Timeout);
    // Three bytes cannot be a word. Seqpacket keeps record boundaries, so skipping this record
    // leaves the next word intact.
    const char odd[3] = {1, 2, 3};
    ASSERT_EQ(send(mine.Get(), odd, sizeof odd, 0), 3);
    EXPECT_EQ(SendLinkWord(mine.Get(), 0xDEADBEEF), LinkResult::Ok);
    EXPECT_EQ(ReceiveLinkWord(theirs.Get(), word, testsupport::HangLimit(20s)), LinkResult::Ok);
    EXPECT_EQ(word, 0xDEADBEEFu);
    mine.Reset();
    EXPECT_EQ(ReceiveLinkWord(theirs.Get(), word, testsupport::HangLimit(20s)), LinkResult::Gone);
}

TEST(SignalLinks, AnotherProgramSignalsOurTask)
{
    SharedFd mine, theirs;
    ASSERT_TRUE(MakeSignalLink(mine, theirs));
    const int childEnd = mine.Get();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const uint32_t words[2] = {1, 2};
        // The child uses only raw send and _exit, which are permitted after forking a threaded
        // process and skip the parent's exit handlers.
        for (uint32_t w : words) {
            if (send(childEnd, &w, sizeof w, MSG_NOSIGNAL) != sizeof w) {
                _exit(1);
            }
        }
        _exit(0);
    }
    // The parent's copy of the sending end must go, or the link would stay open after the child
    // exits and kHangup would never come.
    mine.Reset();
    Task *me = FindTask(nullptr);
    (void)SetSignal(0, kData | kInfo | kHangup);
    auto receiver = SignalReceiver::Start(theirs, me, TwoBits(), kHangup);
    ASSERT_NE(receiver, nullptr);
    uint32_t got = 0;
    // The three signals may arrive together or apart, so they are gathered until all are seen;
    // zero means the time ran out.
    while ((got & (kData | kInfo | kHangup)) != (kData | kInfo | kHangup)) {
        const uint32_t now = WaitFor(kData | kInfo | kHangup, testsupport::HangLimit(20s));
        ASSERT_NE(now, 0u);
        got |= now;
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(receiver->HungUp());
}

TEST(SharedSegments, OthersMapThemReadOnlyAndTheyNeverChangeSize)
{
    // 12298 bytes is no multiple of the page size, so the view must report the exact size. The
    // last byte, index 12297, lies on the fourth page.
    auto segment = SharedSegment::Create("test segment", 3 * 4096 + 10);
    ASSERT_NE(segment, nullptr);
    std::memcpy(segment->Data(), "hello", 6);
    const int fd = segment->Descriptor().Dup();
    ASSERT_GE(fd, 0);
    auto view = SegmentView::Map(fd);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Size(), 3u * 4096 + 10);
    EXPECT_STREQ(reinterpret_cast<const char *>(view->Data()), "hello");
    // The owner's later writes show through.
    segment->Data()[3 * 4096 + 9] = 42;
    EXPECT_EQ(view->Data()[3 * 4096 + 9], 42);

    EXPECT_EQ(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
    EXPECT_EQ(write(fd, "x", 1), -1);
    EXPECT_EQ(pwrite(fd, "x", 1, 0), -1);
    // Shrinking would make readers fault on pages past the new end, so both directions are tried:
    // down to 1 byte and up to 1 MiB.
    EXPECT_NE(ftruncate(fd, 1), 0);
    EXPECT_NE(ftruncate(fd, 1 << 20), 0);
    EXPECT_NE(mprotect(const_cast<uint8_t *>(view->Data()), 4096, PROT_READ | PROT_WRITE), 0);
    EXPECT_EQ(fcntl(fd, F_ADD_SEALS, 0), -1); // sealed against unsealing, too
    EXPECT_STREQ(reinterpret_cast<const char *>(view->Data()), "hello");

    // The mapping outlives the owner.
    segment.reset();
    EXPECT_STREQ(reinterpret_cast<const char *>(view->Data()), "hello");
    close(fd);
}

TEST(SharedSegments, ADescriptorThatCouldShrinkIsRefused)
{
    // Without MFD_ALLOW_SEALING no seal against shrinking can be added later.
    const int unsealed = memfd_create("unsealed", MFD_CLOEXEC);
    ASSERT_GE(unsealed, 0);
    ASSERT_EQ(ftruncate(unsealed, 4096), 0);
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.Path() / "plain", std::string(4096, 'x'));
    const int plain = open((dir.Path() / "plain").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(plain, 0);
    EXPECT_EQ(SegmentView::Map(unsealed), nullptr);
    EXPECT_EQ(SegmentView::Map(plain), nullptr);
    EXPECT_EQ(SegmentView::Map(-1), nullptr);
    EXPECT_EQ(SharedSegment::Create("empty", 0), nullptr);
    close(unsealed);
    close(plain);
}
