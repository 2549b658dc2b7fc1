// The bytes between programs: frames, packets and replies.
#include "platform/exec/PublicPortInternal.h"

namespace exec {

namespace {

// --- wire format ----------------------------------------------------------
// A frame is a 32-bit length and the payload; numbers are little-endian.

void PutU32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

void PutU64(std::string &out, uint64_t v)
{
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

void PutStr(std::string &out, std::string_view s)
{
    PutU32(out, static_cast<uint32_t>(s.size()));
    out.append(s);
}

struct Reader {
    std::string_view in;
    bool ok = true;

    uint64_t Get(int bytes) noexcept
    {
        if (in.size() < static_cast<std::size_t>(bytes)) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v |= uint64_t(static_cast<unsigned char>(in[i])) << (8 * i);
        }
        in.remove_prefix(static_cast<std::size_t>(bytes));
        return v;
    }
    uint32_t U32() noexcept { return static_cast<uint32_t>(Get(4)); }
    std::string Str()
    {
        const uint32_t len = U32();
        if (!ok || in.size() < len) {
            ok = false;
            return {};
        }
        std::string s(in.substr(0, len));
        in.remove_prefix(len);
        return s;
    }
    // A count of items of at least `minSize` bytes each that can still be in
    // the input, so a damaged count cannot make us allocate wildly.
    uint32_t Count(std::size_t minSize) noexcept
    {
        const uint32_t n = U32();
        if (!ok || n > in.size() / minSize) {
            ok = false;
            return 0;
        }
        return n;
    }
};

} // namespace

std::string Frame(std::string payload)
{
    std::string out;
    out.reserve(payload.size() + 4);
    PutU32(out, static_cast<uint32_t>(payload.size()));
    out += payload;
    return out;
}

// Takes one complete frame off the front of `buf`. 1: got one, 0: need
// more bytes, -1: the stream is damaged.
int TakeFrame(std::string &buf, std::string &payload)
{
    if (buf.size() < 4) {
        return 0;
    }
    Reader r{std::string_view(buf).substr(0, 4)};
    const uint32_t len = r.U32();
    if (len > kMaxFrame) {
        return -1;
    }
    if (buf.size() < 4 + std::size_t{len}) {
        return 0;
    }
    payload.assign(buf, 4, len);
    buf.erase(0, 4 + std::size_t{len});
    return 1;
}

// The bytes of the first frame in buf with its length word (0 while unknown).
std::size_t FirstFrameBytes(const std::string &buf) noexcept
{
    if (buf.size() < 4) {
        return 0;
    }
    Reader r{std::string_view(buf).substr(0, 4)};
    const uint32_t len = r.U32();
    return len > kMaxFrame ? 0 : 4 + std::size_t{len};
}

namespace {

// A packet and a reply both end in their numbers and the count of the
// descriptors that travel beside the frame.
void PutTail(std::string &out, const std::vector<int64_t> &numbers, std::size_t fds)
{
    PutU32(out, static_cast<uint32_t>(numbers.size()));
    for (int64_t v : numbers) {
        PutU64(out, static_cast<uint64_t>(v));
    }
    PutU32(out, static_cast<uint32_t>(fds));
}

} // namespace

std::string EncodePacket(uint32_t id, const PortPacket &packet)
{
    std::string out;
    out.push_back('P');
    PutU32(out, id);
    PutU32(out, packet.kind);
    PutStr(out, packet.command);
    PutU32(out, static_cast<uint32_t>(packet.strings.size()));
    for (const auto &s : packet.strings) {
        PutStr(out, s);
    }
    PutTail(out, packet.numbers, packet.fds.size());
    return out;
}

namespace {

// Takes the frame's descriptors off the front of the queue.
bool ClaimFds(uint32_t count, FdQueue *queue, std::vector<SharedFd> &out)
{
    if (count > kMaxPortDescriptors || (count > 0 && (!queue || queue->size() < count))) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        out.push_back(std::move(queue->front()));
        queue->pop_front();
    }
    return true;
}

// The tail PutTail writes; false when the frame is short or longer than
// that, or its descriptors are not there.
bool ReadTail(Reader &r, std::vector<int64_t> &numbers, FdQueue *fds, std::vector<SharedFd> &claimed)
{
    const uint32_t nn = r.Count(8);
    for (uint32_t i = 0; i < nn && r.ok; ++i) {
        numbers.push_back(static_cast<int64_t>(r.Get(8)));
    }
    const uint32_t nf = r.U32();
    return r.ok && r.in.empty() && ClaimFds(nf, fds, claimed);
}

} // namespace

bool DecodePacket(std::string_view bytes, uint32_t &id, PortPacket &packet, FdQueue *fds)
{
    if (bytes.empty() || bytes[0] != 'P') {
        return false;
    }
    Reader r{bytes.substr(1)};
    id = r.U32();
    PortPacket p;
    p.kind = r.U32();
    p.command = r.Str();
    const uint32_t ns = r.Count(4);
    for (uint32_t i = 0; i < ns && r.ok; ++i) {
        p.strings.push_back(r.Str());
    }
    if (!ReadTail(r, p.numbers, fds, p.fds)) {
        return false;
    }
    packet = std::move(p);
    return true;
}

std::string EncodeReply(uint32_t id, int status, const PortReply &reply)
{
    std::string out;
    out.push_back('R');
    PutU32(out, id);
    PutU32(out, static_cast<uint32_t>(status));
    PutU32(out, static_cast<uint32_t>(reply.rc));
    PutU32(out, static_cast<uint32_t>(reply.rc2));
    PutStr(out, reply.result);
    PutU32(out, static_cast<uint32_t>(reply.vars.size()));
    for (const auto &[name, value] : reply.vars) {
        PutStr(out, name);
        PutStr(out, value);
    }
    PutTail(out, reply.numbers, reply.fds.size());
    return out;
}

bool DecodeReply(std::string_view bytes, uint32_t &id, int &status, PortReply &reply, FdQueue *fds)
{
    if (bytes.empty() || bytes[0] != 'R') {
        return false;
    }
    Reader r{bytes.substr(1)};
    id = r.U32();
    status = static_cast<int>(r.U32());
    PortReply p;
    p.rc = static_cast<int32_t>(r.U32());
    p.rc2 = static_cast<int32_t>(r.U32());
    p.result = r.Str();
    const uint32_t nv = r.Count(8);
    for (uint32_t i = 0; i < nv && r.ok; ++i) {
        std::string name = r.Str();
        std::string value = r.Str();
        p.vars.emplace_back(std::move(name), std::move(value));
    }
    if (!ReadTail(r, p.numbers, fds, p.fds)) {
        return false;
    }
    reply = std::move(p);
    return true;
}

// A sign from the port's owner that it still holds packet `id`: it goes to
// the sender between the packet and its reply, as often as the owner gives it.
std::string EncodeHeld(uint32_t id)
{
    std::string out;
    out.push_back('H');
    PutU32(out, id);
    return out;
}

bool DecodeHeld(std::string_view bytes, uint32_t &id)
{
    if (bytes.empty() || bytes[0] != 'H') {
        return false;
    }
    Reader r{bytes.substr(1)};
    id = r.U32();
    return r.ok && r.in.empty();
}

} // namespace exec
