// Lumaband's window on the player's public screen and its loop: a frame on
// each data signal, the title on each track-information signal, the end on
// the break signal, the close gadget or Esc.
#pragma once

#include "plugins/client/PluginClient.h"
#include "plugins/lumaband/LumabandDraw.h"

namespace gui {
struct Screen;
struct Window;
}

inline constexpr const char *kLumabandWindowTitle = "Luma Band 1.7";
inline constexpr const char *kLumabandScreenTitle = "Tarnvale Luma Band Plugin 1.7";
inline constexpr std::size_t kLumabandTitleBytes = 256;
inline constexpr std::uint16_t kRawKeyEsc = 0x45;

struct LumabandState {
    gui::Screen *screen = nullptr;
    gui::Window *window = nullptr;
    int pensObtained = 0;
    LumabandPens pens;
    LumabandPicture picture;
    bool quit = false;
};
extern LumabandState Lumaband;

// Locks "TARNVALE" (else the default public screen), opens the window and
// obtains the pens; false when the screen or the window is not there.
[[nodiscard]] bool LumabandInit() noexcept;
void LumabandLoop() noexcept;
// Releases what LumabandInit obtained, also after a partial one.
void LumabandCleanup() noexcept;

// The parts of the loop, one per signal.
// Takes and replies the window's messages; true when the program is to end.
[[nodiscard]] bool LumabandHandleWindow() noexcept;
void LumabandDrawData(const plugclient::PluginData &data) noexcept;
void LumabandSetTitle(std::string_view title) noexcept;

// The program: its registration, loop and unregistration.
[[nodiscard]] plugclient::PluginProgram LumabandProgram();
