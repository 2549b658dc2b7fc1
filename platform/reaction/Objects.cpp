// The object model: the class table, making and disposing objects, and the
// attributes every class takes. All of it runs under the toolkit lock.
#include "platform/reaction/ReactionInternal.h"

#include "platform/datatypes/DataTypes.h"
#include "platform/gui/Backend.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace reaction {

struct ClassBase {
    ClassId cls;
};
struct IClass {
    ClassId cls;
};

namespace {

struct ClassEntry {
    std::string_view name;
    ClassId cls;
};
constexpr std::array<ClassEntry, kClassCount> kClasses{{
    {"window.class", ClassId::Window},
    {"requester.class", ClassId::Requester},
    {"arexx.class", ClassId::Arexx},
    {"gadgets/layout.gadget", ClassId::Layout},
    {"gadgets/space.gadget", ClassId::Space},
    {"images/label.image", ClassId::Label},
    {"images/bitmap.image", ClassId::Bitmap},
    {"gadgets/button.gadget", ClassId::Button},
    {"gadgets/checkbox.gadget", ClassId::CheckBox},
    {"gadgets/slider.gadget", ClassId::Slider},
    {"gadgets/string.gadget", ClassId::String},
    {"gadgets/texteditor.gadget", ClassId::TextEditor},
    {"gadgets/chooser.gadget", ClassId::Chooser},
    {"gadgets/scroller.gadget", ClassId::Scroller},
    {"gadgets/listbrowser.gadget", ClassId::ListBrowser},
    {"gadgets/clicktab.gadget", ClassId::ClickTab},
    {"gadgets/page.gadget", ClassId::Page},
    {"gadgets/getfile.gadget", ClassId::GetFile},
    {"gadgets/integer.gadget", ClassId::Integer},
    {"popupmenu.class", ClassId::PopupMenu},
    {"menuclass", ClassId::Menu},
}};
static_assert(kClasses.size() == kClassCount);

// One base and one class record per class, never freed.
std::array<ClassBase, kClassCount> gBases = [] {
    std::array<ClassBase, kClassCount> b{};
    for (std::size_t i = 0; i < kClassCount; ++i)
        b[i].cls = ClassId(i);
    return b;
}();
std::array<IClass, kClassCount> gClassRecords = [] {
    std::array<IClass, kClassCount> c{};
    for (std::size_t i = 0; i < kClassCount; ++i)
        c[i].cls = ClassId(i);
    return c;
}();

const ClassEntry *FindClass(std::string_view name) noexcept
{
    for (const ClassEntry &e : kClasses)
        if (e.name == name)
            return &e;
    return nullptr;
}

bool IsGadget(ClassId c) noexcept
{
    switch (c) {
    case ClassId::Button: case ClassId::CheckBox: case ClassId::Slider: case ClassId::String:
    case ClassId::TextEditor: case ClassId::Chooser: case ClassId::Scroller: case ClassId::ListBrowser:
    case ClassId::ClickTab: case ClassId::GetFile: case ClassId::Integer:
        return true;
    case ClassId::Window: case ClassId::Requester: case ClassId::Arexx: case ClassId::Layout:
    case ClassId::Space: case ClassId::Label: case ClassId::Bitmap: case ClassId::Page:
    case ClassId::PopupMenu: case ClassId::Menu:
        return false;
    }
    return false;
}

// Keeps a number within a slider's or scroller's range.
void ClampNumbers(Object &o) noexcept
{
    if (o.cls == ClassId::Slider || o.cls == ClassId::Integer) {
        if (o.max < o.min)
            o.max = o.min;
        o.level = std::clamp(o.level, o.min, o.max);
    } else if (o.cls == ClassId::Scroller) {
        o.total = std::max(0, o.total);
        o.visible = std::max(1, o.visible);
        o.top = std::clamp(o.top, 0, std::max(0, o.total - o.visible));
    }
}

std::string FormatLevel(const std::string &format, std::int32_t level)
{
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            std::size_t j = i + 1;
            // Flags, width and the length letters l and h come before the conversion.
            while (j < format.size() && format[j] != '%' &&
                   (std::isalpha(static_cast<unsigned char>(format[j])) == 0 || format[j] == 'l' || format[j] == 'h'))
                ++j;
            if (j < format.size() && format[j] != '%') {
                out += std::to_string(level);
                i = j;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

} // namespace

ToolkitState &Toolkit() noexcept
{
    static ToolkitState state;
    return state;
}

bool Alive(Object *object) noexcept { return object && Toolkit().live.count(object) != 0; }

namespace style {
std::int32_t Scale() noexcept
{
    const std::int32_t set = Toolkit().scaleSet.load(std::memory_order_relaxed);
    return set > 0 ? set : Toolkit().hostScale.load(std::memory_order_relaxed);
}
} // namespace style

void SetStyleScale(std::int32_t scale) noexcept { Toolkit().scaleSet = std::clamp(scale, 0, 2); }

gui::TextFont *OpenStyleFont(const gui::TextAttr &attr) noexcept
{
    if (gui::TextFont *f = gui::OpenFont(attr))
        return f;
    gui::TextAttr scaled = attr;
    scaled.ySize = std::uint16_t(style::Px(attr.ySize ? attr.ySize : style::kFontSize));
    if (gui::TextFont *f = gui::OpenScalableFont(scaled))
        return f;
    return gui::OpenDiskFont(attr);
}

ClassBase *OpenClass(std::string_view name, std::uint32_t version, IClass **classPointer) noexcept
{
    if (classPointer)
        *classPointer = nullptr;
    const ClassEntry *e = FindClass(name);
    ToolkitGuard g(Toolkit().lock);
    if (!e || version > kClassVersion || Toolkit().unavailable[std::size_t(e->cls)])
        return nullptr;
    ++Toolkit().opens[std::size_t(e->cls)];
    if (classPointer)
        *classPointer = &gClassRecords[std::size_t(e->cls)];
    return &gBases[std::size_t(e->cls)];
}

void CloseClass(ClassBase *base) noexcept
{
    if (!base)
        return;
    ToolkitGuard g(Toolkit().lock);
    int &n = Toolkit().opens[std::size_t(base->cls)];
    if (n > 0)
        --n;
}

ClassId ClassOf(const IClass *cls) noexcept { return cls ? cls->cls : ClassId::Space; }

void SetClassAvailable(std::string_view name, bool available) noexcept
{
    if (const ClassEntry *e = FindClass(name)) {
        ToolkitGuard g(Toolkit().lock);
        Toolkit().unavailable[std::size_t(e->cls)] = !available;
    }
}

int ClassOpenCount(ClassId cls) noexcept
{
    ToolkitGuard g(Toolkit().lock);
    return Toolkit().opens[std::size_t(cls)];
}

void SetInteractiveRequesters(bool on) noexcept
{
    ToolkitGuard g(Toolkit().lock);
    Toolkit().interactive = on;
}

bool InteractiveRequesters() noexcept
{
    ToolkitGuard g(Toolkit().lock);
    return Toolkit().interactive;
}

bool HeadlessDisplay() noexcept
{
    // Asking must not start the window layer: a program that never opened a
    // window has no display to show a requester on.
    gui::GuiState &st = gui::State();
    std::lock_guard g(st.lock);
    return !st.initialised || st.backend == nullptr || st.backend == &gui::kHeadlessBackend;
}

void ResetToolkit() noexcept
{
    ToolkitGuard g(Toolkit().lock);
    Toolkit().unavailable.fill(false);
    Toolkit().opens.fill(0);
    Toolkit().interactive = false;
    Toolkit().scaleSet = 0;
    Toolkit().hintDelay = style::kHintDelay;
}

std::string LevelText(const Object &o) noexcept
{
    try {
        if (o.levelText)
            return o.levelText(o.level);
        if (!o.levelFormat.empty()) {
            std::string s = FormatLevel(o.levelFormat, o.level);
            if (o.levelMaxLen > 0 && s.size() > std::size_t(o.levelMaxLen))
                s.resize(std::size_t(o.levelMaxLen));
            return s;
        }
    } catch (...) {
    }
    return {};
}

gui::TextFont *ObjectFont(const Object &o) noexcept
{
    for (const Object *p = &o; p; p = p->parent)
        if (p->font)
            return p->font;
    return nullptr;
}

void SetOwner(Object *o, Object *windowObject) noexcept
{
    if (!o)
        return;
    o->owner = windowObject;
    for (Child &c : o->children) {
        SetOwner(c.object, windowObject);
        SetOwner(c.label, windowObject);
    }
}

void RebuildRows(Object &o) noexcept
{
    o.rows.clear();
    if (!o.labels)
        return;
    try {
        for (exec::Node *n : exec::Nodes(o.labels))
            o.rows.push_back(n);
    } catch (...) {
        o.rows.clear();
    }
    if (o.selectedRow >= std::int32_t(o.rows.size()) && o.cls == ClassId::ListBrowser && !o.source)
        o.selectedRow = -1;
}

std::int32_t ListRows(const Object &o) noexcept
{
    return o.source ? o.sourceRows : std::int32_t(o.rows.size());
}

SourceHold::SourceHold(const Object &o) noexcept : source_(o.source)
{
    if (source_ && source_->lock)
        held_ = source_->lock(source_->context);
}

SourceHold::~SourceHold()
{
    if (source_ && held_ && source_->unlock)
        source_->unlock(source_->context);
}

std::string_view ListText(const Object &o, std::int32_t row, std::size_t column) noexcept
{
    if (o.source)
        return o.source->text ? o.source->text(o.source->context, row, std::int32_t(column)) : std::string_view();
    if (row < 0 || std::size_t(row) >= o.rows.size())
        return {};
    const auto *node = static_cast<const ListBrowserNode *>(o.rows[std::size_t(row)]);
    if (column >= node->columns.size() || !node->columns[column].text)
        return {};
    return node->columns[column].text;
}

std::int64_t ListJustify(const Object &o, std::int32_t row, std::size_t column) noexcept
{
    if (o.source)
        return column < o.columns.size() ? o.columns[column].justify : LCJ_LEFT;
    if (row < 0 || std::size_t(row) >= o.rows.size())
        return LCJ_LEFT;
    const auto *node = static_cast<const ListBrowserNode *>(o.rows[std::size_t(row)]);
    return column < node->columns.size() ? node->columns[column].justify : LCJ_LEFT;
}

bool ListSelected(const Object &o, std::int32_t row) noexcept
{
    if (o.source)
        return o.source->selected && o.source->selected(o.source->context, row);
    return row >= 0 && std::size_t(row) < o.rows.size() && static_cast<ListBrowserNode *>(o.rows[std::size_t(row)])->selected;
}

void ListSelect(const Object &o, std::int32_t row, bool on) noexcept
{
    if (o.source) {
        if (o.source->select)
            o.source->select(o.source->context, row, on);
        return;
    }
    if (row >= 0 && std::size_t(row) < o.rows.size())
        static_cast<ListBrowserNode *>(o.rows[std::size_t(row)])->selected = on;
}

bool ApplyTag(Object &o, const TagItem &item, std::size_t &lastChild) noexcept
{
    const TagData &d = item.data;
    const auto n32 = std::int32_t(std::clamp<std::int64_t>(d.number, INT32_MIN, INT32_MAX));
    WindowData *w = o.window;
    Child *child = lastChild < o.children.size() ? &o.children[lastChild] : nullptr;
    try {
        switch (item.tag) {
        case GA_ID: o.id = std::uint16_t(d.number); return true;
        case GA_RelVerify: o.relVerify = d.number != 0; return true;
        case GA_Immediate: o.immediate = d.number != 0; return true;
        case GA_TabCycle: o.tabCycle = d.number != 0; return true;
        case GA_Disabled:
            o.disabled = d.number != 0;
            for (Child &c : o.children)
                if (c.object) {
                    std::size_t none = SIZE_MAX;
                    (void)ApplyTag(*c.object, item, none);
                }
            return true;
        case GA_Selected: o.selected = d.number != 0; return true;
        case GA_Text: case LABEL_Text: {
            char key = 0;
            o.text = d.text;
            (void)StripUnderscore(o.text, &key);
            if (key)
                o.key = char(std::tolower(static_cast<unsigned char>(key)));
            return true;
        }
        case GA_ReadOnly: o.readOnly = d.number != 0; return true;
        case GA_ActivateKey:
            o.key = d.text.empty() ? 0 : char(std::tolower(static_cast<unsigned char>(d.text[0])));
            return true;
        case GA_Image: case BUTTON_RenderImage: o.image = static_cast<Object *>(d.pointer); return true;
        case GA_TextAttr: case BUTTON_TextFont: {
            auto *attr = static_cast<gui::TextAttr *>(d.pointer);
            if (o.font)
                gui::CloseFont(o.font);
            o.font = attr ? OpenStyleFont(*attr) : nullptr;
            return true;
        }
        case GA_HintInfo: return true;
        case GA_UserData: o.userData = d.pointer; return true;
        case BUTTON_ContextMenu: o.contextMenu = static_cast<Object *>(d.pointer); return true;
        case BUTTON_Justification: case CHECKBOX_TextPlace: return true;
        // Windows.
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
            w->spec.flags = d.number ? (w->spec.flags | bit) : (w->spec.flags & ~bit);
            return true;
        }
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
            if (w->layout && w->layout != d.pointer)
                DisposeLocked(w->layout);
            w->layout = static_cast<Object *>(d.pointer);
            if (w->layout)
                w->layout->parent = &o;
            SetOwner(w->layout, &o);
            return true;
        case WINDOW_MenuStrip:
            if (!w)
                return false;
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
            if (auto *hints = static_cast<const std::vector<std::pair<std::uint16_t, std::string>> *>(d.pointer))
                w->hints = *hints;
            else
                w->hints.clear();
            return true;
        case WINDOW_GadgetHelp: if (!w) return false; w->gadgetHelp = d.number != 0; return true;
        case WINDOW_IDCMPHook:
            if (!w)
                return false;
            if (auto *hook = static_cast<const WindowHook *>(d.pointer))
                w->hook = *hook;
            else
                w->hook = nullptr;
            return true;
        case WINDOW_IDCMPHookBits: if (!w) return false; w->hookBits = std::uint32_t(d.number); return true;
        case WINDOW_BusyPointer:
            if (!w)
                return false;
            w->busy = d.number != 0;
            if (w->window)
                gui::SetWindowPointer(w->window, w->busy ? gui::PointerKind::Busy : gui::PointerKind::Normal);
            return true;
        case WINDOW_PointerDelay: case WINDOW_NewLookMenus: case WINDOW_CharSet: case WINDOW_Icon:
        case WINDOW_AppPort:
            return w != nullptr;
        case WINDOW_IconTitle: if (!w) return false; w->iconTitle = d.text; return true;
        case WINDOW_LockHeight: if (!w) return false; w->lockHeight = d.number != 0; return true;
        // Layouts.
        case LAYOUT_Orientation: o.vertical = d.number == LAYOUT_ORIENT_VERT; return true;
        case LAYOUT_AddChild: case LAYOUT_AddImage: case PAGE_Add: {
            auto *c = static_cast<Object *>(d.pointer);
            if (!c)
                return false;
            o.children.push_back(Child{c, nullptr, item.tag == LAYOUT_AddImage});
            c->parent = &o;
            SetOwner(c, o.owner);
            lastChild = o.children.size() - 1;
            return true;
        }
        case LAYOUT_Label: o.frameTitle = d.text; o.framed = true; return true;
        case LAYOUT_BevelStyle: o.framed = d.number != BVS_NONE; return true;
        case LAYOUT_SpaceInner: o.spaceInner = d.number ? style::kSpacing.base : 0; return true;
        case LAYOUT_InnerSpacing: o.spaceInner = n32; return true;
        case LAYOUT_SpaceOuter: o.spaceOuter = d.number ? style::kSpacing.base : 0; return true;
        case LAYOUT_CenterChildren: o.centre = d.number != 0; return true;
        case LAYOUT_VertAlignment: o.topAlign = d.number == LAYOUT_ALIGN_TOP; return true;
        case LAYOUT_DeferLayout: return true;
        case CHILD_WeightedWidth: if (!child) return false; child->weightW = std::max(0, n32); return true;
        case CHILD_WeightedHeight: if (!child) return false; child->weightH = std::max(0, n32); return true;
        case CHILD_MinWidth: if (!child) return false; child->minW = std::max(0, n32); return true;
        case CHILD_MinHeight: if (!child) return false; child->minH = std::max(0, n32); return true;
        case CHILD_MaxWidth: if (!child) return false; child->maxW = std::max(0, n32); return true;
        case CHILD_MaxHeight: if (!child) return false; child->maxH = std::max(0, n32); return true;
        case CHILD_Label:
            if (!child)
                return false;
            if (child->label && child->label != d.pointer)
                DisposeLocked(child->label);
            child->label = static_cast<Object *>(d.pointer);
            if (child->label) {
                child->label->parent = &o;
                child->label->owner = o.owner;
                if (child->label->key && child->object && !child->object->key)
                    child->object->key = child->label->key;
            }
            return true;
        // Bitmaps.
        case BITMAP_SourceFile: {
            datatypes::Picture pic = datatypes::LoadPicture(d.text);
            if (pic.error != datatypes::DtError::None || !pic.bitMap)
                return false;
            o.bmWidth = pic.width;
            o.bmHeight = pic.height;
            o.picture = std::shared_ptr<gui::BitMap>(pic.bitMap.release(), gui::BitMapDeleter{});
            return true;
        }
        case BITMAP_Screen: return true;
        case BITMAP_Masking: o.masking = d.number != 0; return true;
        case BITMAP_BitMap: o.appBitMap = static_cast<gui::BitMap *>(d.pointer); return true;
        case BITMAP_Width: o.bmWidth = n32; return true;
        case BITMAP_Height: o.bmHeight = n32; return true;
        // Numbers.
        case SLIDER_Min: case INTEGER_Minimum: o.min = n32; ClampNumbers(o); return true;
        case SLIDER_Max: case INTEGER_Maximum: o.max = n32; ClampNumbers(o); return true;
        case SLIDER_Level: case INTEGER_Number:
            o.level = n32;
            ClampNumbers(o);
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
        case SCROLLER_Top: o.top = n32; ClampNumbers(o); return true;
        // Texts.
        case STRINGA_TextVal: case TEXTEDITOR_Contents: case GETFILE_Drawer:
            o.text = d.text;
            if (o.cls == ClassId::String && o.maxChars > 0 && o.text.size() > std::size_t(o.maxChars))
                o.text.resize(std::size_t(o.maxChars));
            o.cursor = std::int32_t(o.text.size());
            o.scroll = 0;
            return true;
        case STRINGA_MaxChars: case REQS_MaxChars: o.maxChars = std::max(0, n32); return true;
        case STRINGA_MinVisible: o.minVisible = std::max(1, n32); return true;
        case STRINGA_Justification: o.rightJustify = d.number == GACT_STRINGRIGHT; return true;
        // Lists.
        case LISTBROWSER_Labels: case CHOOSER_Labels: case CLICKTAB_Labels:
            // ~0 detaches, as does null.
            o.labels = d.number == -1 ? nullptr : static_cast<exec::List *>(d.pointer);
            if (o.cls == ClassId::ListBrowser)
                o.source = nullptr;
            RebuildRows(o);
            if (o.cls == ClassId::ListBrowser)
                o.top = std::clamp(o.top, 0, std::max(0, std::int32_t(o.rows.size()) - 1));
            return true;
        case LISTBROWSER_Source: {
            o.labels = nullptr;
            o.rows.clear();
            o.source = static_cast<const ListBrowserSource *>(d.pointer);
            std::int32_t rows = 0;
            if (o.source) {
                SourceHold hold(o);
                if (!hold.held())
                    rows = o.sourceRows; // counted again at the next attach
                else if (o.source->rows)
                    rows = std::max(0, o.source->rows(o.source->context));
            }
            o.sourceRows = rows;
            if (o.selectedRow >= rows)
                o.selectedRow = -1;
            o.top = std::clamp(o.top, 0, std::max(0, rows - 1));
            return true;
        }
        case LISTBROWSER_ColumnInfo:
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
            if (o.cls == ClassId::ListBrowser && !o.multiSelect) {
                SourceHold hold(o);
                if (hold.held())
                    for (std::int32_t i = 0; i < ListRows(o); ++i)
                        ListSelect(o, i, i == n32);
            }
            return true;
        case LISTBROWSER_MakeVisible: {
            const std::int32_t rows = std::max(1, VisibleRows(o));
            if (n32 < o.top)
                o.top = std::max(0, n32);
            else if (n32 >= o.top + rows)
                o.top = n32 - rows + 1;
            return true;
        }
        case LISTBROWSER_Top:
            o.top = std::clamp(n32, 0, std::max(0, ListRows(o) - 1));
            return true;
        case CHOOSER_DropDown: return true;
        case CHOOSER_MaxLabels: o.maxLabels = std::max(1, n32); return true;
        case CLICKTAB_Current: case PAGE_Current:
            o.page = std::max(0, n32);
            if (o.pageGroup)
                o.pageGroup->page = o.page;
            return true;
        case CLICKTAB_PageGroup:
            o.pageGroup = static_cast<Object *>(d.pointer);
            if (o.pageGroup) {
                o.pageGroup->page = o.page;
                o.children.push_back(Child{o.pageGroup});
                o.pageGroup->parent = &o;
                SetOwner(o.pageGroup, o.owner);
            }
            return true;
        case GETFILE_TitleText: o.title = d.text; return true;
        case GETFILE_DrawersOnly: case GETFILE_RejectIcons: return true;
        // Requesters and menus.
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
            o.children.push_back(Child{c});
            c->parent = &o;
            return true;
        }
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

std::optional<TagData> ReadTag(Object &o, Tag tag) noexcept
{
    WindowData *w = o.window;
    switch (tag) {
    case GA_ID: return TagData(o.id);
    case GA_Disabled: return TagData(o.disabled);
    case GA_Selected: return TagData(o.selected);
    case GA_Text: case STRINGA_TextVal: case TEXTEDITOR_Contents: case GETFILE_Drawer: case REQS_Buffer:
    case LABEL_Text:
        return TagData(o.text);
    case GA_Left: return TagData(o.box.left);
    case GA_Top: return TagData(o.box.top);
    case GA_Width: return TagData(o.box.width);
    case GA_Height: return TagData(o.box.height);
    case GA_UserData: return TagData(o.userData);
    case SLIDER_Level: case INTEGER_Number: return TagData(o.level);
    case SLIDER_Min: return TagData(o.min);
    case SLIDER_Max: return TagData(o.max);
    case SCROLLER_Top: return TagData(o.top);
    case SCROLLER_Total: return TagData(o.total);
    case SCROLLER_Visible: return TagData(o.visible);
    case LAYOUT_Orientation: return TagData(o.vertical ? LAYOUT_ORIENT_VERT : LAYOUT_ORIENT_HORIZ);
    case LISTBROWSER_Selected: case CHOOSER_Selected: return TagData(o.selectedRow);
    case LISTBROWSER_Top: return TagData(o.top);
    case LISTBROWSER_Bottom:
        return TagData(std::min<std::int64_t>(o.top + std::max(1, VisibleRows(o)), std::int64_t(ListRows(o))) - 1);
    case LISTBROWSER_RelEvent: return TagData(o.relEvent);
    case LISTBROWSER_TotalNodes: return TagData(ListRows(o));
    case LISTBROWSER_Source: return TagData(o.source);
    case LISTBROWSER_Labels: case CHOOSER_Labels: case CLICKTAB_Labels: return TagData(o.labels);
    case CLICKTAB_Current: case PAGE_Current: return TagData(o.page);
    default:
        break;
    }
    if (!w)
        return std::nullopt;
    switch (tag) {
    case WA_Left: return TagData(w->window ? gui::GetWindowBox(w->window).left : w->spec.left);
    case WA_Top: return TagData(w->window ? gui::GetWindowBox(w->window).top : w->spec.top);
    case WA_InnerWidth: return TagData(w->window ? gui::GetWindowBox(w->window).width : w->lastWidth);
    case WA_InnerHeight: return TagData(w->window ? gui::GetWindowBox(w->window).height : w->lastHeight);
    case WA_Title: return TagData(w->spec.title);
    case WA_ScreenTitle: return TagData(w->spec.screenTitle);
    case WINDOW_Window: return TagData(w->window);
    case WINDOW_SigMask: {
        exec::MsgPort *port = w->window ? gui::WindowUserPort(w->window) : w->sharedPort;
        return TagData(std::int64_t(exec::PortSignalMask(port)));
    }
    case WINDOW_InputEvent: return TagData(&w->lastKey);
    case WINDOW_Qualifier: return TagData(w->qualifier);
    case WINDOW_MenuSource: return TagData(w->menuSource);
    case WINDOW_MenuStrip: return TagData(w->strip);
    case WINDOW_Layout: return TagData(w->layout);
    case WINDOW_GadgetHelp: return TagData(w->gadgetHelp);
    case WINDOW_BusyPointer: return TagData(w->busy);
    default:
        return std::nullopt;
    }
}

Object *NewObject(ClassId cls, const TagList &tags) noexcept
{
    ToolkitGuard g(Toolkit().lock);
    if (Toolkit().unavailable[std::size_t(cls)]) {
        for (const TagItem &t : tags)
            if (t.tag == LAYOUT_AddChild || t.tag == LAYOUT_AddImage || t.tag == CHILD_Label || t.tag == PAGE_Add)
                DisposeLocked(static_cast<Object *>(t.data.pointer));
        return nullptr;
    }
    std::unique_ptr<Object> o;
    try {
        o = std::make_unique<Object>();
        o->cls = cls;
        if (cls == ClassId::Window) {
            o->window = new WindowData;
            o->window->spec.idcmp = 0;
        }
        o->tabCycle = false;
        o->relVerify = IsGadget(cls);
        if (cls == ClassId::Slider || cls == ClassId::Scroller)
            o->max = cls == ClassId::Slider ? 15 : 0;
        if (cls == ClassId::Integer) {
            o->min = INT32_MIN;
            o->max = INT32_MAX;
        }
        if (cls == ClassId::Scroller)
            o->vertical = false;
        if (cls == ClassId::Layout)
            o->spaceInner = style::kSpacing.base;
        Toolkit().live.insert(o.get());
    } catch (...) {
        if (o)
            delete o->window;
        return nullptr;
    }
    Object *raw = o.release();
    std::size_t last = SIZE_MAX;
    for (const TagItem &t : tags)
        if (!ApplyTag(*raw, t, last) && t.tag == BITMAP_SourceFile) {
            // A picture that does not load makes no object.
            DisposeLocked(raw);
            return nullptr;
        }
    return raw;
}

Object *NewObject(IClass *cls, const TagList &tags) noexcept
{
    if (!cls)
        return nullptr;
    return NewObject(cls->cls, tags);
}

void DisposeLocked(Object *o) noexcept
{
    if (!Alive(o))
        return;
    if (o->window) {
        WindowClose(o);
        if (o->window->layout)
            DisposeLocked(o->window->layout);
        delete o->window;
        o->window = nullptr;
    }
    if (o->cls != ClassId::Menu && o->cls != ClassId::PopupMenu) {
        for (Child &c : o->children) {
            DisposeLocked(c.object);
            DisposeLocked(c.label);
        }
    } else {
        for (Child &c : o->children)
            DisposeLocked(c.object);
    }
    if (o->font)
        gui::CloseFont(o->font);
    Toolkit().live.erase(o);
    delete o;
}

void DisposeObject(Object *object) noexcept
{
    ToolkitGuard g(Toolkit().lock);
    DisposeLocked(object);
}

std::uint32_t SetAttrs(Object *object, const TagList &tags) noexcept
{
    ToolkitGuard g(Toolkit().lock);
    if (!Alive(object))
        return 0;
    std::uint32_t applied = 0;
    std::size_t last = object->children.empty() ? SIZE_MAX : object->children.size() - 1;
    bool relayout = false;
    // Titles, menus, pointers and hints change nothing inside the window,
    // so what the program drew there itself stays.
    bool repaint = false;
    for (const TagItem &t : tags) {
        if (ApplyTag(*object, t, last))
            ++applied;
        relayout = relayout || t.tag == LAYOUT_Orientation || t.tag == LAYOUT_AddChild || t.tag == WINDOW_Layout ||
                   t.tag == CLICKTAB_Current || t.tag == PAGE_Current;
        repaint = repaint || !(t.tag == WA_Title || t.tag == WA_ScreenTitle || t.tag == WINDOW_MenuStrip ||
                               t.tag == WINDOW_BusyPointer || t.tag == WINDOW_HintInfo || t.tag == WINDOW_GadgetHelp);
    }
    if (relayout && object->owner && object->cls != ClassId::Layout)
        WindowRethink(object->owner);
    else if (object->window) {
        if (repaint)
            RenderWindow(*object);
    }
    else
        RenderObject(*object);
    return applied;
}

std::uint32_t SetGadgetAttrs(Object *object, gui::Window *, const TagList &tags) noexcept
{
    return SetAttrs(object, tags);
}

std::uint32_t RefreshSetGadgetAttrs(Object *object, gui::Window *, const TagList &tags) noexcept
{
    return SetAttrs(object, tags);
}

std::optional<TagData> GetAttr(Tag tag, Object *object) noexcept
{
    ToolkitGuard g(Toolkit().lock);
    if (!Alive(object))
        return std::nullopt;
    try {
        return ReadTag(*object, tag);
    } catch (...) {
        return std::nullopt;
    }
}

std::int64_t GetAttrNumber(Tag tag, Object *object, std::int64_t fallback) noexcept
{
    std::optional<TagData> d = GetAttr(tag, object);
    if (!d)
        return fallback;
    if (d->kind == TagData::Kind::Pointer)
        return std::int64_t(reinterpret_cast<std::intptr_t>(d->pointer));
    return d->number;
}

// ---------------------------------------------------------------------------
// Nodes

// A record larger than this is a wrong size, not a record.
constexpr std::uint64_t kMaxNodeRecord = 1u << 20;

ListBrowserNode *AllocListBrowserNode(std::uint16_t columns, const TagList &tags) noexcept
{
    auto *node = new (std::nothrow) ListBrowserNode;
    if (!node)
        return nullptr;
    try {
        node->columns.resize(std::max<std::uint16_t>(1, columns));
        for (const TagItem &t : tags) {
            if (t.tag != LBNA_NodeSize)
                continue;
            if (t.data.number < 0 || std::uint64_t(t.data.number) > kMaxNodeRecord) {
                delete node;
                return nullptr;
            }
            node->recordSize = std::size_t(t.data.number);
            node->record.reset(node->recordSize ? new std::byte[node->recordSize]() : nullptr);
        }
    } catch (...) {
        delete node;
        return nullptr;
    }
    SetListBrowserNodeAttrs(node, tags);
    return node;
}

void *ListBrowserNodeRecord(ListBrowserNode *node) noexcept { return node ? node->record.get() : nullptr; }

std::size_t ListBrowserNodeRecordSize(const ListBrowserNode *node) noexcept { return node ? node->recordSize : 0; }

void SetListBrowserNodeAttrs(ListBrowserNode *node, const TagList &tags) noexcept
{
    if (!node)
        return;
    std::size_t column = 0;
    bool copy = false;
    for (const TagItem &t : tags) {
        ListBrowserNode::Column *c = column < node->columns.size() ? &node->columns[column] : nullptr;
        switch (t.tag) {
        case LBNA_Column: column = std::size_t(std::max<std::int64_t>(0, t.data.number)); copy = false; break;
        case LBNCA_CopyText: copy = t.data.number != 0; break;
        case LBNCA_Text:
            if (!c)
                break;
            if (copy || t.data.kind == TagData::Kind::Text) {
                // A text handed as a string is always copied: nothing else keeps it alive.
                try {
                    c->copy = t.data.kind == TagData::Kind::Text ? t.data.text
                                                                   : std::string(static_cast<const char *>(t.data.pointer)
                                                                                     ? static_cast<const char *>(t.data.pointer)
                                                                                     : "");
                } catch (...) {
                    c->copy.clear();
                }
                c->text = c->copy.c_str();
            } else {
                c->text = static_cast<const char *>(t.data.pointer);
            }
            break;
        case LBNCA_HorizJustify: if (c) c->justify = t.data.number; break;
        case LBNA_Selected: node->selected = t.data.number != 0; break;
        case LBNA_UserData: node->userData = t.data.pointer; break;
        default: break;
        }
    }
}

void FreeListBrowserNode(ListBrowserNode *node) noexcept { delete node; }

void FreeListBrowserList(exec::List *list) noexcept
{
    if (!list)
        return;
    while (exec::MinNode *n = exec::RemHead(list))
        delete static_cast<ListBrowserNode *>(n);
}

ChooserNode *AllocChooserNode(const TagList &tags) noexcept
{
    auto *node = new (std::nothrow) ChooserNode;
    if (!node)
        return nullptr;
    for (const TagItem &t : tags)
        if (t.tag == CNA_Text) {
            try {
                node->text = t.data.text;
            } catch (...) {
            }
        }
    return node;
}

std::optional<TagData> GetChooserNodeAttrs(const ChooserNode *node, Tag tag) noexcept
{
    if (!node || tag != CNA_Text)
        return std::nullopt;
    try {
        return TagData(node->text);
    } catch (...) {
        return std::nullopt;
    }
}

void FreeChooserNode(ChooserNode *node) noexcept { delete node; }

ClickTabNode *AllocClickTabNode(const TagList &tags) noexcept
{
    auto *node = new (std::nothrow) ClickTabNode;
    if (!node)
        return nullptr;
    for (const TagItem &t : tags) {
        try {
            if (t.tag == TNA_Text)
                node->text = t.data.text;
            else if (t.tag == TNA_Number)
                node->number = std::int32_t(t.data.number);
        } catch (...) {
        }
    }
    return node;
}

void FreeClickTabNode(ClickTabNode *node) noexcept { delete node; }

} // namespace reaction
