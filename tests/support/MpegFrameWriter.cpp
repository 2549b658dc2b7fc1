#include "support/MpegFrameWriter.h"

#include <cstdint>
#include <cstring>

namespace testsupport {
namespace {

constexpr unsigned char kMpegWriterHeader[4] = {0xFF, 0xFB, 0x90, 0x64};
// MPEG-2 layer III, 56 kbps, 24000 Hz: 72000 * 56 / 24000 = 168 bytes.
constexpr unsigned char kMpegWriterFalseStereo[4] = {0xFF, 0xF3, 0x74, 0x44};
constexpr unsigned char kMpegWriterFalseMono[4] = {0xFF, 0xF3, 0x74, 0xC4};
constexpr std::size_t kMpegWriterFalseLength = 168;
// Past the 32 bytes of side information, so the frame decodes as before.
constexpr std::size_t kMpegWriterFalseAt = 100;
// Where a Xing or Info header sits in an MPEG-1 stereo frame.
constexpr std::size_t kMpegWriterInfoAt = 36;

void MpegWriterPutBe32(std::string &out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + std::size_t(i)] = char((value >> (24 - 8 * i)) & 0xFF);
}

} // namespace

std::string SilentMpegFrames(std::size_t count, bool infoFirst)
{
    std::string frames(count * kSilentMpegFrameBytes, '\0');
    for (std::size_t k = 0; k < count; ++k)
        std::memcpy(&frames[k * kSilentMpegFrameBytes], kMpegWriterHeader, 4);
    if (infoFirst && count > 0) {
        std::memcpy(&frames[kMpegWriterInfoAt], "Info", 4);
        MpegWriterPutBe32(frames, kMpegWriterInfoAt + 4, 3); // frame and byte counts
        MpegWriterPutBe32(frames, kMpegWriterInfoAt + 8, std::uint32_t(count));
        MpegWriterPutBe32(frames, kMpegWriterInfoAt + 12, std::uint32_t(frames.size()));
    }
    return frames;
}

std::string FalseMpegHeaderPair()
{
    std::string pair(2 * kMpegWriterFalseLength, '\0');
    std::memcpy(&pair[0], kMpegWriterFalseStereo, 4);
    std::memcpy(&pair[kMpegWriterFalseLength], kMpegWriterFalseMono, 4);
    return pair;
}

void PlantFalseMpegHeaders(std::string &frames)
{
    // Only the headers: the zeros after the second would run into the next
    // frame's header.
    const std::string pair = FalseMpegHeaderPair();
    for (std::size_t at = kSilentMpegFrameBytes; at + kSilentMpegFrameBytes <= frames.size();
         at += kSilentMpegFrameBytes)
        frames.replace(at + kMpegWriterFalseAt, kMpegWriterFalseLength + 4, pair, 0, kMpegWriterFalseLength + 4);
}

} // namespace testsupport
