// A headless display that shows windows and keeps every box it was given
// to put on a host: the boxes drawing changed, as the thread that drew puts
// them at a batch's end or the display thread at its pass (the whole
// window where all of it is due).
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

struct PutBox {
    const void *window = nullptr; // the gui::Window
    bool whole = false;
    std::int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1; // inclusive; unset when whole
};

// The next GuiInit takes it; GuiQuit goes back to the environment's choice.
void UsePutSpy() noexcept;
// The boxes put since the last ClearPuts, in order.
[[nodiscard]] std::vector<PutBox> TakenPuts();
void ClearPuts() noexcept;

} // namespace testsupport
