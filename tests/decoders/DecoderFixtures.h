// Fixtures generated at test time into the build tree by
// tools/fixtures/MakeDecoderFixtures.sh, and small helpers that run a
// decoder over them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace decodertest {

// The fixture directory (generated on first use); empty when the tools are
// missing, which fails the calling test.
const std::string &FixtureDir();
std::string Fixture(const std::string &name);

std::vector<std::uint8_t> ReadBytes(const std::string &path);
// Little-endian 16-bit samples of a raw file.
std::vector<std::int16_t> ReadRaw16(const std::string &path);

// Calls decode(out, frames) in blocks of blockFrames until it returns fewer
// than asked (or limit frames came); returns the interleaved samples.
std::vector<std::int16_t> DecodeAll(const std::function<std::uint32_t(std::int16_t *, std::uint32_t)> &decode,
                                    unsigned channels, std::uint32_t blockFrames = 4096,
                                    std::size_t limitFrames = 100000000);

// Channels 0 and 1 (or 0 alone) of interleaved frames of `channels`.
std::vector<std::int16_t> FirstChannels(const std::vector<std::int16_t> &in, unsigned channels, unsigned keep);

// Largest absolute difference, and whether sizes match.
int MaxDiff(const std::vector<std::int16_t> &a, const std::vector<std::int16_t> &b);

} // namespace decodertest
