// The fixed mappings of the skinned main and equaliser windows: slider
// values from pointer positions, the buttons' hit rectangles, the
// equaliser's slider columns and frames.
#include "player/skin/SkinHitTests.h"
#include "player/skin/SkinMainDraw.h"

#include <gtest/gtest.h>

namespace {

struct Mapping {
    std::int32_t x;
    std::int32_t value;
};

TEST(SkinHitTests, VolumeBalanceAndSeekFollowThePointerX)
{
    // A step every two pixels: 117 and 118 both give 1, and 165 reaches the top value, 25, which
    // holds from there on.
    for (const Mapping &c : {Mapping{0, 0}, {115, 0}, {116, 0}, {117, 1}, {118, 1}, {140, 12}, {165, 25},
                             {166, 25}, {171, 25}})
        EXPECT_EQ(skin::SkinVolumeFromX(c.x), c.value) << "volume x " << c.x;
    // One step a pixel from 183, except that the centre value 13 covers three pixels, 195 to 197,
    // which makes the middle easier to hit.
    for (const Mapping &c : {Mapping{177, 0}, {181, 0}, {182, 0}, {183, 1}, {194, 12}, {195, 13}, {196, 13},
                             {197, 13}, {198, 14}, {209, 25}, {210, 26}, {214, 26}})
        EXPECT_EQ(skin::SkinBalanceFromX(c.x), c.value) << "balance x " << c.x;
    // A 300-second track.
    for (const Mapping &c : {Mapping{-5, 0}, {20, 0}, {28, 0}, {29, 0}, {139, 150}, {248, 298}, {249, 300},
                             {250, 300}, {263, 300}})
        EXPECT_EQ(skin::SkinSeekSeconds(c.x, 300), std::uint32_t(c.value)) << "seek x " << c.x;
    // The 300-second results fit a travel of 220 pixels from x 29, rounded down: (139 - 29) * 300
    // / 220 = 150. A track of length 0 gives 0 at that same x.
    EXPECT_EQ(skin::SkinSeekSeconds(139, 0), 0u);
}

TEST(SkinHitTests, ButtonsCountOnlyStrictlyInsideTheirRectangles)
{
    const skin::SkinHitRects rects = skin::MakeSkinHitRects();
    struct Case {
        std::int32_t x, y;
        int button;
    } cases[] = {
        {20, 95, 0},   {16, 95, -1}, {39, 95, -1}, {40, 95, 1},  {86, 89, 3},  {85, 95, -1}, {107, 105, 3},
        {108, 95, -1}, {150, 95, 5}, {220, 95, 7}, {230, 60, 8}, {250, 60, 9}, {60, 50, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(skin::SkinButtonAt(rects, 0, skin::kMainButtons - 1, c.x, c.y), c.button) << c.x << "," << c.y;
    // The equaliser's ON, PRESETS and AUTO.
    EXPECT_EQ(skin::SkinButtonAt(rects, 10, 12, 20, 22), 10);
    // The first and last button are both included in the search, and the result is the index in
    // the whole table, not an offset from the first.
    EXPECT_EQ(skin::SkinButtonAt(rects, 10, 12, 230, 22), 11);
    EXPECT_EQ(skin::SkinButtonAt(rects, 10, 12, 50, 22), 12);
    EXPECT_EQ(skin::SkinButtonAt(rects, 10, 12, 39, 22), -1);
}

TEST(SkinHitTests, EqualiserColumnsAndFrames)
{
    struct Column {
        std::int32_t x;
        int slider;
    } columns[] = {{23, 0}, {24, skin::kDragPreamp}, {30, skin::kDragPreamp}, {31, 0}, {81, 0}, {82, 10},
                   {89, 10}, {90, 0}, {100, 11}, {136, 13}, {244, 19}, {251, 19}, {252, 0}};
    // 0 means no slider. A band's column is the eight pixels starting 3 right of its EqSliderX:
    // slider 10 has 79, so 82 to 89.
    for (const Column &c : columns)
        EXPECT_EQ(skin::EqSliderColumnAt(c.x), c.slider) << "x " << c.x;
    EXPECT_EQ(skin::EqSliderX(skin::kDragPreamp), 21);
    EXPECT_EQ(skin::EqSliderX(10), 79);
    EXPECT_EQ(skin::EqSliderX(19), 79 + 18 * 9);

    struct Frame {
        std::int32_t value;
        skin::EqFrameSource source;
    } frames[] = {{0, {13, 164}},  {1, {13, 164}},   {2, {28, 164}},  {26, {208, 164}},
                  {27, {208, 164}}, {28, {13, 229}}, {29, {13, 229}}, {51, {13 + 15 * 11, 229}}};
    // Two values share a frame and 14 frames make a row, 15 pixels apart: 51 / 2 = 25, which is
    // frame 11 of the second row.
    for (const Frame &f : frames)
        EXPECT_EQ(skin::EqSliderFrame(f.value), f.source) << "value " << f.value;
}

} // namespace
