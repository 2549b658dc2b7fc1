// Shared by the mpega unit and the tests.
#pragma once

#include <atomic>
#include <cstdint>

namespace mpega {

// The library the layer offers: version 2.4. Tests make it older (a
// revision with a different gapless start) or missing (version 0).
struct InstalledLibraryRecord {
    std::atomic<int32_t> version{2};
    std::atomic<int32_t> revision{4};
};
extern InstalledLibraryRecord InstalledLibrary;

} // namespace mpega
