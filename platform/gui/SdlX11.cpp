// What SDL2 cannot do for a host window on X11: lowering it below the
// others, grabbing the pointer for a pop-up, waiting for input together
// with a wake of our own, and putting pixels without a round trip. Kept
// apart so that Xlib's names stay out of the backend.
#include "platform/gui/SdlX11.h"

#include "platform/sdl/SdlLibrary.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <utility>
#include <poll.h>
#include <unistd.h>

namespace gui {
namespace {

// After an X11Of that succeeded.
const sdl::X11Functions &X11() noexcept { return *sdl::LoadX11(); }

bool X11Of(SDL_Window *window, SDL_SysWMinfo &info) noexcept
{
    SDL_VERSION(&info.version);
    return window && sdl::Sdl().SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 &&
           sdl::LoadX11() != nullptr;
}

// The grab's own connection; null while there is no grab.
Display *gGrab = nullptr;

// Enough to see what happened without flooding the log when a window
// manager restart sends a burst.
constexpr int kLoggedErrors = 50;
std::atomic<int> gErrors{0};

int LogHostError(Display *dpy, XErrorEvent *e)
{
    const int n = ++gErrors;
    if (n > kLoggedErrors)
        return 0;
    char text[128] = "";
    X11().XGetErrorText(dpy, e->error_code, text, sizeof text);
    std::fprintf(stderr, "%s: X error ignored: %s (request %u.%u, resource 0x%lx)%s\n",
                 program_invocation_short_name, text, unsigned(e->request_code), unsigned(e->minor_code),
                 e->resourceid, n == kLoggedErrors ? "; further ones not shown" : "");
    return 0;
}

// Motif's window-manager hints: only the decorations field is used.
struct MotifHints {
    unsigned long flags, functions, decorations;
    long inputMode;
    unsigned long status;
};
constexpr unsigned long kMotifDecorations = 1ul << 1;

// SDL's connection, for the waits; display thread only, as all of SDL.
Display *gConnection = nullptr;

// Puts go over a connection of their own (see SdlX11.h), under the
// caller's lock; the targets are made and dropped by the display thread
// under the same lock.
Display *gPuts = nullptr;
bool gPutsFailed = false; // opening it failed: not tried again
bool gPutsUnsettled = false; // requests since the server last confirmed them

} // namespace

// What a host window needs for direct puts: a GC on the put connection,
// and whether its visual takes our pixels as they are (asked once: a round
// trip).
struct HostPutTarget {
    ::Window xwin = 0;
    GC gc = nullptr;
    Visual *visual = nullptr;
    int depth = 0;
    // An image description of the visual's pixels, made once: each put
    // fills in its box and pixels, with nothing allocated.
    XImage layout{};
    bool usable = false;
};

namespace {

std::map<::Window, HostPutTarget> gTargets;

HostPutTarget *TargetOf(Display *dpy, ::Window xwin) noexcept
{
    try {
        auto [it, made] = gTargets.try_emplace(xwin);
        HostPutTarget &t = it->second;
        if (!made)
            return t.usable ? &t : nullptr;
        if (!gPuts && !gPutsFailed) {
            gPuts = X11().XOpenDisplay(DisplayString(dpy));
            gPutsFailed = gPuts == nullptr;
        }
        XWindowAttributes a{};
        if (!gPuts || !X11().XGetWindowAttributes(dpy, xwin, &a) || !a.visual)
            return nullptr;
        // 32-bit pixels with red, green and blue where ARGB8888 has them,
        // in the host's byte order.
        const bool littleHost = std::endian::native == std::endian::little;
        t.usable = (a.depth == 24 || a.depth == 32) && a.visual->red_mask == 0xFF0000 &&
                   a.visual->green_mask == 0xFF00 && a.visual->blue_mask == 0xFF &&
                   (ImageByteOrder(gPuts) == LSBFirst) == littleHost;
        if (!t.usable)
            return nullptr;
        t.xwin = xwin;
        t.gc = X11().XCreateGC(gPuts, xwin, 0, nullptr);
        // The GC waits in the connection's buffer until something is sent;
        // should SDL destroy the window first (a skinned window made again
        // once its shape comes), the server would refuse the GC and later
        // its free. Forgetting the window settles what is unsettled first.
        gPutsUnsettled = true;
        t.visual = a.visual;
        t.depth = a.depth;
        std::uint32_t pixel = 0;
        XImage *image = X11().XCreateImage(gPuts, a.visual, unsigned(a.depth), ZPixmap, 0,
                                           reinterpret_cast<char *>(&pixel), 1, 1, 32, 4);
        if (image) {
            t.layout = *image;
            t.layout.data = nullptr;
            image->data = nullptr; // ours, not Xlib's to free
            XDestroyImage(image);
        }
        t.usable = t.gc != nullptr && image != nullptr && t.layout.bits_per_pixel == 32;
        return t.usable ? &t : nullptr;
    } catch (...) {
        return nullptr;
    }
}

} // namespace

void KeepHostErrorsNonFatal() noexcept
{
    if (sdl::LoadX11())
        X11().XSetErrorHandler(LogHostError);
}

void DescribeHostWindow(SDL_Window *window, bool undecorated) noexcept
{
    SDL_SysWMinfo info;
    if (!X11Of(window, info))
        return;
    Display *dpy = info.info.x11.display;
    const ::Window xwin = info.info.x11.window;
    XClassHint cls;
    cls.res_name = program_invocation_short_name;
    cls.res_class = program_invocation_short_name;
    X11().XSetClassHint(dpy, xwin, &cls);
    XSizeHints hints{};
    long supplied = 0;
    X11().XGetWMNormalHints(dpy, xwin, &hints, &supplied);
    hints.flags |= PWinGravity;
    hints.win_gravity = StaticGravity;
    X11().XSetWMNormalHints(dpy, xwin, &hints);
    if (undecorated) {
        const Atom motif = X11().XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
        const MotifHints mh{kMotifDecorations, 0, 0, 0, 0};
        X11().XChangeProperty(dpy, xwin, motif, motif, 32, PropModeReplace,
                              reinterpret_cast<const unsigned char *>(&mh), 5);
        // A window manager that reads neither the Motif hints nor the window
        // type (twm) still leaves a transient window without a title bar.
        // Transient for None: EWMH managers take it as no transient at all
        // (or one of the program's group), and the explicit type keeps it
        // an ordinary window there, in the task list and taking focus.
        const ::Window none = None;
        X11().XChangeProperty(dpy, xwin, XA_WM_TRANSIENT_FOR, XA_WINDOW, 32, PropModeReplace,
                              reinterpret_cast<const unsigned char *>(&none), 1);
        const Atom type = X11().XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
        const Atom normal = X11().XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_NORMAL", False);
        X11().XChangeProperty(dpy, xwin, type, XA_ATOM, 32, PropModeReplace,
                              reinterpret_cast<const unsigned char *>(&normal), 1);
    } else {
        // SDL makes its windows transient for the root, which twm takes as
        // "no title bar": a framed window could then not be moved.
        X11().XDeleteProperty(dpy, xwin, XA_WM_TRANSIENT_FOR);
    }
    X11().XFlush(dpy);
}

bool LimitHostWindowSize(SDL_Window *window, int minWidth, int minHeight, int maxWidth, int maxHeight) noexcept
{
    SDL_SysWMinfo info;
    if (!X11Of(window, info))
        return false;
    Display *dpy = info.info.x11.display;
    const ::Window xwin = info.info.x11.window;
    XSizeHints hints{};
    long supplied = 0;
    X11().XGetWMNormalHints(dpy, xwin, &hints, &supplied);
    hints.flags |= PMinSize;
    hints.min_width = std::max(1, minWidth);
    hints.min_height = std::max(1, minHeight);
    constexpr int kNone = 32767;
    if (maxWidth < kNone || maxHeight < kNone) {
        hints.flags |= PMaxSize;
        hints.max_width = std::min(maxWidth, kNone);
        hints.max_height = std::min(maxHeight, kNone);
    } else {
        hints.flags &= ~PMaxSize;
    }
    X11().XSetWMNormalHints(dpy, xwin, &hints);
    X11().XFlush(dpy);
    return true;
}

bool HostWindowPlace(SDL_Window *window, int &x, int &y) noexcept
{
    SDL_SysWMinfo info;
    if (!X11Of(window, info))
        return false;
    Display *dpy = info.info.x11.display;
    ::Window child = 0;
    return X11().XTranslateCoordinates(dpy, info.info.x11.window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
}

bool HostFrameCorner(SDL_Window *window, int &x, int &y) noexcept
{
    SDL_SysWMinfo info;
    if (!X11Of(window, info))
        return false;
    Display *dpy = info.info.x11.display;
    const ::Window root = DefaultRootWindow(dpy);
    const ::Window own = info.info.x11.window;
    // Up to the root's child: the frame, when a manager put one around it.
    ::Window top = own;
    for (int depth = 0;; ++depth) {
        ::Window rootOut = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (depth == 8 || !X11().XQueryTree(dpy, top, &rootOut, &parent, &children, &count))
            return false;
        if (children)
            X11().XFree(children);
        if (parent == root)
            break;
        top = parent;
    }
    if (top == own)
        return false;
    ::Window rootOut = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    return X11().XGetGeometry(dpy, top, &rootOut, &x, &y, &width, &height, &border, &depth) != 0;
}

bool HostWindowIconic(SDL_Window *window) noexcept
{
    SDL_SysWMinfo info;
    if (!X11Of(window, info))
        return true;
    Display *dpy = info.info.x11.display;
    const Atom wmState = X11().XInternAtom(dpy, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    bool iconic = false;
    if (X11().XGetWindowProperty(dpy, info.info.x11.window, wmState, 0, 2, False, wmState, &type, &format, &count,
                                 &after, &data) == Success &&
        data) {
        iconic = format == 32 && count >= 1 && reinterpret_cast<const long *>(data)[0] == IconicState;
        X11().XFree(data);
    }
    return iconic;
}

namespace {

bool HostWindowUnmapped(Display *dpy, ::Window xwin) noexcept
{
    XWindowAttributes a{};
    return X11().XGetWindowAttributes(dpy, xwin, &a) && a.map_state == IsUnmapped;
}

} // namespace

HostMap MapHostWindow(SDL_Window *window, std::chrono::milliseconds limit) noexcept
{
    SDL_SysWMinfo info;
    if (!X11Of(window, info))
        return HostMap::NotX11;
    Display *dpy = info.info.x11.display;
    const ::Window xwin = info.info.x11.window;
    if (!HostWindowUnmapped(dpy, xwin))
        return HostMap::Mapped;
    // A request that got lost is asked again after this; asking twice for a
    // window already on its way does no harm.
    constexpr auto kAskAgain = std::chrono::milliseconds(200);
    const auto start = std::chrono::steady_clock::now();
    auto asked = start;
    X11().XMapRaised(dpy, xwin);
    X11().XFlush(dpy);
    for (;;) {
        XEvent e;
        // SDL's own wait takes the event the same way; SDL_ShowWindow then
        // tells the window it shows.
        if (X11().XCheckTypedWindowEvent(dpy, xwin, MapNotify, &e))
            return HostMap::Mapped;
        const auto now = std::chrono::steady_clock::now();
        if (now - start >= limit)
            return HostMap::Pending;
        if (now - asked >= kAskAgain) {
            X11().XMapRaised(dpy, xwin);
            X11().XFlush(dpy);
            asked = now;
        }
        const auto until = std::min(asked + kAskAgain, start + limit);
        const int ms = static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        if (ms > 0 && poll(&fd, 1, ms) > 0)
            (void)X11().XEventsQueued(dpy, QueuedAfterReading);
    }
}

bool AskHostMapAgain(SDL_Window *window) noexcept
{
    SDL_SysWMinfo info;
    if (!X11Of(window, info))
        return true;
    Display *dpy = info.info.x11.display;
    const ::Window xwin = info.info.x11.window;
    if (!HostWindowUnmapped(dpy, xwin))
        return true;
    X11().XMapRaised(dpy, xwin);
    X11().XFlush(dpy);
    return false;
}

namespace {

template <class Restack>
bool RestackHostWindow(SDL_Window *window, Restack restack) noexcept
{
    SDL_SysWMinfo info;
    if (!X11Of(window, info))
        return false;
    restack(info.info.x11.display, info.info.x11.window);
    X11().XFlush(info.info.x11.display);
    return true;
}

} // namespace

bool LowerHostWindow(SDL_Window *window) noexcept
{
    return RestackHostWindow(window, [](Display *dpy, ::Window xwin) { X11().XLowerWindow(dpy, xwin); });
}

bool RaiseHostWindow(SDL_Window *window) noexcept
{
    return RestackHostWindow(window, [](Display *dpy, ::Window xwin) { X11().XRaiseWindow(dpy, xwin); });
}

bool HostPointer(SDL_Window *window, int &x, int &y) noexcept
{
    SDL_SysWMinfo info;
    if (!X11Of(window, info))
        return false;
    Display *dpy = info.info.x11.display;
    ::Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned buttons = 0;
    return X11().XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &x, &y, &wx, &wy, &buttons);
}

bool GrabHostInput(SDL_Window *window) noexcept
{
    SDL_SysWMinfo info;
    if (!X11Of(window, info))
        return false;
    if (!gGrab)
        gGrab = X11().XOpenDisplay(DisplayString(info.info.x11.display));
    if (!gGrab)
        return false;
    const ::Window xwin = info.info.x11.window;
    const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    if (X11().XGrabPointer(gGrab, xwin, False, mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) !=
        GrabSuccess) {
        X11().XCloseDisplay(gGrab);
        gGrab = nullptr;
        return false;
    }
    X11().XGrabKeyboard(gGrab, xwin, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    X11().XFlush(gGrab);
    return true;
}

void UngrabHostInput() noexcept
{
    if (!gGrab)
        return;
    X11().XUngrabPointer(gGrab, CurrentTime);
    X11().XUngrabKeyboard(gGrab, CurrentTime);
    X11().XCloseDisplay(gGrab); // flushes
    gGrab = nullptr;
}

bool UseHostConnection(SDL_Window *window) noexcept
{
    if (gConnection)
        return true;
    SDL_SysWMinfo info;
    if (!X11Of(window, info))
        return false;
    gConnection = info.info.x11.display;
    return true;
}

bool WaitHostInput(int wakeFd, int timeoutMs, bool &hostInput) noexcept
{
    hostInput = false;
    if (!gConnection)
        return false;
    X11().XFlush(gConnection);
    if (X11().XEventsQueued(gConnection, QueuedAlready) > 0) {
        hostInput = true;
        return true;
    }
    pollfd fds[2] = {{ConnectionNumber(gConnection), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs) > 0) {
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)!read(wakeFd, &count, sizeof count);
        }
        hostInput = (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }
    return true;
}

HostPutTarget *HostPutTargetOf(SDL_Window *window) noexcept
{
    SDL_SysWMinfo info;
    if (!X11Of(window, info))
        return nullptr;
    return TargetOf(info.info.x11.display, info.info.x11.window);
}

bool PutHostPixels(HostPutTarget &target, const std::uint32_t *pixels, int stride, int x, int y, int w,
                   int h) noexcept
{
    if (w <= 0 || h <= 0 || !gPuts || !target.usable)
        return false;
    XImage image = target.layout;
    image.width = w;
    image.height = h;
    image.bytes_per_line = stride * 4;
    image.data = reinterpret_cast<char *>(const_cast<std::uint32_t *>(pixels));
    // Xlib copies the pixels into its request: nothing waits for the server.
    X11().XPutImage(gPuts, target.xwin, target.gc, &image, 0, 0, x, y, unsigned(w), unsigned(h));
    gPutsUnsettled = true;
    return true;
}

void SendHostPuts() noexcept
{
    if (gPuts)
        X11().XFlush(gPuts);
}

void SettleHostPuts() noexcept
{
    if (gPuts && std::exchange(gPutsUnsettled, false))
        X11().XSync(gPuts, False);
}

void ForgetHostWindow(SDL_Window *window) noexcept
{
    SDL_SysWMinfo info;
    if (!X11Of(window, info))
        return;
    const auto it = gTargets.find(info.info.x11.window);
    if (it == gTargets.end())
        return;
    // Nothing of ours may reach the window after it went (nor a window
    // that gets its number later).
    SettleHostPuts();
    if (it->second.gc && gPuts)
        X11().XFreeGC(gPuts, it->second.gc);
    gTargets.erase(it);
}

void ForgetHostConnection() noexcept
{
    // The GCs go with the connection.
    gTargets.clear();
    if (gPuts)
        X11().XCloseDisplay(gPuts);
    gPuts = nullptr;
    gPutsFailed = false;
    gPutsUnsettled = false;
    gConnection = nullptr;
}

std::vector<HostInput> TakeGrabbedInput() noexcept
{
    std::vector<HostInput> input;
    if (!gGrab)
        return input;
    try {
        while (X11().XPending(gGrab) > 0) {
            XEvent e;
            X11().XNextEvent(gGrab, &e);
            switch (e.type) {
            case MotionNotify:
                input.push_back({HostInput::Kind::Move, e.xmotion.x_root, e.xmotion.y_root, 0, 0, false});
                break;
            case ButtonPress:
            case ButtonRelease:
                if (e.xbutton.button >= 1 && e.xbutton.button <= 3)
                    input.push_back({HostInput::Kind::Button, e.xbutton.x_root, e.xbutton.y_root, e.xbutton.button,
                                     0, e.type == ButtonPress});
                break;
            case KeyPress:
            case KeyRelease: {
                const KeySym sym = X11().XLookupKeysym(&e.xkey, 0);
                const unsigned usage = sym == XK_Escape ? 41 : sym == XK_Return ? 40 : 0;
                if (usage)
                    input.push_back({HostInput::Kind::Key, e.xkey.x_root, e.xkey.y_root, 0, usage,
                                     e.type == KeyPress});
                break;
            }
            default:
                break;
            }
        }
    } catch (...) {
    }
    return input;
}

} // namespace gui
