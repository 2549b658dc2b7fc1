// Drawing from four threads while the main task closes and reopens the
// window; run under ThreadSanitizer as well.
#include "platform/gui/GuiInternal.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace gui;

TEST(GuiThreadTest, FourThreadsDrawWhileTheWindowClosesAndReopens)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv snapshots("TARNVALE_SNAPSHOTS", dir.Path().string()); // presents read the frames
    ASSERT_TRUE(GuiInit());
    std::mutex displayLock; // the program's own lock around the window pointer
    Window *window = nullptr;
    NewWindow nw;
    nw.width = 40;
    nw.height = 30;
    nw.idcmp = IDCMP_MOUSEBUTTONS;
    {
        std::lock_guard g(displayLock);
        window = OpenWindow(nw);
    }
    ASSERT_NE(window, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> draws{0};
    std::vector<std::thread> threads;
    const BitMapPtr picture = AllocBitMap(16, 16, 24, BMF_CLEAR, nullptr);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const std::uint8_t chunky[8 * 8] = {};
            while (!stop) {
                std::lock_guard g(displayLock);
                if (!window)
                    continue;
                RastPort *rp = WindowRastPort(window);
                SetAPen(rp, std::uint8_t(t));
                RectFill(rp, t * 5, 0, t * 5 + 4, 29);
                Move(rp, 0, 20);
                Text(rp, "draw");
                BltBitMapRastPort(picture.get(), 0, 0, rp, t * 3, 5, 16, 16);
                WriteChunkyPixels(rp, 0, 0, 7, 7, chunky, 8);
                SetWindowTitles(window, "busy", std::nullopt);
                ++draws;
            }
        });
    }
    for (int round = 0; round < 30; ++round) {
        {
            std::lock_guard g(displayLock);
            CloseWindow(window);
            window = nullptr;
        }
        std::this_thread::yield();
        {
            std::lock_guard g(displayLock);
            window = OpenWindow(nw);
        }
        ASSERT_NE(window, nullptr);
        ChangeWindowBox(window, round, round, 40 + round, 30);
    }
    while (draws < 200)
        std::this_thread::yield();
    stop = true;
    for (auto &t : threads)
        t.join();
    WaitForPresent();
    CloseWindow(window);
    GuiQuit();
}

TEST(GuiThreadTest, StartsAgainAfterQuit)
{
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(GuiInit());
        Window *w = OpenWindow(NewWindow{});
        ASSERT_NE(w, nullptr);
        Screen *s = LockPubScreen("");
        ASSERT_NE(s, nullptr);
        EXPECT_GT(GetScreenInfo(s).width, 0);
        UnlockPubScreen(s);
        GuiQuit(); // leaves the window to the layer
    }
}

// A display opened early is finished by the first Init, or by Quit when
// none came; either way the layer starts again afterwards.
TEST(GuiThreadTest, AnEarlyStartIsFinishedByInitOrByQuit)
{
    for (const bool init : {true, false, true}) {
        StartGuiEarly();
        StartGuiEarly(); // a second ask starts nothing more
        if (init) {
            ASSERT_TRUE(GuiInit());
            Window *w = OpenWindow(NewWindow{});
            ASSERT_NE(w, nullptr);
            StartGuiEarly(); // already open: nothing to do
            Screen *s = LockPubScreen("");
            ASSERT_NE(s, nullptr);
            EXPECT_GT(GetScreenInfo(s).width, 0);
            UnlockPubScreen(s);
        }
        GuiQuit();
    }
    ASSERT_TRUE(GuiInit());
    GuiQuit();
}

} // namespace
