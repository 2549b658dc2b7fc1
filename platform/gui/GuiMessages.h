// Window messages, requesters, pop-up menus, drops and key mapping (part of Gui.h).
#pragma once

#include "platform/exec/ExecPorts.h"
#include "platform/gui/GuiWindows.h"

namespace gui {

// ---------------------------------------------------------------------------
// Messages

struct ExtendedMouse {
    std::uint16_t version = 0, reserved = 0;
    std::int16_t wheelX = 0, wheelY = 0; // negative wheelY: away from the user
};
struct ExtendedKey {
    std::uint32_t reserved = 0;
    std::uint16_t keyClass = 0; // 2 = press
    std::uint16_t usage = 0;    // HID consumer usage: 181 next, 205 play/pause, ...
};
constexpr std::uint16_t IEKEYCLASS_PRESS = 2;

// One input event of a window, put on the window's port. Everything travels
// by value; the message is the layer's and goes back with ReplyMsg. For
// IDCMP_MENUVERIFY the handler may set code to MENUCANCEL before replying.
struct IntuiMessage : exec::Message {
    std::uint32_t cls = 0;
    std::uint16_t code = 0;
    std::uint16_t qualifier = 0;
    const Gadget *gadget = nullptr; // IAddress of gadget messages
    std::int16_t mouseX = 0, mouseY = 0;
    std::uint32_t seconds = 0, micros = 0;
    Window *window = nullptr;
    ExtendedMouse wheel;
    ExtendedKey key;
};

// ---------------------------------------------------------------------------
// Requesters and pop-up menus (modal; callable from any task, also before any
// window exists). While one is open every window shows the busy pointer and
// takes no input.

struct EasyStruct {
    std::string title;   // the program's name
    std::string body;    // lines split at "\n"
    std::string gadgets; // "Now|Later": buttons split at "|", "_" marks a key letter
};
// Buttons are numbered 1..n-1 from the left and the rightmost gives 0; 0 also
// when nothing can be shown. Without a display the rightmost button is the
// answer at once (title and body go to standard error), unless a test
// scripted one.
[[nodiscard]] std::int32_t EasyRequest(Window *parent, const EasyStruct &easy) noexcept;

struct PopupItem {
    enum class Kind { Item, Title, Bar, Sub };
    Kind kind = Kind::Item;
    std::string label;
    std::uint32_t id = 0;
    bool checkable = false;
    bool checked = false;
    std::uint32_t group = 0; // items of one non-zero group exclude each other
    std::vector<PopupItem> sub;
};
struct PopupMenu {
    std::vector<PopupItem> items;
    // A chooser's list opens under its gadget (window coordinates) and at
    // least as wide; other menus open at the pointer.
    std::optional<WindowBox> under;
    TextFont *font = nullptr; // the rows' font, open while the menu is; null: the screen's
};
// Opens the menu over the window and returns the picked item's id, or
// nothing. A pick sets the item's check mark (and clears the
// others of its group) or toggles a checkable item outside groups.
[[nodiscard]] std::optional<std::uint32_t> OpenPopupMenu(Window *window, PopupMenu &menu) noexcept;
[[nodiscard]] PopupItem *FindPopupItem(PopupMenu &menu, std::uint32_t id) noexcept;

// Workbench-style drops on an application window: the dropped paths by value.
constexpr std::uint16_t AMTYPE_APPWINDOW = 7, AMTYPE_APPICON = 8;
struct AppMessage : exec::Message {
    std::uint16_t type = AMTYPE_APPWINDOW;
    std::uint32_t id = 0;
    void *userData = nullptr;
    std::vector<std::string> args; // absolute paths
    std::int16_t mouseX = 0, mouseY = 0;
    std::uint32_t seconds = 0, micros = 0;
    Window *window = nullptr;
};
struct AppWindow;
// Drops on the window go to port as AppMessages until RemoveAppWindow.
[[nodiscard]] AppWindow *AddAppWindow(std::uint32_t id, void *userData, Window *window,
                                      exec::MsgPort *port) noexcept;
bool RemoveAppWindow(AppWindow *appWindow) noexcept;

// Two event times closer than the double-click interval.
[[nodiscard]] bool DoubleClick(std::uint32_t s1, std::uint32_t m1, std::uint32_t s2, std::uint32_t m2) noexcept;
void SetDoubleClickInterval(std::uint32_t milliseconds) noexcept;
// The character of a raw key with its qualifier in the local character set
// (Latin-1): at most one (0 or 1 returned). Return gives 13, Del 127;
// cursor, page, home, end and key-up codes give none.
[[nodiscard]] int MapRawKey(std::uint16_t code, std::uint16_t qualifier, char *buffer,
                            std::size_t length) noexcept;

} // namespace gui
