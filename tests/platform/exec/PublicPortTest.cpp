/*
 * Tests message ports that are reachable by name, with senders inside this program, in a second
 * process started by Peer, and on a raw socket that speaks the wire format by hand. A packet
 * reaches the owner's port as a PacketMessage; the owner fills in its reply and ReplyMsg carries
 * it back to the sender. The fixture points XDG_RUNTIME_DIR at a fresh directory before a port is
 * claimed or a Peer starts, so both processes look in the same place. A serving peer prints a
 * CLAIMED line once its name is taken, and tests read that line before they send.
 */
#include "platform/exec/ExecInternal.h"

#include "support/TestSupport.h"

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
#include <atomic>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <thread>

// Passed to the spawned program, so that it sees the XDG_RUNTIME_DIR set by the fixture.
extern char **environ;

using namespace exec;
using namespace std::chrono_literals;

namespace {

// PortPeer started with pipes on stdin and stdout; closing its stdin asks a
// serving peer to leave.
class Peer {
public:
    // Leaves pid_ at -1 when the pipes or the program cannot be started; the destructor and Kill
    // then have nothing to wait for.
    explicit Peer(std::vector<std::string> args)
    {
        const std::string path = testsupport::TestProgramPath("PortPeer");
        args.insert(args.begin(), path);
        std::vector<char *> argv;
        // argv points into the strings of args, so args must not change from here until the spawn.
        for (auto &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int in[2];
        int out[2];
        // O_CLOEXEC keeps these descriptors out of other spawned programs. A second peer holding
        // the write end of this stdin pipe would keep the first from seeing its end of input.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The copies made by dup2 lose the close-on-exec flag, so descriptors 0 and 1 stay open in
        // the new program while the originals close.
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&fa);
        // The child's ends are closed here, or reading its output would not reach an end after it
        // has exited.
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~Peer()
    {
        // Comes before the wait, because the end of its input is what asks a serving peer to
        // leave.
        CloseStdin();
        // Reap sets pid_ to -1, so a peer already reaped or killed is not waited for again.
        if (pid_ > 0) {
            Reap(testsupport::HangLimit(20s));
        }
        if (stdout_ >= 0) {
            close(stdout_);
        }
    }
    // Gives -1 once the peer has been reaped, so read it while the peer is still running.
    pid_t Pid() const { return pid_; }
    void Write(char c)
    {
        EXPECT_EQ(write(stdin_, &c, 1), 1);
    }
    void CloseStdin()
    {
        if (stdin_ >= 0) {
            close(stdin_);
            stdin_ = -1;
        }
    }
    // One line of output, "" at the end or after 20 s.
    std::string ReadLine()
    {
        // One read may bring several lines; the rest stays in buf_ and the next call returns it
        // without reading. A line that comes in pieces is collected over several rounds.
        for (;;) {
            const auto nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return line;
            }
            pollfd p{stdout_, POLLIN, 0};
            // The 20 s count anew for each poll, so they limit the silence between two pieces and
            // not the whole line.
            if (poll(&p, 1, 20000) <= 0) {
                return {};
            }
            char chunk[256];
            const ssize_t n = read(stdout_, chunk, sizeof chunk);
            if (n <= 0) {
                // At the end of the output a last line without a newline is still returned.
                std::string rest = std::move(buf_);
                buf_.clear();
                return rest;
            }
            buf_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    void Kill()
    {
        if (pid_ > 0) {
            // SIGKILL cannot be caught, so the program has no chance to tidy up after its port.
            kill(pid_, SIGKILL);
            Reap(testsupport::HangLimit(20s));
        }
    }
    // Exit status, or -1 when it did not end in time (then it is killed).
    int Reap(std::chrono::seconds limit)
    {
        int status = 0;
        // 100 rounds per second of limit with 10 ms of sleep each: 20 s give 2000 rounds.
        for (int i = 0; i < limit.count() * 100; ++i) {
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                // A program ended by a signal gives 128 plus its number, as shells do: SIGKILL, 9,
                // gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        kill(pid_, SIGKILL);
        // May block, but not for long: a program cannot ignore SIGKILL.
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buf_;
};

// Every test gets its own runtime directory, so parallel runs never meet.
class PublicPorts : public ::testing::Test {
protected:
    // Declared before env, whose initialiser reads this path.
    testsupport::TempDir runtime;
    testsupport::ScopedEnv env{"XDG_RUNTIME_DIR", runtime.Path().string()};
};

PortPacket Packet(std::string command, std::vector<std::string> strings = {})
{
    PortPacket p;
    p.command = std::move(command);
    p.strings = std::move(strings);
    return p;
}

} // namespace

TEST_F(PublicPorts, ASecondProcessFindsAndUsesOurPort)
{
    MsgPortPtr port = MakeMsgPort();
    // Claiming returns the name that was really obtained, which can differ from the one asked for
    // when that is taken.
    ASSERT_EQ(ClaimPublicPort(port.get(), "TARNVALE"), "TARNVALE");
    // Quotes, spaces and "*N" are sent as separate arguments and must arrive unchanged as the
    // strings of the packet.
    Peer peer({"send", "TARNVALE", "PLAY", "a \"quoted\" name", "*N"});
    Message *m = WaitPortFor(port.get(), testsupport::HangLimit(20s));
    ASSERT_NE(m, nullptr);
    // WaitPortFor leaves the message queued, so GetMsg is still needed to take it off.
    ASSERT_EQ(GetMsg(port.get()), m);
    PacketMessage *pm = AsPacketMessage(m);
    // The cast yields null for a message that is not a packet, so it is checked before use.
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(pm->packet.command, "PLAY");
    EXPECT_EQ(pm->packet.strings, (std::vector<std::string>{"a \"quoted\" name", "*N"}));
    EXPECT_EQ(pm->senderPid, peer.Pid());
    // The reply has to be complete before ReplyMsg, which gives the message back.
    pm->reply.rc = 5;
    pm->reply.rc2 = 7;
    pm->reply.result = "done";
    pm->reply.vars = {{"STEM.0", "1"}, {"STEM.1", "x=y"}};
    ReplyMsg(m);
    EXPECT_EQ(peer.ReadLine(), "RC 5 7 RESULT done");
    EXPECT_EQ(peer.ReadLine(), "VAR STEM.0=1");
    // A value may itself contain "=", so the line reads as the name STEM.1 with the value x=y.
    EXPECT_EQ(peer.ReadLine(), "VAR STEM.1=x=y");
    EXPECT_EQ(peer.Reap(testsupport::HangLimit(20s)), 0);
}

namespace {

// Writes the whole text before anyone reads, so it must fit into the pipe's buffer; the texts here
// are a few bytes long.
SharedFd PipeHolding(const std::string &text)
{
    int p[2];
    EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
    EXPECT_EQ(write(p[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // With the write end closed, a reader gets the text and then the end of file.
    close(p[1]);
    // The returned SharedFd takes over the read end.
    return SharedFd::Adopt(p[0]);
}

std::string ReadAll(int fd)
{
    std::string out;
    char buf[256];
    ssize_t n;
    // Stops at end of file, so it returns only when no write end is open any more. The bytes are
    // used up: reading the same pipe again gives nothing.
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

} // namespace

TEST_F(PublicPorts, DescriptorsAndNumbersTravelBothWaysBetweenPrograms)
{
    // Ours to a second program and its answer back.
    Peer server({"serve", "FDS"});
    ASSERT_EQ(server.ReadLine(), "CLAIMED FDS");
    PortPacket packet = Packet("ECHO");
    packet.numbers = {1, -2, 3};
    packet.fds = {PipeHolding("one "), PipeHolding("two")};
    PortReply reply;
    ASSERT_EQ(SendToPublicPort("FDS", packet, reply, testsupport::HangLimit(20s)), PortCallResult::Ok);
    // The two pipes are read in the order they were sent, "one " and then "two". Nothing stands
    // between the first two colons because the packet has no strings.
    EXPECT_EQ(reply.result, "ECHO::pid=" + std::to_string(getpid()) + ":fd=one two");
    EXPECT_EQ(reply.numbers, packet.numbers);
    ASSERT_EQ(reply.fds.size(), 1u);
    // The descriptor comes from the other process and still works here after the trip; its text
    // carries that process's id.
    EXPECT_EQ(ReadAll(reply.fds[0].Get()), "from " + std::to_string(server.Pid()));

    // A second program's to our port and ours back.
    MsgPortPtr port = MakeMsgPort();
    ASSERT_TRUE(AddPort(port.get(), "OURS"));
    Peer sender({"send", "OURS", "FD", "their text"});
    ASSERT_NE(WaitPortFor(port.get(), testsupport::HangLimit(20s)), nullptr);
    PacketMessage *pm = AsPacketMessage(GetMsg(port.get()));
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(pm->packet.fds.size(), 1u);
    EXPECT_EQ(ReadAll(pm->packet.fds[0].Get()), "their text");
    pm->reply.fds = {PipeHolding("our text")};
    ReplyMsg(pm);
    // The reply sets no result, so the line ends right after the space.
    EXPECT_EQ(sender.ReadLine(), "RC 0 0 RESULT ");
    EXPECT_EQ(sender.ReadLine(), "FD our text");
    EXPECT_EQ(sender.Reap(testsupport::HangLimit(20s)), 0);
}

TEST_F(PublicPorts, InProgramPacketsShareTheirDescriptors)
{
    std::atomic<bool> ready{false};
    // The port is made inside the task, as it signals the task that made it. A failed ASSERT in
    // here leaves just the lambda, not the test.
    Task *owner = CreateTask("fd owner", 0, [&] {
        MsgPortPtr port = MakeMsgPort();
        ASSERT_TRUE(AddPort(port.get(), "LOCALFD"));
        // Set after AddPort, so the sender does not look for the name too early.
        ready = true;
        ASSERT_NE(WaitPortFor(port.get(), testsupport::HangLimit(20s)), nullptr);
        PacketMessage *pm = AsPacketMessage(GetMsg(port.get()));
        ASSERT_NE(pm, nullptr);
        ASSERT_EQ(pm->packet.fds.size(), 1u);
        // Reads the pipe on the owner's side. The text comes back as the result, which shows that
        // the descriptor itself arrived.
        pm->reply.result = ReadAll(pm->packet.fds[0].Get());
        pm->reply.fds = {PipeHolding("back")};
        ReplyMsg(pm);
    });
    ASSERT_NE(owner, nullptr);
    ASSERT_TRUE(testsupport::Eventually([&] { return ready.load(); }));
    PortPacket packet = Packet("FD");
    packet.fds = {PipeHolding("there")};
    PortReply reply;
    ASSERT_EQ(SendToPublicPort("LOCALFD", packet, reply, testsupport::HangLimit(20s)), PortCallResult::Ok);
    EXPECT_EQ(reply.result, "there");
    ASSERT_EQ(reply.fds.size(), 1u);
    EXPECT_EQ(ReadAll(reply.fds[0].Get()), "back");
    EXPECT_TRUE(JoinTask(owner, testsupport::HangLimit(20s)));
}

TEST_F(PublicPorts, WeUseAPortOfASecondProcessAndClaimTheNextName)
{
    Peer first({"serve", "TARNVALE"});
    ASSERT_EQ(first.ReadLine(), "CLAIMED TARNVALE");
    EXPECT_TRUE(PublicPortExists("TARNVALE"));
    EXPECT_EQ(FindPort("TARNVALE"), nullptr); // not in this program

    PortReply reply;
    ASSERT_EQ(SendToPublicPort("TARNVALE", Packet("ECHO", {"x", "y"}), reply, testsupport::HangLimit(20s)), PortCallResult::Ok);
    EXPECT_EQ(reply.rc, 0);
    EXPECT_EQ(reply.rc2, 2);
    EXPECT_EQ(reply.result, "ECHO:x y:pid=" + std::to_string(getpid()));
    ASSERT_EQ(reply.vars.size(), 1u);
    EXPECT_EQ(reply.vars[0].second, std::to_string(first.Pid()));

    MsgPortPtr mine = MakeMsgPort();
    // AddPort takes exactly the name given or fails, while ClaimPublicPort goes on to TARNVALE.1
    // and further.
    EXPECT_FALSE(AddPort(mine.get(), "TARNVALE")); // held by a live program
    EXPECT_EQ(ClaimPublicPort(mine.get(), "TARNVALE"), "TARNVALE.1");
    EXPECT_EQ(FindPort("TARNVALE.1"), mine.get());

    // TARNVALE belongs to the first peer and TARNVALE.1 to this program, so the third claim ends
    // at TARNVALE.2.
    Peer third({"serve", "TARNVALE"});
    EXPECT_EQ(third.ReadLine(), "CLAIMED TARNVALE.2");

    ASSERT_EQ(SendToPublicPort("TARNVALE", Packet("QUIT"), reply, testsupport::HangLimit(20s)), PortCallResult::Ok);
    // Waits for the process to end before the next send, so that its port is surely gone.
    EXPECT_EQ(first.Reap(testsupport::HangLimit(20s)), 0);
    EXPECT_EQ(SendToPublicPort("TARNVALE", Packet("ECHO"), reply, testsupport::HangLimit(20s)), PortCallResult::NoPort);

    // A clean end leaves no file of its port behind, and the name can be
    // claimed again.
    const std::filesystem::path dir = PublicPortDirectory();
    EXPECT_FALSE(std::filesystem::exists(dir / "TARNVALE.lock"));
    EXPECT_FALSE(std::filesystem::exists(dir / "TARNVALE.port"));
    RemPort(mine.get());
    EXPECT_FALSE(std::filesystem::exists(dir / "TARNVALE.1.lock"));
    // A port taken off the list can be made public again, here under the name the ended peer had
    // held.
    EXPECT_TRUE(AddPort(mine.get(), "TARNVALE"));
    EXPECT_TRUE(std::filesystem::exists(dir / "TARNVALE.lock"));
    RemPort(mine.get());
    EXPECT_FALSE(std::filesystem::exists(dir / "TARNVALE.lock"));
}

// Two ways a name can look taken without a live owner.
enum class Stale { SocketWithoutListener, KilledProgram };

class StaleSockets : public PublicPorts, public ::testing::WithParamInterface<Stale> {};

TEST_P(StaleSockets, AreReclaimed)
{
    switch (GetParam()) {
    case Stale::SocketWithoutListener: {
        const std::string dir = PublicPortDirectory();
        ASSERT_FALSE(dir.empty());
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = dir + "/TARNVALE.port";
        std::strcpy(addr.sun_path, path.c_str());
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        // Closing a bound Unix socket does not remove its file, so the path exists but a
        // connection to it is refused.
        close(fd); // the file stays, nobody listens
        ASSERT_TRUE(std::filesystem::exists(path));
        break;
    }
    case Stale::KilledProgram: {
        Peer peer({"serve", "TARNVALE"});
        ASSERT_EQ(peer.ReadLine(), "CLAIMED TARNVALE");
        // The program dies while it owns the name, so it cannot give the name up itself.
        peer.Kill();
        break;
    }
    }
    EXPECT_FALSE(PublicPortExists("TARNVALE"));
    PortReply reply;
    EXPECT_EQ(SendToPublicPort("TARNVALE", Packet("ECHO"), reply, testsupport::HangLimit(20s)), PortCallResult::NoPort);
    MsgPortPtr port = MakeMsgPort();
    // The plain name shows that the stale one was taken over; if it still counted as held, the
    // claim would yield TARNVALE.1.
    EXPECT_EQ(ClaimPublicPort(port.get(), "TARNVALE"), "TARNVALE");
}

INSTANTIATE_TEST_SUITE_P(Ports, StaleSockets, ::testing::Values(Stale::SocketWithoutListener, Stale::KilledProgram));

TEST_F(PublicPorts, APeerThatNeverRepliesOrDiesDoesNotHangTheCaller)
{
    Peer peer({"serve", "SILENT", "silent"});
    ASSERT_EQ(peer.ReadLine(), "CLAIMED SILENT");
    PortReply reply;
    // The peer is alive but does not answer, so the caller's own 200 ms limit ends the call.
    EXPECT_EQ(SendToPublicPort("SILENT", Packet("ECHO"), reply, 200ms), PortCallResult::Timeout);

    std::atomic<int> result{-1};
    std::thread caller([&] { result = static_cast<int>(SendToPublicPort("SILENT", Packet("ECHO"), reply, 30s)); });
    // Gives the caller time to send its packet, so that the peer usually dies while the answer is
    // awaited.
    std::this_thread::sleep_for(50ms);
    peer.Kill();
    caller.join();
    // Which failure comes back depends on how far the call had got when the peer died, so other
    // failures are accepted. Timeout is not: the death must be noticed well before the 30 s are
    // over.
    EXPECT_NE(result.load(), static_cast<int>(PortCallResult::Ok));
    EXPECT_NE(result.load(), static_cast<int>(PortCallResult::Timeout));
}

namespace {

// A sender to a port whose owner holds its packet: past its limit while the
// owner says it holds it (every 50 ms), and a limit after the owner stops
// saying so. heldOne tells when the owner has taken a packet; tell passes
// 'r' (reply) or 's' (stop saying it) on.
void ExpectSenderWaitsWhileHeld(const std::string &name, const std::function<bool()> &heldOne,
                                const std::function<void(char)> &tell)
{
    constexpr auto kLimit = 2s;
    // 'r' has to come first: after 's' the owner stops announcing its packets for the rest of its
    // life.
    for (const char last : {'r', 's'}) {
        SCOPED_TRACE(last == 'r' ? "replied" : "no longer held");
        std::atomic<bool> done{false};
        PortCallResult result = PortCallResult::Failed;
        PortReply reply;
        std::thread sender([&] {
            result = SendToPublicPort(name, Packet("ECHO"), reply, kLimit);
            done = true;
        });
        // An EXPECT, because a fatal check would leave the function with sender still running, and
        // destroying an unjoined thread ends the program.
        EXPECT_TRUE(heldOne());
        if (last == 'r') {
            // Waits 4 s, twice the limit of 2 s. A sender that ignored the owner's word would have
            // given up by then.
            std::this_thread::sleep_for(2 * kLimit);
            EXPECT_FALSE(done.load()) << "gave up while the packet was held";
        }
        tell(last);
        sender.join();
        // result is a plain variable, so it is read after the join.
        EXPECT_EQ(result, last == 'r' ? PortCallResult::Ok : PortCallResult::Timeout);
    }
}

} // namespace

TEST_F(PublicPorts, ASenderWaitsAsLongAsTheOwnerSaysItHoldsThePacket)
{
    {
        SCOPED_TRACE("another program");
        Peer peer({"serve", "HOLDTHERE", "holding"});
        ASSERT_EQ(peer.ReadLine(), "CLAIMED HOLDTHERE");
        // The peer prints this line once it holds one packet, so the wait below is measured
        // against a packet already taken.
        ExpectSenderWaitsWhileHeld("HOLDTHERE", [&] { return peer.ReadLine() == "HOLDING 1"; },
                                   [&](char c) { peer.Write(c); });
    }
    SCOPED_TRACE("this program");
    std::atomic<bool> ready{false};
    std::atomic<bool> quit{false};
    std::atomic<std::size_t> held{0};
    // The command for the owner, 0 when there is none. The owner swaps it back to 0, which also
    // tells the test that it was taken.
    std::atomic<char> order{0};
    Task *owner = CreateTask("holding owner", 0, [&] {
        MsgPortPtr port = MakeMsgPort();
        ASSERT_TRUE(AddPort(port.get(), "HOLDHERE"));
        ready = true;
        std::vector<Message *> msgs;
        // Each round collects new packets, takes one command and then renews its word for what it
        // still holds. The wait ends after 50 ms even without a signal, so the word is renewed
        // many times within the sender's 2 s.
        for (bool signing = true; !quit;) {
            (void)WaitFor(PortSignalMask(port.get()), 50ms);
            while (Message *m = GetMsg(port.get())) {
                msgs.push_back(m);
                held = msgs.size();
            }
            const char c = order.exchange(0);
            // Once false it stays false, so a single 's' is enough.
            signing = signing && c != 's';
            if (c == 'r') {
                for (Message *m : msgs) {
                    ReplyMsg(m);
                }
                msgs.clear();
                held = 0;
            }
            for (Message *m : msgs) {
                if (signing) {
                    KeepSenderWaiting(m);
                }
            }
        }
        // Packets not answered by then, such as the one whose sender timed out after 's', still
        // get their reply before the port goes.
        for (Message *m : msgs) {
            ReplyMsg(m);
        }
    });
    ASSERT_NE(owner, nullptr);
    ASSERT_TRUE(testsupport::Eventually([&] { return ready.load(); }, 20s));
    ExpectSenderWaitsWhileHeld(
        "HOLDHERE", [&] { return testsupport::Eventually([&] { return held.load() == 1; }, 20s); },
        [&](char c) {
            order = c;
            // Returns when the owner has picked the command up.
            ASSERT_TRUE(testsupport::Eventually([&] { return order.load() == 0; }, 20s));
        });
    // Ends the owner's loop; without it the join would run into its limit.
    quit = true;
    EXPECT_TRUE(JoinTask(owner, testsupport::HangLimit(20s)));
}

TEST_F(PublicPorts, InProgramSendersGetTheSameMessagesAndLearnWhenThePortGoes)
{
    std::atomic<bool> ready{false};
    Task *owner = CreateTask("port owner", 0, [&] {
        MsgPortPtr port = MakeMsgPort();
        ASSERT_TRUE(AddPort(port.get(), "LOCAL"));
        ready = true;
        // The port owner sees an ordinary message, just as for a packet from another process.
        Message *m = WaitPortFor(port.get(), testsupport::HangLimit(20s));
        ASSERT_NE(m, nullptr);
        m = GetMsg(port.get());
        PacketMessage *pm = AsPacketMessage(m);
        ASSERT_NE(pm, nullptr);
        // For a sender in the same program the id is this process's own.
        EXPECT_EQ(pm->senderPid, getpid());
        pm->reply.result = "local " + pm->packet.command;
        ReplyMsg(m);
        // The second packet is left queued: deleting the port answers it.
        WaitPortFor(port.get(), testsupport::HangLimit(20s));
    });
    ASSERT_NE(owner, nullptr);
    ASSERT_TRUE(testsupport::Eventually([&] { return ready.load(); }, 20s));
    PortReply reply;
    EXPECT_EQ(SendToPublicPort("LOCAL", Packet("HELLO"), reply, testsupport::HangLimit(20s)), PortCallResult::Ok);
    EXPECT_EQ(reply.result, "local HELLO");
    // The packet is queued when the owner's task ends. The caller must learn NoPort from the
    // port's removal and not sit out its limit.
    EXPECT_EQ(SendToPublicPort("LOCAL", Packet("AGAIN"), reply, testsupport::HangLimit(20s)), PortCallResult::NoPort);
    EXPECT_TRUE(JoinTask(owner, testsupport::HangLimit(20s)));
    // Gives the same answer as before, but now because no port has the name when the call starts.
    EXPECT_EQ(SendToPublicPort("LOCAL", Packet("AGAIN"), reply, testsupport::HangLimit(20s)), PortCallResult::NoPort);
}

TEST_F(PublicPorts, TheDirectoryIsPrivateAndOurs)
{
    const std::string base = runtime / "tarnvale";
    // Made beforehand with wider rights, so the test sees that an existing directory is narrowed
    // to 0700 too.
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    const std::string dir = PublicPortDirectory();
    EXPECT_EQ(dir, base + "/ports");
    struct stat st {};
    ASSERT_EQ(stat(base.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Only root may give a directory to another user, so other users skip this part.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
        // The directory now belongs to a different uid, and the answer is an empty path.
        EXPECT_EQ(PublicPortDirectory(), "");
        MsgPortPtr port = MakeMsgPort();
        // Without a safe directory the port is public inside the program only.
        EXPECT_TRUE(AddPort(port.get(), "INSIDE"));
        EXPECT_EQ(FindPort("INSIDE"), port.get());
    }
}

TEST(PeerCheck, OnlyOurOwnUidIsAllowed)
{
    struct Case {
        uid_t peer;
        uid_t own;
        bool allowed;
    };
    // The rule is plain equality, and root gets no exception: uid 0 is refused by an owner with
    // uid 1000, and uid 1000 by an owner with uid 0.
    for (const Case &c : {Case{1000, 1000, true}, Case{1001, 1000, false}, Case{0, 1000, false},
                          Case{1000, 0, false}, Case{0, 0, true}}) {
        EXPECT_EQ(PeerAllowed(c.peer, c.own), c.allowed) << c.peer << " " << c.own;
    }
    // Both ends belong to this process, so the peer's uid is our own.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    EXPECT_TRUE(PeerCredentialsTrusted(sv[0]));
    close(sv[0]);
    close(sv[1]);
}

TEST(PeerCheck, AConnectionFromAnotherUidIsRefused)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    testsupport::TempDir dir;
    // Opens the directory, so that the child can still reach the socket after giving up root.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    const std::string path = dir / "s";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    const int lfd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // Connecting to a Unix socket needs write permission on its file.
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    ASSERT_EQ(listen(lfd, 1), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, because after setuid the child no longer has the right to do
        // so.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            // _exit skips the destructors and exit handlers, so the child does not remove the
            // parent's temporary directory.
            _exit(2);
        }
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        _exit(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 ? 0 : 1);
    }
    const int cfd = accept(lfd, nullptr, nullptr);
    ASSERT_GE(cfd, 0);
    EXPECT_FALSE(PeerCredentialsTrusted(cfd));
    int status = 0;
    waitpid(child, &status, 0);
    // 0 means that the connection itself worked, so the refusal above came from the check of the
    // peer and not from a failed connect.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(cfd);
    close(lfd);
}

TEST(PortFiles, NamesAreEscapedIntoSafeFileNames)
{
    struct Case {
        const char *name;
        const char *file;
    };
    // Only a leading dot is escaped, so ".." becomes "%2E." and can no longer mean the parent
    // directory. The percent sign is escaped as well, or a port named "a%2Fb" would share a file
    // with "a/b".
    for (const Case &c : {Case{"TARNVALE", "TARNVALE"}, Case{"TARNVALE.1", "TARNVALE.1"},
                          Case{"Tarnvale plugin port", "Tarnvale plugin port"}, Case{"a/b", "a%2Fb"},
                          Case{"..", "%2E."}, Case{".hidden", "%2Ehidden"}, Case{"x%y", "x%25y"}}) {
        EXPECT_EQ(PortFileName(c.name), c.file) << c.name;
    }
}

TEST(PortWire, PacketsAndRepliesRoundTripAndDamagedBytesAreRefused)
{
    PortPacket p;
    p.kind = 7;
    p.command = "GETTITLE";
    // The explicit length of 10 keeps the zero byte and what follows; from a plain literal the
    // string would end at "nul".
    p.strings = {"", "two words", std::string("nul\0inside", 10)};
    p.numbers = {0, -1, INT64_MAX};
    const std::string bytes = EncodePacket(42, p);
    uint32_t id = 0;
    PortPacket back;
    ASSERT_TRUE(DecodePacket(bytes, id, back));
    EXPECT_EQ(id, 42u);
    EXPECT_EQ(back.kind, 7u);
    EXPECT_EQ(back.command, p.command);
    EXPECT_EQ(back.strings, p.strings);
    EXPECT_EQ(back.numbers, p.numbers);
    // Tries each shorter prefix, the empty one included, and none may pass for a packet.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        PortPacket junk;
        EXPECT_FALSE(DecodePacket(std::string_view(bytes).substr(0, cut), id, junk)) << cut;
    }
    // One extra byte is refused too: a packet must use up its bytes exactly.
    EXPECT_FALSE(DecodePacket(bytes + "x", id, back));

    PortReply r;
    r.rc = -5;
    r.rc2 = 20;
    r.result = "Title";
    r.vars = {{"A", "1"}, {"B", ""}};
    const std::string rbytes = EncodeReply(9, 0, r);
    int status = -1;
    PortReply rback;
    ASSERT_TRUE(DecodeReply(rbytes, id, status, rback));
    EXPECT_EQ(id, 9u);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rback.rc, -5);
    EXPECT_EQ(rback.rc2, 20);
    EXPECT_EQ(rback.result, "Title");
    EXPECT_EQ(rback.vars, r.vars);
    for (std::size_t cut = 0; cut < rbytes.size(); ++cut) {
        PortReply junk;
        EXPECT_FALSE(DecodeReply(std::string_view(rbytes).substr(0, cut), id, status, junk)) << cut;
    }
    // Descriptors: the bytes say how many; they come from the queue of
    // what arrived with the bytes, and must all be there.
    PortPacket withFds;
    withFds.fds = {PipeHolding("a"), PipeHolding("b")};
    const std::string fdBytes = EncodePacket(3, withFds);
    // Without a queue there is nowhere to take the two descriptors from, so decoding fails.
    EXPECT_FALSE(DecodePacket(fdBytes, id, back));
    std::deque<SharedFd> queue{withFds.fds[0]};
    EXPECT_FALSE(DecodePacket(fdBytes, id, back, &queue));
    // Only the second is added, so the failed attempt before must have left the first in the
    // queue.
    queue.push_back(withFds.fds[1]);
    queue.push_back(PipeHolding("next"));
    ASSERT_TRUE(DecodePacket(fdBytes, id, back, &queue));
    ASSERT_EQ(back.fds.size(), 2u);
    // Decoding hands on the queued descriptor itself: the number is the same and not that of a
    // duplicate.
    EXPECT_EQ(back.fds[1].Get(), withFds.fds[1].Get());
    EXPECT_EQ(queue.size(), 1u); // the next frame's stays
    PortPacket tooMany;
    // The <= adds one descriptor more than the limit allows.
    for (std::size_t i = 0; i <= kMaxPortDescriptors; ++i) {
        tooMany.fds.push_back(withFds.fds[0]);
    }
    std::deque<SharedFd> plenty(tooMany.fds.begin(), tooMany.fds.end());
    // plenty holds enough descriptors, so the count alone is the reason for the refusal.
    EXPECT_FALSE(DecodePacket(EncodePacket(4, tooMany), id, back, &plenty));
    PortReply withNumbers;
    withNumbers.numbers = {7, -7};
    withNumbers.fds = {withFds.fds[0]};
    std::deque<SharedFd> one{withFds.fds[0]};
    ASSERT_TRUE(DecodeReply(EncodeReply(5, 0, withNumbers), id, status, rback, &one));
    EXPECT_EQ(rback.numbers, withNumbers.numbers);
    EXPECT_EQ(rback.fds.size(), 1u);

    // A count far larger than the bytes that follow.
    std::string huge = EncodePacket(1, PortPacket{});
    // Bytes 13 and 16 are the first and last of a four-byte count. The new value calls for far
    // more entries than the packet has bytes.
    huge[1 + 4 + 4 + 4] = '\xFF';
    huge[1 + 4 + 4 + 4 + 3] = '\x7F';
    EXPECT_FALSE(DecodePacket(huge, id, back));

    // The owner's word that it holds a packet is told from a reply.
    const std::string held = EncodeHeld(77);
    ASSERT_TRUE(DecodeHeld(held, id));
    EXPECT_EQ(id, 77u);
    // A byte too few or too many is refused, as with packets. A reply is not read as this notice,
    // nor the notice as a reply.
    EXPECT_FALSE(DecodeHeld(held.substr(0, held.size() - 1), id));
    EXPECT_FALSE(DecodeHeld(held + "x", id));
    EXPECT_FALSE(DecodeHeld(rbytes, id));
    EXPECT_FALSE(DecodeReply(held, id, status, rback));
}

namespace {

// A client of our own on the socket, speaking the wire format by hand.
class PublicPortRawClient {
public:
    explicit PublicPortRawClient(std::string_view name)
    {
        // The socket's file is the escaped port name with ".port", in the same directory the owner
        // uses.
        const std::string path = PublicPortDirectory() + "/" + PortFileName(name) + ".port";
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds; as addr is zeroed, the path stays
        // terminated.
        std::memcpy(addr.sun_path, path.c_str(), std::min(path.size() + 1, sizeof addr.sun_path - 1));
        if (connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            close(fd_);
            // Marks a failed connect, which tests can check through Fd().
            fd_ = -1;
        }
    }
    ~PublicPortRawClient()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int Fd() const { return fd_; }
    // Four bytes, lowest first: 16 MiB is 0x01000000 and becomes 00 00 00 01.
    static std::string Length(std::size_t n)
    {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i) {
            out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        }
        return out;
    }
    bool Send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            // send may take just a part, hence the loop. MSG_NOSIGNAL turns a closed connection
            // into an error; otherwise SIGPIPE would end the test program.
            const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    bool SendPacket(uint32_t id, const PortPacket &packet)
    {
        const std::string payload = EncodePacket(id, packet);
        // The length counts the payload alone, without its own four bytes.
        return Send(Length(payload.size()) + payload);
    }
    // The next reply, within 20 s; false when none came.
    bool ReadReply(uint32_t &id, PortReply &reply)
    {
        // Local to the call: bytes that arrive after the first whole reply are dropped with it, so
        // have one reply outstanding at a time.
        std::string buf;
        const auto end = std::chrono::steady_clock::now() + testsupport::HangLimit(20s);
        while (std::chrono::steady_clock::now() < end) {
            if (buf.size() >= 4) {
                std::size_t len = 0;
                for (int i = 0; i < 4; ++i) {
                    // Goes through unsigned char, because a byte of 0x80 or more could otherwise
                    // turn negative and spoil the higher bits.
                    len |= std::size_t{static_cast<unsigned char>(buf[i])} << (8 * i);
                }
                if (buf.size() >= 4 + len) {
                    int status = 0;
                    return DecodeReply(std::string_view(buf).substr(4, len), id, status, reply);
                }
            }
            pollfd p{fd_, POLLIN, 0};
            // Polls in steps of 100 ms, so the time limit is checked even when nothing arrives.
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            char chunk[65536];
            const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                return false;
            }
            buf.append(chunk, static_cast<std::size_t>(n));
        }
        return false;
    }
    // The port has shut this connection down.
    bool Dropped() const
    {
        // A hang-up is reported even while unread data is waiting, so a client that does not read
        // can still ask. The timeout of 0 makes this a mere look.
        pollfd p{fd_, POLLRDHUP, 0};
        return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

private:
    int fd_ = -1;
};

bool PublicPortWaitUntil(const std::function<bool()> &done)
{
    const auto end = std::chrono::steady_clock::now() + testsupport::HangLimit(30s);
    // done runs again in each round and may do work of its own: callers send data or answer
    // packets in it.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Replies every packet waiting on the port with a result of `size` bytes.
int PublicPortReplyAll(MsgPort *port, std::size_t size)
{
    int n = 0;
    while (Message *m = GetMsg(port)) {
        if (PacketMessage *pm = AsPacketMessage(m)) {
            // PING gets "pong" whatever the size. The command is read before ReplyMsg gives the
            // message back.
            pm->reply.result = pm->packet.command == "PING" ? "pong" : std::string(size, 'r');
        }
        ReplyMsg(m);
        ++n;
    }
    return n;
}

} // namespace

// Clients that each start a frame of the biggest size and never finish it
// make the port hold no more than its bound: the ones past it are dropped,
// and a small command still gets its answer.
TEST_F(PublicPorts, UnfinishedBigFramesAreBoundedInTotal)
{
    // 8 clients with 16 MiB each ask for 128 MiB, twice the bound of 64 MiB.
    constexpr std::size_t kClients = 8;
    constexpr std::size_t kFrame = 16u << 20;
    constexpr std::size_t kBound = 64u << 20;
    MsgPortPtr port = MakeMsgPort();
    ASSERT_EQ(ClaimPublicPort(port.get(), "HOLD"), "HOLD");
    std::vector<std::unique_ptr<PublicPortRawClient>> hogs;
    std::vector<std::size_t> sent(kClients, 0);
    std::vector<bool> done(kClients, false);
    for (std::size_t i = 0; i < kClients; ++i) {
        hogs.push_back(std::make_unique<PublicPortRawClient>("HOLD"));
        ASSERT_GE(hogs.back()->Fd(), 0);
        // Announces a full frame whose last byte will not be sent, so the port has to keep what it
        // has received.
        ASSERT_TRUE(hogs.back()->Send(PublicPortRawClient::Length(kFrame)));
        const int flags = fcntl(hogs.back()->Fd(), F_GETFL);
        // Non-blocking, so that one client whose socket is full does not stop the loop from
        // feeding the others.
        fcntl(hogs.back()->Fd(), F_SETFL, flags | O_NONBLOCK);
    }
    // All but the last byte of each frame, as far as the port takes it.
    const std::string chunk(1u << 20, 'x');
    std::size_t dropped = 0;
    ASSERT_TRUE(PublicPortWaitUntil([&] {
        for (std::size_t i = 0; i < kClients; ++i) {
            if (done[i]) {
                continue;
            }
            // Stops one byte short of the frame: after 15 whole chunks the last one is 1048575
            // bytes.
            const std::size_t want = std::min(chunk.size(), kFrame - 1 - sent[i]);
            const ssize_t n = send(hogs[i]->Fd(), chunk.data(), want, MSG_NOSIGNAL);
            if (n > 0) {
                sent[i] += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                // An error other than a full socket means that the port has closed this
                // connection.
                done[i] = true;
                ++dropped;
            }
            if (sent[i] == kFrame - 1) {
                done[i] = true;
            }
        }
        return std::all_of(done.begin(), done.end(), [](bool d) { return d; });
    }));
    // 64 / 16 = 4 frames fit within the bound, so at least 8 - 4 = 4 clients must have been
    // dropped.
    EXPECT_GE(dropped, kClients - kBound / kFrame);
    // A frame of up to 64 KiB is always taken, so that a small command is
    // answered however full the port is: each client may hold one past it.
    constexpr std::size_t kSmallFrame = 64u << 10;
    // Comes to 64 MiB + 8 * 64 KiB = 64.5 MiB.
    EXPECT_LE(PortBytesHeld(), kBound + kClients * kSmallFrame);

    {
        // Its own scope closes this client before the held bytes are checked against 0.
        PublicPortRawClient small("HOLD");
        ASSERT_TRUE(small.SendPacket(7, Packet("PING")));
        ASSERT_NE(WaitPortFor(port.get(), testsupport::HangLimit(20s)), nullptr);
        EXPECT_EQ(PublicPortReplyAll(port.get(), 0), 1);
        uint32_t id = 0;
        PortReply reply;
        ASSERT_TRUE(small.ReadReply(id, reply));
        EXPECT_EQ(id, 7u);
        EXPECT_EQ(reply.result, "pong");
    }
    // Closing the connections must release what was held for their unfinished frames.
    hogs.clear();
    EXPECT_TRUE(PublicPortWaitUntil([] { return PortBytesHeld() == 0; })) << PortBytesHeld();
}

// The owner's reply never waits for a client that does not read: others
// get their answers meanwhile, and the slow one is dropped at its limit.
TEST_F(PublicPorts, AClientThatDoesNotReadDelaysNoOneAndIsDropped)
{
    // An hour, so that the limit cannot drop the slow client during the first half of the test.
    SetPortReplyLimit(std::chrono::hours(1));
    MsgPortPtr port = MakeMsgPort();
    ASSERT_EQ(ClaimPublicPort(port.get(), "SLOW"), "SLOW");
    PublicPortRawClient deaf("SLOW");
    ASSERT_GE(deaf.Fd(), 0);
    const int small = 4096;
    // A small receive buffer fills early, so most of the answers have to wait on the port's side.
    setsockopt(deaf.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    for (uint32_t i = 1; i <= 4; ++i) {
        ASSERT_TRUE(deaf.SendPacket(i, Packet("BIG")));
    }
    int replied = 0;
    ASSERT_TRUE(PublicPortWaitUntil([&] {
        (void)WaitPortFor(port.get(), 100ms);
        // The four packets may arrive in different rounds, so the count is added up over the
        // calls.
        replied += PublicPortReplyAll(port.get(), 1u << 20);
        return replied == 4;
    }));
    // Four answers of 1 MB wait unread; the connection stays until its limit.
    EXPECT_FALSE(deaf.Dropped());

    PublicPortRawClient other("SLOW");
    ASSERT_TRUE(other.SendPacket(9, Packet("PING")));
    ASSERT_NE(WaitPortFor(port.get(), testsupport::HangLimit(20s)), nullptr);
    // From here on a client with unread answers is past its limit, while the other one reads its
    // small answer and must still get it.
    SetPortReplyLimit(0ms);
    EXPECT_EQ(PublicPortReplyAll(port.get(), 0), 1);
    uint32_t id = 0;
    PortReply reply;
    ASSERT_TRUE(other.ReadReply(id, reply));
    EXPECT_EQ(reply.result, "pong");
    EXPECT_TRUE(PublicPortWaitUntil([&] { return deaf.Dropped(); }));
    // Leaves a limit of 2 s for tests that run later in this process.
    SetPortReplyLimit(2s);
}

// Many clients at once overflow the listener's backlog (here the serving
// program is stopped meanwhile): each waits for room instead of failing.
TEST_F(PublicPorts, ManyClientsAtOnceAreAllAnswered)
{
    Peer peer({"serve", "CROWD"});
    ASSERT_EQ(peer.ReadLine(), "CLAIMED CROWD");
    // The stopped program still has its listening socket: the kernel queues connections until the
    // backlog is full, and nobody accepts them.
    ASSERT_EQ(kill(peer.Pid(), SIGSTOP), 0);
    constexpr int kClients = 200;
    std::atomic<int> started{0};
    std::atomic<int> ok{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&] {
            ++started;
            PortReply reply;
            if (SendToPublicPort("CROWD", Packet("ECHO"), reply, testsupport::HangLimit(60s)) == PortCallResult::Ok) {
                ++ok;
            } else {
                ++failed;
            }
        });
    }
    // Makes sure that each thread is running before the time without failures is measured.
    EXPECT_TRUE(PublicPortWaitUntil([&] { return started.load() == kClients; }));
    // While the server sleeps no client may give up; a failure shows at once.
    const auto end = std::chrono::steady_clock::now() + 2s;
    // Leaves at the first failure, otherwise after 2 s.
    while (failed.load() == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(failed.load(), 0);
    // Must come before the joins: the clients get their answers only once the server runs again.
    kill(peer.Pid(), SIGCONT);
    for (auto &t : clients) {
        t.join();
    }
    EXPECT_EQ(ok.load(), kClients);
}
