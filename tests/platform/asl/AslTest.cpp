/*
 * Tests the file requester in two ways: with scripted answers that need no window, and with a real
 * window driven by posted mouse and key input. In both, a requester is allocated from tags, run by
 * AslRequest and read for its drawer, files and pattern, then freed. An accepted request also
 * writes its drawer and pattern back into the tags, so the next one opens where the last ended; a
 * cancelled one leaves the results as they were. The window tests run the modal request on a
 * second thread while the test thread plays the user.
 */
#include "platform/asl/AslInternal.h"

#include "platform/dos/Dos.h"
#include "platform/gui/InputFunnel.h"
#include "platform/reaction/ReactionInternal.h"
#include "support/LayoutFaults.h"
#include "support/PlatformSeams.h"
#include "support/ScriptedRequesters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

class AslTest : public ::testing::Test {
protected:
    // Scripted answers and the record of requests are shared by the whole process, so they are
    // reset on both sides of a test.
    void SetUp() override { testsupport::ResetAsl(); }
    void TearDown() override
    {
        // Withdraws an allocation failure that a test has armed, so that it cannot strike in the
        // next one.
        testsupport::FailAllocationNumber(0);
        testsupport::ResetAsl();
    }
};

TEST_F(AslTest, MadeWithItsAttributesAndFreed)
{
    // Counts are compared with this starting value, so the test does not depend on there being no
    // other requesters.
    const std::size_t before = testsupport::LiveAslRequests();
    asl::FileRequesterTags tags;
    tags.titleText = "Select directory";
    tags.initialDrawer = "/music";
    tags.drawersOnly = true;
    tags.rejectIcons = true;
    asl::FileRequester *r = asl::AllocAslRequest(asl::ASL_FileRequest, tags);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(testsupport::LiveAslRequests(), before + 1);
    EXPECT_EQ(r->tags.titleText, "Select directory");
    EXPECT_EQ(r->tags.initialDrawer, "/music");
    EXPECT_TRUE(r->tags.drawersOnly);
    // No initial pattern was given, so the requester falls back to "#?", which matches every name.
    EXPECT_EQ(r->pattern, "#?");
    asl::FreeAslRequest(r);
    asl::FreeAslRequest(nullptr);
    EXPECT_EQ(testsupport::LiveAslRequests(), before);

    // With the first allocation failing, the result is null and the count is unchanged: no
    // half-made requester stays behind.
    testsupport::FailAllocationNumber(1);
    EXPECT_EQ(asl::AllocAslRequest(asl::ASL_FileRequest, tags), nullptr);
    EXPECT_EQ(testsupport::LiveAslRequests(), before);
}

TEST_F(AslTest, ScriptedAnswersAreTakenInOrder)
{
    asl::FileRequesterTags tags;
    tags.doMultiSelect = true;
    tags.initialPattern = "#?.mp3";
    asl::FileRequester *r = asl::AllocAslRequest(asl::ASL_FileRequest, tags);
    ASSERT_NE(r, nullptr);
    // An answer holds whether it was accepted, the drawer, the files and the pattern. The empty
    // pattern here stands for no change, so "#?.mp3" from the tags remains after the first
    // request.
    testsupport::ScriptAslAnswer({true, "/music", {"b.mp3", "a.mp3"}, ""});
    testsupport::ScriptAslAnswer({false, "/elsewhere", {"x.mp3"}, ""});
    testsupport::ScriptAslAnswer({true, "/music/live", {}, "#?.ogg"});

    ASSERT_TRUE(asl::AslRequest(r));
    EXPECT_EQ(r->drawer, "/music");
    EXPECT_EQ(r->files, (std::vector<std::string>{"b.mp3", "a.mp3"}));
    // The single file is the first one in the order answered, not in sorted order.
    EXPECT_EQ(r->file, "b.mp3");
    EXPECT_EQ(r->pattern, "#?.mp3");
    // Cancelled: the last answer stays.
    EXPECT_FALSE(asl::AslRequest(r));
    EXPECT_EQ(r->drawer, "/music");
    // Only a drawer, and a new pattern; the next request starts there.
    ASSERT_TRUE(asl::AslRequest(r));
    EXPECT_EQ(r->drawer, "/music/live");
    EXPECT_TRUE(r->file.empty());
    EXPECT_EQ(r->pattern, "#?.ogg");
    EXPECT_EQ(r->tags.initialDrawer, "/music/live");
    EXPECT_EQ(r->tags.initialPattern, "#?.ogg");
    // No script left: cancelled.
    EXPECT_FALSE(asl::AslRequest(r));
    // Cancelled and unscripted requests are recorded too, which makes four. The first record still
    // shows "#?.mp3" although the requester's own tags have moved on to "#?.ogg", so it must hold
    // the tags as they were at the call.
    EXPECT_EQ(testsupport::AslRequestsSeen().size(), 4u);
    EXPECT_EQ(testsupport::AslRequestsSeen().front().initialPattern, "#?.mp3");
    asl::FreeAslRequest(r);
    EXPECT_FALSE(asl::AslRequest(nullptr));
}

TEST_F(AslTest, AnswersFollowTheRequestersKind)
{
    // The same two-file answer is given to each kind: a single-file requester keeps the first
    // file, a drawer requester keeps none, and a multi-select one keeps both.
    struct Case {
        bool multi, drawersOnly;
        std::vector<std::string> files;
    } cases[] = {
        {false, false, {"one.mp3"}},
        {false, true, {}},
        {true, false, {"one.mp3", "two.mp3"}},
    };
    for (const Case &c : cases) {
        asl::FileRequesterTags tags;
        tags.doMultiSelect = c.multi;
        tags.drawersOnly = c.drawersOnly;
        asl::FileRequester *r = asl::AllocAslRequest(asl::ASL_FileRequest, tags);
        ASSERT_NE(r, nullptr);
        testsupport::ScriptAslAnswer({true, "/d", {"one.mp3", "two.mp3"}, ""});
        ASSERT_TRUE(asl::AslRequest(r));
        EXPECT_EQ(r->files, c.files);
        asl::FreeAslRequest(r);
    }
}

// The requester window driven by input as a user would: drawers are
// entered with a double-click and left with Parent, two files are picked
// with Shift, the pattern hides other files whatever their case.
class AslWindowTest : public AslTest {
protected:
    void SetUp() override
    {
        AslTest::SetUp();
        ASSERT_TRUE(gui::GuiInit());
        testsupport::SetInteractiveRequesters(true);
        // The process id and the test name keep tests that run at the same time out of each
        // other's directory.
        dir = std::filesystem::temp_directory_path() /
              ("asl-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir / "sub");
        // The names cover an upper-case match, a plain match, a file the pattern hides, an icon,
        // and a file inside the drawer.
        for (const char *name : {"a.MP3", "b.mp3", "c.ogg", "a.mp3.info", "sub/x.mp3"})
            std::ofstream(dir / name) << "data";
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the toolkit goes while the GUI is still up, and the base class
        // is reset last.
        testsupport::ResetToolkit();
        gui::GuiQuit();
        std::filesystem::remove_all(dir);
        AslTest::TearDown();
    }
    // Runs the request on a thread of its own (it is modal there) while the
    // test drives its window.
    template <class Drive>
    bool Request(asl::FileRequester *r, Drive drive)
    {
        bool accepted = false;
        std::thread t([&] { accepted = asl::AslRequest(r); });
        const asl::AslView v = testsupport::WaitForAslWindow();
        drive(v);
        t.join();
        return accepted;
    }
    // Clicks inside a row, counted from 0 at the top of the list. With rows 16 high, row 2 is hit
    // at top + 1 + 32 + 4, which is top + 37. The caller supplies the time because the gap between
    // two clicks decides whether they make a double-click.
    void ClickRow(const asl::AslView &v, int row, std::uint64_t time)
    {
        std::int32_t x, y;
        {
            // The layout belongs to the toolkit and may change on the request's thread, so it is
            // read under the lock, which is released before the input is posted.
            reaction::ToolkitGuard g(reaction::Toolkit().lock);
            x = v.list->box.left + 10;
            y = v.list->box.top + 1 + row * reaction::RowHeight(*v.list) + 4;
        }
        gui::PostMouseButton(v.window, gui::MouseButton::Left, true, x, y, time);
        gui::PostMouseButton(v.window, gui::MouseButton::Left, false, x, y, time);
    }
    void ClickButton(const asl::AslView &v, reaction::Object *button)
    {
        // The position is asked for at each click, so a button that the layout has moved is still
        // hit.
        const auto x = std::int32_t(reaction::GetAttrNumber(reaction::GA_Left, button)) + 3;
        const auto y = std::int32_t(reaction::GetAttrNumber(reaction::GA_Top, button)) + 3;
        gui::PostMouseButton(v.window, gui::MouseButton::Left, true, x, y);
        gui::PostMouseButton(v.window, gui::MouseButton::Left, false, x, y);
    }
    std::filesystem::path dir;
};

// A host that shrinks the requester below its layout's minimum (a window
// manager that ignores the hints, or none) has it back at that minimum with
// every gadget whole, for a file and for a drawer requester.
TEST_F(AslWindowTest, HostShrinkEndsAtTheLayoutsMinimum)
{
    for (const bool drawersOnly : {false, true}) {
        SCOPED_TRACE(drawersOnly ? "drawer" : "file");
        asl::FileRequesterTags tags;
        tags.initialDrawer = dir.string();
        tags.initialPattern = "#?.mp3";
        tags.doPatterns = true;
        tags.drawersOnly = drawersOnly;
        asl::FileRequester *r = asl::AllocAslRequest(asl::ASL_FileRequest, tags);
        ASSERT_NE(r, nullptr);
        (void)Request(r, [&](const asl::AslView &v) {
            // The minimum is taken before the shrink, as the size the window must come back to.
            const testsupport::WindowSizes open = testsupport::SizesOf(v.windowObject);
            EXPECT_GT(open.minWidth, 0);
            {
                // The layout's minimum must also have reached the window itself, whose fields are
                // read under its own lock.
                std::lock_guard g(v.window->lock);
                EXPECT_EQ(v.window->minWidth, open.minWidth);
                EXPECT_EQ(v.window->minHeight, open.minHeight);
            }
            const gui::WindowBox b = gui::GetWindowBox(v.window);
            gui::PostHostBox(v.window, b.left, b.top, 200, 120);
            testsupport::WindowSizes shrunk;
            std::vector<std::string> faults;
            // The shrink is handled on another thread, so the outcome is polled. Size and gadgets
            // have to be right in the same look, and both variables live outside the lambda so
            // that a failure can print the last state seen.
            EXPECT_TRUE(testsupport::Eventually([&] {
                shrunk = testsupport::SizesOf(v.windowObject);
                faults = testsupport::LayoutFaults(v.windowObject);
                return shrunk.width == open.minWidth && shrunk.height == open.minHeight && faults.empty();
            })) << shrunk.width << "x" << shrunk.height << " for " << open.minWidth << "x" << open.minHeight << "\n  "
                << testing::PrintToString(faults);
            gui::PostCloseWindow(v.window); // wherever Cancel may have gone
        });
        asl::FreeAslRequest(r);
    }
}

TEST_F(AslWindowTest, NavigatesAndPicksTwoFilesWithShift)
{
    asl::FileRequesterTags tags;
    tags.initialDrawer = dir.string();
    tags.initialPattern = "#?.mp3";
    tags.doPatterns = true;
    tags.doMultiSelect = true;
    tags.rejectIcons = true;
    asl::FileRequester *r = asl::AllocAslRequest(asl::ASL_FileRequest, tags);
    ASSERT_NE(r, nullptr);
    // Clicks on the same row 100'000 apart count as a double-click. The later picks are millions
    // apart, so each of them stays a single click and selects its row.
    const std::uint64_t t = 3'000'000'000'000ull;
    const bool accepted = Request(r, [&](const asl::AslView &v) {
        // Rows: sub, a.MP3, b.mp3 (c.ogg and the icon are not shown).
        ClickRow(v, 0, t);
        ClickRow(v, 0, t + 100'000); // into "sub"
        ClickButton(v, v.parent);     // and back
        ClickRow(v, 1, t + 5'000'000);
        // The key is held down across the second pick, which makes it add to the selection instead
        // of replacing it, and is let go before OK.
        gui::PostRawKey(v.window, 0x60, true);
        ClickRow(v, 2, t + 7'000'000);
        gui::PostRawKey(v.window, 0x60, false);
        ClickButton(v, v.ok);
    });
    ASSERT_TRUE(accepted);
    EXPECT_EQ(std::filesystem::path(r->drawer), dir);
    EXPECT_EQ(r->files, (std::vector<std::string>{"a.MP3", "b.mp3"}));
    EXPECT_EQ(r->file, "a.MP3");
    EXPECT_EQ(r->tags.initialDrawer, r->drawer);
    asl::FreeAslRequest(r);
}

TEST_F(AslWindowTest, EntersADrawerAndCancels)
{
    asl::FileRequesterTags tags;
    tags.initialDrawer = dir.string();
    asl::FileRequester *r = asl::AllocAslRequest(asl::ASL_FileRequest, tags);
    ASSERT_NE(r, nullptr);
    const bool accepted = Request(r, [&](const asl::AslView &v) {
        ClickRow(v, 0, 1'000'000);
        ClickRow(v, 0, 1'100'000);
        ClickButton(v, v.cancel);
    });
    EXPECT_FALSE(accepted);
    // The window had moved into "sub" by then, but moving about is not an answer: only an accepted
    // request fills in the drawer.
    EXPECT_TRUE(r->drawer.empty());
    asl::FreeAslRequest(r);
}

TEST_F(AslWindowTest, DrawerRequesterAnswersTheDrawerEntered)
{
    asl::FileRequesterTags tags;
    tags.initialDrawer = dir.string();
    tags.drawersOnly = true;
    asl::FileRequester *r = asl::AllocAslRequest(asl::ASL_FileRequest, tags);
    ASSERT_NE(r, nullptr);
    const bool accepted = Request(r, [&](const asl::AslView &v) {
        EXPECT_EQ(v.file, nullptr);
        // The one row is "sub"; the files beside it are left out of a drawer requester.
        EXPECT_EQ(reaction::GetAttrNumber(reaction::LISTBROWSER_TotalNodes, v.list), 1);
        ClickRow(v, 0, 1'000'000);
        ClickRow(v, 0, 1'100'000);
        // Nothing is selected in "sub", so OK answers the drawer being shown.
        ClickButton(v, v.ok);
    });
    ASSERT_TRUE(accepted);
    EXPECT_EQ(std::filesystem::path(r->drawer), dir / "sub");
    EXPECT_TRUE(r->files.empty());
    asl::FreeAslRequest(r);
}

// A first drawer named through an assign (the player's "PROGDIR:") lists
// the drawer it stands for, and Parent leads to the drawer above that one,
// not to the root.
TEST_F(AslWindowTest, DrawerThroughAnAssignListsItsTargetAndParentGoesAboveIt)
{
    ASSERT_TRUE(dos::AssignPath("ASLTESTVOL", (dir / "sub").string()));
    asl::FileRequesterTags tags;
    tags.initialDrawer = "ASLTESTVOL:";
    tags.drawersOnly = true;
    asl::FileRequester *r = asl::AllocAslRequest(asl::ASL_FileRequest, tags);
    ASSERT_NE(r, nullptr);
    // The first requester was made while the flag was set, so this change concerns the second
    // alone, which lists files.
    tags.drawersOnly = false;
    asl::FileRequester *files = asl::AllocAslRequest(asl::ASL_FileRequest, tags);
    ASSERT_NE(files, nullptr);
    EXPECT_FALSE(Request(files, [&](const asl::AslView &v) {
        EXPECT_EQ(reaction::GetAttrNumber(reaction::LISTBROWSER_TotalNodes, v.list), 1); // x.mp3
        ClickButton(v, v.cancel);
    }));
    const bool accepted = Request(r, [&](const asl::AslView &v) {
        // The list starts in the assign's target, dir/sub, so one step up is dir. Taking the bare
        // "ASLTESTVOL:" as the top of a path would leave no such parent to go to.
        ClickButton(v, v.parent); // from sub to its parent, which OK answers
        ClickButton(v, v.ok);
    });
    ASSERT_TRUE(accepted);
    EXPECT_EQ(std::filesystem::path(r->drawer), dir);
    asl::FreeAslRequest(r);
    asl::FreeAslRequest(files);
    (void)dos::AssignPath("ASLTESTVOL", "");
}

} // namespace
