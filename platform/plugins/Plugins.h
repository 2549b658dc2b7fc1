// Outside shared objects (decoder plug-ins) opened with dlopen.
//
// A library exports one C entry point, `TarnvaleGetInterface(name,
// version)`, that answers an interface record by name and version; what the
// record holds is agreed between the player and its plug-ins (shared/), not
// here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plugins {

// A loaded library; closes it on destruction. Move-only.
class Library {
public:
    Library() noexcept = default;
    ~Library();
    Library(Library &&other) noexcept;
    Library &operator=(Library &&other) noexcept;
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    explicit operator bool() const noexcept { return handle_ != nullptr; }

private:
    friend Library OpenLibrary(const std::string &path, std::string &error) noexcept;
    friend const void *GetInterface(const Library &library, std::string_view name,
                                    std::uint32_t version) noexcept;
    void *handle_ = nullptr;
};

// Opens the shared object at path (symbols bound at once, kept local).
// On failure the result is empty and error holds the loader's message.
[[nodiscard]] Library OpenLibrary(const std::string &path, std::string &error) noexcept;

// The library's interface record of that name and version, or null when it
// has no entry point or does not offer it.
[[nodiscard]] const void *GetInterface(const Library &library, std::string_view name,
                                       std::uint32_t version) noexcept;

} // namespace plugins
