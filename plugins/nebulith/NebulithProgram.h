// Nebulith as a program: tool types, start-up, its own screen or a window
// on the player's public screen, the frame timer, the loop with its keys
// and window-state handling, and the clean-up. One record holds it all, so
// that tests run the program's parts in a task of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "plugins/client/PluginClient.h"
#include "plugins/client/PluginPortSide.h"
#include "plugins/nebulith/NebulithRender.h"

namespace exec {
struct Library;
struct MsgPort;
} // namespace exec
namespace gui {
struct RastPort;
struct Screen;
struct Window;
} // namespace gui
namespace timer {
struct TimeRequest;
}

namespace nebulith {

constexpr const char *kTitle = "Nebulith 1.8";
constexpr int kOwnPriority = -15;

struct NebulithSettings {
    std::int16_t autoIconify = 0;
    std::uint32_t maxFps = 999;
    std::int32_t width = 640, height = 480;
    std::uint32_t screenSize = 100;
    std::int32_t leftEdge = 0, topEdge = 0;
    bool useWindow = false;
    std::uint32_t borderRows = 1;
    std::uint32_t halfHeight = 240;
};

// The program for the client side: NebulithInit, the loop over the
// attached client and the clean-up. Before it registers it prints one line
// "TarnWinMask=0x%08lX" on standard output: its window-state port's signal
// mask, whether it hands that port over (AUTOICONIFY) or not.
[[nodiscard]] plugclient::PluginProgram NebulithProgram(int argc, const char *const *argv) noexcept;

// The settings an icon's tool types give (argv[0] names the icon).
[[nodiscard]] NebulithSettings ReadNebulithToolTypes(int argc, const char *const *argv) noexcept;
// (100 - screenSize) * height / 200, held to 1..200.
[[nodiscard]] std::uint32_t BorderRowsFor(std::uint32_t screenSize, std::int32_t height) noexcept;

struct NebulithState {
    NebulithSettings settings;
    EffectState effect;
    std::array<exec::Library *, 4> libraries{};

    gui::Screen *screen = nullptr; // own or locked public screen
    bool ownScreen = false;
    gui::Window *window = nullptr;
    gui::RastPort *rp = nullptr;
    std::uint32_t windowMask = 0;

    exec::MsgPort *timerPort = nullptr;
    timer::TimeRequest *timerRequest = nullptr;
    bool timerOpen = false, timerOutstanding = false;
    std::uint32_t eclockFrequency = 0;
    std::uint64_t lastReading = 0;

    plugclient::PortSide port;
    plugclient::PortFrame lastFrame; // read again every frame until new data comes
    bool started = false;            // the first data signal has come
};

extern NebulithState Nebulith;

// Counted for whoever watches the loop from another task (tests).
struct NebulithCounters {
    std::atomic<std::uint64_t> timerTicks{0}, framesRendered{0};
};
extern NebulithCounters NebulithCount;

// Registers the services the program opens.
void RegisterNebulithServices() noexcept;
void ResetNebulith() noexcept;

[[nodiscard]] bool NebulithInit(int argc, const char *const *argv) noexcept;
[[nodiscard]] bool OpenOwnScreen() noexcept;
[[nodiscard]] bool OpenPublicWindow() noexcept;
[[nodiscard]] bool ReopenPublicWindow() noexcept;
void CloseNebulithWindow() noexcept;
void ClosePublicWindow() noexcept;
void CloseOwnScreen() noexcept;
// Sends the next frame request: frequency / MaxFps ticks.
void StartFrameTimer() noexcept;
// One mapped key: its action, then BorderRows held to 1..HalfHeight-10
// and the border rows of both frames cleared.
struct KeyRequests {
    bool quit = false, switchDisplay = false, switchSize = false;
};
void HandleKey(char key, KeyRequests &requests) noexcept;
// Acts on a display-mode and a size switch; false when a display could not be opened.
[[nodiscard]] bool ApplyDisplayRequests(const KeyRequests &requests) noexcept;
void ApplyWindowState(bool mainOpen) noexcept;
void NebulithLoop() noexcept;
void NebulithCleanup() noexcept;

} // namespace nebulith
