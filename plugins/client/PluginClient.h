// The plug-in client side shared by the four programs: finding the
// player's plug-in port, the signals, the registration and its reply, what
// the programs may read after each signal, the window-state messages, the
// unregistration and the error requesters.
//
// A program hands RunPluginProgram its three operations; while its loop
// runs it waits on the union of its own signals and ClientSignals(), and
// takes the latest data, title or window state when their bit comes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace plugclient {

inline constexpr const char *kPluginPortName = "Tarnvale plugin port";
inline constexpr const char *kRequesterTitle = "Tarnvale Plugin";

// How one program registers and what it runs.
struct PluginProgram {
    bool forbidLookup = false;      // the port is looked up between Forbid and Permit
    bool wantSamples = true;        // a sample window is asked for
    bool windowStatePort = false;   // the program keeps a window-state port
    bool wantWindowState = false;   // ... and hands it over (AUTOICONIFY)
    // Told the window-state port's signal mask before registering.
    std::function<void(std::uint32_t)> announceWindowStateMask;
    std::function<bool()> init;     // false: "Plugin initialisation failed!"
    std::function<void()> loop;     // returns when the program is to end
    std::function<void()> cleanup;  // also after a partial init
};

// Runs a program from its initialisation to its clean-up; 0 on every path.
int RunPluginProgram(const PluginProgram &program) noexcept;

// The signal masks of the attached client: data, track information and,
// when handed over, window state. All 0 before the registration.
struct ClientSignalMasks {
    std::uint32_t data = 0;
    std::uint32_t info = 0;
    std::uint32_t windowState = 0;
};
[[nodiscard]] ClientSignalMasks ClientSignals() noexcept;

// The latest data after a data signal: the left and right spectrum slots
// (kSlotBytes each) and the sample window of at least kSampleFrames
// frames. Every pointer is valid and inside the shared data; a sample
// window that was not handed over reads as silence. False before the first
// data event.
inline constexpr std::uint32_t kSampleFrames = 640;
struct PluginData {
    const std::uint8_t *left = nullptr;
    const std::uint8_t *right = nullptr;
    const std::uint8_t *frames = nullptr;
};
[[nodiscard]] bool TakePluginData(PluginData &data) noexcept;

// The title after a track-information signal; nothing when the player sent
// none or an empty one (the program then keeps its title).
[[nodiscard]] std::optional<std::string> TakePluginTitle();

// After a window-state signal: whether the player's main window is open.
// The messages themselves are acknowledged as they arrive, before the
// program sees them, so that nothing the program does can hold the player.
[[nodiscard]] std::optional<bool> TakeWindowState() noexcept;

// A requester titled "Tarnvale Plugin" on the default public screen with no
// parent window; returns when it is answered.
void ShowPluginRequester(std::string_view text, std::string_view gadget) noexcept;

} // namespace plugclient
