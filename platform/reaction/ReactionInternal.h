// Records shared by the widget set's own units and its tests.
#pragma once

#include "platform/reaction/Reaction.h"

#include "platform/gui/GuiBitMaps.h"
#include "platform/gui/GuiDrawing.h"
#include "platform/gui/GuiWindows.h"
#include "platform/gui/Icon.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace reaction {

// The system style: colours, and metrics at 1x that every use reads at the
// current scale (2 on a high-density display, where every metric doubles).
namespace style {
inline constexpr gui::Argb kWindow = 0xFFF6F5F4, kView = 0xFFFFFFFF, kText = 0xFF2E3436,
                           kSecondary = 0xFF77767B, kBorder = 0xFFC0BFBC, kFace = 0xFFEDEDED,
                           kHover = 0xFFE3E3E3, kPressed = 0xFFD6D6D6, kAccent = 0xFF3584E4,
                           kOnAccent = 0xFFFFFFFF, kDisabled = 0xFF9A9B9B, kTip = 0xFF2E3436,
                           kOnTip = 0xFFFFFFFF;
// 1 or 2: the toolkit services' scale, else the display's.
[[nodiscard]] std::int32_t Scale() noexcept;
// A length at 1x, in pixels at the current scale.
[[nodiscard]] inline std::int32_t Px(std::int32_t length) noexcept { return length * Scale(); }
struct Metric {
    std::int32_t base;
    operator std::int32_t() const noexcept { return Px(base); }
};
inline constexpr Metric kSpacing{6}, kEdge{12}, kPad{6}, kRadius{4}, kFocus{2}, kTrack{4}, kKnob{14},
                        kScrollBar{12}, kCheck{16};
inline constexpr std::uint16_t kFontSize = 13;
// Gadget help: the pause before a tip shows, in microseconds of input time.
inline constexpr std::uint64_t kHintDelay = 600000;
} // namespace style

struct Box {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    [[nodiscard]] bool Contains(std::int32_t x, std::int32_t y) const noexcept
    {
        return x >= left && y >= top && x < left + width && y < top + height;
    }
};

struct Child {
    Object *object = nullptr;
    Object *label = nullptr; // a label image left of the child
    bool image = false;      // added with LAYOUT_AddImage
    std::int32_t weightW = 100, weightH = 100;
    std::int32_t minW = 0, minH = 0, maxW = 0, maxH = 0; // 0: none
};

struct WindowData;

// One object of any class: the fields of every class side by side.
struct Object {
    ClassId cls = ClassId::Space;
    Object *parent = nullptr;
    WindowData *window = nullptr; // windows only
    Object *owner = nullptr;      // the window object that shows it
    // Gadgets.
    std::uint16_t id = 0;
    bool relVerify = false, immediate = false, tabCycle = false, disabled = false, selected = false;
    bool readOnly = false;
    bool plain = false; // a label whose "_" is a character (requester bodies)
    char key = 0; // activation key, lower case
    std::string text;
    Object *image = nullptr;
    gui::TextFont *font = nullptr; // opened for the object; null: the window's
    void *userData = nullptr;
    Object *contextMenu = nullptr;
    Box box;
    Box drawn; // where its last whole draw reached: the box and what went past it
    // Layouts and pages.
    std::vector<Child> children;
    bool vertical = false, framed = false, centre = false, topAlign = false;
    std::int32_t spaceInner = style::kSpacing.base, spaceOuter = 0; // at 1x
    std::string frameTitle;
    std::int32_t page = 0; // pages, clicktabs: current
    Object *pageGroup = nullptr;
    // Numbers: sliders, scrollers, integers.
    std::int32_t min = 0, max = 15, level = 0, total = 0, visible = 1, top = 0;
    bool invert = false;
    std::string levelFormat;
    std::int32_t levelMaxLen = 0, levelWidth = 0; // levelWidth: as laid out
    std::int32_t levelWidthSet = 0;               // as the program gave it, at 1x
    LevelTextFunc levelText;
    // Texts.
    std::int32_t maxChars = 128, minVisible = 4, cursor = 0, scroll = 0;
    std::int32_t anchor = -1;    // the other end of a selection, -1 for none
    std::int32_t fieldClicks = 0; // presses in a row on a text field
    std::uint64_t fieldClickTime = 0;
    bool rightJustify = false;
    // Lists, choosers, tabs.
    exec::List *labels = nullptr;
    std::vector<exec::Node *> rows; // index of labels, rebuilt on attach
    const ListBrowserSource *source = nullptr; // a list's rows in the program's records
    std::int32_t sourceRows = 0;               // counted at attach
    std::int32_t minRows = 3;                  // rows a list shows at least
    std::vector<ColumnInfo> columns;
    bool multiSelect = false, showSelected = false, verticalProp = false, autoFit = false;
    std::int32_t selectedRow = -1, relEvent = 0, lastClickRow = -1;
    std::int32_t pendingVisible = -1; // a row to show once the list has a size
    std::uint64_t lastClickTime = 0;
    std::int32_t maxLabels = 64;
    // Bitmaps and images.
    std::shared_ptr<gui::BitMap> picture; // loaded from a file
    gui::BitMap *appBitMap = nullptr;
    std::int32_t bmWidth = 0, bmHeight = 0;
    bool masking = false;
    // Requesters and menus.
    std::int64_t reqType = REQTYPE_INFO;
    std::string title, body, buttons;
    std::vector<std::uint32_t> picks; // menus: the last pick
    std::int64_t menuType = T_ROOT;
    // Interaction state.
    bool pressed = false, hover = false;
    std::int32_t grab = -1; // slider/scroller knob offset while dragged
};

// A window object's own part.
struct WindowData {
    gui::Window *window = nullptr;
    gui::NewWindow spec;
    gui::TextFont *font = nullptr; // the screen font, while open
    gui::TextFont *boldFont = nullptr; // its bold face, while open
    Object *layout = nullptr;
    exec::MsgPort *sharedPort = nullptr;
    bool iconifyGadget = false, centred = false, lockHeight = false, gadgetHelp = false, busy = false;
    bool iconified = false, uniconifyPending = false;
    gui::MenuStrip *strip = nullptr;
    WindowHook hook;
    std::uint32_t hookBits = 0;
    std::vector<std::pair<std::uint16_t, std::string>> hints;
    InputEvent lastKey;
    std::uint16_t qualifier = 0;
    Object *menuSource = nullptr;
    Object *focus = nullptr;
    Object *held = nullptr; // the gadget pressed with the pointer
    std::int32_t lastWidth = 0, lastHeight = 0;
    std::string iconTitle;
    gui::AppIcon *icon = nullptr; // while iconified
    exec::MsgPortPtr iconPort;    // the icon's port without a shared one
    // Gadget help: the gadget under the pointer, where and since when (input
    // time), and the tip while it shows with the pixels it covers.
    struct Hint {
        Object *gadget = nullptr;
        std::int32_t x = 0, y = 0;
        std::uint64_t since = 0;
        std::uint64_t serial = 0; // the timer's ticket for this hover
        bool shown = false;
        std::string text;
        Box box;
        std::vector<gui::Argb> under;
    } hint;
};

struct ToolkitState {
    std::recursive_mutex lock;
    std::unordered_set<Object *> live;
    std::array<int, kClassCount> opens{}; // each class's open count
    std::atomic<std::int32_t> hostScale{1};
};
[[nodiscard]] ToolkitState &Toolkit() noexcept;
using ToolkitGuard = std::lock_guard<std::recursive_mutex>;
[[nodiscard]] bool Alive(Object *object) noexcept; // lock held

// What the widget set takes from its surroundings. available: asked by
// OpenClass and NewObject, with the toolkit's lock held, before they hand
// out a class or make an object of it. styleScale: 1 or 2, or 0 for the
// display's. hintDelay: the pause before a gadget-help tip shows, in
// microseconds of input time. windowsWithoutDisplay: whether requesters
// and file requesters open real windows without a display too. The
// default has every class, the display's scale, style::kHintDelay and no
// windows without a display. The record must outlive its use (a static
// one); null goes back to the default.
struct ToolkitServices {
    bool (*available)(std::string_view className) noexcept;
    std::int32_t (*styleScale)() noexcept;
    std::uint64_t (*hintDelay)() noexcept;
    bool (*windowsWithoutDisplay)() noexcept;
};
void InstallToolkitServices(const ToolkitServices *services) noexcept;
[[nodiscard]] const ToolkitServices &InstalledToolkitServices() noexcept;
[[nodiscard]] bool InteractiveRequesters() noexcept;
// True without a display, also while the window layer has not started.
[[nodiscard]] bool HeadlessDisplay() noexcept;
// The tip shown by the window's gadget help, if any: its text and box.
struct ShownHint {
    std::string text;
    Box box;
};
[[nodiscard]] std::optional<ShownHint> WindowHint(Object *window) noexcept;

// Units (lock held in all of these).
[[nodiscard]] bool ApplyTag(Object &o, const TagItem &item, std::size_t &lastChild) noexcept;
[[nodiscard]] std::optional<TagData> ReadTag(Object &o, Tag tag) noexcept;
void DisposeLocked(Object *o) noexcept;
void RebuildRows(Object &o) noexcept;
// Shows a list's row asked for before it had a size, once it has one, and
// keeps its first row where the last row is at the bottom or above.
void SettleListTop(Object &o) noexcept;
// A list's row count: its nodes, or its source's as counted at attach.
[[nodiscard]] std::int32_t ListRows(const Object &o) noexcept;
// Holds a list's source for a scope; held() is false when it could not
// be had (always true for a list of nodes).
class SourceHold {
public:
    explicit SourceHold(const Object &o) noexcept;
    ~SourceHold();
    SourceHold(const SourceHold &) = delete;
    SourceHold &operator=(const SourceHold &) = delete;
    [[nodiscard]] bool held() const noexcept { return held_; }

private:
    const ListBrowserSource *source_ = nullptr;
    bool held_ = true;
};
// Under a SourceHold: a row's column text, its selected state, selecting it.
[[nodiscard]] std::string_view ListText(const Object &o, std::int32_t row, std::size_t column) noexcept;
[[nodiscard]] std::int64_t ListJustify(const Object &o, std::int32_t row, std::size_t column) noexcept;
[[nodiscard]] bool ListSelected(const Object &o, std::int32_t row) noexcept;
void ListSelect(const Object &o, std::int32_t row, bool on) noexcept;
gui::TextFont *ObjectFont(const Object &o) noexcept;
// A font of the style: a program-built font by its name, else the DejaVu
// face at the scale, with a display or without; the built-in font when
// neither can be had.
[[nodiscard]] gui::TextFont *OpenStyleFont(const gui::TextAttr &attr) noexcept;
// Text runs of a label: ESC b starts bold, ESC n ends it, other ESC codes
// are dropped.
struct TextRun {
    std::string text;
    bool bold = false;
};
[[nodiscard]] std::vector<TextRun> SplitRuns(std::string_view text) noexcept;
[[nodiscard]] gui::TextFont *BoldFontOf(const Object &o) noexcept;
void SetOwner(Object *o, Object *windowObject) noexcept;

// Layout.cpp
struct Size {
    std::int32_t width = 0, height = 0;
};
[[nodiscard]] Size MinSize(Object &o) noexcept;
void Arrange(Object &o, Box box) noexcept;
[[nodiscard]] Object *HitTest(Object &o, std::int32_t x, std::int32_t y) noexcept;
void CollectGadgets(Object &o, std::vector<Object *> &out) noexcept; // visible, in tab order
[[nodiscard]] std::int32_t TextHeight(const Object &o) noexcept;
[[nodiscard]] std::int32_t RowHeight(const Object &o) noexcept;
[[nodiscard]] std::int32_t VisibleRows(const Object &o) noexcept;
[[nodiscard]] std::string LevelText(const Object &o) noexcept;
// A label's text as shown: its runs, or its text without the "_".
[[nodiscard]] std::int32_t LabelWidth(const Object &o) noexcept;
[[nodiscard]] gui::TextFont *FontOf(const Object &o) noexcept;

// Render.cpp
void RenderWindow(Object &windowObject) noexcept;
void RenderObject(Object &o) noexcept; // redraws within an open window, if shown
// Whether the object is on what its window shows: under the window's
// layout, and on the current page of every page set above it.
[[nodiscard]] bool OnShownPage(const Object &o) noexcept;
// Gadget help (Hints.cpp): the pointer moved (or a button or key came) at
// input time; hides a shown tip and starts the pause for the next.
void HintPointer(Object &windowObject, std::int32_t x, std::int32_t y, std::uint64_t time) noexcept;
void HintHide(Object &windowObject) noexcept;
// Draws the tip when the pause since the pointer came to rest is over.
void HintDue(Object &windowObject, std::uint64_t now) noexcept;
void DrawHint(Object &windowObject) noexcept; // again, over a redraw
[[nodiscard]] std::string StripUnderscore(std::string_view text, char *key) noexcept;
// Where the list body, the scroll bar and the knob sit.
struct ListGeometry {
    Box body, bar, knob;
    std::int32_t rows = 0;
};
[[nodiscard]] ListGeometry ListGeometryOf(const Object &o) noexcept;
[[nodiscard]] Box SliderKnob(const Object &o) noexcept;
[[nodiscard]] Box ScrollerKnob(const Object &o) noexcept;

// Requesters: runs a window object modally until done() says so; parent
// sleeps meanwhile (null: all toolkit windows).
// opened hears of the window once it is open.
bool RunModal(Object *windowObject, gui::Window *parent,
              const std::function<bool(std::uint32_t result, std::uint16_t code)> &done,
              const std::function<void(gui::Window *)> &opened = {}) noexcept;

} // namespace reaction
