/*
 * Fills both function tables through late::Load, with one lookup per name in the header's lists.
 */
#include "platform/sdl/SdlLibrary.h"

#include "platform/late/LateSonames.h"

namespace sdl {

const SdlFunctions *LoadSdl() noexcept
{
    return late::Load<SdlFunctions>(late::kSonameSdl, [](void *handle, SdlFunctions &t) {
        // The lookup macro is passed only a function's name, so handle, t and ok must keep these
        // spellings.
        bool ok = true;
        TARNVALE_SDL_FUNCTIONS(TARNVALE_LATE_LOOKUP)
        return ok;
    });
}

const X11Functions *LoadX11() noexcept
{
    return late::Load<X11Functions>(late::kSonameX11, [](void *handle, X11Functions &t) {
        bool ok = true;
        TARNVALE_X11_FUNCTIONS(TARNVALE_LATE_LOOKUP)
        return ok;
    });
}

} // namespace sdl
