// Tags written in UTF-8 by the formats' own tools reach TrackTags in the
// user's character set, from the play task's tag readers and the scanner
// alike; covers come through unchanged.
#include "player/decoders/AacSupport.h"
#include "player/decoders/DecoderContract.h"
#include "player/decoders/FlacSupport.h"
#include "player/decoders/OggSupport.h"

#include "decoders/DecoderFixtures.h"
#include "platform/dos/DosTestEnv.h"

#include <gtest/gtest.h>

#include <string>

using namespace decodertest;

namespace {

// "Grüße €" and "Björk" as the fixtures carry them.
const std::string kTitleUtf8 = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC";
const std::string kArtistUtf8 = "Bj\xC3\xB6rk";

// One row ties a file to both ways of reading it: its own tag reader and the format index given to
// DecoderInfo. Where cover is false, the picture check is left out.
struct FormatRow {
    const char *file;
    FormatIndex format;
    bool (*readTags)(const char *, TrackTags &) noexcept;
    bool cover;
};

} // namespace

TEST(TagsCharset, EveryFormatConvertsToTheUserCharset)
{
    ASSERT_FALSE(FixtureDir().empty());
    dostest::DosTestEnv env;
    (void)OpenFaad();
    const FormatRow formats[] = {
        {"utf8.flac", FormatIndex::Flac, ReadFlacTags, true},
        {"utf8.ogg", FormatIndex::Vorbis, ReadVorbisTags, false},
        {"utf8.opus", FormatIndex::Opus, ReadOpusTags, true},
        {"utf8.m4a", FormatIndex::Mp4, ReadMp4FileTags, true},
    };
    struct CharsetRow {
        const char *charset; // null: unset
        std::string title, artist;
    };
    // The euro sign tells the sets apart: its three UTF-8 bytes become a question mark, the single
    // byte A4, or stay as they are.
    const CharsetRow charsets[] = {
        {nullptr, "Gr\xFC\xDF" "e ?", "Bj\xF6rk"}, // ISO-8859-1 by default; it has no euro sign
        {"ISO-8859-15", "Gr\xFC\xDF" "e \xA4", "Bj\xF6rk"},
        {"UTF-8", kTitleUtf8, kArtistUtf8},
    };
    const auto cover = ReadBytes(Fixture("cover.png"));
    for (const CharsetRow &c : charsets) {
        // The variable outlives a loop pass, so the unset case has to delete it. The result is
        // ignored because there may be nothing to delete.
        if (c.charset)
            ASSERT_TRUE(dos::SetVar("Charset", c.charset, 0));
        else
            (void)dos::DeleteVar("Charset", 0);
        for (const FormatRow &f : formats) {
            SCOPED_TRACE(std::string(f.file) + " in " + (c.charset ? c.charset : "the default"));
            const std::string path = Fixture(f.file);
            TrackTags tags{};
            ASSERT_TRUE(f.readTags(path.c_str(), tags));
            EXPECT_EQ(TagText(tags, TagField::Title), c.title);
            EXPECT_EQ(TagText(tags, TagField::Artist), c.artist);
            if (f.cover) {
                ASSERT_NE(tags.cover, nullptr);
                // The picture is compared byte by byte under each character set, so a conversion
                // that touched it would show.
                EXPECT_EQ(std::vector<std::uint8_t>(tags.cover, tags.cover + tags.coverSize), cover);
            }
            // Emptying the tags here means the checks after DecoderInfo cannot pass on text left
            // by the first reader.
            ClearTrackTags(tags);

            char message[128] = {};
            // The second route must give the same converted text as the direct reader.
            ASSERT_TRUE(DecoderInfo(f.format, path.c_str(), message, tags, true));
            EXPECT_EQ(TagText(tags, TagField::Title), c.title);
            EXPECT_EQ(TagText(tags, TagField::Artist), c.artist);
            ClearTrackTags(tags);
        }
    }
    // The library stays open until here because the MP4 row comes up again for each character set.
    CloseFaad();
}
