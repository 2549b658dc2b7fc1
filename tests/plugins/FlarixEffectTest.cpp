// Flarix: the settings file, the slider mappings and the effect picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "plugins/flarix/FlarixEffect.h"
#include "plugins/flarix/FlarixSettings.h"
#include "support/FifoRelease.h"
#include "support/TestSupport.h"

#include <sys/stat.h>

namespace flarix {
namespace {

// --- Settings file ---------------------------------------------------------

TEST(FlarixSettings, DefaultsAreStoredBigEndian)
{
    const EffectSettings s = DefaultSettings();
    // Two colours of four bytes each, 0x0000FFFF and 0x00FFFF00, high byte first.
    const std::uint8_t head[8] = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0x00};
    EXPECT_TRUE(std::equal(std::begin(head), std::end(head), s.bytes.begin()));
    EXPECT_EQ(s.bytes[38], 0x01); // 300 = 0x012C
    EXPECT_EQ(s.bytes[39], 0x2C);
    EXPECT_EQ(s.Word(kEffectWidth), 256);
    EXPECT_EQ(s.Colour(1, 2), 0x00FFFFFFu);
    EXPECT_EQ(s.Byte(kFadeSpeed), 50);
}

TEST(FlarixSettings, FilesRoundTripByteForByte)
{
    testsupport::TempDir dir;
    EffectSettings s = DefaultSettings();
    s.SetColour(0, 3, 0xFF123456);
    s.SetWord(kConfigTop, 0xBEEF);
    s.SetByte(50, 0xA5); // reserved bytes are written as held
    s.SetByte(51, 0x5A);
    ASSERT_TRUE(WriteSettingsFile(dir / "a.FlarixPrefs", s));
    // The raw bytes are checked too, because a writer and a reader sharing the same wrong byte
    // order would still round trip. Colour 3 of field 0 starts at byte 4 * 3 = 12.
    const std::string raw = testsupport::ReadFile(dir.Path() / "a.FlarixPrefs");
    ASSERT_EQ(raw.size(), kSettingsBytes);
    EXPECT_EQ(std::uint8_t(raw[12]), 0xFF);
    EXPECT_EQ(std::uint8_t(raw[13]), 0x12);
    EXPECT_EQ(std::uint8_t(raw[44]), 0xBE);
    EXPECT_EQ(std::uint8_t(raw[45]), 0xEF);
    EffectSettings back;
    EXPECT_EQ(ReadSettingsFile(dir / "a.FlarixPrefs", back), kSettingsBytes);
    EXPECT_EQ(back.bytes, s.bytes);
    EXPECT_EQ(back.Colour(0, 3), 0xFF123456u);
    EXPECT_EQ(back.Word(kConfigTop), 0xBEEF);
}

// Clamping is a call of its own after the read. Fade speed ends up in 1 to 70, peak age in 1 to
// 20, line height at 64 or less, decays and width shift at 4 or less; the rows with 20 and 4 show
// that values within range stay as they are.
TEST(FlarixSettings, DamagedValuesAreRefusedByTheClamps)
{
    struct Case {
        std::size_t offset;
        std::uint8_t stored, loaded;
    } cases[] = {
        {kFadeSpeed, 0, 1},   {kFadeSpeed, 71, 70},  {kFadeSpeed, 255, 70}, {kMaxPeakAge, 0, 1},
        {kMaxPeakAge, 21, 20}, {kLineHeight, 65, 64}, {kLineHeight, 20, 20}, {kLineDecay, 5, 4},
        {kWidthShift, 5, 4},  {kPeakDecay, 200, 4},  {kLineDecay, 4, 4},
    };
    testsupport::TempDir dir;
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << "byte " << c.offset << " = " << int(c.stored));
        EffectSettings s = DefaultSettings();
        s.SetByte(c.offset, c.stored);
        ASSERT_TRUE(WriteSettingsFile(dir / "d.FlarixPrefs", s));
        EffectSettings loaded = DefaultSettings();
        ReadSettingsFile(dir / "d.FlarixPrefs", loaded);
        ClampSettings(loaded);
        EXPECT_EQ(loaded.Byte(c.offset), c.loaded);
    }
}

TEST(FlarixSettings, ShortMissingAndUnreadableFilesChangeOnlyWhatTheyHave)
{
    testsupport::TempDir dir;
    std::string forty(40, '\x07');
    testsupport::WriteFile(dir.Path() / "short.FlarixPrefs", forty);
    EffectSettings s = DefaultSettings();
    EXPECT_EQ(ReadSettingsFile(dir / "short.FlarixPrefs", s), 40u);
    for (std::size_t i = 0; i < 40; ++i)
        EXPECT_EQ(s.bytes[i], 7) << i;
    const EffectSettings defaults = DefaultSettings();
    EXPECT_TRUE(std::equal(s.bytes.begin() + 40, s.bytes.end(), defaults.bytes.begin() + 40));

    EffectSettings untouched = DefaultSettings();
    EXPECT_EQ(ReadSettingsFile(dir / "missing.FlarixPrefs", untouched), 0u);
    EXPECT_EQ(ReadSettingsFile(dir.Path().string(), untouched), 0u); // a drawer
    // A FIFO in the settings' place (Default.FlarixPrefs is read at start):
    // not waited on, and told.
    ASSERT_EQ(mkfifo((dir.Path() / "fifo.FlarixPrefs").c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    // Starts at 1, so that the 0 expected below can only come from a read that returned.
    std::size_t got = 1;
    // Opening a FIFO for reading normally blocks until a writer appears, so the read runs under a
    // helper that tells whether it came back without one.
    EXPECT_TRUE(testsupport::ReturnsWithoutAWriter(dir.Path() / "fifo.FlarixPrefs",
                                                   [&] { got = ReadSettingsFile(dir / "fifo.FlarixPrefs", untouched); }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, 0u);
    EXPECT_NE(err.find("Flarix: " + (dir / "fifo.FlarixPrefs") + " is a FIFO, not a plain file, and was not read"),
              std::string::npos)
        << err;
    EXPECT_EQ(untouched.bytes, defaults.bytes);
    EXPECT_FALSE(WriteSettingsFile(dir / "no/such/drawer/x.FlarixPrefs", untouched));
}

// A slash is added only where the drawer is not empty and does not already end in a colon or
// slash. An overlong result is cut to kPathBytes - 1 characters, which leaves room for a
// terminating zero.
TEST(FlarixSettings, PathsJoinDrawerAndFile)
{
    EXPECT_EQ(JoinSettingsPath("PROGDIR:", "a.FlarixPrefs"), "PROGDIR:a.FlarixPrefs");
    EXPECT_EQ(JoinSettingsPath("/tmp/", "a"), "/tmp/a");
    EXPECT_EQ(JoinSettingsPath("/tmp", "a"), "/tmp/a");
    EXPECT_EQ(JoinSettingsPath("", "a"), "a");
    EXPECT_EQ(JoinSettingsPath(std::string(2000, 'd'), "a").size(), kPathBytes - 1);
}

TEST(FlarixSettings, SliderLevelsAndTheirSettings)
{
    struct Case {
        std::uint8_t height;
        std::int16_t level;
    } heights[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {16, 4}, {17, 5}, {20, 5}, {32, 5}, {33, 6}, {64, 6}};
    // Line height works in powers of two: the level is the smallest n for which 1 << n reaches the
    // height, so 17 gives 5 and 33 gives 6. A height of 0 gives level 0 as well.
    EffectSettings s = DefaultSettings();
    for (const Case c : heights) {
        s.SetByte(kLineHeight, c.height);
        EXPECT_EQ(SliderLevel(s, Slider::LineHeight), c.level) << int(c.height);
    }
    s.SetByte(kFadeSpeed, 1);
    EXPECT_EQ(SliderLevel(s, Slider::FadeSpeed), 0);
    s.SetByte(kMaxPeakAge, 10);
    EXPECT_EQ(SliderLevel(s, Slider::MaxAge), 9);

    // The way back differs by slider: here fade speed lies 5 above its level, line height is 1 <<
    // level, peak age lies 1 above and width shift is stored unchanged. The stored fade speed of 1
    // above therefore reads as level 0 and not as a negative one.
    ApplySliderLevel(s, Slider::FadeSpeed, 65);
    EXPECT_EQ(s.Byte(kFadeSpeed), 70);
    ApplySliderLevel(s, Slider::LineHeight, 6);
    EXPECT_EQ(s.Byte(kLineHeight), 64);
    ApplySliderLevel(s, Slider::MaxAge, 20);
    EXPECT_EQ(s.Byte(kMaxPeakAge), 21); // the slider can set what a load clamps
    ApplySliderLevel(s, Slider::WidthShift, 3);
    EXPECT_EQ(s.Byte(kWidthShift), 3);
}

// --- Effect ----------------------------------------------------------------

TEST(FlarixEffect, FallingRule)
{
    // The rows fit a drop of step + 1, plus step again for each full 32 in the value, with the
    // result held at 0 or above. 62 with step 3 loses 3 + 1 + 3 = 7 and gives 55; 100 with step 1
    // loses 1 + 1 + 3 = 5 and gives 95.
    struct Case {
        std::uint8_t value, step, result;
    } cases[] = {{62, 3, 55}, {5, 0, 4}, {1, 4, 0}, {0, 0, 0}, {0, 4, 0}, {33, 4, 24}, {5, 4, 0}, {100, 1, 95}};
    for (const Case c : cases)
        EXPECT_EQ(FallLevel(c.value, c.step), c.result) << int(c.value) << "," << int(c.step);
}

TEST(FlarixEffect, GradientCornersAndAlpha)
{
    ColourField f;
    const std::uint32_t c0 = 0x00FF0000, c1 = 0x0000FF00, c2 = 0x000000FF, c3 = 0x00FFFFFF;
    // The field is 64 by 64, stored row by row, with c2 and c3 along the first row and c0 and c1
    // along the last. The blend runs in 64ths from 0 to 63, so the far corners stop one step
    // short: 255 * 63 / 64 is 251, or 0xFB. The inputs have alpha 0, yet the result must be
    // opaque.
    BuildColorGradient(f, c0, c1, c2, c3);
    EXPECT_EQ(f[0], 0xFF0000FFu);                     // c2
    EXPECT_EQ(f[63], 0xFF000000u | 0x00FBFBFF);       // nearly c3
    EXPECT_EQ(f[63 * 64], 0xFF000000u | 0x00FB0003);  // nearly c0
    EXPECT_EQ((f[63 * 64 + 63] >> 8) & 0xFF, 0xFBu);  // nearly c1
    for (std::uint32_t p : f)
        EXPECT_EQ(p >> 24, 0xFFu);
}

// Builds 512 words of 16 bits in native byte order, followed by 128 zero bytes. If onlyBin names a
// bin, that one gets value and the others get every; 9999 lies outside the bins and means none.
std::vector<std::uint8_t> Slot(std::uint16_t every, std::size_t onlyBin = 9999, std::uint16_t value = 0)
{
    std::vector<std::uint8_t> slot(1152, 0);
    for (std::size_t k = 0; k < 512; ++k) {
        const std::uint16_t v = onlyBin == 9999 ? every : (k == onlyBin ? value : every);
        std::memcpy(slot.data() + 2 * k, &v, 2);
    }
    return slot;
}

std::uint32_t Pixel(const EffectPicture &p, int x, int y)
{
    return p.pixels[std::size_t(y * kPictureWidth + x)];
}

TEST(FlarixEffect, WidthShiftGroupsColumnsAndHeightOneDrawsTheTip)
{
    EffectSettings s = DefaultSettings();
    // A shift of 4 makes groups of 1 << 4 = 16 columns that read the same bin, which is why
    // columns 32 to 47 act together.
    s.SetByte(kWidthShift, 4);
    s.SetByte(kLineHeight, 1);
    // Four equal corners make the gradient flat, so the expected colour does not depend on the row
    // or column.
    s.SetColour(0, 0, 0x00FF0000), s.SetColour(0, 1, 0x00FF0000), s.SetColour(0, 2, 0x00FF0000),
        s.SetColour(0, 3, 0x00FF0000);
    auto picture = std::make_unique<EffectPicture>();
    BuildColourFields(*picture, s);
    // Right half: bin 4g with g = 32 for i = 32..47 carries height 20.
    const auto right = Slot(0, 128, std::uint16_t(20 << 10));
    DrawEffectFrame(*picture, s, Slot(0), right);
    // The index falls as i grows: column 33 looks up 95 and shifts by 4, column 41 looks up 87 and
    // shifts by 3. The levels therefore run 20, then 21 for columns 33 to 40, then 22.
    const auto carryShift = [](int entry) { return entry < 56 ? 1 : entry < 80 ? 2 : entry < 88 ? 3 : entry < 96 ? 4 : 8; };
    int level = 0;
    for (int i = 32; i <= 47; ++i) {
        // Column 31 (bin 64) is silent: column 32 has no carry, the others
        // add the previous column's height shifted by the table.
        level = 20 + (i == 32 ? 0 : level >> carryShift(128 - i));
        const int column = 128 + i;
        // The stored line is already lowered for the next frame, while the pixels show the level
        // before that. Column 32 draws level 20 with its tip on row 63 - 19 = 44, mirrored on row
        // 64 + 19 = 83.
        EXPECT_EQ(picture->right.line[std::size_t(i)], FallLevel(std::uint8_t(level), 3)) << i;
        EXPECT_EQ(Pixel(*picture, column, 63 - (level - 1)), 0xFFFF0000u) << i; // the tip only
        EXPECT_EQ(Pixel(*picture, column, 64 + (level - 1)), 0xFFFF0000u) << i;
        EXPECT_EQ(Pixel(*picture, column, 63 - (level - 2)), 0xFF000000u) << i;
    }
    EXPECT_EQ(Pixel(*picture, 128 + 48, 63 - 19), 0xFF000000u);
}

TEST(FlarixEffect, PeakColourFollowsItsAgeAndStopsAtTheLastRow)
{
    EffectSettings s = DefaultSettings();
    s.SetByte(kMaxPeakAge, 20);
    s.SetByte(kPeakDecay, 0);
    s.SetByte(kFadeSpeed, 70);
    auto picture = std::make_unique<EffectPicture>();
    // Peak field: row y has blue = y.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            picture->peakField[std::size_t(y * 64 + x)] = 0xFF000000u | std::uint32_t(y);
    s.SetByte(kWidthShift, 0);
    const auto loud = Slot(0, 3, std::uint16_t(40 << 10)); // left column 127 reads bin 3
    DrawEffectFrame(*picture, s, loud, Slot(0));
    EXPECT_EQ(picture->left.peak[127], 40);
    // The peak sits one row beyond the tip of a line of the same level, at 63 - level. Its age
    // picks the row of the peak field, here row 0 with blue 0.
    EXPECT_EQ(Pixel(*picture, 128, 63 - 40), 0xFF000000u); // age 0
    for (int frame = 1; frame < 80; ++frame) {
        DrawEffectFrame(*picture, s, Slot(0), Slot(0));
        // The age stored after a frame is one ahead of the age drawn in it, and it stops at 63,
        // the last row of the 64-row field.
        EXPECT_EQ(picture->left.age[127], std::min(frame + 1, 63)) << frame;
    }
    EXPECT_EQ(picture->left.age[127], 63);
    // The peak keeps its level while young: drawn at 40 in frame 20.
    EffectPicture again;
    // A new picture starts the ages afresh, and the copied field lets blue tell the age again:
    // frame 20 draws with age 20 and so with blue 20.
    again.peakField = picture->peakField;
    DrawEffectFrame(again, s, loud, Slot(0));
    for (int frame = 1; frame <= 20; ++frame)
        DrawEffectFrame(again, s, Slot(0), Slot(0));
    EXPECT_EQ(Pixel(again, 128, 63 - 40), 0xFF000000u | 20u);
    EXPECT_EQ(Pixel(again, 128, 64 + 40), 0xFF000000u | 20u);
}

TEST(FlarixEffect, LoudestInputStaysInsideThePicture)
{
    EffectSettings s = DefaultSettings();
    s.SetByte(kLineHeight, 64);
    s.SetByte(kWidthShift, 0);
    auto picture = std::make_unique<EffectPicture>();
    BuildColourFields(*picture, s);
    // 0xFFFF has 63 in its top six bits, even before any carry from the neighbouring column. A
    // level of 63 would put the peak on row 0 and its mirror on row 127, so levels must stop at
    // kMaxLevel.
    const auto loud = Slot(0xFFFF);
    for (int frame = 0; frame < 30; ++frame)
        DrawEffectFrame(*picture, s, loud, loud);
    for (std::size_t i = 0; i < 128; ++i) {
        EXPECT_LE(picture->left.line[i], kMaxLevel);
        EXPECT_LE(picture->right.peak[i], kMaxLevel);
    }
    // Rows 0 and 127 and columns 0..2 are never drawn.
    for (int x = 0; x < kPictureWidth; ++x) {
        EXPECT_EQ(Pixel(*picture, x, 0), 0xFF000000u) << x;
        EXPECT_EQ(Pixel(*picture, x, 127), 0xFF000000u) << x;
    }
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(Pixel(*picture, x, y), 0xFF000000u);
    // Whole lines from the middle up to row 1.
    EXPECT_NE(Pixel(*picture, 128, 1), 0xFF000000u);
}

TEST(FlarixEffect, SilenceFadesToBlackLeavingThePeakPointsOnTheMiddleRows)
{
    EffectSettings s = DefaultSettings();
    s.SetColour(1, 0, 0x00FF00FF); // peaks: magenta along the bottom row of their field
    s.SetColour(1, 1, 0x00FF00FF);
    auto picture = std::make_unique<EffectPicture>();
    BuildColourFields(*picture, s);
    // 30000 >> 10 gives a height of 29. The 200 silent frames let lines and peaks fall to 0 and
    // the ages reach 63.
    DrawEffectFrame(*picture, s, Slot(30000), Slot(30000));
    for (int frame = 0; frame < 200; ++frame)
        DrawEffectFrame(*picture, s, Slot(0), Slot(0));
    for (int x = 3; x < kPictureWidth; ++x) {
        EXPECT_EQ(Pixel(*picture, x, 20), 0xFF000000u) << x;
        // Two neighbouring picture columns share one field column, mirrored around the middle: x =
        // 3 gives 1, 128 and 129 both give 63, and 255 gives 0.
        const std::size_t column = std::size_t(x <= 128 ? (x - 1) >> 1 : 63 - ((x - 128) >> 1));
        const std::uint32_t peak = picture->peakField[63 * 64 + column];
        EXPECT_EQ(Pixel(*picture, x, 63), peak) << x;
        EXPECT_EQ(Pixel(*picture, x, 64), peak) << x;
        // Keeps the two comparisons above from passing on a field that is black itself.
        EXPECT_GT(peak & 0xFF, 0xF0u);
    }
}

} // namespace
} // namespace flarix
