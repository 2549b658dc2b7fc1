// What SDL2 cannot do for a host window on X11: lowering it below the
// others. Kept apart so that Xlib's names stay out of the backend.
#include "platform/gui/sdl/SdlX11.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace gui {

bool LowerHostWindow(SDL_Window *window) noexcept
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    XLowerWindow(info.info.x11.display, info.info.x11.window);
    XFlush(info.info.x11.display);
    return true;
}

} // namespace gui
