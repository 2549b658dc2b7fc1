// How often a plug-in may draw: never faster than the display shows
// pictures, and only for data it has not drawn yet (the player hands new
// data at its draw rate). Without new data a plug-in stays asleep.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace plugclient {

struct FramePacer {
    using Clock = std::chrono::steady_clock;
    Clock::duration period{};  // one display refresh
    Clock::time_point last{};  // when the last frame was drawn
    bool fresh = false;        // data came since that frame
    std::uint64_t lastData = 0; // a digest of the last data
    int sameData = 0;           // data signals since it last changed
};

// A player that is stopped still hands the same data: after this many
// frames of it (bars and peaks have fallen by then) a program sleeps.
inline constexpr int kFramesOfSameData = 128;

// The shortest time between two frames: one refresh of the display (the
// screen's refresh rate, 60 where it is unknown).
[[nodiscard]] std::chrono::microseconds RefreshPeriod(std::int32_t refreshHz) noexcept;

// Starts a pacer for a display of refreshHz.
void InitFramePacer(FramePacer &pacer, std::int32_t refreshHz) noexcept;
// A data signal came.
inline void NoteFreshData(FramePacer &pacer) noexcept { pacer.fresh = true; }
// A data signal came with these bytes: new unless they are what the last
// kFramesOfSameData signals brought.
void NoteData(FramePacer &pacer, std::span<const std::uint8_t> left, std::span<const std::uint8_t> right,
              std::span<const std::uint8_t> samples) noexcept;
// True when a frame is due now (new data, a refresh since the last frame),
// and counts it as drawn; false leaves the data for the next chance.
[[nodiscard]] bool TakeFrame(FramePacer &pacer, FramePacer::Clock::time_point now) noexcept;
inline bool TakeFrame(FramePacer &pacer) noexcept { return TakeFrame(pacer, FramePacer::Clock::now()); }

} // namespace plugclient
