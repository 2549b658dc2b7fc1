// The headless backend: no host display at all. Windows are their
// framebuffers; tests read them and inject input through the funnel. With
// TARNVALE_SNAPSHOTS=<dir> every present writes <dir>/window<id>-<n>.png
// (the window's shape becomes the alpha channel), for looking at what a run
// without a display drew.
#include "platform/gui/Backend.h"
#include "platform/gui/PngWrite.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace gui {
namespace {

constexpr const char *kSnapshotsEnv = "TARNVALE_SNAPSHOTS";

struct HeadlessState {
    std::mutex lock;
    std::condition_variable cv;
    bool woken = false;
    std::string snapshotDir;
    std::map<std::uint64_t, unsigned> presents; // display thread only
};
HeadlessState gHeadless;

bool HeadlessInit(HostDisplay &display) noexcept
{
    display.width = 1280;
    display.height = 1024;
    display.shapes = true;
    display.hostFonts = false;
    const char *dir = std::getenv(kSnapshotsEnv);
    std::lock_guard g(gHeadless.lock);
    try {
        gHeadless.snapshotDir = dir ? dir : "";
    } catch (...) {
        gHeadless.snapshotDir.clear();
    }
    gHeadless.presents.clear();
    gHeadless.woken = false;
    return true;
}

void HeadlessQuit() noexcept {}
void HeadlessSync(Window &) noexcept {}
void HeadlessClose(Window &) noexcept {}

void HeadlessPresent(Window &window) noexcept
{
    std::string dir;
    {
        std::lock_guard g(gHeadless.lock);
        dir = gHeadless.snapshotDir;
    }
    if (dir.empty())
        return;
    std::vector<Argb> pixels;
    std::int32_t width, height;
    try {
        std::lock_guard g(window.lock);
        width = window.frame.width;
        height = window.frame.height;
        pixels = window.frame.pixels;
        for (std::size_t i = 0; i < window.shape.size() && i < pixels.size(); ++i)
            pixels[i] = (pixels[i] & 0x00FFFFFFu) | (Argb(window.shape[i]) << 24);
    } catch (...) {
        return;
    }
    const unsigned n = gHeadless.presents[window.id]++;
    char name[64];
    std::snprintf(name, sizeof name, "/window%llu-%04u.png", static_cast<unsigned long long>(window.id), n);
    if (!WritePng(dir + name, width, height, pixels))
        std::fprintf(stderr, "headless: cannot write snapshot %s%s\n", dir.c_str(), name);
}

void HeadlessPump(int timeoutMs) noexcept
{
    std::unique_lock g(gHeadless.lock);
    // No host input to poll: only a wake (a window change or drawing, a
    // question, the quit) has work for the thread.
    if (timeoutMs < 0)
        gHeadless.cv.wait(g, [] { return gHeadless.woken; });
    else
        gHeadless.cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [] { return gHeadless.woken; });
    gHeadless.woken = false;
}

void HeadlessWake() noexcept
{
    {
        std::lock_guard g(gHeadless.lock);
        gHeadless.woken = true;
    }
    gHeadless.cv.notify_all();
}

// Without snapshots a present leaves no trace.
bool HeadlessPresentShows() noexcept
{
    std::lock_guard g(gHeadless.lock);
    return !gHeadless.snapshotDir.empty();
}

} // namespace

const Backend kHeadlessBackend = {
    "headless", HeadlessInit, HeadlessQuit, HeadlessSync, HeadlessClose, HeadlessPresent, HeadlessPump,
    HeadlessWake, nullptr, HeadlessPresentShows, nullptr,
};

} // namespace gui
