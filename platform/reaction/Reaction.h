// The system-style widget set: objects of named classes that draw into the
// framebuffers of platform/gui windows, in one flat look (Style.h).
//
// Objects are made with a tag list, changed with SetAttrs / SetGadgetAttrs,
// read with GetAttr and freed with DisposeObject. A window object disposes
// its layout, and a layout its children and their labels; bitmap images and
// menus given to gadgets are the caller's to dispose.
//
// Threads: windows are made, opened, closed, disposed and drained
// (WindowHandleInput) on one thread. Setters and GetAttr may be called from
// any thread: the whole toolkit works under one lock, innermost to the
// program's own locks, and a disposed object is recognised there, so that a
// setter racing with a dispose does nothing. Texts given to setters are
// copied. Callbacks (level texts, hooks) are not called with that lock held,
// except the level-text callback, which must only format its number.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/exec/ExecLists.h"

namespace gui {
struct Window;
struct Screen;
struct BitMap;
struct MenuStrip;
struct TextFont;
} // namespace gui

namespace reaction {

// ---------------------------------------------------------------------------
// Classes

enum class ClassId : std::uint8_t {
    Window, Requester, Arexx, Layout, Space, Label, Bitmap, Button, CheckBox, Slider, String,
    TextEditor, Chooser, Scroller, ListBrowser, ClickTab, Page, GetFile, Integer, PopupMenu, Menu,
};
inline constexpr std::size_t kClassCount = 21;

struct ClassBase;
struct IClass;

// The version and revision every class reports.
inline constexpr std::uint32_t kClassVersion = 53, kClassRevision = 11;

// Opens a class by its name ("window.class", "gadgets/layout.gadget",
// "images/label.image", "popupmenu.class", "menuclass", ...). Returns its
// base and writes its class pointer, or null (and a null class pointer) for
// an unknown or unavailable class or a version above kClassVersion.
[[nodiscard]] ClassBase *OpenClass(std::string_view name, std::uint32_t version, IClass **classPointer) noexcept;
// Null is ignored.
void CloseClass(ClassBase *base) noexcept;
[[nodiscard]] ClassId ClassOf(const IClass *cls) noexcept;

// ---------------------------------------------------------------------------
// Tags

enum Tag : std::uint32_t {
    TAG_DONE = 0,
    // Every gadget. GA_Left..GA_Height read the box after layout.
    GA_ID = 0x1000, GA_RelVerify, GA_Immediate, GA_TabCycle, GA_Disabled, GA_Selected, GA_Text,
    GA_ReadOnly, GA_ActivateKey, GA_Left, GA_Top, GA_Width, GA_Height, GA_Image, GA_TextAttr,
    GA_HintInfo, GA_UserData,
    // Windows.
    WA_Title = 0x2000, WA_ScreenTitle, WA_PubScreen, WA_DragBar, WA_DepthGadget, WA_CloseGadget,
    WA_SizeGadget, WA_Activate, WA_Left, WA_Top, WA_InnerWidth, WA_InnerHeight, WA_IDCMP,
    WINDOW_Position, WINDOW_IconifyGadget, WINDOW_SharedPort, WINDOW_Layout, WINDOW_MenuStrip,
    WINDOW_SigMask, WINDOW_Window, WINDOW_InputEvent, WINDOW_Qualifier, WINDOW_HintInfo,
    WINDOW_GadgetHelp, WINDOW_IDCMPHook, WINDOW_IDCMPHookBits, WINDOW_BusyPointer,
    WINDOW_PointerDelay, WINDOW_MenuSource, WINDOW_LockHeight, WINDOW_Icon, WINDOW_IconTitle,
    WINDOW_AppPort, WINDOW_NewLookMenus, WINDOW_CharSet,
    // Layouts; CHILD_ tags apply to the child added last.
    LAYOUT_Orientation = 0x3000, LAYOUT_AddChild, LAYOUT_AddImage, LAYOUT_Label, LAYOUT_BevelStyle,
    LAYOUT_SpaceInner, LAYOUT_SpaceOuter, LAYOUT_InnerSpacing, LAYOUT_CenterChildren,
    LAYOUT_VertAlignment, LAYOUT_DeferLayout,
    CHILD_WeightedWidth, CHILD_WeightedHeight, CHILD_MinWidth, CHILD_MinHeight, CHILD_MaxWidth,
    CHILD_MaxHeight, CHILD_Label,
    // Labels and bitmaps.
    LABEL_Text = 0x4000, BITMAP_SourceFile, BITMAP_Screen, BITMAP_Masking, BITMAP_BitMap,
    BITMAP_Width, BITMAP_Height,
    // Buttons and check boxes.
    BUTTON_RenderImage = 0x5000, BUTTON_Justification, BUTTON_ContextMenu, BUTTON_TextFont,
    CHECKBOX_TextPlace,
    // Sliders and scrollers.
    SLIDER_Min = 0x6000, SLIDER_Max, SLIDER_Level, SLIDER_Orientation, SLIDER_Invert,
    SLIDER_LevelFormat, SLIDER_LevelMaxLen, SLIDER_LevelHook, SLIDER_LevelWidth,
    SCROLLER_Total, SCROLLER_Visible, SCROLLER_Top, SCROLLER_Orientation,
    // Texts.
    STRINGA_TextVal = 0x7000, STRINGA_MaxChars, STRINGA_MinVisible, STRINGA_Justification,
    INTEGER_Number, INTEGER_Minimum, INTEGER_Maximum, TEXTEDITOR_Contents,
    // Lists and tabs.
    LISTBROWSER_Labels = 0x8000, LISTBROWSER_ColumnInfo, LISTBROWSER_ColumnTitles,
    LISTBROWSER_MultiSelect, LISTBROWSER_ShowSelected, LISTBROWSER_VerticalProp,
    LISTBROWSER_Selected, LISTBROWSER_MakeVisible, LISTBROWSER_Top, LISTBROWSER_Bottom,
    LISTBROWSER_RelEvent, LISTBROWSER_AutoFit, LISTBROWSER_TotalNodes, LISTBROWSER_Source,
    LISTBROWSER_MinVisible, // rows the list shows at least (3)
    CHOOSER_Labels, CHOOSER_Selected, CHOOSER_DropDown, CHOOSER_MaxLabels,
    CLICKTAB_Labels, CLICKTAB_Current, CLICKTAB_PageGroup, PAGE_Add, PAGE_Current,
    GETFILE_Drawer, GETFILE_TitleText, GETFILE_DrawersOnly, GETFILE_RejectIcons,
    // Requesters, pop-up menus and menus.
    REQ_Type = 0x9000, REQ_TitleText, REQ_BodyText, REQ_GadgetText, REQS_Buffer, REQS_MaxChars,
    PMIA_Title, PMIA_ID, PMIA_WideTitleBar, MA_Type, MA_Label, MA_ID, MA_AddChild,
    // List nodes.
    LBNA_Column = 0xA000, LBNCA_Text, LBNCA_CopyText, LBNCA_HorizJustify, LBNA_Selected,
    LBNA_UserData, CNA_Text, TNA_Text, TNA_Number,
    // At allocation: the bytes of the program's record kept with the node.
    LBNA_NodeSize,
};

// Values of some tags.
enum : std::int64_t { LAYOUT_ORIENT_HORIZ = 0, LAYOUT_ORIENT_VERT = 1 };
enum : std::int64_t { SORIENT_HORIZ = 0, SORIENT_VERT = 1 };
enum : std::int64_t { WPOS_CENTERSCREEN = 1 };
enum : std::int64_t { BVS_NONE = 0, BVS_GROUP = 1 };
enum : std::int64_t { LAYOUT_ALIGN_CENTER = 0, LAYOUT_ALIGN_TOP = 1 };
enum : std::int64_t { GACT_STRINGLEFT = 0, GACT_STRINGRIGHT = 1 };
enum : std::int64_t { LCJ_LEFT = 0, LCJ_CENTRE = 1, LCJ_RIGHT = 2 };
enum : std::int64_t { REQTYPE_INFO = 0, REQTYPE_STRING = 1 };
enum : std::int64_t { T_ROOT = 0, T_MENU = 1, T_ITEM = 2 };
// LISTBROWSER_RelEvent bits.
enum : std::int64_t { LBRE_NORMAL = 1, LBRE_DOUBLECLICK = 2 };

// The level-text callback of a slider: the level's text.
using LevelTextFunc = std::function<std::string(std::int32_t level)>;

// One value of a tag: a number (also flags and ids), a text or a pointer.
struct TagData {
    enum class Kind : std::uint8_t { Number, Text, Pointer } kind = Kind::Number;
    std::int64_t number = 0;
    std::string text;
    void *pointer = nullptr;
    std::function<std::string(std::int32_t)> levelText;

    TagData() = default;
    template <class T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
    TagData(T value) : number(std::int64_t(value)) {}
    TagData(const char *value) : kind(Kind::Text), text(value ? value : "") {}
    TagData(std::string_view value) : kind(Kind::Text), text(value) {}
    TagData(const std::string &value) : kind(Kind::Text), text(value) {}
    template <class T>
    TagData(T *value) : kind(Kind::Pointer), pointer(const_cast<std::remove_const_t<T> *>(value)) {}
    TagData(std::nullptr_t) : kind(Kind::Pointer) {}
    TagData(LevelTextFunc func) : kind(Kind::Pointer), levelText(std::move(func)) {}
};
struct TagItem {
    Tag tag = TAG_DONE;
    TagData data;
};
using TagList = std::vector<TagItem>;

// ---------------------------------------------------------------------------
// Objects

struct Object;

// A new object of the class; null when the class is not open (nor can be)
// or memory runs out. For a layout, children given here belong to it from
// then on, also when the layout cannot be made (they are disposed).
[[nodiscard]] Object *NewObject(IClass *cls, const TagList &tags) noexcept;
[[nodiscard]] Object *NewObject(ClassId cls, const TagList &tags) noexcept;
// Disposes the object and what it owns (see above); a window is closed
// first. A null or already disposed object is ignored.
void DisposeObject(Object *object) noexcept;
// Sets attributes; an open window shows the change at once. Returns the
// number of tags that applied. Safe from any thread; a dead object: 0.
std::uint32_t SetAttrs(Object *object, const TagList &tags) noexcept;
// As SetAttrs; the window argument is accepted for the callers' shape.
std::uint32_t SetGadgetAttrs(Object *object, gui::Window *window, const TagList &tags) noexcept;
std::uint32_t RefreshSetGadgetAttrs(Object *object, gui::Window *window, const TagList &tags) noexcept;
// Reads an attribute; nothing when the object is dead or the tag unknown
// to its class.
[[nodiscard]] std::optional<TagData> GetAttr(Tag tag, Object *object) noexcept;
// The number of a numeric attribute (or a pointer's bits); fallback when absent.
[[nodiscard]] std::int64_t GetAttrNumber(Tag tag, Object *object, std::int64_t fallback = 0) noexcept;

// ---------------------------------------------------------------------------
// Windows

// WindowHandleInput results: class in the upper 16 bits, the gadget id,
// menu code or key code in the lower 16 bits.
enum : std::uint32_t {
    WMHI_LASTMSG = 0, WMHI_IGNORE = 0xFFFFFFFFu, WMHI_CLASSMASK = 0xFFFF0000u, WMHI_GADGETMASK = 0xFFFFu,
    WMHI_CLOSEWINDOW = 1u << 16, WMHI_GADGETUP = 2u << 16, WMHI_GADGETDOWN = 3u << 16,
    WMHI_MENUPICK = 4u << 16, WMHI_RAWKEY = 5u << 16, WMHI_MOUSEMOVE = 6u << 16,
    WMHI_ICONIFY = 7u << 16, WMHI_UNICONIFY = 8u << 16, WMHI_NEWSIZE = 9u << 16,
    WMHI_CHANGEWINDOW = 10u << 16, WMHI_VANILLAKEY = 11u << 16, WMHI_MOUSEBUTTONS = 12u << 16,
};

// What a window hook gets, synchronously inside WindowHandleInput.
struct HookMessage {
    std::uint32_t cls = 0; // the gui IDCMP class
    std::uint16_t code = 0, qualifier = 0;
    std::int16_t mouseX = 0, mouseY = 0; // relative to the window
    std::uint16_t keyClass = 0, keyUsage = 0;
};
using WindowHook = std::function<void(const HookMessage &)>;

// WINDOW_InputEvent: the last raw key.
struct InputEvent {
    std::uint16_t code = 0, qualifier = 0;
};

// Opens the window (again); null when it cannot open, the object stays.
[[nodiscard]] gui::Window *WindowOpen(Object *window) noexcept;
// Closes it, keeping the object, its values and its last box.
void WindowClose(Object *window) noexcept;
// Closes the window and shows its icon; double-clicking (or opening) the
// icon reports WMHI_UNICONIFY. True on success.
bool WindowIconify(Object *window) noexcept;
// The next event: class | value, with *code (row, state, level, raw key
// code) filled; WMHI_LASTMSG when none is left.
[[nodiscard]] std::uint32_t WindowHandleInput(Object *window, std::uint16_t *code) noexcept;
// Lays out again (a child's size or orientation changed) and redraws.
void WindowRethink(Object *window) noexcept;
void WindowToFront(Object *window) noexcept;
// Gives keyboard focus to the gadget (a string gadget starts editing).
bool ActivateLayoutGadget(Object *window, Object *gadget) noexcept;

// ---------------------------------------------------------------------------
// List nodes

struct ListBrowserNode : exec::Node {
    struct Column {
        std::string copy;
        const char *text = nullptr; // the caller's text, or copy's
        std::int64_t justify = LCJ_LEFT;
    };
    std::vector<Column> columns;
    bool selected = false;
    void *userData = nullptr;
    // The program's record that continues the node (LBNA_NodeSize), zeroed.
    std::unique_ptr<std::byte[]> record;
    std::size_t recordSize = 0;
};
struct ColumnInfo {
    std::int32_t width = 0; // weight, or pixels with fixedWidth
    bool fixedWidth = false;
    std::string title;
    std::int64_t justify = LCJ_LEFT; // the column's texts of a source list
};

// A list kept in the program's own records, shown without being copied:
// LISTBROWSER_Source in place of LISTBROWSER_Labels. The list reads it only
// when it is attached (setting the tag again re-reads and redraws), while
// it draws the rows in view and when the user selects. Every call comes
// with the toolkit's lock held, on whichever thread draws, so lock must not
// wait: false says the rows cannot be read now, and the list then keeps
// the picture and selection it had. Texts are read between lock and unlock
// only. The record must outlive its attachment.
struct ListBrowserSource {
    void *context = nullptr;
    bool (*lock)(void *context) noexcept = nullptr;
    void (*unlock)(void *context) noexcept = nullptr;
    std::int32_t (*rows)(void *context) noexcept = nullptr;
    // A column's text of a row; empty for a row or column past the end.
    std::string_view (*text)(void *context, std::int32_t row, std::int32_t column) noexcept = nullptr;
    bool (*selected)(void *context, std::int32_t row) noexcept = nullptr;
    void (*select)(void *context, std::int32_t row, bool on) noexcept = nullptr;
};

// LBNA_Column selects the column that the LBNCA_ tags after it set.
// LBNA_NodeSize (at allocation only) gives the node a zeroed record of that
// many bytes for the program's own fields, aligned for any of them; null
// when it cannot be had (or the size is negative).
[[nodiscard]] ListBrowserNode *AllocListBrowserNode(std::uint16_t columns, const TagList &tags) noexcept;
// The node's record and its size; null (and 0) without one.
[[nodiscard]] void *ListBrowserNodeRecord(ListBrowserNode *node) noexcept;
[[nodiscard]] std::size_t ListBrowserNodeRecordSize(const ListBrowserNode *node) noexcept;
void SetListBrowserNodeAttrs(ListBrowserNode *node, const TagList &tags) noexcept;
void FreeListBrowserNode(ListBrowserNode *node) noexcept;
// Removes and frees every node of the list.
void FreeListBrowserList(exec::List *list) noexcept;

struct ChooserNode : exec::Node {
    std::string text;
};
[[nodiscard]] ChooserNode *AllocChooserNode(const TagList &tags) noexcept;
void FreeChooserNode(ChooserNode *node) noexcept;

struct ClickTabNode : exec::Node {
    std::string text;
    std::int32_t number = 0;
};
[[nodiscard]] ClickTabNode *AllocClickTabNode(const TagList &tags) noexcept;
void FreeClickTabNode(ClickTabNode *node) noexcept;

// ---------------------------------------------------------------------------
// Requesters, menus and file fields

// Shows a requester object modally over the window (which sleeps with the
// busy pointer meanwhile; null: every window of the toolkit sleeps). Info:
// 1, 2, ... for the buttons from the left, 0 for the rightmost. String: 1
// when accepted (the text is REQS_Buffer), 0 when cancelled.
[[nodiscard]] std::int32_t OpenRequester(Object *requester, gui::Window *window) noexcept;
// What the program still serves while a modal window of this layer (a
// requester) waits for the user in its task: ports whose senders must not
// wait on the user. mask gives their signals; serve is called in the
// waiting task with those that came and returns true when the modal window
// is to end unanswered (as cancelled; the program is ending); with a tick,
// serve is also called (with no signals) when a wait has lasted that long.
// Null functions: a modal window waits for its own input only.
struct ModalService {
    std::uint32_t (*mask)() noexcept = nullptr;
    bool (*serve)(std::uint32_t got) noexcept = nullptr;
    std::chrono::milliseconds tick{0};
};
void SetModalService(ModalService service) noexcept;
// One wait of a modal loop: for the window's signals, serving the modal
// service meanwhile. False when the modal window is to end unanswered.
[[nodiscard]] bool WaitModal(std::uint32_t windowMask) noexcept;
// Opens a pop-up menu object at the pointer over the window; the picked id
// or nothing.
[[nodiscard]] std::optional<std::uint32_t> OpenPopupMenuObject(Object *menu, gui::Window *window) noexcept;
// The ids picked from a menu object's last context menu, one after another,
// starting from none (kNoMenuId) and ending with it.
inline constexpr std::uint32_t kNoMenuId = 0xFFFFFFFFu;
[[nodiscard]] std::uint32_t MenuNextSelect(Object *menu, std::uint32_t previous) noexcept;

} // namespace reaction
