// GadTools-style gadgets: buttons and sliders drawn by the layer into the
// window's framebuffer, with their input taken through the funnel like any
// other. A list starts with CreateContext; each CreateGadget appends to it;
// the list goes to the window (NewWindow::gadgetList) and is freed with
// FreeGadgets after the window has closed.
//
// Messages: a button sends GADGETUP (code 0) when released over it. A slider
// sends GADGETDOWN when pressed, MOUSEMOVE while dragged whenever its level
// changes, and GADGETUP on release, wherever the pointer is then; the code of
// each is the level (as a 16-bit word) and the message's gadget is the
// slider. Clicking a slider's container beside the knob moves the level one
// step towards the pointer.
#pragma once

#include "platform/gui/Gui.h"

#include <optional>
#include <span>

namespace gui {

enum GadgetKind : std::uint32_t { GENERIC_KIND = 0, BUTTON_KIND = 1, SLIDER_KIND = 11 };

// Where a gadget's label goes (ng_Flags); the default is inside for buttons,
// left of the gadget for sliders.
enum PlaceText : std::uint32_t {
    PLACETEXT_LEFT = 0x0001, PLACETEXT_RIGHT = 0x0002, PLACETEXT_ABOVE = 0x0004,
    PLACETEXT_BELOW = 0x0008, PLACETEXT_IN = 0x0010,
};

// The classes a window needs to hear from these gadgets.
constexpr std::uint32_t BUTTONIDCMP = IDCMP_GADGETUP;
constexpr std::uint32_t SLIDERIDCMP = IDCMP_GADGETUP | IDCMP_GADGETDOWN | IDCMP_MOUSEMOVE;

struct NewGadget {
    std::int16_t left = 0, top = 0, width = 0, height = 0;
    std::string gadgetText;            // the label; empty for none
    const TextAttr *textAttr = nullptr; // null: the screen's font
    std::uint16_t gadgetID = 0;
    std::uint32_t flags = 0; // PLACETEXT_...
    VisualInfo *visualInfo = nullptr;
    void *userData = nullptr;
};

// Attributes of CreateGadget and GT_SetGadgetAttrs; absent ones are left as
// they are (CreateGadget: min 0, max 15, level 0, enabled).
struct GadgetAttrs {
    std::optional<std::int16_t> min{}, max{}, level{}; // sliders; the level stays within min..max
    std::optional<bool> disabled{};
};

// Makes the hidden head of a new list, stores it in *glist and returns it as
// the first "previous" gadget. Null when memory runs out.
[[nodiscard]] Gadget *CreateContext(Gadget **glist) noexcept;
// Makes a gadget of the kind after previous. Null when previous is null (so
// that a chain of calls fails once and stays failed), the visual info is
// missing, the kind is not one of ours, or memory runs out.
[[nodiscard]] Gadget *CreateGadget(GadgetKind kind, Gadget *previous, const NewGadget &newGadget,
                                   const GadgetAttrs &attrs = {}) noexcept;
// Frees a whole list from its head; null is allowed.
void FreeGadgets(Gadget *glist) noexcept;

// Changes a gadget's attributes and, with a window, redraws it there.
void GT_SetGadgetAttrs(Gadget *gadget, Window *window, void *requester, const GadgetAttrs &attrs) noexcept;
// The current attributes of one of our gadgets (all absent for others).
[[nodiscard]] GadgetAttrs GT_GetGadgetAttrs(const Gadget *gadget) noexcept;
// Draws every gadget of ours in the window, labels included.
void GT_RefreshWindow(Window *window, void *requester) noexcept;
// Draws count gadgets of the list from gadget on (-1: to the end).
void RefreshGList(Gadget *gadget, Window *window, void *requester, std::int32_t count) noexcept;

// Messages of a window with these gadgets; they come cooked already, so
// these are GetMsg and ReplyMsg.
[[nodiscard]] IntuiMessage *GT_GetIMsg(exec::MsgPort *port) noexcept;
void GT_ReplyIMsg(IntuiMessage *message) noexcept;
// As GT_GetIMsg, but the messages of the windows in `keep` (null entries
// ignored) stay on the port in their order, for those windows to take
// themselves (windows of the system-style classes sharing the port).
[[nodiscard]] IntuiMessage *GT_GetIMsgExcept(exec::MsgPort *port, std::span<Window *const> keep) noexcept;

// A chain of texts drawn at their top-left corner plus the offset given:
// frontPen, and in JAM2 backPen behind the letters; the font named, or the
// port's own.
struct IntuiText {
    std::uint8_t frontPen = 1, backPen = 0;
    DrawMode drawMode = JAM1;
    std::int16_t leftEdge = 0, topEdge = 0;
    const TextAttr *font = nullptr;
    std::string text{};
    const IntuiText *nextText = nullptr;
};
void PrintIText(RastPort *rp, const IntuiText *text, std::int32_t left, std::int32_t top) noexcept;
// The width of the first text of the chain in its font.
[[nodiscard]] std::int32_t IntuiTextLength(const IntuiText *text) noexcept;

} // namespace gui
