// The attributes objects take when made or set: one handler per family of
// classes. All of it runs under the toolkit lock.
#include "platform/reaction/ReactionInternal.h"

#include "platform/datatypes/DataTypes.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace reaction {

namespace {

// Keeps a number within a slider's or scroller's range.
void ClampNumbers(Object &o) noexcept
{
    if (o.cls == ClassId::Slider || o.cls == ClassId::Integer) {
        // The maximum gives way to the minimum, since std::clamp needs its bounds in order. With a
        // range of 0 to 10, setting the minimum to 50 first makes it 50 to 50; the maximum that
        // follows then widens it.
        if (o.max < o.min)
            o.max = o.min;
        o.level = std::clamp(o.level, o.min, o.max);
    } else if (o.cls == ClassId::Scroller) {
        o.total = std::max(0, o.total);
        o.visible = std::max(1, o.visible);
        // The last position still shows a full view: 100 in total with 30 visible lets top go up
        // to 70. When everything fits, top is 0.
        o.top = std::clamp(o.top, 0, std::max(0, o.total - o.visible));
    }
}

// The attributes every gadget takes.
std::optional<bool> ApplyGadgetTag(Object &o, const TagItem &item, std::size_t &)
{
    const TagData &d = item.data;
    // As in the other handlers, true or false means that the tag was recognised here and ends the
    // search in ApplyTag, while nullopt passes it on to the next handler.
    switch (item.tag) {
    // Ids have 16 bits and higher bits are cut off, so 65537 becomes 1. HintText looks hints up by
    // this shortened id.
    case GA_ID: o.id = std::uint16_t(d.number); return true;
    case GA_RelVerify: o.relVerify = d.number != 0; return true;
    case GA_Immediate: o.immediate = d.number != 0; return true;
    case GA_TabCycle: o.tabCycle = d.number != 0; return true;
    case GA_Disabled:
        o.disabled = d.number != 0;
        // The state is passed down through ApplyTag, and so reaches children of children as well.
        // It goes to the children present now; one added later keeps its own state.
        for (Child &c : o.children)
            if (c.object) {
                // An index that no child can have, because this call adds none and must not touch
                // the caller's lastChild.
                std::size_t none = SIZE_MAX;
                (void)ApplyTag(*c.object, item, none);
            }
        return true;
    case GA_Selected: o.selected = d.number != 0; return true;
    case GA_Text: case LABEL_Text: {
        char key = 0;
        // The text is stored with its underscore, and the stripped copy is thrown away: only the
        // key is wanted here. A text without a key leaves an earlier key in place. The cast is
        // needed because tolower is undefined for negative char values.
        o.text = d.text;
        (void)StripUnderscore(o.text, &key);
        if (key)
            o.key = char(std::tolower(static_cast<unsigned char>(key)));
        return true;
    }
    case GA_ReadOnly: o.readOnly = d.number != 0; return true;
    case GA_ActivateKey:
        // Unlike GA_Text, an empty text here removes the key.
        o.key = d.text.empty() ? 0 : char(std::tolower(static_cast<unsigned char>(d.text[0])));
        return true;
    // Only the pointer is stored, with no parent or owner set; MinSize asks whether the image is
    // still alive before it measures it.
    case GA_Image: case BUTTON_RenderImage: o.image = static_cast<Object *>(d.pointer); return true;
    case GA_TextAttr: case BUTTON_TextFont: {
        auto *attr = static_cast<gui::TextAttr *>(d.pointer);
        // The object owns its font, so the old one is closed before it is replaced. A null
        // attribute leaves the object without a font of its own.
        if (o.font)
            gui::CloseFont(o.font);
        o.font = attr ? OpenStyleFont(*attr) : nullptr;
        return true;
    }
    // Accepted without effect, as are other tags that just return true, so that the caller does
    // not see them as unknown.
    case GA_HintInfo: return true;
    case GA_UserData: o.userData = d.pointer; return true;
    case BUTTON_ContextMenu: o.contextMenu = static_cast<Object *>(d.pointer); return true;
    case BUTTON_Justification: case CHECKBOX_TextPlace: return true;
    default:
        return std::nullopt;
    }
}

// A tag's number as the 32-bit attribute it sets, held to the range.
std::int32_t Number32(const TagData &d) noexcept
{
    // Clamping keeps the sign of values that are too large: 3000000000 becomes 2147483647, where a
    // plain cast would give a negative number.
    return std::int32_t(std::clamp<std::int64_t>(d.number, INT32_MIN, INT32_MAX));
}

// Window attributes: false on an object without a window.
std::optional<bool> ApplyWindowTag(Object &o, const TagItem &item, std::size_t &)
{
    const TagData &d = item.data;
    const std::int32_t n32 = Number32(d);
    WindowData *w = o.window;
    switch (item.tag) {
    // Window attributes go into the spec, and those that can change on an open window are passed
    // on to it as well. For titles, nullopt stands for the one that this tag does not set.
    case WA_Title: if (!w) return false; w->spec.title = d.text;
        if (w->window) gui::SetWindowTitles(w->window, d.text, std::nullopt);
        return true;
    case WA_ScreenTitle: if (!w) return false; w->spec.screenTitle = d.text;
        if (w->window) gui::SetWindowTitles(w->window, std::nullopt, d.text);
        return true;
    case WA_PubScreen: if (!w) return false; w->spec.screen = static_cast<gui::Screen *>(d.pointer); return true;
    case WA_DragBar: case WA_DepthGadget: case WA_CloseGadget: case WA_SizeGadget: case WA_Activate: {
        if (!w)
            return false;
        const std::uint32_t bit = item.tag == WA_DragBar ? gui::WFLG_DRAGBAR
                                  : item.tag == WA_DepthGadget ? gui::WFLG_DEPTHGADGET
                                  : item.tag == WA_CloseGadget ? gui::WFLG_CLOSEGADGET
                                  : item.tag == WA_SizeGadget ? gui::WFLG_SIZEGADGET
                                                              : gui::WFLG_ACTIVATE;
        // Sets or clears this one bit and leaves the others. Only the spec changes; an open window
        // is not told.
        w->spec.flags = d.number ? (w->spec.flags | bit) : (w->spec.flags & ~bit);
        return true;
    }
    // An explicit position ends centring, and WINDOW_Position can turn it on again, so the later
    // of the two tags decides.
    case WA_Left: if (!w) return false; w->spec.left = n32; w->centred = false; return true;
    case WA_Top: if (!w) return false; w->spec.top = n32; w->centred = false; return true;
    case WA_InnerWidth: if (!w) return false; w->spec.width = n32; return true;
    case WA_InnerHeight: if (!w) return false; w->spec.height = n32; return true;
    case WA_IDCMP: if (!w) return false; w->spec.idcmp = std::uint32_t(d.number); return true;
    case WINDOW_Position: if (!w) return false; w->centred = d.number == WPOS_CENTERSCREEN; return true;
    case WINDOW_IconifyGadget: if (!w) return false; w->iconifyGadget = d.number != 0; return true;
    case WINDOW_SharedPort: if (!w) return false; w->sharedPort = static_cast<exec::MsgPort *>(d.pointer); return true;
    case WINDOW_Layout:
        if (!w)
            return false;
        // The window owns its layout, so a replaced one is disposed of, also when the new pointer
        // is null. Setting the same layout again must not dispose of it, as it would then be
        // stored after its end.
        if (w->layout && w->layout != d.pointer)
            DisposeLocked(w->layout);
        w->layout = static_cast<Object *>(d.pointer);
        if (w->layout)
            w->layout->parent = &o;
        // The owner is how an object finds its window; FontOf, for one, reaches the window's font
        // through it.
        SetOwner(w->layout, &o);
        return true;
    case WINDOW_MenuStrip:
        if (!w)
            return false;
        // The strip is kept by pointer and stays the program's. It is stored even when no window
        // is open, and an open one gets the change at once.
        w->strip = static_cast<gui::MenuStrip *>(d.pointer);
        if (w->window) {
            if (w->strip)
                (void)gui::SetMenuStrip(w->window, w->strip);
            else
                gui::ClearMenuStrip(w->window);
        }
        return true;
    case WINDOW_HintInfo:
        if (!w)
            return false;
        // The table is copied, so the program may drop its own afterwards. Null empties it, and
        // then no gadget has a hint.
        if (auto *hints = static_cast<const std::vector<std::pair<std::uint16_t, std::string>> *>(d.pointer))
            w->hints = *hints;
        else
            w->hints.clear();
        return true;
    case WINDOW_GadgetHelp: if (!w) return false; w->gadgetHelp = d.number != 0; return true;
    case WINDOW_IDCMPHook:
        if (!w)
            return false;
        // The hook is copied as well, and null removes it.
        if (auto *hook = static_cast<const WindowHook *>(d.pointer))
            w->hook = *hook;
        else
            w->hook = nullptr;
        return true;
    case WINDOW_IDCMPHookBits: if (!w) return false; w->hookBits = std::uint32_t(d.number); return true;
    case WINDOW_BusyPointer:
        if (!w)
            return false;
        // Remembered even while no window is open; an open one changes its pointer at once.
        w->busy = d.number != 0;
        if (w->window)
            gui::SetWindowPointer(w->window, w->busy ? gui::PointerKind::Busy : gui::PointerKind::Normal);
        return true;
    case WINDOW_PointerDelay: case WINDOW_NewLookMenus: case WINDOW_CharSet: case WINDOW_Icon:
    case WINDOW_AppPort:
        // Known but without effect; an object without a window still refuses them like the other
        // window tags.
        return w != nullptr;
    case WINDOW_IconTitle: if (!w) return false; w->iconTitle = d.text; return true;
    case WINDOW_LockHeight: if (!w) return false; w->lockHeight = d.number != 0; return true;
    default:
        return std::nullopt;
    }
}

// Layout attributes and those of the child added last.
std::optional<bool> ApplyLayoutTag(Object &o, const TagItem &item, std::size_t &lastChild)
{
    const TagData &d = item.data;
    const std::int32_t n32 = Number32(d);
    // The CHILD_ tags act on the child added last, so they must follow its LAYOUT_AddChild; with
    // no such child they return false. The pointer is taken before the switch and is stale once a
    // case appends to o.children, so it must not be used after that.
    Child *child = lastChild < o.children.size() ? &o.children[lastChild] : nullptr;
    switch (item.tag) {
    case LAYOUT_Orientation: o.vertical = d.number == LAYOUT_ORIENT_VERT; return true;
    case LAYOUT_AddChild: case LAYOUT_AddImage: case PAGE_Add: {
        auto *c = static_cast<Object *>(d.pointer);
        if (!c)
            return false;
        // Appending comes first because it can throw, and the new child is then still untouched.
        // Only afterwards does it get its parent and owner, and lastChild moves to it for the
        // CHILD_ tags that follow.
        o.children.push_back(Child{c, nullptr, item.tag == LAYOUT_AddImage});
        c->parent = &o;
        SetOwner(c, o.owner);
        lastChild = o.children.size() - 1;
        return true;
    }
    // A title brings a frame with it. A later LAYOUT_BevelStyle of BVS_NONE removes the frame
    // again but keeps the title text.
    case LAYOUT_Label: o.frameTitle = d.text; o.framed = true; return true;
    case LAYOUT_BevelStyle: o.framed = d.number != BVS_NONE; return true;
    // A plain yes or no that picks the standard spacing. The base value is stored because Arrange
    // and MinSize put it through Px; the finished spacing would be scaled twice.
    case LAYOUT_SpaceInner: o.spaceInner = d.number ? style::kSpacing.base : 0; return true;
    case LAYOUT_InnerSpacing: o.spaceInner = n32; return true;
    case LAYOUT_SpaceOuter: o.spaceOuter = d.number ? style::kSpacing.base : 0; return true;
    case LAYOUT_CenterChildren: o.centre = d.number != 0; return true;
    case LAYOUT_VertAlignment: o.topAlign = d.number == LAYOUT_ALIGN_TOP; return true;
    case LAYOUT_DeferLayout: return true;
    // A negative weight counts as 0, and such a child does not grow.
    case CHILD_WeightedWidth: if (!child) return false; child->weightW = std::max(0, n32); return true;
    case CHILD_WeightedHeight: if (!child) return false; child->weightH = std::max(0, n32); return true;
    case CHILD_MinWidth: if (!child) return false; child->minW = std::max(0, n32); return true;
    case CHILD_MinHeight: if (!child) return false; child->minH = std::max(0, n32); return true;
    // 0 stands for no maximum, so a negative value lifts the limit.
    case CHILD_MaxWidth: if (!child) return false; child->maxW = std::max(0, n32); return true;
    case CHILD_MaxHeight: if (!child) return false; child->maxH = std::max(0, n32); return true;
    case CHILD_Label:
        if (!child)
            return false;
        // The old label is disposed of unless the same one is set again, which would otherwise be
        // destroyed while still in use.
        if (child->label && child->label != d.pointer)
            DisposeLocked(child->label);
        child->label = static_cast<Object *>(d.pointer);
        if (child->label) {
            child->label->parent = &o;
            child->label->owner = o.owner;
            // A shortcut in the label works for the child beside it, but only if the child has no
            // key of its own.
            if (child->label->key && child->object && !child->object->key)
                child->object->key = child->label->key;
        }
        return true;
    default:
        return std::nullopt;
    }
}

// Pictures: a file, a program's bitmap, masking.
std::optional<bool> ApplyBitmapTag(Object &o, const TagItem &item, std::size_t &)
{
    const TagData &d = item.data;
    const std::int32_t n32 = Number32(d);
    switch (item.tag) {
    case BITMAP_SourceFile: {
        datatypes::Picture pic = datatypes::LoadPicture(d.text);
        // A picture that cannot be loaded returns false before anything is changed, so the old
        // picture and its size stay.
        if (pic.error != datatypes::DtError::None || !pic.bitMap)
            return false;
        o.bmWidth = pic.width;
        o.bmHeight = pic.height;
        // Ownership moves from the loaded picture into a shared pointer, with the deleter that
        // bitmaps need. The replaced picture goes when its last holder lets go.
        o.picture = std::shared_ptr<gui::BitMap>(pic.bitMap.release(), gui::BitMapDeleter{});
        return true;
    }
    case BITMAP_Screen: return true;
    case BITMAP_Masking: o.masking = d.number != 0; return true;
    // The bitmap stays the program's and only its address is kept. Its size is not read from it,
    // so BITMAP_Width and BITMAP_Height have to supply what MinSize returns.
    case BITMAP_BitMap: o.appBitMap = static_cast<gui::BitMap *>(d.pointer); return true;
    case BITMAP_Width: o.bmWidth = n32; return true;
    case BITMAP_Height: o.bmHeight = n32; return true;
    default:
        return std::nullopt;
    }
}

// Sliders, scrollers and integers: every change keeps the number in range.
std::optional<bool> ApplyNumberTag(Object &o, const TagItem &item, std::size_t &)
{
    const TagData &d = item.data;
    const std::int32_t n32 = Number32(d);
    switch (item.tag) {
    case SLIDER_Min: case INTEGER_Minimum: o.min = n32; ClampNumbers(o); return true;
    case SLIDER_Max: case INTEGER_Maximum: o.max = n32; ClampNumbers(o); return true;
    case SLIDER_Level: case INTEGER_Number:
        // The level is held to the range as it stands now, so the range should come first: with 0
        // to 10 in force, a level of 50 becomes 10 and stays there when the maximum later rises to
        // 100.
        o.level = n32;
        ClampNumbers(o);
        // An integer field shows its text, so this is made from the level after clamping: 500 with
        // a maximum of 100 reads 100.
        if (o.cls == ClassId::Integer)
            o.text = std::to_string(o.level);
        return true;
    case SLIDER_Orientation: case SCROLLER_Orientation: o.vertical = d.number == SORIENT_VERT; return true;
    case SLIDER_Invert: o.invert = d.number != 0; return true;
    case SLIDER_LevelFormat: o.levelFormat = d.text; return true;
    case SLIDER_LevelMaxLen: o.levelMaxLen = n32; return true;
    case SLIDER_LevelHook: o.levelText = d.levelText; return true;
    case SLIDER_LevelWidth: o.levelWidthSet = n32; return true;
    case SCROLLER_Total: o.total = n32; ClampNumbers(o); return true;
    case SCROLLER_Visible: o.visible = n32; ClampNumbers(o); return true;
    // Held to the total and visible counts already set; a top given before its total is cut to the
    // old one.
    case SCROLLER_Top: o.top = n32; ClampNumbers(o); return true;
    default:
        return std::nullopt;
    }
}

// Strings, text editors and file fields.
std::optional<bool> ApplyTextTag(Object &o, const TagItem &item, std::size_t &)
{
    const TagData &d = item.data;
    const std::int32_t n32 = Number32(d);
    switch (item.tag) {
    case STRINGA_TextVal: case TEXTEDITOR_Contents: case GETFILE_Drawer:
        o.text = d.text;
        // The limit counts bytes, holds for string gadgets only, and 0 means none. It is applied
        // when a text is set, so it must be given before the text it should cut.
        if (o.cls == ClassId::String && o.maxChars > 0 && o.text.size() > std::size_t(o.maxChars))
            o.text.resize(std::size_t(o.maxChars));
        // The old cursor, scroll and anchor could lie beyond the end of the new text, so all three
        // are reset, the cursor to the end.
        o.cursor = std::int32_t(o.text.size());
        o.scroll = 0;
        o.anchor = -1;
        return true;
    case STRINGA_MaxChars: case REQS_MaxChars: o.maxChars = std::max(0, n32); return true;
    case STRINGA_MinVisible: o.minVisible = std::max(1, n32); return true;
    case STRINGA_Justification: o.rightJustify = d.number == GACT_STRINGRIGHT; return true;
    default:
        return std::nullopt;
    }
}

// List browsers, choosers, click tabs and pages.
std::optional<bool> ApplyListTag(Object &o, const TagItem &item, std::size_t &)
{
    const TagData &d = item.data;
    const std::int32_t n32 = Number32(d);
    switch (item.tag) {
    case LISTBROWSER_Labels: case CHOOSER_Labels: case CLICKTAB_Labels:
        // ~0 detaches, as does null.
        o.labels = d.number == -1 ? nullptr : static_cast<exec::List *>(d.pointer);
        // A list browser takes its rows from a label list or from a source, never both, so setting
        // one drops the other.
        if (o.cls == ClassId::ListBrowser)
            o.source = nullptr;
        RebuildRows(o);
        // The number of rows may have changed, and top has to fit it again.
        if (o.cls == ClassId::ListBrowser)
            SettleListTop(o);
        return true;
    case LISTBROWSER_Source: {
        o.labels = nullptr;
        o.rows.clear();
        o.source = static_cast<const ListBrowserSource *>(d.pointer);
        std::int32_t rows = 0;
        if (o.source) {
            // The source is asked for its count only while it is held. If the hold fails, the
            // former count stays; a source without a rows function has 0 rows, and a negative
            // count is taken as 0.
            SourceHold hold(o);
            if (!hold.held())
                rows = o.sourceRows; // counted again at the next attach
            else if (o.source->rows)
                rows = std::max(0, o.source->rows(o.source->context));
        }
        o.sourceRows = rows;
        // A selection beyond the new end is dropped: row 7 does not survive a change to 5 rows.
        if (o.selectedRow >= rows)
            o.selectedRow = -1;
        SettleListTop(o);
        return true;
    }
    case LISTBROWSER_ColumnInfo:
        // Null leaves the present columns as they are; otherwise they are copied.
        if (auto *cols = static_cast<const std::vector<ColumnInfo> *>(d.pointer))
            o.columns = *cols;
        return true;
    case LISTBROWSER_ColumnTitles: return true;
    case LISTBROWSER_MultiSelect: o.multiSelect = d.number != 0; return true;
    case LISTBROWSER_ShowSelected: o.showSelected = d.number != 0; return true;
    case LISTBROWSER_VerticalProp: o.verticalProp = d.number != 0; return true;
    case LISTBROWSER_AutoFit: o.autoFit = d.number != 0; return true;
    case LISTBROWSER_MinVisible: o.minRows = std::max(1, n32); return true;
    case LISTBROWSER_Selected: case CHOOSER_Selected:
        o.selectedRow = n32;
        // With single selection every row is gone through, so that the old one loses its mark as
        // the new one gets it; a number that matches no row, such as -1, clears them all. With
        // multiple selection the rows' marks stay untouched.
        if (o.cls == ClassId::ListBrowser && !o.multiSelect) {
            SourceHold hold(o);
            if (hold.held())
                for (std::int32_t i = 0; i < ListRows(o); ++i)
                    ListSelect(o, i, i == n32);
        }
        return true;
    case LISTBROWSER_MakeVisible:
        // The row is noted first because the list may have no size yet. SettleListTop acts on it
        // now if it can, or else when Arrange gives the list its box.
        o.pendingVisible = std::max(0, n32);
        SettleListTop(o);
        return true;
    case LISTBROWSER_Top:
        o.top = n32;
        // An explicit top cancels a row still waiting to be made visible, which would otherwise
        // move the list again at the next settling.
        o.pendingVisible = -1;
        SettleListTop(o);
        return true;
    case CHOOSER_DropDown: return true;
    case CHOOSER_MaxLabels: o.maxLabels = std::max(1, n32); return true;
    case CLICKTAB_Current: case PAGE_Current:
        // Only negative numbers are corrected here; for a page past the last one, Shown returns
        // nothing. The click tab and its page group each hold the number and are kept the same.
        o.page = std::max(0, n32);
        if (o.pageGroup)
            o.pageGroup->page = o.page;
        return true;
    case CLICKTAB_PageGroup:
        o.pageGroup = static_cast<Object *>(d.pointer);
        if (o.pageGroup) {
            // The group takes over the tab's page, so CLICKTAB_Current may come before or after
            // this tag. It also becomes a child, which lets GA_Disabled reach the gadgets on its
            // pages.
            o.pageGroup->page = o.page;
            o.children.push_back(Child{o.pageGroup});
            o.pageGroup->parent = &o;
            SetOwner(o.pageGroup, o.owner);
        }
        return true;
    case GETFILE_TitleText: o.title = d.text; return true;
    case GETFILE_DrawersOnly: case GETFILE_RejectIcons: return true;
    default:
        return std::nullopt;
    }
}

// Requesters and pop-up menus.
std::optional<bool> ApplyRequesterTag(Object &o, const TagItem &item, std::size_t &)
{
    const TagData &d = item.data;
    switch (item.tag) {
    case REQ_Type: o.reqType = d.number; return true;
    case REQ_TitleText: case PMIA_Title: o.title = d.text; return true;
    case REQ_BodyText: o.body = d.text; return true;
    case REQ_GadgetText: o.buttons = d.text; return true;
    case REQS_Buffer: o.text = d.text; return true;
    case PMIA_ID: case MA_ID: o.id = std::uint16_t(d.number); return true;
    case PMIA_WideTitleBar: return true;
    case MA_Type: o.menuType = d.number; return true;
    case MA_Label: o.text = d.text; return true;
    case MA_AddChild: {
        auto *c = static_cast<Object *>(d.pointer);
        if (!c)
            return false;
        // Unlike a layout's child, a menu item gets no owner, and lastChild stays as it is.
        o.children.push_back(Child{c});
        c->parent = &o;
        return true;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

void SettleListTop(Object &o) noexcept
{
    const std::int32_t visible = VisibleRows(o);
    // Without a size no one knows which rows fit: the row waits for one.
    if (o.pendingVisible >= 0 && visible > 0) {
        // Moves top no further than needed to show the row. With 5 rows visible and top at 0, row
        // 12 gives a top of 8, showing 8 to 12; a row already in view changes nothing. A row past
        // the end counts as the last one.
        const std::int32_t row = std::min(o.pendingVisible, std::max(0, ListRows(o) - 1));
        if (row < o.top)
            o.top = row;
        else if (row >= o.top + visible)
            o.top = row - visible + 1;
        o.pendingVisible = -1;
    }
    // Keeps the last view full: 20 rows with 5 visible allow a top of at most 15. Before the list
    // has a size, one row is assumed visible, so top may be any existing row.
    o.top = std::clamp(o.top, 0, std::max(0, ListRows(o) - std::max(1, visible)));
}

bool ApplyTag(Object &o, const TagItem &item, std::size_t &lastChild) noexcept
{
    // No tag value appears in two handlers, so their order is free.
    try {
        // The handlers share one signature so that they fit in this list, which is why most take a
        // last parameter they do not use.
        for (auto apply : {&ApplyGadgetTag, &ApplyWindowTag, &ApplyLayoutTag, &ApplyBitmapTag, &ApplyNumberTag,
                           &ApplyTextTag, &ApplyListTag, &ApplyRequesterTag})
            if (const std::optional<bool> done = apply(o, item, lastChild))
                return *done;
    } catch (...) {
    }
    // Reached when no handler knows the tag or when one threw, for instance for lack of memory;
    // whatever that handler had already changed stays changed.
    return false;
}

} // namespace reaction
