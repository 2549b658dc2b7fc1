/*
 * Gates drawing through one flag: NoteData raises fresh when a hash of the data changes or has
 * repeated no more than 128 times, and TakeFrame clears it when it grants a frame.
 */
#include "plugins/client/FramePacing.h"

namespace plugclient {

std::chrono::microseconds RefreshPeriod(std::int32_t refreshHz) noexcept
{
    return std::chrono::microseconds(1'000'000 / (refreshHz > 0 ? refreshHz : 60));
}

void InitFramePacer(FramePacer &pacer, std::int32_t refreshHz) noexcept
{
    pacer = FramePacer{};
    pacer.period = RefreshPeriod(refreshHz);
}

namespace {

// FNV-1a: a few kilobytes each signal, nothing to speak of.
std::uint64_t Digest(std::uint64_t h, std::span<const std::uint8_t> bytes) noexcept
{
    for (const std::uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    return h;
}

} // namespace

void NoteData(FramePacer &pacer, std::span<const std::uint8_t> left, std::span<const std::uint8_t> right,
              std::span<const std::uint8_t> samples) noexcept
{
    const std::uint64_t digest = Digest(Digest(Digest(0xCBF29CE484222325ull, left), right), samples);
    if (digest != pacer.lastData) {
        pacer.lastData = digest;
        pacer.sameData = 0;
        pacer.fresh = true;
    } else if (pacer.sameData < kFramesOfSameData) {
        ++pacer.sameData;
        pacer.fresh = true;
    }
}

bool TakeFrame(FramePacer &pacer, FramePacer::Clock::time_point now) noexcept
{
    // A default time point means that nothing was drawn yet, so the first frame waits for data
    // only. At 60 Hz a later one also waits until 16666 microseconds have passed, and fresh stays
    // set meanwhile.
    if (!pacer.fresh || (pacer.last != FramePacer::Clock::time_point{} && now - pacer.last < pacer.period))
        return false;
    pacer.fresh = false;
    pacer.last = now;
    return true;
}

} // namespace plugclient
