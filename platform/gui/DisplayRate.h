// How often the display shows a new picture, and whether it shows any: a
// program that draws faster, or draws for no one, only burns time. Kept
// apart from Gui.h, which nearly everything includes.
#pragma once

#include <cstdint>

namespace gui {

// The refresh rate of the display in hertz, as the host reports it; 60
// where it does not say, or before the layer started. Any thread.
[[nodiscard]] std::int32_t DisplayRefreshHz() noexcept;
// Whether what is drawn into a window can be seen at all: false without a
// host display (headless, taking no snapshots), or before the layer
// started. Any thread.
[[nodiscard]] bool DisplayShowsWindows() noexcept;
// Whether the windows are on a host display, where someone can see and
// use them: false headless (snapshots or not), or before the layer
// started. Any thread.
[[nodiscard]] bool DisplayOnHost() noexcept;

// Held by a thread around drawing done in several steps (a timer pass that
// moves an animation and a ticker): the steps go up together when the
// outermost hold ends, put on the host by this thread where the backend
// can (no wake of the display thread at all), else with one pass of the
// display thread, asked for then instead of at the first change. Nests;
// end it holding no window's lock.
class PresentBatch {
public:
    PresentBatch() noexcept;
    ~PresentBatch();
    PresentBatch(const PresentBatch &) = delete;
    PresentBatch &operator=(const PresentBatch &) = delete;
};

} // namespace gui
