// Pop-up menus driven by the pointer, headless: the menu opens at the
// pointer in windows of its own, takes every event through the grab,
// highlights under the pointer, picks on a release over an item and ends
// on a press outside or Esc.
#include "platform/gui/InputFunnel.h"
#include "platform/gui/Menus.h"
#include "support/ScriptedRequesters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace {

using namespace gui;
using namespace std::chrono_literals;

constexpr Argb kLit = 0xFF6688BB, kPaper = 0xFFFFFFFF;

PopupMenu AnalyserMenu()
{
    PopupMenu menu;
    menu.items = {{PopupItem::Kind::Title, "Analyser", 0, false, false, 0, {}},
                  {PopupItem::Kind::Bar, "", 0, false, false, 0, {}},
                  {PopupItem::Kind::Sub, "Mode", 0, false, false, 0,
                   {{PopupItem::Kind::Item, "Bars", 1, true, true, 7, {}},
                    {PopupItem::Kind::Item, "Scope", 2, true, false, 7, {}}}},
                  {PopupItem::Kind::Item, "Peaks", 3, true, false, 0, {}},
                  {PopupItem::Kind::Item, "Off", 4, false, false, 0, {}}};
    return menu;
}

class PopupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GuiInit());
        testsupport::SetInteractivePopups(true);
        port = exec::CreateMsgPort();
        ASSERT_NE(port, nullptr);
        NewWindow nw;
        nw.left = 100;
        nw.top = 100;
        nw.width = 200;
        nw.height = 100;
        nw.flags = WFLG_BORDERLESS;
        nw.idcmp = IDCMP_MOUSEBUTTONS | IDCMP_RAWKEY;
        nw.port = port;
        parent = OpenWindow(nw);
        ASSERT_NE(parent, nullptr);
        PostMouseMove(parent, 10, 20); // the pointer at 110,120
    }
    void TearDown() override
    {
        if (running.valid()) {
            // A failed test may leave the menu open.
            if (running.wait_for(0s) != std::future_status::ready)
                PostRawKey(parent, 0x45, true);
            running.wait();
        }
        CloseWindow(parent);
        while (exec::Message *m = exec::GetMsg(port))
            exec::ReplyMsg(m);
        GuiQuit();
        exec::DeleteMsgPort(port);
    }

    void Open()
    {
        running = std::async(std::launch::async, [this] { return OpenPopupMenu(parent, menu); });
        ASSERT_TRUE(Until([](const std::vector<PopupRow> &rows) { return !rows.empty(); }));
    }
    std::optional<std::uint32_t> Result()
    {
        if (running.wait_for(30s) != std::future_status::ready)
            return 0xDEADu;
        return running.get();
    }

    // Waits (generously) until the open menu shows what pred wants.
    static bool Until(const std::function<bool(const std::vector<PopupRow> &)> &pred)
    {
        return testsupport::Eventually([&] { return pred(PopupRows()); }, 30s);
    }
    static std::optional<PopupRow> Row(const std::vector<PopupRow> &rows, const std::string &label)
    {
        for (const PopupRow &r : rows)
            if (r.label == label)
                return r;
        return std::nullopt;
    }
    static bool Lit(const std::string &label)
    {
        return Until([&](const std::vector<PopupRow> &rows) {
            const auto r = Row(rows, label);
            return r && r->highlighted;
        });
    }
    // Pointer events in screen coordinates, reported through the parent
    // window as a host would while the parent has the pointer.
    void MoveTo(std::int32_t x, std::int32_t y) { PostMouseMove(parent, x - 100, y - 100); }
    void MoveTo(const PopupRow &r) { MoveTo(r.box.left + r.box.width / 2, r.box.top + r.box.height / 2); }
    void Click(std::int32_t x, std::int32_t y, MouseButton button = MouseButton::Left)
    {
        PostMouseButton(parent, button, true, x - 100, y - 100);
        PostMouseButton(parent, button, false, x - 100, y - 100);
    }
    void Click(const PopupRow &r) { Click(r.box.left + r.box.width / 2, r.box.top + r.box.height / 2); }

    exec::MsgPort *port = nullptr;
    Window *parent = nullptr;
    PopupMenu menu = AnalyserMenu();
    std::future<std::optional<std::uint32_t>> running;
};

TEST_F(PopupTest, OpensAtThePointerAndPicksTheItemReleasedOn)
{
    Open();
    const std::vector<PopupRow> rows = PopupRows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].kind, PopupItem::Kind::Title);
    EXPECT_EQ(rows[0].box.left, 112) << "one pixel off the pointer, inside a one-pixel border";
    EXPECT_EQ(rows[0].box.top, 126) << "and under a margin of four";
    Window *popup = FunnelGrabWindow();
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(popup, parent);
    EXPECT_EQ(GetWindowBox(popup).left, 111);
    EXPECT_EQ(GetWindowBox(popup).top, 121);

    // The pointer over an item lights it, in the picture too.
    const PopupRow peaks = *Row(rows, "Peaks");
    MoveTo(peaks);
    ASSERT_TRUE(Lit("Peaks"));
    const WindowBox box = GetWindowBox(popup);
    EXPECT_EQ(ReadPixelColour(WindowRastPort(popup), peaks.box.left - box.left + 1, peaks.box.top - box.top + 1),
              kLit);
    // Titles and bars light nothing.
    MoveTo(*Row(rows, "Analyser"));
    ASSERT_TRUE(Until([](const std::vector<PopupRow> &now) {
        for (const PopupRow &r : now)
            if (r.highlighted)
                return false;
        return true;
    }));
    EXPECT_EQ(ReadPixelColour(WindowRastPort(popup), peaks.box.left - box.left + 1, peaks.box.top - box.top + 1),
              kPaper);

    Click(peaks);
    EXPECT_EQ(Result(), std::optional<std::uint32_t>(3u));
    EXPECT_TRUE(FindPopupItem(menu, 3)->checked) << "a checkable item outside groups toggles";
    EXPECT_TRUE(PopupRows().empty());
    EXPECT_EQ(FunnelGrabWindow(), nullptr);
    // The clicks went to the menu, not to the window under it.
    EXPECT_EQ(exec::GetMsg(port), nullptr);
    // Afterwards the window has its input back.
    Click(150, 150);
    ASSERT_NE(exec::WaitPortFor(port, 30s), nullptr);
    exec::Message *m = exec::GetMsg(port);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<IntuiMessage *>(m)->code, SELECTDOWN);
    exec::ReplyMsg(m);
}

// A border in the style's border colour all round, and a margin of paper
// inside it above the first row and below the last.
TEST_F(PopupTest, AColumnHasABorderAndMargins)
{
    constexpr Argb kBorder = 0xFFC0BFBC;
    constexpr std::int32_t kMargin = 4;
    Open();
    const std::vector<PopupRow> rows = PopupRows();
    ASSERT_EQ(rows.size(), 5u);
    Window *popup = FunnelGrabWindow();
    ASSERT_NE(popup, nullptr);
    const WindowBox box = GetWindowBox(popup);
    const auto at = [&](std::int32_t x, std::int32_t y) { return ReadPixelColour(WindowRastPort(popup), x, y); };
    int off = 0;
    for (std::int32_t x = 0; x < box.width; ++x)
        off += (at(x, 0) != kBorder) + (at(x, box.height - 1) != kBorder);
    for (std::int32_t y = 0; y < box.height; ++y)
        off += (at(0, y) != kBorder) + (at(box.width - 1, y) != kBorder);
    EXPECT_EQ(off, 0) << "pixels of the edge not in the border colour";
    const PopupRow &first = rows.front(), &last = rows.back();
    EXPECT_GE(first.box.top - (box.top + 1), kMargin);
    const std::int32_t under = last.box.top + last.box.height - box.top;
    EXPECT_GE(box.height - 1 - under, kMargin);
    for (std::int32_t y = under; y < box.height - 1; ++y)
        for (std::int32_t x = 1; x < box.width - 1; ++x)
            ASSERT_EQ(at(x, y), kPaper) << x << "," << y << " under the last row";
    PostRawKey(parent, 0x45, true);
    EXPECT_EQ(Result(), std::nullopt);
}

TEST_F(PopupTest, SubMenuOpensBesideItsItemAndAPickUpdatesTheGroup)
{
    Open();
    const PopupRow mode = *Row(PopupRows(), "Mode");
    MoveTo(mode);
    ASSERT_TRUE(Until([](const std::vector<PopupRow> &rows) { return Row(rows, "Scope").has_value(); }));
    const std::vector<PopupRow> rows = PopupRows();
    const PopupRow scope = *Row(rows, "Scope");
    EXPECT_EQ(scope.column, 1u);
    EXPECT_GT(scope.box.left, mode.box.left + mode.box.width / 2) << "to the right of its item";
    EXPECT_EQ(Row(rows, "Bars")->box.top, mode.box.top) << "level with its item";
    EXPECT_TRUE(Row(rows, "Bars")->checked);

    // Back over another item of the first column closes the sub-menu.
    MoveTo(*Row(rows, "Peaks"));
    ASSERT_TRUE(Until([](const std::vector<PopupRow> &now) { return !Row(now, "Scope").has_value(); }));
    MoveTo(mode);
    ASSERT_TRUE(Until([](const std::vector<PopupRow> &now) { return Row(now, "Scope").has_value(); }));
    MoveTo(scope);
    ASSERT_TRUE(Lit("Scope"));
    // A release on the item with a sub-menu picks nothing; on the sub-item it picks.
    Click(scope);
    EXPECT_EQ(Result(), std::optional<std::uint32_t>(2u));
    EXPECT_TRUE(FindPopupItem(menu, 2)->checked);
    EXPECT_FALSE(FindPopupItem(menu, 1)->checked) << "the other one of its group";
}

TEST_F(PopupTest, PressOutsideOrEscapeEndsWithoutAPick)
{
    // The release of the button that asked for the menu, where the pointer
    // still is, leaves the menu open.
    Open();
    PostMouseButton(parent, MouseButton::Right, false, 10, 20);
    const PopupRow off = *Row(PopupRows(), "Off");
    MoveTo(off);
    ASSERT_TRUE(Lit("Off")) << "still open";
    Click(500, 500);
    EXPECT_EQ(Result(), std::nullopt);
    EXPECT_FALSE(FindPopupItem(menu, 4)->checked);
    // The release of that click may come after the menu let go: the window's.
    while (exec::Message *m = exec::GetMsg(port))
        exec::ReplyMsg(m);

    // Only the press: the menu ends on it, so where its release goes depends
    // on whether the menu has let go of the input yet.
    Open();
    PostRawKey(parent, 0x45, true);
    EXPECT_EQ(Result(), std::nullopt);
    EXPECT_EQ(exec::GetMsg(port), nullptr) << "the key went to the menu";

    // A release over a title or a bar picks nothing either.
    Open();
    Click(*Row(PopupRows(), "Analyser"));
    MoveTo(*Row(PopupRows(), "Off"));
    ASSERT_TRUE(Lit("Off"));
    Click(*Row(PopupRows(), "Off"));
    EXPECT_EQ(Result(), std::optional<std::uint32_t>(4u));
}

TEST_F(PopupTest, NearTheScreenEdgeTheMenuStaysOnTheScreen)
{
    const ScreenInfo screen = GetScreenInfo(nullptr);
    ChangeWindowBox(parent, screen.width - 50, screen.height - 30, 50, 30);
    PostMouseMove(parent, 45, 25);
    Open();
    Window *popup = FunnelGrabWindow();
    ASSERT_NE(popup, nullptr);
    const WindowBox box = GetWindowBox(popup);
    EXPECT_LE(box.left + box.width, screen.width);
    EXPECT_LE(box.top + box.height, screen.height);
    // The sub-menu opens to the left when there is no room on the right.
    const PopupRow mode = *Row(PopupRows(), "Mode");
    PostMouseMove(parent, mode.box.left + 5 - (screen.width - 50), mode.box.top + 5 - (screen.height - 30));
    ASSERT_TRUE(Until([](const std::vector<PopupRow> &rows) { return Row(rows, "Scope").has_value(); }));
    const PopupRow scope = *Row(PopupRows(), "Scope");
    EXPECT_LT(scope.box.left, mode.box.left);
    PostRawKey(parent, 0x45, true);
    EXPECT_EQ(Result(), std::nullopt);
}

} // namespace
