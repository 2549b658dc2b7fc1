// Host window operations that SDL2 lacks, done through the windowing system
// underneath where it is known. Display thread only.
#pragma once

#include <SDL.h>

namespace gui {

// Puts the host window behind all others; false (nothing done) where the
// windowing system is not X11, so the core's order stays the only one.
bool LowerHostWindow(SDL_Window *window) noexcept;

} // namespace gui
