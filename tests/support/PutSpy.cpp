/*
 * Installs a copy of the headless backend whose present calls record boxes. Both present functions
 * pass the window to PutSpyRecord, which takes its damage and appends it under gPutSpyLock.
 * TakenPuts returns a copy, so drawing threads may go on adding meanwhile.
 */
#include "support/PutSpy.h"

#include "platform/gui/Backend.h"

#include <mutex>

namespace testsupport {
namespace {

std::mutex gPutSpyLock;
std::vector<PutBox> gPutSpyBoxes;

void PutSpyRecord(gui::Window &window) noexcept
{
    const gui::DamageBox damage = gui::TakeWindowDamage(window);
    std::lock_guard g(gPutSpyLock);
    // Running out of memory loses boxes but does not break noexcept.
    try {
        // Whole-window damage gives a single entry without coordinates; its rectangles are not
        // looked at.
        if (damage.whole) {
            gPutSpyBoxes.push_back({&window, true});
            return;
        }
        for (int i = 0; i < damage.rects.count; ++i) {
            const gui::DamageRect &r = damage.rects.boxes[std::size_t(i)];
            gPutSpyBoxes.push_back({&window, false, r.x0, r.y0, r.x1, r.y1});
        }
    } catch (...) {
    }
}

void PutSpyPresent(gui::Window &window) noexcept { PutSpyRecord(window); }

bool PutSpyPresentHere(gui::Window &window) noexcept
{
    // As a host backend does: drawing from here on asks again.
    window.dirty = false;
    PutSpyRecord(window);
    return true;
}

bool PutSpyShows() noexcept { return true; }

const gui::Backend &PutSpyBackend() noexcept
{
    // Static, because InstallBackend is given its address, which must outlive this call.
    static const gui::Backend backend = [] {
        gui::Backend b = gui::kHeadlessBackend;
        b.name = "put spy";
        b.Present = PutSpyPresent;
        b.PresentHere = PutSpyPresentHere;
        b.PresentShows = PutSpyShows;
        return b;
    }();
    return backend;
}

} // namespace

void UsePutSpy() noexcept
{
    ClearPuts();
    gui::InstallBackend(&PutSpyBackend());
}

std::vector<PutBox> TakenPuts()
{
    std::lock_guard g(gPutSpyLock);
    return gPutSpyBoxes;
}

void ClearPuts() noexcept
{
    std::lock_guard g(gPutSpyLock);
    gPutSpyBoxes.clear();
}

} // namespace testsupport
