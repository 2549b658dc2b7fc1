// Vorbis comments ("KEY=value") into TrackTags, shared by FLAC and Ogg, and
// the base64 FLAC picture block that Ogg files carry as a comment.
#pragma once

#include "player/decoders/DecoderContract.h"

#include <cstdint>
#include <string_view>
#include <vector>

enum class CommentKeys {
    Flac, // the common table
    Ogg,  // plus METADATA_BLOCK_PICTURE and the stream keys icy-name,
          // icy-genre and StreamTitle, each only while its field is empty
};

// Applies one comment. Keys compare without case over their length
// including "="; the field is cleared and set (later comments replace
// earlier ones); ALBUMARTIST fills the performer only while it is empty.
// A picture is taken only when wantCover. Text is UTF-8.
void ApplyVorbisComment(std::string_view comment, TrackTags &tags, CommentKeys keys,
                        bool wantCover) noexcept;

// RFC 4648 base64 without white space. False (out empty) when the length is
// not a multiple of 4; characters outside the alphabet count as 0.
[[nodiscard]] bool DecodeBase64(std::string_view text, std::vector<std::uint8_t> &out) noexcept;

// The picture data of a FLAC PICTURE block (all numbers 32-bit big-endian:
// type, MIME length, MIME, description length, description, width, height,
// depth, colours, data length, data). False when a length leaves the block.
[[nodiscard]] bool PictureBlockData(std::span<const std::uint8_t> block,
                                    std::span<const std::uint8_t> &data) noexcept;

