// Host window operations that SDL2 lacks, done through the windowing system
// underneath where it is known. Display thread only, but for the puts.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace gui {

// From SDL's start on: an X error (a request about a window that went away
// while a window manager restarts, say) is logged and the program goes on;
// Xlib's own handler would end it.
void KeepHostErrorsNonFatal() noexcept;

// Tells the window manager what the host window is, before it shows:
// WM_CLASS (the program's name, so a desktop groups its windows), that
// its place is the window's own box and not its frame's (static gravity:
// a frame never shifts it, nor the boxes saved from it), and, for a
// self-drawn window, that it wants no frame: the Motif hints and the window
// type for desktops that read them, and transient for None for those that
// read neither (twm); a framed window is transient for nothing, so that
// twm gives it its title bar. Nothing where the windowing system is not X11.
void DescribeHostWindow(SDL_Window *window, bool undecorated) noexcept;

// Tells the window manager the smallest and largest size a resizable window
// takes (its normal hints, the others kept as they are); a largest of 32767
// or more is none. Set on the X window itself: SDL's own setter raises a
// shown window over the others as it sets them. False where the windowing
// system is not X11.
bool LimitHostWindowSize(SDL_Window *window, int minWidth, int minHeight, int maxWidth, int maxHeight) noexcept;

// Where the window itself is on the screen, asked of the server: SDL's idea
// follows what the window manager says, which some (twm) give as their
// frame's place. False when it cannot be had or the system is not X11.
bool HostWindowPlace(SDL_Window *window, int &x, int &y) noexcept;

// The outer corner of the frame a window manager put around the window, on
// the screen; false when it has none (yet) or the system is not X11.
bool HostFrameCorner(SDL_Window *window, int &x, int &y) noexcept;

// Whether the window manager really iconified the window (WM_STATE): an
// unmapping alone, as when a window manager restarts and takes the window
// anew, is none. True where the windowing system is not X11.
[[nodiscard]] bool HostWindowIconic(SDL_Window *window) noexcept;

// Shows a hidden host window in place of SDL_ShowWindow, which waits for
// the window manager to map it with no limit: one still starting can lose
// the request, and the display thread would wait for ever. Asks again every
// while, up to limit. Mapped: it shows (SDL learns so from the map event or
// from its own SDL_ShowWindow, which no longer waits); Pending: not yet, ask
// again with AskHostMapAgain; NotX11: nothing done, SDL's own call is safe.
enum class HostMap { Mapped, Pending, NotX11 };
[[nodiscard]] HostMap MapHostWindow(SDL_Window *window, std::chrono::milliseconds limit) noexcept;
// For a Pending window, without waiting: true once it is mapped; asks the
// window manager again otherwise.
[[nodiscard]] bool AskHostMapAgain(SDL_Window *window) noexcept;
// Puts the host window behind all others; false (nothing done) where the
// windowing system is not X11, so the core's order stays the only one.
bool LowerHostWindow(SDL_Window *window) noexcept;
// Puts the host window over all others without asking for the focus (which
// SDL's raise does); false (nothing done) where the system is not X11.
bool RaiseHostWindow(SDL_Window *window) noexcept;

// Where the pointer is on the screen, asked of the server (SDL's own idea
// goes stale outside its windows); false when not X11.
bool HostPointer(SDL_Window *window, int &x, int &y) noexcept;

// A pop-up's grab: every pointer and key event of the display goes to us,
// over the program's windows and outside them, until UngrabHostInput. It is
// held on a server connection of its own, which SDL cannot let go of when
// its focus or capture changes. False when it cannot be had (yet: the
// window must be showing) or the windowing system is not X11.
bool GrabHostInput(SDL_Window *window) noexcept;
void UngrabHostInput() noexcept;

// What the grab caught, in screen coordinates. Keys are HID keyboard usages
// (only the ones a menu needs: Esc, Return).
struct HostInput {
    enum class Kind { Move, Button, Key };
    Kind kind = Kind::Move;
    int x = 0, y = 0;
    unsigned button = 0; // 1 left, 2 middle, 3 right
    unsigned usage = 0;
    bool down = false;
};
[[nodiscard]] std::vector<HostInput> TakeGrabbedInput() noexcept;

// Waiting for host input without SDL's wake-up: SDL wakes a waiting thread
// by an event sent to itself through the X server, a trip through the
// server (and two wakes of its own) per wake. Once a host window tells us
// the connection, WaitHostInput waits on it and on wakeFd together.
// UseHostConnection: true when the connection is known (X11).
bool UseHostConnection(SDL_Window *window) noexcept;
// Up to timeoutMs (negative: no limit) until the connection has input or
// wakeFd (an eventfd, emptied here) was written; at once when input is
// queued already. hostInput: whether the server sent anything (else only a
// wake or the time ended). False (nothing done) before UseHostConnection
// succeeded.
bool WaitHostInput(int wakeFd, int timeoutMs, bool &hostInput) noexcept;
// Putting pixels without the round trip SDL's window surface makes after
// every update, over a connection of the program's own that carries only
// puts: every put of changed boxes goes over it, from the display thread or
// from a thread that drew, so they reach the server in the order they were
// sent, and SDL's connection stays the display thread's alone. The caller
// serialises every call below but HostPutTargetOf (one lock around taking
// what changed, copying and sending it), and the display thread makes and
// drops the targets under the same lock.
struct HostPutTarget;
// Display thread: the window's target, made at its first call (and the
// connection at the first of all; a round trip each). Null where puts
// cannot go this way (not X11, a visual that does not take our pixels as
// they are); the caller then goes through SDL.
[[nodiscard]] HostPutTarget *HostPutTargetOf(SDL_Window *window) noexcept;
// Puts a w x h block of 0xAARRGGBB pixels (rows of stride pixels) at x, y
// of the target's window; false (nothing done) when it cannot.
bool PutHostPixels(HostPutTarget &target, const std::uint32_t *pixels, int stride, int x, int y, int w,
                   int h) noexcept;
// Sends what was put.
void SendHostPuts() noexcept;
// Waits until the server has done every put sent: before a window is drawn
// over SDL's connection, which older puts could otherwise overtake.
void SettleHostPuts() noexcept;
// Before the host window goes: settles the puts and drops its target.
void ForgetHostWindow(SDL_Window *window) noexcept;
// At the end of SDL: the connections and everything kept for them.
void ForgetHostConnection() noexcept;

} // namespace gui
