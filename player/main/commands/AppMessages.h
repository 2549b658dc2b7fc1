// The desktop's messages to the player: files dropped on the main window,
// the application icon or the playlist window (HandleMainAppMessage and
// HandlePlaylistAppMessage), and the application
// service's quit, hide and show. Main process only.
#pragma once

#include "platform/exec/ExecPorts.h"

namespace gui {
struct AppMessage;
} // namespace gui

// Takes every message of the application service's port: 100 and 101 ask
// to quit, 102 to iconify, 103 to 105 to come back; others are ignored.
// Every message is replied.
void HandleApplicationMessages(exec::MsgPort *port) noexcept;

// Files dropped on the main window or the AppIcon replace the list and play
// (the AppIcon opened without files brings the player back); files dropped
// on the playlist window are appended, the first of an empty list opened.
void HandleMainAppMessage(const gui::AppMessage &msg) noexcept;
void HandlePlaylistAppMessage(const gui::AppMessage &msg) noexcept;
