/*
 * Pins down how the skinned equaliser and playlist windows dock to the main window and to each
 * other. The place functions turn a mode from 1 to 8 into a top-left corner; the snap functions go
 * the other way, writing the mode they settle on into SkinDockModes and returning the place to
 * use. Modes 1 to 4 mean above, below, left and right of main, 5 to 8 the same sides of the other
 * window, and 0 is undocked.
 */
#include "player/skin/SkinDocking.h"

#include <gtest/gtest.h>

using skin::SkinBox;
using skin::SkinPoint;

TEST(SkinDocking, DockPlacesForEveryMode)
{
    // A box given only a corner counts as 275 by 116: right of main is 100 + 275 = 375, below it
    // is 50 + 116 = 166.
    const SkinBox main{100, 50};
    const SkinBox playlist{600, 300, 400, 200};
    const SkinBox equalizer{700, 10};
    const SkinPoint eq[] = {{100, -66}, {100, 166}, {-175, 50}, {375, 50},
                            {600, 184}, {600, 500}, {325, 300}, {1000, 300}};
    for (int mode = 1; mode <= 8; ++mode)
        EXPECT_EQ(skin::EqualizerDockPlace(mode, &main, &playlist), eq[mode - 1]) << mode;
    // Above and left subtract the docked window's own size, here 400 by 200: above main is 50 -
    // 200 = -150, left of the equaliser is 700 - 400 = 300.
    const SkinPoint pl[] = {{100, -150}, {100, 166}, {-300, 50}, {375, 50},
                            {700, -190}, {700, 126}, {300, 10}, {975, 10}};
    for (int mode = 1; mode <= 8; ++mode)
        EXPECT_EQ(skin::PlaylistDockPlace(mode, 400, 200, &main, &equalizer), pl[mode - 1]) << mode;
    // Mode 0 has no place, nor has a mode whose target window is null, even when the other window
    // is given.
    EXPECT_FALSE(skin::EqualizerDockPlace(0, &main, &playlist));
    EXPECT_FALSE(skin::EqualizerDockPlace(4, nullptr, &playlist));
    EXPECT_FALSE(skin::PlaylistDockPlace(6, 400, 200, &main, nullptr));
}

TEST(SkinDocking, TheEqualiserSnapsWithinFivePixels)
{
    const SkinBox main{100, 50};
    struct Case {
        const char *what;
        SkinPoint at;
        std::uint8_t mode;
        SkinPoint place;
    } cases[] = {
        {"right of main, 2 and 3 off", {377, 53}, 4, {375, 50}},
        {"below main", {95, 171}, 2, {100, 166}},
        {"above main", {104, -62}, 1, {100, -66}},
        {"left of main", {-170, 45}, 3, {-175, 50}},
        {"six pixels off: free", {381, 50}, 0, {381, 50}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from a stale mode 7 with no playlist passed, so each case also shows the old mode
        // being overwritten, with 0 when nothing is near.
        skin::SkinDockModes modes{7, 0};
        const skin::SkinSnap snap = skin::SnapSkinEqWindow(c.at.x, c.at.y, &main, nullptr, modes);
        EXPECT_EQ(modes.equalizer, c.mode);
        EXPECT_EQ(snap.place, c.place);
        EXPECT_EQ(snap.moved, c.mode != 0);
    }
    // Against the playlist; a playlist docked to the equaliser comes loose instead.
    const SkinBox playlist{600, 300, 400, 200};
    skin::SkinDockModes modes{0, 0};
    skin::SkinSnap snap = skin::SnapSkinEqWindow(1003, 298, &main, &playlist, modes);
    EXPECT_EQ(modes.equalizer, 8);
    EXPECT_EQ(snap.place, (SkinPoint{1000, 300}));
    // Mode 6 hangs the playlist below the equaliser. Docking the equaliser to it as well would
    // leave each placed by the other, so being 3 and 2 pixels off is no snap here.
    modes = {0, 6};
    snap = skin::SnapSkinEqWindow(1003, 298, &main, &playlist, modes);
    EXPECT_EQ(modes.equalizer, 0);
    EXPECT_EQ(modes.playlist, 0);
    EXPECT_FALSE(snap.moved);
}

TEST(SkinDocking, ThePlaylistRecordsAnExactPlaceWithoutMoving)
{
    const SkinBox main{100, 50};
    skin::SkinDockModes modes;
    skin::SkinSnap snap = skin::SnapSkinPlaylistWindow(100, 166, 300, 200, &main, nullptr, modes);
    EXPECT_EQ(modes.playlist, 2);
    EXPECT_FALSE(snap.moved);
    snap = skin::SnapSkinPlaylistWindow(104, 166, 300, 200, &main, nullptr, modes);
    EXPECT_EQ(modes.playlist, 2);
    EXPECT_TRUE(snap.moved);
    EXPECT_EQ(snap.place, (SkinPoint{100, 166}));
    // Its own height counts above main.
    snap = skin::SnapSkinPlaylistWindow(100, -148, 300, 200, &main, nullptr, modes);
    EXPECT_EQ(modes.playlist, 1);
    EXPECT_EQ(snap.place, (SkinPoint{100, -150}));

    // Near the place right of main and also left of the equaliser: the
    // equaliser's place wins over a move to main's right.
    const SkinBox equalizer{678, 54};
    // Both places are in reach: right of main is (375, 50), 3 and 2 pixels off; left of the
    // equaliser is (678 - 300, 54), 0 and 2 off.
    snap = skin::SnapSkinPlaylistWindow(378, 52, 300, 200, &main, &equalizer, modes);
    EXPECT_EQ(modes.playlist, 7);
    EXPECT_EQ(snap.place, (SkinPoint{378, 54}));
    // Exactly right of main stays mode 4 without a move.
    snap = skin::SnapSkinPlaylistWindow(375, 50, 300, 200, &main, &equalizer, modes);
    // The place left of the equaliser is only 3 and 4 pixels off, so an exact match has to beat a
    // near one.
    EXPECT_EQ(modes.playlist, 4);
    EXPECT_FALSE(snap.moved);
    // Below the equaliser alone.
    snap = skin::SnapSkinPlaylistWindow(680, 172, 300, 200, &main, &equalizer, modes);
    EXPECT_EQ(modes.playlist, 6);
    EXPECT_EQ(snap.place, (SkinPoint{678, 170}));
    // Snapping to nothing frees an equaliser docked to the playlist.
    modes = {7, 0};
    snap = skin::SnapSkinPlaylistWindow(900, 900, 300, 200, &main, &equalizer, modes);
    EXPECT_EQ(modes.playlist, 0);
    EXPECT_EQ(modes.equalizer, 0);
    EXPECT_FALSE(snap.moved);
}

// Any size from 275 x 116 up to 32767 x 32767; a size outside comes back
// at the nearest edge of those limits.
TEST(SkinDocking, ThePlaylistTakesAnySizeWithinItsLimits)
{
    struct Case {
        std::int32_t w, h, wantW, wantH;
    } cases[] = {
        {200, 80, 275, 116},   {275, 116, 275, 116},   {310, 130, 310, 130},   {340, 180, 340, 180},
        {333, 300, 333, 300},  {274, 500, 275, 500},   {-5, -5, 275, 116},     {40000, 40000, 32767, 32767},
        {32767, 32768, 32767, 32767},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const SkinBox box = skin::NormalisePlaylistBox({10, 20, c.w, c.h});
        EXPECT_EQ(box.x, 10);
        EXPECT_EQ(box.y, 20);
        EXPECT_EQ(box.width, c.wantW);
        EXPECT_EQ(box.height, c.wantH);
        EXPECT_TRUE(skin::IsSkinPlaylistSize(box.width, box.height));
        // A size is valid exactly when normalising leaves it alone. Each axis is limited
        // separately: 274 x 500 becomes 275 x 500.
        EXPECT_EQ(skin::IsSkinPlaylistSize(c.w, c.h), c.w == c.wantW && c.h == c.wantH);
    }
}
