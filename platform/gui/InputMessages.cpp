// Taking window messages off ports, and drops on application windows.
#include "platform/gui/FunnelState.h"

#include <algorithm>
#include <memory>

namespace gui {

using namespace funnel;

namespace {

// The first message on port that came back through reply and that match
// takes; null when there is none.
template <typename M, typename Match>
M *TakeMessage(exec::MsgPort *port, const exec::MsgPort *reply, Match match) noexcept
{
    if (!port)
        return nullptr;
    // Held over both search and removal, so two readers cannot take the same message.
    std::lock_guard g(port->mp_Lock);
    for (exec::Node *n : exec::Nodes(&port->mp_MsgList)) {
        auto *m = static_cast<exec::Message *>(n);
        // The reply port tells what type a message is, so it must be compared before the cast to
        // M; && keeps match from seeing a foreign message.
        if (m->mn_ReplyPort == reply && match(*static_cast<M *>(m))) {
            exec::Remove(m);
            return static_cast<M *>(m);
        }
    }
    return nullptr;
}

} // namespace

IntuiMessage *TakeWindowMessage(Window *window) noexcept
{
    // Windows may share a port, so the message's window is compared too. A null window gives a
    // null port and so no message.
    return TakeMessage<IntuiMessage>(window ? window->port : nullptr, &Replies().intui,
                                     [window](const IntuiMessage &m) { return m.window == window; });
}

IntuiMessage *GT_GetIMsgExcept(exec::MsgPort *port, std::span<Window *const> keep) noexcept
{
    if (!port)
        return nullptr;
    std::lock_guard g(port->mp_Lock);
    for (exec::Node *n : exec::Nodes(&port->mp_MsgList)) {
        auto *m = static_cast<exec::Message *>(n);
        // Only messages with the window reply port have a window to read. For others this is null,
        // and they are never held back.
        Window *const of = m->mn_ReplyPort == &Replies().intui ? static_cast<IntuiMessage *>(m)->window : nullptr;
        // Messages of the kept windows stay queued in their order. With an empty keep the first
        // message is taken.
        if (of && std::find(keep.begin(), keep.end(), of) != keep.end())
            continue;
        exec::Remove(m);
        return static_cast<IntuiMessage *>(m);
    }
    return nullptr;
}

AppMessage *TakeAppMessage(exec::MsgPort *port, const void *userData) noexcept
{
    return TakeMessage<AppMessage>(port, &Replies().app,
                                   [userData](const AppMessage &m) { return m.userData == userData; });
}

void PurgeWindowMessages(Window *window) noexcept
{
    exec::MsgPort *port = window->port;
    if (!port)
        return;
    // Stale messages are collected under the port's lock but answered after it is released, so
    // OnReply does not run with the port locked.
    std::vector<IntuiMessage *> stale;
    {
        std::lock_guard g(port->mp_Lock);
        for (exec::Node *n : exec::Nodes(&port->mp_MsgList)) {
            auto *m = static_cast<exec::Message *>(n);
            if (m->mn_ReplyPort == &Replies().intui && static_cast<IntuiMessage *>(m)->window == window) {
                exec::Remove(m);
                stale.push_back(static_cast<IntuiMessage *>(m));
            }
        }
    }
    for (IntuiMessage *m : stale) {
        // A menu verification nobody will answer now is returned as cancelled; the code must be
        // set before OnReply sees it.
        if (m->cls == IDCMP_MENUVERIFY)
            m->code = MENUCANCEL;
        OnReply(m);
    }
}

// ---------------------------------------------------------------------------
// Drops

struct AppWindow {
    std::uint16_t type = AMTYPE_APPWINDOW;
    std::uint32_t id = 0;
    void *userData = nullptr;
    Window *window = nullptr;
    // Neither window nor port is owned. PostDrop uses the port as long as the entry is registered,
    // so RemoveAppWindow must come before the port goes away.
    exec::MsgPort *port = nullptr;
};

namespace {
std::mutex gAppLock;
// Held by pointer so that the address handed out as a handle stays valid when the vector grows.
std::vector<std::unique_ptr<AppWindow>> gAppWindows;
} // namespace

AppWindow *AddAppWindow(std::uint32_t id, void *userData, Window *window, exec::MsgPort *port) noexcept
{
    return AddAppDropTarget(AMTYPE_APPWINDOW, id, userData, window, port);
}

AppWindow *AddAppDropTarget(std::uint16_t type, std::uint32_t id, void *userData, Window *window,
                            exec::MsgPort *port) noexcept
{
    if (!window || !port)
        return nullptr;
    // The function is noexcept, so running out of memory has to end here as a null handle.
    try {
        auto app = std::make_unique<AppWindow>(AppWindow{type, id, userData, window, port});
        Guard g(gAppLock);
        gAppWindows.push_back(std::move(app));
        return gAppWindows.back().get();
    } catch (...) {
        return nullptr;
    }
}

bool RemoveAppWindow(AppWindow *appWindow) noexcept
{
    Guard g(gAppLock);
    // Compares addresses without following the handle, so a null or unknown one just gives false.
    auto it = std::find_if(gAppWindows.begin(), gAppWindows.end(), [&](auto &p) { return p.get() == appWindow; });
    if (it == gAppWindows.end())
        return false;
    gAppWindows.erase(it);
    return true;
}

void PostAppMessage(std::uint16_t type, std::uint32_t id, void *userData, Window *window, exec::MsgPort *port,
                    const std::vector<std::string> &paths, std::int32_t x, std::int32_t y) noexcept
{
    if (!port)
        return;
    const std::uint64_t t = Now();
    auto *m = new (std::nothrow) AppMessage;
    if (!m)
        return;
    // Copying the paths can throw; the message is not on a port yet, so it is freed here and the
    // drop is lost.
    try {
        m->args = paths;
    } catch (...) {
        delete m;
        return;
    }
    // This marks the message as an AppMessage for TakeAppMessage.
    m->mn_ReplyPort = &Replies().app;
    m->type = type;
    m->id = id;
    m->userData = userData;
    // Clamped rather than cut off, so 40000 becomes 32767 and not a negative number.
    m->mouseX = std::int16_t(std::clamp(x, -32768, 32767));
    m->mouseY = std::int16_t(std::clamp(y, -32768, 32767));
    m->seconds = std::uint32_t(t / 1000000);
    m->micros = std::uint32_t(t % 1000000);
    m->window = window;
    // The message belongs to the receiver from here on and must not be touched again.
    exec::PutMsg(port, m);
}

void PostDrop(Window *window, const std::vector<std::string> &paths, std::int32_t x, std::int32_t y) noexcept
{
    if (!window || paths.empty())
        return;
    // Held until all messages are posted, so no entry can vanish midway. Every entry for the
    // window gets its own message and copy of the paths; only the AMTYPE_APPWINDOW type is told
    // the window.
    Guard g(gAppLock);
    for (auto &app : gAppWindows)
        if (app->window == window)
            PostAppMessage(app->type, app->id, app->userData, app->type == AMTYPE_APPWINDOW ? window : nullptr,
                           app->port, paths, x, y);
}

} // namespace gui
