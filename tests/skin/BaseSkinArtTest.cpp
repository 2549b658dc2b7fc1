// The built-in base skin's artwork says what the title bars' spots do,
// where the windows' layout has them (the close spot in the top-left
// corner, iconify and depth at the right), and the equaliser names its
// bands under their sliders. The pictures the program embeds are exactly
// what decoding the PNGs in the tree gives.
#include "platform/datatypes/DataTypes.h"
#include "player/skin/BaseSkin.h"
#include "player/skin/SkinFormat.h"
#include "player/skin/SkinLoad.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr gui::Argb kBar = 0xFF3584E4, kInk = 0xFFFFFFFF, kLabel = 0xFF77767B;

class BaseSkinArtTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(skin::LoadSkin({std::string(skin::kBaseSkinName), "", ""}, base), 1); }
    void TearDown() override { skin::UnloadSkin(base); }
    // Pixels of colour in the box of a picture.
    int Count(int picture, int x, int y, int w, int h, gui::Argb colour) const
    {
        const gui::BitMap *b = base.pictures.slots[std::size_t(picture)].bitMap.get();
        int n = 0;
        for (int row = y; row < y + h; ++row)
            for (int col = x; col < x + w; ++col)
                n += (b->pixels[std::size_t(row) * std::size_t(b->width) + std::size_t(col)] | 0xFF000000u) == colour;
        return n;
    }
    skin::LoadedSkin base;
};

TEST_F(BaseSkinArtTest, TitleBarsMarkTheirSpotsWhereTheyAre)
{
    struct Spot {
        const char *what;
        int picture, x, y, w, h;
        bool marked;
    } spots[] = {
        // Main window: titlebar.png, the active bar at (27, 0).
        {"main close", skin::kTitleBar, 27 + 0, 0, 19, 14, true},
        {"main iconify", skin::kTitleBar, 27 + 243, 0, 10, 14, true},
        {"main depth", skin::kTitleBar, 27 + 265, 0, 10, 14, true},
        {"main beside depth", skin::kTitleBar, 27 + 253, 0, 11, 14, false},
        // Equaliser: its active bar at (0, 134) of eqmain.png.
        {"equaliser close", skin::kEqMain, 0, 134, 19, 14, true},
        {"equaliser depth", skin::kEqMain, 265, 134, 10, 14, true},
        {"equaliser beside depth", skin::kEqMain, 243, 134, 21, 14, false},
        // Playlist: the left corner piece and the right one (at 153 of
        // pledit.png, whose last ten columns are the depth spot).
        {"playlist close", skin::kPlEdit, 0, 0, 19, 14, true},
        {"playlist depth", skin::kPlEdit, 153 + 15, 0, 10, 14, true},
        {"playlist right corner elsewhere", skin::kPlEdit, 153, 0, 15, 20, false},
    };
    for (const Spot &s : spots)
        EXPECT_EQ(Count(s.picture, s.x, s.y, s.w, s.h, kInk) > 0, s.marked) << s.what;
    // The marks stand on the bar, not beside it.
    EXPECT_GT(Count(skin::kTitleBar, 27 + 265, 0, 10, 14, kBar), 0);
}

TEST_F(BaseSkinArtTest, TheEqualiserNamesItsBands)
{
    for (int band = 1; band <= 10; ++band) {
        const int x = 79 + 18 * (band - 1);
        EXPECT_GT(Count(skin::kEqMain, x - 2, 103, 18, 7, kLabel), 4) << band;
    }
}

// The build decodes the PNGs into runs of pixels; a stale or wrong table
// would draw another skin than the one in the tree.
TEST_F(BaseSkinArtTest, EmbeddedPicturesAreTheDecodedPngs)
{
    const std::filesystem::path folder = std::filesystem::path(TARNVALE_SOURCE_DIR) / "player/skin/base";
    int compared = 0;
    for (int slot = 0; slot < skin::kSkinSlots; ++slot) {
        int picture = slot;
        if (slot == skin::kNumbers)
            picture = skin::kNumsEx;
        else if (slot == skin::kVolume)
            picture = skin::kVolBar;
        const std::string name(skin::kSkinPictureNames[std::size_t(picture)]);
        const std::filesystem::path png = folder / (name + ".png");
        const gui::BitMap *embedded = base.pictures.slots[std::size_t(slot)].bitMap.get();
        if (!std::filesystem::exists(png)) {
            EXPECT_EQ(embedded, nullptr) << name;
            continue;
        }
        const datatypes::Picture decoded = datatypes::LoadPicture(png.string());
        ASSERT_EQ(decoded.error, datatypes::DtError::None) << name;
        ASSERT_NE(embedded, nullptr) << name;
        EXPECT_EQ(base.pictures.slots[std::size_t(slot)].width, decoded.width) << name;
        EXPECT_EQ(embedded->width, decoded.bitMap->width) << name;
        EXPECT_EQ(embedded->height, decoded.bitMap->height) << name;
        EXPECT_TRUE(embedded->pixels == decoded.bitMap->pixels) << name;
        ++compared;
    }
    EXPECT_EQ(compared, 13);
}

} // namespace
