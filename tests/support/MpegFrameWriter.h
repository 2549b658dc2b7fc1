// MPEG audio frames of our own for the sync tests: frames that decode to
// silence, with bytes in their data that look like frame headers, as coded
// audio holds them.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

// MPEG-1 layer III, 44100 Hz, 128 kbps, joint stereo, no padding.
inline constexpr std::size_t kSilentMpegFrameBytes = 417;
inline constexpr unsigned kSilentMpegKbps = 128;

// count frames with all-zero side information (silence). With infoFirst the
// first frame carries an "Info" header with the frame and byte counts, as an
// encoder writes it at the start of a file.
std::string SilentMpegFrames(std::size_t count, bool infoFirst = false);

// A valid header of an MPEG-2 frame (24000 Hz, stereo) and, at the length
// that header gives, a second one that disagrees with it (mono), each
// followed by zeros to its length: 336 bytes.
std::string FalseMpegHeaderPair();

// Writes a false header pair into the data of every frame from the second
// on. The frames still decode alike: their side information asks for no
// data.
void PlantFalseMpegHeaders(std::string &frames);

} // namespace testsupport
