// The file-information window, headless: an MP3's and a FLAC's tags and
// cover picture (made here with lame and flac around a picture of our
// own, and read by the decoders), the property rows, the fallbacks of the
// cover, the input, the stored box, and updates from another task racing
// the closing.
#include "player/reaction/InfoWindow.h"
#include "ListWindowFixture.h"

#include "player/core/TrackRecords.h"
#include "player/decoders/DecoderContract.h"
#include "player/decoders/DecoderHelpers.h"
#include "player/decoders/MpegSupport.h"
#include "player/main/state/TrackInfoTexts.h"
#include "tests/support/StateRecords.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using namespace reaction;
using testsupport::ListWindowTest;

constexpr gui::Argb kTop = 0xFF00FF, kBottom = 0x00C0FF;
constexpr uint16_t kRawEsc = 0x45, kRawShift = 0x60;

class InfoWindowTest : public ListWindowTest {
protected:
    void SetUp() override
    {
        ListWindowTest::SetUp();
        ResetTrackTexts();
        ClearTrackTags(PlayTrackTags);
        PlayGlobals.StreamKind = 0;
    }
    void TearDown() override
    {
        ListWindowTest::TearDown();
        ClearTrackTags(PlayTrackTags);
        PlayGlobals.OpenFormat = FormatIndex::NotPlayable;
        ResetTrackTexts();
    }
    // A 40x40 picture: its top half kTop, its bottom half kBottom.
    std::string Cover()
    {
        std::vector<gui::Argb> px(40 * 40);
        for (std::size_t i = 0; i < px.size(); ++i)
            px[i] = 0xFF000000u | (i < px.size() / 2 ? kTop : kBottom);
        const std::string path = dir_ / "cover.png";
        EXPECT_TRUE(datatypes::WritePng(path, 40, 40, px));
        return path;
    }
    std::string Wav()
    {
        std::vector<int16_t> samples(44100);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t((i * 97) & 0x3fff);
        const std::string path = dir_ / "tone.wav";
        testsupport::WriteWav(path, 44100, 1, samples);
        return path;
    }
    // The file's tags as the play task would hold them.
    void ReadTags(const std::string &path, FormatIndex format)
    {
        TrackTags tags{};
        char message[128] = {};
        ASSERT_TRUE(DecoderInfo(format, path.c_str(), message, tags, true)) << path;
        ClearTrackTags(PlayTrackTags);
        PlayTrackTags = tags; // the cover block goes with it
        PlayGlobals.OpenFormat = format;
    }
    std::string Field(uint16_t id) { return GetAttr(STRINGA_TextVal, InfoWin.gadgets[id]).value_or(TagData()).text; }
    std::vector<std::pair<std::string, std::string>> Rows()
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (exec::Node *n : exec::Nodes(&InfoWin.rows)) {
            auto *node = static_cast<ListBrowserNode *>(n);
            out.emplace_back(node->columns[0].text, node->columns[1].text);
        }
        return out;
    }
    // The cover image's pixels in its upper and lower half.
    std::pair<gui::Argb, gui::Argb> CoverPixels()
    {
        const Box b = BoxOf(InfoWin.gadgets[kInfoCover]);
        return {Pixel(InfoWindow(), b.left + b.width / 2, b.top + b.height / 4),
                Pixel(InfoWindow(), b.left + b.width / 2, b.top + 3 * b.height / 4)};
    }
    void SetInfoText(InfoText which, const char *text)
    {
        auto &slot = TrackTexts.Info.texts[std::size_t(which)];
        std::snprintf(slot.data(), slot.size(), "%s", text);
    }

    testsupport::TempDir dir_;
};

TEST_F(InfoWindowTest, Mp3AndFlacShowTheirTagsAndCover)
{
    const std::string wav = Wav(), cover = Cover();
    const std::string mp3 = dir_ / "tagged.mp3", flac = dir_ / "tagged.flac";
    ASSERT_EQ(std::system(("lame --quiet -b 64 --tt 'Sea Song' --ta 'The Waves' --tl 'Tides' --ty 2024 --tn 3/12 "
                           "--tg Jazz --tc 'Recorded at home' --ti '" + cover + "' '" + wav + "' '" + mp3 + "'").c_str()),
              0);
    ASSERT_EQ(std::system(("flac --silent -f -T TITLE='Lake Song' -T ARTIST='The Shore' -T ALBUM='Still Water' "
                           "-T DATE=2023 -T TRACKNUMBER=7 -T DISCNUMBER=2 -T GENRE=Ambient -T COMPOSER='A. Writer' -T COMMENT='Recorded at home' "
                           "--picture='" + cover + "' -o '" + flac + "' '" + wav + "'").c_str()),
              0);
    struct Case {
        std::string path;
        FormatIndex format;
        std::vector<std::pair<uint16_t, std::string>> fields;
    } cases[] = {
        {mp3, FormatIndex::Mpeg,
         {{kInfoTitle, "Sea Song"}, {kInfoArtist, "The Waves"}, {kInfoAlbum, "Tides"}, {kInfoYear, "2024"},
          {kInfoTrack, "3"}, {kInfoGenre, "Jazz"}}},
        {flac, FormatIndex::Flac,
         {{kInfoTitle, "Lake Song"}, {kInfoArtist, "The Shore"}, {kInfoAlbum, "Still Water"}, {kInfoYear, "2023"},
          {kInfoTrack, "7"}, {kInfoDisc, "2"}, {kInfoGenre, "Ambient"}, {kInfoComposer, "A. Writer"},
          {kInfoComment, "Recorded at home"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        ReadTags(c.path, c.format);
        ASSERT_NE(PlayTrackTags.cover, nullptr);
        SetInfoText(InfoText::Size, "17.2 KB");
        SetInfoText(InfoText::PlayTime, "00:01");
        SetInfoText(InfoText::Format, c.format == FormatIndex::Flac ? "FLAC" : "MPEG 1.0 Layer 3");
        SetInfoText(InfoText::Bitrate, "64 kbps");
        SetInfoText(InfoText::RateMode, "44100 Hz Mono");
        OpenInfoWindow(Resources.Screen, Resources.Catalog, true);
        ASSERT_NE(InfoWindow(), nullptr);
        for (const auto &[id, text] : c.fields)
            EXPECT_EQ(Field(id), text) << id;
        // Each field's text is its hint too.
        EXPECT_EQ(InfoWin.hints[kInfoTitle].second, c.fields[0].second);
        const auto rows = Rows();
        ASSERT_EQ(rows.size(), 6u);
        EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"Size ", "17.2 KB"}));
        EXPECT_EQ(rows[3], (std::pair<std::string, std::string>{"Bitrate ", "64 kbps"}));
        EXPECT_EQ(rows[4].second, "44100 Hz Mono");
        // The cover: our picture, stretched over the image.
        const auto [top, bottom] = CoverPixels();
        EXPECT_EQ(top, kTop);
        EXPECT_EQ(bottom, kBottom);
        Keep(c.format == FormatIndex::Flac ? "InfoWindowFlac.png" : "InfoWindowMp3.png", InfoWindow());
        CloseInfoWindow();
    }
}

TEST_F(InfoWindowTest, TrackGenreLabelsAndPathTables)
{
    struct Track {
        const char *in, *out;
    } tracks[] = {{"3/12", "3"}, {"12", "12"}, {"/5", ""}, {"12345", "12345"}, {"", ""}};
    for (const Track &t : tracks) {
        char text[6] = {};
        std::snprintf(text, sizeof text, "%s", t.in);
        CutTrackNumber(text, sizeof text);
        EXPECT_STREQ(text, t.out) << t.in;
    }
    TrackTags tags{};
    EXPECT_EQ(InfoGenreText(tags), "undefined");
    tags.genreNumber = 18;
    EXPECT_EQ(InfoGenreText(tags), GenreName(17));
    std::snprintf(tags.genre, sizeof tags.genre, "Polka");
    EXPECT_EQ(InfoGenreText(tags), "Polka");

    // The record itself is cut; a module names its fourth row "Tracks", a
    // stream or a track without a size its first "Buffer"; no open entry
    // leaves one blank.
    std::snprintf(PlayTrackTags.track, sizeof PlayTrackTags.track, "4/9");
    PlayGlobals.OpenFormat = FormatIndex::Module;
    SetInfoText(InfoText::Size, "1.2 MB");
    SetInfoText(InfoText::Buffer, "85%");
    const struct {
        const char *name;
        std::uint32_t streamKind;
        std::uint16_t sizeMissing;
        std::pair<std::string, std::string> first;
    } firstRows[] = {{"a track of a known size", 0, 0, {"Size ", "1.2 MB"}},
                     {"a track without a size", 0, 1, {"Buffer ", "85%"}},
                     {"a stream", 1, 1, {"Buffer ", "85%"}}};
    for (const auto &c : firstRows) {
        SCOPED_TRACE(c.name);
        PlayGlobals.StreamKind = c.streamKind;
        TrackTexts.Info.sizeMissing = c.sizeMissing;
        OpenInfoWindow(Resources.Screen, Resources.Catalog, false);
        ASSERT_NE(InfoWindow(), nullptr);
        EXPECT_EQ(Rows()[0], c.first);
        CloseInfoWindow();
    }
    OpenInfoWindow(Resources.Screen, Resources.Catalog, false);
    ASSERT_NE(InfoWindow(), nullptr);
    EXPECT_STREQ(PlayTrackTags.track, "4");
    EXPECT_EQ(Rows()[0], (std::pair<std::string, std::string>{"Buffer ", "85%"}));
    EXPECT_EQ(Rows()[3].first, "Tracks ");
    EXPECT_EQ(Field(kInfoPath), " ");
    // The draw task's refresh of the live rows.
    SetInfoText(InfoText::Buffer, "90%");
    UpdateInfoWindowBuffer(Resources.Screen, Resources.Catalog, nullptr, &TrackTexts.Info);
    EXPECT_EQ(Rows()[0].second, "90%");
}

TEST_F(InfoWindowTest, CoverFallsBackToTheBuiltInPictureThenKeepsWhatItShows)
{
    const std::vector<uint8_t> junk(300, 0x5A);
    gui::BitMapPtr built = MakeCoverBitMap(junk, BuiltInCoverPicture(false), 50);
    ASSERT_NE(built, nullptr);
    gui::BitMapPtr direct = MakeCoverBitMap({}, BuiltInCoverPicture(false), 50);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(built->pixels, direct->pixels);
    EXPECT_NE(MakeCoverBitMap({}, BuiltInCoverPicture(true), 50)->pixels, direct->pixels);
    EXPECT_EQ(MakeCoverBitMap(junk, junk, 50), nullptr);

    // In the window: an undecodable block shows the built-in picture.
    StoreCover(PlayTrackTags, junk);
    OpenInfoWindow(Resources.Screen, Resources.Catalog, false);
    ASSERT_NE(InfoWindow(), nullptr);
    const auto builtIn = CoverPixels();
    EXPECT_NE(builtIn.first, 0u);
    Keep("InfoWindowBuiltInCover.png", InfoWindow());
}

TEST_F(InfoWindowTest, EscWithoutQualifierAndCloseGadgetClose)
{
    OpenInfoWindow(Resources.Screen, Resources.Catalog, true);
    gui::Window *w = InfoWindow();
    ASSERT_NE(w, nullptr);
    uint32_t quit = 0;
    Key(w, kRawEsc, kRawShift);
    EXPECT_EQ(HandleInfoWindow(quit), 0);
    Key(w, kRawEsc);
    EXPECT_EQ(HandleInfoWindow(quit), 1);
    gui::PostCloseWindow(w);
    EXPECT_EQ(HandleInfoWindow(quit), 1);
    EXPECT_EQ(quit, 0u);
}

TEST_F(InfoWindowTest, BoxIsStoredAndReportedWithoutAnObject)
{
    Config.Current.InfoWinX = 33;
    Config.Current.InfoWinY = 44;
    int32_t x = 0, y = 0;
    EXPECT_FALSE(Ui().WindowPosition(kBoxInfo, x, y));
    EXPECT_EQ(x, 33);
    EXPECT_EQ(y, 44);
    OpenInfoWindow(Resources.Screen, Resources.Catalog, false);
    ASSERT_NE(InfoWindow(), nullptr);
    int32_t w = 0, h = 0;
    EXPECT_TRUE(Ui().WindowSize(kBoxInfo, w, h));
    HideInfoWindow();
    EXPECT_EQ(InfoWindow(), nullptr);
    UpdateInfoWindow(Resources.Screen, Resources.Catalog, nullptr, nullptr); // fills the hidden object
    ASSERT_NE(ShowInfoWindow(), nullptr);
    CloseInfoWindow();
    EXPECT_EQ(Config.Current.InfoWinW, w);
    EXPECT_EQ(Config.Current.InfoWinH, h);
    EXPECT_FALSE(Ui().WindowSize(kBoxInfo, x, y));
    EXPECT_EQ(x, w);
    uint32_t quit = 0;
    EXPECT_EQ(HandleInfoWindow(quit), 0);
}

// The rows of a part of the window that hold text (dark pixels): the first
// and the last, or -1 -1 with none.
std::pair<int32_t, int32_t> InkRows(gui::Window *w, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    std::pair<int32_t, int32_t> rows{-1, -1};
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x) {
            const gui::Argb p = gui::ReadPixelColour(gui::WindowRastPort(w), x, y);
            if (((p >> 16) & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && (p & 0xFF) < 0x80) {
                if (rows.first < 0)
                    rows.first = y;
                rows.second = y;
                break;
            }
        }
    return rows;
}

// Each field shows its own label's word, so the label's text and the
// field's are the same glyphs: on one text line, they cover the same rows,
// at the window's first size and when it is made large (the fields grow
// taller than a line there).
TEST_F(InfoWindowTest, LabelsStandOnTheirFieldsTextLine)
{
    struct Labelled {
        const char *label;
        uint16_t field;
        char *tag;
    } const labelled[] = {
        {"Artist", kInfoArtist, PlayTrackTags.artist},          {"Title", kInfoTitle, PlayTrackTags.title},
        {"Album", kInfoAlbum, PlayTrackTags.album},             {"Performer", kInfoPerformer, PlayTrackTags.performer},
        {"Composer", kInfoComposer, PlayTrackTags.composer},    {"URL", kInfoUrl, PlayTrackTags.url},
    };
    for (const Labelled &l : labelled)
        std::snprintf(l.tag, kTagTextSize, "%s", l.label);
    OpenInfoWindow(Resources.Screen, Resources.Catalog, true);
    gui::Window *w = InfoWindow();
    ASSERT_NE(w, nullptr);
    const struct {
        const char *name;
        int32_t width, height; // 0: as opened
    } sizes[] = {{"first", 0, 0}, {"900x600", 900, 600}};
    for (const auto &size : sizes) {
        if (size.width > 0) {
            const gui::WindowBox b = gui::GetWindowBox(w);
            gui::ChangeWindowBox(w, b.left, b.top, size.width, size.height);
            uint32_t quit = 0;
            (void)HandleInfoWindow(quit); // lays out again at the new size
            ASSERT_EQ(gui::GetWindowBox(w).width, size.width);
        }
        for (const Labelled &l : labelled) {
            SCOPED_TRACE(std::string(size.name) + " " + l.label);
            const Box f = BoxOf(InfoWin.gadgets[l.field]);
            ASSERT_GT(f.height, 0);
            // The label stands left of its field, within the field's rows.
            const auto label = InkRows(w, 0, f.top, f.left - 1, f.top + f.height);
            const auto text = InkRows(w, f.left + 2, f.top + 2, f.left + f.width - 2, f.top + f.height - 2);
            ASSERT_GE(text.first, 0);
            EXPECT_EQ(label, text) << "field " << f.top << "+" << f.height;
        }
        Keep(std::string("InfoWindowLabels-") + size.name + ".png", w);
    }
}

// The draw task fills the window while the main process closes and opens
// it again: an update finds either the whole window or none.
TEST_F(InfoWindowTest, UpdatesFromAnotherTaskNeverReachAClosedWindow)
{
    std::snprintf(PlayTrackTags.title, sizeof PlayTrackTags.title, "Racing");
    std::atomic<bool> stop{false};
    std::thread drawTask([&] {
        // Mostly the cheap refresh: a full fill decodes the cover each time.
        for (uint32_t n = 0; !stop; ++n) {
            if (n % 8 == 0)
                UpdateInfoWindow(Resources.Screen, Resources.Catalog, nullptr, nullptr);
            UpdateInfoWindowBuffer(Resources.Screen, Resources.Catalog, nullptr, &TrackTexts.Info);
        }
    });
    for (int i = 0; i < 12; ++i) {
        OpenInfoWindow(Resources.Screen, Resources.Catalog, false);
        if (i % 3 == 0)
            HideInfoWindow();
        CloseInfoWindow();
    }
    stop = true;
    drawTask.join();
    EXPECT_EQ(InfoWindow(), nullptr);
}

} // namespace
