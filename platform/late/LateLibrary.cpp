/*
 * Wraps the dynamic loader; RTLD_NOW makes unresolved functions fail in Open rather than at a
 * later call.
 */
#include "platform/late/LateLibrary.h"

#include <dlfcn.h>

namespace late {

void *Open(const char *soname) noexcept
{
    return dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

void *Symbol(void *handle, const char *name) noexcept
{
    return dlsym(handle, name);
}

void Close(void *handle) noexcept
{
    dlclose(handle);
}

} // namespace late
