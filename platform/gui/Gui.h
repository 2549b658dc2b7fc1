// Windows, drawing, pens, fonts, screens, input and menus.
//
// A window is an ARGB framebuffer plus its state. Every drawing operation
// writes into framebuffers (or off-screen bitmaps) under the target's own
// lock, so it may be called from any thread. One display thread owns the
// host display: it opens, moves and closes host windows, presents dirty
// framebuffers and turns host input into window messages. Setters called from
// other threads never wait for it.
//
// Colours are 0xAARRGGBB words in host order ("Argb"). Pens are indices into
// a screen's 256-entry colour map. Coordinates are window-relative pixels;
// rectangle corners are inclusive as in the system this layer stands in for.
#pragma once

#include "platform/gui/GuiBitMaps.h"
#include "platform/gui/GuiDrawing.h"
#include "platform/gui/GuiScreens.h"
#include "platform/gui/GuiWindows.h"
#include "platform/gui/GuiMessages.h"
