/*
 * Reads a window's box from its object or from the settings, stores it when the window closes, and
 * moves a newly opened window off its neighbours. StoreWindowBox feeds the settings through the
 * two readers, so a value the object does not give is stored back as it was. PlacedBoxes remembers
 * which windows have had their one chance to be moved; ForgetPlacedBoxes must run before they can
 * be moved again.
 */
#include "player/reaction/WindowBoxes.h"

#include "player/main/state/Config.h"
#include "player/main/state/SettingsChange.h"

#include <atomic>
#include <vector>

using namespace reaction;

bool ReadWindowPosition(Object *object, int32_t storedX, int32_t storedY, int32_t &x, int32_t &y) noexcept
{
    if (!object) {
        x = storedX;
        y = storedY;
        return false;
    }
    // The caller's own x is the fallback, so x and y must hold values before the call.
    x = int32_t(GetAttrNumber(WA_Left, object, x));
    y = int32_t(GetAttrNumber(WA_Top, object, y));
    return true;
}

bool ReadWindowSize(Object *object, int32_t storedWidth, int32_t storedHeight, int32_t &width, int32_t &height) noexcept
{
    if (!object) {
        width = storedWidth;
        height = storedHeight;
        return false;
    }
    width = int32_t(GetAttrNumber(WA_InnerWidth, object, width));
    height = int32_t(GetAttrNumber(WA_InnerHeight, object, height));
    return true;
}

void StoreWindowBox(Object *object, int32_t ConfigRecord::*x, int32_t ConfigRecord::*y,
                    int32_t ConfigRecord::*width, int32_t ConfigRecord::*height) noexcept
{
    const ConfigRecord &c = Config.Current;
    // These locals are both the stored values and the results; the stored ones are passed by
    // value, so the sharing does no harm.
    int32_t left = c.*x, top = c.*y, w = c.*width, h = c.*height;
    (void)ReadWindowPosition(object, left, top, left, top);
    (void)ReadWindowSize(object, w, h, w, h);
    StoreSettingField(x, left);
    StoreSettingField(y, top);
    StoreSettingField(width, w);
    StoreSettingField(height, h);
}

namespace {

// Between a window and its neighbour: room for the neighbour's frame edge
// as well as a gap.
constexpr int32_t kSideGap = 8, kBelowGap = 32;

bool Overlap(const gui::WindowBox &a, const gui::WindowBox &b) noexcept
{
    // The tests are strict, so boxes that just touch do not overlap: with a from 0 to 100 wide and
    // b at left 100, 100 < 100 fails.
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

// Bit n: the window of box n has had its place since the main window
// opened. Main task only; atomic for the tests' other threads.
std::atomic<uint32_t> PlacedBoxes{0};

} // namespace

void ForgetPlacedBoxes() noexcept { PlacedBoxes = 0; }

void PlaceClearOf(int which, gui::Window *window, std::initializer_list<gui::Window *> others) noexcept
{
    // A window that failed to open returns before its bit is set and keeps its chance.
    if (!window)
        return;
    const uint32_t bit = 1u << (which & 31);
    // The bit is set even when the flag below ends the call, so clearing that flag later does not
    // move the window at its next opening.
    const bool placed = (PlacedBoxes.fetch_or(bit) & bit) != 0;
    if (placed || (Config.Current.Flags & ConfigFlags::SystemBoxes) != 0)
        return;
    std::vector<gui::WindowBox> taken;
    try {
        for (gui::Window *o : others)
            if (o && o != window)
                taken.push_back(gui::GetWindowBox(o));
    } catch (...) {
        return;
    }
    const gui::WindowBox box = gui::GetWindowBox(window);
    const gui::ScreenInfo screen = gui::GetScreenInfo(gui::WindowScreen(window));
    auto clear = [&](const gui::WindowBox &b) {
        if (b.left < 0 || b.top < 0 || b.left + b.width > screen.width || b.top + b.height > screen.height)
            return false;
        for (const gui::WindowBox &t : taken)
            if (Overlap(b, t))
                return false;
        return true;
    };
    // With no neighbours the window stays, even if it reaches off the screen.
    if (clear(box) || taken.empty())
        return;
    for (const gui::WindowBox &t : taken) {
        // Places are tried around covered neighbours only, but clear() tests them against all of
        // the neighbours.
        if (!Overlap(box, t))
            continue;
        // The first four keep the window's own top or left; the last two line up with the
        // neighbour's corner. For a neighbour at 100,50 of 275 x 116, the first try has left 100 +
        // 275 + 8 = 383 and the second has top 50 + 116 + 32 = 198.
        const gui::WindowBox tries[] = {
            {t.left + t.width + kSideGap, box.top, box.width, box.height},
            {box.left, t.top + t.height + kBelowGap, box.width, box.height},
            {t.left - box.width - kSideGap, box.top, box.width, box.height},
            {box.left, t.top - box.height - kBelowGap, box.width, box.height},
            {t.left + t.width + kSideGap, t.top, box.width, box.height},
            {t.left, t.top + t.height + kBelowGap, box.width, box.height},
        };
        for (const gui::WindowBox &b : tries) {
            if (clear(b)) {
                gui::ChangeWindowBox(window, b.left, b.top, b.width, b.height);
                return;
            }
        }
    }
}
