// Files for the RawPcm test plug-in: a 64-byte header ("TNRAW1", rate,
// channels, frames per block, title, artist), then interleaved 16-bit
// samples. Titles "stall", "slow" and "held" make the plug-in misbehave
// on purpose (see tests/tnplugs/RawPcm.c).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

std::string MakeRawPcmFile(std::uint32_t rate, std::uint16_t channels, std::uint16_t blockFrames,
                           const std::string &title, const std::vector<std::int16_t> &samples = {},
                           const std::string &artist = {});

// The seekable plug-in as the build puts it into the player's plug-in drawer.
std::string RawPcmPluginPath();

} // namespace testsupport
