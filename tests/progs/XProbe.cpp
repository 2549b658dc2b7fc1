// Looks at and acts on a real X display from outside, as a user would.
//
//   XProbe shot X Y W H        print the root window's pixels of the box as
//                              "RRGGBB" words, one row a line
//   XProbe save X Y W H PATH   write the box as a PNG picture
//   XProbe drop TITLE PATH     drag the file PATH onto the top-level window
//                              named TITLE (XDND, version 5) and wait until
//                              the window says it finished; prints "DROPPED"
//                              or "ERROR <why>"
//   XProbe stack               print the names of the mapped top-level
//                              windows, one a line, bottom to top
//   XProbe windows             print the mapped top-level windows, bottom
//                              to top, as "WINDOW <x> <y> <w> <h> <kind>
//                              <name>": kind "menu" for one outside the
//                              window manager (override-redirect), else
//                              "managed"
//   XProbe move X Y            put the pointer at X,Y of the screen
//   XProbe press X Y B         move there and press button B (1 left,
//                              2 middle, 3 right); "release" lets go,
//                              "click" does both, "dclick" clicks twice
//                              (a double-click, whatever the machine's load)
//   XProbe key NAME            press and release a key by its X name
//                              ("Escape", "Return", "a", ...); "keydown"
//                              and "keyup" only press or only release it
//   XProbe close TITLE         ask the top-level window named TITLE to
//                              close, as a window manager's close button
//   XProbe grabbed             print "GRABBED" when some client holds
//                              the pointer grab, else "FREE"
//   XProbe managed MS          map a small window of its own once and print
//                              "MANAGED" when a window manager takes it
//                              within MS milliseconds, else "ERROR not
//                              managed"
//   XProbe shape X Y           the bounding shape of the top-level window
//                              at X,Y of the screen, as the shape extension
//                              gives it: "SHAPE <rectangles> <pixels> <x> <y>
//                              <w> <h>" (the window's own box last); an
//                              unshaped window is one rectangle
// The pointer and key commands take an optional last word TITLE: they first
// wait until the top-level window under the point (for keys: under the
// pointer) is mapped and named TITLE, and print "ERROR not shown" when it
// does not come. Keys then give that window the keyboard focus when no
// window has it.
// The pointer and keys go through the server's XTEST extension, so the
// programs under test see them as a user's. Each prints "OK" when done.
// Before the X headers, whose macros (None, ...) would clash with its names.
#include "platform/datatypes/DataTypes.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <poll.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr auto kLimit = std::chrono::seconds(20);

// Windows come and go while we look at them: a request about one that has
// just gone fails, and its answer says so, without ending the program.
int IgnoreErrors(Display *, XErrorEvent *) { return 0; }

// The name of the mapped top-level window at x,y of the screen, if any.
std::string NameAt(Display *dpy, int x, int y)
{
    const Window root = DefaultRootWindow(dpy);
    Window child = None;
    int cx = 0, cy = 0;
    if (!XTranslateCoordinates(dpy, root, root, x, y, &cx, &cy, &child) || child == None)
        return {};
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(dpy, child, &attrs) || attrs.map_state != IsViewable)
        return {};
    char *name = nullptr;
    std::string out;
    if (XFetchName(dpy, child, &name) && name != nullptr) {
        out = name;
        XFree(name);
    }
    return out;
}

// Waits until the window at x,y (the pointer's place when x < 0) is the
// mapped window named title; true at once without a title.
bool WaitForWindowAt(Display *dpy, int x, int y, const char *title)
{
    if (title == nullptr)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    for (;;) {
        int px = x, py = y;
        if (x < 0) {
            Window root = 0, child = 0;
            int wx = 0, wy = 0;
            unsigned buttons = 0;
            XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &px, &py, &wx, &wy, &buttons);
        }
        if (NameAt(dpy, px, py) == title)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        poll(nullptr, 0, 20);
    }
}

int Shot(Display *dpy, int x, int y, int w, int h)
{
    XImage *image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::puts("ERROR no image");
        return 1;
    }
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col)
            std::printf("%s%06lX", col ? " " : "", XGetPixel(image, col, row) & 0xFFFFFF);
        std::printf("\n");
    }
    XDestroyImage(image);
    return 0;
}

int Save(Display *dpy, int x, int y, int w, int h, const char *path)
{
    XImage *image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::puts("ERROR no image");
        return 1;
    }
    std::vector<std::uint32_t> argb;
    argb.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            argb.push_back(0xFF000000u | static_cast<std::uint32_t>(XGetPixel(image, col, row) & 0xFFFFFF));
    XDestroyImage(image);
    const bool ok = datatypes::WritePng(path, w, h, argb);
    std::puts(ok ? "OK" : "ERROR not written");
    return ok ? 0 : 1;
}

Window FindByTitle(Display *dpy, Window parent, const char *title)
{
    char *name = nullptr;
    if (XFetchName(dpy, parent, &name) && name != nullptr) {
        const bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match)
            return parent;
    }
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    Window found = None;
    if (XQueryTree(dpy, parent, &root, &up, &children, &count)) {
        for (unsigned i = 0; i < count && found == None; ++i)
            found = FindByTitle(dpy, children[i], title);
        if (children != nullptr)
            XFree(children);
    }
    return found;
}

void SendClient(Display *dpy, Window target, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = dpy;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(dpy, target, False, NoEventMask, &e);
    XFlush(dpy);
}

// The next event, or false when none came in time.
bool NextEvent(Display *dpy, XEvent &e, std::chrono::steady_clock::time_point deadline)
{
    while (!XPending(dpy)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        (void)poll(&p, 1, static_cast<int>(left.count()));
    }
    XNextEvent(dpy, &e);
    return true;
}

std::string UriPath(const char *path)
{
    std::string out;
    for (const char *p = path; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (std::isalnum(c) || std::strchr("/-._~", c) != nullptr) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof(hex), "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

int Drop(Display *dpy, const char *title, const char *path)
{
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    Window target = None;
    while ((target = FindByTitle(dpy, DefaultRootWindow(dpy), title)) == None) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::puts("ERROR no window");
            return 1;
        }
        poll(nullptr, 0, 50);
    }
    XWindowAttributes attrs{};
    XGetWindowAttributes(dpy, target, &attrs);
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, target, DefaultRootWindow(dpy), attrs.width / 2, attrs.height / 2, &rootX, &rootY,
                          &child);

    const Atom enter = XInternAtom(dpy, "XdndEnter", False);
    const Atom position = XInternAtom(dpy, "XdndPosition", False);
    const Atom status = XInternAtom(dpy, "XdndStatus", False);
    const Atom drop = XInternAtom(dpy, "XdndDrop", False);
    const Atom finished = XInternAtom(dpy, "XdndFinished", False);
    const Atom selection = XInternAtom(dpy, "XdndSelection", False);
    const Atom copy = XInternAtom(dpy, "XdndActionCopy", False);
    const Atom uriList = XInternAtom(dpy, "text/uri-list", False);

    const Window source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(dpy, selection, source, CurrentTime);
    const std::string uri = "file://" + UriPath(path) + "\r\n";

    SendClient(dpy, target, enter, static_cast<long>(source), 5L << 24, static_cast<long>(uriList), 0, 0);
    SendClient(dpy, target, position, static_cast<long>(source), 0, (rootX << 16) | rootY, CurrentTime,
               static_cast<long>(copy));
    bool dropped = false;
    XEvent e;
    while (NextEvent(dpy, e, deadline)) {
        if (e.type == ClientMessage && e.xclient.message_type == status && !dropped) {
            if (!(e.xclient.data.l[1] & 1)) {
                std::puts("ERROR refused");
                return 1;
            }
            SendClient(dpy, target, drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
            dropped = true;
        } else if (e.type == SelectionRequest) {
            XSelectionRequestEvent &req = e.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = req.requestor;
            reply.xselection.selection = req.selection;
            reply.xselection.target = req.target;
            reply.xselection.time = req.time;
            reply.xselection.property = None;
            if (req.target == uriList) {
                XChangeProperty(dpy, req.requestor, req.property, uriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(uri.data()), static_cast<int>(uri.size()));
                reply.xselection.property = req.property;
            }
            XSendEvent(dpy, req.requestor, False, NoEventMask, &reply);
            XFlush(dpy);
        } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
            std::puts("DROPPED");
            return 0;
        }
    }
    std::puts(dropped ? "ERROR not finished" : "ERROR no status");
    return 1;
}

// Calls shown(attributes, name) for each mapped top-level window,
// bottom to top (the server lists the children so); name may be null.
template <class Shown>
int EachShownWindow(Display *dpy, Shown shown)
{
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &up, &children, &count)) {
        std::puts("ERROR no tree");
        return 1;
    }
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(dpy, children[i], &attrs) || attrs.map_state != IsViewable)
            continue;
        char *name = nullptr;
        if (!XFetchName(dpy, children[i], &name))
            name = nullptr;
        shown(attrs, name);
        if (name != nullptr)
            XFree(name);
    }
    if (children != nullptr)
        XFree(children);
    return 0;
}

int Stack(Display *dpy)
{
    return EachShownWindow(dpy, [](const XWindowAttributes &, const char *name) {
        if (name != nullptr)
            std::printf("%s\n", name);
    });
}

int Windows(Display *dpy)
{
    return EachShownWindow(dpy, [](const XWindowAttributes &attrs, const char *name) {
        std::printf("WINDOW %d %d %d %d %s %s\n", attrs.x, attrs.y, attrs.width, attrs.height,
                    attrs.override_redirect ? "menu" : "managed", name != nullptr ? name : "");
    });
}

// Waits for the top-level window named title; None after the limit.
Window WaitForTitle(Display *dpy, const char *title)
{
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    Window target = None;
    while ((target = FindByTitle(dpy, DefaultRootWindow(dpy), title)) == None &&
           std::chrono::steady_clock::now() < deadline)
        poll(nullptr, 0, 50);
    return target;
}

int Close(Display *dpy, const char *title)
{
    const Window target = WaitForTitle(dpy, title);
    if (target == None) {
        std::puts("ERROR no window");
        return 1;
    }
    const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    SendClient(dpy, target, protocols, static_cast<long>(deleteWindow), CurrentTime, 0, 0, 0);
    XSync(dpy, False);
    std::puts("OK");
    return 0;
}

enum class Press { Down, Up, Both, Twice };

int Pointer(Display *dpy, int x, int y, int button, Press press, const char *title)
{
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
        std::puts("ERROR no XTEST");
        return 1;
    }
    if (!WaitForWindowAt(dpy, x, y, title)) {
        std::puts("ERROR not shown");
        return 1;
    }
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    for (int i = 0; i < (press == Press::Twice ? 2 : 1); ++i) {
        if (button > 0 && press != Press::Up)
            XTestFakeButtonEvent(dpy, static_cast<unsigned>(button), True, CurrentTime);
        if (button > 0 && press != Press::Down)
            XTestFakeButtonEvent(dpy, static_cast<unsigned>(button), False, CurrentTime);
    }
    XSync(dpy, False);
    std::puts("OK");
    return 0;
}

int Key(Display *dpy, const char *name, Press press, const char *title)
{
    const KeySym sym = XStringToKeysym(name);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
    if (code == 0) {
        std::puts("ERROR no such key");
        return 1;
    }
    if (!WaitForWindowAt(dpy, -1, -1, title)) {
        std::puts("ERROR not shown");
        return 1;
    }
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    if (title != nullptr && focus == None) {
        // The window that had the focus has gone and left it to none (no
        // window manager gives it on): that window gets it, as one would.
        Window root = None, child = None;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned buttons = 0;
        if (XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &buttons) &&
            child != None)
            XSetInputFocus(dpy, child, RevertToPointerRoot, CurrentTime);
    }
    if (press != Press::Up)
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    if (press != Press::Down)
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XSync(dpy, False);
    std::puts("OK");
    return 0;
}

// Maps a small window of its own, once, and waits up to ms for a window
// manager to take it: WM_STATE on it, which a manager sets on each window
// it manages. The window goes with the program.
int Managed(Display *dpy, int ms)
{
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 16, 16, 0, 0, 0);
    XStoreName(dpy, w, "XProbe managed");
    XMapWindow(dpy, w);
    const Atom wmState = XInternAtom(dpy, "WM_STATE", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        const bool taken = XGetWindowProperty(dpy, w, wmState, 0, 2, False, wmState, &type, &format, &count, &after,
                                              &data) == Success &&
                           data != nullptr && count > 0;
        if (data != nullptr)
            XFree(data);
        if (taken) {
            std::puts("MANAGED");
            return 0;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            std::puts("ERROR not managed");
            return 1;
        }
        poll(nullptr, 0, 20);
    }
}

int Grabbed(Display *dpy)
{
    const int status = XGrabPointer(dpy, DefaultRootWindow(dpy), False, ButtonPressMask, GrabModeAsync,
                                    GrabModeAsync, None, None, CurrentTime);
    if (status == GrabSuccess)
        XUngrabPointer(dpy, CurrentTime);
    XSync(dpy, False);
    std::puts(status == AlreadyGrabbed ? "GRABBED" : "FREE");
    return 0;
}

int Shape(Display *dpy, int x, int y)
{
    const Window root = DefaultRootWindow(dpy);
    Window child = None;
    int cx = 0, cy = 0;
    int event = 0, error = 0;
    if (!XShapeQueryExtension(dpy, &event, &error)) {
        std::puts("ERROR no SHAPE");
        return 1;
    }
    if (!XTranslateCoordinates(dpy, root, root, x, y, &cx, &cy, &child) || child == None) {
        std::puts("ERROR no window");
        return 1;
    }
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(dpy, child, &attrs)) {
        std::puts("ERROR no window");
        return 1;
    }
    int count = 0, ordering = 0;
    XRectangle *rects = XShapeGetRectangles(dpy, child, ShapeBounding, &count, &ordering);
    long pixels = 0;
    for (int i = 0; i < count; ++i)
        pixels += long(rects[i].width) * long(rects[i].height);
    if (rects != nullptr)
        XFree(rects);
    std::printf("SHAPE %d %ld %d %d %d %d\n", count, pixels, attrs.x, attrs.y, attrs.width, attrs.height);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Display *dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        std::puts("ERROR no display");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    int rc = 2;
    // The pointer and key commands, with their optional window title.
    auto is = [&](const char *command, int words) {
        return (argc == words || argc == words + 1) && std::strcmp(argv[1], command) == 0;
    };
    auto title = [&](int words) { return argc == words + 1 ? argv[words] : nullptr; };
    auto pointer = [&](Press press, bool button) {
        return Pointer(dpy, std::atoi(argv[2]), std::atoi(argv[3]), button ? std::atoi(argv[4]) : 0, press,
                       title(button ? 5 : 4));
    };
    if (argc == 6 && std::strcmp(argv[1], "shot") == 0)
        rc = Shot(dpy, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    else if (argc == 7 && std::strcmp(argv[1], "save") == 0)
        rc = Save(dpy, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
    else if (argc == 3 && std::strcmp(argv[1], "close") == 0)
        rc = Close(dpy, argv[2]);
    else if (argc == 4 && std::strcmp(argv[1], "drop") == 0)
        rc = Drop(dpy, argv[2], argv[3]);
    else if (argc == 2 && std::strcmp(argv[1], "stack") == 0)
        rc = Stack(dpy);
    else if (argc == 2 && std::strcmp(argv[1], "windows") == 0)
        rc = Windows(dpy);
    else if (is("move", 4))
        rc = pointer(Press::Both, false);
    else if (is("press", 5))
        rc = pointer(Press::Down, true);
    else if (is("release", 5))
        rc = pointer(Press::Up, true);
    else if (is("click", 5))
        rc = pointer(Press::Both, true);
    else if (is("dclick", 5))
        rc = pointer(Press::Twice, true);
    else if (is("key", 3))
        rc = Key(dpy, argv[2], Press::Both, title(3));
    else if (is("keydown", 3))
        rc = Key(dpy, argv[2], Press::Down, title(3));
    else if (is("keyup", 3))
        rc = Key(dpy, argv[2], Press::Up, title(3));
    else if (argc == 2 && std::strcmp(argv[1], "grabbed") == 0)
        rc = Grabbed(dpy);
    else if (argc == 3 && std::strcmp(argv[1], "managed") == 0)
        rc = Managed(dpy, std::atoi(argv[2]));
    else if (argc == 4 && std::strcmp(argv[1], "shape") == 0)
        rc = Shape(dpy, std::atoi(argv[2]), std::atoi(argv[3]));
    else
        std::fputs("usage: XProbe shot X Y W H | save X Y W H PATH | drop TITLE PATH | close TITLE | stack | windows"
                   " | move X Y | press|release|click|dclick X Y B | key|keydown|keyup NAME (each [TITLE]) | grabbed"
                   " | managed MS | shape X Y\n",
                   stderr);
    XCloseDisplay(dpy);
    return rc;
}
