// The header packets of an Ogg station, read whole before its decoder
// opens. The decoders read them in one go at the open, while a network read
// never waits: a station whose header packets outgrow its prebuffer (a big
// comment, a great many comments) would be refused for want of bytes that
// were still on their way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct StreamHandle;

// A header packet larger than this ends the open: no station needs more,
// and the pages wait in memory until the decoder takes them.
inline constexpr std::size_t kOggHeaderPacketLimit = std::size_t{1} << 20;

enum class OggHeaderScan {
    NeedMore,  // the header packets of the first link are not all there
    Complete,  // they are
    TooLarge,  // one of them is over kOggHeaderPacketLimit
    NotOgg,    // the bytes do not begin a Vorbis or Opus stream
};

// Looks at the start of an Ogg stream: whole pages of the first logical
// stream, its header packets counted (three for Vorbis, two for Opus) and
// measured. Pure; bytes may end anywhere.
[[nodiscard]] OggHeaderScan ScanOggHeaders(std::span<const uint8_t> bytes) noexcept;

// For the play task, on an Ogg station's handle just opened: reads the
// header packets of its first link, waiting on the stream as its open does
// (the stop request, the streaming task's end and ten seconds without a
// byte end the wait), and returns a handle that serves them and then the
// rest of the stream; closing it closes the station's. Null when they could
// not be read whole or one is too large: the station's handle is closed,
// and the stream's error text and TrackInfo's error say why.
[[nodiscard]] StreamHandle *ReadOggStationHeaders(StreamHandle *stream) noexcept;
