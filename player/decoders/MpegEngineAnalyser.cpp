// The engine's analyser feed: spectrum values and the analyser picture of
// each display block, from the magnitudes the decode loop accumulated.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "player/decoders/MpegEngineInternal.h"

namespace {

void StoreBe16(uint8_t* p, uint16_t v) noexcept {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

uint16_t SpectrumValue(float v) noexcept {
    const double s = 12288.0 * std::log(std::max(double(v), 1e-12)) + 98304.0;
    if (!(s > 0.0)) return 0;
    if (s >= 65535.0) return 65535;
    return static_cast<uint16_t>(s);
}

}  // namespace

void EngineAnalyserFeed(EngineState& e, const EngineJob& job, uint32_t block, bool decoded,
                        uint32_t blockStartBytes) noexcept {
    (void)blockStartBytes;
    uint8_t* left = job.leftSpectrum ? job.leftSpectrum + 1152 * size_t(block) : nullptr;
    uint8_t* right = job.rightSpectrum ? job.rightSpectrum + 1152 * size_t(block) : nullptr;
    if (decoded && left && right && job.leftAccumulator && job.rightAccumulator) {
        for (int i = 0; i < 512; ++i) {
            job.leftAccumulator[i] *= 0.0625f;
            job.rightAccumulator[i] *= 0.0625f;
            StoreBe16(left + 2 * i, SpectrumValue(job.leftAccumulator[i]));
            StoreBe16(right + 2 * i, SpectrumValue(e.channels == 2 ? job.rightAccumulator[i]
                                                                   : job.leftAccumulator[i]));
        }
    }
    if (left) std::memcpy(left + 1024, &job.trackInfo, sizeof job.trackInfo);
}
