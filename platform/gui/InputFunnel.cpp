// The input funnel: host events in, window messages out. Raw key codes,
// qualifiers, activation, drags outside the window, gadgets, the menu session
// and drops are worked out here once, for every backend and for tests.
// Messages are built under the funnel's lock and put on their ports after it
// is released.
#include "platform/gui/Menus.h"

#include "platform/gui/GadTools.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <utility>

namespace gui {
namespace {

using Guard = std::lock_guard<std::mutex>;

struct HeldGadget {
    Window *window = nullptr;
    const Gadget *gadget = nullptr;
    std::int32_t startX = 0, startY = 0; // screen pointer at the press
    std::int32_t startWidth = 0, startHeight = 0;
};

struct Outgoing {
    std::shared_ptr<Window> window;
    IntuiMessage *message;
};

struct FunnelState {
    std::mutex lock;
    std::uint16_t keys = 0; // key qualifiers held
    bool left = false, right = false, middle = false;
    Window *dragWindow = nullptr; // the window a held button started in
    HeldGadget held;
    Window *active = nullptr;
    std::int32_t pointerX = 0, pointerY = 0; // screen coordinates
    MenuSession menu;
    std::uint16_t firstPick = MENUNULL, lastPick = MENUNULL;
    bool releasedEarly = false;
    bool swallowRightUp = false; // the release of a menu button whose menu was cancelled
    std::vector<Outgoing> out;
    // A size gadget let go: the new box is applied once the lock is gone,
    // since the change sends messages of its own.
    Window *resizeWindow = nullptr;
    WindowBox resizeBox;
    Window *grab = nullptr;
};
FunnelState gFunnel;
std::atomic<std::uint32_t> gDoubleClickMs{500};

void OnReply(exec::Message *message) noexcept;

struct ReplyPorts {
    exec::MsgPort intui;
    exec::MsgPort app;
    ReplyPorts()
    {
        intui.mp_Hook = [](exec::Message *m) { OnReply(m); };
        app.mp_Hook = [](exec::Message *m) { delete static_cast<AppMessage *>(m); };
    }
};
ReplyPorts &Replies()
{
    static ReplyPorts ports;
    return ports;
}

std::uint64_t Now() noexcept
{
    using namespace std::chrono;
    return std::uint64_t(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

bool IsKeypad(std::uint16_t raw) noexcept
{
    switch (raw) {
    case 0x0F: case 0x1D: case 0x1E: case 0x1F: case 0x2D: case 0x2E: case 0x2F: case 0x3C:
    case 0x3D: case 0x3E: case 0x3F: case 0x43: case 0x4A: case 0x5A: case 0x5B: case 0x5C:
    case 0x5D: case 0x5E:
        return true;
    default:
        return false;
    }
}

std::uint16_t ModifierBit(std::uint16_t raw) noexcept
{
    if (raw >= 0x60 && raw <= 0x67)
        return std::uint16_t(1u << (raw - 0x60));
    return 0;
}

std::uint16_t CurrentQualifier(const FunnelState &f) noexcept
{
    return std::uint16_t(f.keys | (f.left ? IEQUALIFIER_LEFTBUTTON : 0) | (f.right ? IEQUALIFIER_RBUTTON : 0) |
                         (f.middle ? IEQUALIFIER_MIDBUTTON : 0));
}

// Queues a message for the window; sent by Flush after the lock is gone.
IntuiMessage *Queue(FunnelState &f, Window *window, std::uint32_t cls, std::uint16_t code, std::int32_t x,
                    std::int32_t y, std::uint64_t time) noexcept
{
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
    m->mouseX = std::int16_t(std::clamp(x, -32768, 32767));
    m->mouseY = std::int16_t(std::clamp(y, -32768, 32767));
    const std::uint64_t t = time ? time : Now();
    m->seconds = std::uint32_t(t / 1000000);
    m->micros = std::uint32_t(t % 1000000);
    m->window = window;
    try {
        f.out.push_back({std::move(shared), m});
    } catch (...) {
        delete m;
        return nullptr;
    }
    return m;
}

void Flush(std::unique_lock<std::mutex> &held) noexcept
{
    std::vector<Outgoing> out;
    out.swap(gFunnel.out);
    held.unlock();
    bool menus = false;
    for (Outgoing &o : out) {
        // Once put, the message is the receiver's.
        const std::uint32_t cls = o.message->cls;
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
        if (!put)
            OnReply(o.message);
    }
    if (menus)
        WakeDisplay();
}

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

struct Local {
    std::int32_t x, y;
};

Local ToWindow(const FunnelState &f, Window *window) noexcept
{
    const WindowBox box = GetWindowBox(window);
    return {f.pointerX - box.left, f.pointerY - box.top};
}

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
    return window->shape.empty() || window->shape[std::size_t(y) * window->width + x] != 0;
}

// Clicks on transparent pixels of a shaped window go to the window below.
Window *HitWindow(Window *window, std::int32_t screenX, std::int32_t screenY) noexcept
{
    const WindowBox box = GetWindowBox(window);
    if (Opaque(window, screenX - box.left, screenY - box.top))
        return window;
    std::vector<std::shared_ptr<Window>> order;
    {
        GuiState &st = State();
        Guard g(st.lock);
        order = st.windows;
    }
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
    if (hit != MENUNULL && ITEMNUM(hit) == NOITEM)
        f.menu.openMenu = MENUNUM(hit);
    f.menu.highlight = hit;
}

void MenuPickHighlighted(FunnelState &f) noexcept
{
    const std::uint16_t code = f.menu.highlight;
    if (code == MENUNULL || ITEMNUM(code) == NOITEM || code == f.lastPick)
        return;
    if (!MenuApplyPick(f.menu.strip, code, f.lastPick))
        return;
    if (f.firstPick == MENUNULL)
        f.firstPick = code;
    f.lastPick = code;
}

void OnVerifyReply(Window *window, std::uint16_t code) noexcept
{
    std::unique_lock held(gFunnel.lock);
    FunnelState &f = gFunnel;
    if (!f.menu.awaitingVerify || f.menu.window != window) {
        Flush(held);
        return;
    }
    f.menu.awaitingVerify = false;
    if (code == MENUCANCEL) {
        f.swallowRightUp = f.right && !f.releasedEarly;
        EndMenu(f, false);
    } else if (f.releasedEarly) {
        EndMenu(f, true);
    } else {
        f.menu.open = true;
        MenuTrack(f);
    }
    Flush(held);
    WakeDisplay();
}

void OnReply(exec::Message *message) noexcept
{
    auto *m = static_cast<IntuiMessage *>(message);
    if (m->cls == IDCMP_MENUVERIFY)
        OnVerifyReply(m->window, m->code);
    delete m;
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

void Button(FunnelState &f, Window *window, MouseButton button, bool down, std::uint64_t time) noexcept
{
    Local p = ToWindow(f, window);
    switch (button) {
    case MouseButton::Left:
        f.left = down;
        if (f.menu.open || f.menu.awaitingVerify) {
            if (down && f.menu.open)
                MenuPickHighlighted(f);
            return;
        }
        if (down) {
            Activate(f, window);
            f.dragWindow = window;
            if (const Gadget *g = GadgetAt(window, p.x, p.y)) {
                const WindowBox box = GetWindowBox(window);
                f.held = {window, g, f.pointerX, f.pointerY, box.width, box.height};
                std::uint16_t code = 0;
                bool report = true;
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
            const HeldGadget held = f.held;
            f.held = HeldGadget{};
            f.dragWindow = nullptr;
            p = ToWindow(f, held.window);
            const bool inside = [&] {
                Guard g(held.window->lock);
                return GadgetContains(*held.window, *held.gadget, p.x, p.y);
            }();
            if (const GadgetClass *cls = held.gadget->gadgetClass; cls && cls->Release) {
                std::uint16_t code = 0;
                if (cls->Release(*held.window, *const_cast<Gadget *>(held.gadget), p.x, p.y, inside,
                                 time ? time : Now(), code) &&
                    (held.gadget->activation & GACT_RELVERIFY))
                    if (IntuiMessage *m = Queue(f, held.window, IDCMP_GADGETUP, code, p.x, p.y, time))
                        m->gadget = held.gadget;
            } else if (held.gadget->gadgetType & GTYP_SIZING) {
                const WindowBox box = GetWindowBox(held.window);
                f.resizeWindow = held.window;
                f.resizeBox = {box.left, box.top, held.startWidth + f.pointerX - held.startX,
                               held.startHeight + f.pointerY - held.startY};
            } else if (inside && (held.gadget->activation & GACT_RELVERIFY)) {
                if (held.gadget->gadgetType & GTYP_CLOSE)
                    Queue(f, held.window, IDCMP_CLOSEWINDOW, 0, p.x, p.y, time);
                else if (IntuiMessage *m = Queue(f, held.window, IDCMP_GADGETUP, 0, p.x, p.y, time))
                    m->gadget = held.gadget;
            }
            return;
        }
        {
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
            if (f.menu.window)
                return;
            if (!strip || (flags & WFLG_RMBTRAP)) {
                Queue(f, window, IDCMP_MOUSEBUTTONS, MENUDOWN, p.x, p.y, time);
                return;
            }
            f.menu.window = window;
            f.menu.strip = strip;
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
            f.releasedEarly = true;
            return;
        }
        MenuTrack(f);
        MenuPickHighlighted(f);
        EndMenu(f, true);
        return;
    }
    }
}

} // namespace

// ---------------------------------------------------------------------------

std::uint16_t RawKeyFromHid(std::uint32_t hid) noexcept
{
    // USB HID keyboard usages 4.. (a..z, digits, punctuation) to raw codes.
    static constexpr std::uint8_t kLetters[26] = {0x20, 0x35, 0x33, 0x22, 0x12, 0x23, 0x24, 0x25, 0x17,
                                                  0x26, 0x27, 0x28, 0x37, 0x36, 0x18, 0x19, 0x10, 0x13,
                                                  0x21, 0x14, 0x16, 0x34, 0x11, 0x32, 0x15, 0x31};
    static constexpr std::uint8_t kDigits[10] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
    static constexpr std::uint8_t kKeypad[10] = {0x1D, 0x1E, 0x1F, 0x2D, 0x2E, 0x2F, 0x3D, 0x3E, 0x3F, 0x0F};
    if (hid >= 4 && hid <= 29)
        return kLetters[hid - 4];
    if (hid >= 30 && hid <= 39)
        return kDigits[hid - 30];
    if (hid >= 58 && hid <= 67)
        return std::uint16_t(0x50 + (hid - 58)); // F1-F10
    if (hid >= 89 && hid <= 98)
        return kKeypad[hid - 89];
    switch (hid) {
    case 40: return 0x44; // Return
    case 41: return 0x45; // Esc
    case 42: return 0x41; // Backspace
    case 43: return 0x42; // Tab
    case 44: return 0x40; // Space
    case 45: return 0x0B; case 46: return 0x0C; case 47: return 0x1A; case 48: return 0x1B;
    case 49: return 0x0D; case 50: return 0x2B; case 51: return 0x29; case 52: return 0x2A;
    case 53: return 0x00; case 54: return 0x38; case 55: return 0x39; case 56: return 0x3A;
    case 57: return 0x62; // Caps Lock
    case 68: return 0x4B; // F11
    case 69: return 0x6F; // F12
    case 73: return 0x47; // Insert
    case 74: return 0x70; // Home
    case 75: return 0x48; // Page Up
    case 76: return 0x46; // Delete
    case 77: return 0x71; // End
    case 78: return 0x49; // Page Down
    case 79: return 0x4E; case 80: return 0x4F; case 81: return 0x4D; case 82: return 0x4C;
    case 84: return 0x5C; case 85: return 0x5D; case 86: return 0x4A; case 87: return 0x5E;
    case 88: return 0x43; // keypad Enter
    case 99: return 0x3C; // keypad .
    case 100: return 0x30;
    case 117: return 0x5F; // Help
    case 224: case 228: return 0x63; // Ctrl
    case 225: return 0x60; case 229: return 0x61;
    case 226: return 0x64; case 230: return 0x65;
    case 227: return 0x66; case 231: return 0x67; // the system keys stand for the Amiga keys
    default: return 0xFF;
    }
}

void PostRawKey(Window *window, std::uint16_t raw, bool down, bool repeat, std::uint64_t time) noexcept
{
    if (!window || raw > 0x7F)
        return;
    std::unique_lock held(gFunnel.lock);
    FunnelState &f = gFunnel;
    if (const std::uint16_t bit = ModifierBit(raw)) {
        if (raw == 0x62) {
            if (down)
                f.keys ^= IEQUALIFIER_CAPSLOCK;
        } else if (down) {
            f.keys |= bit;
        } else {
            f.keys &= std::uint16_t(~bit);
        }
    }
    if (f.grab)
        window = f.grab;
    // A key that closed the window may be followed by its release.
    const auto alive = FindWindowShared(window);
    if (!alive)
        return;
    MenuStrip *strip = nullptr;
    {
        Guard g(window->lock);
        strip = window->strip;
    }
    if (down && strip && !f.grab && (f.keys & (IEQUALIFIER_LCOMMAND | IEQUALIFIER_RCOMMAND)) && !ModifierBit(raw)) {
        char c = 0;
        if (MapRawKey(raw, 0, &c, 1) == 1) {
            const std::uint16_t code = MenuCommandKey(strip, c);
            if (code != MENUNULL) {
                if (MenuApplyPick(strip, code, MENUNULL))
                    Queue(f, window, IDCMP_MENUPICK, code, 0, 0, time);
                Flush(held);
                return;
            }
        }
    }
    const Local p = ToWindow(f, window);
    if (IntuiMessage *m = Queue(f, window, IDCMP_RAWKEY, std::uint16_t(raw | (down ? 0 : IECODE_UP_PREFIX)),
                                p.x, p.y, time)) {
        if (repeat)
            m->qualifier |= IEQUALIFIER_REPEAT;
        if (IsKeypad(raw))
            m->qualifier |= IEQUALIFIER_NUMERICPAD;
    }
    Flush(held);
}

void PostKey(Window *window, std::uint32_t hidUsage, bool down, bool repeat, std::uint64_t time) noexcept
{
    const std::uint16_t raw = RawKeyFromHid(hidUsage);
    if (raw != 0xFF)
        PostRawKey(window, raw, down, repeat, time);
}

void PostMediaKey(Window *window, std::uint16_t usage, std::uint64_t time) noexcept
{
    if (!window)
        return;
    std::unique_lock held(gFunnel.lock);
    const Local p = ToWindow(gFunnel, window);
    if (IntuiMessage *m = Queue(gFunnel, window, IDCMP_EXTENDEDKEYBOARD, IMSGCODE_EXTKEY, p.x, p.y, time)) {
        m->key.keyClass = IEKEYCLASS_PRESS;
        m->key.usage = usage;
    }
    Flush(held);
}

void PostMouseButton(Window *window, MouseButton button, bool down, std::int32_t x, std::int32_t y,
                     std::uint64_t time) noexcept
{
    if (!window || !FindWindowShared(window))
        return;
    std::unique_lock held(gFunnel.lock);
    FunnelState &f = gFunnel;
    const WindowBox box = GetWindowBox(window);
    f.pointerX = box.left + x;
    f.pointerY = box.top + y;
    if (f.grab) {
        GrabbedButton(f, button, down, time);
        Flush(held);
        return;
    }
    if (down && !f.dragWindow && !f.menu.window) {
        window = HitWindow(window, f.pointerX, f.pointerY);
        if (!window) {
            Flush(held);
            return;
        }
    }
    Button(f, window, button, down, time);
    Window *resize = std::exchange(f.resizeWindow, nullptr);
    const WindowBox box2 = f.resizeBox;
    Flush(held);
    if (resize)
        ChangeWindowBox(resize, box2.left, box2.top, box2.width, box2.height);
}

void PostMouseMove(Window *window, std::int32_t x, std::int32_t y, std::uint64_t time) noexcept
{
    if (!window || !FindWindowShared(window))
        return;
    std::unique_lock held(gFunnel.lock);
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
        report = (target->flags & WFLG_REPORTMOUSE) || f.dragWindow;
    }
    if (report && !f.held.gadget) {
        const Local p = ToWindow(f, target);
        Queue(f, target, IDCMP_MOUSEMOVE, 0, p.x, p.y, time);
    } else if (const GadgetClass *cls = f.held.gadget ? f.held.gadget->gadgetClass : nullptr; cls && cls->Drag) {
        // A gadget that follows the pointer reports its own moves, with the gadget.
        const Local p = ToWindow(f, f.held.window);
        std::uint16_t code = 0;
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
    Queue(gFunnel, window, IDCMP_CLOSEWINDOW, 0, 0, 0, 0);
    Flush(held);
}

void PostIconifyGadget(Window *window) noexcept
{
    if (!window)
        return;
    std::unique_lock held(gFunnel.lock);
    Queue(gFunnel, window, IDCMP_GADGETUP, kIconifyGadgetCode, 0, 0, 0);
    Flush(held);
}

void PostActive(Window *window, bool active) noexcept
{
    if (!window)
        return;
    std::unique_lock held(gFunnel.lock);
    if (active)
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
    const bool sized = ApplyHostBox(window, left, top, width, height);
    FunnelWindowChanged(window, CWCODE_MOVESIZE, sized);
}

void FunnelWindowChanged(Window *window, std::uint16_t code, bool sized) noexcept
{
    std::unique_lock held(gFunnel.lock);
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

void FunnelGrab(Window *window) noexcept
{
    std::unique_lock held(gFunnel.lock);
    FunnelState &f = gFunnel;
    f.grab = window;
    if (window) {
        // Whatever was under way in the other windows ends here.
        f.dragWindow = nullptr;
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

std::uint16_t FunnelQualifier() noexcept
{
    Guard g(gFunnel.lock);
    return CurrentQualifier(gFunnel);
}

MenuSession FunnelMenuSession() noexcept
{
    Guard g(gFunnel.lock);
    return gFunnel.menu;
}

namespace {

// The first message on port that came back through reply and that match
// takes; null when there is none.
template <typename M, typename Match>
M *TakeMessage(exec::MsgPort *port, const exec::MsgPort *reply, Match match) noexcept
{
    if (!port)
        return nullptr;
    std::lock_guard g(port->mp_Lock);
    for (exec::Node *n : exec::Nodes(&port->mp_MsgList)) {
        auto *m = static_cast<exec::Message *>(n);
        if (m->mn_ReplyPort == reply && match(*static_cast<M *>(m))) {
            exec::Remove(m);
            return static_cast<M *>(m);
        }
    }
    return nullptr;
}

} // namespace

IntuiMessage *TakeWindowMessage(Window *window) noexcept
{
    return TakeMessage<IntuiMessage>(window ? window->port : nullptr, &Replies().intui,
                                     [window](const IntuiMessage &m) { return m.window == window; });
}

IntuiMessage *GT_GetIMsgExcept(exec::MsgPort *port, std::span<Window *const> keep) noexcept
{
    if (!port)
        return nullptr;
    std::lock_guard g(port->mp_Lock);
    for (exec::Node *n : exec::Nodes(&port->mp_MsgList)) {
        auto *m = static_cast<exec::Message *>(n);
        Window *const of = m->mn_ReplyPort == &Replies().intui ? static_cast<IntuiMessage *>(m)->window : nullptr;
        if (of && std::find(keep.begin(), keep.end(), of) != keep.end())
            continue;
        exec::Remove(m);
        return static_cast<IntuiMessage *>(m);
    }
    return nullptr;
}

AppMessage *TakeAppMessage(exec::MsgPort *port, const void *userData) noexcept
{
    return TakeMessage<AppMessage>(port, &Replies().app,
                                   [userData](const AppMessage &m) { return m.userData == userData; });
}

void PurgeWindowMessages(Window *window) noexcept
{
    exec::MsgPort *port = window->port;
    if (!port)
        return;
    std::vector<IntuiMessage *> stale;
    {
        std::lock_guard g(port->mp_Lock);
        for (exec::Node *n : exec::Nodes(&port->mp_MsgList)) {
            auto *m = static_cast<exec::Message *>(n);
            if (m->mn_ReplyPort == &Replies().intui && static_cast<IntuiMessage *>(m)->window == window) {
                exec::Remove(m);
                stale.push_back(static_cast<IntuiMessage *>(m));
            }
        }
    }
    for (IntuiMessage *m : stale) {
        if (m->cls == IDCMP_MENUVERIFY)
            m->code = MENUCANCEL;
        OnReply(m);
    }
}

// ---------------------------------------------------------------------------
// Drops

struct AppWindow {
    std::uint16_t type = AMTYPE_APPWINDOW;
    std::uint32_t id = 0;
    void *userData = nullptr;
    Window *window = nullptr;
    exec::MsgPort *port = nullptr;
};

namespace {
std::mutex gAppLock;
std::vector<std::unique_ptr<AppWindow>> gAppWindows;
} // namespace

AppWindow *AddAppWindow(std::uint32_t id, void *userData, Window *window, exec::MsgPort *port) noexcept
{
    return AddAppDropTarget(AMTYPE_APPWINDOW, id, userData, window, port);
}

AppWindow *AddAppDropTarget(std::uint16_t type, std::uint32_t id, void *userData, Window *window,
                            exec::MsgPort *port) noexcept
{
    if (!window || !port)
        return nullptr;
    try {
        auto app = std::make_unique<AppWindow>(AppWindow{type, id, userData, window, port});
        Guard g(gAppLock);
        gAppWindows.push_back(std::move(app));
        return gAppWindows.back().get();
    } catch (...) {
        return nullptr;
    }
}

bool RemoveAppWindow(AppWindow *appWindow) noexcept
{
    Guard g(gAppLock);
    auto it = std::find_if(gAppWindows.begin(), gAppWindows.end(), [&](auto &p) { return p.get() == appWindow; });
    if (it == gAppWindows.end())
        return false;
    gAppWindows.erase(it);
    return true;
}

void PostAppMessage(std::uint16_t type, std::uint32_t id, void *userData, Window *window, exec::MsgPort *port,
                    const std::vector<std::string> &paths, std::int32_t x, std::int32_t y) noexcept
{
    if (!port)
        return;
    const std::uint64_t t = Now();
    auto *m = new (std::nothrow) AppMessage;
    if (!m)
        return;
    try {
        m->args = paths;
    } catch (...) {
        delete m;
        return;
    }
    m->mn_ReplyPort = &Replies().app;
    m->type = type;
    m->id = id;
    m->userData = userData;
    m->mouseX = std::int16_t(std::clamp(x, -32768, 32767));
    m->mouseY = std::int16_t(std::clamp(y, -32768, 32767));
    m->seconds = std::uint32_t(t / 1000000);
    m->micros = std::uint32_t(t % 1000000);
    m->window = window;
    exec::PutMsg(port, m);
}

void PostDrop(Window *window, const std::vector<std::string> &paths, std::int32_t x, std::int32_t y) noexcept
{
    if (!window || paths.empty())
        return;
    Guard g(gAppLock);
    for (auto &app : gAppWindows)
        if (app->window == window)
            PostAppMessage(app->type, app->id, app->userData, app->type == AMTYPE_APPWINDOW ? window : nullptr,
                           app->port, paths, x, y);
}

// ---------------------------------------------------------------------------
// Keys and times

bool DoubleClick(std::uint32_t s1, std::uint32_t m1, std::uint32_t s2, std::uint32_t m2) noexcept
{
    const std::int64_t t1 = std::int64_t(s1) * 1000000 + m1, t2 = std::int64_t(s2) * 1000000 + m2;
    const std::int64_t delta = t2 - t1;
    return delta >= 0 && delta < std::int64_t(gDoubleClickMs.load()) * 1000;
}

void SetDoubleClickInterval(std::uint32_t milliseconds) noexcept { gDoubleClickMs = milliseconds; }

int MapRawKey(std::uint16_t code, std::uint16_t qualifier, char *buffer, std::size_t length) noexcept
{
    // The US keymap: rows of the main block, unshifted and shifted.
    static constexpr char kPlain[0x40] = {
        '`', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', '\\', 0, '0',
        'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', 0, '1', '2', '3',
        'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '#', 0, '4', '5', '6',
        '<', 'z', 'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '/', 0, '.', '7', '8', '9'};
    static constexpr char kShifted[0x40] = {
        '~', '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', '|', 0, '0',
        'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 0, '1', '2', '3',
        'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', '"', '~', 0, '4', '5', '6',
        '>', 'Z', 'X', 'C', 'V', 'B', 'N', 'M', '<', '>', '?', 0, '.', '7', '8', '9'};
    if (!buffer || length == 0 || (code & IECODE_UP_PREFIX))
        return 0;
    char c = 0;
    if (code < 0x40) {
        const bool shift = qualifier & (IEQUALIFIER_LSHIFT | IEQUALIFIER_RSHIFT);
        c = shift ? kShifted[code] : kPlain[code];
        if ((qualifier & IEQUALIFIER_CAPSLOCK) && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if ((qualifier & IEQUALIFIER_CONTROL) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            c = char((c & 0x1F));
    } else {
        switch (code) {
        case 0x40: c = ' '; break;
        case 0x41: c = 8; break;
        case 0x42: c = 9; break;
        case 0x43: case 0x44: c = 13; break;
        case 0x45: c = 27; break;
        case 0x46: c = 127; break;
        case 0x4A: c = '-'; break;
        case 0x5A: c = '('; break;
        case 0x5B: c = ')'; break;
        case 0x5C: c = '/'; break;
        case 0x5D: c = '*'; break;
        case 0x5E: c = '+'; break;
        default: return 0; // cursor, function and modifier keys: no single character
        }
    }
    if (c == 0)
        return 0;
    buffer[0] = c;
    return 1;
}

} // namespace gui
