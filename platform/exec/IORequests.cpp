// IO requests and the device registry. Devices complete requests by
// replying them; CheckIO and WaitIO read the reply mark under the reply
// port's lock, which ReplyMsg sets it under.
#include "platform/exec/ExecInternal.h"

namespace exec {

namespace {

// Keeps a table of devices by name and drives requests through the callbacks each device supplied.
// OpenDevice binds a request to a device; SendIO marks it NT_MESSAGE and passes it to beginIO, and
// the reply changes that mark, which CheckIO, WaitIO and AbortIO test. The registry lock guards
// the table and open counts, the reply port's lock guards the mark, and callbacks are called with
// neither held here.
Device *FindDevice(ExecState &st, std::string_view name) noexcept
{
    for (auto &d : st.devices) {
        if (d->name == name) {
            return d->dev.get();
        }
    }
    return nullptr;
}

// Anything but NT_MESSAGE counts as done, so a request that was opened but not yet sent is done
// too.
bool IsDone(IORequest *req) noexcept
{
    MsgPort *port = req->mn_ReplyPort;
    if (!port) {
        return req->ln_Type != NT_MESSAGE;
    }
    std::lock_guard g(port->mp_Lock);
    return req->ln_Type != NT_MESSAGE;
}

} // namespace

bool AddDevice(std::string_view name, uint16_t version, const DeviceOps &ops) noexcept
{
    // SendIO calls beginIO without testing it, so it is required; open, close and abortIO may be
    // null.
    if (name.empty() || !ops.beginIO) {
        return false;
    }
    ExecState &st = State();
    std::lock_guard g(st.lock);
    if (FindDevice(st, name)) {
        return false;
    }
    try {
        auto rec = std::make_unique<DeviceRecord>();
        rec->name.assign(name);
        rec->dev = std::make_unique<Device>();
        rec->dev->ln_Type = NT_DEVICE;
        // Points into the record's own string. The record sits on the heap, so growth of the
        // vector leaves the pointer valid.
        rec->dev->ln_Name = rec->name.c_str();
        rec->dev->lib_Version = version;
        rec->dev->dd_Ops = ops;
        rec->mainInterface.Data_LibBase = rec->dev.get();
        rec->mainInterface.Data_Name = "main";
        rec->mainInterface.Data_Version = 1;
        st.devices.push_back(std::move(rec));
    } catch (...) {
        return false;
    }
    return true;
}

int OpenDevice(std::string_view name, uint32_t unit, IORequest *req, uint32_t flags) noexcept
{
    if (!req) {
        return IOERR_OPENFAIL;
    }
    ExecState &st = State();
    Device *dev;
    {
        // Released before the open callback, since this mutex is not recursive and the callback
        // may use the registry.
        std::lock_guard g(st.lock);
        dev = FindDevice(st, name);
    }
    // A failed open leaves this null, which CloseDevice ignores and SendIO answers with
    // IOERR_OPENFAIL.
    req->io_Device = nullptr;
    req->io_Error = 0;
    if (!dev) {
        req->io_Error = IOERR_OPENFAIL;
        return IOERR_OPENFAIL;
    }
    req->io_UnitNumber = unit;
    req->ln_Type = NT_REPLYMSG; // not in flight
    if (dev->dd_Ops.open) {
        const int err = dev->dd_Ops.open(req, unit, flags);
        if (err != 0) {
            req->io_Error = static_cast<int8_t>(err);
            return err;
        }
    }
    req->io_Device = dev;
    {
        std::lock_guard g(st.lock);
        ++dev->lib_OpenCnt;
    }
    return 0;
}

void CloseDevice(IORequest *req) noexcept
{
    if (!req || !req->io_Device) {
        return;
    }
    Device *dev = req->io_Device;
    if (dev->dd_Ops.close) {
        dev->dd_Ops.close(req);
    }
    {
        std::lock_guard g(State().lock);
        --dev->lib_OpenCnt;
    }
    req->io_Device = nullptr;
    req->io_Unit = nullptr;
}

void SendIO(IORequest *req) noexcept
{
    req->io_Flags = 0;
    req->io_Error = 0;
    if (!req->io_Device) {
        req->io_Error = IOERR_OPENFAIL;
        ReplyMsg(req);
        return;
    }
    // The mark must precede beginIO: a device may reply before beginIO returns, and marking later
    // would overwrite that reply and leave WaitIO waiting.
    if (req->mn_ReplyPort) {
        std::lock_guard g(req->mn_ReplyPort->mp_Lock);
        req->ln_Type = NT_MESSAGE;
    } else {
        req->ln_Type = NT_MESSAGE;
    }
    req->io_Device->dd_Ops.beginIO(req);
}

int DoIO(IORequest *req) noexcept
{
    SendIO(req);
    return WaitIO(req);
}

bool CheckIO(IORequest *req) noexcept
{
    return !req || IsDone(req);
}

int WaitIO(IORequest *req) noexcept
{
    MsgPort *port = req->mn_ReplyPort;
    if (!port) {
        return req->io_Error;
    }
    for (;;) {
        {
            std::lock_guard g(port->mp_Lock);
            if (req->ln_Type != NT_MESSAGE) {
                // Replied: take it off the port if it is still queued there.
                Remove(req);
                return req->io_Error;
            }
        }
        // A reply arriving after the unlock leaves its signal pending, so this returns at once.
        // The bit may also stand for another message, hence the loop.
        Wait(PortSignalMask(port));
    }
}

void AbortIO(IORequest *req) noexcept
{
    // The request can complete between this test and the callback, so abortIO may receive one
    // already replied.
    if (!req || !req->io_Device || IsDone(req)) {
        return;
    }
    if (req->io_Device->dd_Ops.abortIO) {
        req->io_Device->dd_Ops.abortIO(req);
    }
}

} // namespace exec
