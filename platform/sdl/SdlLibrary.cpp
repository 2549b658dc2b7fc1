#include "platform/sdl/SdlLibrary.h"

#include <dlfcn.h>

namespace sdl {
namespace {

// Looks every name up; all or nothing.
template <class Table, class Fill>
const Table *Load(const char *soname, Fill fill) noexcept
{
    void *handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    static Table table;
    if (!fill(handle, table)) {
        dlclose(handle);
        return nullptr;
    }
    return &table;
}

#define TARNVALE_LIBRARY_LOOKUP(name) \
    ok = ok && (t.name = reinterpret_cast<decltype(t.name)>(dlsym(handle, #name))) != nullptr;

} // namespace

const SdlFunctions *LoadSdl() noexcept
{
    static const SdlFunctions *const functions = Load<SdlFunctions>("libSDL2-2.0.so.0", [](void *handle, SdlFunctions &t) {
        bool ok = true;
        TARNVALE_SDL_FUNCTIONS(TARNVALE_LIBRARY_LOOKUP)
        return ok;
    });
    return functions;
}

const X11Functions *LoadX11() noexcept
{
    static const X11Functions *const functions = Load<X11Functions>("libX11.so.6", [](void *handle, X11Functions &t) {
        bool ok = true;
        TARNVALE_X11_FUNCTIONS(TARNVALE_LIBRARY_LOOKUP)
        return ok;
    });
    return functions;
}

} // namespace sdl
