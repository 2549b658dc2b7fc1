/*
 * Keeps the table of operations behind one atomic pointer, which starts at do-nothing entries and
 * returns to them on null, so callers need no check.
 */
#include "player/main/state/StateServices.h"

#include <atomic>

namespace {

// The watch answers false here, as one that did not start.
constexpr StateServices kQuiet = {
    []() noexcept {},
    [](int) noexcept {},
    []() noexcept {},
    [](const TrackInfo *) noexcept {},
    [](const char *, const char *, const char *) noexcept {},
    [](int32_t, int32_t) noexcept {},
    [](int32_t, int) noexcept {},
    []() noexcept { return false; },
    []() noexcept {},
};

std::atomic<const StateServices *> gServices{&kQuiet};

} // namespace

void InstallStateServices(const StateServices *services) noexcept
{
    gServices.store(services ? services : &kQuiet);
}

const StateServices &StateUpcalls() noexcept { return *gServices.load(); }
