// The one way input enters the layer. Backends (and tests, which take the
// same path) report host events here; the funnel works out raw key codes,
// qualifiers, activation, button drags outside the window, gadgets, menus
// and time stamps, and puts the messages on the windows' ports.
//
// Coordinates are relative to the window given. Times are microseconds of
// the wall clock; 0 means "now".
#pragma once

#include "platform/gui/GuiInternal.h"

namespace gui {

enum class MouseButton { Left, Right, Middle };

// A key by its USB HID keyboard usage (SDL scancodes are these numbers).
void PostKey(Window *window, std::uint32_t hidUsage, bool down, bool repeat = false,
             std::uint64_t timeMicros = 0) noexcept;
// A key by its raw code (0x00-0x67), the way tests script keys.
void PostRawKey(Window *window, std::uint16_t rawCode, bool down, bool repeat = false,
                std::uint64_t timeMicros = 0) noexcept;
// A media key by its HID consumer usage (181 next, 205 play/pause, ...).
void PostMediaKey(Window *window, std::uint16_t consumerUsage, std::uint64_t timeMicros = 0) noexcept;
void PostMouseButton(Window *window, MouseButton button, bool down, std::int32_t x, std::int32_t y,
                     std::uint64_t timeMicros = 0) noexcept;
void PostMouseMove(Window *window, std::int32_t x, std::int32_t y, std::uint64_t timeMicros = 0) noexcept;
// Wheel steps; positive dy is towards the user.
void PostWheel(Window *window, std::int32_t dx, std::int32_t dy, std::uint64_t timeMicros = 0) noexcept;
void PostDrop(Window *window, const std::vector<std::string> &paths, std::int32_t x, std::int32_t y) noexcept;
void PostCloseWindow(Window *window) noexcept;
// The host's minimise button: a gadget-up of the window's iconify gadget.
void PostIconifyGadget(Window *window) noexcept;
// The host activated or deactivated a window.
void PostActive(Window *window, bool active) noexcept;
// The host moved or sized a window itself.
void PostHostBox(Window *window, std::int32_t left, std::int32_t top, std::int32_t width,
                 std::int32_t height) noexcept;

// Raw key code of a HID keyboard usage; 0xFF when the key has none.
[[nodiscard]] std::uint16_t RawKeyFromHid(std::uint32_t hidUsage) noexcept;

// For the core.
struct FunnelPointer {
    std::int32_t x = 0, y = 0;
};
[[nodiscard]] FunnelPointer FunnelPointerPosition() noexcept;
void FunnelReset() noexcept;
void FunnelForgetWindow(Window *window) noexcept;
void FunnelActivate(Window *window) noexcept;
void FunnelWindowChanged(Window *window, std::uint16_t code, bool sized) noexcept;
// While a window holds the grab, every button, move and key goes to it in
// its own coordinates, whichever window the host saw it in, and nothing
// else is worked out (no activation, gadgets or menus): the view a pop-up
// has of the input. Null lets go; closing the window does too.
void FunnelGrab(Window *window) noexcept;
[[nodiscard]] Window *FunnelGrabWindow() noexcept;

} // namespace gui
