// The list gadget with 100 000 rows (headless, 1x): attaching the list
// (its row index is rebuilt), scrolling by a page, a click that selects a
// row, and a full redraw. Only the rows in view are drawn, so each stays
// far below a frame's time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "platform/gui/InputFunnel.h"
#include "platform/reaction/ReactionInternal.h"

namespace {

using namespace reaction;

constexpr int kRows = 100000;

struct BigList {
    exec::List labels;
    Object *window = nullptr, *list = nullptr;
    gui::Window *host = nullptr;

    BigList()
    {
        setenv("TARNVALE_DISPLAY", "headless", 1);
        for (int i = 0; i < kRows; ++i)
            exec::AddTail(&labels, AllocListBrowserNode(2, {{LBNA_Column, 0}, {LBNCA_Text, "Artist - Title " + std::to_string(i)},
                                                            {LBNA_Column, 1}, {LBNCA_Text, "3:45"}}));
        static const std::vector<ColumnInfo> columns{{100, false, {}}, {48, true, {}}};
        list = NewObject(ClassId::ListBrowser, {{GA_ID, 1}, {LISTBROWSER_ColumnInfo, &columns},
                                                {LISTBROWSER_MultiSelect, true}, {LISTBROWSER_VerticalProp, true}});
        window = NewObject(ClassId::Window, {{WA_InnerWidth, 400}, {WA_InnerHeight, 600},
                                             {WINDOW_Layout, NewObject(ClassId::Layout, {{LAYOUT_AddChild, list}})}});
        host = WindowOpen(window);
    }
    ~BigList()
    {
        DisposeObject(window);
        FreeListBrowserList(&labels);
    }
    void Drain()
    {
        std::uint16_t code;
        while (WindowHandleInput(window, &code) != WMHI_LASTMSG) {
        }
    }
};

// Made at the first benchmark, disposed by main before the layer stops.
std::unique_ptr<BigList> gList;

BigList &List()
{
    if (!gList)
        gList = std::make_unique<BigList>();
    return *gList;
}

void Attach(benchmark::State &state)
{
    BigList &b = List();
    for (auto _ : state) {
        (void)SetAttrs(b.list, {{LISTBROWSER_Labels, nullptr}});
        (void)SetAttrs(b.list, {{LISTBROWSER_Labels, &b.labels}});
    }
}
BENCHMARK(Attach)->Unit(benchmark::kMillisecond);

void ScrollPage(benchmark::State &state)
{
    BigList &b = List();
    (void)SetAttrs(b.list, {{LISTBROWSER_Labels, &b.labels}});
    std::int64_t top = 0;
    for (auto _ : state) {
        top = (top + 30) % kRows;
        (void)SetAttrs(b.list, {{LISTBROWSER_Top, top}});
    }
    if (GetAttrNumber(LISTBROWSER_Top, b.list, -1) != top)
        state.SkipWithError("the list did not scroll");
}
BENCHMARK(ScrollPage)->Unit(benchmark::kMicrosecond);

void ClickSelect(benchmark::State &state)
{
    BigList &b = List();
    (void)SetAttrs(b.list, {{LISTBROWSER_Labels, &b.labels}, {LISTBROWSER_Top, kRows / 2}});
    for (auto _ : state) {
        gui::PostMouseButton(b.host, gui::MouseButton::Left, true, 60, 40);
        gui::PostMouseButton(b.host, gui::MouseButton::Left, false, 60, 40);
        b.Drain();
    }
    // The click lands on a row in view, far down the list.
    if (GetAttrNumber(LISTBROWSER_Selected, b.list, -1) < kRows / 2)
        state.SkipWithError("the click selected no row");
}
BENCHMARK(ClickSelect)->Unit(benchmark::kMicrosecond);

void Redraw(benchmark::State &state)
{
    BigList &b = List();
    (void)SetAttrs(b.list, {{LISTBROWSER_Labels, &b.labels}});
    for (auto _ : state)
        WindowRethink(b.window);
}
BENCHMARK(Redraw)->Unit(benchmark::kMicrosecond);

} // namespace

// The layer's display thread must end before the program does, and the
// window before the layer.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gList.reset();
    gui::GuiQuit();
    return 0;
}
