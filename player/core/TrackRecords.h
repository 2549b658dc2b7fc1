// The records every layer of the player shares: the format numbering, the
// technical description of the current track and its wire form for the
// plug-ins, the text tags and the open error text.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>


// What detection found, or how the current entry was opened. The numbers are
// fixed (they are stored in playlist entries and shown to plug-ins); 1 and 11
// are unused.
enum class FormatIndex : uint32_t {
    Mpeg = 0,
    SoundFile = 2,
    Flac = 3,
    Vorbis = 4,
    Opus = 5,
    Mp4 = 6,
    Adts = 7,
    Module = 8,
    Midi = 9,
    Plugin = 10,
    Rexx = 12,
    Unknown = 13,     // every decoder is tried in turn
    Packed = 14,      // XPK or PowerPacker; the module loader unpacks it
    NotPlayable = 15, // no decoder is tried
};

inline constexpr std::size_t kFormatIndexCount = 16;

// Per-format data, indexed by the FormatIndex value. Slots 1 and 11 are empty.
struct FormatTraits {
    std::string_view name;
    std::string_view suffixes; // informative; detection decides by content
};

inline constexpr std::array<FormatTraits, kFormatIndexCount> kFormatTraits = {{
    {"MPEG", ".mp3 .mp2 .mpa"},
    {"", ""},
    {"Sound file", ".wav .aif .aiff .8svx .iff .au .snd"},
    {"FLAC", ".flac"},
    {"Ogg Vorbis", ".ogg"},
    {"Ogg Opus", ".opus"},
    {"MP4", ".m4a .mp4"},
    {"ADTS", ".aac"},
    {"Module", ".mod .s3m .xm .it .med .okt"},
    {"MIDI", ".mid .midi"},
    {"Plug-in", ".tnplug"},
    {"", ""},
    {"ARexx", ".rexx"},
    {"Unknown", ""},
    {"Packed", ".xpk .pp"},
    {"Not playable", ""},
}};
static_assert(kFormatTraits.size() == kFormatIndexCount);

[[nodiscard]] constexpr const FormatTraits &TraitsOf(FormatIndex format) noexcept {
    return kFormatTraits[static_cast<std::size_t>(format)];
}

// Error codes kept in TrackInfo::error.
enum class TrackError : int8_t {
    None = 0,
    PlaylistReplaced = 1, // a URL delivered a playlist whose entries replaced the list
    NoConnection = 4,     // "No connection!"
    ConnectTimeout = 5,   // "Timeout while connecting!"
    StreamFailed = 6,     // prebuffering failed or the stream stopped while opening
    Unsupported = 7,      // "Unsupported stream format!"
};

// The technical description of the current track. Owned by the play task,
// refilled at every open (each open writes the fields of its format and leaves
// the others), read by the other tasks. Words that other tasks write or read
// while the play task runs are atomic. The plug-in programs receive it as the
// 88-byte big-endian record of PackTrackInfo.
struct TrackInfo {
    std::atomic<uint32_t> marker{0}; // kTrackInfoMarker once published
    uint32_t size = 0;               // format-specific, see each opener
    uint32_t dataOffset = 0;         // first MPEG frame after an ID3v2 tag
    std::atomic<uint32_t> length{0}; // play time in ms, 0 unknown
    uint32_t rate = 0;
    uint8_t layer = 0;   // MPEG 1..3, else 0
    uint8_t version = 0; // MPEG id; 2 FLAC/Vorbis/Opus/MIDI/modules/plug-ins, 3 sound files, 4 AAC
    uint8_t crc = 0;
    uint8_t emphasis = 0;
    uint8_t privateBit = 0;
    uint8_t copyright = 0;
    uint8_t original = 0;
    uint8_t mode = 0;                  // 3 single channel, else 0 (MPEG: its mode)
    std::atomic<uint16_t> bitrate{0};  // kbps; modules their channel count
    uint16_t channels = 0;             // 1 or 2
    const char *displayTitle = nullptr;
    const char *title = nullptr;
    const char *artist = nullptr;
    const char *album = nullptr;
    const char *year = nullptr;
    const char *comment = nullptr;
    const char *genre = nullptr;
    std::atomic<uint32_t> position{0}; // seconds
    std::atomic<uint16_t> entry{0};    // 1-based current entry
    std::atomic<uint16_t> playState{0};
    uint16_t level = 3;
    const char *path = nullptr;
    uint32_t frameBytes = 0;
    std::atomic<int8_t> error{0}; // TrackError
    uint8_t seekable = 0;
};

inline constexpr uint32_t kTrackInfoMarker = 0x11111111;

// Every field of from into to, the atomic ones by value; for a record filled
// apart from the shared one and published under its lock.
void CopyTrackInfo(TrackInfo &to, const TrackInfo &from) noexcept;

// The fields a decoder changes as it opens, decodes and seeks, from a
// working copy into the shared record; what the other tasks write there
// (position, play state, entry, marker, texts) stays. An error code of the
// copy is taken only while the record has none.
void PublishTrackFormat(TrackInfo &to, const TrackInfo &from) noexcept;

// Sets the error code only while none is set, so the first failure of an
// open is the one the user sees. Returns true when it was stored.
bool SetTrackError(TrackInfo &info, TrackError code) noexcept;
[[nodiscard]] TrackError GetTrackError(const TrackInfo &info) noexcept;
void ClearTrackError(TrackInfo &info) noexcept;

// The wire form read by the plug-in programs: 88 bytes, big-endian, with the
// eight pointer fields as 32-bit references that the publisher chooses
// (offsets into its shared segment), in record order: display title, title,
// artist, album, year, comment, genre, path.
inline constexpr std::size_t kTrackInfoWireSize = 88;
using TrackInfoWire = std::array<uint8_t, kTrackInfoWireSize>;
using TrackInfoRefs = std::array<uint32_t, 8>;

namespace trackinfo_offsets {
inline constexpr std::size_t kMarker = 0, kSize = 4, kDataOffset = 8, kLength = 12, kRate = 16,
                             kLayer = 20, kVersion = 21, kCrc = 22, kEmphasis = 23,
                             kPrivate = 24, kCopyright = 25, kOriginal = 26, kMode = 27,
                             kBitrate = 28, kChannels = 30, kDisplayTitle = 32, kTitle = 36,
                             kArtist = 40, kAlbum = 44, kYear = 48, kComment = 52,
                             kGenre = 56, kPosition = 60, kEntry = 64, kPlayState = 66,
                             kLevel = 68, kPath = 72, kFrameBytes = 76, kError = 82,
                             kSeekable = 84;
} // namespace trackinfo_offsets

void PackTrackInfo(const TrackInfo &info, const TrackInfoRefs &refs,
                   TrackInfoWire &out) noexcept;
// Fills the plain fields of info (pointers stay null) and the references.
void UnpackTrackInfo(const TrackInfoWire &wire, TrackInfo &info, TrackInfoRefs &refs) noexcept;

// The text tags, length and cover of one file. The play task keeps one for
// the current track, the scanner its own.
inline constexpr std::size_t kTagTextSize = 130;
struct TrackTags {
    char artist[kTagTextSize];
    char performer[kTagTextSize];
    char composer[kTagTextSize];
    char url[kTagTextSize];
    char title[kTagTextSize];
    char album[kTagTextSize];
    char year[6];
    char track[6];
    char disc[8];
    char comment[258];
    uint8_t genreNumber; // ID3v1 genre + 1; 0 none
    char genre[kTagTextSize];
    uint32_t length; // seconds
    char decoder[16];
    uint8_t *cover; // owned; freed by ClearTrackTags
    uint32_t coverSize;
};

enum class TagField {
    Artist, Performer, Composer, Url, Title, Album, Year, Track, Disc, Comment, Genre, Decoder,
};

// Stores text into a field, cut to the field's bound with a terminating NUL:
// 127 characters for the 130-byte texts, 4 for the year, 255 for the comment,
// the field's size - 1 otherwise. A cut never splits a UTF-8 sequence.
void SetTagText(TrackTags &tags, TagField field, std::string_view text) noexcept;
[[nodiscard]] std::string_view TagText(const TrackTags &tags, TagField field) noexcept;
// The largest number of characters the field keeps.
[[nodiscard]] std::size_t TagTextLimit(TagField field) noexcept;

// Takes ownership of a cover (a block from DebugAllocVec), freeing any old one.
void SetTrackCover(TrackTags &tags, uint8_t *bytes, uint32_t size) noexcept;
// Frees the cover and clears the whole record.
void ClearTrackTags(TrackTags &tags) noexcept;

// The play task's message buffer that openers may fill; shown as the
// entry's error prefix "[%s] " after the open.
inline constexpr std::size_t kOpenErrorTextSize = 128;
using OpenErrorText = std::array<char, kOpenErrorTextSize>;
void SetOpenErrorText(OpenErrorText &text, std::string_view message) noexcept;

