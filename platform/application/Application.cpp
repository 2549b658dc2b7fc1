// The application service over exec ports, with notifications through
// libnotify when a session bus exists.
#include "platform/application/Application.h"
#include "platform/late/LateFunctions.h"
#include "platform/late/LateLibrary.h"
#include "platform/late/LateSonames.h"
#include "platform/exec/ExecDevices.h"

#include <libnotify/notify.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unistd.h>

namespace application {
namespace {

// Keeps a table of registered programs, each with an id, a name, a message port and a hidden flag,
// behind one lock. Registering makes the port, sending looks it up and puts a message on it, and
// unregistering removes the entry before it empties and deletes the port. Replied messages go to a
// shared port that frees them. Notifications take the program's name from the same table, and the
// library behind them is tried once, at the first request.
struct Entry {
    std::string name;
    exec::MsgPort *port = nullptr;
    bool hidden = false;
};

// The lock guards every other field, including the outcome of the one attempt to start
// notifications.
struct ApplicationState {
    std::mutex lock;
    uint32_t nextId = 1;
    std::map<uint32_t, Entry> entries;
    bool notifyTried = false;
    bool notifyReady = false;
};

// libnotify, mapped at the first notification rather than at the start:
// it brings a dozen libraries of its own. Kept for the run once loaded.
struct NotifyFunctions {
    // The same list makes the members here and the lookups in LoadNotify, so the two cannot drift
    // apart.
    TARNVALE_NOTIFY_FUNCTIONS(TARNVALE_LATE_MEMBER)
};

const NotifyFunctions *LoadNotify() noexcept
{
    return late::Load<NotifyFunctions>(late::kSonameNotify, [](void *handle, NotifyFunctions &t) {
        bool ok = true;
        TARNVALE_NOTIFY_FUNCTIONS(TARNVALE_LATE_LOOKUP)
        return ok;
    });
}

ApplicationState &State()
{
    // Built on first use, which C++ makes safe between threads, so callers need no start-up order.
    static ApplicationState state;
    return state;
}

// Messages come back to this port when replied and are freed there.
exec::MsgPort &FreeingPort()
{
    // Made once and never deleted, so a reply that comes late still finds its port. The hook casts
    // without checking: only an ApplicationMessage made with new may name this port for its reply.
    static exec::MsgPort *port = [] {
        auto *p = new exec::MsgPort();
        p->mp_Flags = exec::PA_IGNORE;
        p->mp_Hook = [](exec::Message *m) { delete static_cast<ApplicationMessage *>(m); };
        return p;
    }();
    return *port;
}

// The summary is never read as markup, but a line end or an escape in it
// is no more welcome than in the body.
std::string WithoutControls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Compared unsigned, so that the bytes of UTF-8 characters, 0x80 and up, are kept; as
        // signed chars they would be negative and count as controls. A tab becomes a space, so
        // "a\tb\n" comes out as "a b".
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F)
            out.push_back(c);
        else if (c == '\t')
            out.push_back(' ');
    }
    return out;
}

bool SessionBusPresent()
{
    const char *bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Unset, empty and the address set by SkipSessionBusLaunch all count as no bus.
    return bus && *bus && std::string_view(bus) != kNoSessionBus;
}

} // namespace

void SkipSessionBusLaunch() noexcept
{
    // Any value already set, even an empty one, is left as it is.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr)
        return;
    try {
        const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime != nullptr && *runtime != '\0' && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0)
            return;
        if (access("/usr/bin/dbus-launch", X_OK) == 0)
            return;
        const char *path = std::getenv("PATH");
        std::string_view dirs = path != nullptr ? path : "";
        // Takes one directory off the front at each turn: "/opt/bin:/bin" gives "/opt/bin", then
        // "/bin", then nothing is left. Empty entries are skipped.
        while (!dirs.empty()) {
            const std::size_t colon = dirs.find(':');
            const std::string_view dir = dirs.substr(0, colon);
            if (!dir.empty() && access((std::string(dir) + "/dbus-launch").c_str(), X_OK) == 0)
                return;
            dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        }
    } catch (...) {
        // Building a path can run out of memory; the environment then stays untouched, since the
        // search has proved nothing.
        return;
    }
    (void)setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 0);
}

bool RegisterService() noexcept
{
    return exec::RegisterLibrary(kLibraryName, kLibraryVersion, kLibraryRevision, nullptr);
}

uint32_t RegisterApplication(std::string_view name, const Registration &) noexcept
{
    ApplicationState &s = State();
    exec::MsgPort *port = exec::CreateMsgPort();
    if (!port)
        return 0;
    try {
        std::lock_guard g(s.lock);
        // Ids count up from 1, which leaves 0 to mean failure.
        const uint32_t id = s.nextId++;
        s.entries.emplace(id, Entry{std::string(name), port, false});
        return id;
    } catch (...) {
        // The entry could not be stored, so nothing else refers to the port and it is released
        // here.
        exec::DeleteMsgPort(port);
        return 0;
    }
}

void UnregisterApplication(uint32_t id) noexcept
{
    ApplicationState &s = State();
    exec::MsgPort *port = nullptr;
    {
        std::lock_guard g(s.lock);
        auto it = s.entries.find(id);
        if (it == s.entries.end())
            return;
        port = it->second.port;
        // Once the entry is gone under the lock, SendApplicationMessage can no longer find the
        // port, so no new message from it can arrive while the queue is emptied below.
        s.entries.erase(it);
    }
    // Replying sends the service's own messages on to FreeingPort; deleting the port with them
    // still queued would lose them.
    while (exec::Message *msg = exec::GetMsg(port))
        exec::ReplyMsg(msg);
    exec::DeleteMsgPort(port);
}

exec::MsgPort *GetApplicationPort(uint32_t id) noexcept
{
    ApplicationState &s = State();
    std::lock_guard g(s.lock);
    auto it = s.entries.find(id);
    // The lock is released on return, so the pointer is good only until UnregisterApplication is
    // called for this id.
    return it == s.entries.end() ? nullptr : it->second.port;
}

void SetApplicationHidden(uint32_t id, bool hidden) noexcept
{
    ApplicationState &s = State();
    std::lock_guard g(s.lock);
    auto it = s.entries.find(id);
    if (it != s.entries.end())
        it->second.hidden = hidden;
}

bool ApplicationHidden(uint32_t id) noexcept
{
    ApplicationState &s = State();
    std::lock_guard g(s.lock);
    auto it = s.entries.find(id);
    return it != s.entries.end() && it->second.hidden;
}

bool SendApplicationMessage(uint32_t id, uint32_t type) noexcept
{
    ApplicationState &s = State();
    std::lock_guard g(s.lock);
    auto it = s.entries.find(id);
    if (it == s.entries.end())
        return false;
    auto *msg = new (std::nothrow) ApplicationMessage();
    if (!msg)
        return false;
    msg->type = type;
    msg->mn_ReplyPort = &FreeingPort();
    // Put while the lock is held: otherwise UnregisterApplication could delete the port between
    // the lookup and this call. From here the message belongs to the receiver until it is replied.
    exec::PutMsg(it->second.port, msg);
    return true;
}

bool Notify(uint32_t id, std::string_view title, std::string_view text) noexcept
{
    ApplicationState &s = State();
    std::string appName;
    {
        std::lock_guard g(s.lock);
        auto it = s.entries.find(id);
        if (it == s.entries.end())
            return false;
        appName = it->second.name;
        if (!s.notifyTried) {
            // Set before the attempt, so a failure is remembered and later calls return false
            // without trying again. An unknown id has returned already and does not use up the
            // attempt.
            s.notifyTried = true;
            // The order matters: without a session bus the library is not even loaded, and
            // notify_init runs only once its functions are there.
            s.notifyReady = SessionBusPresent() && LoadNotify() != nullptr && LoadNotify()->notify_init(appName.c_str());
        }
        if (!s.notifyReady)
            return false;
    }
    try {
        const std::string summary = WithoutControls(title);
        const std::string body = NotifyBodyText(text);
        // Not null here, because notifyReady is true only after a successful load. The lock has
        // been released, so a slow notification server does not hold up registration or messages.
        const NotifyFunctions &notify = *LoadNotify();
        NotifyNotification *n = notify.notify_notification_new(summary.c_str(), body.c_str(), nullptr);
        if (!n)
            return false;
        const gboolean shown = notify.notify_notification_show(n, nullptr);
        // Drops our reference whether or not the notification was shown.
        notify.g_object_unref(n);
        return shown;
    } catch (...) {
        return false;
    }
}

std::string NotifyBodyText(std::string_view text)
{
    std::string out;
    // Room for a few entities; a text with more of them just makes the string grow.
    out.reserve(text.size() + text.size() / 8);
    // One pass over the input, so the '&' of an entity just written is not escaped again: "a<b &
    // c" becomes "a&lt;b &amp; c".
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\n': out.push_back(c); break;
        case '\t': out.push_back(' '); break;
        default:
            // UTF-8 bytes pass through here as well, while a carriage return is dropped.
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
                out.push_back(c);
            break;
        }
    }
    return out;
}

} // namespace application
