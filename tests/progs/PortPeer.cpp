// A second program for the public port tests.
//
//   PortPeer serve BASE [silent]   claim the first free BASE[.n], print
//                                  "CLAIMED <name>", answer packets until a
//                                  QUIT packet, stdin closes or 30 s pass;
//                                  "silent" takes packets but never replies;
//                                  "holding" takes them, prints "HOLDING n"
//                                  with the count, and tells their senders
//                                  every 50 ms that it holds them until it
//                                  reads "s" (stop telling) or "r" (reply
//                                  them all) on stdin
//   PortPeer send NAME COMMAND [STRING...]
//                                  send one packet, print "RC <rc> <rc2>
//                                  RESULT <result>" and each "VAR <n>=<v>",
//                                  or "ERROR <why>"; with COMMAND "FD" the
//                                  first STRING goes as the contents of a
//                                  pipe whose reading end rides along, and
//                                  "FD <text>" prints what the reply's
//                                  descriptors hold
//
// A serving peer answers each packet's descriptors: the result ends in
// ":fd=" and what they hold, the reply's numbers are the packet's, and the
// reply carries a pipe holding "from <pid>".
#include "platform/exec/ExecInterProcess.h"
#include "platform/exec/ExecPorts.h"
#include "platform/exec/ExecTasks.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A pipe's reading end holding text.
exec::SharedFd PipeHolding(const std::string &text)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) {
        return {};
    }
    [[maybe_unused]] ssize_t n = write(p[1], text.data(), text.size());
    close(p[1]);
    return exec::SharedFd::Adopt(p[0]);
}

std::string ReadAll(int fd)
{
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

enum class Mode { Answer, Silent, Holding };

int Serve(const char *base, Mode mode)
{
    const bool silent = mode != Mode::Answer;
    bool signing = mode == Mode::Holding;
    exec::MsgPortPtr port = exec::MakeMsgPort();
    if (!port) {
        std::puts("ERROR no port");
        return 1;
    }
    const std::string name = exec::ClaimPublicPort(port.get(), base);
    if (name.empty()) {
        std::puts("ERROR no name");
        return 1;
    }
    std::printf("CLAIMED %s\n", name.c_str());
    std::fflush(stdout);
    std::vector<exec::Message *> held;
    for (int idle = 0; idle < 300;) {
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            char c;
            if (read(0, &c, 1) <= 0) {
                break; // the test closed our stdin
            }
            signing = signing && c != 's';
            if (c == 'r') {
                for (exec::Message *m : held) {
                    exec::ReplyMsg(m);
                }
                held.clear();
            }
        }
        if (signing) {
            for (exec::Message *m : held) {
                exec::KeepSenderWaiting(m);
            }
        }
        if (!exec::WaitFor(exec::PortSignalMask(port.get()), signing ? 50ms : 100ms)) {
            idle += signing ? 0 : 1;
            continue;
        }
        idle = 0;
        bool quit = false;
        while (exec::Message *m = exec::GetMsg(port.get())) {
            exec::PacketMessage *pm = exec::AsPacketMessage(m);
            if (!pm) {
                exec::ReplyMsg(m);
                continue;
            }
            if (silent) {
                held.push_back(m);
                if (mode == Mode::Holding) {
                    std::printf("HOLDING %zu\n", held.size());
                    std::fflush(stdout);
                }
                continue;
            }
            std::string joined;
            for (const auto &s : pm->packet.strings) {
                joined += (joined.empty() ? "" : " ") + s;
            }
            pm->reply.rc = pm->packet.command == "FAIL" ? 10 : 0;
            pm->reply.rc2 = static_cast<int32_t>(pm->packet.strings.size());
            pm->reply.result = pm->packet.command + ":" + joined + ":pid=" + std::to_string(pm->senderPid);
            pm->reply.vars.emplace_back("SERVER", std::to_string(getpid()));
            if (!pm->packet.fds.empty()) {
                pm->reply.result += ":fd=";
                for (const auto &fd : pm->packet.fds) {
                    pm->reply.result += ReadAll(fd.Get());
                }
                pm->reply.numbers = pm->packet.numbers;
                pm->reply.fds = {PipeHolding("from " + std::to_string(getpid()))};
            }
            quit = quit || pm->packet.command == "QUIT";
            exec::ReplyMsg(m);
        }
        if (quit) {
            break;
        }
    }
    for (exec::Message *m : held) {
        exec::ReplyMsg(m);
    }
    return 0;
}

int Send(const char *name, const char *command, char **strings, int count)
{
    exec::PortPacket packet;
    packet.command = command;
    for (int i = 0; i < count; ++i) {
        packet.strings.emplace_back(strings[i]);
    }
    if (packet.command == "FD" && count > 0) {
        packet.fds = {PipeHolding(strings[0])};
    }
    exec::PortReply reply;
    switch (exec::SendToPublicPort(name, packet, reply, 20s)) {
    case exec::PortCallResult::Ok:
        break;
    case exec::PortCallResult::NoPort:
        std::puts("ERROR noport");
        return 2;
    case exec::PortCallResult::Timeout:
        std::puts("ERROR timeout");
        return 3;
    case exec::PortCallResult::Failed:
        std::puts("ERROR failed");
        return 4;
    }
    std::printf("RC %d %d RESULT %s\n", reply.rc, reply.rc2, reply.result.c_str());
    for (const auto &[n, v] : reply.vars) {
        std::printf("VAR %s=%s\n", n.c_str(), v.c_str());
    }
    for (const auto &fd : reply.fds) {
        std::printf("FD %s\n", ReadAll(fd.Get()).c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "serve") == 0) {
        const char *mode = argc >= 4 ? argv[3] : "";
        return Serve(argv[2], std::strcmp(mode, "silent") == 0    ? Mode::Silent
                              : std::strcmp(mode, "holding") == 0 ? Mode::Holding
                                                                  : Mode::Answer);
    }
    if (argc >= 4 && std::strcmp(argv[1], "send") == 0) {
        return Send(argv[2], argv[3], argv + 4, argc - 4);
    }
    std::fputs("usage: PortPeer serve BASE [silent|holding] | send NAME COMMAND [STRING...]\n", stderr);
    return 20;
}
