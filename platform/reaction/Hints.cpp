// Gadget help: with a window's gadget help on, the hint of the gadget under
// the pointer (from the window's hint table, by the gadget's id) shows as a
// tip once the pointer has rested on it for a pause, and goes at the next
// move, button or key. The pause runs on a timer of its own, so that the tip
// comes while the program sleeps; input that arrives after the pause (in
// input time) shows it too.
#include "platform/reaction/ReactionInternal.h"

#include "platform/gui/GuiInternal.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace reaction {
namespace {

using Clock = std::chrono::steady_clock;

// Shows the tip of one hover when its pause is over, if that hover is still
// the window's (the serial says so).
class HintTimer {
public:
    HintTimer() = default;
    HintTimer(const HintTimer &) = delete;
    HintTimer &operator=(const HintTimer &) = delete;
    ~HintTimer()
    {
        {
            std::lock_guard g(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    // Toolkit lock held (it comes before the timer's).
    void Arm(Object *window, std::uint64_t serial, Clock::time_point due) noexcept
    {
        std::lock_guard g(lock_);
        pending_ = {window, serial, due, true};
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { Run(); });
            } catch (...) {
                pending_.armed = false; // input after the pause still shows the tip
                return;
            }
        }
        wake_.notify_all();
    }

private:
    struct Pending {
        Object *window = nullptr;
        std::uint64_t serial = 0;
        Clock::time_point due;
        bool armed = false;
    };

    void Run() noexcept
    {
        exec::NameThisThread("reaction hints");
        std::unique_lock g(lock_);
        for (;;) {
            if (quit_)
                return;
            if (!pending_.armed) {
                wake_.wait(g);
                continue;
            }
            if (Clock::now() < pending_.due) {
                wake_.wait_until(g, pending_.due);
                continue;
            }
            const Pending p = pending_;
            pending_.armed = false;
            g.unlock();
            {
                ToolkitGuard t(Toolkit().lock);
                if (Alive(p.window) && p.window->window && p.window->window->hint.serial == p.serial)
                    HintDue(*p.window, UINT64_MAX);
            }
            g.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    Pending pending_;
    bool quit_ = false;
    std::thread thread_; // last: it goes first
};

HintTimer &Timer() noexcept
{
    static HintTimer timer;
    return timer;
}

const std::string *HintText(const WindowData &w, const Object *gadget) noexcept
{
    if (!gadget || !Alive(const_cast<Object *>(gadget)))
        return nullptr;
    for (const auto &[id, text] : w.hints)
        if (id == gadget->id && !text.empty())
            return &text;
    return nullptr;
}

bool Overlaps(const Box &a, const Box &b) noexcept
{
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

// Redraws what lies under the tip's box, labels and gadgets alike.
void RedrawUnder(Object &o, const Box &box) noexcept
{
    switch (o.cls) {
    case ClassId::Layout: case ClassId::Page:
        for (Child &c : o.children) {
            if (c.object)
                RedrawUnder(*c.object, box);
            if (c.label)
                RedrawUnder(*c.label, box);
        }
        return;
    case ClassId::Space: return; // the program's drawing came back with the saved pixels
    default:
        if (Overlaps(o.box, box))
            RenderObject(o);
        return;
    }
}

} // namespace

void HintHide(Object &win) noexcept
{
    WindowData &w = *win.window;
    WindowData::Hint &h = w.hint;
    ++h.serial;
    h.gadget = nullptr;
    h.x = h.y = -1;
    if (!h.shown)
        return;
    h.shown = false;
    if (w.window && h.under.size() == std::size_t(h.box.width) * std::size_t(h.box.height)) {
        gui::RastPort rp; // our own, so that the program's port state stays
        gui::InitWindowPort(rp, *w.window);
        gui::WritePixelArray(h.under.data(), 0, 0, h.box.width * 4, &rp, h.box.left, h.box.top, h.box.width,
                             h.box.height);
        if (w.layout)
            RedrawUnder(*w.layout, h.box);
    }
    h.under.clear();
}

void HintPointer(Object &win, std::int32_t x, std::int32_t y, std::uint64_t time) noexcept
{
    WindowData &w = *win.window;
    WindowData::Hint &h = w.hint;
    if (x == h.x && y == h.y) {
        HintDue(win, time); // at rest
        return;
    }
    HintHide(win);
    h.x = x;
    h.y = y;
    h.since = time;
    h.gadget = w.layout ? HitTest(*w.layout, x, y) : nullptr;
    if (!w.gadgetHelp || !HintText(w, h.gadget))
        return;
    const std::uint64_t delay = InstalledToolkitServices().hintDelay();
    Timer().Arm(&win, h.serial, Clock::now() + std::chrono::microseconds(delay));
}

void HintDue(Object &win, std::uint64_t now) noexcept
{
    WindowData &w = *win.window;
    WindowData::Hint &h = w.hint;
    if (h.shown || !w.window || !w.gadgetHelp || now < h.since + InstalledToolkitServices().hintDelay())
        return;
    const std::string *text = HintText(w, h.gadget);
    if (!text || h.gadget->disabled)
        return;
    // Below the pointer, or above it where the window ends; inside the window.
    const gui::WindowBox wb = gui::GetWindowBox(w.window);
    // In the window's font, whatever font the gadget has.
    const std::int32_t pad = style::kPad, height = (w.font ? w.font->ySize : TextHeight(*h.gadget)) + 2 * style::Px(4);
    const std::int32_t width = std::min(wb.width, gui::FontTextLength(w.font, *text) + 2 * pad);
    std::int32_t top = h.y + style::Px(20);
    if (top + height > wb.height)
        top = h.y - style::Px(8) - height;
    h.box = {std::clamp(h.x, 0, std::max(0, wb.width - width)), std::clamp(top, 0, std::max(0, wb.height - height)),
             width, std::min(height, wb.height)};
    try {
        h.under.resize(std::size_t(h.box.width) * std::size_t(h.box.height));
    } catch (...) {
        return;
    }
    gui::RastPort rp;
    gui::InitWindowPort(rp, *w.window);
    for (std::int32_t row = 0; row < h.box.height; ++row)
        for (std::int32_t col = 0; col < h.box.width; ++col)
            h.under[std::size_t(row) * std::size_t(h.box.width) + std::size_t(col)] =
                gui::ReadPixelColour(&rp, h.box.left + col, h.box.top + row);
    try {
        h.text = *text;
    } catch (...) {
        return;
    }
    h.shown = true;
    DrawHint(win);
}

std::optional<ShownHint> WindowHint(Object *window) noexcept
{
    ToolkitGuard g(Toolkit().lock);
    if (!Alive(window) || !window->window || !window->window->hint.shown)
        return std::nullopt;
    const WindowData::Hint &h = window->window->hint;
    try {
        return ShownHint{h.text, h.box};
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace reaction
