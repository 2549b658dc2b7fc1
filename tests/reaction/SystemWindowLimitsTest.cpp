// The player's resizable system-style windows, headless: each takes its
// layout's minimum as its smallest size, and a host that shrinks it below
// that (a window manager that ignores the hints, or none) has it back at
// the minimum with every gadget whole.
#include "ListWindowFixture.h"

#include "player/reaction/FindWindow.h"
#include "player/reaction/InfoWindow.h"
#include "player/reaction/PlaylistWindow.h"
#include "support/LayoutFaults.h"

namespace {

using testsupport::ListWindowTest;

class SystemWindowLimitsTest : public ListWindowTest {};

struct LimitsWindow {
    const char *name;
    void (*open)();
    reaction::Object *(*object)();
    gui::Window *(*window)();
    int (*handle)(uint32_t &quit);
};

const LimitsWindow kLimitsWindows[] = {
    {"playlist", [] { CreatePlaylistWindow(Resources.Screen, Resources.Catalog, true); },
     [] { return PlaylistWin.object; }, PlaylistWindow, HandlePlaylistWindow},
    {"info", [] { OpenInfoWindow(Resources.Screen, Resources.Catalog, true); }, [] { return InfoWin.object; },
     InfoWindow, HandleInfoWindow},
    {"find", [] { CreateFindWindow(Resources.Screen, Resources.Catalog, true); }, [] { return FindWin.object; },
     FindWindow, HandleFindWindow},
};

TEST_F(SystemWindowLimitsTest, HostShrinkBelowTheLayoutEndsAtItsMinimumWithEveryGadgetWhole)
{
    Fill(30);
    for (const LimitsWindow &lw : kLimitsWindows) {
        SCOPED_TRACE(lw.name);
        lw.open();
        gui::Window *w = lw.window();
        ASSERT_NE(w, nullptr);
        uint32_t quit = 0;
        (void)lw.handle(quit);
        const testsupport::WindowSizes open = testsupport::SizesOf(lw.object());
        ASSERT_GT(open.minWidth, 0);
        {
            std::lock_guard g(w->lock);
            EXPECT_EQ(w->minWidth, open.minWidth);
            EXPECT_EQ(w->minHeight, open.minHeight);
        }
        EXPECT_EQ(testsupport::LayoutFaults(lw.object()), std::vector<std::string>{});

        // A request of the program's, then the host's own size.
        for (const bool host : {false, true}) {
            SCOPED_TRACE(host ? "host" : "request");
            const gui::WindowBox b = gui::GetWindowBox(w);
            gui::ChangeWindowBox(w, b.left, b.top, open.minWidth + 80, open.minHeight + 60);
            (void)lw.handle(quit);
            if (host)
                gui::PostHostBox(w, b.left, b.top, 120, 60);
            else
                gui::ChangeWindowBox(w, b.left, b.top, 120, 60);
            testsupport::WindowSizes shrunk;
            std::vector<std::string> faults;
            EXPECT_TRUE(testsupport::Eventually([&] {
                (void)lw.handle(quit); // lays out again at the new size
                shrunk = testsupport::SizesOf(lw.object());
                faults = testsupport::LayoutFaults(lw.object());
                return shrunk.width == open.minWidth && shrunk.height == open.minHeight && faults.empty();
            })) << shrunk.width << "x" << shrunk.height << " for " << open.minWidth << "x" << open.minHeight << "\n  "
                << testing::PrintToString(faults);
        }
        Keep(std::string("SystemWindowLimits-") + lw.name + ".png", w);
    }
}

} // namespace
