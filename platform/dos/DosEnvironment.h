// Variables, notification, arguments, programs and time (part of Dos.h).
#pragma once

#include "platform/dos/DosFiles.h"
#include "platform/exec/ExecPorts.h"
#include "platform/exec/ExecTasks.h"

namespace dos {

// ---- Variables -----------------------------------------------------------

inline constexpr uint32_t GVF_GLOBAL_ONLY = 0x100;
inline constexpr uint32_t GVF_LOCAL_ONLY = 0x200;
inline constexpr uint32_t GVF_BINARY_VAR = 0x400;
inline constexpr uint32_t GVF_DONT_NULL_TERM = 0x800;
inline constexpr uint32_t GVF_SAVE_VAR = 0x1000;

// Local variables live in this program; global ones are files under ENV:
// (names may hold "/", never "..", ":" or a leading "/"). Flags 0 looks
// local then global. A text variable ends at its first line feed unless
// GVF_BINARY_VAR. The value is cut to size - 1 and NUL-terminated; returns
// the characters stored, or -1 (IoErr ERROR_OBJECT_NOT_FOUND). A global
// one's file is read as OpenInputFile reads: a FIFO, a device or a folder
// there is refused at once (-1, IoErr ERROR_OBJECT_WRONG_TYPE), as is one
// above 16 MB (ERROR_OBJECT_TOO_LARGE). IoErr holds the full length after
// success.
[[nodiscard]] int32_t GetVar(std::string_view name, char *buffer, int32_t size, uint32_t flags) noexcept;
[[nodiscard]] std::optional<std::string> GetVar(std::string_view name, uint32_t flags) noexcept;
// Sets a variable (global unless GVF_LOCAL_ONLY); GVF_SAVE_VAR also writes
// it under ENVARC:. Files are replaced whole (write then rename).
[[nodiscard]] bool SetVar(std::string_view name, std::string_view value, uint32_t flags) noexcept;
// Deletes it; GVF_SAVE_VAR also deletes the ENVARC: copy.
bool DeleteVar(std::string_view name, uint32_t flags) noexcept;

// ---- Notification --------------------------------------------------------

inline constexpr uint32_t NRF_SEND_MESSAGE = 1u << 0;
inline constexpr uint32_t NRF_SEND_SIGNAL = 1u << 1;
inline constexpr uint32_t NOTIFY_CLASS = 0x40000000;
inline constexpr uint16_t NOTIFY_CODE = 0x1234;

// What to watch and whom to tell. The caller owns it and keeps it alive
// (and unmoved) from StartNotify until EndNotify.
struct NotifyRequest {
    std::string nr_Name;              // the file (Amiga-style or Linux name)
    uintptr_t nr_UserData = 0;        // handed back in each message
    uint32_t nr_Flags = 0;            // NRF_SEND_MESSAGE or NRF_SEND_SIGNAL
    exec::MsgPort *nr_Port = nullptr; // NRF_SEND_MESSAGE
    exec::Task *nr_Task = nullptr;    // NRF_SEND_SIGNAL
    uint8_t nr_SignalNum = 0;         // NRF_SEND_SIGNAL
    bool active = false;              // the service's own
};

// Put on nr_Port for each change; the receiver replies it (ReplyMsg), which
// frees it.
struct NotifyMessage : exec::Message {
    uint32_t nm_Class = NOTIFY_CLASS;
    uint16_t nm_Code = NOTIFY_CODE;
    NotifyRequest *nm_NReq = nullptr;
    uintptr_t nm_UserData = 0; // a copy of nm_NReq->nr_UserData
};

// Watches the file's drawer, so that a write in place (on close), a save by
// rename onto the name, and a delete or rename away are all seen. One
// watcher thread serves every request. False (IoErr set) when the drawer
// does not exist, the request is already active or has no target.
[[nodiscard]] bool StartNotify(NotifyRequest *request) noexcept;
// Stops the request. When it returns, no message for it arrives any more:
// messages still queued on nr_Port and not yet taken are removed and freed.
void EndNotify(NotifyRequest *request) noexcept;

// ---- Arguments -----------------------------------------------------------

// One template entry's result.
struct ArgValue {
    bool given = false;             // appeared on the line (or /M got any)
    std::string text;               // plain, /K, /A, /F values
    bool on = false;                // /S
    int32_t number = 0;             // /N
    std::vector<std::string> list;  // /M
    std::vector<int32_t> numbers;   // /M/N
};

// The parsed arguments, one value per template entry in template order.
// Owns every string; FreeArgs or destruction releases them.
struct RDArgs {
    struct Item {
        std::vector<std::string> names; // "AQ", "AutoQuit"
        bool always = false, keyword = false, isSwitch = false;
        bool isNumber = false, multi = false, rest = false;
    };
    std::vector<Item> items;
    std::vector<ArgValue> values;

    // Accessors by template position; null/false/empty when not given.
    const char *Text(size_t index) const noexcept;
    bool Switch(size_t index) const noexcept;
    const int32_t *Number(size_t index) const noexcept;
    const std::vector<std::string> &Multi(size_t index) const noexcept;
    // Template position of a keyword (any alias, any case) or -1.
    int Find(std::string_view keyword) const noexcept;
};

// Parses an argument line (as a shell, ARexx or a tool type gives it; it
// ends at the first line feed) against a template such as
// "Name/M,UNIT=AhiUnit/K,AQ=AutoQuit/S". Quoted items may hold blanks and
// the escapes *" *N *E **. On failure returns nothing and sets IoErr
// (114-120).
[[nodiscard]] std::optional<RDArgs> ReadArgs(std::string_view tmpl, std::string_view line) noexcept;
// The same over an argument vector already split by a shell: each element
// is one item, taken literally (no quotes, no escapes); "KEY=value" in one
// element still names a keyword.
[[nodiscard]] std::optional<RDArgs> ReadArgs(std::string_view tmpl, std::span<const std::string> argv) noexcept;
void FreeArgs(RDArgs &args) noexcept;

// ---- Programs and time ---------------------------------------------------

enum class ProgramOutput { Nil, Inherit };

// Starts argv[0] with the arguments unchanged (no shell): a name with ":"
// or "/" goes through ResolvePath, a bare name is searched in PATH.
// Standard input is NIL:, standard output NIL: or the caller's, standard
// error the caller's. Returns at once; the child is reaped when it ends.
// False (with IoErr) when it could not be started.
[[nodiscard]] bool StartProgram(std::span<const std::string> argv, ProgramOutput output = ProgramOutput::Nil) noexcept;
// Starts and waits; the exit code, 128+signal when killed, -1 when it
// could not be started.
[[nodiscard]] int32_t RunProgram(std::span<const std::string> argv, ProgramOutput output = ProgramOutput::Nil) noexcept;

// What a program started with StartProgram (below) gets besides its
// arguments.
struct ProgramStart {
    ProgramOutput output = ProgramOutput::Nil;
    // It ends, as at a break, when the calling program ends by any means
    // (a kill included), once it has called EndWithStarter. The kernel
    // ties this to the calling thread: call from the program's main task.
    bool endsWithCaller = false;
    // Handed to it whole in a private, sealed memory file (no name on any
    // disk), taken there with TakeHandedBytes. Empty: none.
    std::string_view handedBytes;
};
// As above; false (IoErr set) also when the handed bytes cannot be put in
// a memory file.
[[nodiscard]] bool StartProgram(std::span<const std::string> argv, const ProgramStart &start) noexcept;
// In a started program, after ExecInit (so that the signal arrives as the
// break): when its starter asked for endsWithCaller, the break comes when
// that starter ends. False when the starter has ended already: the program
// should end at once. True otherwise, also for a program started by hand.
[[nodiscard]] bool EndWithStarter() noexcept;
// In a started program, before it starts threads: the bytes its starter
// handed to it, once (the memory file is closed and the variable that named
// it removed). Nothing when none were handed, when what the variable names
// is no sealed memory file of this program's, or when it holds more than
// limit bytes.
[[nodiscard]] std::optional<std::string> TakeHandedBytes(std::uint64_t limit) noexcept;

// The running program's own full path (for a restart), "" when unknown.
[[nodiscard]] std::string GetProgramName() noexcept;

inline constexpr int32_t TICKS_PER_SECOND = 50;
// Sleeps ticks fiftieths of a second.
void Delay(int32_t ticks) noexcept;
// The current time (local time zone) as a DateStampValue.
[[nodiscard]] DateStampValue DateStamp() noexcept;

} // namespace dos
