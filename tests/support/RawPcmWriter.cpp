/*
 * Builds a raw PCM file in memory, header numbers and samples alike stored low byte first whatever
 * the host's order.
 */
#include "support/RawPcmWriter.h"

namespace testsupport {

std::string MakeRawPcmFile(std::uint32_t rate, std::uint16_t channels, std::uint16_t blockFrames,
                           const std::string &title, const std::vector<std::int16_t> &samples,
                           const std::string &artist)
{
    std::string file(64, '\0');
    file.replace(0, 6, "TNRAW1");
    // Rate 44100 (0xAC44) becomes the bytes 44 AC 00 00.
    for (int i = 0; i < 4; ++i)
        file[8 + i] = char(rate >> (8 * i));
    file[12] = char(channels);
    file[13] = char(channels >> 8);
    file[14] = char(blockFrames);
    file[15] = char(blockFrames >> 8);
    // Replaces as many zeros as it copies, so the header stays 64 bytes; a 24-byte title has no
    // terminator.
    file.replace(16, std::min<size_t>(title.size(), 24), title, 0, 24);
    file.replace(40, std::min<size_t>(artist.size(), 24), artist, 0, 24);
    for (const std::int16_t s : samples) {
        file.push_back(char(s & 0xFF));
        file.push_back(char((s >> 8) & 0xFF));
    }
    return file;
}

std::string RawPcmPluginPath() { return std::string(TARNVALE_BUILD_DIR) + "/bin/Plugins/RawPcm.tnplug"; }

} // namespace testsupport
