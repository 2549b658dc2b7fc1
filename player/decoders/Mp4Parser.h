// Read-only walker of MP4/M4A atom trees: tracks with their sample tables
// and decoder configuration, and the iTunes-style tag list.
//
// The parser reads only through the caller's callbacks and keeps no global
// state, so the play task and the scanner may each hold a file at once.
// Damaged input never makes it read outside what the callbacks deliver:
// nesting is capped, tables are bounded by their atom and by the bytes
// that actually arrive, and allocations grow only with data that was read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The caller's input. read returns the bytes delivered (fewer at the end);
// seek positions from the start and returns false when it cannot.
struct Mp4Callbacks {
    std::uint32_t (*read)(void *user, void *buffer, std::uint32_t length) = nullptr;
    bool (*seek)(void *user, std::uint64_t position) = nullptr;
    void *user = nullptr;
};

enum class Mp4TrackType : std::int32_t { Other = 0, Audio = 1, Video = 2, System = 3 };

struct Mp4Track {
    Mp4TrackType type = Mp4TrackType::Other;
    std::int32_t channels = 0;
    std::int32_t sampleSize = 0;      // bits per sample
    std::uint16_t sampleRate = 0;
    std::int32_t audioType = 0;       // object type of the decoder configuration
    std::int32_t sampleDescriptionCount = 0;
    std::uint32_t fixedSampleSize = 0;
    std::uint32_t sampleSizeCount = 0;
    std::vector<std::uint32_t> sampleSizes;
    std::vector<std::uint32_t> sttsCounts, sttsDurations;
    bool sttsTaken = false;
    std::vector<std::uint32_t> stscFirstChunk, stscSamplesPerChunk, stscDescription;
    std::vector<std::uint32_t> chunkOffsets;
    std::vector<std::uint32_t> cttsCounts, cttsOffsets;
    bool cttsTaken = false;
    std::vector<std::uint8_t> decoderConfig;
    std::uint32_t maxBitrate = 0;
    std::uint32_t avgBitrate = 0;
    std::uint32_t timeScale = 0;
    std::uint64_t duration = ~std::uint64_t{0}; // all bits set: not given
};

struct Mp4Tag {
    std::string name;
    std::string value; // text, or the raw bytes of a cover
};

struct Mp4File {
    Mp4Callbacks callbacks;
    std::uint64_t position = 0;
    bool moovFound = false;
    std::uint64_t moovOffset = 0;
    std::uint64_t moovSize = 0;
    std::uint64_t fileSize = 0; // sum of the top-level atoms read
    std::int32_t timeScale = 0; // from mvhd
    std::int32_t duration = 0;
    std::vector<Mp4Track> tracks;
    std::vector<Mp4Tag> tags;
};

inline constexpr std::size_t kMp4MaxTracks = 1024;
inline constexpr int kMp4MaxDepth = 32;

// Walks the whole file from position 0 (the caller has put it there). The
// meta-only form skips edts, drms, sinf, schi, the sample tables, frma, iviv
// and priv. Null only when memory runs out; input that is not MP4 gives a
// file without tracks.
[[nodiscard]] std::unique_ptr<Mp4File> Mp4OpenRead(const Mp4Callbacks &callbacks) noexcept;
[[nodiscard]] std::unique_ptr<Mp4File> Mp4OpenReadMetaOnly(const Mp4Callbacks &callbacks) noexcept;

[[nodiscard]] int Mp4TrackCount(const Mp4File &file) noexcept;
// Track accessors; a track number outside the table gives 0.
[[nodiscard]] std::uint32_t Mp4TimeScale(const Mp4File &file, int track) noexcept;
[[nodiscard]] std::uint64_t Mp4TrackDuration(const Mp4File &file, int track) noexcept;
[[nodiscard]] std::uint32_t Mp4AvgBitrate(const Mp4File &file, int track) noexcept;
// The sum of the time-to-sample counts, at most INT32_MAX.
[[nodiscard]] std::int32_t Mp4SampleCount(const Mp4File &file, int track) noexcept;

// Copies the track's decoder configuration (empty when it has none).
// Returns false only for a track number outside the table.
[[nodiscard]] bool Mp4GetDecoderConfig(const Mp4File &file, int track,
                                       std::vector<std::uint8_t> &config) noexcept;

// File offset of a sample from the sample-to-chunk and chunk-offset tables.
[[nodiscard]] std::uint64_t Mp4SampleOffset(const Mp4Track &track, std::uint32_t sample) noexcept;
[[nodiscard]] std::uint32_t Mp4SampleBytes(const Mp4Track &track, std::uint32_t sample) noexcept;

// Reads one sample into data; returns its length, 0 when it has none or
// nothing could be read.
[[nodiscard]] std::uint32_t Mp4ReadSample(Mp4File &file, int track, std::uint32_t sample,
                                          std::vector<std::uint8_t> &data) noexcept;

// The first tag whose name equals name ignoring case; false when none.
// "cover" yields the picture bytes.
[[nodiscard]] bool Mp4GetTag(const Mp4File &file, std::string_view name, std::string &value) noexcept;

// Genre name of a gnre number (1..148), empty outside.
[[nodiscard]] std::string_view Mp4GenreName(unsigned number) noexcept;
