// The plug-in port: how the player and the plug-in programs talk.
//
// Rendezvous: the public port "Tarnvale plugin port" (platform/exec public
// ports: a per-user socket, the peer's uid checked). Its first owner serves
// every plug-in.
//
// 1. REGISTER (client -> port): numbers {version, level, wants}, exactly one
//    descriptor: one end of a signal link (exec::MakeSignalLink) the client
//    made; it keeps the other end. The reply: rc 1 accepted / 0 refused, rc2
//    the reason, numbers {version, slot, left, right, sample} (the client's
//    variables block and the first offsets) and one descriptor: the sealed,
//    read-only data segment.
// 2. Player -> client, on the link: 32-bit words of kEvent* bits. They
//    coalesce like signals and are dropped when the link is full; the values
//    they announce are in the client's variables block, written before the
//    word is sent. The client's listener turns them into its task's signals.
// 3. Client -> player, on the link: a window-state acknowledgement, the
//    32-bit sequence number the client read, sent at once on kEventWindowState.
// 4. UNREGISTER (client -> port): numbers {slot}; replied (rc 1 when a
//    client went). A closed link counts as unregistration too.
//
// Every number in the segment and on the link is in the host's byte order
// (both programs run on one machine). Offsets count from the segment's
// start; 0 means none. Texts are UTF-8, NUL-terminated, cut to their area.
// Readers copy what they need with relaxed or acquire loads; a torn frame
// (a slot overwritten while read) is accepted.
#pragma once

#include "platform/exec/ExecInterProcess.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace plugport {

inline constexpr const char *kPortName = "Tarnvale plugin port";
inline constexpr uint32_t kProtocolVersion = 1;

// PortPacket::kind
enum PacketKind : uint32_t {
    kPacketRegister = 0x504C0001,
    kPacketUnregister = 0x504C0002,
};

// What a client asks for beyond the spectrum (REGISTER "wants").
enum Wants : uint32_t {
    kWantSamples = 1u << 0,
    kWantTrackInfo = 1u << 1,
    kWantWindowState = 1u << 2,
};
inline constexpr uint32_t kAllWants = kWantSamples | kWantTrackInfo | kWantWindowState;

// Levels: 1 spectrum only, 2 adds the track information, 3 adds samples and
// window states. What a client gets is what it wants within its level.
inline constexpr uint32_t kMinLevel = 1;
inline constexpr uint32_t kMaxLevel = 3;
[[nodiscard]] constexpr uint32_t WantsForLevel(uint32_t level, uint32_t wants) noexcept
{
    uint32_t allowed = 0;
    if (level >= 2)
        allowed |= kWantTrackInfo;
    if (level >= 3)
        allowed |= kWantSamples | kWantWindowState;
    return wants & allowed;
}

// Bits of the words the player sends on a link.
enum Event : uint32_t {
    kEventData = 1u << 0,        // new left/right (and sample) offsets
    kEventTrackInfo = 1u << 1,   // a new title offset (0: none, keep yours)
    kEventWindowState = 1u << 2, // new window flags: acknowledge the sequence
    kEventQuit = 1u << 3,        // the player shuts down: unregister and end
};

// REGISTER reply rc2 when refused.
enum Refusal : int32_t {
    kRefusedNone = 0,
    kRefusedMalformed = 1, // wrong version, fields or descriptor
    kRefusedFull = 2,      // kMaxClients registered
    kRefusedNoSegment = 3, // the player has no data segment
};

// Limits.
// Each client holds one link descriptor in the player for as long as it is
// registered; 128 leave most of a process's usual 1024 descriptors to the
// player's files, streams and windows, so that plug-ins can never starve it.
inline constexpr uint32_t kMaxClients = 128;
// How long the player waits for a client (acknowledgement, unregistration)
// before it drops it, and how long a client waits for the port's reply.
inline constexpr auto kClientWaitLimit = std::chrono::milliseconds(2000);

// Window flags in the variables block.
enum WindowFlag : uint32_t {
    kMainWindowOpen = 1u << 0,
    kEqualizerWindowOpen = 1u << 1,
    kPlaylistWindowOpen = 1u << 2,
};

// --- the data segment -------------------------------------------------------

// Spectrum slot: u16 values, bin k (1..511) at byte 2k; bin 0 (bytes 0-1)
// and bytes 1024 to the end are 0.
inline constexpr uint32_t kSlotBytes = 1152;
inline constexpr uint32_t kSlotBins = 512;
// Sample window: interleaved s16 stereo frames (left, right), mono
// duplicated, zero after the last frame heard.
inline constexpr uint32_t kMinSampleFrames = 640;
inline constexpr uint32_t kSampleFrames = 1152;
inline constexpr uint32_t kSampleBytes = kSampleFrames * 4;
inline constexpr uint32_t kTitleBytes = 1024;

inline constexpr uint32_t kSegmentMagic = 0x54565047; // "TVPG" read as a big-endian word
inline constexpr uint32_t kHeaderBytes = 64;

// Header fields (u32 at these offsets).
namespace header {
inline constexpr uint32_t kMagic = 0, kVersion = 4, kSize = 8, kSlotBytes = 12, kSlotCount = 16,
                          kLeftRing = 20, kRightRing = 24, kSampleFrames = 28, kSampleCount = 32,
                          kSampleRing = 36, kTitleBytes = 40, kTitleCount = 44, kTitleRing = 48,
                          kClientCount = 52, kVariablesBytes = 56, kVariablesRing = 60;
}

// One client's variables (u32 at these offsets in its block).
namespace variables {
inline constexpr uint32_t kLeft = 0, kRight = 4, kSample = 8, kTitle = 12, kTitleLength = 16,
                          kWindowSequence = 20, kWindowFlags = 24, kDataCount = 28, kTrackInfoCount = 32,
                          kWants = 36, kLevel = 40;
inline constexpr uint32_t kBlockBytes = 64;
} // namespace variables

// The segment the player makes: rings so that what a client was pointed to
// stays put for a few refreshes.
struct SegmentLayout {
    uint32_t slotCount = 8;
    uint32_t sampleCount = 8;
    uint32_t titleCount = 4;
    uint32_t clientCount = kMaxClients;

    [[nodiscard]] constexpr uint32_t LeftRing() const noexcept { return kHeaderBytes; }
    [[nodiscard]] constexpr uint32_t RightRing() const noexcept { return LeftRing() + slotCount * kSlotBytes; }
    [[nodiscard]] constexpr uint32_t SampleRing() const noexcept { return RightRing() + slotCount * kSlotBytes; }
    [[nodiscard]] constexpr uint32_t TitleRing() const noexcept { return SampleRing() + sampleCount * kSampleBytes; }
    [[nodiscard]] constexpr uint32_t VariablesRing() const noexcept { return TitleRing() + titleCount * kTitleBytes; }
    [[nodiscard]] constexpr uint32_t Size() const noexcept
    {
        return VariablesRing() + clientCount * variables::kBlockBytes;
    }
    [[nodiscard]] constexpr uint32_t Left(uint32_t i) const noexcept { return LeftRing() + i * kSlotBytes; }
    [[nodiscard]] constexpr uint32_t Right(uint32_t i) const noexcept { return RightRing() + i * kSlotBytes; }
    [[nodiscard]] constexpr uint32_t Sample(uint32_t i) const noexcept { return SampleRing() + i * kSampleBytes; }
    [[nodiscard]] constexpr uint32_t Title(uint32_t i) const noexcept { return TitleRing() + i * kTitleBytes; }
    [[nodiscard]] constexpr uint32_t Variables(uint32_t slot) const noexcept
    {
        return VariablesRing() + slot * variables::kBlockBytes;
    }
};

// Shared words: written by the player with release stores, read with
// acquire loads (the segment is plain memory in two programs).
inline void StoreWord(uint8_t *segment, uint32_t offset, uint32_t value) noexcept
{
    __atomic_store_n(reinterpret_cast<uint32_t *>(segment + offset), value, __ATOMIC_RELEASE);
}
[[nodiscard]] inline uint32_t LoadWord(const uint8_t *segment, uint32_t offset) noexcept
{
    return __atomic_load_n(reinterpret_cast<const uint32_t *>(segment + offset), __ATOMIC_ACQUIRE);
}

// Writes the header of a fresh segment of layout.Size() bytes.
void WriteSegmentHeader(uint8_t *segment, const SegmentLayout &layout) noexcept;

// The layout a segment's header describes, checked: the magic and version,
// entries of the protocol's sizes and every area inside the segment. False
// for anything else.
[[nodiscard]] bool ReadSegmentHeader(const uint8_t *segment, std::size_t size, SegmentLayout &layout) noexcept;

// Whether an offset a client received is the start of an entry of that
// ring (so the entry lies wholly inside the segment).
[[nodiscard]] bool IsLeftSlot(const SegmentLayout &layout, uint32_t offset) noexcept;
[[nodiscard]] bool IsRightSlot(const SegmentLayout &layout, uint32_t offset) noexcept;
[[nodiscard]] bool IsSampleWindow(const SegmentLayout &layout, uint32_t offset) noexcept;
[[nodiscard]] bool IsTitleArea(const SegmentLayout &layout, uint32_t offset) noexcept;

// Cuts text to at most `limit` bytes without splitting a UTF-8 sequence;
// bytes that are no UTF-8 are read as Latin-1 and converted.
[[nodiscard]] std::string TitleAsUtf8(std::string_view text, std::size_t limit) noexcept;

// --- packets ------------------------------------------------------------------

struct Registration {
    uint32_t level = 0;
    uint32_t wants = 0; // already cut to the level
    exec::SharedFd link;
};

[[nodiscard]] exec::PortPacket MakeRegisterPacket(uint32_t level, uint32_t wants, const exec::SharedFd &link);
// False for anything but a well-formed REGISTER with one signal link.
[[nodiscard]] bool DecodeRegisterPacket(const exec::PortPacket &packet, Registration &out) noexcept;

struct RegisterAnswer {
    bool accepted = false;
    int32_t refusal = kRefusedNone;
    uint32_t slot = 0;
    uint32_t left = 0, right = 0, sample = 0;
    exec::SharedFd segment;
};
void MakeRegisterReply(const RegisterAnswer &answer, exec::PortReply &reply);
// False when the reply is malformed; an accepted one carries the segment.
[[nodiscard]] bool DecodeRegisterReply(const exec::PortReply &reply, RegisterAnswer &out) noexcept;

[[nodiscard]] exec::PortPacket MakeUnregisterPacket(uint32_t slot);
// False for anything but a well-formed UNREGISTER.
[[nodiscard]] bool DecodeUnregisterPacket(const exec::PortPacket &packet, uint32_t &slot) noexcept;

} // namespace plugport
