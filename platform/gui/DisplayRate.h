// How often the display shows a new picture: a program that draws faster
// only burns time. Kept apart from Gui.h, which nearly everything includes.
#pragma once

#include <cstdint>

namespace gui {

// The refresh rate of the display in hertz, as the host reports it; 60
// where it does not say, or before the layer started. Any thread.
[[nodiscard]] std::int32_t DisplayRefreshHz() noexcept;

} // namespace gui
