#include "platform/sdl/SdlLibrary.h"

namespace sdl {

const SdlFunctions *LoadSdl() noexcept
{
    return late::Load<SdlFunctions>("libSDL2-2.0.so.0", [](void *handle, SdlFunctions &t) {
        bool ok = true;
        TARNVALE_SDL_FUNCTIONS(TARNVALE_LATE_LOOKUP)
        return ok;
    });
}

const X11Functions *LoadX11() noexcept
{
    return late::Load<X11Functions>("libX11.so.6", [](void *handle, X11Functions &t) {
        bool ok = true;
        TARNVALE_X11_FUNCTIONS(TARNVALE_LATE_LOOKUP)
        return ok;
    });
}

} // namespace sdl
