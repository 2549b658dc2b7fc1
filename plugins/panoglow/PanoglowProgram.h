// Panoglow's screen, window and loop: its tool types, the pens, a frame on
// each data signal while it runs, the title line on each track-information
// signal, F1-F3 for the column layout, the end on the break signal or Esc.
#pragma once

#include "plugins/client/PluginClient.h"
#include "plugins/panoglow/PanoglowDraw.h"

#include <string_view>

namespace gui {
struct Screen;
struct Window;
}

inline constexpr std::size_t kPanoglowTitleBytes = 256;

struct PanoglowSettings {
    bool autoIdle = true;
    int titlePosition = TITLE_Top;
};

struct PanoglowState {
    PanoglowSettings settings;
    PanoglowColumns columns;
    bool running = true;
    gui::Screen *screen = nullptr;
    gui::Window *window = nullptr;
    int pensObtained = 0;
    PanoglowPens pens{};
    PanoglowPicture picture;
    bool quit = false;
};
extern PanoglowState Panoglow;

// The tool types: first the program's icon, then the start-up argument
// array (the words after the command name), which decides where it exists.
[[nodiscard]] PanoglowSettings ReadPanoglowToolTypes(int argc, const char *const *argv) noexcept;
// One tool type's value applied to the settings.
void ApplyPanoglowAutoIdle(PanoglowSettings &settings, std::string_view value) noexcept;
void ApplyPanoglowTrackInfo(PanoglowSettings &settings, std::string_view value) noexcept;

[[nodiscard]] bool PanoglowInit(int argc, const char *const *argv) noexcept;
void PanoglowLoop() noexcept;
void PanoglowCleanup() noexcept;

// The parts of the loop. Takes and replies the window's messages (keys,
// activation); true when Esc ends the program.
[[nodiscard]] bool PanoglowHandleWindow() noexcept;
void PanoglowDrawData(const plugclient::PluginData &data) noexcept;
void PanoglowDrawTitle(std::string_view title) noexcept;

[[nodiscard]] plugclient::PluginProgram PanoglowProgram(int argc, const char *const *argv);
