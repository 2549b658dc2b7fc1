// The player's ARexx host: its public port ("TARNVALE", or "TARNVALE.n"
// when that name is taken), the dispatch of command lines to the command
// table, the answers with RC, RC2, RESULT, VAR and STEM, the forwarding of
// unknown words to the "REXX" macro server, and the messages between
// instances. Everything runs in the main process.
//
// Command messages are exec packet messages (from this program or another
// one of the same user): packet.kind carries the action (class in the top
// 8 bits; RXCOMM, RXFF_RESULT), packet.command the command line; the answer
// goes into the message's reply.
#pragma once

#include "platform/exec/ExecInterProcess.h"
#include "platform/exec/ExecPorts.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kARexxBaseName = "TARNVALE";
inline constexpr std::string_view kHostClosingText = "Host closing down";

// How long the host waits for outstanding macros when it closes, and how
// long a send to another instance waits for the answer. A dead or stuck
// partner never hangs the player for longer.
inline constexpr std::chrono::seconds kMacroDrainLimit{10};
inline constexpr std::chrono::seconds kInstanceAnswerLimit{30};
// How often a wait that holds commands tells their senders so: well within
// the limit a sender waits for an answer (rx and the other instance: 30 s).
inline constexpr std::chrono::seconds kHeldSignInterval{5};

struct ARexxHost {
    exec::MsgPort *port = nullptr;
    std::string name;          // the public name the port took
    int32_t outstanding = 0;   // macros sent to "REXX" and not yet back
    uint32_t flags = 0;        // kHostPortGiven
    // Commands waiting for their macro, by the id of the forwarded message.
    std::map<uint64_t, exec::PacketMessage *> waiting;
};
inline constexpr uint32_t kHostPortGiven = 1u << 1;

// The host's own record, main process only.
struct ArexxHostState {
    // The instance number the port name took (0 for "TARNVALE", n for
    // "TARNVALE.n"); set by InitARexx.
    int32_t instanceNumber = 0;
    std::string partnerPortName{kARexxBaseName};
    std::string ownPortName;
    // Commands that came while a requester waited for the user, in their
    // order; they run before the port's next ones.
    std::deque<exec::Message *> held;
    int serving = 0;    // commands being carried out (a question may come inside one)
    std::chrono::steady_clock::time_point taken; // of the outermost
    std::vector<exec::Message *> carried;        // those commands, the outermost first
    std::chrono::steady_clock::time_point lastSign; // SignHeldCommands
    // KeepOpensAtClose: the OPENs that reach the closing host are kept, and
    // the names of the last one.
    bool keepOpens = false;
    std::vector<std::string> keptNames;
};
extern ArexxHostState ArexxHostRecord;

// Makes the host on a port of the calling task (or on `port`, which the
// host then never frees) under the first free name of baseName (empty:
// "TARNVALE"), atomically here and among this user's programs. Sets the
// instance number and appends it to the configuration file names. Null,
// with nothing left behind, when no port or name could be had.
[[nodiscard]] ARexxHost *InitARexx(std::string_view baseName, exec::MsgPort *port) noexcept;

// Answers or forwards the held commands, then every message waiting at
// the host's port; stops while the break signal is pending (the program
// ends, and FreeARexx answers what is left).
void HandleARexx(ARexxHost *host) noexcept;
// The same while a requester waits for the user: the commands with results
// (the queries) run as ever, and so do macros and their answers; every
// other command could change what the requester works on and is held, in
// order, for the next HandleARexx once the requester has gone.
void HandleARexxWhileModal(ARexxHost *host) noexcept;
// Commands held while a requester waited, not yet run.
[[nodiscard]] std::size_t ARexxCommandsHeld() noexcept;

// While an entry opens: runs every message at the host's port that only
// asks (STATUS, the GET commands), forwards to a macro or brings a macro's
// answer, whatever waits before it, and the commands that leave what plays
// as it is (kARexxDuringOpen) while no command is held before them. Every
// other command is held, in order, for HandleARexx; the first held one
// says what becomes of the open: it waits for it (kARexxAfterOpen,
// CommandWaits) or ends it (every other command, EndsOpen).
enum class OpenServe { Served, CommandWaits, EndsOpen };
[[nodiscard]] OpenServe ServeARexxWhileOpening(ARexxHost *host) noexcept;
// Tells the senders of the held commands and of those being carried out
// that the player still holds them (exec::KeepSenderWaiting), at most once
// a second; a wait of the main task that holds commands calls it at least
// every kHeldSignInterval. The senders of commands waiting for a macro
// are not told: a macro that hangs must not keep them forever.
void SignHeldCommands() noexcept;
// While the user interface starts: answers the queries at the head of the
// host's port that the start does not change (kARexxStartQuery). True when
// another message waits at the head; it and everything after it stay, in
// their order, for the main loop.
[[nodiscard]] bool AnswerStartQueries(ARexxHost *host) noexcept;
// True while a command from the port is being carried out: its sender
// waits for the answer.
[[nodiscard]] bool ARexxCommandWaits() noexcept;
// When the command being carried out (the outermost one) was taken.
[[nodiscard]] std::chrono::steady_clock::time_point ARexxCommandTaken() noexcept;
// The signal of the host's port; 0 without a host.
[[nodiscard]] uint32_t ARexxPortMask(const ARexxHost *host) noexcept;

// Withdraws the name, waits (at most kMacroDrainLimit) for forwarded
// macros and answers their commands, answers everything else 20 "Host
// closing down" (an OPEN kept, below, RC 0), frees the host. Null is
// ignored.
void FreeARexx(ARexxHost *host) noexcept;
// For a player that will start anew with the files of an OPEN that comes
// as it ends: FreeARexx answers each OPEN held or waiting at the port as
// it withdraws the name RC 0 (its arguments read as the command reads
// them; a bad line gets the parser's RC 10) and keeps the names of the
// last one, which TakeKeptOpenNames hands out once (empty when none came,
// or the last had no names). Off again when taken.
void KeepOpensAtClose() noexcept;
[[nodiscard]] std::vector<std::string> TakeKeptOpenNames() noexcept;

// The one way a command is answered. With RXFF_RESULT: primary 0 puts the
// result (if any) into RESULT; a positive primary sets the sender's RC2 to
// the secondary number. Without: RC and RC2 go back as numbers. The
// message must not be touched afterwards.
void ReplyARexxMsg(exec::Message *msg, int32_t primary, int32_t secondary,
                   const char *result) noexcept;
// The same for a failure whose RC2 is a text ("Command disabled", "Host
// closing down"): RC is primary made positive, the sender's RC2 the text.
void ReplyARexxMsg(exec::Message *msg, int32_t primary, std::string_view secondaryText) noexcept;

// Sends one command line to another instance's public port and waits at
// most kInstanceAnswerLimit for the answer: its result ("" for none) when
// RC was 0, nothing when RC was not 0, the port is missing or did not
// answer in time. The instance's own port is never a target (it could
// only be answered by the loop that is waiting).
[[nodiscard]] std::optional<std::string> SendCommandToInstance(std::string_view portName,
                                                               std::string_view command) noexcept;
// The same with what became of it, waiting at most `limit` (counted from
// the instance's last word that it still holds the command).
enum class InstanceAnswer {
    Answered, // RC 0; its result ("" for none) in *result when given
    NoPort,   // no such port: its player has ended
    Closing,  // 20 "Host closing down": its player is ending
    Refused,  // another RC, or the own port named
    Broken,   // the call broke: no answer came back (its player may be ending)
    NoAnswer, // none within the limit
};
[[nodiscard]] InstanceAnswer SendToInstance(std::string_view portName, std::string_view command,
                                            std::chrono::milliseconds limit,
                                            std::string *result = nullptr) noexcept;

// "TARNVALE" in later instances, "TARNVALE.1" in the first one; set by the
// start-up before InitARexx.
[[nodiscard]] const std::string &PartnerPortName() noexcept;
void SetPartnerPortName(std::string_view name) noexcept;

// A private port of the calling task with a name (not made public) and a
// priority; null when none could be made. DeletePort frees it; null is
// ignored.
[[nodiscard]] exec::MsgPort *CreatePort(const char *name, int priority) noexcept;
void DeletePort(exec::MsgPort *port) noexcept;
