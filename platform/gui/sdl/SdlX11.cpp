// What SDL2 cannot do for a host window on X11: lowering it below the
// others, and grabbing the pointer for a pop-up. Kept apart so that Xlib's
// names stay out of the backend.
#include "platform/gui/sdl/SdlX11.h"

#include "platform/sdl/SdlLibrary.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace gui {
namespace {

// After an X11Of that succeeded.
const sdl::X11Functions &X11() noexcept { return *sdl::LoadX11(); }

// SDL must name X11 as the window's subsystem before info.info.x11 may be read. LoadX11 is tested
// last, so a true result also means that X11() can be dereferenced.
bool X11Of(SDL_Window *window, SDL_SysWMinfo &info) noexcept
{
    // SDL compares this version with its own to learn the layout of the struct, so it has to be
    // set before the query.
    SDL_VERSION(&info.version);
    return window && sdl::Sdl().SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 &&
           sdl::LoadX11() != nullptr;
}

// The grab's own connection; null while there is no grab.
Display *gGrab = nullptr;

} // namespace

bool LowerHostWindow(SDL_Window *window) noexcept
{
    SDL_SysWMinfo info;
    if (!X11Of(window, info))
        return false;
    X11().XLowerWindow(info.info.x11.display, info.info.x11.window);
    // Xlib only queues the request; without the flush it could wait until something else writes to
    // this connection.
    X11().XFlush(info.info.x11.display);
    return true;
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
    // The position is relative to the root window, hence screen coordinates. The other results are
    // required by the call and dropped.
    return X11().XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &x, &y, &wx, &wy, &buttons);
}

bool GrabHostInput(SDL_Window *window) noexcept
{
    SDL_SysWMinfo info;
    if (!X11Of(window, info))
        return false;
    // A repeated call reuses the connection that already holds the grab.
    if (!gGrab)
        gGrab = X11().XOpenDisplay(DisplayString(info.info.x11.display));
    if (!gGrab)
        return false;
    // Window ids belong to the server, so SDL's window can be named on the second connection too.
    const ::Window xwin = info.info.x11.window;
    const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    if (X11().XGrabPointer(gGrab, xwin, False, mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) !=
        GrabSuccess) {
        // Closing here keeps the rule that a non-null gGrab means a held grab, and lets a later
        // call start afresh.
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

std::vector<HostInput> TakeGrabbedInput() noexcept
{
    std::vector<HostInput> input;
    if (!gGrab)
        return input;
    // push_back may throw and the function is noexcept; what was gathered so far is still
    // returned.
    try {
        // XNextEvent blocks on an empty queue, so it is called only while events are pending.
        while (X11().XPending(gGrab) > 0) {
            XEvent e;
            X11().XNextEvent(gGrab, &e);
            switch (e.type) {
            case MotionNotify:
                input.push_back({HostInput::Kind::Move, e.xmotion.x_root, e.xmotion.y_root, 0, 0, false});
                break;
            case ButtonPress:
            case ButtonRelease:
                // Higher numbers, such as the wheel's 4 and 5, are dropped.
                if (e.xbutton.button >= 1 && e.xbutton.button <= 3)
                    input.push_back({HostInput::Kind::Button, e.xbutton.x_root, e.xbutton.y_root, e.xbutton.button,
                                     0, e.type == ButtonPress});
                break;
            case KeyPress:
            case KeyRelease: {
                // Index 0 is the unshifted symbol, so Shift does not change the match.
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
