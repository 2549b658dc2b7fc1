// The object model: the class table, making and disposing objects, and the
// attributes every class takes. All of it runs under the toolkit lock.
#include "platform/reaction/ReactionInternal.h"

#include "platform/datatypes/DataTypes.h"
#include "platform/gui/Backend.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace reaction {

// Holds the fixed class table and the live-object registry, and carries objects from creation
// through attribute changes to disposal. NewObject enters an object in the live set and then feeds
// its tags to ApplyTag. SetAttrs sends later changes the same way before redrawing, and GetAttr
// reads values back through ReadTag. DisposeLocked takes an object's children and window down with
// it and removes it from the set, which the entry points consult before touching a pointer. List
// helpers hide whether rows come from linked nodes or from a callback source. Nodes are allocated
// and freed separately from the objects that show them.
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
// Lookups scan this table and compare, so the order of the entries does not matter. The names must
// match exactly, including the directory part: "button.gadget" alone finds nothing.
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

// Gives an empty name for an id that is not in the table. NewObject passes the result to the
// availability check as it is.
std::string_view ClassName(ClassId cls) noexcept
{
    for (const ClassEntry &e : kClasses)
        if (e.cls == cls)
            return e.name;
    return {};
}

bool HasEveryClass(std::string_view) noexcept { return true; }
// Zero means no preference; style::Scale then falls back to the scale stored for the host.
std::int32_t DisplayScale() noexcept { return 0; }
std::uint64_t StyleHintDelay() noexcept { return style::kHintDelay; }
bool NoWindowsWithoutDisplay() noexcept { return false; }

constexpr ToolkitServices kDefaultServices{HasEveryClass, DisplayScale, StyleHintDelay, NoWindowsWithoutDisplay};
// Starts on the defaults so that the service calls work before a program installs its own table.
// The pointer is not null at any time, since InstallToolkitServices turns null back into the
// defaults.
std::atomic<const ToolkitServices *> gServices{&kDefaultServices};

bool ClassAvailable(std::string_view name) noexcept { return InstalledToolkitServices().available(name); }

// Decides the initial relVerify in NewObject. Layout, Space and Page answer false although their
// class names end in ".gadget", so the name is no guide here. With no default label, a compiler
// can warn when a new ClassId is not sorted into either group.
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

// Replaces each conversion with the plain decimal level, whatever its letter. With "%3ld dB" and
// level 7, j steps over '3' and 'l', stops on 'd', and the result is "7 dB": the width is skipped,
// not applied. The format is not handed to printf, so a conversion cannot read an argument that
// was not passed.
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
                // Leaves i on the conversion letter; the loop's own increment then moves past it.
                i = j;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

} // namespace

// A function-local static is built on first use, so code running during static initialisation
// elsewhere can already call this. The language makes that first construction thread-safe.
ToolkitState &Toolkit() noexcept
{
    static ToolkitState state;
    return state;
}

// Looks the address up in the live set without dereferencing it, so a pointer to an already
// disposed object can be tested. The set is shared state, so call this with the toolkit lock held.
bool Alive(Object *object) noexcept { return object && Toolkit().live.count(object) != 0; }

namespace style {
std::int32_t Scale() noexcept
{
    // Clamping folds odd answers into the usable range: 5 becomes 2, and -1 becomes 0, which
    // selects the host scale.
    const std::int32_t set = std::clamp(InstalledToolkitServices().styleScale(), 0, 2);
    return set > 0 ? set : Toolkit().hostScale.load(std::memory_order_relaxed);
}
} // namespace style

// Tries the exact request first, then a scalable font at the scaled pixel size, and last a disk
// font with the unscaled request. Only the middle step replaces a height of 0, using
// style::kFontSize. The result may be null if all three fail.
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
    // Cleared before any check, so a failed open leaves the caller with null and not an old class
    // pointer.
    if (classPointer)
        *classPointer = nullptr;
    const ClassEntry *e = FindClass(name);
    ToolkitGuard g(Toolkit().lock);
    // A caller may ask for kClassVersion or lower; a higher number fails just like an unknown
    // name. The installed services can also withhold a class that the table lists.
    if (!e || version > kClassVersion || !ClassAvailable(e->name))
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
    // Surplus closes stop at zero, so they cannot cancel opens that come later. The base itself
    // stays valid after the last close.
    if (n > 0)
        --n;
}

// A null class reads as Space, so callers get a usable id without a check of their own.
ClassId ClassOf(const IClass *cls) noexcept { return cls ? cls->cls : ClassId::Space; }

// Stores only the pointer, so the table must stay alive for as long as it is installed. The
// release store pairs with the acquire load in InstalledToolkitServices: a reader that sees the
// new pointer also sees the fields filled in before the call.
void InstallToolkitServices(const ToolkitServices *services) noexcept
{
    gServices.store(services ? services : &kDefaultServices, std::memory_order_release);
}

const ToolkitServices &InstalledToolkitServices() noexcept { return *gServices.load(std::memory_order_acquire); }

bool InteractiveRequesters() noexcept { return InstalledToolkitServices().windowsWithoutDisplay(); }

bool HeadlessDisplay() noexcept
{
    // Asking must not start the window layer: a program that never opened a
    // window has no display to show a requester on.
    gui::GuiState &st = gui::State();
    std::lock_guard g(st.lock);
    // A window layer that has not started, or has no backend, counts as headless too.
    return !st.initialised || st.backend == nullptr || st.backend->name == gui::kHeadlessBackend.name;
}

// A levelText callback takes precedence over levelFormat. With neither set, or when building the
// text throws, the result is empty.
std::string LevelText(const Object &o) noexcept
{
    try {
        if (o.levelText)
            return o.levelText(o.level);
        if (!o.levelFormat.empty()) {
            std::string s = FormatLevel(o.levelFormat, o.level);
            // The limit counts bytes of the finished text, and zero or less means no limit. "%ld
            // percent" at level 50 with a limit of 4 gives "50 p".
            if (o.levelMaxLen > 0 && s.size() > std::size_t(o.levelMaxLen))
                s.resize(std::size_t(o.levelMaxLen));
            return s;
        }
    } catch (...) {
    }
    return {};
}

// The nearest font wins, starting with the object itself and going up through its parents. Null
// means that no object on the way sets one.
gui::TextFont *ObjectFont(const Object &o) noexcept
{
    for (const Object *p = &o; p; p = p->parent)
        if (p->font)
            return p->font;
    return nullptr;
}

// Walks the whole subtree so that SetAttrs on a deeply nested object finds the window to lay out
// again. Missing children or labels need no test in the loop, because the null check at the top
// covers them.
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

// Copies the node pointers of the linked list into an array so that rows can be reached by index.
// The nodes still belong to the list, so this must run again after nodes are added or removed, or
// rows keeps stale pointers. If memory runs out the object shows no rows instead of a partial set.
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
    // Drops a selection that now lies past the end: with 3 rows left, index 3 becomes -1 and index
    // 2 stays. Source-backed lists are exempt because their row count is in sourceRows, not in
    // rows.
    if (o.selectedRow >= std::int32_t(o.rows.size()) && o.cls == ClassId::ListBrowser && !o.source)
        o.selectedRow = -1;
}

std::int32_t ListRows(const Object &o) noexcept
{
    return o.source ? o.sourceRows : std::int32_t(o.rows.size());
}

// Keeps its own copy of the source pointer, so the destructor unlocks the source that was locked
// even if the object is given another one meanwhile. When lock returns false, no unlock follows.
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

// With a source, row and column go to the callback unchecked, so the source has to cope with any
// index. Otherwise bad indexes and unset text give an empty view. The view refers to the node's
// characters and is good only until that text changes or the node is freed.
std::string_view ListText(const Object &o, std::int32_t row, std::size_t column) noexcept
{
    if (o.source)
        return o.source->text ? o.source->text(o.source->context, row, std::int32_t(column)) : std::string_view();
    if (row < 0 || std::size_t(row) >= o.rows.size())
        return {};
    // The cast is unchecked, and rows may also have been built from chooser or tab labels. Call
    // this, ListJustify, ListSelected and ListSelect only for lists of ListBrowserNode.
    const auto *node = static_cast<const ListBrowserNode *>(o.rows[std::size_t(row)]);
    if (column >= node->columns.size() || !node->columns[column].text)
        return {};
    return node->columns[column].text;
}

// A source supplies no justification per cell, so the list's column decides for all its rows.
// Nodes carry their own value for each cell.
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

// A source owns its selection state; one without a select callback ignores the change. Rows out of
// range are ignored as well.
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

// Takes no lock and does not check the object, so go through GetAttr unless both are already taken
// care of. Tags that apply to any class are answered first; window tags need o.window, and an
// unknown tag gives nullopt.
std::optional<TagData> ReadTag(Object &o, Tag tag) noexcept
{
    WindowData *w = o.window;
    switch (tag) {
    case GA_ID: return TagData(o.id);
    case GA_Disabled: return TagData(o.disabled);
    case GA_Selected: return TagData(o.selected);
    // These tags share one field, so reading any of them gives the same text whatever the object's
    // class.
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
        // Index of the last visible row. With top 10, room for 5 and 12 rows, min(15, 12) - 1
        // gives 11. At least one row is assumed visible, and an empty list starting at 0 gives -1.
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
    // An open window reports where it really is; a closed one reports the position in its spec.
    // The inner sizes fall back to the last known width and height instead.
    case WA_Left: return TagData(w->window ? gui::GetWindowBox(w->window).left : w->spec.left);
    case WA_Top: return TagData(w->window ? gui::GetWindowBox(w->window).top : w->spec.top);
    case WA_InnerWidth: return TagData(w->window ? gui::GetWindowBox(w->window).width : w->lastWidth);
    case WA_InnerHeight: return TagData(w->window ? gui::GetWindowBox(w->window).height : w->lastHeight);
    case WA_Title: return TagData(w->spec.title);
    case WA_ScreenTitle: return TagData(w->spec.screenTitle);
    case WINDOW_Window: return TagData(w->window);
    case WINDOW_SigMask: {
        // An open window answers with its own port, a closed one with the shared port, so the mask
        // can change when the window opens or closes. Read it again after either.
        exec::MsgPort *port = w->window ? gui::WindowUserPort(w->window) : w->sharedPort;
        return TagData(std::int64_t(exec::PortSignalMask(port)));
    }
    // Points into the WindowData, so the pointer dies with the window object.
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
    if (!ClassAvailable(ClassName(cls))) {
        // Objects passed in child tags belong to the new object even when it cannot be made, so
        // they are disposed here. The caller must not use or dispose them after a null result.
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
            // Until the program sets limits, an integer field accepts the full 32-bit range.
            o->min = INT32_MIN;
            o->max = INT32_MAX;
        }
        if (cls == ClassId::Scroller)
            o->vertical = false;
        if (cls == ClassId::Layout)
            o->spaceInner = style::kSpacing.base;
        // Registered before any tag is applied, because DisposeLocked ignores objects that are not
        // in the live set; a failed picture below could otherwise not be freed.
        Toolkit().live.insert(o.get());
    } catch (...) {
        if (o)
            delete o->window;
        return nullptr;
    }
    Object *raw = o.release();
    // SIZE_MAX stands for no child yet, as SetAttrs uses it for an object without children.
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

// The caller must hold the toolkit lock. Null and objects no longer in the live set are ignored,
// which also lets a parent go through children that were disposed earlier.
void DisposeLocked(Object *o) noexcept
{
    if (!Alive(o))
        return;
    if (o->window) {
        // The window closes while its layout still exists. The layout goes next, since the only
        // pointer used to reach it here lies in the WindowData deleted after it.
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
        // Labels on menu children are left alone; only the child objects go.
        for (Child &c : o->children)
            DisposeLocked(c.object);
    }
    if (o->font)
        gui::CloseFont(o->font);
    // Taken out of the set before the memory is released, so the set does not hold the address of
    // a freed object.
    Toolkit().live.erase(o);
    delete o;
}

void DisposeObject(Object *object) noexcept
{
    ToolkitGuard g(Toolkit().lock);
    DisposeLocked(object);
}

// Returns how many tags ApplyTag accepted, and 0 for a dead object. All tags are applied before
// anything is drawn, so one call with several tags costs one layout or redraw.
std::uint32_t SetAttrs(Object *object, const TagList &tags) noexcept
{
    ToolkitGuard g(Toolkit().lock);
    if (!Alive(object))
        return 0;
    std::uint32_t applied = 0;
    // Starts from the last child already present, where NewObject starts with none.
    std::size_t last = object->children.empty() ? SIZE_MAX : object->children.size() - 1;
    bool relayout = false;
    // Titles, menus, pointers and hints change nothing inside the window,
    // so what the program drew there itself stays.
    bool repaint = false;
    for (const TagItem &t : tags) {
        if (ApplyTag(*object, t, last))
            ++applied;
        // Looks at the tag alone, so a refused tag still triggers the layout or redraw.
        relayout = relayout || t.tag == LAYOUT_Orientation || t.tag == LAYOUT_AddChild || t.tag == WINDOW_Layout ||
                   t.tag == CLICKTAB_Current || t.tag == PAGE_Current;
        repaint = repaint || !(t.tag == WA_Title || t.tag == WA_ScreenTitle || t.tag == WINDOW_MenuStrip ||
                               t.tag == WINDOW_BusyPointer || t.tag == WINDOW_HintInfo || t.tag == WINDOW_GadgetHelp);
    }
    // A new layout of the whole window takes the place of redrawing the object. Layout objects
    // skip this branch and are drawn on their own, as is anything without an owner.
    if (relayout && object->owner && object->cls != ClassId::Layout)
        WindowRethink(object->owner);
    else if (object->window) {
        // One tag outside the quiet group is enough to redraw: WA_Title alone does not, WA_Title
        // with WA_Left does.
        if (repaint)
            RenderWindow(*object);
    }
    else
        RenderObject(*object);
    return applied;
}

// The window argument is unused, since SetAttrs finds the window through the object's owner.
// RefreshSetGadgetAttrs does the same, because SetAttrs already redraws.
std::uint32_t SetGadgetAttrs(Object *object, gui::Window *, const TagList &tags) noexcept
{
    return SetAttrs(object, tags);
}

std::uint32_t RefreshSetGadgetAttrs(Object *object, gui::Window *, const TagList &tags) noexcept
{
    return SetAttrs(object, tags);
}

// An empty result covers a dead object, an unknown tag, a window tag on an object without a
// window, and a failure while reading.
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
    // Pointer attributes come back as their address, so a null pointer gives 0 and not the
    // fallback.
    if (d->kind == TagData::Kind::Pointer)
        return std::int64_t(reinterpret_cast<std::intptr_t>(d->pointer));
    return d->number;
}

// ---------------------------------------------------------------------------
// Nodes

// A record larger than this is a wrong size, not a record.
constexpr std::uint64_t kMaxNodeRecord = 1u << 20;

// Sizes the columns and the record first and applies the other tags last, because
// SetListBrowserNodeAttrs drops text for columns that do not exist yet. A request for 0 columns
// gives one. Null means no memory or a bad record size.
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
            // The trailing () zero-fills the record. Size 0 leaves it null, and a repeated size
            // tag replaces the earlier record.
            node->record.reset(node->recordSize ? new std::byte[node->recordSize]() : nullptr);
        }
    } catch (...) {
        delete node;
        return nullptr;
    }
    SetListBrowserNodeAttrs(node, tags);
    return node;
}

// The record belongs to the node and goes away with it; callers must not free it.
void *ListBrowserNodeRecord(ListBrowserNode *node) noexcept { return node ? node->record.get() : nullptr; }

std::size_t ListBrowserNodeRecordSize(const ListBrowserNode *node) noexcept { return node ? node->recordSize : 0; }

// Tags act in order on a current column, which starts at 0. LBNCA_CopyText must come before the
// text it governs and lasts until the next LBNA_Column. After column 1, copy on, text p, column 2,
// text q, the node copies p but only borrows q, when both are pointers. Settings for a column
// beyond the node's size are ignored.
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
                // Assigning to copy can move its characters, so text is fetched again each time.
                // After a failed copy it points to an empty string.
                c->text = c->copy.c_str();
            } else {
                // Borrowed, not copied: the caller must keep these characters alive and in place
                // while the node uses them.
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

// Frees the nodes but not the list header, which ends up empty and reusable. Each node must be a
// ListBrowserNode, as the cast is unchecked. An object still showing the list keeps the old
// pointers in rows until RebuildRows runs.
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
            // A text that cannot be copied does not fail the allocation; the node is returned all
            // the same.
            try {
                node->text = t.data.text;
            } catch (...) {
            }
        }
    return node;
}

void FreeChooserNode(ChooserNode *node) noexcept { delete node; }

ClickTabNode *AllocClickTabNode(const TagList &tags) noexcept
{
    auto *node = new (std::nothrow) ClickTabNode;
    if (!node)
        return nullptr;
    for (const TagItem &t : tags) {
        // The try sits inside the loop, so a text that cannot be copied does not stop a later
        // number tag from being applied.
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
