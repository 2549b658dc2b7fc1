// The look: a sample window with a gadget of every class, compared with the
// picture checked in beside this test. TARNVALE_UPDATE_EXPECTED=1 writes the
// picture anew (look at it before committing it).
#include "ReactionTestSupport.h"

#include "platform/datatypes/DataTypes.h"
#include "support/PixelCompare.h"
#include "support/SampleWindow.h"

#include <cstdlib>
#include <optional>

namespace {

using namespace reaction;
using testsupport::ReactionFixture;

constexpr const char *kUpdateEnv = "TARNVALE_UPDATE_EXPECTED";

class LookTest : public ReactionFixture {
protected:
    std::optional<testsupport::SampleWindow> sample; // outlives the window, disposed in TearDown
};

TEST_F(LookTest, SampleWindowWithEveryClassAtOneAndTwiceTheScale)
{
    struct Case {
        std::int32_t scale;
        const char *picture;
    } cases[] = {{1, "SampleWindow.png"}, {2, "SampleWindow2x.png"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.picture);
        DisposeObject(window);
        window = nullptr;
        sample.emplace();
        testsupport::SetStyleScale(k.scale);
        ASSERT_NE(Open(sample->Build(), testsupport::SampleWindow::kWidth * k.scale,
                       testsupport::SampleWindow::kHeight * k.scale),
                  nullptr);
        // Keyboard focus on the first field that takes it shows its ring.
        Key(0x42);
        (void)Drain();

        const gui::WindowBox box = gui::GetWindowBox(host);
        testsupport::PixelImage actual{box.width, box.height, {}};
        for (std::int32_t y = 0; y < box.height; ++y)
            for (std::int32_t x = 0; x < box.width; ++x)
                actual.argb.push_back(Pixel(x, y) | 0xFF000000u);
        const std::string path = std::string(TARNVALE_SOURCE_DIR) + "/tests/platform/reaction/expected/" + k.picture;
        if (std::getenv(kUpdateEnv)) {
            ASSERT_TRUE(datatypes::WritePng(path, actual.width, actual.height, actual.argb));
            continue;
        }
        datatypes::Picture pic = datatypes::LoadPicture(path);
        ASSERT_NE(pic.bitMap, nullptr) << path;
        testsupport::PixelImage expected{pic.width, pic.height, {}};
        for (gui::Argb px : pic.bitMap->pixels)
            expected.argb.push_back(px | 0xFF000000u);
        EXPECT_TRUE(testsupport::ComparePixels(k.picture, actual, expected, 8));
    }
    if (std::getenv(kUpdateEnv))
        GTEST_SKIP() << "wrote the pictures";
}

} // namespace
