// Small helpers shared by the decoders of this folder.
#pragma once

#include "player/decoders/DecoderContract.h"

#include <cstdint>
#include <span>
#include <string_view>

struct StreamHandle;

// Stores a copy of bytes as the cover (replacing an old one); no cover when
// memory runs out.
void StoreCover(TrackTags &tags, std::span<const std::uint8_t> bytes) noexcept;

// Opens a local file (never a URL) through the stream layer and hands it to
// open, which owns it on success; closed again when open fails.
[[nodiscard]] bool OpenLocalFileWith(TrackInfo &info, const char *path, OpenErrorText *message,
                                     std::uint32_t bufferBytes,
                                     bool (*open)(TrackInfo &, StreamHandle *) noexcept) noexcept;

// Sets a tag field from UTF-8 text cut to capacity bytes.
void SetTagUtf8(TrackTags &tags, TagField field, std::string_view text, std::size_t capacity) noexcept;

// Reads until count bytes came, the stream ends or fails; returns the bytes
// read (short reads of a stream are not its end).
[[nodiscard]] std::int64_t ReadFully(StreamHandle *stream, void *buffer, std::int64_t count) noexcept;
