// dlopen-backed libraries. RTLD_LOCAL keeps one plug-in's symbols from
// binding another's; RTLD_NOW makes a library with missing symbols fail at
// open rather than in the middle of playing.
#include "platform/plugins/Plugins.h"

#include <dlfcn.h>
#include <string>
#include <utility>

namespace plugins {
namespace {
constexpr const char *kEntrySymbol = "TarnvaleGetInterface";
using EntryFunc = const void *(*)(const char *name, std::uint32_t version);
} // namespace

Library::~Library()
{
    if (handle_)
        dlclose(handle_);
}

Library::Library(Library &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Library &Library::operator=(Library &&other) noexcept
{
    if (this != &other) {
        if (handle_)
            dlclose(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Library OpenLibrary(const std::string &path, std::string &error) noexcept
{
    Library library;
    error.clear();
    library.handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library.handle_) {
        const char *message = dlerror();
        try {
            error = message ? message : "cannot be opened";
        } catch (...) {
        }
    }
    return library;
}

const void *GetInterface(const Library &library, std::string_view name, std::uint32_t version) noexcept
{
    if (!library.handle_)
        return nullptr;
    auto entry = reinterpret_cast<EntryFunc>(dlsym(library.handle_, kEntrySymbol));
    if (!entry)
        return nullptr;
    std::string key(name.size() < 64 ? name : name.substr(0, 64));
    return entry(key.c_str(), version);
}

} // namespace plugins
