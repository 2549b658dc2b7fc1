// rx: the remote control. Sends one command line to a public ARexx port and
// prints its RESULT, or runs a REXX macro.
//
//   rx PORT COMMAND [ARGS...]   e.g. rx TARNVALE GETTITLE
//   rx MACRO [ARGS]             e.g. rx myscript.rexx
//
// The exit status is the command's RC (20 when the port is missing or does
// not answer); RC2 of a failed command goes to standard error.
#include "platform/dos/Dos.h"
#include "platform/rexx/Rexx.h"

#include <cstdio>
#include <string>
#include <thread>

namespace {

// A command may wait for the player to finish opening an entry. The limit
// counts from the player's last word that it still holds the command (it
// says so while a requester or an open holds it), so a player that holds
// a command for long is waited for, and one that hangs is not.
constexpr std::chrono::seconds kAnswerLimit(30);

int Usage()
{
    std::fputs("usage: rx PORT COMMAND [ARGS...]\n       rx MACRO [ARGS]\n", stderr);
    return 20;
}

std::string Join(int argc, char **argv, int from)
{
    std::string line;
    for (int i = from; i < argc; ++i) {
        if (!line.empty())
            line += ' ';
        line += argv[i];
    }
    return line;
}

// A refused port (a player between its claim and its listen, or one
// starting again) is tried a few times, briefly. A failure after the
// command left is not: the command may have been carried out.
constexpr int kRetries = 5;
constexpr std::chrono::milliseconds kFirstPause(20);

exec::PortCallResult SendWithRetries(const std::string &port, const std::string &command, exec::PortReply &reply)
{
    auto pause = kFirstPause;
    for (int attempt = 0;; ++attempt) {
        const exec::PortCallResult result = rexx::SendRexxCommand(port, command, reply, kAnswerLimit);
        if (result != exec::PortCallResult::NoPort || attempt == kRetries)
            return result;
        std::this_thread::sleep_for(pause);
        pause *= 2;
    }
}

int SendCommand(const std::string &port, const std::string &command)
{
    exec::PortReply reply;
    switch (SendWithRetries(port, command, reply)) {
    case exec::PortCallResult::Ok:
        break;
    case exec::PortCallResult::NoPort:
        std::fprintf(stderr, "rx: no port \"%s\"\n", port.c_str());
        return 20;
    case exec::PortCallResult::Timeout:
        std::fprintf(stderr, "rx: \"%s\" did not answer\n", port.c_str());
        return 20;
    case exec::PortCallResult::Failed:
        std::fprintf(stderr, "rx: sending to \"%s\" failed\n", port.c_str());
        return 20;
    }
    if (reply.rc == 0) {
        if (!reply.result.empty())
            std::printf("%s\n", reply.result.c_str());
        return 0;
    }
    std::string rc2 = std::to_string(reply.rc2);
    for (const auto &[name, value] : reply.vars)
        if (name == "RC2")
            rc2 = value;
    std::fprintf(stderr, "rx: RC %d, RC2 %s\n", reply.rc, rc2.c_str());
    return reply.rc;
}

int RunMacro(const std::string &line)
{
    const rexx::MacroOutcome out = rexx::RunMacro(line, "REXX", "rexx", false);
    if (out.rc == 5 && out.rc2 == rexx::kErrorProgramNotFound) {
        std::fprintf(stderr, "rx: macro not found: %s\n", line.c_str());
        return 20;
    }
    if (!out.result.empty())
        std::printf("%s\n", out.result.c_str());
    if (out.rc != 0 && out.rc2 != 0)
        std::fprintf(stderr, "rx: RC %d, RC2 %d\n", out.rc, out.rc2);
    return out.rc;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return Usage();
    const std::string first = argv[1];
    // A single word that is a macro file runs it; otherwise the first word
    // names a port.
    if (argc == 2 || !exec::PublicPortExists(first)) {
        if (!rexx::FindMacroFile(first).empty())
            return RunMacro(Join(argc, argv, 1));
        if (argc == 2)
            return Usage();
    }
    return SendCommand(first, Join(argc, argv, 2));
}
