// Placeholder until the SDL backend is in: never available.
#include "platform/gui/Backend.h"

namespace gui {
namespace {
bool SdlInit(HostDisplay &) noexcept { return false; }
void SdlQuit() noexcept {}
void SdlSync(Window &) noexcept {}
void SdlClose(Window &) noexcept {}
void SdlPresent(Window &) noexcept {}
void SdlPump(int) noexcept {}
void SdlWake() noexcept {}
} // namespace
const Backend kSdlBackend = {"sdl", SdlInit, SdlQuit, SdlSync, SdlClose, SdlPresent, SdlPump, SdlWake, nullptr};
} // namespace gui
