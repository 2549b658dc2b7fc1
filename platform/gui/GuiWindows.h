// Windows and menu strips (part of Gui.h).
#pragma once

#include "platform/exec/ExecPorts.h"
#include "platform/gui/GuiScreens.h"

namespace gui {

// ---------------------------------------------------------------------------
// Windows

enum WindowFlags : std::uint32_t {
    WFLG_SIZEGADGET = 0x00000001, WFLG_DRAGBAR = 0x00000002, WFLG_DEPTHGADGET = 0x00000004,
    WFLG_CLOSEGADGET = 0x00000008, WFLG_SIZEBRIGHT = 0x00000010, WFLG_SIZEBBOTTOM = 0x00000020,
    WFLG_SMART_REFRESH = 0x00000000, WFLG_SIMPLE_REFRESH = 0x00000040, WFLG_BACKDROP = 0x00000100,
    WFLG_REPORTMOUSE = 0x00000200, WFLG_GIMMEZEROZERO = 0x00000400, WFLG_BORDERLESS = 0x00000800,
    WFLG_ACTIVATE = 0x00001000, WFLG_RMBTRAP = 0x00010000, WFLG_NOCAREREFRESH = 0x00020000,
    WFLG_NEWLOOKMENUS = 0x00200000,
};

// Message classes; the values are the ones the handlers test.
enum IdcmpClass : std::uint32_t {
    IDCMP_NEWSIZE = 0x00000002, IDCMP_REFRESHWINDOW = 0x00000004, IDCMP_MOUSEBUTTONS = 0x00000008,
    IDCMP_MOUSEMOVE = 0x00000010, IDCMP_GADGETDOWN = 0x00000020, IDCMP_GADGETUP = 0x00000040,
    IDCMP_MENUPICK = 0x00000100, IDCMP_CLOSEWINDOW = 0x00000200, IDCMP_RAWKEY = 0x00000400,
    IDCMP_MENUVERIFY = 0x00002000, IDCMP_DISKREMOVED = 0x00010000, IDCMP_ACTIVEWINDOW = 0x00040000,
    IDCMP_INACTIVEWINDOW = 0x00080000, IDCMP_CHANGEWINDOW = 0x02000000,
    IDCMP_EXTENDEDMOUSE = 0x08000000, IDCMP_EXTENDEDKEYBOARD = 0x10000000,
};
// Code of the gadget-up a window's iconify gadget sends.
constexpr std::uint16_t kIconifyGadgetCode = 0xFFFE;

// Codes and qualifiers.
constexpr std::uint16_t IECODE_UP_PREFIX = 0x80;
constexpr std::uint16_t SELECTDOWN = 0x68, SELECTUP = 0xE8, MENUDOWN = 0x69, MENUUP = 0xE9,
                        MIDDLEDOWN = 0x6A, MIDDLEUP = 0xEA;
constexpr std::uint16_t MENUHOT = 1, MENUCANCEL = 2, MENUWAITING = 3;
constexpr std::uint16_t CWCODE_MOVESIZE = 0, CWCODE_DEPTH = 1;
constexpr std::uint16_t IMSGCODE_INTUIWHEELDATA = 0x8000, IMSGCODE_EXTKEY = 0x4000;
enum Qualifier : std::uint16_t {
    IEQUALIFIER_LSHIFT = 0x0001, IEQUALIFIER_RSHIFT = 0x0002, IEQUALIFIER_CAPSLOCK = 0x0004,
    IEQUALIFIER_CONTROL = 0x0008, IEQUALIFIER_LALT = 0x0010, IEQUALIFIER_RALT = 0x0020,
    IEQUALIFIER_LCOMMAND = 0x0040, IEQUALIFIER_RCOMMAND = 0x0080, IEQUALIFIER_NUMERICPAD = 0x0100,
    IEQUALIFIER_REPEAT = 0x0200, IEQUALIFIER_MIDBUTTON = 0x1000, IEQUALIFIER_RBUTTON = 0x2000,
    IEQUALIFIER_LEFTBUTTON = 0x4000,
};
// The qualifier bits that count as "a key held": shifts, caps lock, control,
// alts and the command keys. Buttons, repeat and the numeric pad do not.
constexpr std::uint16_t kKeyQualifiers = 0x00FF;

struct MenuStrip;

struct NewWindow {
    std::int32_t left = 0, top = 0;
    std::int32_t width = 100, height = 50; // inner size (there are no borders of ours)
    std::int32_t minWidth = 0, minHeight = 0, maxWidth = 32767, maxHeight = 32767;
    std::uint32_t flags = 0;
    std::uint32_t idcmp = 0;
    std::string title, screenTitle;
    Screen *screen = nullptr;      // null: the default public screen
    exec::MsgPort *port = nullptr; // shared port; null: the window makes its own
    bool stayTop = false;          // always in front of normal windows
    bool autoAdjust = true;        // keep the box on the screen
    std::vector<Gadget *> gadgets; // the caller keeps them alive while attached
    Gadget *gadgetList = nullptr;  // a chained list, attached after gadgets
    void *userData = nullptr;
};

struct WindowBox {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
};

// Starts the layer (also done by the first window, screen or requester) and
// ends it: every window closes, the display thread stops. Init after Quit
// starts afresh.
bool GuiInit() noexcept;
void GuiQuit() noexcept;
// Begins opening the host display on the display thread and returns at
// once; the next GuiInit (or first window, screen or requester) waits for
// it. A program that will show windows calls it as early as it knows, so
// that the display opens while it does its other start work.
void StartGuiEarly() noexcept;

// Opens a window (from the calling thread at once; the host window follows
// on the display thread). Null on failure.
[[nodiscard]] Window *OpenWindow(const NewWindow &newWindow) noexcept;
// Closes it: messages of this window still queued on its port are taken off
// and freed; the pointer is dead afterwards.
void CloseWindow(Window *window) noexcept;
[[nodiscard]] WindowBox GetWindowBox(const Window *window) noexcept;
// Moves and sizes at once (size kept within the window's limits); the
// framebuffer keeps the overlapping pixels. Takes effect synchronously.
void ChangeWindowBox(Window *window, std::int32_t left, std::int32_t top, std::int32_t width,
                     std::int32_t height) noexcept;
// Sets the smallest and largest inner size the window takes from then on,
// by any request and any host resize (0 keeps a limit as it is), and brings
// its size within them; the host window tells them to the window manager.
// False for a null window.
bool WindowLimits(Window *window, std::int32_t minWidth, std::int32_t minHeight, std::int32_t maxWidth,
                  std::int32_t maxHeight) noexcept;
void WindowToFront(Window *window) noexcept;
void WindowToBack(Window *window) noexcept;
// Another window of the same screen stands in front of this one in the
// depth order and overlaps it; false for a null or unknown window.
[[nodiscard]] bool WindowLayerInFront(const Window *window) noexcept;
void ActivateWindow(Window *window) noexcept;
void ModifyIDCMP(Window *window, std::uint32_t idcmp) noexcept;
[[nodiscard]] std::uint32_t GetIDCMP(const Window *window) noexcept;
// Either may be absent (kept as it is). Copies the texts; never waits.
void SetWindowTitles(Window *window, std::optional<std::string_view> title,
                     std::optional<std::string_view> screenTitle) noexcept;
[[nodiscard]] RastPort *WindowRastPort(Window *window) noexcept;
[[nodiscard]] exec::MsgPort *WindowUserPort(const Window *window) noexcept;
[[nodiscard]] Screen *WindowScreen(const Window *window) noexcept;
// Installs a copy of an alpha-only bitmap of the window's size as its shape
// (0 transparent, non-zero visible); null makes the window rectangular again.
// Drawing skips transparent pixels; clicks there pass through.
bool SetWindowShape(Window *window, const BitMap *alphaMask) noexcept;
[[nodiscard]] bool WindowShapesSupported() noexcept;
enum class PointerKind { Normal, Busy, Invisible };
void SetWindowPointer(Window *window, PointerKind pointer) noexcept;
// The pointer last set; Normal for a null window.
[[nodiscard]] PointerKind GetWindowPointer(const Window *window) noexcept;
void AddGadget(Window *window, Gadget *gadget) noexcept;
void RemoveGadget(Window *window, Gadget *gadget) noexcept;

// ---------------------------------------------------------------------------
// Menu strips, built from an entry array and drawn by the layer. A pick
// toggles check marks and applies mutual exclusion before the message goes
// out; the message's code is the first pick, the others follow through each
// item's next-select code.

enum NewMenuType : std::uint8_t { NM_END = 0, NM_TITLE = 1, NM_ITEM = 2, NM_SUB = 3 };
enum MenuItemFlags : std::uint16_t {
    CHECKIT = 0x0001, MENUTOGGLE = 0x0008, ITEMENABLED = 0x0010, CHECKED = 0x0100,
    NM_ITEMDISABLED = 0x0010, // in NewMenu flags of items and sub-items
    NM_MENUDISABLED = 0x0001, // in NewMenu flags of titles
};
struct NewMenu {
    NewMenuType type = NM_END;
    const char *label = nullptr; // NM_BARLABEL (null) makes a separator bar
    const char *commKey = nullptr;
    std::uint16_t flags = 0;
    std::int32_t mutualExclude = 0; // bit n clears sibling n on a pick
    void *userData = nullptr;
};
constexpr const char *NM_BARLABEL = nullptr;
constexpr std::uint16_t MENUNULL = 0xFFFF, NOMENU = 0x1F, NOITEM = 0x3F, NOSUB = 0x1F;
constexpr std::uint16_t MENUNUM(std::uint16_t code) { return code & 0x1F; }
constexpr std::uint16_t ITEMNUM(std::uint16_t code) { return (code >> 5) & 0x3F; }
constexpr std::uint16_t SUBNUM(std::uint16_t code) { return (code >> 11) & 0x1F; }
constexpr std::uint16_t FULLMENUNUM(std::uint16_t menu, std::uint16_t item, std::uint16_t sub)
{
    return std::uint16_t((menu & 0x1F) | ((item & 0x3F) << 5) | ((sub & 0x1F) << 11));
}

struct MenuItem; // label, command key and user data stay as built
struct MenuStripDeleter {
    void operator()(MenuStrip *strip) const noexcept;
};
using MenuStripPtr = std::unique_ptr<MenuStrip, MenuStripDeleter>;

// Builds a strip; entries past the limits (31 menus, 63 items, 31 sub-items)
// are left out. Null when the array starts without a title.
[[nodiscard]] MenuStripPtr CreateMenus(std::span<const NewMenu> entries) noexcept;
[[nodiscard]] bool LayoutMenus(MenuStrip *strip, VisualInfo *visualInfo) noexcept;
// Detaches the strip from every window first.
void FreeMenus(MenuStrip *strip) noexcept;
// One strip may hang on several windows.
bool SetMenuStrip(Window *window, MenuStrip *strip) noexcept;
void ClearMenuStrip(Window *window) noexcept;
[[nodiscard]] MenuStrip *WindowMenuStrip(const Window *window) noexcept;
// The item of a packed number (the sub-item when it names one), or null.
[[nodiscard]] MenuItem *ItemAddress(MenuStrip *strip, std::uint16_t code) noexcept;
[[nodiscard]] std::uint16_t ItemFlags(MenuStrip *strip, std::uint16_t code) noexcept;
[[nodiscard]] std::uint16_t ItemNextSelect(MenuStrip *strip, std::uint16_t code) noexcept;
[[nodiscard]] void *ItemUserData(MenuStrip *strip, std::uint16_t code) noexcept;
void SetItemChecked(MenuStrip *strip, std::uint16_t code, bool checked) noexcept;
// Enables or disables an item, a sub-item, or a whole menu (item NOITEM).
void OnMenu(Window *window, std::uint16_t code) noexcept;
void OffMenu(Window *window, std::uint16_t code) noexcept;
void SetMenuEnabled(MenuStrip *strip, std::uint16_t code, bool enabled) noexcept;

} // namespace gui
