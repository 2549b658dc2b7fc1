// Small tracker-module writers for tests: Scream Tracker 3, Fasttracker II
// and Impulse Tracker files of one 64-row pattern at speed 3 and 125 BPM
// (3.84 s), with notes on two channels playing a looped square wave.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct ModuleSong {
    std::string title = "Test Song";
    // One sample each, all the same square wave; the names are what a
    // module carries besides its title.
    std::vector<std::string> sampleNames = {"square"};
    // Impulse Tracker only: the song message, lines separated by '\n'.
    std::string message;
};

std::vector<std::uint8_t> MakeS3mModule(const ModuleSong &song);
std::vector<std::uint8_t> MakeXmModule(const ModuleSong &song);
std::vector<std::uint8_t> MakeItModule(const ModuleSong &song);

// An XPKF stream of stored (raw) chunks, or of chunks that claim to be
// packed by packer.
std::vector<std::uint8_t> MakeXpkStream(const std::vector<std::uint8_t> &data, const char *packer,
                                        bool packedChunks);

} // namespace testsupport
