// Windows: opening, closing, box, order, titles, shapes, gadgets. Every
// setter changes the record under the window's lock and leaves the host
// window to the display thread, so no caller ever waits for it.
#include "platform/gui/Backend.h"
#include "platform/gui/DisplayRate.h"
#include "platform/gui/InputFunnel.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace gui {
namespace {

using Guard = std::lock_guard<std::mutex>;

// Smaller numbers lie nearer the front: 0 stays on top, 1 is a normal window, 2 a backdrop.
// Stay-on-top is tested first, so a window that is also a backdrop still counts as layer 0.
int Layer(const Window &w) noexcept
{
    if (w.stayTop)
        return 0;
    return (w.flags & WFLG_BACKDROP) ? 2 : 1;
}

// Puts the window at the front (or back) of its layer: stay-on-top windows
// before normal ones, backdrop windows behind them. Called with the state lock.
void Restack(std::vector<std::shared_ptr<Window>> &order, const std::shared_ptr<Window> &w, bool front)
{
    // Taking the window out first lets one function serve both new windows, which are not found
    // here, and listed ones, which must not end up in the list twice.
    order.erase(std::remove(order.begin(), order.end(), w), order.end());
    const int layer = Layer(*w);
    auto it = order.begin();
    if (front) {
        // The list runs from front to back. With layers 0, 1, 1, 2 and a window of layer 1, this
        // loop stops at index 1, before its equals; the one for the back uses <= and stops at
        // index 3, behind them but still before the backdrop.
        while (it != order.end() && Layer(**it) < layer)
            ++it;
    } else {
        while (it != order.end() && Layer(**it) <= layer)
            ++it;
    }
    order.insert(it, w);
}

// Marks that the record holds something the host window has yet to take over. Callers hold the
// window's lock; nobody is woken by this, so that is left to them.
void BumpHost(Window &w) noexcept
{
    ++w.hostGeneration;
}

// Gives the window a frame of the new size and keeps the old picture at the top left. Both sizes
// must be positive, and the window's lock must be held once others can see the window. It leaves
// w.width and w.height alone: the caller sets them only after true, so that they agree with the
// frame.
bool ResizeFrame(Window &w, std::int32_t width, std::int32_t height) noexcept
{
    try {
        // Pen 0 fills whatever the old picture does not cover, so the port's colour map has to be
        // set before the first call.
        std::vector<Argb> pixels(std::size_t(width) * std::size_t(height),
                                 PenColour(w.rp.colorMap, 0));
        const std::int32_t keepW = std::min(width, w.frame.width), keepH = std::min(height, w.frame.height);
        // Rows are copied one by one because their length changes: growing from 100 to 120 pixels
        // wide, row 2 moves from index 200 to index 240.
        for (std::int32_t y = 0; y < keepH; ++y)
            std::memcpy(&pixels[std::size_t(y) * width], &w.frame.pixels[std::size_t(y) * w.frame.width],
                        std::size_t(keepW) * 4);
        std::vector<std::uint8_t> shape;
        if (!w.shape.empty()) {
            // A shaped window keeps its mask, with 255 in the parts that were added. An unshaped
            // one keeps an empty vector, which is how the absence of a shape is told.
            shape.assign(pixels.size(), 255);
            for (std::int32_t y = 0; y < keepH; ++y)
                std::memcpy(&shape[std::size_t(y) * width], &w.shape[std::size_t(y) * w.frame.width],
                            std::size_t(keepW));
        }
        // Everything that can throw is done by now. The swaps cannot fail, so a false return
        // leaves the old pixels, shape and sizes as they were.
        w.frame.pixels.swap(pixels);
        w.shape.swap(shape);
    } catch (...) {
        return false;
    }
    w.frame.width = width;
    w.frame.height = height;
    w.frame.bytesPerRow = width * 4;
    return true;
}

} // namespace

// One byte for each pixel, in rows of the frame's width, or null for a window without a shape. The
// pointer holds only while the caller keeps the window's lock, as a resize or a new shape replaces
// the buffer.
const std::uint8_t *WindowShapeLocked(Window *window) noexcept
{
    return window->shape.empty() ? nullptr : window->shape.data();
}

namespace {

// The corners are inclusive, hence the + 1: x from 0 to 9 is 10 pixels wide. The product is taken
// in 64 bits so that large boxes cannot overflow it.
std::int64_t Area(const DamageRect &r) noexcept
{
    return std::int64_t(r.x1 - r.x0 + 1) * std::int64_t(r.y1 - r.y0 + 1);
}

DamageRect Joined(const DamageRect &a, const DamageRect &b) noexcept
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// True for boxes that overlap or lie directly side by side: 0 to 9 and 10 to 19 touch, since 10 <=
// 9 + 1, while 0 to 9 and 11 to 19 do not.
bool Touch(const DamageRect &a, const DamageRect &b) noexcept
{
    return a.x0 <= b.x1 + 1 && b.x0 <= a.x1 + 1 && a.y0 <= b.y1 + 1 && b.y0 <= a.y1 + 1;
}

} // namespace

// Keeps the damage to a fixed number of boxes without allocating. A box is joined to the first one
// it touches, else gets a free place, else goes into the box that grows least by it. Joined boxes
// are not compared with the rest again, so two boxes in the list may overlap.
void DamageRects::Add(const DamageRect &box) noexcept
{
    for (int i = 0; i < count; ++i)
        if (Touch(boxes[std::size_t(i)], box)) {
            boxes[std::size_t(i)] = Joined(boxes[std::size_t(i)], box);
            return;
        }
    if (count < kMost) {
        boxes[std::size_t(count++)] = box;
        return;
    }
    std::size_t best = 0;
    // -1 stands for no candidate yet. A real growth is never negative, because the joined box
    // contains the old one.
    std::int64_t bestGrowth = -1;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // For a box of 10 x 10 at the origin and a new one of the same size at y 20 to 29, the
        // joined box is 10 x 30, so the growth is 300 - 100 = 200.
        const std::int64_t growth = Area(Joined(boxes[i], box)) - Area(boxes[i]);
        if (bestGrowth < 0 || growth < bestGrowth)
            best = i, bestGrowth = growth;
    }
    boxes[best] = Joined(boxes[best], box);
}

// Records a changed box, both corners inclusive, with the window's lock held by the caller. Boxes
// that reach over the edge are clipped to the frame, and one wholly outside is dropped without
// waking anyone.
void WindowMarkDirtyLocked(Window *window, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                           std::int32_t y1) noexcept
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, window->frame.width - 1);
    y1 = std::min(y1, window->frame.height - 1);
    if (x1 < x0 || y1 < y0)
        return;
    window->damage.Add({x0, y0, x1, y1});
    NoteBatchDamage(window);
    // Only the change from clean to dirty wakes the display. Further damage before the flag is
    // cleared just adds to the boxes that are already waiting.
    if (!window->dirty.exchange(true))
        WakeForPresent();
}

// Hands over the collected damage and empties it in one hold of the lock, so damage added
// meanwhile lands either in this result or in the next. It takes the lock itself, so the caller
// must not hold it.
DamageBox TakeWindowDamage(Window &window) noexcept
{
    DamageBox box;
    Guard g(window.lock);
    box.whole = window.wholeDirty.exchange(false);
    box.rects = std::exchange(window.damage, DamageRects{});
    for (int i = 0; i < box.rects.count; ++i) {
        const DamageRect &r = box.rects.boxes[std::size_t(i)];
        // The first box sets the bounds and later ones widen them. Without any boxes the bounds
        // keep their defaults, so look at the count before using them.
        box.x0 = i == 0 ? r.x0 : std::min(box.x0, r.x0);
        box.y0 = i == 0 ? r.y0 : std::min(box.y0, r.y0);
        box.x1 = i == 0 ? r.x1 : std::max(box.x1, r.x1);
        box.y1 = i == 0 ? r.y1 : std::max(box.y1, r.y1);
    }
    return box;
}

// Compares addresses and never looks into the window, so a pointer to one already closed simply
// gives null. The shared pointer returned keeps the record alive after the state lock is let go,
// even if the window is closed meanwhile.
std::shared_ptr<Window> FindWindowShared(const Window *window) noexcept
{
    GuiState &st = State();
    Guard g(st.lock);
    for (auto &w : st.windows)
        if (w.get() == window)
            return w;
    return nullptr;
}

namespace {

// Builds the whole record before Restack puts it in the list. Until then no other thread can find
// the window, so its fields are set without its lock.
Window *Open(const NewWindow &nw, bool popup) noexcept
{
    if (!EnsureGui())
        return nullptr;
    std::shared_ptr<Window> w;
    try {
        w = std::make_shared<Window>();
    } catch (...) {
        return nullptr;
    }
    GuiState &st = State();
    Screen *screen = nw.screen;
    {
        Guard g(st.lock);
        // Windows without a screen of their own go on the first one; this relies on the screen
        // list not being empty once EnsureGui has succeeded.
        if (!screen)
            screen = st.screens.front().get();
        w->id = st.nextId++;
    }
    w->screen = screen;
    w->minWidth = nw.minWidth;
    w->minHeight = nw.minHeight;
    // The largest size is raised to the smallest where it is below it: a minimum of 200 with a
    // maximum of 0 gives 200 for both. std::clamp needs its bounds in that order.
    w->maxWidth = std::max(nw.maxWidth, nw.minWidth);
    w->maxHeight = std::max(nw.maxHeight, nw.minHeight);
    // The lower bound of 1 holds even where both limits are 0, so the frame is never empty.
    w->width = std::clamp(nw.width, std::max(1, nw.minWidth), std::max(1, w->maxWidth));
    w->height = std::clamp(nw.height, std::max(1, nw.minHeight), std::max(1, w->maxHeight));
    w->left = nw.left;
    w->top = nw.top;
    if (nw.autoAdjust) {
        // On a screen 800 wide, a window of 300 asked for at 600 moves to 500. One wider than the
        // screen goes to 0, where the inner max keeps the upper bound from turning negative.
        w->left = std::clamp(w->left, 0, std::max(0, screen->width - w->width));
        w->top = std::clamp(w->top, 0, std::max(0, screen->height - w->height));
    }
    w->flags = nw.flags;
    w->idcmp = nw.idcmp;
    w->stayTop = nw.stayTop || popup;
    w->popup = popup;
    w->userData = nw.userData;
    try {
        w->title = nw.title;
        w->screenTitle = nw.screenTitle;
        w->gadgets = nw.gadgets;
        // Only the pointers are stored, so a gadget has to outlive the window or be taken out with
        // RemoveGadget first.
        for (Gadget *g = nw.gadgetList; g; g = g->nextGadget)
            w->gadgets.push_back(g);
    } catch (...) {
        return nullptr;
    }
    // The port points into the record that holds it, so the record must stay at its address; it
    // lives behind a shared pointer and is not copied.
    w->rp.lock = &w->lock;
    w->rp.window = w.get();
    w->rp.bitMap = &w->frame;
    w->rp.colorMap = &screen->colorMap;
    w->rp.font = screen->drawInfo.font ? screen->drawInfo.font : const_cast<TextFont *>(BuiltinFont());
    w->rp.fg = PenColour(w->rp.colorMap, 1);
    w->rp.bg = PenColour(w->rp.colorMap, 0);
    w->frame.depth = 32;
    if (!ResizeFrame(*w, w->width, w->height))
        return nullptr;
    if (nw.port) {
        w->port = nw.port;
    } else {
        w->port = exec::CreateMsgPort();
        if (!w->port)
            return nullptr;
        // Remembers that the port is ours to delete. One passed in by the caller is left alone at
        // the end.
        w->ownPort = true;
    }
    {
        Guard g(st.lock);
        try {
            Restack(st.windows, w, true);
        } catch (...) {
            if (w->ownPort)
                exec::DeleteMsgPort(w->port);
            return nullptr;
        }
    }
    WakeDisplay();
    // The layer's own gadgets show from the start, as they would on the host.
    for (Gadget *g : w->gadgets)
        if (g->gadgetClass && g->gadgetClass->Render)
            g->gadgetClass->Render(*w, *g);
    if (nw.flags & WFLG_ACTIVATE)
        ActivateWindow(w.get());
    // The list holds the shared reference, so the plain pointer given out is good until
    // CloseWindow.
    return w.get();
}

} // namespace

Window *OpenWindow(const NewWindow &nw) noexcept { return Open(nw, false); }
Window *OpenPopupWindow(const NewWindow &nw) noexcept { return Open(nw, true); }

// Takes the window down in steps: out of the list so that lookups miss it, out of the input
// funnel, marked closed, its messages and port gone, and last the host window, which is left to
// the display thread. Null, or a window no longer in the list, does nothing.
void CloseWindow(Window *window) noexcept
{
    if (!window)
        return;
    GuiState &st = State();
    std::shared_ptr<Window> w;
    {
        Guard g(st.lock);
        auto it = std::find_if(st.windows.begin(), st.windows.end(), [&](auto &p) { return p.get() == window; });
        if (it == st.windows.end())
            return;
        // This reference keeps the record alive once the list has dropped its own.
        w = *it;
        st.windows.erase(it);
        if (st.active == window)
            st.active = nullptr;
    }
    FunnelForgetWindow(window);
    {
        Guard g(w->lock);
        w->closed = true;
    }
    // Done while the port still exists, and for a port of the caller's as well, which lives on
    // after the window.
    PurgeWindowMessages(window);
    if (w->ownPort) {
        exec::DeleteMsgPort(w->port);
        // Cleared so that the destructor does not delete the same port again.
        w->port = nullptr;
    }
    {
        Guard g(st.lock);
        try {
            // The record outlives this call on the closing list. After the move w is empty and
            // must not be used.
            st.closing.push_back(std::move(w));
        } catch (...) {
            // Without room on the list the host window is left to GuiQuit.
        }
    }
    WakeDisplay();
}

// All four values are read under one lock, so they belong to the same box even while another
// thread moves the window. Null gives a default box.
WindowBox GetWindowBox(const Window *window) noexcept
{
    WindowBox box;
    if (!window)
        return box;
    Window *w = const_cast<Window *>(window);
    Guard g(w->lock);
    box.left = w->left;
    box.top = w->top;
    box.width = w->width;
    box.height = w->height;
    return box;
}

// Sizes are clamped to the window's limits, the position is taken as given. If no memory can be
// had for the new frame, the old size stays and the window only moves.
void ChangeWindowBox(Window *window, std::int32_t left, std::int32_t top, std::int32_t width,
                     std::int32_t height) noexcept
{
    if (!window)
        return;
    bool sized = false;
    {
        Guard g(window->lock);
        width = std::clamp(width, std::max(1, window->minWidth), std::max(1, window->maxWidth));
        height = std::clamp(height, std::max(1, window->minHeight), std::max(1, window->maxHeight));
        if ((width != window->width || height != window->height) && ResizeFrame(*window, width, height)) {
            window->width = width;
            window->height = height;
            sized = true;
        }
        window->left = left;
        window->top = top;
        BumpHost(*window);
        MarkWholeDirty(*window);
    }
    // The window's mutex is not recursive, so the display and the funnel are called after it is
    // released.
    WakeDisplay();
    FunnelWindowChanged(window, CWCODE_MOVESIZE, sized);
}

// A limit of 0 or less keeps the present one. The result says only that there was a window, not
// that something changed.
bool WindowLimits(Window *window, std::int32_t minWidth, std::int32_t minHeight, std::int32_t maxWidth,
                  std::int32_t maxHeight) noexcept
{
    if (!window)
        return false;
    WindowBox box;
    bool changed, outside;
    {
        Guard g(window->lock);
        const std::int32_t minW = minWidth > 0 ? minWidth : window->minWidth;
        const std::int32_t minH = minHeight > 0 ? minHeight : window->minHeight;
        // With a new minimum of 300, no new maximum and an old one of 200, the maximum becomes
        // 300.
        const std::int32_t maxW = std::max(maxWidth > 0 ? maxWidth : window->maxWidth, minW);
        const std::int32_t maxH = std::max(maxHeight > 0 ? maxHeight : window->maxHeight, minH);
        changed = minW != window->minWidth || minH != window->minHeight || maxW != window->maxWidth ||
                  maxH != window->maxHeight;
        window->minWidth = minW;
        window->minHeight = minH;
        window->maxWidth = maxW;
        window->maxHeight = maxH;
        outside = window->width < minW || window->width > maxW || window->height < minH || window->height > maxH;
        // The box is copied because ChangeWindowBox takes the lock itself and can only be called
        // after this block. It also wakes the display, hence the else further down.
        box = {window->left, window->top, window->width, window->height};
        if (changed)
            BumpHost(*window);
    }
    if (outside)
        ChangeWindowBox(window, box.left, box.top, box.width, box.height); // clamped to the limits
    else if (changed)
        WakeDisplay();
    return true;
}

// Host moves and sizes come back through here, without a message of their own
// (the funnel sends it).
bool ApplyHostBox(Window *window, std::int32_t left, std::int32_t top, std::int32_t width,
                  std::int32_t height) noexcept
{
    // Unlike ChangeWindowBox, this does not mark the host window as out of date for a box within
    // the limits: the host has that box already. A width or height of 0 or less changes only the
    // position.
    bool sized = false, outside = false;
    {
        Guard g(window->lock);
        // A host that took the window outside its limits (a window manager
        // that does not read the hints, or none at all) has it back within
        // them.
        if (width > 0 && height > 0) {
            const std::int32_t w = std::clamp(width, std::max(1, window->minWidth), std::max(1, window->maxWidth));
            const std::int32_t h = std::clamp(height, std::max(1, window->minHeight), std::max(1, window->maxHeight));
            // With a maximum width of 800 and a host that made the window 1000 wide, the record
            // takes 800, and the display thread is woken to set the host window right.
            outside = w != width || h != height;
            width = w;
            height = h;
        }
        if ((width != window->width || height != window->height) && width > 0 && height > 0 &&
            ResizeFrame(*window, width, height)) {
            window->width = width;
            window->height = height;
            sized = true;
            MarkWholeDirty(*window);
        }
        window->left = left;
        window->top = top;
        if (outside)
            BumpHost(*window);
    }
    if (outside)
        WakeDisplay();
    return sized;
}

namespace {

// Front and back differ only in where the window goes in the stack.
void MoveInDepth(Window *window, bool front) noexcept
{
    // Held to the end, so the record cannot go away while the two locks are taken one after the
    // other.
    auto w = FindWindowShared(window);
    if (!w)
        return;
    {
        GuiState &st = State();
        Guard g(st.lock);
        try {
            Restack(st.windows, w, front);
        } catch (...) {
            return;
        }
    }
    {
        Guard g(w->lock);
        // Only one request is kept: a later one replaces it if the display thread has not taken it
        // yet.
        w->depthRequest = front ? Window::Depth::Front : Window::Depth::Back;
        BumpHost(*w);
    }
    WakeDisplay();
    FunnelWindowChanged(window, CWCODE_DEPTH, false);
}

} // namespace

void WindowToFront(Window *window) noexcept { MoveInDepth(window, true); }

void WindowToBack(Window *window) noexcept { MoveInDepth(window, false); }

// Whether another window of the same screen covers part of this one, going by our own order and
// not the host's. The state lock is held while window locks are taken inside it, so code that
// holds a window's lock must not go on to ask for the state lock.
bool WindowLayerInFront(const Window *window) noexcept
{
    if (!window)
        return false;
    GuiState &st = State();
    Guard g(st.lock);
    auto self = std::find_if(st.windows.begin(), st.windows.end(),
                             [&](const std::shared_ptr<Window> &w) { return w.get() == window; });
    if (self == st.windows.end())
        return false;
    Window &me = **self;
    WindowBox mine;
    {
        // Released again before the loop, so that two window locks are never held together here.
        Guard wg(me.lock);
        mine = {me.left, me.top, me.width, me.height};
    }
    // The order runs from front to back, so only windows listed before this one can cover it.
    for (auto it = st.windows.begin(); it != self; ++it) {
        Window &other = **it;
        if (other.screen != me.screen)
            continue;
        Guard wg(other.lock);
        // The comparisons are strict, so windows that merely meet do not count: with one at 0 and
        // 100 wide, another at 100 fails on 100 < 100.
        if (other.left < mine.left + mine.width && mine.left < other.left + other.width &&
            other.top < mine.top + mine.height && mine.top < other.top + other.height)
            return true;
    }
    return false;
}

void ActivateWindow(Window *window) noexcept
{
    if (!window)
        return;
    FunnelActivate(window);
    Guard g(window->lock);
    BumpHost(*window);
}

void ModifyIDCMP(Window *window, std::uint32_t idcmp) noexcept
{
    if (!window)
        return;
    Guard g(window->lock);
    window->idcmp = idcmp;
}

// Kept apart from the mask ModifyIDCMP sets, so that neither call overwrites the other. GetIDCMP
// reports only that other mask.
void SetGadgetIDCMP(Window *window, std::uint32_t idcmp) noexcept
{
    if (!window)
        return;
    Guard g(window->lock);
    window->gadgetIdcmp = idcmp;
}

std::uint32_t GetIDCMP(const Window *window) noexcept
{
    if (!window)
        return 0;
    Guard g(const_cast<Window *>(window)->lock);
    return window->idcmp;
}

// A title left out stays as it is, while an empty one that is given replaces it.
void SetWindowTitles(Window *window, std::optional<std::string_view> title,
                     std::optional<std::string_view> screenTitle) noexcept
{
    if (!window)
        return;
    {
        Guard g(window->lock);
        bool changed = false;
        try {
            if (title && window->title != *title) {
                window->title.assign(*title);
                changed = true;
            }
            if (screenTitle && window->screenTitle != *screenTitle) {
                window->screenTitle.assign(*screenTitle);
                changed = true;
            }
        } catch (...) {
            return;
        }
        // A stream's status sets them a few times a second, mostly unchanged.
        if (!changed)
            return;
        BumpHost(*window);
    }
    // Only a host display shows titles; where none does, the next pass
    // takes the change with whatever else wakes it.
    if (DisplayShowsWindows())
        WakeDisplay();
}

// Needs no lock, as the port is part of the record and its address never changes. Like the window,
// it is gone after closing.
RastPort *WindowRastPort(Window *window) noexcept { return window ? &window->rp : nullptr; }
exec::MsgPort *WindowUserPort(const Window *window) noexcept { return window ? window->port : nullptr; }
Screen *WindowScreen(const Window *window) noexcept { return window ? window->screen : nullptr; }

// Copies the mask, so the caller may drop it afterwards; null takes the shape away. The mask must
// be alpha only and exactly the window's size, because the shape is indexed with the frame's own
// row length.
bool SetWindowShape(Window *window, const BitMap *mask) noexcept
{
    if (!window)
        return false;
    {
        Guard g(window->lock);
        if (!mask) {
            window->shape.clear();
        } else {
            if (!mask->alphaOnly || mask->width != window->width || mask->height != window->height)
                return false;
            try {
                window->shape = mask->alpha;
            } catch (...) {
                return false;
            }
        }
        BumpHost(*window);
        // A new shape can change any pixel's visibility, so single damage boxes would not do.
        MarkWholeDirty(*window);
    }
    WakeDisplay();
    return true;
}

bool WindowShapesSupported() noexcept
{
    // Our framebuffers honour shapes for drawing and hit tests everywhere;
    // whether the host shows them is the backend's business.
    return true;
}

void SetWindowPointer(Window *window, PointerKind pointer) noexcept
{
    if (!window)
        return;
    {
        Guard g(window->lock);
        window->pointer = pointer;
        BumpHost(*window);
    }
    WakeDisplay();
}

PointerKind GetWindowPointer(const Window *window) noexcept
{
    if (!window)
        return PointerKind::Normal;
    Window *w = const_cast<Window *>(window);
    Guard g(w->lock);
    return w->pointer;
}

// A gadget already in the list is not added twice. It is not drawn here, unlike those the window
// opens with.
void AddGadget(Window *window, Gadget *gadget) noexcept
{
    if (!window || !gadget)
        return;
    Guard g(window->lock);
    if (std::find(window->gadgets.begin(), window->gadgets.end(), gadget) != window->gadgets.end())
        return;
    try {
        window->gadgets.push_back(gadget);
    } catch (...) {
    }
}

void RemoveGadget(Window *window, Gadget *gadget) noexcept
{
    if (!window)
        return;
    Guard g(window->lock);
    window->gadgets.erase(std::remove(window->gadgets.begin(), window->gadgets.end(), gadget),
                          window->gadgets.end());
}

// Sets up a further port on the same frame and under the same lock. Its font and pens are its own,
// so changing them leaves the window's port alone. It must not be used after the window is gone.
void InitWindowPort(RastPort &rp, Window &window) noexcept
{
    rp.lock = &window.lock;
    rp.bitMap = &window.frame;
    rp.window = &window;
    rp.colorMap = window.rp.colorMap;
    rp.font = window.screen && window.screen->drawInfo.font ? window.screen->drawInfo.font
                                                            : const_cast<TextFont *>(BuiltinFont());
    rp.fg = PenColour(rp.colorMap, 1);
    rp.bg = PenColour(rp.colorMap, 0);
}

// Works out where a gadget lies at the window's present size. It takes the window's lock for that,
// so the caller must not hold it.
GadgetBox GadgetBoxOf(Window &window, const Gadget &g) noexcept
{
    std::int32_t width, height;
    {
        Guard guard(window.lock);
        width = window.width;
        height = window.height;
    }
    GadgetBox box;
    // Relative values are added to the window's size and are usually negative: in a window 300
    // wide, a left of -20 gives 280 and a width of -40 gives 260.
    box.left = (g.flags & GFLG_RELRIGHT) ? width + g.left : g.left;
    box.top = (g.flags & GFLG_RELBOTTOM) ? height + g.top : g.top;
    box.width = (g.flags & GFLG_RELWIDTH) ? width + g.width : g.width;
    box.height = (g.flags & GFLG_RELHEIGHT) ? height + g.height : g.height;
    return box;
}

void ScrollWindowRaster(Window *window, std::int32_t dx, std::int32_t dy, std::int32_t x0, std::int32_t y0,
                        std::int32_t x1, std::int32_t y1) noexcept
{
    if (window)
        ScrollRaster(&window->rp, dx, dy, x0, y0, x1, y1);
}

// Covers a record dropped without CloseWindow; after that call the port is null and nothing is
// left to do.
Window::~Window()
{
    if (ownPort && port)
        exec::DeleteMsgPort(port);
}

} // namespace gui
