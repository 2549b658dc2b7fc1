// Drawing in the system style: flat faces, thin borders with rounded
// corners, the accent for selection, a 2-pixel focus ring. Everything draws
// through a port of its own over the window's framebuffer, so that the
// program's pen state is never touched.
#include "platform/reaction/ReactionInternal.h"

#include "platform/gui/GuiInternal.h"

#include <algorithm>

namespace reaction {
namespace {

using namespace style;

// Paints a window's tree of objects into its framebuffer and redraws single objects in place
// without leaving traces of their last look. RenderWindow clears the window and walks the tree
// through Draw, which picks a drawing function by class. RenderObject redraws one object, then
// clears and repaints the strips outside its box that its previous draw had reached. Both work
// through a Painter, whose ink box gathers what the draws touched, and InkRecord stores that in
// the object's drawn box for the next repair. Boxes are read here and not set, so layout has to
// come first.
bool InkEmpty(const Box &b) noexcept { return b.width <= 0 || b.height <= 0; }

// The smallest box around both. An empty box adds nothing, not even its position, so gathering can
// start from a default box without stretching the result to 0,0. {10,10,5,5} with {20,12,10,10}
// gives {10,10,20,12}.
Box InkUnion(const Box &a, const Box &b) noexcept
{
    if (InkEmpty(a))
        return b;
    if (InkEmpty(b))
        return a;
    const std::int32_t left = std::min(a.left, b.left), top = std::min(a.top, b.top);
    return {left, top, std::max(a.left + a.width, b.left + b.width) - left,
            std::max(a.top + a.height, b.top + b.height) - top};
}

// Boxes that merely touch do not overlap: {0,0,10,10} and {10,0,5,5} have left 10 and right 10, so
// the result is the default empty box.
Box InkIntersection(const Box &a, const Box &b) noexcept
{
    const std::int32_t left = std::max(a.left, b.left), top = std::max(a.top, b.top);
    const std::int32_t right = std::min(a.left + a.width, b.left + b.width);
    const std::int32_t bottom = std::min(a.top + a.height, b.top + b.height);
    if (right <= left || bottom <= top)
        return {};
    return {left, top, right - left, bottom - top};
}

// The drawing state for one pass over a window. limit holds for the Painter's whole life, while
// Clip sets a narrower area for a while. Clips do not stack: a new Clip replaces the one before,
// and Unclip goes back to limit.
struct Painter {
    gui::RastPort rp;
    gui::TextFont *font = nullptr;
    Box limit; // empty: the whole window
    Box clip;  // the draw's own clip, empty for none
    Box ink;   // where the draws reached
    // The window must be open: its data and its gui window are dereferenced unchecked, so callers
    // test both first. Unclip at the end is what puts limit into force on the port.
    explicit Painter(Object &windowObject, const Box &within = {}) noexcept : limit(within)
    {
        gui::InitWindowPort(rp, *windowObject.window->window);
        font = windowObject.window->font;
        if (font)
            gui::SetFont(&rp, font);
        gui::SetDrMd(&rp, gui::JAM1);
        Unclip();
    }
    // Ink is cut to the current clip but not to limit. That does no harm, because InkRecord does
    // not store the ink of a limited draw.
    void Mark(const Box &b) noexcept { ink = InkUnion(ink, InkEmpty(clip) ? b : InkIntersection(b, clip)); }
    // An empty box is dropped before it can mark ink or touch the pen, so callers may pass
    // computed sizes that came out zero or negative. RectFill takes inclusive corners, hence the
    // -1.
    void Fill(const Box &b, gui::Argb c) noexcept
    {
        if (b.width <= 0 || b.height <= 0)
            return;
        Mark(b);
        gui::SetAPenColor(&rp, c);
        gui::RectFill(&rp, b.left, b.top, b.left + b.width - 1, b.top + b.height - 1);
    }
    // A face with rounded corners (the corner pixels keep the background).
    void Face(const Box &b, gui::Argb c, gui::Argb behind) noexcept
    {
        Fill(b, c);
        Corners(b, behind);
    }
    // Repaints the corner pixels in the colour behind, mirroring each cut into all four corners. A
    // box smaller than two radii stays square, as the cuts would meet.
    void Corners(const Box &b, gui::Argb behind) noexcept
    {
        if (b.width < 2 * kRadius || b.height < 2 * kRadius)
            return;
        gui::SetAPenColor(&rp, behind);
        static constexpr std::int32_t kCut[kRadius.base] = {3, 1, 1, 0}; // pixels cut from each row at 1x
        const std::int32_t scale = Scale();
        // At scale 2 the radius is 8 rows: rows 0 and 1 lose 3 * 2 = 6 pixels at each end, rows 2
        // to 5 lose 2, and rows 6 and 7 none. Dividing r by the scale finds the row of the 1x
        // table.
        for (std::int32_t r = 0; r < kRadius; ++r)
            for (std::int32_t i = 0; i < kCut[r / scale] * scale; ++i) {
                gui::WritePixel(&rp, b.left + i, b.top + r);
                gui::WritePixel(&rp, b.left + b.width - 1 - i, b.top + r);
                gui::WritePixel(&rp, b.left + i, b.top + b.height - 1 - r);
                gui::WritePixel(&rp, b.left + b.width - 1 - i, b.top + b.height - 1 - r);
            }
    }
    // thickness 0: the thin line of the scale.
    void Outline(const Box &b, gui::Argb c, std::int32_t thickness = 0) noexcept
    {
        if (thickness <= 0)
            thickness = Px(1);
        Mark(b);
        // A thick outline is a set of one-pixel rings, each one pixel further in. A 20 by 10 box
        // with thickness 2 gets rings of 20 by 10 and 18 by 8, so the outline never grows past the
        // box.
        for (std::int32_t t = 0; t < thickness; ++t) {
            const Box r{b.left + t, b.top + t, b.width - 2 * t, b.height - 2 * t};
            if (r.width <= 0 || r.height <= 0)
                return;
            // The straight sides stop two pixels short of the corners, and one pixel set
            // diagonally joins them. For a ring 20 wide at left 0, the top side covers 2 to 17 and
            // the joining pixels sit at 1 and 18 on the next row.
            Fill({r.left + 2, r.top, r.width - 4, 1}, c);
            Fill({r.left + 2, r.top + r.height - 1, r.width - 4, 1}, c);
            Fill({r.left, r.top + 2, 1, r.height - 4}, c);
            Fill({r.left + r.width - 1, r.top + 2, 1, r.height - 4}, c);
            // Set again because a Fill of an empty side returns without setting the pen, as
            // happens in a ring four pixels wide or high.
            gui::SetAPenColor(&rp, c);
            gui::WritePixel(&rp, r.left + 1, r.top + 1);
            gui::WritePixel(&rp, r.left + r.width - 2, r.top + 1);
            gui::WritePixel(&rp, r.left + 1, r.top + r.height - 2);
            gui::WritePixel(&rp, r.left + r.width - 2, r.top + r.height - 2);
        }
    }
    // Measures in the font set on the port, while Height and Baseline read the font field. Code
    // that changes the font for a whole text must change both, as DrawButton does.
    std::int32_t Width(std::string_view text) noexcept { return gui::TextLength(&rp, text); }
    // Without a font, a height of 10 and a baseline of 8 keep the position sums usable.
    std::int32_t Height() const noexcept { return font ? font->ySize : 10; }
    std::int32_t Baseline() const noexcept { return font ? font->baseline : 8; }
    // Text with its "_" key letter underlined, at the top-left corner x,y.
    void Label(std::string_view text, std::int32_t x, std::int32_t y, gui::Argb c) noexcept
    {
        char key = 0;
        // The index is taken in the raw text, yet fits the stripped one, because nothing before
        // the first "_" is removed. In "Save _as" it is 5, and character 5 of "Save as" is the "a"
        // to underline.
        std::size_t keyAt = text.find('_');
        const std::string shown = StripUnderscore(text, &key);
        gui::SetAPenColor(&rp, c);
        gui::Move(&rp, x, y + Baseline());
        gui::Text(&rp, shown);
        MarkText(shown, x, y + Baseline());
        // The key stays 0 when the sole "_" ends the text. It is then shown as a character, and
        // nothing is underlined.
        if (key && keyAt != std::string_view::npos) {
            const std::int32_t ux = x + Width(std::string_view(shown).substr(0, keyAt));
            const std::int32_t uw = Width(std::string_view(shown).substr(keyAt, 1));
            Fill({ux, y + Baseline() + Px(1), uw, Px(1)}, c);
        }
    }
    // The width is that of the text without its key mark, since that is what Label shows. A text
    // wider than the box hangs out evenly: 50 pixels in a box of 40 start 5 left of it, and the
    // ink record takes note of that.
    void Centred(std::string_view text, const Box &b, gui::Argb c) noexcept
    {
        const std::int32_t w = Width(StripUnderscore(text, nullptr));
        Label(text, b.left + (b.width - w) / 2, b.top + (b.height - Height()) / 2, c);
    }
    // Where the text's glyphs reach, overhangs included, from the pen at x on the baseline.
    void MarkText(std::string_view text, std::int32_t x, std::int32_t baseline) noexcept
    {
        // The extent is relative to the pen and has inclusive edges, so a width is maxX - minX +
        // 1. The plain text length would miss glyphs that lean past their advance.
        const gui::TextExtentInfo e = gui::TextExtent(&rp, text);
        Mark({x + e.minX, baseline + e.minY, e.maxX - e.minX + 1, e.maxY - e.minY + 1});
    }
    // The port gets the part of b inside limit, but clip keeps b itself, which is what Mark cuts
    // the ink to.
    void Clip(const Box &b) noexcept
    {
        clip = b;
        const Box c = InkEmpty(limit) ? b : InkIntersection(b, limit);
        gui::SetClip(&rp, c.left, c.top, c.left + c.width - 1, c.top + c.height - 1);
    }
    void Unclip() noexcept
    {
        clip = {};
        if (InkEmpty(limit))
            gui::ClearClip(&rp);
        else
            gui::SetClip(&rp, limit.left, limit.top, limit.left + limit.width - 1, limit.top + limit.height - 1);
    }
};

// Keeps where an object's draw reached (its box, and what went past it: a
// focus ring, a glyph's overhang, a text wider than the box), so that its
// next draw in place takes all of it away. A draw limited to an area sees
// only part of it and keeps what was known.
class InkRecord {
public:
    // Sets aside the ink gathered so far and starts from nothing, so that the object's own reach
    // can be told apart from that of objects drawn before it with the same Painter.
    InkRecord(Painter &p, Object &o) noexcept : p_(p), o_(o), outer_(p.ink) { p.ink = {}; }
    // Runs on every return path of Draw, after the children have drawn. Adding the ink back to the
    // outer one makes a layout's drawn box cover its children's as well.
    ~InkRecord()
    {
        if (InkEmpty(p_.limit))
            o_.drawn = InkUnion(p_.ink, o_.box);
        p_.ink = InkUnion(outer_, p_.ink);
    }
    InkRecord(const InkRecord &) = delete;
    InkRecord &operator=(const InkRecord &) = delete;

private:
    Painter &p_;
    Object &o_;
    Box outer_;
};

gui::Argb TextColour(const Object &o) noexcept { return o.disabled ? kDisabled : kText; }

// Focus is held once per window, so an object compares itself with it. An object without an owner,
// or whose owner has no window data, is never focused.
bool Focused(const Object &o) noexcept
{
    return o.owner && o.owner->window && o.owner->window->focus == &o;
}

// The program's bitmap goes before a picture loaded from a file. The size set by the program
// applies to its own bitmap alone and is capped at the real one: a width of 64 on a bitmap 48 wide
// draws 48. Without pixels nothing is drawn.
void DrawBitmap(Painter &p, Object &img, std::int32_t x, std::int32_t y) noexcept
{
    const gui::BitMap *bm = img.appBitMap ? img.appBitMap : img.picture.get();
    if (!bm || bm->pixels.empty())
        return;
    const std::int32_t w = img.appBitMap && img.bmWidth > 0 ? std::min(img.bmWidth, bm->width) : bm->width;
    const std::int32_t h = img.appBitMap && img.bmHeight > 0 ? std::min(img.bmHeight, bm->height) : bm->height;
    // Marked by hand, because neither the blit nor WritePixel goes through Fill. A masked image
    // counts with its whole rectangle, transparent pixels included.
    p.Mark({x, y, w, h});
    if (!img.masking) {
        gui::BltBitMapRastPort(bm, 0, 0, &p.rp, x, y, w, h);
        return;
    }
    // Masked: transparent pixels keep what is behind them.
    const std::int32_t stride = bm->bytesPerRow / 4;
    for (std::int32_t row = 0; row < h; ++row)
        for (std::int32_t col = 0; col < w; ++col) {
            const gui::Argb px = bm->pixels[std::size_t(row) * std::size_t(stride) + std::size_t(col)];
            // There is no blending: a pixel with alpha 0x80 or more is drawn as it is, one below
            // that is left out. Rows are stepped by stride, which may be larger than the width.
            if ((px >> 24) >= 0x80) {
                gui::SetAPenColor(&p.rp, px);
                gui::WritePixel(&p.rp, x + col, y + row);
            }
        }
}

// A read-only field takes the window's colour for its face, so it does not look like a place to
// type.
void DrawField(Painter &p, const Object &o, const Box &b) noexcept
{
    p.Face(b, o.readOnly ? kWindow : kView, kWindow);
    p.Outline(b, Focused(o) ? kAccent : kBorder, Focused(o) ? kFocus : 1);
}

// Draws a one-line field in b, which for a GetFile is less than the object's box. It also corrects
// the object's cursor and scroll, which is why the object is not const.
void DrawString(Painter &p, Object &o, const Box &b) noexcept
{
    DrawField(p, o, b);
    const Box inner{b.left + kPad, b.top, b.width - 2 * kPad, b.height};
    const std::string &t = o.text;
    // The text may have become shorter since the cursor was set. As scroll is then held at or
    // below the cursor, the substr calls below stay within the text; one past the end would throw
    // out of a noexcept function.
    o.cursor = std::clamp(o.cursor, 0, std::int32_t(t.size()));
    // Keep the cursor in view while editing; else show from the first character.
    if (!Focused(o))
        o.scroll = 0;
    // A cursor that moved left of the view pulls the view back to it.
    o.scroll = std::min(o.scroll, o.cursor);
    // Drops characters from the left until the run up to the cursor fits, with 2 pixels spared for
    // the cursor line. With 8-pixel glyphs, an inner width of 82 and the cursor at 12, scroll
    // stops at 2, where 80 pixels remain.
    while (Focused(o) && o.scroll < o.cursor && p.Width(std::string_view(t).substr(std::size_t(o.scroll), std::size_t(o.cursor - o.scroll))) > inner.width - 2)
        ++o.scroll;
    const std::string_view shown = std::string_view(t).substr(std::size_t(o.scroll));
    const std::int32_t y = b.top + (b.height - p.Height()) / 2;
    std::int32_t x = inner.left;
    // Right alignment rests while the field has focus. The max keeps the start of the text in view
    // when it is wider than the field.
    if (o.rightJustify && !Focused(o))
        x = std::max(inner.left, inner.left + inner.width - p.Width(shown));
    p.Clip(inner);
    gui::SetAPenColor(&p.rp, TextColour(o));
    gui::Move(&p.rp, x, y + p.Baseline());
    // Not marked as ink: the clip keeps the glyphs inside the field, which DrawField has marked
    // already.
    gui::Text(&p.rp, shown);
    const bool selection = Focused(o) && o.anchor >= 0 && o.anchor != o.cursor;
    if (selection) {
        // The selected run again, light on the accent.
        const std::int32_t from = std::clamp(std::min(o.anchor, o.cursor), o.scroll, std::int32_t(t.size()));
        // The anchor may lie on either side of the cursor, and what is scrolled off to the left is
        // cut away. Anchor 2, cursor 9 and scroll 4 give a run from 4 to 9 that begins at x.
        const std::int32_t to = std::clamp(std::max(o.anchor, o.cursor), from, std::int32_t(t.size()));
        const std::string_view run = std::string_view(t).substr(std::size_t(from), std::size_t(to - from));
        const std::int32_t sx = x + p.Width(shown.substr(0, std::size_t(from - o.scroll)));
        p.Fill({sx, y, p.Width(run), p.Height()}, kAccent);
        gui::SetAPenColor(&p.rp, kOnAccent);
        gui::Move(&p.rp, sx, y + p.Baseline());
        gui::Text(&p.rp, run);
    }
    // A selection takes the place of the cursor line, and a read-only field has none.
    if (Focused(o) && !o.readOnly && !selection) {
        const std::int32_t cx = x + p.Width(shown.substr(0, std::size_t(o.cursor - o.scroll)));
        p.Fill({cx, y, Px(1), p.Height()}, kText);
    }
    p.Unclip();
}

// Pressed and selected look alike and win over hover.
void DrawButton(Painter &p, Object &o) noexcept
{
    const Box &b = o.box;
    const gui::Argb face = o.pressed || o.selected ? kPressed : o.hover ? kHover : kFace;
    p.Face(b, face, kWindow);
    p.Outline(b, kBorder);
    // The image is the caller's to dispose and may be gone by now, so it is checked first. A dead
    // image makes the button fall back to its text.
    if (o.image && Alive(o.image)) {
        const Size s = MinSize(*o.image);
        DrawBitmap(p, *o.image, b.left + (b.width - s.width) / 2, b.top + (b.height - s.height) / 2);
    } else if (o.font) {
        // A button with a font of its own (a symbol font) draws in it.
        gui::TextFont *was = p.font;
        // The field and the port change together, so that Centred takes width, height and baseline
        // from the same font. Both go back afterwards, as the next objects share this Painter.
        p.font = o.font;
        gui::SetFont(&p.rp, o.font);
        p.Centred(o.text, b, TextColour(o));
        p.font = was;
        if (was)
            gui::SetFont(&p.rp, was);
    } else {
        p.Centred(o.text, b, TextColour(o));
    }
    if (Focused(o))
        p.Outline(b, kAccent, kFocus);
}

void DrawCheckBox(Painter &p, Object &o) noexcept
{
    const Box &b = o.box;
    // The check square keeps its size whatever the height of the object and is centred in it: at
    // 1x, a box 24 high leaves 4 pixels above.
    const Box box{b.left, b.top + (b.height - kCheck) / 2, kCheck, kCheck};
    p.Face(box, o.selected ? kAccent : kView, kWindow);
    p.Outline(box, o.selected ? kAccent : kBorder);
    if (o.selected) {
        // A tick of two strokes, 2 pixels thick at 1x.
        gui::SetAPenColor(&p.rp, kOnAccent);
        // The same two strokes are drawn repeatedly, shifted down and across, to give them weight:
        // 2 passes at 1x and 2 * 4 = 8 at 2x.
        for (std::int32_t dx = 0; dx < Px(1); ++dx)
            for (std::int32_t t = 0; t < Px(2); ++t) {
                gui::Move(&p.rp, box.left + Px(4) + dx, box.top + Px(8) + t);
                gui::Draw(&p.rp, box.left + Px(7) + dx, box.top + Px(11) + t);
                gui::Draw(&p.rp, box.left + Px(12) + dx, box.top + Px(5) + t);
            }
    }
    // The ring lies outside the square, at 1x 20 pixels wide around 16 and starting 2 to the left.
    // It can pass the object's box, and the strip repair in RenderObject takes it away when focus
    // goes.
    if (Focused(o))
        p.Outline({box.left - kFocus, box.top - kFocus, kCheck + 2 * kFocus, kCheck + 2 * kFocus}, kAccent, kFocus);
    if (!o.text.empty())
        p.Label(o.text, box.left + kCheck + kSpacing, b.top + (b.height - p.Height()) / 2, TextColour(o));
}

void DrawSlider(Painter &p, Object &o) noexcept
{
    // In a horizontal slider the level text is centred in a column of levelWidth at the right end,
    // so the track stays put as the text changes length. In a vertical one it stands above the
    // track.
    const std::string level = LevelText(o);
    if (!level.empty()) {
        const std::int32_t w = p.Width(level);
        if (o.vertical)
            p.Label(level, o.box.left + (o.box.width - w) / 2, o.box.top, kText);
        else
            p.Label(level, o.box.left + o.box.width - o.levelWidth + (o.levelWidth - w) / 2,
                    o.box.top + (o.box.height - p.Height()) / 2, kText);
    }
    const Box knob = SliderKnob(o);
    Box track;
    if (o.vertical) {
        // The room set aside for the level text, here and in the horizontal case, must match what
        // SliderKnob reserves, or the knob would run off its track.
        const std::int32_t top = level.empty() ? o.box.top : o.box.top + p.Height() + kSpacing;
        track = {o.box.left + (o.box.width - kTrack) / 2, top, kTrack, o.box.top + o.box.height - top};
    } else {
        const std::int32_t lw = level.empty() ? 0 : o.levelWidth + kSpacing;
        track = {o.box.left, o.box.top + (o.box.height - kTrack) / 2, o.box.width - lw, kTrack};
    }
    p.Fill(track, kBorder);
    // The knob goes over the track, so the order matters. A grab of 0 or more means it is being
    // dragged.
    p.Face(knob, o.disabled ? kFace : (o.grab >= 0 ? kPressed : kView), kWindow);
    p.Outline(knob, Focused(o) ? kAccent : kBorder, Focused(o) ? kFocus : 1);
}

void DrawScroller(Painter &p, Object &o) noexcept
{
    p.Fill(o.box, kWindow);
    // The track the knob runs on, as a slider's: without it a lone knob
    // does not read as a scroller.
    const Box track = o.vertical ? Box{o.box.left + (o.box.width - kTrack) / 2, o.box.top, kTrack, o.box.height}
                                 : Box{o.box.left, o.box.top + (o.box.height - kTrack) / 2, o.box.width, kTrack};
    p.Fill(track, kBorder);
    const Box knob = ScrollerKnob(o);
    p.Face(knob, o.grab >= 0 ? kSecondary : kBorder, kWindow);
}

void DrawList(Painter &p, Object &o) noexcept
{
    // A source that cannot be read now keeps the picture it gave last.
    const SourceHold hold(o);
    // Leaving before the first fill is what keeps the old picture.
    if (!hold.held())
        return;
    const ListGeometry g = ListGeometryOf(o);
    p.Fill(o.box, kView);
    p.Outline(o.box, Focused(o) ? kAccent : kBorder, Focused(o) ? kFocus : 1);
    const std::int32_t rh = RowHeight(o);
    // Column widths: fixed ones as given for their text, the cell's padding
    // on top; the rest shared by weight.
    std::vector<std::int32_t> widths(std::max<std::size_t>(1, o.columns.size()));
    if (o.columns.empty()) {
        widths[0] = g.body.width;
    } else {
        std::int32_t fixed = 0, weight = 0;
        // A weight below 1 counts as 1, so a column given no width still gets a share.
        for (const ColumnInfo &c : o.columns)
            c.fixedWidth ? fixed += Px(c.width) + 2 * kPad : weight += std::max(1, c.width);
        // Weighted columns share what the fixed ones leave. At 1x, a body of 400 with one fixed
        // column of 100 leaves 400 - 112 = 288, which weights 1 and 3 split into 72 and 216.
        for (std::size_t i = 0; i < o.columns.size(); ++i)
            widths[i] = o.columns[i].fixedWidth ? Px(o.columns[i].width) + 2 * kPad
                                                : (g.body.width - fixed) * std::max(1, o.columns[i].width) / std::max(1, weight);
        // Fitted columns are as wide as their widest text; the last takes the rest.
        if (o.autoFit && !o.source) {
            std::int32_t used = 0;
            for (std::size_t i = 0; i + 1 < widths.size(); ++i) {
                std::int32_t w = 0;
                // All rows are measured, not just those in view, so the columns do not shift while
                // scrolling. The cost grows with the list. A list with a source is left out of
                // this and keeps its widths by weight.
                for (std::int32_t row = 0; row < ListRows(o); ++row)
                    w = std::max(w, p.Width(ListText(o, row, i)));
                widths[i] = w + 2 * kPad;
                used += widths[i];
            }
            // May come to 0 when the fitted columns fill the body; it is never negative.
            widths.back() = std::max(0, g.body.width - used);
        }
    }
    // Only the rows in view are drawn.
    const std::int32_t end = std::min<std::int32_t>(ListRows(o), o.top + g.rows + 1);
    for (std::int32_t row = o.top; row < end; ++row) {
        const Box rb{g.body.left, g.body.top + (row - o.top) * rh, g.body.width, rh};
        // A row's selected state is not enough for the highlight: unless the list shows selections
        // or allows several, the row must also be the current one.
        const bool sel = ListSelected(o, row) && (o.showSelected || o.multiSelect || row == o.selectedRow);
        // Set again for each row, since the last one ended with Unclip. It keeps the highlight of
        // a cut row inside the border.
        p.Clip({g.body.left, g.body.top, g.body.width, g.body.height});
        if (sel)
            p.Fill(rb, kAccent);
        std::int32_t x = rb.left;
        for (std::size_t col = 0; col < widths.size(); ++col) {
            const std::string_view text = ListText(o, row, col);
            if (!text.empty()) {
                const Box cell{x + kPad, rb.top, widths[col] - 2 * kPad, rh};
                const std::int64_t justify = ListJustify(o, row, col);
                const std::int32_t tw = p.Width(text);
                // A text wider than its cell loses the end when left-aligned, but the start when
                // right-aligned: 70 pixels in a cell of 50 begin 20 to the left of it, outside the
                // clip.
                const std::int32_t tx = justify == LCJ_RIGHT ? cell.left + cell.width - tw
                                        : justify == LCJ_CENTRE ? cell.left + (cell.width - tw) / 2
                                                                : cell.left;
                // The cell within the body: a row the lower edge cuts stays inside.
                const std::int32_t right = std::min(cell.left + cell.width, g.body.left + g.body.width);
                const std::int32_t bottom = std::min(cell.top + cell.height, g.body.top + g.body.height);
                // Takes the place of the row's clip and keeps a long text from running into the
                // next column. The highlight had to be filled before this.
                p.Clip({cell.left, cell.top, right - cell.left, bottom - cell.top});
                gui::SetAPenColor(&p.rp, sel ? kOnAccent : TextColour(o));
                gui::Move(&p.rp, tx, rb.top + (rh - p.Height()) / 2 + p.Baseline());
                gui::Text(&p.rp, text);
            }
            x += widths[col];
        }
        p.Unclip();
    }
    if (o.verticalProp) {
        p.Fill(g.bar, kWindow);
        p.Face(g.knob, o.grab >= 0 ? kSecondary : kBorder, kWindow);
    }
}

void DrawTextEditor(Painter &p, Object &o) noexcept
{
    DrawField(p, o, o.box);
    const Box inner{o.box.left + kPad, o.box.top + kPad, o.box.width - 2 * kPad, o.box.height - 2 * kPad};
    p.Clip(inner);
    std::int32_t line = 0;
    std::size_t start = 0;
    // The test allows start to equal the size, so an empty text, or one that ends in a line break,
    // still has a last empty line. For "a\nb" the starts are 0 and 2, then 4 ends the loop.
    while (start <= o.text.size()) {
        std::size_t end = o.text.find('\n', start);
        if (end == std::string::npos)
            end = o.text.size();
        // Lines above top are counted but not drawn. Those past the lower edge are still sent to
        // the port, where the clip drops them. Long lines are cut and not wrapped.
        if (line >= o.top) {
            gui::SetAPenColor(&p.rp, kText);
            gui::Move(&p.rp, inner.left, inner.top + (line - o.top) * p.Height() + p.Baseline());
            gui::Text(&p.rp, std::string_view(o.text).substr(start, end - start));
        }
        ++line;
        start = end + 1;
    }
    p.Unclip();
}

void DrawChooser(Painter &p, Object &o) noexcept
{
    const Box &b = o.box;
    p.Face(b, o.pressed ? kPressed : o.hover ? kHover : kFace, kWindow);
    p.Outline(b, Focused(o) ? kAccent : kBorder, Focused(o) ? kFocus : 1);
    // A selected row of -1, or one past the end of the list, leaves the face without text. The
    // cast relies on the labels of a chooser being ChooserNode records.
    if (o.selectedRow >= 0 && std::size_t(o.selectedRow) < o.rows.size())
        p.Label(static_cast<ChooserNode *>(o.rows[std::size_t(o.selectedRow)])->text, b.left + kPad,
                b.top + (b.height - p.Height()) / 2, TextColour(o));
    // A small downward arrow at the right.
    const std::int32_t ax = b.left + b.width - b.height / 2 - Px(4), ay = b.top + b.height / 2 - Px(2);
    // Rows of one pixel, each two narrower than the last: at 1x the widths are 8, 6, 4 and 2.
    for (std::int32_t i = 0; i < Px(4); ++i)
        p.Fill({ax + i, ay + i, Px(8) - 2 * i, 1}, TextColour(o));
}

void DrawClickTab(Painter &p, Object &o) noexcept
{
    const std::int32_t th = p.Height() + Px(12);
    if (o.pageGroup && Alive(o.pageGroup)) {
        // The page frame starts one pixel above the lower edge of the tabs, so both share a line.
        // With tabs 28 high it begins at 27. The tabs are drawn after it and cover their part.
        const Box frame{o.box.left, o.box.top + th - 1, o.box.width, o.box.height - th + 1};
        p.Outline(frame, kBorder);
    }
    std::int32_t x = o.box.left;
    for (std::size_t i = 0; i < o.rows.size(); ++i) {
        const std::string &text = static_cast<ClickTabNode *>(o.rows[i])->text;
        const Box tab{x, o.box.top, p.Width(StripUnderscore(text, nullptr)) + 2 * kEdge, th};
        const bool current = std::int32_t(i) == o.page;
        p.Fill(tab, current ? kWindow : kFace);
        p.Outline(tab, kBorder);
        // Wipes the lower line of the current tab between its side borders, so that the tab opens
        // into its page.
        if (current)
            p.Fill({tab.left + 1, tab.top + tab.height - 1, tab.width - 2, 1}, kWindow);
        if (current)
            p.Fill({tab.left + 2, tab.top + 1, tab.width - 4, kFocus}, kAccent);
        p.Centred(text, tab, TextColour(o));
        x += tab.width;
    }
}

void DrawFrame(Painter &p, Object &o) noexcept
{
    const std::int32_t th = o.frameTitle.empty() ? 0 : p.Height();
    const std::int32_t outer = Px(o.spaceOuter);
    // The frame is lowered by half the title's height, so that its top line runs through the
    // middle of the title. At 1x with an outer space of 4 and a title 16 high, the title covers 4
    // to 20 and the line lies at 12.
    const Box frame{o.box.left + outer, o.box.top + outer + th / 2, o.box.width - 2 * outer,
                    o.box.height - 2 * outer - th / 2};
    p.Outline(frame, kBorder);
    if (th) {
        const std::int32_t w = p.Width(o.frameTitle);
        // Cuts a gap into the frame's line, at 1x 2 pixels wider than the title on both sides. It
        // has to come after the outline and before the text.
        p.Fill({frame.left + 2 * kPad - Px(2), o.box.top + outer, w + Px(4), th}, kWindow);
        p.Label(o.frameTitle, frame.left + 2 * kPad, o.box.top + outer, kSecondary);
    }
}

// Draws the object and what it holds, with the record covering the children too. Not every class
// clears its box, so RenderWindow and RenderObject fill the background beforehand.
void Draw(Painter &p, Object &o) noexcept
{
    const InkRecord record(p, o);
    switch (o.cls) {
    case ClassId::Layout: case ClassId::Page:
        if (o.framed)
            DrawFrame(p, o);
        if (o.cls == ClassId::Page) {
            // A page set draws its current child alone. An index out of range, or a child without
            // an object, leaves the area blank.
            if (o.page >= 0 && std::size_t(o.page) < o.children.size() && o.children[std::size_t(o.page)].object)
                Draw(p, *o.children[std::size_t(o.page)].object);
            return;
        }
        for (Child &c : o.children) {
            if (c.object)
                Draw(p, *c.object);
            if (c.label)
                Draw(p, *c.label);
        }
        return;
    case ClassId::Space: return; // the program draws there
    case ClassId::Label: {
        p.Fill(o.box, kWindow);
        // Child labels stand right-aligned against their gadget; the lines of
        // a requester's body read from the left.
        const std::int32_t x = o.plain ? o.box.left : o.box.left + std::max(0, o.box.width - LabelWidth(o));
        const std::int32_t y = o.box.top + (o.box.height - p.Height()) / 2;
        const gui::Argb c = o.disabled ? kDisabled : kText;
        // Text with style codes, and the plain lines of a requester's body, go by runs below,
        // where "_" has no special meaning.
        if (!o.plain && o.text.find('\033') == std::string::npos) {
            p.Label(o.text, x, y, c);
            return;
        }
        std::int32_t at = x;
        for (const TextRun &run : SplitRuns(o.text)) {
            // The port's font changes but p.font does not: Width measures each run in its own
            // face, while all runs keep the baseline of the window's font and so stand on one
            // line.
            gui::SetFont(&p.rp, run.bold ? BoldFontOf(o) : FontOf(o));
            gui::SetAPenColor(&p.rp, c);
            gui::Move(&p.rp, at, y + p.Baseline());
            gui::Text(&p.rp, run.text);
            at += p.Width(run.text);
        }
        // The Painter goes on to other objects, which would otherwise be drawn in the last run's
        // font.
        if (p.font)
            gui::SetFont(&p.rp, p.font);
        return;
    }
    case ClassId::Bitmap: DrawBitmap(p, o, o.box.left, o.box.top); return;
    case ClassId::Button: DrawButton(p, o); return;
    case ClassId::CheckBox: p.Fill(o.box, kWindow); DrawCheckBox(p, o); return;
    case ClassId::Slider: p.Fill(o.box, kWindow); DrawSlider(p, o); return;
    case ClassId::String: case ClassId::Integer: DrawString(p, o, o.box); return;
    case ClassId::GetFile: {
        // The button at the right is as wide as it is high. At 1x, a box of 200 by 24 splits into
        // a field of 170, a gap of 6 and a button of 24.
        const std::int32_t bw = o.box.height;
        DrawString(p, o, {o.box.left, o.box.top, o.box.width - bw - kSpacing, o.box.height});
        const Box b{o.box.left + o.box.width - bw, o.box.top, bw, o.box.height};
        p.Face(b, o.pressed ? kPressed : kFace, kWindow);
        p.Outline(b, kBorder);
        p.Centred("...", b, TextColour(o));
        return;
    }
    case ClassId::TextEditor: DrawTextEditor(p, o); return;
    case ClassId::Chooser: DrawChooser(p, o); return;
    case ClassId::Scroller: DrawScroller(p, o); return;
    case ClassId::ListBrowser: DrawList(p, o); return;
    case ClassId::ClickTab:
        p.Fill(o.box, kWindow);
        DrawClickTab(p, o);
        if (o.pageGroup && Alive(o.pageGroup))
            Draw(p, *o.pageGroup);
        return;
    case ClassId::Window: case ClassId::Requester: case ClassId::Arexx: case ClassId::PopupMenu:
    case ClassId::Menu:
        return;
    }
}

// The parts of area outside box: up to four strips.
std::vector<Box> InkOutside(const Box &area, const Box &box) noexcept
{
    std::vector<Box> out;
    if (InkEmpty(area))
        return out;
    const std::int32_t right = area.left + area.width, bottom = area.top + area.height;
    // Clamping to area keeps the strips inside it even where the two boxes do not meet.
    const std::int32_t top = std::clamp(box.top, area.top, bottom);
    const std::int32_t below = std::clamp(box.top + box.height, top, bottom);
    // The upper and lower strips take the full width and the side ones the height between, so none
    // overlap. Area {8,8,24,24} around box {10,10,20,20} gives {8,8,24,2}, {8,30,24,2},
    // {8,10,2,20} and {30,10,2,20}.
    const Box strips[] = {
        {area.left, area.top, area.width, top - area.top},
        {area.left, below, area.width, bottom - below},
        {area.left, top, std::clamp(box.left, area.left, right) - area.left, below - top},
        {std::clamp(box.left + box.width, area.left, right), top,
         right - std::clamp(box.left + box.width, area.left, right), below - top},
    };
    // Running out of memory must not leave a noexcept function. The strips gathered so far are
    // returned, and the others go without a repair.
    try {
        for (const Box &s : strips)
            if (!InkEmpty(s))
                out.push_back(s);
    } catch (...) {
    }
    return out;
}

// Draws again, clipped to area, whatever of the window reaches into it.
void RepaintWithin(Painter &p, Object &o, const Box &area) noexcept
{
    // Tests the drawn reach as well as the box, since an object may have put a focus ring or an
    // overhang into area from outside it. What does not reach area is skipped with all it holds.
    if (InkEmpty(InkIntersection(InkUnion(o.drawn, o.box), area)))
        return;
    // Containers are walked here and not handed to Draw, so that children away from area are
    // skipped. The Painter must have area as its limit; the drawn boxes then stay as they are.
    switch (o.cls) {
    case ClassId::Layout: case ClassId::Page:
        if (o.framed)
            DrawFrame(p, o);
        for (std::size_t i = 0; i < o.children.size(); ++i) {
            if (o.cls == ClassId::Page && std::int32_t(i) != o.page)
                continue;
            if (o.children[i].object)
                RepaintWithin(p, *o.children[i].object, area);
            if (o.children[i].label)
                RepaintWithin(p, *o.children[i].label, area);
        }
        return;
    case ClassId::ClickTab:
        DrawClickTab(p, o);
        if (o.pageGroup && Alive(o.pageGroup))
            RepaintWithin(p, *o.pageGroup, area);
        return;
    default:
        Draw(p, o);
        return;
    }
}

} // namespace

// Drops each "_" that has a character after it and reports the first such character, in the case
// it is written: "_Open" gives "Open" and 'O'. A "_" at the very end stays. The key is written
// only if it was 0 on entry, and may be null. When memory runs out, the text built so far is
// returned.
std::string StripUnderscore(std::string_view text, char *key) noexcept
{
    std::string out;
    try {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '_' && i + 1 < text.size()) {
                if (key && !*key)
                    *key = text[i + 1];
                continue;
            }
            out += text[i];
        }
    } catch (...) {
    }
    return out;
}

// Finds the knob from the level, which is taken to lie between min and max and is not clamped
// here. A range of at least 1 avoids a division by zero when both are equal.
Box SliderKnob(const Object &o) noexcept
{
    const bool level = o.levelText || !o.levelFormat.empty();
    const std::int32_t range = std::max(1, o.max - o.min);
    const std::int32_t pos = o.level - o.min;
    if (o.vertical) {
        const std::int32_t top = level ? o.box.top + TextHeight(o) + kSpacing : o.box.top;
        const std::int32_t travel = std::max(0, o.box.top + o.box.height - top - kKnob);
        // Vertical sliders have their maximum at the bottom unless inverted.
        const std::int32_t y = o.invert ? top + (range - pos) * travel / range : top + pos * travel / range;
        return {o.box.left + (o.box.width - kKnob) / 2, y, kKnob, kKnob};
    }
    const std::int32_t lw = level ? o.levelWidth + kSpacing : 0;
    // The knob's own length is taken off, so it stays inside the track at the maximum. At 1x,
    // width 200 with a level column of 30 leaves 200 - 36 - 14 = 150. Level 5 of 0 to 15 then sits
    // at 50, or at 100 when inverted.
    const std::int32_t travel = std::max(0, o.box.width - lw - kKnob);
    const std::int32_t x = o.invert ? o.box.left + (range - pos) * travel / range : o.box.left + pos * travel / range;
    return {x, o.box.top + (o.box.height - kKnob) / 2, kKnob, kKnob};
}

// The knob's length shows the visible share but never falls below kKnob, so it can still be
// grabbed. For length 200, total 100, visible 20 and top 40, it is 40 long and sits at 40 * 160 /
// 80 = 80.
Box ScrollerKnob(const Object &o) noexcept
{
    const std::int32_t length = o.vertical ? o.box.height : o.box.width;
    const std::int32_t total = std::max(o.total, o.visible);
    const std::int32_t size = std::max<std::int32_t>(kKnob, total > 0 ? length * o.visible / total : length);
    const std::int32_t travel = std::max(0, length - size);
    const std::int32_t span = std::max(1, total - o.visible);
    // When everything is visible, the knob fills the track and stays at the start.
    const std::int32_t at = total > o.visible ? o.top * travel / span : 0;
    if (o.vertical)
        return {o.box.left + Px(2), o.box.top + at, o.box.width - Px(4), std::min(size, length)};
    return {o.box.left + at, o.box.top + Px(2), std::min(size, length), o.box.height - Px(4)};
}

ListGeometry ListGeometryOf(const Object &o) noexcept
{
    ListGeometry g;
    // Without a scroll bar its width is 0, and the body reaches to the border.
    const std::int32_t bar = o.verticalProp ? kScrollBar : 0;
    const std::int32_t edge = Px(1);
    g.body = {o.box.left + edge, o.box.top + edge, std::max(0, o.box.width - 2 * edge - bar),
              std::max(0, o.box.height - 2 * edge)};
    g.rows = VisibleRows(o);
    g.bar = {o.box.left + o.box.width - edge - bar, o.box.top + edge, bar, std::max(0, o.box.height - 2 * edge)};
    const auto total = ListRows(o);
    const std::int32_t length = g.bar.height;
    // The products are taken in 64 bits, so that long lists do not overflow them. At 1x, a bar of
    // 300 with 10 of 1000 rows would give a knob of 3, which is raised to 14.
    const std::int32_t size = total > g.rows ? std::max<std::int32_t>(kKnob, std::int32_t(std::int64_t(length) * g.rows / total)) : length;
    const std::int32_t span = std::max(1, total - g.rows);
    // Limiting top to span keeps the knob on the bar even when top is past the last full view. In
    // a bar of 300 with a knob of 14 and 10 of 1000 rows, top 495 gives 286 * 495 / 990 = 143.
    const std::int32_t at = total > g.rows ? std::int32_t(std::int64_t(length - size) * std::min(o.top, span) / span) : 0;
    g.knob = {g.bar.left + Px(2), g.bar.top + at, std::max(0, bar - Px(4)), size};
    return g;
}

bool OnShownPage(const Object &o) noexcept
{
    // Climbs with the child it came from in hand, because a page set shows its object only if that
    // child is the current one. The climb must end at a window whose layout is the topmost object;
    // a detached tree runs out of parents and counts as hidden.
    const Object *at = &o;
    for (const Object *up = o.parent; up; at = up, up = up->parent) {
        if (up->window)
            return up->window->layout == at;
        if (up->cls == ClassId::Page &&
            (up->page < 0 || std::size_t(up->page) >= up->children.size() || up->children[std::size_t(up->page)].object != at))
            return false;
    }
    return false;
}

void RenderObject(Object &o) noexcept
{
    // An object that no open window shows is left alone, so setters can ask for a redraw at any
    // time.
    if (!o.owner || !Alive(o.owner) || !o.owner->window || !o.owner->window->window)
        return;
    // A gadget without a width has not been laid out and has no place to draw. Layouts are let
    // through.
    if (o.box.width <= 0 && o.cls != ClassId::Layout)
        return;
    // A gadget of a hidden page keeps the box it had when last shown, or
    // none: drawing it there would paint over what the window shows.
    if (!OnShownPage(o))
        return;
    // A list whose source cannot be read now keeps its picture.
    const SourceHold hold(o);
    // Checked before the fill below, which would otherwise blank the list. DrawList takes a second
    // hold while this one lasts, so a source has to grant both.
    if (!hold.held())
        return;
    // Copied now, because Draw replaces the drawn box with the new reach.
    const Box was = o.drawn;
    {
        // This Painter has no limit, which is what lets InkRecord store the new reach.
        Painter p(*o.owner);
        // A space's content is the program's own, so it is not wiped.
        if (o.cls != ClassId::Space)
            p.Fill(o.box, kWindow);
        Draw(p, o);
    }
    // What the last draw put past the box goes, and what lies there comes back.
    for (const Box &strip : InkOutside(was, o.box)) {
        Painter p(*o.owner, strip);
        p.Fill(strip, kWindow);
        // Starts from the whole layout, because neighbours, frames or this object's own new ring
        // may belong in the strip. The Painter is limited to the strip, so nothing outside it
        // changes.
        if (Object *layout = o.owner->window->layout)
            RepaintWithin(p, *layout, strip);
    }
    // A tip over the gadget stays on top.
    const WindowData::Hint &h = o.owner->window->hint;
    // Both the old and the new reach count, since the repair of the strips may have painted over
    // the tip too.
    if (h.shown && !InkEmpty(InkIntersection(InkUnion(was, o.drawn), h.box)))
        DrawHint(*o.owner);
}

// Repaints the tip from its stored text and box, and does nothing unless one is showing. The clip
// keeps a long text inside the box.
void DrawHint(Object &windowObject) noexcept
{
    WindowData &w = *windowObject.window;
    if (!w.window || !w.hint.shown)
        return;
    const Box &b = w.hint.box;
    Painter p(windowObject);
    p.Fill(b, kTip);
    p.Clip(b);
    gui::SetAPenColor(&p.rp, kOnTip);
    gui::Move(&p.rp, b.left + kPad, b.top + (b.height - p.Height()) / 2 + p.Baseline());
    gui::Text(&p.rp, w.hint.text);
    p.Unclip();
}

void RenderWindow(Object &windowObject) noexcept
{
    WindowData *w = windowObject.window;
    if (!w || !w->window)
        return;
    // A whole redraw drops the tip; the pointer's next rest brings it back.
    w->hint.shown = false;
    // The saved pixels belong to the picture about to be replaced; putting them back later would
    // bring old content onto the new one.
    w->hint.under.clear();
    Painter p(windowObject);
    const gui::WindowBox box = gui::GetWindowBox(w->window);
    // Coordinates start at the window's own corner, so just the size of its box is used.
    p.Fill({0, 0, box.width, box.height}, kWindow);
    if (w->layout)
        Draw(p, *w->layout);
}

} // namespace reaction
