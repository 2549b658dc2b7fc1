/*
 * Supplies the decoder tests with reference files and with helpers to decode and compare samples.
 * FixtureDir runs the generator script on first use and remembers the result, and Fixture builds
 * paths from it. The readers load whole files into memory, DecodeAll drains a decoder into one
 * vector, and the last two functions reduce or compare such vectors.
 */
#include "decoders/DecoderFixtures.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

namespace decodertest {

const std::string &FixtureDir()
{
    static std::string dir;
    static std::once_flag once;
    // Runs once per process, even after a failure: dir then stays empty and later calls do not try
    // again.
    std::call_once(once, [] {
        std::string out = std::string(TARNVALE_BUILD_DIR) + "/fixtures/decoders";
        // The directory must exist before flock can create its lock file there. The lock makes
        // test processes that run in parallel wait for one another instead of generating the same
        // files together.
        std::string cmd = "mkdir -p '" + std::string(TARNVALE_BUILD_DIR) + "/fixtures' && flock '" + out +
                          ".lock' sh '" + TARNVALE_SOURCE_DIR + "/tools/fixtures/MakeDecoderFixtures.sh' '" + out + "'";
        if (std::system(cmd.c_str()) == 0)
            dir = out;
    });
    return dir;
}

std::string Fixture(const std::string &name)
{
    return FixtureDir() + "/" + name;
}

std::vector<std::uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::int16_t> ReadRaw16(const std::string &path)
{
    std::vector<std::uint8_t> b = ReadBytes(path);
    // An odd last byte is dropped by the division.
    std::vector<std::int16_t> s(b.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = std::int16_t(b[2 * i] | (b[2 * i + 1] << 8));
    return s;
}

std::vector<std::int16_t> DecodeAll(const std::function<std::uint32_t(std::int16_t *, std::uint32_t)> &decode,
                                    unsigned channels, std::uint32_t blockFrames, std::size_t limitFrames)
{
    std::vector<std::int16_t> all;
    // Room for a block plus what a decoder may deliver beyond it.
    std::vector<std::int16_t> block((blockFrames + 8192) * std::max(channels, 1u));
    // The limit is checked between blocks only, so the result can exceed it by up to one delivery.
    while (all.size() / std::max(channels, 1u) < limitFrames) {
        std::uint32_t got = decode(block.data(), blockFrames);
        all.insert(all.end(), block.begin(), block.begin() + std::ptrdiff_t(got * channels));
        if (got < blockFrames)
            break;
    }
    return all;
}

std::vector<std::int16_t> FirstChannels(const std::vector<std::int16_t> &in, unsigned channels, unsigned keep)
{
    std::vector<std::int16_t> out;
    // An incomplete frame at the end is skipped.
    for (std::size_t f = 0; f + channels <= in.size(); f += channels)
        for (unsigned c = 0; c < keep; ++c)
            out.push_back(in[f + c]);
    return out;
}

int MaxDiff(const std::vector<std::int16_t> &a, const std::vector<std::int16_t> &b)
{
    int worst = 0;
    // Compares the common length only; a difference in size does not show in the result.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

} // namespace decodertest
