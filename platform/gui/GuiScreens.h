// Screens and the layer's own gadgets (part of Gui.h).
#pragma once

#include "platform/gui/GuiDrawing.h"

namespace gui {

// ---------------------------------------------------------------------------
// Screens

enum DrawInfoPen : unsigned {
    DETAILPEN, BLOCKPEN, TEXTPEN, SHINEPEN, SHADOWPEN, FILLPEN, FILLTEXTPEN, BACKGROUNDPEN,
    HIGHLIGHTTEXTPEN, NUMDRIPENS
};
struct DrawInfo {
    std::uint16_t pens[NUMDRIPENS] = {0, 1, 1, 2, 1, 3, 1, 0, 2};
    TextFont *font = nullptr;
    std::uint16_t depth = 24;
};

struct Screen;
struct VisualInfo;

struct ScreenInfo {
    std::string name;
    std::int32_t width = 0, height = 0, depth = 24;
    std::int32_t mouseX = 0, mouseY = 0; // the pointer, screen coordinates
    std::int32_t barHeight = 0;
    TextFont *font = nullptr; // the screen's font (also its rast port's)
    std::int32_t scale = 1;   // 2 on a high-density display: every metric doubles
    std::uint32_t displayId = 0; // the display mode the screen was opened in
};

// The default public screen (empty name or "Workbench") or a public screen
// opened by name; null when there is none. Every lock needs an unlock.
[[nodiscard]] Screen *LockPubScreen(std::string_view name) noexcept;
void UnlockPubScreen(Screen *screen) noexcept;
[[nodiscard]] ScreenInfo GetScreenInfo(const Screen *screen) noexcept;
[[nodiscard]] ColorMap *GetColorMap(Screen *screen) noexcept;
[[nodiscard]] DrawInfo *GetScreenDrawInfo(Screen *screen) noexcept;
void FreeScreenDrawInfo(Screen *screen, DrawInfo *drawInfo) noexcept;
// Needed before menus; null when its memory cannot be had.
[[nodiscard]] VisualInfo *GetVisualInfo(Screen *screen) noexcept;
void FreeVisualInfo(VisualInfo *visualInfo) noexcept;
void ScreenToFront(Screen *screen) noexcept;

constexpr std::uint32_t INVALID_ID = 0xFFFFFFFFu;
// A display mode for the nominal size and depth; INVALID_ID when none fits.
[[nodiscard]] std::uint32_t BestModeID(std::int32_t width, std::int32_t height, std::int32_t depth) noexcept;

struct NewScreen {
    std::string publicName; // "TARNVALE"; empty for a private screen
    std::string title;
    std::int32_t width = 640, height = 480, depth = 16;
    std::uint32_t displayId = 0;
    bool quiet = true;
    bool sharePens = true;
};
// An own screen. Windows on it become ordinary host windows; it has its own
// colour map. Null when the public name is taken.
[[nodiscard]] Screen *OpenScreen(const NewScreen &newScreen) noexcept;
// False (and nothing closed) while windows are open on it or it is locked.
bool CloseScreen(Screen *screen) noexcept;

// ---------------------------------------------------------------------------
// Gadgets the layer handles itself (close, sizing, plain boolean)

enum GadgetFlags : std::uint16_t {
    GFLG_GADGHNONE = 0x0003, GFLG_RELBOTTOM = 0x0008, GFLG_RELRIGHT = 0x0010,
    GFLG_RELWIDTH = 0x0020, GFLG_RELHEIGHT = 0x0040, GFLG_DISABLED = 0x0100,
};
enum GadgetActivation : std::uint16_t {
    GACT_RELVERIFY = 0x0001, GACT_IMMEDIATE = 0x0002, GACT_FOLLOWMOUSE = 0x0008,
};
enum GadgetType : std::uint16_t {
    GTYP_BOOLGADGET = 0x0001, GTYP_SIZING = 0x0010, GTYP_WDRAGGING = 0x0020,
    GTYP_WDEPTH = 0x0040, GTYP_CLOSE = 0x0080,
};
struct GadgetClass; // the behaviour of the layer's own gadget kinds
// Relative flags make left/top offsets from the right/bottom edge and
// width/height additions to the window's size. nextGadget chains a gadget
// list (CreateContext, CreateGadget); a plain gadget leaves it null.
struct Gadget {
    std::int16_t left = 0, top = 0, width = 0, height = 0;
    std::uint16_t flags = 0, activation = 0, gadgetType = 0, gadgetID = 0;
    void *userData = nullptr;
    Gadget *nextGadget = nullptr;
    const GadgetClass *gadgetClass = nullptr; // set by the layer for its kinds
};

} // namespace gui
