// The input funnel: host events in, window messages out. Qualifiers,
// activation, drags outside the window, gadgets and the menu session are
// worked out here once, for every backend and for tests; keys in
// InputKeys.cpp, the messages' way off the ports and drops in
// InputMessages.cpp.
// Messages are built under the funnel's lock and put on their ports after it
// is released.
#include "platform/gui/FunnelState.h"
#include "platform/gui/GadTools.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <utility>

namespace gui {
namespace funnel {

// Turns host mouse, wheel, focus and box events into window messages. Under this state's lock an
// event updates the pointer and the sessions under way, and Queue collects messages in out; Flush
// then drops the lock and puts them on the ports. The held gadget, drag window, menu session and
// grab tie a press to the moves and the release that follow. They are plain pointers, so a window
// or strip that goes away has to be forgotten here first.
FunnelState gFunnel;
// Milliseconds. Atomic, so access to it does not depend on the funnel's lock; FunnelReset puts it
// back to 500.
std::atomic<std::uint32_t> gDoubleClickMs{500};

// Built on first use, so it does not depend on the order in which globals are constructed.
ReplyPorts &Replies()
{
    static ReplyPorts ports;
    return ports;
}

// Wall-clock microseconds, used where an event brings no time of its own.
std::uint64_t Now() noexcept
{
    using namespace std::chrono;
    return std::uint64_t(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

// Callers update the button state before they queue, so a press carries its own bit and a release
// no longer does: a left press with the left shift held gives 0x4000 | 0x0001 = 0x4001.
std::uint16_t CurrentQualifier(const FunnelState &f) noexcept
{
    return std::uint16_t(f.keys | (f.left ? IEQUALIFIER_LEFTBUTTON : 0) | (f.right ? IEQUALIFIER_RBUTTON : 0) |
                         (f.middle ? IEQUALIFIER_MIDBUTTON : 0));
}

// Needs the funnel's lock. The message stays in out until Flush, so the caller may still fill in a
// gadget or wheel data. Null for a window no longer open or when memory runs out, so callers must
// test before they do.
IntuiMessage *Queue(FunnelState &f, Window *window, std::uint32_t cls, std::uint16_t code, std::int32_t x,
                    std::int32_t y, std::uint64_t time) noexcept
{
    // The shared reference travels with the message and keeps the window object alive until Flush
    // is done with it, even if it is closed in between.
    auto shared = FindWindowShared(window);
    if (!shared)
        return nullptr;
    auto *m = new (std::nothrow) IntuiMessage;
    if (!m)
        return nullptr;
    m->mn_ReplyPort = &Replies().intui;
    m->cls = cls;
    m->code = code;
    m->qualifier = CurrentQualifier(f);
    // Clamped because a bare cast would wrap: 40000 becomes 32767 here instead of -25536.
    m->mouseX = std::int16_t(std::clamp(x, -32768, 32767));
    m->mouseY = std::int16_t(std::clamp(y, -32768, 32767));
    // Time 0 means the event has none. 3500000 splits into 3 seconds and 500000 microseconds.
    const std::uint64_t t = time ? time : Now();
    m->seconds = std::uint32_t(t / 1000000);
    m->micros = std::uint32_t(t % 1000000);
    m->window = window;
    try {
        f.out.push_back({std::move(shared), m});
    } catch (...) {
        // The message never reached the list, so nothing else would free it.
        delete m;
        return nullptr;
    }
    return m;
}

// Expects the lock held and returns with it released; the caller must not touch the funnel's state
// afterwards without locking again.
void Flush(std::unique_lock<std::mutex> &held) noexcept
{
    std::vector<Outgoing> out;
    out.swap(gFunnel.out);
    // The lock has to go before the loop: OnReply can lead to OnVerifyReply, which takes it again
    // and would otherwise deadlock.
    held.unlock();
    bool menus = false;
    for (Outgoing &o : out) {
        // Once put, the message is the receiver's.
        const std::uint32_t cls = o.message->cls;
        // Stays false when the window does not ask for the class, is blocked or closed, or has no
        // port.
        bool put = false;
        {
            // Put under the window's lock: a close either comes first and
            // the message goes back, or after, and its purge finds it.
            Guard g(o.window->lock);
            // A window opened with a shared port but no classes still gets none.
            if (((o.window->idcmp | o.window->gadgetIdcmp) & cls) != 0 && o.window->blocked == 0 && !o.window->closed &&
                o.window->port) {
                exec::PutMsg(o.window->port, o.message);
                put = true;
            }
        }
        if (cls == IDCMP_MENUPICK || cls == IDCMP_MENUVERIFY)
            menus = true;
        // An undelivered message takes the same way as an answered one. A menu-verify nobody
        // received thus comes back with its MENUHOT unchanged and the menu opens, instead of
        // waiting forever. This runs after the window's lock is released.
        if (!put)
            OnReply(o.message);
    }
    if (menus)
        WakeDisplay();
}

// The old window is told before the new one. Null leaves no window active, and naming the active
// window again sends nothing.
void Activate(FunnelState &f, Window *window) noexcept
{
    if (f.active == window)
        return;
    if (f.active)
        Queue(f, f.active, IDCMP_INACTIVEWINDOW, 0, 0, 0, 0);
    f.active = window;
    if (window)
        Queue(f, window, IDCMP_ACTIVEWINDOW, 0, 0, 0, 0);
}


// The pointer is kept in screen coordinates so that it can be turned into those of whichever
// window gets the message. With a window at 100,50 and the pointer at 130,40 this gives 30,-10;
// values outside the window are normal during a drag.
Local ToWindow(const FunnelState &f, Window *window) noexcept
{
    const WindowBox box = GetWindowBox(window);
    return {f.pointerX - box.left, f.pointerY - box.top};
}

} // namespace funnel

using namespace funnel;

namespace {


// The caller holds the window's lock, since the size is read here. In a window 200 wide, a gadget
// with GFLG_RELRIGHT, left -16 and width 16 covers columns 184 to 199; the right and bottom edges
// are exclusive.
bool GadgetContains(const Window &w, const Gadget &g, std::int32_t x, std::int32_t y) noexcept
{
    const std::int32_t left = (g.flags & GFLG_RELRIGHT) ? w.width + g.left : g.left;
    const std::int32_t top = (g.flags & GFLG_RELBOTTOM) ? w.height + g.top : g.top;
    const std::int32_t width = (g.flags & GFLG_RELWIDTH) ? w.width + g.width : g.width;
    const std::int32_t height = (g.flags & GFLG_RELHEIGHT) ? w.height + g.height : g.height;
    return x >= left && y >= top && x < left + width && y < top + height;
}

const Gadget *GadgetAt(Window *window, std::int32_t x, std::int32_t y) noexcept
{
    Guard g(window->lock);
    // Searched from the end, so the gadget added last wins where several overlap. Disabled ones
    // are passed over, and the click can reach what lies under them.
    for (auto it = window->gadgets.rbegin(); it != window->gadgets.rend(); ++it)
        if (!((*it)->flags & GFLG_DISABLED) && GadgetContains(*window, **it, x, y))
            return *it;
    return nullptr;
}

bool Opaque(Window *window, std::int32_t x, std::int32_t y) noexcept
{
    Guard g(window->lock);
    if (x < 0 || y < 0 || x >= window->width || y >= window->height)
        return false;
    // Without a shape the whole rectangle counts. The mask is stored row by row: in a window 100
    // wide, pixel 5,2 is entry 205.
    return window->shape.empty() || window->shape[std::size_t(y) * window->width + x] != 0;
}

// Clicks on transparent pixels of a shaped window go to the window below.
Window *HitWindow(Window *window, std::int32_t screenX, std::int32_t screenY) noexcept
{
    const WindowBox box = GetWindowBox(window);
    if (Opaque(window, screenX - box.left, screenY - box.top))
        return window;
    // The copy keeps the windows alive and lets the layer's lock go before each window's own lock
    // is taken.
    std::vector<std::shared_ptr<Window>> order;
    {
        GuiState &st = State();
        Guard g(st.lock);
        order = st.windows;
    }
    // The list runs from front to back: entries before the clicked window are skipped, and the
    // first opaque one after it gets the click. Null means nothing is there, and PostMouseButton
    // drops the press.
    bool below = false;
    for (auto &w : order) {
        if (w.get() == window) {
            below = true;
            continue;
        }
        if (!below)
            continue;
        const WindowBox b = GetWindowBox(w.get());
        if (Opaque(w.get(), screenX - b.left, screenY - b.top))
            return w.get();
    }
    return nullptr;
}

// A strip's menus open where they fit on the window's screen, wherever the
// window is now.
void FitStripToScreen(MenuStrip *strip, Window *window) noexcept
{
    std::int32_t width, height;
    {
        // The screen's size is read under the layer's lock, which is released again before the
        // strip is laid out.
        GuiState &st = State();
        Guard g(st.lock);
        width = window->screen->width;
        height = window->screen->height;
    }
    FitMenuStrip(strip, GetWindowBox(window), width, height);
}

// Ends the session either way. With deliver the window gets the first pick, or MENUNULL when
// nothing was picked, so the message must be queued before the picks are reset.
void EndMenu(FunnelState &f, bool deliver) noexcept
{
    if (deliver && f.menu.window)
        Queue(f, f.menu.window, IDCMP_MENUPICK, f.firstPick, 0, 0, 0);
    f.menu = MenuSession{};
    f.firstPick = f.lastPick = MENUNULL;
    f.releasedEarly = false;
}

void MenuTrack(FunnelState &f) noexcept
{
    const Local p = ToWindow(f, f.menu.window);
    const std::uint16_t hit = MenuHit(f.menu.strip, f.menu.openMenu, p.x, p.y);
    // A hit on a title has NOITEM as its item and opens that menu. Elsewhere openMenu stays as it
    // is, so a menu remains down while the pointer is off its items.
    if (hit != MENUNULL && ITEMNUM(hit) == NOITEM)
        f.menu.openMenu = MENUNUM(hit);
    f.menu.highlight = hit;
}

// Runs for a left press while the menu is open, which allows several picks in one session, and for
// the right release that ends it. The test against lastPick keeps a release over the item just
// clicked from picking it twice.
void MenuPickHighlighted(FunnelState &f) noexcept
{
    const std::uint16_t code = f.menu.highlight;
    if (code == MENUNULL || ITEMNUM(code) == NOITEM || code == f.lastPick)
        return;
    // It is given the previous pick as well, since later picks hang on earlier ones by their
    // next-select codes. On a refusal both picks stay as they were.
    if (!MenuApplyPick(f.menu.strip, code, f.lastPick))
        return;
    if (f.firstPick == MENUNULL)
        f.firstPick = code;
    f.lastPick = code;
}

// Completes a right press that had to wait for the window's answer. The window is only compared,
// not read, because it may be gone by the time the answer comes.
void OnVerifyReply(Window *window, std::uint16_t code) noexcept
{
    std::unique_lock held(gFunnel.lock);
    FunnelState &f = gFunnel;
    // An answer to a session that has ended or passed to another window changes nothing.
    if (!f.menu.awaitingVerify || f.menu.window != window) {
        Flush(held);
        return;
    }
    f.menu.awaitingVerify = false;
    if (code == MENUCANCEL) {
        // With the right button still down after a cancel, its release would otherwise reach the
        // window as a lone MENUUP.
        f.swallowRightUp = f.right && !f.releasedEarly;
        EndMenu(f, false);
    } else if (f.releasedEarly) {
        // The button went up before the answer, so no menu is shown; the window still gets a
        // MENUPICK with MENUNULL and knows the session is over.
        EndMenu(f, true);
    } else {
        f.menu.open = true;
        // The pointer may have moved while the answer was awaited.
        MenuTrack(f);
    }
    Flush(held);
    WakeDisplay();
}

// Input while a window holds the grab: plain buttons in its coordinates.
void GrabbedButton(FunnelState &f, MouseButton button, bool down, std::uint64_t time) noexcept
{
    std::uint16_t code = 0;
    switch (button) {
    case MouseButton::Left:
        f.left = down;
        code = down ? SELECTDOWN : SELECTUP;
        break;
    case MouseButton::Right:
        f.right = down;
        // The release that was to be swallowed has now come; a flag left standing would eat a
        // later one.
        if (!down)
            f.swallowRightUp = false;
        code = down ? MENUDOWN : MENUUP;
        break;
    case MouseButton::Middle:
        f.middle = down;
        code = down ? MIDDLEDOWN : MIDDLEUP;
        break;
    }
    const Local p = ToWindow(f, f.grab);
    Queue(f, f.grab, IDCMP_MOUSEBUTTONS, code, p.x, p.y, time);
}

// Decides what a button event means outside a grab. Runs under the funnel's lock, and a resize is
// only noted here for PostMouseButton to carry out.
void Button(FunnelState &f, Window *window, MouseButton button, bool down, std::uint64_t time) noexcept
{
    Local p = ToWindow(f, window);
    switch (button) {
    case MouseButton::Left:
        f.left = down;
        // During a menu session the left button belongs to the menu: a press picks, and neither
        // press nor release reaches the window.
        if (f.menu.open || f.menu.awaitingVerify) {
            if (down && f.menu.open)
                MenuPickHighlighted(f);
            return;
        }
        if (down) {
            Activate(f, window);
            // Remembered for gadgets and plain presses alike, so that moves and the release follow
            // this window wherever the pointer goes.
            f.dragWindow = window;
            if (const Gadget *g = GadgetAt(window, p.x, p.y)) {
                const WindowBox box = GetWindowBox(window);
                // The pointer and window size at the press are what a sizing gadget measures from
                // on release.
                f.held = {window, g, f.pointerX, f.pointerY, box.width, box.height};
                std::uint16_t code = 0;
                bool report = true;
                // A gadget class may veto the gadget-down by returning false, or set its code.
                if (g->gadgetClass && g->gadgetClass->Press)
                    report = g->gadgetClass->Press(*window, *const_cast<Gadget *>(g), p.x, p.y, code);
                if (report && (g->activation & GACT_IMMEDIATE))
                    if (IntuiMessage *m = Queue(f, window, IDCMP_GADGETDOWN, code, p.x, p.y, time))
                        m->gadget = g;
                return;
            }
            Queue(f, window, IDCMP_MOUSEBUTTONS, SELECTDOWN, p.x, p.y, time);
            return;
        }
        if (f.held.gadget) {
            // Copied and cleared first, so that nothing stays held whichever branch follows.
            const HeldGadget held = f.held;
            f.held = HeldGadget{};
            f.dragWindow = nullptr;
            // The release may be reported for another window; the position has to be that of the
            // window holding the gadget.
            p = ToWindow(f, held.window);
            const bool inside = [&] {
                Guard g(held.window->lock);
                return GadgetContains(*held.window, *held.gadget, p.x, p.y);
            }();
            if (const GadgetClass *cls = held.gadget->gadgetClass; cls && cls->Release) {
                std::uint16_t code = 0;
                // A class also hears of releases outside and judges by inside; the branches for
                // plain gadgets below are not tried then.
                if (cls->Release(*held.window, *const_cast<Gadget *>(held.gadget), p.x, p.y, inside,
                                 time ? time : Now(), code) &&
                    (held.gadget->activation & GACT_RELVERIFY))
                    if (IntuiMessage *m = Queue(f, held.window, IDCMP_GADGETUP, code, p.x, p.y, time))
                        m->gadget = held.gadget;
            } else if (held.gadget->gadgetType & GTYP_SIZING) {
                // The new size is the size at the press plus the way the pointer went: 300 wide,
                // pressed at x 290 and released at 350, gives 360.
                const WindowBox box = GetWindowBox(held.window);
                f.resizeWindow = held.window;
                f.resizeBox = {box.left, box.top, held.startWidth + f.pointerX - held.startX,
                               held.startHeight + f.pointerY - held.startY};
            } else if (inside && (held.gadget->activation & GACT_RELVERIFY)) {
                // A close gadget sends a close request in place of a gadget-up. A release outside
                // a plain gadget sends nothing, so the user can still back out.
                if (held.gadget->gadgetType & GTYP_CLOSE)
                    Queue(f, held.window, IDCMP_CLOSEWINDOW, 0, p.x, p.y, time);
                else if (IntuiMessage *m = Queue(f, held.window, IDCMP_GADGETUP, 0, p.x, p.y, time))
                    m->gadget = held.gadget;
            }
            return;
        }
        {
            // The window that saw the press also gets the release, even if the pointer has left
            // it.
            Window *target = f.dragWindow ? f.dragWindow : window;
            f.dragWindow = nullptr;
            p = ToWindow(f, target);
            Queue(f, target, IDCMP_MOUSEBUTTONS, SELECTUP, p.x, p.y, time);
        }
        return;
    case MouseButton::Middle:
        f.middle = down;
        Queue(f, window, IDCMP_MOUSEBUTTONS, down ? MIDDLEDOWN : MIDDLEUP, p.x, p.y, time);
        return;
    case MouseButton::Right: {
        MenuStrip *strip;
        std::uint32_t flags, idcmp;
        {
            Guard g(window->lock);
            strip = window->strip;
            flags = window->flags;
            idcmp = window->idcmp;
        }
        if (down) {
            f.right = true;
            // Another right press during a session starts nothing new.
            if (f.menu.window)
                return;
            // Without a menu, or when the window traps the button, the right button is an ordinary
            // one.
            if (!strip || (flags & WFLG_RMBTRAP)) {
                Queue(f, window, IDCMP_MOUSEBUTTONS, MENUDOWN, p.x, p.y, time);
                return;
            }
            f.menu.window = window;
            f.menu.strip = strip;
            FitStripToScreen(strip, window);
            // A window that asked to verify decides first: the menu stays closed until the message
            // is replied to, and OnVerifyReply goes on from there.
            if (idcmp & IDCMP_MENUVERIFY) {
                f.menu.awaitingVerify = true;
                Queue(f, window, IDCMP_MENUVERIFY, MENUHOT, p.x, p.y, time);
            } else {
                f.menu.open = true;
                MenuTrack(f);
            }
            return;
        }
        f.right = false;
        if (std::exchange(f.swallowRightUp, false))
            return;
        if (!f.menu.window) {
            Queue(f, window, IDCMP_MOUSEBUTTONS, MENUUP, p.x, p.y, time);
            return;
        }
        if (f.menu.awaitingVerify) {
            // There is no answer yet, so the release is only noted; OnVerifyReply ends the
            // session.
            f.releasedEarly = true;
            return;
        }
        // Tracked once more at the release position, as no move need have come before it. The pick
        // must follow the tracking and precede EndMenu, which clears it.
        MenuTrack(f);
        MenuPickHighlighted(f);
        EndMenu(f, true);
        return;
    }
    }
}

} // namespace

// Must be called without the funnel's lock, which a menu-verify takes. The code is read from the
// message because the receiver may have changed it to MENUCANCEL. The message is freed here and
// must not be used afterwards.
void funnel::OnReply(exec::Message *message) noexcept
{
    auto *m = static_cast<IntuiMessage *>(message);
    if (m->cls == IDCMP_MENUVERIFY)
        OnVerifyReply(m->window, m->code);
    delete m;
}

void PostMouseButton(Window *window, MouseButton button, bool down, std::int32_t x, std::int32_t y,
                     std::uint64_t time) noexcept
{
    if (!window)
        return;
    // Looked up under the funnel's lock: a close that comes after the press
    // finds what the press left and forgets it.
    std::unique_lock held(gFunnel.lock);
    const auto open = FindWindowShared(window);
    if (!open)
        return;
    FunnelState &f = gFunnel;
    const WindowBox box = GetWindowBox(window);
    // Stored in screen coordinates before anything else, since the steps below work out their
    // positions from it.
    f.pointerX = box.left + x;
    f.pointerY = box.top + y;
    if (f.grab) {
        GrabbedButton(f, button, down, time);
        Flush(held);
        return;
    }
    // Only a fresh press looks for the window under a transparent pixel. During a drag or a menu
    // session the event belongs to what is already under way.
    if (down && !f.dragWindow && !f.menu.window) {
        window = HitWindow(window, f.pointerX, f.pointerY);
        if (!window) {
            Flush(held);
            return;
        }
    }
    Button(f, window, button, down, time);
    // Request and box are copied out while the lock is held, because Flush gives it up and the
    // resize itself runs after that.
    Window *resize = std::exchange(f.resizeWindow, nullptr);
    const WindowBox box2 = f.resizeBox;
    Flush(held);
    if (resize)
        ChangeWindowBox(resize, box2.left, box2.top, box2.width, box2.height);
}

void PostMouseMove(Window *window, std::int32_t x, std::int32_t y, std::uint64_t time) noexcept
{
    if (!window)
        return;
    std::unique_lock held(gFunnel.lock);
    const auto open = FindWindowShared(window);
    if (!open)
        return;
    FunnelState &f = gFunnel;
    const WindowBox box = GetWindowBox(window);
    f.pointerX = box.left + x;
    f.pointerY = box.top + y;
    if (f.grab) {
        const Local p = ToWindow(f, f.grab);
        Queue(f, f.grab, IDCMP_MOUSEMOVE, 0, p.x, p.y, time);
        Flush(held);
        return;
    }
    // An open menu takes the moves for its highlight; no window hears of them.
    if (f.menu.open) {
        MenuTrack(f);
        Flush(held);
        WakeDisplay();
        return;
    }
    // While a button is held the moves belong to the window it was pressed in,
    // wherever the pointer is; otherwise to the active window.
    Window *target = f.dragWindow ? f.dragWindow : (f.active ? f.active : window);
    bool report;
    {
        Guard g(target->lock);
        // A window with a button held in it gets moves even without WFLG_REPORTMOUSE.
        report = (target->flags & WFLG_REPORTMOUSE) || f.dragWindow;
    }
    if (report && !f.held.gadget) {
        const Local p = ToWindow(f, target);
        Queue(f, target, IDCMP_MOUSEMOVE, 0, p.x, p.y, time);
    } else if (const GadgetClass *cls = f.held.gadget ? f.held.gadget->gadgetClass : nullptr; cls && cls->Drag) {
        // A gadget that follows the pointer reports its own moves, with the gadget.
        const Local p = ToWindow(f, f.held.window);
        std::uint16_t code = 0;
        // Drag runs for each move while the gadget is held, so it can follow the pointer; a
        // message goes out only if it returns true and the gadget has GACT_FOLLOWMOUSE.
        if (cls->Drag(*f.held.window, *const_cast<Gadget *>(f.held.gadget), p.x, p.y, code) &&
            (f.held.gadget->activation & GACT_FOLLOWMOUSE))
            if (IntuiMessage *m = Queue(f, f.held.window, IDCMP_MOUSEMOVE, code, p.x, p.y, time))
                m->gadget = f.held.gadget;
    }
    Flush(held);
}

void PostWheel(Window *window, std::int32_t dx, std::int32_t dy, std::uint64_t time) noexcept
{
    if (!window)
        return;
    std::unique_lock held(gFunnel.lock);
    // The event brings no position, so the last known pointer is used.
    const Local p = ToWindow(gFunnel, window);
    if (IntuiMessage *m = Queue(gFunnel, window, IDCMP_EXTENDEDMOUSE, IMSGCODE_INTUIWHEELDATA, p.x, p.y, time)) {
        m->wheel.version = 1;
        m->wheel.wheelX = std::int16_t(std::clamp(dx, -32768, 32767));
        m->wheel.wheelY = std::int16_t(std::clamp(dy, -32768, 32767));
    }
    Flush(held);
}

void PostCloseWindow(Window *window) noexcept
{
    if (!window)
        return;
    std::unique_lock held(gFunnel.lock);
    // Only a request: the window stays open until the program closes it.
    Queue(gFunnel, window, IDCMP_CLOSEWINDOW, 0, 0, 0, 0);
    Flush(held);
}

void PostIconifyGadget(Window *window) noexcept
{
    if (!window)
        return;
    std::unique_lock held(gFunnel.lock);
    // No gadget is attached here; the code tells this gadget-up from the others.
    Queue(gFunnel, window, IDCMP_GADGETUP, kIconifyGadgetCode, 0, 0, 0);
    Flush(held);
}

// A loss of focus counts only for the window that is still active. If the host reports the new
// window's gain before the old one's loss, the new one stays active.
void PostActive(Window *window, bool active) noexcept
{
    if (!window)
        return;
    std::unique_lock held(gFunnel.lock);
    // A closed window's host may still tell of focus until it goes.
    if (active && FindWindowShared(window))
        Activate(gFunnel, window);
    else if (gFunnel.active == window)
        Activate(gFunnel, nullptr);
    Flush(held);
}

void PostHostBox(Window *window, std::int32_t left, std::int32_t top, std::int32_t width,
                 std::int32_t height) noexcept
{
    if (!window || !FindWindowShared(window))
        return;
    // The box is applied before the funnel's lock is taken, so the messages that follow describe a
    // size already in force.
    const bool sized = ApplyHostBox(window, left, top, width, height);
    FunnelWindowChanged(window, CWCODE_MOVESIZE, sized);
}

void FunnelWindowChanged(Window *window, std::uint16_t code, bool sized) noexcept
{
    std::unique_lock held(gFunnel.lock);
    // The new size is announced before the general change; a mere move sends only the latter.
    if (sized)
        Queue(gFunnel, window, IDCMP_NEWSIZE, 0, 0, 0, 0);
    Queue(gFunnel, window, IDCMP_CHANGEWINDOW, code, 0, 0, 0);
    Flush(held);
}

void FunnelActivate(Window *window) noexcept
{
    std::unique_lock held(gFunnel.lock);
    Activate(gFunnel, window);
    Flush(held);
}

// Clears the pointers directly and queues nothing, so the closing window gets neither an inactive
// message nor a menu pick.
void FunnelForgetWindow(Window *window) noexcept
{
    std::unique_lock held(gFunnel.lock);
    FunnelState &f = gFunnel;
    if (f.active == window)
        f.active = nullptr;
    if (f.dragWindow == window)
        f.dragWindow = nullptr;
    if (f.held.window == window)
        f.held = HeldGadget{};
    if (f.menu.window == window)
        EndMenu(f, false);
    if (f.grab == window)
        f.grab = nullptr;
}

// The session holds a bare pointer to the strip, which must be dropped before the strip is freed.
void FunnelForgetStrip(MenuStrip *strip) noexcept
{
    std::unique_lock held(gFunnel.lock);
    if (gFunnel.menu.strip == strip)
        EndMenu(gFunnel, false);
}

void FunnelReset() noexcept
{
    std::unique_lock held(gFunnel.lock);
    FunnelState &f = gFunnel;
    // Deleted directly: OnReply could take the lock held here a second time.
    for (Outgoing &o : f.out)
        delete o.message;
    f.out.clear();
    f.keys = 0;
    f.left = f.right = f.middle = false;
    f.dragWindow = nullptr;
    f.held = HeldGadget{};
    f.active = nullptr;
    f.pointerX = f.pointerY = 0;
    f.menu = MenuSession{};
    f.firstPick = f.lastPick = MENUNULL;
    f.releasedEarly = false;
    f.swallowRightUp = false;
    f.grab = nullptr;
    gDoubleClickMs = 500;
}

// While a window holds the grab it gets mouse buttons and moves as plain messages, without menus,
// gadgets or activation. Null ends the grab.
void FunnelGrab(Window *window) noexcept
{
    std::unique_lock held(gFunnel.lock);
    FunnelState &f = gFunnel;
    f.grab = window;
    if (window) {
        // Whatever was under way in the other windows ends here.
        f.dragWindow = nullptr;
        // The held gadget gets no release and an open menu sends no pick.
        f.held = HeldGadget{};
        if (f.menu.window)
            EndMenu(f, false);
    }
    Flush(held);
}

Window *FunnelGrabWindow() noexcept
{
    Guard g(gFunnel.lock);
    return gFunnel.grab;
}

FunnelPointer FunnelPointerPosition() noexcept
{
    Guard g(gFunnel.lock);
    return {gFunnel.pointerX, gFunnel.pointerY};
}

// A copy, consistent in itself, but the strip and window it points to are not kept alive by it.
MenuSession FunnelMenuSession() noexcept
{
    Guard g(gFunnel.lock);
    return gFunnel.menu;
}

} // namespace gui
