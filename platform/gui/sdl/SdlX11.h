// Host window operations that SDL2 lacks, done through the windowing system
// underneath where it is known. Display thread only.
#pragma once

#include <SDL.h>

#include <vector>

namespace gui {

// Puts the host window behind all others; false (nothing done) where the
// windowing system is not X11, so the core's order stays the only one.
bool LowerHostWindow(SDL_Window *window) noexcept;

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

} // namespace gui
