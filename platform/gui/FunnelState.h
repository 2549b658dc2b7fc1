// The input funnel's state and the steps its parts share: the keys, the
// pointer, the windows and the drops each post through these. For the
// funnel's own files only.
#pragma once

#include "platform/gui/Menus.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace gui::funnel {

using Guard = std::lock_guard<std::mutex>;

struct HeldGadget {
    Window *window = nullptr;
    const Gadget *gadget = nullptr;
    std::int32_t startX = 0, startY = 0; // screen pointer at the press
    std::int32_t startWidth = 0, startHeight = 0;
};

struct Outgoing {
    std::shared_ptr<Window> window;
    IntuiMessage *message;
};

struct FunnelState {
    std::mutex lock;
    std::uint16_t keys = 0; // key qualifiers held
    bool left = false, right = false, middle = false;
    Window *dragWindow = nullptr; // the window a held button started in
    HeldGadget held;
    Window *active = nullptr;
    std::int32_t pointerX = 0, pointerY = 0; // screen coordinates
    MenuSession menu;
    std::uint16_t firstPick = MENUNULL, lastPick = MENUNULL;
    bool releasedEarly = false;
    bool swallowRightUp = false; // the release of a menu button whose menu was cancelled
    std::vector<Outgoing> out;
    // A size gadget let go: the new box is applied once the lock is gone,
    // since the change sends messages of its own.
    Window *resizeWindow = nullptr;
    WindowBox resizeBox;
    Window *grab = nullptr;
};
extern FunnelState gFunnel;
extern std::atomic<std::uint32_t> gDoubleClickMs;

// Takes back a message the funnel sent.
void OnReply(exec::Message *message) noexcept;

struct ReplyPorts {
    exec::MsgPort intui;
    exec::MsgPort app;
    ReplyPorts()
    {
        intui.mp_Hook = [](exec::Message *m) { OnReply(m); };
        app.mp_Hook = [](exec::Message *m) { delete static_cast<AppMessage *>(m); };
    }
};
ReplyPorts &Replies();

// Microseconds of the wall clock, as messages carry them.
[[nodiscard]] std::uint64_t Now() noexcept;
[[nodiscard]] std::uint16_t CurrentQualifier(const FunnelState &f) noexcept;
// Queues a message for the window; sent by Flush after the lock is gone.
IntuiMessage *Queue(FunnelState &f, Window *window, std::uint32_t cls, std::uint16_t code, std::int32_t x,
                    std::int32_t y, std::uint64_t time) noexcept;
// Releases the funnel's lock and puts the queued messages on their ports.
void Flush(std::unique_lock<std::mutex> &held) noexcept;
void Activate(FunnelState &f, Window *window) noexcept;

struct Local {
    std::int32_t x, y;
};
// The pointer relative to the window.
[[nodiscard]] Local ToWindow(const FunnelState &f, Window *window) noexcept;

} // namespace gui::funnel
