// The place and size of a system-style window, read from its object while
// it is there and from the stored configuration while it is not.
#pragma once

#include "platform/reaction/Reaction.h"

#include <cstdint>

// The window's left and top into x and y (true); without an object the
// stored place (false). A value the object does not give stays as it was.
bool ReadWindowPosition(reaction::Object *object, int32_t storedX, int32_t storedY, int32_t &x, int32_t &y) noexcept;
// The same for the inner width and height.
bool ReadWindowSize(reaction::Object *object, int32_t storedWidth, int32_t storedHeight, int32_t &width,
                    int32_t &height) noexcept;
// The box of a window about to close into the four stored values.
void StoreWindowBox(reaction::Object *object, int32_t &x, int32_t &y, int32_t &width, int32_t &height) noexcept;
