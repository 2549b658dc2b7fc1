// Optional services (libraries) and IO requests (part of Exec.h).
#pragma once

#include "platform/exec/ExecSemaphores.h"

namespace exec {

// ---------------------------------------------------------------------------
// Optional services ("libraries") and their interfaces
//
// Services register under a name with a version; OpenLibrary hands out the
// record when it is registered, available and new enough, else nullptr, and
// the caller goes on without the feature.

struct Library : Node {
    uint16_t lib_Version = 0;
    uint16_t lib_Revision = 0;
    void *lib_Data = nullptr; // the service's own record or function table
    int lib_OpenCnt = 0;      // guarded by the registry
};

struct Interface {
    Library *Data_LibBase = nullptr;
    std::string Data_Name;
    uint32_t Data_Version = 0;
    void *Data_Functions = nullptr;
};

// Registers (or updates) a service. Returns false on bad arguments.
bool RegisterLibrary(std::string_view name, uint16_t version, uint16_t revision, void *data) noexcept;
// Adds an interface (e.g. "main", version 1) with its function table.
bool RegisterInterface(std::string_view libName, std::string_view ifaceName, uint32_t version,
                       void *functions) noexcept;
[[nodiscard]] Library *OpenLibrary(std::string_view name, uint32_t minVersion) noexcept;
// What OpenLibrary asks, from any thread; the default hands out the
// registered library with at least minVersion. The record must outlive its
// use (a static one); null goes back to the default.
struct LibraryOpener {
    Library *(*open)(std::string_view name, uint32_t minVersion) noexcept;
};
void InstallLibraryOpener(const LibraryOpener *opener) noexcept;
void CloseLibrary(Library *lib) noexcept;
// The named interface of an open library with at least `version`, or nullptr.
[[nodiscard]] Interface *GetInterface(Library *lib, std::string_view name, uint32_t version) noexcept;
void DropInterface(Interface *iface) noexcept;

// ---------------------------------------------------------------------------
// IO requests and devices
//
// A request is a message sent to a device. SendIO starts it; the device
// replies it to its reply port when done (io_Error 0 or an IOERR_* value).

constexpr int8_t IOERR_OPENFAIL = -1;
constexpr int8_t IOERR_ABORTED = -2;
constexpr int8_t IOERR_NOCMD = -3;
constexpr int8_t IOERR_BADLENGTH = -4;
constexpr int8_t IOERR_BADADDRESS = -5;
constexpr int8_t IOERR_UNITBUSY = -6;

constexpr uint16_t CMD_INVALID = 0;
constexpr uint16_t CMD_RESET = 1;
constexpr uint16_t CMD_READ = 2;
constexpr uint16_t CMD_WRITE = 3;
constexpr uint16_t CMD_UPDATE = 4;
constexpr uint16_t CMD_CLEAR = 5;
constexpr uint16_t CMD_STOP = 6;
constexpr uint16_t CMD_START = 7;
constexpr uint16_t CMD_FLUSH = 8;
constexpr uint16_t CMD_NONSTD = 9;

constexpr uint8_t IOF_QUICK = 1;

struct Device;

struct IORequest : Message {
    Device *io_Device = nullptr;
    void *io_Unit = nullptr;    // the device's own per-open record
    uint32_t io_UnitNumber = 0;
    uint16_t io_Command = CMD_INVALID;
    uint8_t io_Flags = 0;
    int8_t io_Error = 0;
};

struct IOStdReq : IORequest {
    uint32_t io_Actual = 0;
    uint32_t io_Length = 0;
    void *io_Data = nullptr;
    uint32_t io_Offset = 0;
};

// What a device plugs in. `beginIO` starts a request and arranges for it to
// be replied (ReplyMsg) when done, from any thread; `abortIO` makes a request
// in flight finish early with IOERR_ABORTED (it may be called for a request
// that has just finished). `open` returns 0 or an IOERR_* value. `expunge`
// stops the device's threads when the layer quits.
struct DeviceOps {
    int (*open)(IORequest *req, uint32_t unit, uint32_t flags) = nullptr;
    void (*close)(IORequest *req) = nullptr;
    void (*beginIO)(IORequest *req) = nullptr;
    void (*abortIO)(IORequest *req) = nullptr;
    void (*expunge)() = nullptr;
};

struct Device : Library {
    DeviceOps dd_Ops;
};

// Registers a device under its name ("timer.device", "ahi.device", ...).
bool AddDevice(std::string_view name, uint16_t version, const DeviceOps &ops) noexcept;

// A request record of `size` bytes (at least sizeof(IORequest)) bound to a
// reply port; `size` is checked against T. Free with DeleteIORequest.
template <typename T = IOStdReq>
[[nodiscard]] T *CreateIORequest(MsgPort *replyPort) noexcept
{
    T *req = new (std::nothrow) T();
    if (req) {
        req->mn_ReplyPort = replyPort;
        req->mn_Length = static_cast<uint16_t>(sizeof(T) > 0xFFFF ? 0xFFFF : sizeof(T));
    }
    return req;
}
template <typename T>
void DeleteIORequest(T *req) noexcept
{
    delete req;
}

// 0 on success (the request then names the device), else IOERR_OPENFAIL.
[[nodiscard]] int OpenDevice(std::string_view name, uint32_t unit, IORequest *req, uint32_t flags) noexcept;
void CloseDevice(IORequest *req) noexcept;
// Starts the request; it comes back on its reply port.
void SendIO(IORequest *req) noexcept;
// Starts the request and waits for it; returns io_Error.
int DoIO(IORequest *req) noexcept;
// True when the request is done (replied) or was never sent.
[[nodiscard]] bool CheckIO(IORequest *req) noexcept;
// Owner of the reply port only: waits for the request to complete, removes
// it from the reply port (also when it already arrived) and returns io_Error.
int WaitIO(IORequest *req) noexcept;
// Asks the device to finish the request early; collect it with WaitIO.
void AbortIO(IORequest *req) noexcept;

} // namespace exec
