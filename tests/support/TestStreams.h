// Test-only stream sources for decoder tests: every decoder test runs its
// fixture whole (StreamOpenMemory), through short reads, and failing at call
// N for N = 1..k.
#pragma once

#include "player/core/StreamSupport.h"
#include "player/decoders/DecoderContract.h"

#include <cstdint>
#include <span>
#include <vector>

namespace testsupport {

// Delivers 1..7 bytes per read (a fixed pseudo-random pattern from seed),
// seeks and tells like a file.
[[nodiscard]] StreamHandle *OpenShortReadStream(std::span<const uint8_t> bytes,
                                                uint32_t seed = 1);

enum class FailOn { Read, Seek, Any };

// Behaves like a file until call number failAt (1-based) of the chosen kind;
// that call and every later read or seek fail (read -1, seek -1).
[[nodiscard]] StreamHandle *OpenFailingStream(std::span<const uint8_t> bytes, int failAt,
                                              FailOn on = FailOn::Any);

// Every stereo frame an open session delivers, 2304 frames a call, until it
// ends (bounded against a decoder that never does).
[[nodiscard]] std::vector<int16_t> DecodeToEnd(DecoderSession &session, TrackInfo &info);

} // namespace testsupport
