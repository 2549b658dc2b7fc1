// The system-style main window's record and the parts of it that its input
// handling, the equaliser window and the tests share. Main process, except
// where a comment names another task.
#pragma once

#include "platform/gui/GuiDrawing.h"
#include "platform/gui/GuiMessages.h"
#include "platform/reaction/Reaction.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Gadget ids of the main window.
enum MainGadget : uint16_t {
    kGadTime = 0, kGadBitrate = 1, kGadFrequency = 2, kGadFormat = 3, kGadFileInfo = 4, kGadList = 5,
    kGadPosition = 6, kGadOpen = 7, kGadPrevious = 8, kGadStop = 9, kGadPlay = 10, kGadNext = 11,
    kGadPause = 12, kGadEqualizer = 13, kGadVolume = 14, kGadVolumeButton = 15,
};
inline constexpr std::size_t kMainGadgetCount = 16;
inline constexpr std::size_t kToolbarRowCount = 9;
// The Open pop-up's items.
inline constexpr uint32_t kOpenFileItem = 1, kOpenUrlItem = 2;

struct ToolbarRow {
    uint16_t gadget;
    const char *picture; // under "tbimages:"
    const char *glyphs;
    bool symbolFont;
    int32_t catalog;
    const char *label;
};
extern const std::array<ToolbarRow, kToolbarRowCount> kToolbarRows;

struct MainWindowRecord {
    reaction::Object *object = nullptr;
    // The open window; read by other tasks under WindowLock.
    std::atomic<gui::Window *> window{nullptr};
    gui::AppWindow *appWindow = nullptr;
    std::array<reaction::Object *, kMainGadgetCount> gadgets{};
    std::array<reaction::Object *, kToolbarRowCount> pictures{};
    reaction::Object *openPopup = nullptr;
    std::array<std::string, kToolbarRowCount> hintTexts, keyTexts;
    std::vector<std::pair<uint16_t, std::string>> hintTable;
    reaction::WindowHook hook;
    // The time field's box in window coordinates, read after opening.
    int32_t timeLeft = 0, timeTop = 0, timeWidth = 0, timeHeight = 0;
    // 0 while the user holds a gadget of the window; the draw task reads it.
    std::atomic<uint16_t> positionUpdate{1};
    // The level the slider's drag last showed; -1 none.
    int32_t dragLevel = -1;
};
extern MainWindowRecord MainWin;

// Hint text and key of a toolbar label: the label without underscores,
// with " (K)" when the character after the last underscore gives a key K
// (upper case; 0xD6 counts as "O").
struct ToolbarHint {
    std::string hint, key;
};
[[nodiscard]] ToolbarHint MakeToolbarHint(std::string_view label);

// "-" before the text when remaining time is shown, cut to 9 characters.
[[nodiscard]] std::string FormatTimeField(std::string_view text, bool remaining);

// Disposes the object and what it owns, frees the menu array, the hint
// texts and the Open pop-up (not the toolbar pictures).
void FreeMainWindowObjects(reaction::Object *object) noexcept;

// A point of the window inside the time field's box, its edges included.
[[nodiscard]] bool TimeFieldHit(int32_t x, int32_t y) noexcept;

// The main window's input hook (MainWindowInput.cpp).
void MainWindowInputHook(const reaction::HookMessage &msg) noexcept;

// The volume from a slider level; refreshes the button.
void ApplyVolumeLevel(int32_t level) noexcept;
