// Sizes and boxes: each object's minimum size, and the boxes a layout gives
// its children. Growth beyond the minimum follows the weights (0 does not
// grow) up to each child's maximum; labels sit left of their children.
#include "platform/reaction/ReactionInternal.h"

#include "platform/gui/GuiInternal.h"

#include <algorithm>

namespace reaction {
namespace {

// Text is measured as it is drawn, without the underscore that marks a shortcut; the null says
// that the caller does not want the key itself.
std::int32_t Measure(const Object &o, std::string_view text) noexcept
{
    return gui::FontTextLength(FontOf(o), StripUnderscore(text, nullptr));
}

using style::Px;

std::int32_t ControlHeight(const Object &o) noexcept { return TextHeight(o) + Px(12); }

// Room for the slider's level text, taken from the text at both ends of the range and not from the
// current level, so that the layout does not shift as the knob moves. With a range of 0 to 100 the
// texts for 0 and for 100 are measured and the wider one counts. No hook and no format means no
// text and no room; a width set by the program wins over measuring.
std::int32_t LevelWidth(const Object &o) noexcept
{
    if (!o.levelText && o.levelFormat.empty())
        return 0;
    if (o.levelWidthSet > 0)
        return Px(o.levelWidthSet);
    // A scratch object carries the two trial levels, since o is const and its real level has to
    // stay. It gets just the fields copied below; the measuring itself still uses o and so o's
    // font.
    Object probe = Object{};
    probe.owner = o.owner;
    probe.levelText = o.levelText;
    probe.levelFormat = o.levelFormat;
    probe.levelMaxLen = o.levelMaxLen;
    probe.level = o.min;
    const std::int32_t a = Measure(o, LevelText(probe));
    probe.level = o.max;
    return std::max(a, Measure(o, LevelText(probe)));
}

// The children a layout shows: a page shows only its current one.
std::vector<Child *> Shown(Object &o) noexcept
{
    std::vector<Child *> out;
    try {
        // A page number outside the children gives an empty list, which callers must expect. The
        // pointers lead into o.children and hold only until that vector changes. If memory runs
        // out, the children gathered so far are returned.
        if (o.cls == ClassId::Page) {
            if (o.page >= 0 && std::size_t(o.page) < o.children.size())
                out.push_back(&o.children[std::size_t(o.page)]);
            return out;
        }
        for (Child &c : o.children)
            if (c.object)
                out.push_back(&c);
    } catch (...) {
    }
    return out;
}

// A child's own minimum, raised to the minimum set by the program and then cut to its maximum. The
// maximum comes last, so it wins when the two conflict; a maximum of 0 means no limit.
Size ChildMin(Child &c) noexcept
{
    Size s = MinSize(*c.object);
    s.width = std::max(s.width, Px(c.minW));
    s.height = std::max(s.height, Px(c.minH));
    if (c.maxW > 0)
        s.width = std::min(s.width, c.maxW);
    if (c.maxH > 0)
        s.height = std::min(s.height, c.maxH);
    return s;
}

// The width includes the gap between label and child, so Arrange has to take kSpacing off again
// when it makes the label's box. A child without a label needs nothing, not even the gap.
std::int32_t ChildLabelWidth(Child &c) noexcept
{
    return c.label ? MinSize(*c.label).width + style::kSpacing : 0;
}

// The top of the first line of text the object shows, in its own font,
// where Render.cpp puts it: centred in a field, a button, a check box or a
// horizontal slider, however tall the layout made it; the first row of a
// list or an editor; a group's first child's. Without text, the top row a
// control of the layout's height would have.
std::int32_t TextLineTop(Object &o) noexcept
{
    const Box &b = o.box;
    const std::int32_t th = TextHeight(o);
    switch (o.cls) {
    case ClassId::TextEditor: return b.top + style::kPad;
    case ClassId::ListBrowser: return b.top + Px(1) + (RowHeight(o) - th) / 2;
    case ClassId::ClickTab: return b.top + (ControlHeight(o) - th) / 2;
    case ClassId::Slider:
        if (o.vertical)
            return b.top;
        break;
    case ClassId::Layout: case ClassId::Page: {
        // A group answers with its first shown child, however deep the nesting goes, so a label
        // beside a group lines up with the group's first line. A group with nothing to show falls
        // through to the rule for objects without text.
        const std::vector<Child *> shown = Shown(o);
        if (!shown.empty())
            return TextLineTop(*shown.front()->object);
        [[fallthrough]];
    }
    case ClassId::Space: case ClassId::Label: case ClassId::Bitmap:
        // The height counts only up to that of one control, so a label beside a tall picture stays
        // near its top. With a box 100 high, a control height of 28 and text 16 high, the line
        // starts 6 below the top instead of 42.
        return b.top + (std::min(b.height, ControlHeight(o)) - th) / 2;
    default: break;
    }
    return b.top + (b.height - th) / 2;
}

// A child's label stands on the child's text line: the same baseline, at
// whatever height the layout gave the child.
Box LabelBox(Child &c, std::int32_t left, std::int32_t width) noexcept
{
    Object &label = *c.label;
    // Baselines are matched and not tops, because the two fonts may differ. If the child's text
    // starts at 100 with a baseline of 12 and the label's font has a baseline of 9, the label
    // starts at 103 and both stand on 112.
    const std::int32_t baseline = TextLineTop(*c.object) + FontOf(*c.object)->baseline;
    return {left, baseline - FontOf(label)->baseline, width, TextHeight(label)};
}

// What a layout keeps free on each side between its own box and its children. MinSize adds these
// amounts and Arrange takes them off, so both must get them from LayoutInsets.
struct Insets {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

Insets LayoutInsets(const Object &o) noexcept
{
    const std::int32_t outer = Px(o.spaceOuter);
    Insets in{outer, outer, outer, outer};
    if (o.framed) {
        const std::int32_t pad = Px(1) + style::kPad;
        in.left += pad;
        in.right += pad;
        in.bottom += pad;
        // A title takes the place of the upper border and padding with a line of text; an untitled
        // frame is the same on all four sides.
        in.top += o.frameTitle.empty() ? pad : TextHeight(o) + style::kPad;
    }
    return in;
}

// Shares extra pixels among the children by weight, each up to its maximum.
void Distribute(std::vector<std::int32_t> &sizes, const std::vector<std::int32_t> &weights,
                const std::vector<std::int32_t> &maxima, std::int32_t extra) noexcept
{
    // Children that reach their maximum leave pixels over, and later passes offer these to the
    // rest. Sizes 20 and 20, weights 1 and 3, a maximum of 30 on the second and 40 extra: the
    // first pass gives 10 and 10, the second gives the other 20 to the first child, ending at 50
    // and 30. With no extra, or a negative one, the sizes stay as they are.
    for (int pass = 0; pass < 4 && extra > 0; ++pass) {
        std::int64_t total = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i)
            if (weights[i] > 0 && (maxima[i] == 0 || sizes[i] < maxima[i]))
                total += weights[i];
        if (total == 0)
            return;
        std::int32_t given = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            if (weights[i] <= 0 || (maxima[i] != 0 && sizes[i] >= maxima[i]))
                continue;
            // The product is formed in 64 bits so that a large weight cannot overflow it. The
            // division rounds down, so a pass never gives more than extra: 5 pixels over two equal
            // weights give 2 each, and the next pass, where both shares round to 0, hands the last
            // pixel to the first child.
            std::int32_t add = std::int32_t(std::int64_t(extra) * weights[i] / total);
            if (maxima[i] != 0)
                add = std::min(add, maxima[i] - sizes[i]);
            sizes[i] += add;
            given += add;
        }
        extra -= given;
        if (given == 0) {
            // Rounding left a few pixels: the first growing child takes them.
            for (std::size_t i = 0; i < sizes.size(); ++i)
                if (weights[i] > 0 && (maxima[i] == 0 || sizes[i] < maxima[i])) {
                    sizes[i] += extra;
                    return;
                }
            return;
        }
    }
}

} // namespace

// The object's own font comes first, then that of the window owning it, then the built-in one.
// Callers use the result without a null check, so the last step must stay.
gui::TextFont *FontOf(const Object &o) noexcept
{
    if (gui::TextFont *f = ObjectFont(o))
        return f;
    if (o.owner && o.owner->window && o.owner->window->font)
        return o.owner->window->font;
    return const_cast<gui::TextFont *>(gui::BuiltinFont());
}

// An object with a font of its own keeps it for bold runs too, since the window's bold font
// belongs to the window's plain one. Without a bold font in the window, bold text is measured in
// the plain font.
gui::TextFont *BoldFontOf(const Object &o) noexcept
{
    if (!ObjectFont(o) && o.owner && o.owner->window && o.owner->window->boldFont)
        return o.owner->window->boldFont;
    return FontOf(o);
}

std::int32_t LabelWidth(const Object &o) noexcept
{
    // Text without escapes loses its underscore unless the object is marked plain. Text with
    // escapes is measured run by run, each in its own font, and keeps its underscores.
    if (o.text.find('\033') == std::string::npos)
        return gui::FontTextLength(FontOf(o), o.plain ? o.text : StripUnderscore(o.text, nullptr));
    std::int32_t width = 0;
    for (const TextRun &run : SplitRuns(o.text))
        width += gui::FontTextLength(run.bold ? BoldFontOf(o) : FontOf(o), run.text);
    return width;
}

// Escape followed by b turns bold on, followed by n turns it off. The text a, escape b, B, escape
// n, c gives three runs: a, a bold B, and c. The list starts with one run, so back() is valid from
// the first character and even empty text returns a run.
std::vector<TextRun> SplitRuns(std::string_view text) noexcept
{
    std::vector<TextRun> runs(1);
    try {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\033') {
                runs.back().text += text[i];
                continue;
            }
            // An escape at the very end has no code after it and is dropped. An unknown code is
            // dropped together with its escape, so neither shows up in the text.
            if (++i >= text.size())
                break;
            const char code = text[i];
            if (code != 'b' && code != 'n')
                continue;
            const bool bold = code == 'b';
            if (runs.back().bold == bold)
                continue;
            // A run still without text just changes its style, so text that opens with an escape
            // does not leave an empty run in front.
            if (runs.back().text.empty())
                runs.back().bold = bold;
            else
                runs.push_back({{}, bold});
        }
    } catch (...) {
    }
    return runs;
}

std::int32_t TextHeight(const Object &o) noexcept { return FontOf(o)->ySize; }
std::int32_t RowHeight(const Object &o) noexcept { return TextHeight(o) + Px(8); }

std::int32_t VisibleRows(const Object &o) noexcept
{
    // The two units taken off are the list's upper and lower edge. A row that fits only in part
    // does not count: a body of 98 with rows of 24 gives 4. A list without a box gives 0, which
    // SettleListTop reads as not yet sized.
    const std::int32_t body = o.box.height - Px(2);
    return body > 0 ? body / RowHeight(o) : 0;
}

// Works from the leaves up: a group asks each child through ChildMin and adds labels, gaps and
// insets. It takes a non-const object because measuring a slider also stores its level width.
Size MinSize(Object &o) noexcept
{
    const std::int32_t ctl = ControlHeight(o), th = TextHeight(o);
    switch (o.cls) {
    case ClassId::Layout: case ClassId::Page: {
        Size s;
        std::vector<Child *> shown = Shown(o);
        // A page set is as large as its largest page, so that turning the
        // page never needs a larger window.
        if (o.cls == ClassId::Page) {
            shown.clear();
            try {
                for (Child &c : o.children)
                    if (c.object)
                        shown.push_back(&c);
            } catch (...) {
            }
        }
        // In a vertical group the labels share one column as wide as the widest, so that the
        // children line up; in a horizontal one each label adds its own width. Arrange repeats
        // this sum and has to agree with it.
        std::int32_t labelColumn = 0;
        if (o.vertical)
            for (Child *c : shown)
                labelColumn = std::max(labelColumn, ChildLabelWidth(*c));
        for (Child *c : shown) {
            const Size m = ChildMin(*c);
            if (o.cls == ClassId::Page) {
                s.width = std::max(s.width, m.width);
                s.height = std::max(s.height, m.height);
            } else if (o.vertical) {
                s.width = std::max(s.width, m.width + labelColumn);
                s.height += m.height;
            } else {
                s.width += m.width + ChildLabelWidth(*c);
                s.height = std::max(s.height, m.height);
            }
        }
        // Gaps lie only between children, so three children need two. Pages are never side by side
        // and get none.
        if (shown.size() > 1 && o.cls == ClassId::Layout)
            (o.vertical ? s.height : s.width) += Px(o.spaceInner) * std::int32_t(shown.size() - 1);
        const Insets in = LayoutInsets(o);
        s.width += in.left + in.right;
        s.height += in.top + in.bottom;
        // The title may be wider than the children, and the frame then grows to hold it.
        if (o.framed && !o.frameTitle.empty())
            s.width = std::max(s.width, Measure(o, o.frameTitle) + 4 * style::kPad);
        return s;
    }
    case ClassId::Space: return {};
    case ClassId::Label: return {LabelWidth(o), th};
    case ClassId::Bitmap: return {o.bmWidth, o.bmHeight};
    case ClassId::Button:
        // A living image decides the size alone, and the button's text is not measured. Without
        // one, the button is at least as wide as it is high, however short its text.
        if (o.image && Alive(o.image)) {
            const Size i = MinSize(*o.image);
            return {i.width + 2 * style::kPad, i.height + 2 * style::kPad};
        }
        return {std::max(ctl, Measure(o, o.text) + 2 * style::kEdge), ctl};
    case ClassId::CheckBox:
        return {style::kCheck + (o.text.empty() ? 0 : style::kSpacing + Measure(o, o.text)),
                std::max<std::int32_t>(ctl, style::kCheck)};
    case ClassId::Slider: {
        // Kept on the object as a by-product, so it is only as fresh as the last MinSize; a new
        // range or format takes effect on it at the next measuring.
        o.levelWidth = LevelWidth(o);
        const std::int32_t lw = o.levelWidth;
        if (o.vertical)
            return {std::max(style::kKnob + Px(8), lw), Px(80) + (lw ? th + style::kSpacing : 0)};
        return {Px(80) + (lw ? lw + style::kSpacing : 0), std::max(ctl - Px(4), style::kKnob + Px(4))};
    }
    case ClassId::String: case ClassId::Integer:
        return {o.minVisible * gui::FontTextLength(FontOf(o), "0") + 2 * style::kPad, ctl};
    case ClassId::GetFile:
        return {8 * gui::FontTextLength(FontOf(o), "0") + 2 * style::kPad + style::kSpacing + ctl, ctl};
    case ClassId::TextEditor:
        return {20 * gui::FontTextLength(FontOf(o), "0") + 2 * style::kPad, 3 * th + 2 * style::kPad};
    case ClassId::Chooser: {
        std::int32_t w = 0;
        for (exec::Node *n : o.rows)
            w = std::max(w, Measure(o, static_cast<ChooserNode *>(n)->text));
        return {w + 2 * style::kPad + ctl, ctl};
    }
    case ClassId::Scroller:
        return o.vertical ? Size{style::kScrollBar, Px(40)} : Size{Px(40), style::kScrollBar};
    case ClassId::ListBrowser: {
        std::int32_t w = Px(100);
        // With automatic fit the width is the sum of each column's widest cell plus padding, in
        // place of the fixed default. Rows may have fewer cells than there are columns, hence the
        // check before each cell is read.
        if (o.autoFit && !o.columns.empty()) {
            w = 0;
            for (std::size_t col = 0; col < o.columns.size(); ++col) {
                std::int32_t cw = 0;
                for (exec::Node *n : o.rows) {
                    auto *node = static_cast<ListBrowserNode *>(n);
                    if (col < node->columns.size() && node->columns[col].text)
                        cw = std::max(cw, Measure(o, node->columns[col].text));
                }
                w += cw + 2 * style::kPad;
            }
        }
        return {w + Px(2) + (o.verticalProp ? style::kScrollBar : 0), o.minRows * RowHeight(o) + Px(2)};
    }
    case ClassId::ClickTab: {
        Size s{0, ctl};
        for (exec::Node *n : o.rows)
            s.width += Measure(o, static_cast<ClickTabNode *>(n)->text) + 2 * style::kEdge;
        // The page group lies below the row of tabs with padding on all sides, and Arrange places
        // it by the same amounts.
        if (o.pageGroup && Alive(o.pageGroup)) {
            const Size p = MinSize(*o.pageGroup);
            s.width = std::max(s.width, p.width + 2 * style::kPad);
            s.height += p.height + 2 * style::kPad;
        }
        return s;
    }
    // These take no room in a layout.
    case ClassId::Window: case ClassId::Requester: case ClassId::Arexx: case ClassId::PopupMenu:
    case ClassId::Menu:
        return {};
    }
    return {};
}

// Goes from the top down: each object stores the box it is given and then divides it among its
// children. A box smaller than the minimum is accepted, and inner sizes stop at 0 instead of going
// negative.
void Arrange(Object &o, Box box) noexcept
{
    o.box = box;
    // How many rows fit depends on the box just stored, so this has to come after it. A row
    // waiting to be made visible is brought into view here.
    if (o.cls == ClassId::ListBrowser)
        SettleListTop(o);
    if (o.cls == ClassId::ClickTab) {
        if (o.pageGroup && Alive(o.pageGroup)) {
            const std::int32_t tabs = ControlHeight(o);
            Arrange(*o.pageGroup, {box.left + style::kPad, box.top + tabs + style::kPad,
                                   std::max(0, box.width - 2 * style::kPad),
                                   std::max(0, box.height - tabs - 2 * style::kPad)});
        }
        return;
    }
    if (o.cls != ClassId::Layout && o.cls != ClassId::Page)
        return;
    const Insets in = LayoutInsets(o);
    const Box inner{box.left + in.left, box.top + in.top, std::max(0, box.width - in.left - in.right),
                    std::max(0, box.height - in.top - in.bottom)};
    std::vector<Child *> shown = Shown(o);
    // The current page gets all the inner room, without regard to its weights or maxima. The other
    // pages keep the boxes they had before.
    if (o.cls == ClassId::Page) {
        for (Child *c : shown)
            Arrange(*c->object, inner);
        return;
    }
    if (shown.empty())
        return;
    const std::size_t n = shown.size();
    // Four parallel arrays along the direction of the group: heights when it is vertical, widths
    // otherwise. Labels take room in that direction only in a horizontal group, which is why the
    // sums below leave them out for a vertical one.
    std::vector<std::int32_t> sizes(n), weights(n), maxima(n), labels(n);
    std::int32_t labelColumn = 0;
    if (o.vertical)
        for (Child *c : shown)
            labelColumn = std::max(labelColumn, ChildLabelWidth(*c));
    const std::int32_t spacing = Px(o.spaceInner);
    std::int32_t used = spacing * std::int32_t(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        Child &c = *shown[i];
        const Size m = ChildMin(c);
        labels[i] = o.vertical ? labelColumn : ChildLabelWidth(c);
        sizes[i] = o.vertical ? m.height : m.width;
        weights[i] = o.vertical ? c.weightH : c.weightW;
        maxima[i] = o.vertical ? c.maxH : c.maxW;
        used += sizes[i] + (o.vertical ? 0 : labels[i]);
    }
    const std::int32_t room = o.vertical ? inner.height : inner.width;
    Distribute(sizes, weights, maxima, room - used);
    // Added up again because Distribute may leave pixels over when every child is at its maximum
    // or has no weight. In a room of 300 with a total of 200, a centred group starts 50 in.
    std::int32_t total = spacing * std::int32_t(n - 1);
    for (std::size_t i = 0; i < n; ++i)
        total += sizes[i] + (o.vertical ? 0 : labels[i]);
    // Children that do not fill the group sit at its start, or centred.
    std::int32_t pos = (o.vertical ? inner.top : inner.left) +
                       (o.centre && total < room ? (room - total) / 2 : 0);
    for (std::size_t i = 0; i < n; ++i) {
        Child &c = *shown[i];
        Box cb;
        if (o.vertical) {
            // Across a vertical group the width weight plays no part: a child takes all that the
            // label column leaves, up to its maximum. With 200 inside, a column of 60 and a
            // maximum of 100, 40 stay free, and centring puts the child 20 to the right of the
            // column.
            std::int32_t w = inner.width - labels[i];
            if (c.maxW > 0)
                w = std::min(w, c.maxW);
            const std::int32_t free = inner.width - labels[i] - w;
            cb = {inner.left + labels[i] + (o.centre ? free / 2 : 0), pos, w, sizes[i]};
            pos += sizes[i] + spacing;
        } else {
            std::int32_t h = inner.height;
            if (c.maxH > 0)
                h = std::min(h, c.maxH);
            // Across a horizontal group a child fills the height unless its weight is 0 or the
            // group aligns to the top; then it keeps its minimum height. What stays free is split
            // evenly above and below, with or without the centre flag, unless the group aligns to
            // the top.
            if (c.weightH == 0 || o.topAlign)
                h = std::min(h, ChildMin(c).height);
            const std::int32_t free = inner.height - h;
            cb = {pos + labels[i], inner.top + (o.topAlign ? 0 : free / 2), sizes[i], h};
            pos += labels[i] + sizes[i] + spacing;
        }
        // The child goes first, because LabelBox reads the boxes that this call sets, for a nested
        // group even those of its children.
        Arrange(*c.object, cb);
        if (c.label)
            Arrange(*c.label, LabelBox(c, cb.left - labels[i], labels[i] - style::kSpacing));
    }
}

// Finds the gadget at a point by going down only where the box contains it. Labels, spaces and
// pictures give null. Disabled gadgets are found like others, so callers check for that
// themselves.
Object *HitTest(Object &o, std::int32_t x, std::int32_t y) noexcept
{
    if (!o.box.Contains(x, y))
        return nullptr;
    if (o.cls == ClassId::ClickTab) {
        if (o.pageGroup && Alive(o.pageGroup))
            if (Object *hit = HitTest(*o.pageGroup, x, y))
                return hit;
        // The tabs, and any spot in the page where no gadget lies, belong to the click tab itself.
        return &o;
    }
    if (o.cls == ClassId::Layout || o.cls == ClassId::Page) {
        for (Child *c : Shown(o))
            if (Object *hit = HitTest(*c->object, x, y))
                return hit;
        return nullptr;
    }
    switch (o.cls) {
    case ClassId::Button: case ClassId::CheckBox: case ClassId::Slider: case ClassId::String:
    case ClassId::TextEditor: case ClassId::Chooser: case ClassId::Scroller: case ClassId::ListBrowser:
    case ClassId::GetFile: case ClassId::Integer:
        return &o;
    default:
        return nullptr;
    }
}

// Appends the gadgets in child order, a click tab ahead of what its page holds. Hidden pages are
// left out, as Shown skips them. If memory runs out, the list stays as far as it got.
void CollectGadgets(Object &o, std::vector<Object *> &out) noexcept
{
    try {
        if (o.cls == ClassId::ClickTab) {
            out.push_back(&o);
            if (o.pageGroup && Alive(o.pageGroup))
                CollectGadgets(*o.pageGroup, out);
            return;
        }
        if (o.cls == ClassId::Layout || o.cls == ClassId::Page) {
            for (Child *c : Shown(o))
                CollectGadgets(*c->object, out);
            return;
        }
        // Asking HitTest for the object's own corner tells whether its class is a gadget, without
        // a second list of classes. A box of no width contains no point, so that case is let
        // through separately.
        if (HitTest(o, o.box.left, o.box.top) == &o || o.box.width == 0)
            out.push_back(&o);
    } catch (...) {
    }
}

} // namespace reaction
