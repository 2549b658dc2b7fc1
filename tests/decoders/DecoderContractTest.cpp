/*
 * Pins down the rules that the decoder modules share. A TrackInfo is packed into bytes and back,
 * error codes and tag texts go through their setters and getters, and the format table is read
 * slot by slot. The last test opens a path through the dispatcher for each listed format and reads
 * LastDecoderTrail to see which modules were asked, and in which order.
 */
#include "player/decoders/DecoderContract.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(DecoderContract, TrackInfoWireIsBigEndianAtFixedOffsets) {
    TrackInfo info;
    info.marker = kTrackInfoMarker;
    // The four bytes of size and dataOffset all differ, so a swapped byte order or a shifted field
    // gives a different value at the offsets checked below.
    info.size = 0x01020304;
    info.dataOffset = 0x0A0B0C0D;
    info.length = 123456;
    info.rate = 44100;
    info.layer = 3;
    info.version = 3;
    info.crc = 1;
    info.emphasis = 3;
    info.privateBit = 1;
    info.copyright = 1;
    info.original = 1;
    info.mode = 1;
    info.bitrate = 0x0140;
    info.channels = 2;
    info.position = 77;
    info.entry = 5;
    info.playState = 2;
    info.level = 3;
    info.frameBytes = 417;
    info.error = -3;
    info.seekable = 1;
    TrackInfoRefs refs = {0x100, 0x200, 0x300, 0x400, 0x500, 0x600, 0x700, 0x800};
    TrackInfoWire wire;
    PackTrackInfo(info, refs, wire);

    EXPECT_EQ(wire[0], 0x11);
    EXPECT_EQ(wire[4], 0x01);
    EXPECT_EQ(wire[7], 0x04);
    EXPECT_EQ(wire[16], 0x00);
    EXPECT_EQ(wire[18], 0xAC); // 44100 = 0x0000AC44
    EXPECT_EQ(wire[19], 0x44);
    EXPECT_EQ(wire[20], 3);
    EXPECT_EQ(wire[28], 0x01);
    EXPECT_EQ(wire[29], 0x40);
    EXPECT_EQ(wire[31], 2);
    // References take four bytes, high byte first: 0x100 at offset 32 is 00 00 01 00, so its only
    // set byte lands at 34. In the same way 0x800 at offset 72 sets byte 74.
    EXPECT_EQ(wire[34], 0x01); // display title reference 0x100
    EXPECT_EQ(wire[74], 0x08); // path reference 0x800
    EXPECT_EQ(wire[63], 77);
    EXPECT_EQ(wire[65], 5);
    EXPECT_EQ(wire[67], 2);
    EXPECT_EQ(wire[69], 3);
    // -3 is stored in one byte as two's complement: 256 - 3 = 253 = 0xFD.
    EXPECT_EQ(wire[82], 0xFD);
    EXPECT_EQ(wire[84], 1);
    for (size_t reserved : {80u, 81u, 83u, 85u, 86u, 87u})
        EXPECT_EQ(wire[reserved], 0) << reserved;

    TrackInfo back;
    TrackInfoRefs backRefs{};
    // Packing the unpacked values again and comparing whole buffers also covers bytes that have no
    // check of their own above.
    UnpackTrackInfo(wire, back, backRefs);
    TrackInfoWire again;
    PackTrackInfo(back, backRefs, again);
    EXPECT_EQ(again, wire);
    EXPECT_EQ(backRefs, refs);
    EXPECT_EQ(back.length, 123456u);
    EXPECT_EQ(back.error, -3);
}

TEST(DecoderContract, ErrorCodeIsSetOnlyWhileNone) {
    TrackInfo info;
    EXPECT_TRUE(SetTrackError(info, TrackError::ConnectTimeout));
    // The first error is kept: a second one is refused with false and leaves ConnectTimeout in
    // place until ClearTrackError makes room.
    EXPECT_FALSE(SetTrackError(info, TrackError::StreamFailed));
    EXPECT_EQ(GetTrackError(info), TrackError::ConnectTimeout);
    ClearTrackError(info);
    EXPECT_TRUE(SetTrackError(info, TrackError::StreamFailed));
    EXPECT_EQ(GetTrackError(info), TrackError::StreamFailed);
}

TEST(DecoderContract, TagTextsAreCutAtTheirCapacity) {
    struct Case {
        TagField field;
        size_t limit;
    } const cases[] = {
        {TagField::Artist, 127}, {TagField::Performer, 127}, {TagField::Composer, 127},
        {TagField::Url, 127},    {TagField::Title, 127},     {TagField::Album, 127},
        {TagField::Year, 4},     {TagField::Track, 5},       {TagField::Disc, 7},
        {TagField::Comment, 255}, {TagField::Genre, 127},    {TagField::Decoder, 15},
    };
    TrackTags tags{};
    // The pattern makes stray writes visible, since a byte outside the written field must still
    // read 0x55. The cover pointer is then set to null, because the pattern would otherwise stay
    // in it as a meaningless address when ClearTrackTags runs.
    std::memset(&tags, 0x55, sizeof tags);
    tags.cover = nullptr;
    // Longer than the largest limit, 255, so each field in the table has to cut it.
    const std::string longText(400, 'x');
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.field));
        EXPECT_EQ(TagTextLimit(c.field), c.limit);
        SetTagText(tags, c.field, longText);
        EXPECT_EQ(TagText(tags, c.field), longText.substr(0, c.limit));
        // Writing a short text over a full field shows that the old tail does not come back when
        // it is read.
        SetTagText(tags, c.field, "ab");
        EXPECT_EQ(TagText(tags, c.field), "ab");
    }
    // A cut never leaves half a UTF-8 sequence: "ü" is two bytes.
    std::string umlauts;
    for (int i = 0; i < 100; ++i)
        umlauts += "\xC3\xBC";
    SetTagText(tags, TagField::Title, umlauts);
    // The limit is 127 bytes. 63 letters fill 126, and byte 127 would be the first half of the
    // next letter, so it is left out.
    EXPECT_EQ(TagText(tags, TagField::Title).size(), 126u);
    // The neighbours of a field are never touched.
    EXPECT_EQ(static_cast<unsigned char>(tags.genreNumber), 0x55);
    ClearTrackTags(tags);
    EXPECT_EQ(TagText(tags, TagField::Artist), "");
    EXPECT_EQ(tags.cover, nullptr);
}

TEST(DecoderContract, FormatTableHasEverySlot) {
    EXPECT_EQ(TraitsOf(FormatIndex::Flac).name, "FLAC");
    // Slots 1 and 11 exist but have no name, so a lookup there gives an empty string.
    EXPECT_TRUE(kFormatTraits[1].name.empty());
    EXPECT_TRUE(kFormatTraits[11].name.empty());
    EXPECT_EQ(DecoderName(FormatIndex::Mpeg, true), "tarn");
    EXPECT_EQ(DecoderName(FormatIndex::Mpeg, false), "mpega");
    EXPECT_EQ(DecoderName(FormatIndex::Packed, true), "ModPlug");
    EXPECT_TRUE(DecoderReportsEndByFlag(FormatIndex::SoundFile));
    EXPECT_FALSE(DecoderReportsEndByFlag(FormatIndex::Flac));
}

// Each value reaches its own module; Unknown walks the whole chain; the
// values that name no decoder reach none.
TEST(DecoderContract, DispatchReachesEachModule) {
    using F = FormatIndex;
    struct Case {
        F format;
        std::vector<F> openTrail;
    } const cases[] = {
        {F::Mpeg, {F::Mpeg}},
        {F::SoundFile, {F::SoundFile}},
        {F::Flac, {F::Flac}},
        {F::Vorbis, {F::Vorbis}},
        {F::Opus, {F::Opus}},
        {F::Mp4, {F::Mp4}},
        {F::Adts, {F::Adts}},
        {F::Module, {F::Module}},
        {F::Midi, {F::Midi}},
        {F::Plugin, {F::Plugin}},
        {F::Rexx, {F::Rexx}},
        {F::Packed, {F::Packed}},
        {F::NotPlayable, {F::NotPlayable}},
        {F::Unknown,
         {F::Mpeg, F::Mp4, F::SoundFile, F::Flac, F::Vorbis, F::Opus, F::Plugin, F::Midi,
          F::Module}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        DecoderSession session;
        TrackInfo info;
        DecoderOpenArgs args;
        args.path = "/nonexistent/tarnvale-test-file";
        // The path does not exist, so each open fails and the trail shows the full route. For
        // Unknown, each failure hands over to the next module until all nine were tried.
        EXPECT_FALSE(DecoderOpenFile(session, c.format, info, args));
        EXPECT_FALSE(session.open);
        const DecoderTrail &trail = LastDecoderTrail;
        // Only the first count entries of tried belong to this open. The trail is read before the
        // next case opens something.
        std::vector<F> got(trail.tried.begin(), trail.tried.begin() + trail.count);
        EXPECT_EQ(got, c.openTrail);
    }
}

} // namespace
