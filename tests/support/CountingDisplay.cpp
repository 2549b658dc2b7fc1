/*
 * Installs a copy of the headless backend whose Wake adds to an atomic counter and then calls the
 * original.
 */
#include "support/CountingDisplay.h"

#include "platform/gui/Backend.h"

#include <atomic>

namespace testsupport {
namespace {

std::atomic<std::uint64_t> gWakes{0};

void CountedWake() noexcept
{
    ++gWakes;
    gui::kHeadlessBackend.Wake();
}

const gui::Backend &CountingBackend() noexcept
{
    // Static, so the pointer given to InstallBackend stays valid after the call returns.
    static const gui::Backend backend = [] {
        gui::Backend b = gui::kHeadlessBackend;
        b.Wake = CountedWake;
        return b;
    }();
    return backend;
}

} // namespace

void UseCountingDisplay() noexcept { gui::InstallBackend(&CountingBackend()); }

std::uint64_t DisplayWakes() noexcept { return gWakes.load(); }

} // namespace testsupport
