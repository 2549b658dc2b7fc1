/*
 * Turns "KEY=value" comments into TrackTags fields, one comment per call of ApplyVorbisComment.
 * Keys match without regard to case, and the value after the key goes to SetTagUtf8 with the
 * field's capacity. The common keys store whenever they match, whereas ALBUMARTIST and the stream
 * keys fill an empty field only, so the order of the comments can decide the result. A picture
 * comment runs through DecodeBase64 and then PictureBlockData before StoreCover receives the image
 * bytes. Nothing is kept here between calls.
 */
#include "player/decoders/VorbisComments.h"

#include "player/decoders/DecoderHelpers.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// The key includes its "=", so "ALBUM=" does not match a comment that starts with "ALBUMARTIST=".
struct CommentKey {
    std::string_view key;
    TagField field;
    std::size_t capacity;
};

constexpr std::array kCommonKeys = {
    CommentKey{"ARTIST=", TagField::Artist, 128},   CommentKey{"PERFORMER=", TagField::Performer, 128},
    CommentKey{"COMPOSER=", TagField::Composer, 128}, CommentKey{"TITLE=", TagField::Title, 128},
    CommentKey{"ALBUM=", TagField::Album, 128},     CommentKey{"DATE=", TagField::Year, 4},
    CommentKey{"TRACKNUMBER=", TagField::Track, 4}, CommentKey{"DISCNUMBER=", TagField::Disc, 6},
    CommentKey{"GENRE=", TagField::Genre, 128},     CommentKey{"COMMENT=", TagField::Comment, 256},
    CommentKey{"WWW=", TagField::Url, 128},
};

// Keys that fill a field only while it is empty.
constexpr CommentKey kAlbumArtist{"ALBUMARTIST=", TagField::Performer, 128};
constexpr std::array kStreamKeys = {
    CommentKey{"icy-name=", TagField::Comment, 256},
    CommentKey{"icy-genre=", TagField::Genre, 128},
    CommentKey{"StreamTitle=", TagField::Title, 128},
};
constexpr std::string_view kPictureKey = "METADATA_BLOCK_PICTURE=";

bool HasKey(std::string_view comment, std::string_view key) noexcept
{
    // The length is tested first because a string_view need not end in a zero byte, and the
    // comparison must not run past it.
    return comment.size() >= key.size() && strncasecmp(comment.data(), key.data(), key.size()) == 0;
}

std::uint32_t PictureBe32(const std::uint8_t *p) noexcept
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

} // namespace

bool DecodeBase64(std::string_view text, std::vector<std::uint8_t> &out) noexcept
{
    out.clear();
    if (text.size() % 4 != 0)
        return false;
    std::array<std::uint8_t, 256> value{};
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        value[std::uint8_t(alphabet[i])] = std::uint8_t(i);
    // Three bytes per four characters, less one for each "=" among the last two. "TQ==" gives 3 -
    // 2 = 1 byte, 77.
    std::size_t length = text.size() / 4 * 3;
    for (std::size_t i = text.size() >= 2 ? text.size() - 2 : 0; i < text.size(); ++i)
        if (text[i] == '=')
            --length;
    try {
        // Reserving the final length here means the push_back calls below do not allocate, so no
        // exception can escape this noexcept function.
        out.reserve(length);
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 4; ++k)
            bits = (bits << 6) | value[std::uint8_t(text[i + k])];
        for (int shift = 16; shift >= 0 && out.size() < length; shift -= 8)
            out.push_back(std::uint8_t(bits >> shift));
    }
    return true;
}

bool PictureBlockData(std::span<const std::uint8_t> block, std::span<const std::uint8_t> &data) noexcept
{
    // A 64-bit position cannot wrap when a 32-bit length from the block is added. With a 9-byte
    // MIME type and no description it goes 4, 17, 21, 37, and the image starts at 41.
    std::uint64_t pos = 4; // picture type
    auto skipCounted = [&]() {
        if (pos + 4 > block.size())
            return false;
        pos += 4 + std::uint64_t(PictureBe32(block.data() + pos));
        return pos <= block.size();
    };
    if (!skipCounted() || !skipCounted()) // MIME type, description
        return false;
    pos += 16; // width, height, depth, colours
    if (pos + 4 > block.size())
        return false;
    std::uint64_t length = PictureBe32(block.data() + pos);
    pos += 4;
    if (pos + length > block.size())
        return false;
    // This is a view into block, not a copy, so the caller must keep the block alive while using
    // it.
    data = block.subspan(std::size_t(pos), std::size_t(length));
    return true;
}

void ApplyVorbisComment(std::string_view comment, TrackTags &tags, CommentKeys keys, bool wantCover) noexcept
{
    for (const CommentKey &k : kCommonKeys)
        if (HasKey(comment, k.key))
            SetTagUtf8(tags, k.field, comment.substr(k.key.size()), k.capacity);
    if (HasKey(comment, kAlbumArtist.key) && TagText(tags, TagField::Performer).empty())
        SetTagUtf8(tags, TagField::Performer, comment.substr(kAlbumArtist.key.size()), kAlbumArtist.capacity);
    // FLAC comments stop here, before the picture and stream keys.
    if (keys == CommentKeys::Flac)
        return;
    if (wantCover && HasKey(comment, kPictureKey)) {
        std::vector<std::uint8_t> block;
        std::span<const std::uint8_t> data;
        if (DecodeBase64(comment.substr(kPictureKey.size()), block) && PictureBlockData(block, data))
            StoreCover(tags, data);
    }
    for (const CommentKey &k : kStreamKeys)
        if (HasKey(comment, k.key) && TagText(tags, k.field).empty())
            SetTagUtf8(tags, k.field, comment.substr(k.key.size()), k.capacity);
}
