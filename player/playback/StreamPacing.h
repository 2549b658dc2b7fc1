// How a station is paced by its ring: the marks the streaming task sets
// from an answer's head, the opener's verdict after each prebuffer poll,
// and the buffer level the play task steps on each fill. Plain functions of
// records; the tasks read the shared words and apply the results.
#pragma once

#include <cstdint>

// The ring's marks, in bytes, as the streaming task starts them.
struct StreamMarks {
    int32_t underrunMark = 4096;     // 0 once a length was announced
    int32_t lowWaterMark = 16384;
    int32_t prebufferTarget = 65536; // 32768 at 64 kbps and less
};

// The marks for a 200 answer with bitrate (kbps, 0 unknown) and
// contentLength (0 none), from the marks in force: the prebuffer target
// anew (65536, 32768 at 64 kbps and less or unknown, the content length
// when that is above 16 and below the target); the underrun mark 0 when a
// length was announced, else kept; the low-water mark kept.
[[nodiscard]] StreamMarks SettleStreamMarks(const StreamMarks &now, uint16_t bitrate, uint64_t contentLength) noexcept;

// A stream with an announced length: its underrun and low-water marks come
// down to the bytes still to come (contentLength - received, 0 past it)
// when these are fewer, so that its last bytes are played. The target is
// kept.
[[nodiscard]] StreamMarks LowerMarksToRest(const StreamMarks &now, uint64_t contentLength, uint64_t received) noexcept;

// --- The opener's prebuffer wait ---------------------------------------------

// Growth of less than this over the stall polls counts as none (the
// slowest real station brings 1 KB a second).
inline constexpr int32_t kPrebufferProgressBytes = 1024;
// Polls without progress before the open gives up (about ten seconds).
inline constexpr int32_t kPrebufferStallPolls = 49;

// What one poll of the prebuffer wait saw, and the count it carries on.
struct PrebufferPoll {
    int32_t fill = 0;
    int32_t prebufferTarget = 0;
    bool taskEnded = false; // the streaming task has ended or says it has
    int32_t polls = 0;      // polls before this one
    int32_t pollLimit = 0;  // polls the whole prebuffer may take
    int32_t stalls = 0;     // polls in a row without progress
    int32_t progressFrom = -kPrebufferProgressBytes; // the fill at the last progress
};

enum class PrebufferVerdict : uint8_t {
    Ready,  // the fill has reached the target: level 4, the open succeeds
    Wait,   // poll again
    Failed, // stalled, out of polls or the task ended: level 1, the open fails
};

struct PrebufferStep {
    PrebufferVerdict verdict = PrebufferVerdict::Wait;
    int32_t level = 0;  // the buffer level to set for Ready and Failed
    int32_t polls = 0;  // the counts for the next poll
    int32_t stalls = 0;
    int32_t progressFrom = 0;
};

// The verdict after a poll's pause. (A stop asked before the pause ends
// the open with level 0 without asking here.)
[[nodiscard]] PrebufferStep JudgePrebufferPoll(const PrebufferPoll &poll) noexcept;

// --- The play task's buffer level ---------------------------------------------

// What a fill knows of a playing station.
struct StreamPaceInput {
    int32_t fill = 0;
    StreamMarks marks;
    int32_t level = 4;      // StreamBufferLevel before the fill
    bool taskEnded = false; // the streaming task has ended: no more bytes come
};

enum class StreamDecode : uint8_t {
    Decode, // level 4: the decoder fills the buffer
    Wait,   // below the marks: a silent buffer, nothing decoded
    RunOut, // the task has ended: what the ring holds is decoded, unpaced,
            // and a short read ends the entry
};

struct StreamPaceStep {
    int32_t level = 4;
    StreamDecode decode = StreamDecode::Decode;
};

// The level after a fill's look at the ring, applied in this order: below
// the low-water mark at 4, 2; below the underrun mark at anything but 1,
// 1; above the low-water mark at 2, 4; above the prebuffer target at 3 or
// less, one up. Only level 4 decodes. A station whose task has ended keeps
// its level and runs out.
[[nodiscard]] StreamPaceStep PaceStreamLevel(const StreamPaceInput &in) noexcept;
