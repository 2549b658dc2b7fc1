// Flarix as a program: tool types, start-up, the effect window, the loop
// that serves the player's signals and both windows, and the clean-up.
// One record holds the program's state, so that tests run the program's
// parts in their own task and look at it afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "plugins/client/PluginClient.h"
#include "plugins/client/PluginPortSide.h"
#include "plugins/flarix/FlarixEffect.h"
#include "plugins/flarix/FlarixSettings.h"

namespace asl {
struct FileRequester;
}
namespace exec {
struct Library;
}
namespace gui {
struct DrawInfo;
struct Gadget;
struct RastPort;
struct Screen;
struct VisualInfo;
struct Window;
} // namespace gui

namespace flarix {

constexpr const char *kWindowTitle = "Flarix 1.8";
constexpr const char *kConfigTitle = "Flarix Config";
constexpr const char *kColourTitle = "Color";
constexpr const char *kGraphicsLibrary = "cybergraphics.library";
// The colour editor's gadget classes, asked for at version 39.
constexpr const char *kColorWheelClass = "colorwheel.gadget";
constexpr const char *kGradientSliderClass = "gradientslider.gadget";
constexpr std::uint32_t kGraphicsVersion = 41;
constexpr int kConfigGadgets = 17;

struct FlarixState {
    std::int16_t autoIconify = 0;
    EffectSettings settings, snapshot;
    std::uint16_t workWidth = 256, workHeight = 128;
    bool loadedSize = false; // a Load set bytes 38..48: they take effect at the next opening

    exec::Library *graphics = nullptr;
    gui::Screen *screen = nullptr;
    gui::Window *effectWindow = nullptr;
    gui::RastPort *effectPort = nullptr;
    std::uint32_t effectMask = 0;

    gui::Window *configWindow = nullptr;
    std::uint32_t configMask = 0;
    gui::Gadget *gadgetList = nullptr;
    std::array<gui::Gadget *, kConfigGadgets> gadgets{};
    gui::VisualInfo *visualInfo = nullptr;
    gui::DrawInfo *drawInfo = nullptr;
    bool closeRequest = false;
    std::uint32_t scaleX = 65535, scaleY = 65535; // 16-bit fixed point, 65535 = 1.0

    asl::FileRequester *fileRequester = nullptr;
    std::unique_ptr<EffectPicture> picture = std::make_unique<EffectPicture>();

    plugclient::PortSide port;
    bool quit = false;
};

extern FlarixState Flarix;

// Registers the graphics service the program opens (the stand-in layer's
// drawing needs no library; the opening keeps the failure path).
void RegisterFlarixServices() noexcept;
// Resets the record for a new run (tests call it between cases).
void ResetFlarix() noexcept;

// The program for the client side: tool types, then FlarixInit, the loop
// over the attached client and the clean-up.
[[nodiscard]] plugclient::PluginProgram FlarixProgram(int argc, const char *const *argv) noexcept;

// AUTOICONIFY from the icon of argv[0], then from the argument array, which
// decides (default "yes") where it exists.
[[nodiscard]] std::int16_t ReadFlarixToolTypes(int argc, const char *const *argv) noexcept;
[[nodiscard]] bool FlarixInit() noexcept;
[[nodiscard]] bool OpenFlarixWindow() noexcept;
void CloseFlarixWindow() noexcept;
// Draws one frame from the two slots into the open effect window.
void RenderEffect(const plugclient::PortFrame &frame) noexcept;
// Acts on the player's main window: open or close the effect window.
void ApplyWindowState(bool mainOpen) noexcept;
// Runs until the break signal, the close gadget or Esc.
void FlarixLoop() noexcept;
void FlarixCleanup() noexcept;

// The settings window and the colour editor (FlarixConfig.cpp).
bool OpenConfigWindow() noexcept;
void CloseConfigWindow() noexcept;
// Stores the open windows' positions into the settings.
void StoreWindowPositions() noexcept;
void HandleConfigEvent(std::uint32_t cls, std::uint16_t code, const gui::Gadget *gadget) noexcept;
void UpdateConfigGadgets() noexcept;
void TakeSettingsSnapshot() noexcept;
void RestoreSettingsSnapshot() noexcept;
// From path, or through the file requester when it is empty.
void LoadFlarixPrefs(std::string_view path) noexcept;
void SaveFlarixPrefs() noexcept;
[[nodiscard]] std::uint32_t ColorEditor(std::uint32_t colour) noexcept;

} // namespace flarix
