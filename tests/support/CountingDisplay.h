// A headless display that counts the wakes the window core sends its
// thread: every Backend::Wake, whether drawing asked for a present, a
// change for the host or WaitForPresent for a pass.
#pragma once

#include <cstdint>

namespace testsupport {

// The next GuiInit takes it; GuiQuit goes back to the environment's choice.
void UseCountingDisplay() noexcept;
// Wakes since the program started.
[[nodiscard]] std::uint64_t DisplayWakes() noexcept;

} // namespace testsupport
