// The ARexx host: naming, dispatch, answers and the sends between
// instances.
#include "player/main/commands/ArexxHost.h"

#include "player/main/commands/ArexxCommands.h"
#include "player/main/commands/ArexxMacros.h"
#include "player/main/state/Config.h"
#include "platform/dos/Dos.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

ArexxHostState ArexxHostRecord;

namespace {

// The command word is kept in a fixed buffer of this size and stem
// variable names in one of kStemNameLimit; longer ones are cut.
constexpr std::size_t kWordLimit = 256;
constexpr std::size_t kStemNameLimit = 524;
// Signs to the senders of held commands go out at most this often, however
// often the waits that give them wake.
constexpr auto kHeldSignGap = std::chrono::seconds(1);

std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool WantsResult(const exec::PacketMessage *pm) noexcept
{
    return (pm->packet.kind & kRXFF_RESULT) != 0;
}

// The variables a command's results make, in template order.
struct ResultVars {
    std::vector<std::pair<std::string, std::string>> vars;
    std::string joined;
};

ResultVars BuildResultVars(std::string_view resultTemplate, std::string_view stem,
                           const ARexxCall &call)
{
    ResultVars out;
    std::size_t slot = 0;
    std::size_t pos = 0;
    auto add = [&](std::string name, std::string value) {
        if (name.size() > kStemNameLimit - 1)
            name.resize(kStemNameLimit - 1);
        if (!out.joined.empty() || !out.vars.empty())
            out.joined += ' ';
        out.joined += value;
        out.vars.emplace_back(std::move(name), std::move(value));
    };
    while (pos <= resultTemplate.size() && slot < call.results.size()) {
        std::size_t comma = resultTemplate.find(',', pos);
        if (comma == std::string_view::npos)
            comma = resultTemplate.size();
        std::string_view item = resultTemplate.substr(pos, comma - pos);
        pos = comma + 1;
        const std::size_t slash = item.find('/');
        const std::string_view name = item.substr(0, slash);
        const std::string_view options = slash == std::string_view::npos ? "" : item.substr(slash);
        const bool number = options.find("/N") != std::string_view::npos ||
                            options.find("/n") != std::string_view::npos;
        const bool multi = options.find("/M") != std::string_view::npos ||
                           options.find("/m") != std::string_view::npos;
        const ARexxResultSlot &value = call.results[slot++];
        if (!value.set)
            continue;
        const std::string base = std::string(stem) + std::string(name);
        if (multi) {
            add(base + ".COUNT", std::to_string(value.values.size()));
            for (std::size_t i = 0; i < value.values.size(); ++i)
                add(base + "." + std::to_string(i), value.values[i]);
        } else if (number) {
            add(base, std::to_string(value.number));
        } else {
            add(base, value.text);
        }
    }
    return out;
}

// Sends the results as the command's answer: into VAR, into the STEM
// variables, or as RESULT.
void DeliverResults(exec::PacketMessage *pm, const ARexxCommand &row, const dos::RDArgs &args,
                    const ARexxCall &call)
{
    const char *var = args.Text(0);
    const char *stemText = args.Text(1);
    std::string stem = stemText ? Upper(stemText) : std::string();
    if (stem.size() > kStemNameLimit - 1)
        stem.resize(kStemNameLimit - 1);
    ResultVars built = BuildResultVars(row.results, stem, call);
    if (var) {
        std::string name = Upper(var);
        if (name.empty())
            name = "RESULT";
        if (!SetRexxVarFromMsg(pm, name, built.joined)) {
            ReplyARexxMsg(pm, -10, "Unable to set Rexx variable");
            return;
        }
        ReplyARexxMsg(pm, 0, 0, nullptr);
    } else if (stemText) {
        for (auto &[name, value] : built.vars) {
            if (!SetRexxVarFromMsg(pm, name, value)) {
                ReplyARexxMsg(pm, -10, "Unable to set Rexx variable");
                return;
            }
        }
        ReplyARexxMsg(pm, 0, 0, nullptr);
    } else {
        ReplyARexxMsg(pm, 0, 0, built.joined.c_str());
    }
}

void RunCommand(const ARexxCommand &row, exec::PacketMessage *pm, std::string_view arguments)
{
    if (!(row.flags & kARexxEnabled)) {
        ReplyARexxMsg(pm, -10, "Command disabled");
        return;
    }
    std::string tmpl;
    if (row.results)
        tmpl = "VAR/K,STEM/K";
    if (row.tmpl) {
        if (!tmpl.empty())
            tmpl += ',';
        tmpl += row.tmpl;
    }
    ARexxCall call;
    std::optional<dos::RDArgs> args;
    if (!tmpl.empty()) {
        std::string line(arguments);
        line += '\n';
        args = dos::ReadArgs(tmpl, line);
        if (!args) {
            ReplyARexxMsg(pm, 10, dos::IoErr(), nullptr);
            return;
        }
        call.args = &*args;
        call.argBase = row.results ? 2 : 0;
    }
    row.handler(call);
    if (row.results && call.rc == 0 && WantsResult(pm))
        DeliverResults(pm, row, *args, call);
    else
        ReplyARexxMsg(pm, call.rc, call.rc2, nullptr);
}

std::size_t WordEnd(const std::string &line) noexcept
{
    const std::size_t end = line.find_first_of(" \n");
    return end == std::string::npos ? line.size() : end;
}

std::string CommandWord(const std::string &line)
{
    return line.substr(0, std::min(WordEnd(line), kWordLimit - 1));
}

// The arguments: the text after the command word and the blanks after it.
std::string_view CommandArguments(const std::string &line) noexcept
{
    std::size_t start = WordEnd(line);
    while (start < line.size() && line[start] == ' ')
        ++start;
    return std::string_view(line).substr(start);
}

exec::PacketMessage *AsCommand(exec::Message *msg) noexcept
{
    exec::PacketMessage *pm = exec::AsPacketMessage(msg);
    if (!pm || (pm->packet.kind & kRXActionClassMask) != kRXCOMM || pm->packet.command.empty())
        return nullptr;
    return pm;
}

// The row of a command of the table without results (one that acts on the
// player); null for anything else (answers, queries, macros).
enum class ActingRow { None, Found, Unknown };
ActingRow ActingCommand(exec::Message *msg, uint32_t &flags) noexcept
{
    const exec::PacketMessage *pm = AsCommand(msg);
    if (!pm)
        return ActingRow::None;
    try {
        const ARexxCommand *row = FindARexxCommand(CommandWord(pm->packet.command));
        if (row == nullptr || row->results != nullptr)
            return ActingRow::None;
        flags = row->flags;
        return ActingRow::Found;
    } catch (const std::bad_alloc &) {
        return ActingRow::Unknown; // left for the main loop, which answers it
    }
}

// What a message means to an open: answered meanwhile (Served), run after
// it (CommandWaits), or the end of it (EndsOpen).
OpenServe OpenOutcome(exec::Message *msg) noexcept
{
    uint32_t flags = 0;
    switch (ActingCommand(msg, flags)) {
    case ActingRow::None:
        return OpenServe::Served;
    case ActingRow::Found:
        if (flags & kARexxDuringOpen)
            return OpenServe::Served;
        return (flags & kARexxAfterOpen) ? OpenServe::CommandWaits : OpenServe::EndsOpen;
    case ActingRow::Unknown:
        break;
    }
    return OpenServe::EndsOpen;
}

void HoldCommand(exec::Message *msg) noexcept
{
    try {
        ArexxHostRecord.held.push_back(msg);
    } catch (const std::bad_alloc &) {
        ReplyARexxMsg(msg, 20, dos::ERROR_NO_FREE_STORE, nullptr);
    }
}

exec::Message *TakeHostMessage(ARexxHost *host) noexcept
{
    std::deque<exec::Message *> &held = ArexxHostRecord.held;
    if (held.empty())
        return exec::GetMsg(host->port);
    exec::Message *msg = held.front();
    held.pop_front();
    return msg;
}

// A query of the table that the user-interface start leaves as it is.
bool AnsweredDuringStart(exec::Message *msg) noexcept
{
    const exec::PacketMessage *pm = AsCommand(msg);
    if (!pm)
        return false;
    try {
        const ARexxCommand *row = FindARexxCommand(CommandWord(pm->packet.command));
        return row != nullptr && (row->flags & kARexxStartQuery) != 0;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

void Dispatch(ARexxHost *host, exec::PacketMessage *pm)
{
    const std::string &line = pm->packet.command;
    if (const ARexxCommand *row = FindARexxCommand(CommandWord(line))) {
        RunCommand(*row, pm, CommandArguments(line));
        return;
    }
    // Not ours: the macro of that name may know it. The sender waits until
    // the macro has ended.
    switch (ForwardToRexx(host, pm)) {
    case ForwardResult::Sent:
        return;
    case ForwardResult::NoServer:
    case ForwardResult::NotAName:
        ReplyARexxMsg(pm, 20, dos::ERROR_NOT_IMPLEMENTED, nullptr);
        return;
    case ForwardResult::NoMemory:
        ReplyARexxMsg(pm, 20, dos::ERROR_NO_FREE_STORE, nullptr);
        return;
    }
}

// One message taken off the host's port.
void HandleMessage(ARexxHost *host, exec::Message *msg)
{
    if (HandleRexxReply(host, msg))
        return;
    exec::PacketMessage *pm = AsCommand(msg);
    if (!pm) {
        exec::ReplyMsg(msg);
        return;
    }
    // The command's sender waits until it has been carried out; a wait
    // inside it tells the sender so (SignHeldCommands).
    struct Serving {
        explicit Serving(exec::Message *msg) noexcept : pushed(Push(msg))
        {
            if (ArexxHostRecord.serving++ == 0)
                ArexxHostRecord.taken = std::chrono::steady_clock::now();
        }
        ~Serving()
        {
            --ArexxHostRecord.serving;
            if (pushed)
                ArexxHostRecord.carried.pop_back();
        }
        static bool Push(exec::Message *msg) noexcept
        {
            try {
                ArexxHostRecord.carried.push_back(msg);
                return true;
            } catch (const std::bad_alloc &) {
                return false;
            }
        }
        const bool pushed;
    } serving(pm);
    try {
        Dispatch(host, pm);
    } catch (const std::bad_alloc &) {
        ReplyARexxMsg(pm, 20, dos::ERROR_NO_FREE_STORE, nullptr);
    }
}

// An OPEN at the close of a host that keeps them: answered RC 0 and its
// names kept (the last OPEN's list is the one that would play). False for
// every other message.
bool KeepOpen(exec::Message *msg) noexcept
{
    exec::PacketMessage *pm = AsCommand(msg);
    if (!pm || !ArexxHostRecord.keepOpens)
        return false;
    try {
        const std::string &line = pm->packet.command;
        const ARexxCommand *row = FindARexxCommand(CommandWord(line));
        if (row == nullptr || row->handler != ARexxOpen)
            return false;
        std::string arguments(CommandArguments(line));
        arguments += '\n';
        std::optional<dos::RDArgs> args = dos::ReadArgs(row->tmpl, arguments);
        if (!args) {
            ReplyARexxMsg(pm, 10, dos::IoErr(), nullptr);
            return true;
        }
        ArexxHostRecord.keptNames = args->Multi(0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    ReplyARexxMsg(pm, 0, 0, nullptr);
    return true;
}

void AnswerAtClose(exec::Message *msg) noexcept
{
    if (!KeepOpen(msg))
        ReplyARexxMsg(msg, -20, kHostClosingText);
}

} // namespace

const std::string &PartnerPortName() noexcept
{
    return ArexxHostRecord.partnerPortName;
}

void SetPartnerPortName(std::string_view name) noexcept
{
    try {
        // The partner's name lives in a 13-byte buffer.
        ArexxHostRecord.partnerPortName.assign(name.substr(0, 12));
    } catch (...) {
    }
}

ARexxHost *InitARexx(std::string_view baseName, exec::MsgPort *port) noexcept
{
    auto *host = new (std::nothrow) ARexxHost();
    if (!host)
        return nullptr;
    try {
        const std::string base(baseName.empty() ? kARexxBaseName : baseName);
        if (port) {
            host->port = port;
            host->flags |= kHostPortGiven;
        } else {
            host->port = exec::CreateMsgPort();
        }
        if (!host->port) {
            delete host;
            return nullptr;
        }
        // The claim is atomic among this user's programs: two instances
        // started together never take the same name.
        host->name = exec::ClaimPublicPort(host->port, base);
        if (host->name.empty()) {
            if (!(host->flags & kHostPortGiven))
                exec::DeleteMsgPort(host->port);
            delete host;
            return nullptr;
        }
        host->port->ln_Name = host->name.c_str();
        int32_t number = 0;
        if (host->name.size() > base.size() + 1)
            number = static_cast<int32_t>(std::strtol(host->name.c_str() + base.size() + 1, nullptr, 10));
        ArexxHostRecord.instanceNumber = number;
        ArexxHostRecord.ownPortName = host->name;
        SetConfigInstance(number);
        return host;
    } catch (...) {
        if (host->port && !(host->flags & kHostPortGiven))
            exec::DeleteMsgPort(host->port);
        delete host;
        return nullptr;
    }
}

void HandleARexx(ARexxHost *host) noexcept
{
    if (!host || !host->port)
        return;
    // A held command may open a requester, which holds what comes meanwhile.
    // The break that ends such a requester ends the program: what is left
    // is answered as the host closes, not run.
    while ((exec::SetSignal(0, 0) & exec::SIGBREAKF_CTRL_C) == 0) {
        exec::Message *msg = TakeHostMessage(host);
        if (!msg)
            break;
        HandleMessage(host, msg);
    }
}

OpenServe ServeARexxWhileOpening(ARexxHost *host) noexcept
{
    if (!host || !host->port)
        return OpenServe::Served;
    std::deque<exec::Message *> &held = ArexxHostRecord.held;
    while (!held.empty() && OpenOutcome(held.front()) == OpenServe::Served) {
        exec::Message *msg = held.front();
        held.pop_front();
        HandleMessage(host, msg);
    }
    // A question is answered whatever waits before it; a command that acts
    // keeps its place after those held before it.
    while (exec::Message *msg = exec::GetMsg(host->port)) {
        uint32_t flags = 0;
        if (ActingCommand(msg, flags) == ActingRow::None ||
            (held.empty() && OpenOutcome(msg) == OpenServe::Served))
            HandleMessage(host, msg);
        else
            HoldCommand(msg);
    }
    return held.empty() ? OpenServe::Served : OpenOutcome(held.front());
}

bool AnswerStartQueries(ARexxHost *host) noexcept
{
    if (!host || !host->port)
        return false;
    if (!ArexxHostRecord.held.empty())
        return true;
    while (exec::Message *head = exec::WaitPortFor(host->port, std::chrono::microseconds(0))) {
        if (!AnsweredDuringStart(head))
            return true;
        HandleMessage(host, exec::GetMsg(host->port));
    }
    return false;
}

bool ARexxCommandWaits() noexcept
{
    return ArexxHostRecord.serving > 0;
}

std::chrono::steady_clock::time_point ARexxCommandTaken() noexcept
{
    return ArexxHostRecord.taken;
}

uint32_t ARexxPortMask(const ARexxHost *host) noexcept
{
    return host ? exec::PortSignalMask(host->port) : 0u;
}

void HandleARexxWhileModal(ARexxHost *host) noexcept
{
    if (!host || !host->port)
        return;
    while (exec::Message *msg = exec::GetMsg(host->port)) {
        uint32_t flags = 0;
        if (ActingCommand(msg, flags) == ActingRow::None)
            HandleMessage(host, msg);
        else
            HoldCommand(msg);
    }
}

void SignHeldCommands() noexcept
{
    ArexxHostState &st = ArexxHostRecord;
    const auto now = std::chrono::steady_clock::now();
    if (now - st.lastSign < kHeldSignGap)
        return;
    st.lastSign = now;
    for (exec::Message *msg : st.held)
        exec::KeepSenderWaiting(msg);
    for (exec::Message *msg : st.carried)
        exec::KeepSenderWaiting(msg);
}

std::size_t ARexxCommandsHeld() noexcept
{
    return ArexxHostRecord.held.size();
}

void FreeARexx(ARexxHost *host) noexcept
{
    if (!host)
        return;
    const auto answerWaiting = [host] {
        for (exec::Message *msg : ArexxHostRecord.held)
            AnswerAtClose(msg);
        ArexxHostRecord.held.clear();
        while (exec::Message *msg = exec::GetMsg(host->port)) {
            if (!HandleRexxReply(host, msg))
                AnswerAtClose(msg);
        }
    };
    // Held commands and those at the port are answered while their senders
    // are still connected: taking the port away closes the connections.
    answerWaiting();
    exec::RemPort(host->port);
    // Another program's sender has lost its connection now and hears
    // nothing more: what it sends from here is not kept.
    ArexxHostRecord.keepOpens = false;
    // Macros still running may send commands back; those are refused, and
    // the commands that wait for a macro get its answer when it comes.
    const auto deadline = std::chrono::steady_clock::now() + kMacroDrainLimit;
    while (host->outstanding > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !exec::WaitPortFor(host->port, left))
            break;
        while (exec::Message *msg = exec::GetMsg(host->port)) {
            if (!HandleRexxReply(host, msg))
                AnswerAtClose(msg);
        }
    }
    AbandonRexxForwards(host);
    answerWaiting();
    if (!(host->flags & kHostPortGiven))
        exec::DeleteMsgPort(host->port);
    ArexxHostRecord.ownPortName.clear();
    delete host;
}

void KeepOpensAtClose() noexcept
{
    ArexxHostRecord.keepOpens = true;
    ArexxHostRecord.keptNames.clear();
}

std::vector<std::string> TakeKeptOpenNames() noexcept
{
    ArexxHostRecord.keepOpens = false;
    return std::exchange(ArexxHostRecord.keptNames, {});
}

void ReplyARexxMsg(exec::Message *msg, int32_t primary, int32_t secondary, const char *result) noexcept
{
    exec::PacketMessage *pm = exec::AsPacketMessage(msg);
    if (!pm) {
        exec::ReplyMsg(msg);
        return;
    }
    try {
        if (WantsResult(pm)) {
            if (primary == 0) {
                if (result)
                    pm->reply.result = result;
            } else {
                pm->reply.vars.emplace_back("RC2", std::to_string(secondary));
            }
            pm->reply.rc2 = 0;
        } else {
            pm->reply.rc2 = secondary;
        }
    } catch (...) {
    }
    pm->reply.rc = primary < 0 ? -primary : primary;
    exec::ReplyMsg(pm);
}

void ReplyARexxMsg(exec::Message *msg, int32_t primary, std::string_view secondaryText) noexcept
{
    exec::PacketMessage *pm = exec::AsPacketMessage(msg);
    if (!pm) {
        exec::ReplyMsg(msg);
        return;
    }
    // A text cannot travel as a number; the sender gets it in RC2 either way.
    try {
        pm->reply.vars.emplace_back("RC2", std::string(secondaryText));
    } catch (...) {
    }
    pm->reply.rc2 = 0;
    pm->reply.rc = primary < 0 ? -primary : primary;
    exec::ReplyMsg(pm);
}

std::optional<std::string> SendCommandToInstance(std::string_view portName,
                                                 std::string_view command) noexcept
{
    std::string result;
    if (SendToInstance(portName, command, kInstanceAnswerLimit, &result) != InstanceAnswer::Answered)
        return std::nullopt;
    return result;
}

InstanceAnswer SendToInstance(std::string_view portName, std::string_view command,
                              std::chrono::milliseconds limit, std::string *result) noexcept
{
    try {
        if (!ArexxHostRecord.ownPortName.empty() && portName == ArexxHostRecord.ownPortName)
            return InstanceAnswer::Refused;
        exec::PortPacket packet;
        packet.kind = kRXCOMM | kRXFF_RESULT | kRXFF_NOIO;
        packet.command = std::string(command);
        exec::PortReply reply;
        switch (exec::SendToPublicPort(portName, packet, reply, limit)) {
        case exec::PortCallResult::Ok:
            break;
        case exec::PortCallResult::NoPort:
            return InstanceAnswer::NoPort;
        case exec::PortCallResult::Timeout:
            return InstanceAnswer::NoAnswer;
        case exec::PortCallResult::Failed:
            return InstanceAnswer::Broken;
        }
        if (reply.rc == 0) {
            if (result)
                *result = std::move(reply.result);
            return InstanceAnswer::Answered;
        }
        // A host closing down says so in RC2; any other 20 is a refusal.
        const bool closing = reply.rc == 20 && std::any_of(reply.vars.begin(), reply.vars.end(), [](const auto &var) {
                                 return var.first == "RC2" && var.second == kHostClosingText;
                             });
        return closing ? InstanceAnswer::Closing : InstanceAnswer::Refused;
    } catch (...) {
        return InstanceAnswer::Refused;
    }
}

exec::MsgPort *CreatePort(const char *name, int priority) noexcept
{
    exec::MsgPort *port = exec::CreateMsgPort();
    if (!port)
        return nullptr;
    port->ln_Pri = static_cast<int8_t>(std::clamp(priority, -128, 127));
    if (name) {
        try {
            port->mp_Name = name;
            port->ln_Name = port->mp_Name.c_str();
        } catch (...) {
            exec::DeleteMsgPort(port);
            return nullptr;
        }
    }
    return port;
}

void DeletePort(exec::MsgPort *port) noexcept
{
    exec::DeleteMsgPort(port);
}
