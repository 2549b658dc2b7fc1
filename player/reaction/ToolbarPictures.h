// The toolbar pictures of the system-style windows: loading them from
// "tbimages:" (all three windows), and for the playlist and Find windows
// which set of names (small or large, for AISS above x.21 or not, or none)
// and their buttons, a picture button or a text button. Main process only.
#pragma once

#include "platform/gui/GuiScreens.h"
#include "platform/reaction/Reaction.h"

#include <cstdint>
#include <string>
#include <string_view>

enum class PictureSet : uint8_t { Small, Large, Small21, Large21, None };

// The set for the AISS version, the ReActionAISS setting and the font
// height the last build measured (0 before any: the small sets).
[[nodiscard]] PictureSet ChoosePictureSet(int32_t aissMajor, int32_t aissMinor, bool reactionAiss,
                                          uint16_t fontHeight) noexcept;
// Pictures load only with an AISS version above 3.10.
[[nodiscard]] bool PicturesLoad(int32_t aissMajor, int32_t aissMinor) noexcept;
// "tbimages:<name>" as a masked bitmap image for the screen; null when the
// name is empty or the picture does not load.
[[nodiscard]] reaction::Object *LoadToolbarPicture(gui::Screen *screen, const char *name) noexcept;

// A toolbar button: with a picture an image button (the label's key as
// activation key, the context menu when given; hint gets the hint text),
// else a text button showing the label (hint left empty). key gets the
// key text either way. Null when it cannot be made.
[[nodiscard]] reaction::Object *MakeToolbarButton(uint16_t id, std::string_view label, reaction::Object *picture,
                                                  reaction::Object *contextMenu, std::string &hint,
                                                  std::string &key) noexcept;

// A pop-up menu: a title row, a bar, then the items with ids 1, 2, ...
[[nodiscard]] reaction::Object *MakePopupMenu(std::string_view title,
                                              std::initializer_list<std::string_view> items) noexcept;
