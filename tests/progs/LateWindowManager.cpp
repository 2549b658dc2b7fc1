// A window manager that loses the first map request of every window, as
// one still starting does (it has taken the screen but not yet begun to
// manage): the request goes to it, and nothing comes of it. Later requests
// map the window; the windows get no frame, and their own requests for a
// place and a size are done as asked.
//
//   LateWindowManager
// Prints "READY" once it holds the screen (or "ERROR <why>"), then "LOST
// <window>" and "MAPPED <window>" (hexadecimal ids) as requests come. Ends
// when stdin closes.
#include <X11/Xlib.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <set>

namespace {

bool gRedirectRefused = false;

int NoteRefusal(Display *, XErrorEvent *e)
{
    gRedirectRefused = gRedirectRefused || e->error_code == BadAccess;
    return 0;
}

void Say(const char *word, unsigned long window = 0)
{
    if (window)
        std::printf("%s %lx\n", word, window);
    else
        std::printf("%s\n", word);
    std::fflush(stdout);
}

} // namespace

int main()
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        Say("ERROR no display");
        return 1;
    }
    XSetErrorHandler(NoteRefusal);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(dpy, False);
    if (gRedirectRefused) {
        Say("ERROR another window manager runs");
        return 1;
    }
    Say("READY");
    std::set<unsigned long> asked;
    for (;;) {
        while (XPending(dpy) > 0) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == MapRequest) {
                const Window w = e.xmaprequest.window;
                if (asked.insert(w).second) {
                    Say("LOST", w);
                    continue;
                }
                XMapWindow(dpy, w);
                Say("MAPPED", w);
            } else if (e.type == ConfigureRequest) {
                const XConfigureRequestEvent &r = e.xconfigurerequest;
                XWindowChanges c{};
                c.x = r.x;
                c.y = r.y;
                c.width = r.width;
                c.height = r.height;
                c.border_width = r.border_width;
                c.sibling = r.above;
                c.stack_mode = r.detail;
                XConfigureWindow(dpy, r.window, static_cast<unsigned>(r.value_mask), &c);
            }
        }
        XFlush(dpy);
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            break;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char c;
            if (read(STDIN_FILENO, &c, 1) <= 0)
                break;
        }
    }
    XCloseDisplay(dpy);
    return 0;
}
