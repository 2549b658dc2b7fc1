// Buttons and sliders of the GadTools kind. Their state sits in one record
// per gadget under one lock of this unit, which is innermost: it is never
// held while drawing, so the funnel (which calls in with its own lock held)
// and the program's setters cannot wait on each other.
#include "platform/gui/GadTools.h"

#include "platform/gui/GuiInternal.h"

#include <algorithm>
#include <mutex>

namespace gui {
namespace {

using Guard = std::lock_guard<std::mutex>;

// Guards min, max, level, selected and grab of the gadgets. The mutex is not recursive and
// RenderGadget takes it, so a handler must end its own locked scope before it redraws.
std::mutex gGadToolsLock;

constexpr std::int16_t kDefaultMax = 15;
constexpr std::int32_t kMinKnob = 6;
constexpr std::int32_t kLabelGap = 4;

struct GtGadget : Gadget {
    GadgetKind kind = GENERIC_KIND;
    std::string label;
    std::uint32_t placement = 0;
    TextFont *font = nullptr; // opened for this gadget; null: the screen's
    // Under gGadToolsLock:
    std::int16_t min = 0, max = kDefaultMax, level = 0;
    bool selected = false;   // a button held with the pointer over it
    std::int32_t grab = -1;  // a slider's knob held at this offset; -1 not held
};

// Horizontal pixels in the box's coordinates: x0 is the leftmost place of the knob's left edge,
// travel how far that edge can move, knobX where it is now.
struct SliderGeometry {
    std::int32_t x0 = 0, travel = 0, knobX = 0, knobWidth = 0;
};

// Example: left 10, width 104, range 0..15 and level 5 give inner 100, knobWidth max(6, 100 / 16)
// = 6, travel 94, x0 12 and knobX 12 + 5 * 94 / 15 = 43.
SliderGeometry Geometry(const GadgetBox &box, std::int16_t min, std::int16_t max, std::int16_t level) noexcept
{
    SliderGeometry s;
    const std::int32_t inner = std::max(0, box.width - 4);
    const std::int32_t range = std::max(0, max - min);
    s.x0 = box.left + 2;
    // One share of the container per level, but at least kMinKnob and never wider than the
    // container. The + 1 also keeps the divisor from being zero when min equals max; the knob then
    // fills the container.
    s.knobWidth = std::min(inner, std::max(kMinKnob, inner / (range + 1)));
    s.travel = inner - s.knobWidth;
    s.knobX = s.x0 + (range > 0 ? (level - min) * s.travel / range : 0);
    return s;
}

// The inverse of Geometry: turns a wanted left edge of the knob into the nearest level.
std::int16_t LevelAt(const SliderGeometry &s, std::int32_t knobLeft, std::int16_t min, std::int16_t max) noexcept
{
    const std::int32_t range = max - min;
    // Either value at zero leaves the knob nowhere to go, and a zero travel would be divided by
    // below.
    if (range <= 0 || s.travel <= 0)
        return min;
    // Pointers beyond either end count as the end, so the result stays within min..max.
    const std::int32_t pos = std::clamp(knobLeft - s.x0, 0, s.travel);
    // Half the travel is added to round to the nearest level. With the numbers at Geometry, knob
    // edge 43 gives pos 31 and (465 + 47) / 94 = 5, the level it was drawn for; plain division
    // would give 4.
    return std::int16_t(min + (pos * range + s.travel / 2) / s.travel);
}

std::uint16_t Pen(Window &window, DrawInfoPen which) noexcept
{
    return window.screen ? window.screen->drawInfo.pens[which] : DrawInfo{}.pens[which];
}

void DrawLabel(RastPort &rp, const GtGadget &g, const GadgetBox &box, bool inside, std::uint8_t pen) noexcept
{
    if (g.label.empty())
        return;
    // Set before measuring, so that the width and baseline below belong to the font the label is
    // drawn in.
    if (g.font)
        SetFont(&rp, g.font);
    TextFont *font = GetFont(&rp);
    const std::int32_t width = TextLength(&rp, g.label);
    const std::int32_t fontHeight = font ? font->ySize : 8, baseline = font ? font->baseline : 6;
    std::int32_t x = box.left + (box.width - width) / 2;
    // Text is placed by its baseline, not its top. A box at top 20 of height 20 with a font of
    // height 8 and baseline 6 gives 20 + 6 + 6 = 32.
    std::int32_t y = box.top + (box.height - fontHeight) / 2 + baseline;
    // Outside labels replace only one coordinate and stay centred in the other. With several flags
    // set, the first one tested here wins; left is what remains.
    if (!inside) {
        if (g.placement & PLACETEXT_RIGHT) {
            x = box.left + box.width + kLabelGap;
        } else if (g.placement & PLACETEXT_ABOVE) {
            y = box.top - kLabelGap - fontHeight + baseline;
        } else if (g.placement & PLACETEXT_BELOW) {
            y = box.top + box.height + kLabelGap + baseline;
        } else {
            x = box.left - kLabelGap - width;
        }
    }
    SetAPen(&rp, pen);
    SetDrMd(&rp, JAM1);
    Move(&rp, x, y);
    Text(&rp, g.label);
}

// Dots over a disabled gadget, every other pixel, as the system ghosts them.
void Ghost(RastPort &rp, const GadgetBox &box, std::uint8_t pen) noexcept
{
    // Odd rows, counted from the top of the box, start one pixel further right, which makes a
    // checkerboard.
    SetAPen(&rp, pen);
    for (std::int32_t y = box.top; y < box.top + box.height; ++y)
        for (std::int32_t x = box.left + ((y - box.top) & 1); x < box.left + box.width; x += 2)
            WritePixel(&rp, x, y);
}

// Copies the state under the lock and paints from the copy, in layers: background, bevel, knob or
// label, then the ghost dots over them.
void RenderGadget(Window &window, Gadget &gadget) noexcept
{
    auto &g = static_cast<GtGadget &>(gadget);
    if (g.kind == GENERIC_KIND)
        return;
    std::int16_t min, max, level;
    bool selected;
    {
        Guard lock(gGadToolsLock);
        min = g.min;
        max = g.max;
        level = g.level;
        selected = g.selected;
    }
    const GadgetBox box = GadgetBoxOf(window, g);
    if (box.width < 4 || box.height < 4)
        return;
    RastPort rp;
    InitWindowPort(rp, window);
    const bool isButton = g.kind == BUTTON_KIND;
    SetAPen(&rp, std::uint8_t(Pen(window, selected ? FILLPEN : BACKGROUNDPEN)));
    RectFill(&rp, box.left + 2, box.top + 1, box.left + box.width - 3, box.top + box.height - 2);
    DrawBevelBox(&rp, box.left, box.top, box.width, box.height, isButton && selected);
    if (isButton) {
        // Inside unless some flag other than PLACETEXT_IN is set, so a button without flags has
        // its label inside. A slider further down needs PLACETEXT_IN itself.
        DrawLabel(rp, g, box, !(g.placement & ~std::uint32_t(PLACETEXT_IN)),
                  std::uint8_t(Pen(window, selected ? FILLTEXTPEN : TEXTPEN)));
    } else {
        const SliderGeometry s = Geometry(box, min, max, level);
        if (s.knobWidth > 0) {
            SetAPen(&rp, std::uint8_t(Pen(window, FILLPEN)));
            // Both corners belong to the rectangle, hence the - 1: a knob at 43 of width 6 fills
            // columns 43 to 48.
            RectFill(&rp, s.knobX, box.top + 2, s.knobX + s.knobWidth - 1, box.top + box.height - 3);
            if (s.knobWidth >= 4 && box.height >= 6)
                DrawBevelBox(&rp, s.knobX, box.top + 2, s.knobWidth, box.height - 4, false);
        }
        DrawLabel(rp, g, box, (g.placement & PLACETEXT_IN) != 0, std::uint8_t(Pen(window, TEXTPEN)));
    }
    if (g.flags & GFLG_DISABLED)
        Ghost(rp, box, std::uint8_t(Pen(window, BLOCKPEN)));
}

// Returns true only for a slider, the kind that reports its press; a button just shows itself
// selected.
bool Press(Window &window, Gadget &gadget, std::int32_t x, std::int32_t, std::uint16_t &code) noexcept
{
    auto &g = static_cast<GtGadget &>(gadget);
    const GadgetBox box = GadgetBoxOf(window, g);
    {
        Guard lock(gGadToolsLock);
        if (g.kind == BUTTON_KIND) {
            g.selected = true;
        } else if (g.kind == SLIDER_KIND) {
            const SliderGeometry s = Geometry(box, g.min, g.max, g.level);
            if (x >= s.knobX && x < s.knobX + s.knobWidth) {
                // Remembers where on the knob the pointer took hold, so that Drag can move the
                // knob without a jump. The level does not change yet.
                g.grab = x - s.knobX;
            } else {
                const int step = x < s.knobX ? -1 : 1;
                // Computed as int, so a step past the 16-bit limits is clamped before it is
                // narrowed. At either end of the range the step changes nothing.
                g.level = std::int16_t(std::clamp(g.level + step, int(g.min), int(g.max)));
                // The knob is not held after a step, so Drag ignores the slider until a later
                // press lands on the knob.
                g.grab = -1;
            }
            code = std::uint16_t(g.level);
        }
    }
    RenderGadget(window, g);
    return g.kind == SLIDER_KIND;
}

bool Drag(Window &window, Gadget &gadget, std::int32_t x, std::int32_t y, std::uint16_t &code) noexcept
{
    auto &g = static_cast<GtGadget &>(gadget);
    const GadgetBox box = GadgetBoxOf(window, g);
    bool changed = false;
    {
        Guard lock(gGadToolsLock);
        if (g.kind == BUTTON_KIND) {
            const bool over = x >= box.left && y >= box.top && x < box.left + box.width && y < box.top + box.height;
            // A button is redrawn only when the pointer crosses its edge, not on every move.
            changed = over != g.selected;
            g.selected = over;
        } else if (g.kind == SLIDER_KIND && g.grab >= 0) {
            const SliderGeometry s = Geometry(box, g.min, g.max, g.level);
            // x - g.grab is where the knob's left edge would be. LevelAt uses only x0 and travel
            // of the geometry, so the old level does not influence the new one.
            const std::int16_t level = LevelAt(s, x - g.grab, g.min, g.max);
            changed = level != g.level;
            g.level = level;
            code = std::uint16_t(level);
        }
    }
    if (changed)
        RenderGadget(window, g);
    // A button's change is redrawn but not reported; a slider's move is reported only if the level
    // became another one.
    return changed && g.kind == SLIDER_KIND;
}

// Ends the hold wherever the pointer is. A slider always reports its final level, a button only a
// release inside it.
bool Release(Window &window, Gadget &gadget, std::int32_t, std::int32_t, bool inside, std::uint64_t,
             std::uint16_t &code) noexcept
{
    auto &g = static_cast<GtGadget &>(gadget);
    {
        Guard lock(gGadToolsLock);
        g.selected = false;
        g.grab = -1;
        code = g.kind == SLIDER_KIND ? std::uint16_t(g.level) : 0;
    }
    RenderGadget(window, g);
    return g.kind == SLIDER_KIND || (g.kind == BUTTON_KIND && inside);
}

// The address of this table also marks a gadget as one of ours: Ours compares it before casting
// down to GtGadget.
const GadgetClass kGadToolsClass = {Press, Drag, Release, RenderGadget};

// The context head is ours too, of the generic kind.
GtGadget *Ours(Gadget *g) noexcept
{
    return g && g->gadgetClass == &kGadToolsClass ? static_cast<GtGadget *>(g) : nullptr;
}

// Takes the limits first and the level last, so a level given together with new limits is judged
// by the new ones.
void Apply(GtGadget &g, const GadgetAttrs &attrs) noexcept
{
    Guard lock(gGadToolsLock);
    if (attrs.min)
        g.min = *attrs.min;
    if (attrs.max)
        g.max = *attrs.max;
    // std::clamp below requires min <= max. Setting only min to 20 on a 0..15 slider raises max to
    // 20, and the level follows to 20.
    if (g.max < g.min)
        g.max = g.min;
    if (attrs.level)
        g.level = *attrs.level;
    // Runs even when no level was given: narrowing 0..15 to 0..10 brings a level of 12 down to 10.
    g.level = std::clamp(g.level, g.min, g.max);
    if (attrs.disabled)
        g.flags = *attrs.disabled ? std::uint16_t(g.flags | GFLG_DISABLED) : std::uint16_t(g.flags & ~GFLG_DISABLED);
}

} // namespace

// The head keeps GENERIC_KIND, which RenderGadget skips. On failure *glist is left as it was.
Gadget *CreateContext(Gadget **glist) noexcept
{
    if (!glist)
        return nullptr;
    auto *head = new (std::nothrow) GtGadget;
    if (!head)
        return nullptr;
    head->gadgetClass = &kGadToolsClass;
    head->flags = GFLG_DISABLED; // never hit
    *glist = head;
    return head;
}

// The gadget is linked in as the last step, so a failed call leaves the list unchanged.
Gadget *CreateGadget(GadgetKind kind, Gadget *previous, const NewGadget &ng, const GadgetAttrs &attrs) noexcept
{
    if (!previous || !ng.visualInfo)
        return nullptr;
    switch (kind) {
    case BUTTON_KIND:
    case SLIDER_KIND:
        break;
    case GENERIC_KIND:
        return nullptr;
    }
    auto *g = new (std::nothrow) GtGadget;
    if (!g)
        return nullptr;
    // Copying the label can throw, which must not leave a noexcept function. Nothing points at the
    // gadget yet, so deleting it is enough.
    try {
        g->label = ng.gadgetText;
    } catch (...) {
        delete g;
        return nullptr;
    }
    g->kind = kind;
    g->gadgetClass = &kGadToolsClass;
    g->left = ng.left;
    g->top = ng.top;
    g->width = ng.width;
    g->height = ng.height;
    g->gadgetID = ng.gadgetID;
    g->userData = ng.userData;
    g->gadgetType = GTYP_BOOLGADGET;
    g->placement = ng.flags;
    // A slider also asks for the press and for pointer moves, which its GADGETDOWN and MOUSEMOVE
    // messages need; a button asks only for the release.
    if (kind == SLIDER_KIND) {
        g->activation = GACT_RELVERIFY | GACT_IMMEDIATE | GACT_FOLLOWMOUSE;
        if (!(g->placement & (PLACETEXT_LEFT | PLACETEXT_RIGHT | PLACETEXT_ABOVE | PLACETEXT_BELOW | PLACETEXT_IN)))
            g->placement |= PLACETEXT_LEFT;
    } else {
        g->activation = GACT_RELVERIFY;
    }
    if (ng.textAttr)
        g->font = OpenDiskFont(*ng.textAttr);
    // The caller's attributes go through the same corrections as later changes do.
    Apply(*g, attrs);
    // Appended behind whatever the previous gadget already had after it.
    Gadget *last = previous;
    while (last->nextGadget)
        last = last->nextGadget;
    last->nextGadget = g;
    return g;
}

// Gadgets of other classes in the list are stepped over and not freed; they remain their owner's.
void FreeGadgets(Gadget *glist) noexcept
{
    while (glist) {
        // Read before the delete, after which the link is gone.
        Gadget *next = glist->nextGadget;
        if (GtGadget *g = Ours(glist)) {
            // Pairs with the OpenDiskFont in CreateGadget; each gadget holds its own opening of
            // the font.
            CloseFont(g->font);
            delete g;
        }
        glist = next;
    }
}

// Without a window the new values are stored all the same and show at the next drawing.
void GT_SetGadgetAttrs(Gadget *gadget, Window *window, void *, const GadgetAttrs &attrs) noexcept
{
    GtGadget *g = Ours(gadget);
    if (!g)
        return;
    Apply(*g, attrs);
    if (window)
        RenderGadget(*window, *g);
}

GadgetAttrs GT_GetGadgetAttrs(const Gadget *gadget) noexcept
{
    GadgetAttrs attrs;
    // The const_cast only suits the parameter of Ours; nothing is written through the pointer.
    const GtGadget *g = Ours(const_cast<Gadget *>(gadget));
    if (!g || g->kind == GENERIC_KIND)
        return attrs;
    Guard lock(gGadToolsLock);
    if (g->kind == SLIDER_KIND) {
        attrs.min = g->min;
        attrs.max = g->max;
        attrs.level = g->level;
    }
    attrs.disabled = (g->flags & GFLG_DISABLED) != 0;
    return attrs;
}

void RefreshGList(Gadget *gadget, Window *window, void *, std::int32_t count) noexcept
{
    if (!window)
        return;
    // A count of -1 never meets zero on its way down, so the walk ends with the list. Gadgets of
    // any class are drawn, through their own Render.
    for (; gadget && count != 0; gadget = gadget->nextGadget, --count)
        if (gadget->gadgetClass && gadget->gadgetClass->Render)
            gadget->gadgetClass->Render(*window, *gadget);
}

void GT_RefreshWindow(Window *window, void *) noexcept
{
    if (!window)
        return;
    std::vector<Gadget *> gadgets;
    {
        std::lock_guard g(window->lock);
        try {
            // Copied so that the window's lock is not held while drawing. If the copy fails for
            // lack of memory, nothing is drawn.
            gadgets = window->gadgets;
        } catch (...) {
            return;
        }
    }
    for (Gadget *g : gadgets)
        if (g->gadgetClass == &kGadToolsClass)
            RenderGadget(*window, *g);
}

IntuiMessage *GT_GetIMsg(exec::MsgPort *port) noexcept
{
    // The cast is unchecked: the port must carry nothing but IntuiMessages.
    return port ? static_cast<IntuiMessage *>(exec::GetMsg(port)) : nullptr;
}

void GT_ReplyIMsg(IntuiMessage *message) noexcept
{
    if (message)
        exec::ReplyMsg(message);
}

// Each text starts from the port's original font, which is back in place at the end. Pens, draw
// mode and position stay as the last text set them.
void PrintIText(RastPort *rp, const IntuiText *text, std::int32_t left, std::int32_t top) noexcept
{
    if (!rp)
        return;
    TextFont *const saved = GetFont(rp);
    for (; text; text = text->nextText) {
        TextFont *font = text->font ? OpenDiskFont(*text->font) : nullptr;
        SetFont(rp, font ? font : saved);
        TextFont *used = GetFont(rp);
        SetAPen(rp, text->frontPen);
        SetBPen(rp, text->backPen);
        SetDrMd(rp, text->drawMode);
        // topEdge names the top of the letters while drawing starts at the baseline: top 10,
        // topEdge 2 and baseline 6 give y 18.
        Move(rp, left + text->leftEdge, top + text->topEdge + (used ? used->baseline : 0));
        Text(rp, text->text);
        // The port gets its own font back before the opened one is closed, so it never refers to a
        // closed font.
        SetFont(rp, saved);
        CloseFont(font);
    }
}

std::int32_t IntuiTextLength(const IntuiText *text) noexcept
{
    if (!text)
        return 0;
    TextFont *font = text->font ? OpenDiskFont(*text->font) : nullptr;
    TextFont *used = font;
    // There is no port to ask here, so a text without a usable font is measured in the screen's
    // font, or in the built-in one if there is none.
    if (!used) {
        Screen *screen = LockPubScreen("");
        used = screen && screen->drawInfo.font ? screen->drawInfo.font : const_cast<TextFont *>(BuiltinFont());
        UnlockPubScreen(screen);
    }
    const std::int32_t width = FontTextLength(used, text->text);
    CloseFont(font);
    return width;
}

} // namespace gui
