// The contract between the window core and a host display. Every operation
// but Wake runs on the display thread; input goes through InputFunnel.h only.
// The backends (SdlBackend.cpp, HeadlessBackend.cpp) sit in this folder
// beside the core: the core starts the display at the first window and
// picks one, and each feeds the core's windows and funnel, so neither can
// sit above the other.
#pragma once

#include "platform/gui/GuiInternal.h"

namespace gui {

struct HostDisplay {
    std::int32_t width = 1280, height = 1024; // the default screen's size
    bool shapes = false;                      // per-pixel window shapes
    bool hostFonts = false;                   // scalable fonts for named faces
    std::int32_t scale = 1;                   // 2 on a high-density display
    std::int32_t refreshHz = 60;              // where the host does not say
};

struct Backend {
    std::string_view name;
    // Takes the display; false when it is not available (the next backend is tried).
    bool (*Init)(HostDisplay &display) noexcept;
    void (*Quit)() noexcept;
    // Makes, changes (box, title, order, shape, pointer) or drops the host
    // window of a window; the core calls Sync whenever the window's
    // hostGeneration moved, Close once before it lets go of the record.
    void (*Sync)(Window &window) noexcept;
    void (*Close)(Window &window) noexcept;
    // Shows the framebuffer (read under the window's lock).
    void (*Present)(Window &window) noexcept;
    // Waits up to timeoutMs (negative: with no limit) for host input or
    // Wake and feeds the funnel.
    void (*Pump)(int timeoutMs) noexcept;
    // Ends a Pump early; any thread.
    void (*Wake)() noexcept;
    // Shows a modal question; returns the button index from the left, or
    // -1 when it cannot be shown. Null: the core's answer (rightmost, 0).
    int (*Ask)(std::string_view title, std::string_view body, const std::vector<std::string> &buttons) noexcept;
    // Whether a present shows anything (null: always). When it does not,
    // drawing does not wake the display thread; the next pass takes the
    // windows along.
    bool (*PresentShows)() noexcept;
};

extern const Backend kSdlBackend;
extern const Backend kHeadlessBackend;

// The backend the next GuiInit takes in place of the one the environment
// chooses; null goes back to that choice, as GuiQuit does. The record must
// outlive its use (a static one).
void InstallBackend(const Backend *backend) noexcept;

} // namespace gui
