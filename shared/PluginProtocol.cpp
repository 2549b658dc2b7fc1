// The plug-in port's segment layout and packets.
#include "shared/PluginProtocol.h"

#include <cstring>

namespace plugport {

namespace {

// Copying with memcpy asks no alignment of segment + offset. Unlike StoreWord it orders nothing
// for a concurrent reader, so it suits only a header that is complete before the segment is
// shared.
void PutWord(uint8_t *segment, uint32_t offset, uint32_t value) noexcept
{
    std::memcpy(segment + offset, &value, sizeof value);
}

uint32_t GetWord(const uint8_t *segment, uint32_t offset) noexcept
{
    uint32_t v;
    std::memcpy(&v, segment + offset, sizeof v);
    return v;
}

// The lower bound is tested first because the unsigned subtraction would wrap below the ring. With
// the default layout's right ring at 9280 and 8 slots of 1152 bytes, 10432 passes as entry 1,
// 10433 fails the remainder test, and 18496 fails as index 8.
bool IsEntry(uint32_t offset, uint32_t ring, uint32_t count, uint32_t bytes) noexcept
{
    return offset >= ring && (offset - ring) % bytes == 0 && (offset - ring) / bytes < count;
}

// Both ends are inclusive. The 64-bit parameters let a packet number be tested against UINT32_MAX
// before it is narrowed.
bool InRange(int64_t v, int64_t low, int64_t high) noexcept
{
    return v >= low && v <= high;
}

} // namespace

// Fills all 16 header words. The ring offsets and the size follow from the four counts, yet they
// are stored so that ReadSegmentHeader can recompute and compare them.
void WriteSegmentHeader(uint8_t *segment, const SegmentLayout &layout) noexcept
{
    PutWord(segment, header::kMagic, kSegmentMagic);
    PutWord(segment, header::kVersion, kProtocolVersion);
    PutWord(segment, header::kSize, layout.Size());
    PutWord(segment, header::kSlotBytes, kSlotBytes);
    PutWord(segment, header::kSlotCount, layout.slotCount);
    PutWord(segment, header::kLeftRing, layout.LeftRing());
    PutWord(segment, header::kRightRing, layout.RightRing());
    PutWord(segment, header::kSampleFrames, kSampleFrames);
    PutWord(segment, header::kSampleCount, layout.sampleCount);
    PutWord(segment, header::kSampleRing, layout.SampleRing());
    PutWord(segment, header::kTitleBytes, kTitleBytes);
    PutWord(segment, header::kTitleCount, layout.titleCount);
    PutWord(segment, header::kTitleRing, layout.TitleRing());
    PutWord(segment, header::kClientCount, layout.clientCount);
    PutWord(segment, header::kVariablesBytes, variables::kBlockBytes);
    PutWord(segment, header::kVariablesRing, layout.VariablesRing());
}

// Takes only the four counts from the segment; every other word must equal a constant or a value
// derived from those counts. The caller's layout is assigned last, so it is unchanged on false.
bool ReadSegmentHeader(const uint8_t *segment, std::size_t size, SegmentLayout &layout) noexcept
{
    // The size test must precede the first GetWord, as the header words fill bytes 0 to 63.
    if (!segment || size < kHeaderBytes || GetWord(segment, header::kMagic) != kSegmentMagic ||
        GetWord(segment, header::kVersion) != kProtocolVersion || GetWord(segment, header::kSlotBytes) != kSlotBytes ||
        GetWord(segment, header::kSampleFrames) != kSampleFrames ||
        GetWord(segment, header::kTitleBytes) != kTitleBytes ||
        GetWord(segment, header::kVariablesBytes) != variables::kBlockBytes) {
        return false;
    }
    SegmentLayout l;
    l.slotCount = GetWord(segment, header::kSlotCount);
    l.sampleCount = GetWord(segment, header::kSampleCount);
    l.titleCount = GetWord(segment, header::kTitleCount);
    l.clientCount = GetWord(segment, header::kClientCount);
    // Small counts keep the sums below far from overflowing.
    if (l.slotCount == 0 || l.slotCount > 256 || l.sampleCount == 0 || l.sampleCount > 256 || l.titleCount == 0 ||
        l.titleCount > 256 || l.clientCount == 0 || l.clientCount > 1024) {
        return false;
    }
    // The counts alone fix where each ring starts: 8 slots put the right ring at 64 + 8 * 1152 =
    // 9280. The buffer may be larger than the layout, never smaller.
    if (GetWord(segment, header::kLeftRing) != l.LeftRing() || GetWord(segment, header::kRightRing) != l.RightRing() ||
        GetWord(segment, header::kSampleRing) != l.SampleRing() ||
        GetWord(segment, header::kTitleRing) != l.TitleRing() ||
        GetWord(segment, header::kVariablesRing) != l.VariablesRing() ||
        GetWord(segment, header::kSize) != l.Size() || l.Size() > size) {
        return false;
    }
    layout = l;
    return true;
}

bool IsLeftSlot(const SegmentLayout &layout, uint32_t offset) noexcept
{
    return IsEntry(offset, layout.LeftRing(), layout.slotCount, kSlotBytes);
}

bool IsRightSlot(const SegmentLayout &layout, uint32_t offset) noexcept
{
    return IsEntry(offset, layout.RightRing(), layout.slotCount, kSlotBytes);
}

bool IsSampleWindow(const SegmentLayout &layout, uint32_t offset) noexcept
{
    return IsEntry(offset, layout.SampleRing(), layout.sampleCount, kSampleBytes);
}

// Offset 0 fails here, since the title ring starts beyond the header. A caller that takes 0 as "no
// title" has to test for it first.
bool IsTitleArea(const SegmentLayout &layout, uint32_t offset) noexcept
{
    return IsEntry(offset, layout.TitleRing(), layout.titleCount, kTitleBytes);
}

namespace {

// Length of the UTF-8 sequence at text[i], or 0 when there is none.
std::size_t Utf8Length(std::string_view text, std::size_t i) noexcept
{
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the
    // comparisons below.
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    if (c < 0x80)
        return 1;
    // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only begin overlong forms, and
    // 0xF5 upward would lie beyond U+10FFFF, so all of these yield 0.
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4;
    else
        return 0;
    // A sequence cut off by the end of the text counts as none; the loop below relies on this
    // bound when it reads text[i + k].
    if (i + n > text.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    return n;
}

} // namespace

// Stops at the first NUL, at the end of the text or at the first piece that does not fit. The
// limit counts text bytes only, so a caller that adds a NUL must leave room for it. If an
// allocation fails, what was built so far is returned.
std::string TitleAsUtf8(std::string_view text, std::size_t limit) noexcept
{
    std::string out;
    try {
        for (std::size_t i = 0; i < text.size() && text[i] != '\0';) {
            const std::size_t n = Utf8Length(text, i);
            char latin[2];
            std::string_view piece;
            if (n > 0) {
                piece = text.substr(i, n);
                i += n;
            } else {
                // Only this one byte is consumed, so the next is tried afresh as the start of a
                // sequence. The byte is at least 0x80 here, as ASCII always gives length 1; 0xE9
                // becomes 0xC3 0xA9.
                const auto c = static_cast<unsigned char>(text[i++]);
                latin[0] = static_cast<char>(0xC0 | (c >> 6));
                latin[1] = static_cast<char>(0x80 | (c & 0x3F));
                piece = std::string_view(latin, 2);
            }
            // A piece goes in whole or not at all: three ASCII letters and a two-byte character
            // cut to 4 leave the three letters. Stopping instead of skipping keeps the result an
            // unbroken beginning of the title.
            if (out.size() + piece.size() > limit)
                break;
            out.append(piece);
        }
    } catch (...) {
    }
    return out;
}

// The order of the numbers is the one DecodeRegisterPacket indexes. The wants go out uncut; the
// receiver reduces them to the level.
exec::PortPacket MakeRegisterPacket(uint32_t level, uint32_t wants, const exec::SharedFd &link)
{
    exec::PortPacket p;
    p.kind = kPacketRegister;
    p.numbers = {kProtocolVersion, level, wants};
    p.fds = {link};
    return p;
}

bool DecodeRegisterPacket(const exec::PortPacket &packet, Registration &out) noexcept
{
    // The element counts are tested before any element is read. The mask is widened to 64 bits so
    // that bits above the low 32 are refused too, instead of vanishing in a narrowing cast; wants
    // of 8 fails, as kAllWants is 7.
    if (packet.kind != kPacketRegister || !packet.command.empty() || !packet.strings.empty() ||
        packet.numbers.size() != 3 || packet.fds.size() != 1 || packet.numbers[0] != kProtocolVersion ||
        !InRange(packet.numbers[1], kMinLevel, kMaxLevel) || packet.numbers[2] < 0 ||
        (static_cast<uint64_t>(packet.numbers[2]) & ~uint64_t{kAllWants}) != 0 ||
        !exec::IsSignalLink(packet.fds[0].Get())) {
        return false;
    }
    out.level = static_cast<uint32_t>(packet.numbers[1]);
    // Asking for more than the level grants is no error: level 2 with wants 7 leaves 2,
    // kWantTrackInfo.
    out.wants = WantsForLevel(out.level, static_cast<uint32_t>(packet.numbers[2]));
    out.link = packet.fds[0];
    return true;
}

void MakeRegisterReply(const RegisterAnswer &answer, exec::PortReply &reply)
{
    // Starting from an empty reply leaves a refusal without numbers or descriptors, which
    // DecodeRegisterReply insists on.
    reply = exec::PortReply{};
    reply.rc = answer.accepted ? 1 : 0;
    reply.rc2 = answer.accepted ? kRefusedNone : answer.refusal;
    if (answer.accepted) {
        reply.numbers = {kProtocolVersion, answer.slot, answer.left, answer.right, answer.sample};
        reply.fds = {answer.segment};
    }
}

// The result tells only whether the reply was well formed: a proper refusal returns true with
// accepted false and the reason in refusal. Callers have to look at both.
bool DecodeRegisterReply(const exec::PortReply &reply, RegisterAnswer &out) noexcept
{
    out = RegisterAnswer{};
    if (reply.rc == 0) {
        out.refusal = reply.rc2;
        return reply.numbers.empty() && reply.fds.empty();
    }
    if (reply.rc != 1 || reply.numbers.size() != 5 || reply.fds.size() != 1 || !reply.fds[0] ||
        reply.numbers[0] != kProtocolVersion) {
        return false;
    }
    // Index 0 is the version, compared above. The other four are only shown to fit 32 bits;
    // whether the offsets name ring entries is for IsLeftSlot and its siblings, which need the
    // segment's layout.
    for (std::size_t i = 1; i < 5; ++i)
        if (!InRange(reply.numbers[i], 0, UINT32_MAX))
            return false;
    out.accepted = true;
    out.slot = static_cast<uint32_t>(reply.numbers[1]);
    out.left = static_cast<uint32_t>(reply.numbers[2]);
    out.right = static_cast<uint32_t>(reply.numbers[3]);
    out.sample = static_cast<uint32_t>(reply.numbers[4]);
    out.segment = reply.fds[0];
    return true;
}

exec::PortPacket MakeUnregisterPacket(uint32_t slot)
{
    exec::PortPacket p;
    p.kind = kPacketUnregister;
    p.numbers = {slot};
    return p;
}

// Accepts slots 0 to 127, as kMaxClients is 128. Whether a client is registered there is not
// checked here, and slot is written only on success.
bool DecodeUnregisterPacket(const exec::PortPacket &packet, uint32_t &slot) noexcept
{
    if (packet.kind != kPacketUnregister || !packet.command.empty() || !packet.strings.empty() ||
        packet.numbers.size() != 1 || !packet.fds.empty() || !InRange(packet.numbers[0], 0, kMaxClients - 1)) {
        return false;
    }
    slot = static_cast<uint32_t>(packet.numbers[0]);
    return true;
}

} // namespace plugport
