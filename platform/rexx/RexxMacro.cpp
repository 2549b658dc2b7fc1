// Runs macros in the Regina interpreter. Host commands of a macro are caught
// by a command exit and sent to the public port named by the environment, so
// ADDRESS works for every port of every program of this user.
#define INCL_REXXSAA
#include <rexxsaa.h>

#include "platform/dos/Dos.h"
#include "platform/late/LateFunctions.h"
#include "platform/late/LateLibrary.h"
#include "platform/late/LateSonames.h"
#include "platform/rexx/RexxInternal.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace rexx {
namespace {

// The exit is registered under this name and listed by it for RexxStart, so both places must use
// the same text.
constexpr const char *kCommandExit = "TARNVALE_CMD";
// How long a macro waits for a host to answer one command.
constexpr std::chrono::seconds kCommandLimit(60);

// Set while RexxStart runs on this thread. CommandExit gets no context argument and finds its
// macro's halt flag here.
thread_local MacroControl *tCurrent = nullptr;

// Regina, mapped when the first macro runs.
struct ReginaFunctions {
    TARNVALE_REGINA_FUNCTIONS(TARNVALE_LATE_MEMBER)
};

const ReginaFunctions *LoadRegina() noexcept
{
    return late::Load<ReginaFunctions>(late::kSonameRegina, [](void *handle, ReginaFunctions &t) {
        bool ok = true;
        // The list that declares the members also drives the lookups, so the two cannot drift
        // apart.
        TARNVALE_REGINA_FUNCTIONS(TARNVALE_LATE_LOOKUP)
        return ok;
    });
}

// Once RunMacroControlled found the table: the exits run inside a macro.
const ReginaFunctions &Regina() noexcept
{
    return *LoadRegina();
}

std::string Upper(std::string_view s)
{
    std::string out(s);
    // The parameter is unsigned because std::toupper is undefined for negative characters.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

// Sets a variable of the running macro by its exact (upper-case) name.
void SetMacroVariable(const std::string &name, const std::string &value)
{
    // The block only points at this copy and at value, so both must live until the pool call
    // returns. A tail is folded too: info.title becomes INFO.TITLE.
    const std::string upper = Upper(name);
    SHVBLOCK block{};
    MAKERXSTRING(block.shvname, const_cast<char *>(upper.data()), upper.size());
    MAKERXSTRING(block.shvvalue, const_cast<char *>(value.data()), value.size());
    block.shvcode = RXSHV_SET;
    (void)Regina().RexxVariablePool(&block);
}

// Expects the name in upper case already. A dropped variable reads as its own name, so RESULT then
// yields the text RESULT.
void DropMacroVariable(const char *name)
{
    SHVBLOCK block{};
    MAKERXSTRING(block.shvname, const_cast<char *>(name), std::strlen(name));
    block.shvcode = RXSHV_DROPV;
    (void)Regina().RexxVariablePool(&block);
}

void SetReturnString(RXSTRING &target, const std::string &text)
{
    // On entry strlength is the size of the interpreter's buffer. With 256 bytes, 255 characters
    // are copied in place and 256 get new memory, which must come from Regina's allocator because
    // the interpreter frees it.
    if (text.size() >= target.strlength || target.strptr == nullptr) {
        auto *mem = static_cast<char *>(Regina().RexxAllocateMemory(static_cast<ULONG>(text.size() + 1)));
        if (mem == nullptr) {
            target.strlength = 0;
            return;
        }
        target.strptr = mem;
    }
    std::memcpy(target.strptr, text.data(), text.size());
    target.strlength = text.size();
}

// Runs on the macro's thread and holds the macro up until the host answers or kCommandLimit
// passes. The text put in rxcmd_retc becomes the macro's RC, and the flags raise its FAILURE or
// ERROR condition.
LONG APIENTRY CommandExit(LONG function, LONG subfunction, PEXIT parameters)
{
    if (function != RXCMD || subfunction != RXCMDHST)
        return RXEXIT_NOT_HANDLED;
    auto *p = reinterpret_cast<RXCMDHST_PARM *>(parameters);
    if (tCurrent != nullptr && tCurrent->halt.load()) {
        // The server is stopping: every further command fails at once.
        p->rxcmd_flags.rxfcfail = 1;
        SetReturnString(p->rxcmd_retc, "20");
        return RXEXIT_HANDLED;
    }
    const std::string host(reinterpret_cast<const char *>(p->rxcmd_address), p->rxcmd_addressl);
    // The system's own environments stay with the interpreter.
    const std::string upperHost = Upper(host);
    // Only this comparison ignores case; the port is addressed with the name as the interpreter
    // passed it.
    if (upperHost == "COMMAND" || upperHost == "SYSTEM" || upperHost == "CMD" || upperHost == "SH")
        return RXEXIT_NOT_HANDLED;

    exec::PortPacket packet;
    packet.kind = RXCOMM | RXFF_RESULT;
    packet.command.assign(p->rxcmd_command.strptr, p->rxcmd_command.strlength);
    exec::PortReply reply;
    const exec::PortCallResult status = exec::SendToPublicPort(host, packet, reply, kCommandLimit);
    if (status != exec::PortCallResult::Ok) {
        // As when a host is missing: the command fails with RC 20 and RC2 = 13.
        p->rxcmd_flags.rxfcfail = 1;
        SetReturnString(p->rxcmd_retc, "20");
        return RXEXIT_HANDLED;
    }
    // Done before RESULT is set, so on success the answer's own result wins over a variable of
    // that name.
    for (const auto &[name, value] : reply.vars)
        SetMacroVariable(name, value);
    if (reply.rc == 0) {
        // Dropping RESULT keeps the macro from reading the one left by an earlier command.
        if (reply.result.empty())
            DropMacroVariable("RESULT");
        else
            SetMacroVariable("RESULT", reply.result);
    } else {
        p->rxcmd_flags.rxfcerr = 1;
        // RC2 text sent by the host wins over the number. Without it, an answer with rc 10 and rc2
        // 103 gives the macro RC 10 and RC2 103.
        bool rc2Set = std::any_of(reply.vars.begin(), reply.vars.end(),
                                  [](const auto &v) { return Upper(v.first) == "RC2"; });
        if (!rc2Set)
            SetMacroVariable("RC2", std::to_string(reply.rc2));
    }
    SetReturnString(p->rxcmd_retc, std::to_string(reply.rc));
    return RXEXIT_HANDLED;
}

// The interpreter keeps its registrations per thread, and macros run on
// whichever thread asks.
void RegisterExits()
{
    thread_local bool registered = false;
    // A failed registration leaves the flag false, so the next macro on this thread tries again.
    if (!registered)
        registered = Regina().RexxRegisterExitExe(kCommandExit, CommandExit, nullptr) == RXEXIT_OK;
}

bool IsRegularFile(const std::string &path)
{
    std::error_code ec;
    // The error_code form turns a missing or unreachable path into false instead of an exception.
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

} // namespace

// Tries one file name in all drawers before the next name, so a plain "play" in PROGDIR: comes
// before "play.rexx" in the current drawer.
std::string FindMacro(std::string_view name, std::string_view fileExt)
{
    if (name.empty())
        return {};
    std::vector<std::string> candidates{std::string(name)};
    if (!fileExt.empty()) {
        std::string ext(fileExt);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        candidates.push_back(std::string(name) + "." + ext);
    }
    candidates.push_back(std::string(name) + ".rexx");
    const bool hasDrawer = name.find('/') != std::string_view::npos || name.find(':') != std::string_view::npos;
    for (const std::string &c : candidates) {
        if (hasDrawer) {
            const std::string path = dos::ResolvePath(c);
            if (IsRegularFile(path))
                return path;
            continue;
        }
        for (const char *drawer : {"", "REXX:", "PROGDIR:"}) {
            // Without a drawer the name is not resolved, so it counts from the process's working
            // directory.
            const std::string path = *drawer ? dos::ResolvePath(std::string(drawer) + c) : c;
            if (IsRegularFile(path))
                return path;
        }
    }
    return {};
}

// Splits the command line, finds the file, runs it on the calling thread and turns what came back
// into rc, rc2 and result. Failures are reported in the outcome too: rc 5 when there is no such
// macro, 20 for the others.
MacroOutcome RunMacroControlled(std::string_view commandLine, std::string_view host, std::string_view fileExt,
                                bool wantResult, MacroControl *control) noexcept
{
    MacroOutcome outcome;
    try {
        const size_t start = commandLine.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            outcome.rc = 5;
            outcome.rc2 = kErrorProgramNotFound;
            return outcome;
        }
        const size_t end = commandLine.find_first_of(" \t\n", start);
        // For "  play song 1\n" start is 2 and end is 6, so the name is "play" and the arguments
        // become "song 1" once the newline is trimmed.
        const std::string_view name = commandLine.substr(start, end == std::string_view::npos ? end : end - start);
        std::string args;
        if (end != std::string_view::npos) {
            const size_t a = commandLine.find_first_not_of(" \t", end);
            if (a != std::string_view::npos)
                args = std::string(commandLine.substr(a));
            while (!args.empty() && args.back() == '\n')
                args.pop_back();
        }
        const std::string path = FindMacro(name, fileExt);
        if (path.empty()) {
            outcome.rc = 5;
            outcome.rc2 = kErrorProgramNotFound;
            return outcome;
        }

        if (LoadRegina() == nullptr) {
            outcome.rc = 20;
            outcome.rc2 = kErrorNotImplemented;
            return outcome;
        }
        // Must follow the check above, because Regina() dereferences the table without testing it.
        RegisterExits();
        // Regina refuses to start a macro with a halt exit in the list, so a
        // halt is checked by the command exit, at the macro's next command.
        RXSYSEXIT exits[2];
        exits[0].sysexit_name = const_cast<char *>(kCommandExit);
        exits[0].sysexit_code = RXCMD;
        exits[1].sysexit_name = nullptr;
        exits[1].sysexit_code = RXENDLST;

        RXSTRING arg;
        MAKERXSTRING(arg, args.data(), args.size());
        RXSTRING result;
        // A null result string makes the interpreter allocate one, which is freed below after its
        // text is copied.
        MAKERXSTRING(result, nullptr, 0);
        SHORT rc = 0;
        const std::string env(host.empty() ? "REXX" : host);
        MacroControl local;
        // Without a caller's control, a local one that nobody halts stands in.
        tCurrent = control ? control : &local;
        // An empty argument string is passed as no argument at all, so ARG() in the macro returns
        // 0.
        const APIRET status = Regina().RexxStart(args.empty() ? 0 : 1, args.empty() ? nullptr : &arg, path.c_str(), nullptr,
                                        env.c_str(), RXCOMMAND, exits, &rc, &result);
        tCurrent = nullptr;
        std::string text;
        if (result.strptr != nullptr) {
            text.assign(result.strptr, result.strlength);
            Regina().RexxFreeMemory(result.strptr);
        }
        if (static_cast<LONG>(status) < 0) {
            // A syntax or run-time error: its number is the secondary code.
            outcome.rc = 20;
            // The interpreter returns the error number negated: a status of -40 gives rc2 40.
            outcome.rc2 = -static_cast<LONG>(status);
        } else if (status != 0) {
            outcome.rc = 20;
            outcome.rc2 = static_cast<int32_t>(status);
        } else {
            char *endp = nullptr;
            const long number = text.empty() ? 0 : std::strtol(text.c_str(), &endp, 10);
            // The whole text must be a number: "5" gives rc 5, while "5 songs" stops at the blank
            // and is kept as the result with rc 0. With wantResult, "5" is kept as text too.
            if (!wantResult && !text.empty() && endp != nullptr && *endp == '\0') {
                outcome.rc = static_cast<int32_t>(number);
            } else {
                outcome.rc = 0;
                outcome.result = std::move(text);
            }
        }
    } catch (...) {
        // The method is noexcept, so an exception, such as a failed allocation, has to end here as
        // an outcome.
        outcome.rc = 20;
        outcome.rc2 = kErrorNoFreeStore;
    }
    return outcome;
}

std::string FindMacroFile(std::string_view name) noexcept
{
    try {
        // With this extension the second and third candidates are the same name, so only "name"
        // and "name.rexx" are really tried.
        return FindMacro(name, "rexx");
    } catch (...) {
        return {};
    }
}

MacroOutcome RunMacro(std::string_view commandLine, std::string_view host, std::string_view fileExt,
                      bool wantResult) noexcept
{
    // With no control passed, the macro cannot be halted from outside and runs until it ends by
    // itself.
    return RunMacroControlled(commandLine, host, fileExt, wantResult, nullptr);
}

} // namespace rexx
