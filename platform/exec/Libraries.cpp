// Optional services: a registry of named records with versions, handed out
// through the installed opener.
#include "platform/exec/ExecInternal.h"

#include <algorithm>
#include <atomic>

namespace exec {

namespace {

// Keeps named library records with a version, a data pointer and interfaces, and hands them out by
// pointer. OpenLibrary asks the installed opener, which by default searches this registry and
// counts the open; GetInterface then matches the returned pointer against devices and libraries.
// The registry lock guards the records, while the opener is swapped atomically without it. Records
// are heap-allocated and updated in place, so pointers handed out survive later registrations.
LibraryRecord *FindRecord(ExecState &st, std::string_view name) noexcept
{
    for (auto &r : st.libraries) {
        if (r->name == name) {
            return r.get();
        }
    }
    return nullptr;
}

constexpr LibraryOpener kRegistryOpener{OpenRegisteredLibrary};
std::atomic<const LibraryOpener *> gOpener{&kRegistryOpener};

} // namespace

bool RegisterLibrary(std::string_view name, uint16_t version, uint16_t revision, void *data) noexcept
{
    if (name.empty()) {
        return false;
    }
    ExecState &st = State();
    std::lock_guard g(st.lock);
    try {
        // Registering a known name again overwrites version, revision and data but keeps the open
        // count and interfaces, so current holders see the new values.
        LibraryRecord *r = FindRecord(st, name);
        if (!r) {
            auto rec = std::make_unique<LibraryRecord>();
            rec->name.assign(name);
            rec->lib = std::make_unique<Library>();
            rec->lib->ln_Type = NT_LIBRARY;
            rec->lib->ln_Name = rec->name.c_str();
            // Taken before the move, which leaves rec null.
            r = rec.get();
            st.libraries.push_back(std::move(rec));
        }
        r->lib->lib_Version = version;
        r->lib->lib_Revision = revision;
        r->lib->lib_Data = data;
    } catch (...) {
        return false;
    }
    return true;
}

bool RegisterInterface(std::string_view libName, std::string_view ifaceName, uint32_t version,
                       void *functions) noexcept
{
    ExecState &st = State();
    std::lock_guard g(st.lock);
    LibraryRecord *r = FindRecord(st, libName);
    // The library has to be registered before its interfaces.
    if (!r || ifaceName.empty()) {
        return false;
    }
    try {
        for (auto &i : r->interfaces) {
            // One entry per name: a new version replaces the old one instead of standing beside
            // it.
            if (i->Data_Name == ifaceName) {
                i->Data_Version = version;
                i->Data_Functions = functions;
                return true;
            }
        }
        auto iface = std::make_unique<Interface>();
        iface->Data_LibBase = r->lib.get();
        iface->Data_Name.assign(ifaceName);
        iface->Data_Version = version;
        iface->Data_Functions = functions;
        r->interfaces.push_back(std::move(iface));
    } catch (...) {
        return false;
    }
    return true;
}

Library *OpenRegisteredLibrary(std::string_view name, uint32_t minVersion) noexcept
{
    ExecState &st = State();
    std::lock_guard g(st.lock);
    LibraryRecord *r = FindRecord(st, name);
    // With version 3 registered, a minVersion of 3 or less opens it and 4 gives nullptr.
    if (!r || r->lib->lib_Version < minVersion) {
        return nullptr;
    }
    ++r->lib->lib_OpenCnt;
    return r->lib.get();
}

Library *OpenLibrary(std::string_view name, uint32_t minVersion) noexcept
{
    return gOpener.load(std::memory_order_acquire)->open(name, minVersion);
}

void InstallLibraryOpener(const LibraryOpener *opener) noexcept
{
    // The release store pairs with the acquire load in OpenLibrary, so a thread that sees the new
    // opener also sees its contents.
    gOpener.store(opener ? opener : &kRegistryOpener, std::memory_order_release);
}

void CloseLibrary(Library *lib) noexcept
{
    if (!lib) {
        return;
    }
    std::lock_guard g(State().lock);
    // Surplus closes stop at zero, and reaching zero does not remove the record.
    if (lib->lib_OpenCnt > 0) {
        --lib->lib_OpenCnt;
    }
}

Interface *GetInterface(Library *lib, std::string_view name, uint32_t version) noexcept
{
    if (!lib) {
        return nullptr;
    }
    ExecState &st = State();
    std::lock_guard g(st.lock);
    for (auto &d : st.devices) {
        // Only addresses are compared, so a pointer that matches no record yields nullptr without
        // being dereferenced.
        if (d->dev.get() == lib) {
            return name == "main" && version <= 1 ? &d->mainInterface : nullptr;
        }
    }
    for (auto &r : st.libraries) {
        if (r->lib.get() != lib) {
            continue;
        }
        for (auto &i : r->interfaces) {
            // A higher version satisfies a lower request: an interface at version 2 answers
            // requests for 0, 1 and 2, but not 3.
            if (i->Data_Name == name && i->Data_Version >= version) {
                return i.get();
            }
        }
    }
    return nullptr;
}

void DropInterface(Interface *) noexcept
{
    // Interfaces live as long as their library's registration.
}

} // namespace exec
