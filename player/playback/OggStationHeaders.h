// The header packets of an Ogg station, read whole before its decoder
// reads them: at the open and at the first page of every later link. The
// decoders read them in one go, while a network read never waits: a link
// whose header packets outgrow the ring (a big comment, a great many
// comments) would be refused for want of bytes still on their way.
#pragma once

#include "player/playback/OggPages.h"

#include <cstddef>
#include <cstdint>
#include <span>

struct StreamHandle;

enum class OggHeaderScan {
    NeedMore,  // the header packets of the first link are not all there
    Complete,  // they are
    TooLarge,  // one of them is over kOggHeaderLimit
    NotOgg,    // the bytes do not begin a Vorbis or Opus stream
};

// Looks at the start of an Ogg stream: whole pages of the first logical
// stream, its header packets counted (three for Vorbis, two for Opus) and
// measured. Pure; bytes may end anywhere. When complete, headerEnd (if
// given) is the end of the page that brought the last header packet.
[[nodiscard]] OggHeaderScan ScanOggHeaders(std::span<const uint8_t> bytes,
                                           std::size_t *headerEnd = nullptr) noexcept;

// For the play task, on an Ogg station's handle just opened: reads the
// header packets of its first link, waiting on the stream as its open does
// (the stop request, the streaming task's end and ten seconds without a
// byte end the wait, as do the byte limit and the header read's own
// deadline), and returns a handle that serves them and then the rest of
// the stream; closing it closes the station's. It hands out whole pages
// whose checksums hold (the bytes of one cut off go out as bytes between
// pages). At the first page of each later link it holds back the link's
// header pages until they are all in, delivering nothing meanwhile as a
// dry ring does (header pages that come at once are read in one go); a
// link whose header read fails delivers nothing more and is told by
// OggStationLinkFailed. Null when the first link's could not be read whole:
// the station's handle is closed, and the stream's error text and
// TrackInfo's error say why.
[[nodiscard]] StreamHandle *ReadOggStationHeaders(StreamHandle *stream) noexcept;

// The header read of a later link of the open station failed (the stream's
// error text says why): its decoder has nothing more to play.
[[nodiscard]] bool OggStationLinkFailed() noexcept;
