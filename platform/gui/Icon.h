// Icons, tool types, start-up argument arrays and application icons.
//
// The icon of a program or file NAME is the text file "NAME.info" beside it:
// one tool type per line, as "KEY=value" or a bare "KEY", in the order
// given; empty lines are skipped, a trailing carriage return is dropped.
// Names go through the assign table (PROGDIR:, ...). An icon that is absent,
// unreadable, not a regular file or larger than kMaxIconFileBytes is no icon.
#pragma once

#include "platform/exec/ExecPorts.h"
#include "platform/gui/GuiBitMaps.h"
#include "platform/gui/GuiDrawing.h"
#include "platform/gui/GuiWindows.h"

#include <optional>

namespace gui {

using ToolTypes = std::vector<std::string>;

constexpr std::int32_t NO_ICON_POSITION = std::int32_t(0x80000000u);
constexpr std::size_t kMaxIconFileBytes = 64 * 1024;
enum IconType : std::uint8_t { WBDISK = 1, WBDRAWER = 2, WBTOOL = 3, WBPROJECT = 4 };

struct DiskObject {
    std::uint8_t type = WBTOOL;
    std::string defaultTool;
    ToolTypes toolTypes;
    std::int32_t currentX = NO_ICON_POSITION, currentY = NO_ICON_POSITION;
    std::string toolWindow;
    std::uint32_t stackSize = 0;
    // The icon's picture; null when it has none (icon files of tool types
    // carry none: a program may set one).
    std::shared_ptr<const BitMap> image;
};

// Reads the icon of name; null when there is none (see above).
[[nodiscard]] DiskObject *GetDiskObject(std::string_view name) noexcept;
void FreeDiskObject(DiskObject *diskObject) noexcept;

// The value of the first tool type whose key equals key in any case: the text
// after "=", or "" for a bare key. Absent when no entry has the key or the
// array is null.
[[nodiscard]] std::optional<std::string_view> FindToolType(const ToolTypes *toolTypes, std::string_view key) noexcept;

// The start-up argument array of a program started from a shell: the words
// after the command name, each a tool type. Null when there is no such word
// (argc <= 1): the caller then keeps what the icon said.
[[nodiscard]] ToolTypes *ArgArrayInit(int argc, const char *const *argv) noexcept;
// The value of key in the array (FindToolType), else defaultValue; also
// defaultValue for a null array.
[[nodiscard]] std::string_view ArgString(const ToolTypes *array, std::string_view key,
                                         std::string_view defaultValue) noexcept;
void ArgArrayDone(ToolTypes *array) noexcept;

// An application icon: a small window of the layer showing the icon's
// picture (a copy, or the layer's own when the icon has none or there is no
// icon) above the text, placed at the icon's position or by the layer for
// NO_ICON_POSITION. Double-clicking
// it puts an AppMessage of type AMTYPE_APPICON without arguments on port;
// files dropped on it come as one with the paths. Null on failure.
struct AppIcon;
[[nodiscard]] AppIcon *AddAppIcon(std::uint32_t id, void *userData, std::string_view text,
                                  exec::MsgPort *port, const DiskObject *diskObject) noexcept;
// False for an unknown icon.
bool RemoveAppIcon(AppIcon *appIcon) noexcept;
// The icon's window, for tests that click or drop on it.
[[nodiscard]] Window *AppIconWindow(const AppIcon *appIcon) noexcept;
// The picture it shows; null for a null icon.
[[nodiscard]] const BitMap *AppIconImage(const AppIcon *appIcon) noexcept;
// Where the picture stands in the icon's window (scaled down to fit).
[[nodiscard]] WindowBox AppIconImageBox(const AppIcon *appIcon) noexcept;

} // namespace gui
