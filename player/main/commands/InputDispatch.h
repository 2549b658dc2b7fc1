// Input of the player's windows: the one message port all windows share,
// the menu picks of the skinned interface, keys and media keys. The
// handlers only set the deferred flags for what must wait until the
// dispatch pass is over (closing windows, iconifying, ending the program);
// quit and close requests of one pass are combined, never overwritten.
// Main process only.
//
#pragma once

#include "platform/gui/GuiWindows.h"

#include <cstdint>

// The window port's signal arrived: each open system-style window handles
// its input, then every other message of the shared port is replied at
// once and acted on from a copy. What comes for a system-style window after
// its own turn stays on the port for the next pass, which its arrival
// signals.
void HandleWindowMessages() noexcept;

// Every pick of the chain that starts at menuNumber; 1 when "Quit" was
// picked, else 0.
[[nodiscard]] int HandleMenuPick(gui::MenuStrip *strip, uint16_t menuNumber) noexcept;

// A raw key with its qualifier and what the keymap made of it (the number
// of characters and the first one). Keys held with Control, Alt or Amiga
// do nothing.
void HandleKeyboard(uint16_t rawCode, uint16_t qualifier, int mappedCount, char mappedChar) noexcept;

// A media key (HID consumer usage); only key class 2 (a press) counts.
void HandleMediaKey(uint16_t keyClass, uint16_t usage) noexcept;

// While an entry opens: the answer of every open window to "stop" (the
// system-style windows' polls and, in the skinned interface, each message
// of the shared port, replied at once; the other windows' messages are
// taken without effect, but what comes for a polled window after its poll
// stays for the next one). picked gets the 0-based row of an entry to play
// instead, -1 for none.
[[nodiscard]] int32_t PollWindowsForAbort(int32_t &picked) noexcept;

// The pitch step after a pitch key: 0..384, 192 normal.
inline constexpr int16_t kPitchNormal = 192, kPitchMax = 384;
