/*
 * Feeds queued test answers to the platform's requester, pop-up and file requester hooks, falling
 * back to platform behaviour when a queue is empty. The script functions install a service record
 * and append to a queue; the platform's task later calls the hook, which takes the front entry.
 * Window-layer and file requester scripts have separate state, each under its own lock.
 */
#include "support/ScriptedRequesters.h"

#include "platform/gui/GuiInternal.h"
#include "platform/gui/Menus.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace testsupport {
namespace {

struct GuiScripts {
    std::mutex lock;
    std::deque<std::int32_t> answers;                // guarded by lock
    std::deque<std::optional<std::uint32_t>> picks; // guarded by lock
    bool interactivePopups = false;                 // guarded by lock
};
GuiScripts gGui;

std::int32_t AnswerFromScript(const gui::EasyStruct &easy) noexcept
{
    {
        std::lock_guard g(gGui.lock);
        if (!gGui.answers.empty()) {
            const std::int32_t answer = gGui.answers.front();
            gGui.answers.pop_front();
            return answer;
        }
    }
    return gui::DefaultRequesterServices().answerWithoutDisplay(easy);
}

// An entry holding nullopt is itself a scripted pick. An empty queue, not an empty optional, is
// what leads on to the fallback.
std::optional<std::uint32_t> PickFromScript(gui::Window *window, gui::PopupMenu &menu) noexcept
{
    {
        std::lock_guard g(gGui.lock);
        if (!gGui.picks.empty()) {
            const std::optional<std::uint32_t> pick = gGui.picks.front();
            gGui.picks.pop_front();
            return pick;
        }
        if (!gGui.interactivePopups)
            return gui::DefaultRequesterServices().pickFromPopup(window, menu);
    }
    // Runs after the lock is released, as the menu may stay open for long and ScriptPopupPick
    // would block meanwhile.
    return gui::RunPopupMenu(window, menu);
}

constexpr gui::RequesterServices kScriptedGui{AnswerFromScript, PickFromScript};

// Scripts left from before a GuiQuit are dropped when the next is added.
void InstallScriptedGui() noexcept
{
    // The caller holds gGui.lock. With the record already in place the queues are kept, so two
    // scripts in a row both count; otherwise they start empty.
    if (&gui::InstalledRequesterServices() == &kScriptedGui)
        return;
    gGui.answers.clear();
    gGui.picks.clear();
    gGui.interactivePopups = false;
    gui::InstallRequesterServices(&kScriptedGui);
}

constexpr std::size_t kSeenLimit = 1024;

struct AslScripts {
    std::mutex lock;
    std::deque<asl::AslAnswer> answers;          // guarded by lock
    std::vector<asl::FileRequesterTags> seen;    // guarded by lock
    std::condition_variable shown;
    asl::AslView view; // the open requester window, if any; guarded by lock
};
AslScripts gAsl;

void PublishView(const asl::AslView &view) noexcept
{
    {
        std::lock_guard g(gAsl.lock);
        gAsl.view = view;
    }
    // Notified after unlocking, so a woken waiter can take the lock at once.
    gAsl.shown.notify_all();
}

std::optional<asl::AslAnswer> AskScript(const asl::FileRequesterTags &tags) noexcept
{
    {
        std::lock_guard g(gAsl.lock);
        // Copying the tags can throw, and this function is noexcept; a failed copy loses only the
        // record, not the answer.
        try {
            if (gAsl.seen.size() < kSeenLimit)
                gAsl.seen.push_back(tags);
        } catch (...) {
        }
        if (!gAsl.answers.empty()) {
            asl::AslAnswer answer = std::move(gAsl.answers.front());
            gAsl.answers.pop_front();
            return answer;
        }
    }
    // The lock must be free here: PublishView takes it again, and a std::mutex locked twice by one
    // thread would hang.
    return asl::AskWithWindow(tags, PublishView);
}

constexpr asl::AslServices kScriptedAsl{AskScript};

} // namespace

void ScriptRequesterAnswer(std::int32_t answer) noexcept
{
    std::lock_guard g(gGui.lock);
    // Installing comes before the push, since a first install clears the queue and would drop the
    // new answer.
    InstallScriptedGui();
    try {
        gGui.answers.push_back(answer);
    } catch (...) {
    }
}

void ScriptPopupPick(std::optional<std::uint32_t> id) noexcept
{
    std::lock_guard g(gGui.lock);
    InstallScriptedGui();
    try {
        gGui.picks.push_back(id);
    } catch (...) {
    }
}

void SetInteractivePopups(bool on) noexcept
{
    std::lock_guard g(gGui.lock);
    InstallScriptedGui();
    gGui.interactivePopups = on;
}

void ResetScripts() noexcept
{
    std::lock_guard g(gGui.lock);
    gGui.answers.clear();
    gGui.picks.clear();
    gGui.interactivePopups = false;
}

void ScriptAslAnswer(asl::AslAnswer answer) noexcept
{
    asl::InstallAslServices(&kScriptedAsl);
    std::lock_guard g(gAsl.lock);
    try {
        gAsl.answers.push_back(std::move(answer));
    } catch (...) {
    }
}

std::vector<asl::FileRequesterTags> AslRequestsSeen() noexcept
{
    std::lock_guard g(gAsl.lock);
    // Copying may throw, so an empty result can also mean that memory ran out.
    try {
        return gAsl.seen;
    } catch (...) {
        return {};
    }
}

asl::AslView WaitForAslWindow() noexcept
{
    std::unique_lock g(gAsl.lock);
    // The predicate is checked before sleeping, so a window already open returns at once. There is
    // no time limit.
    gAsl.shown.wait(g, [] { return gAsl.view.window != nullptr; });
    return gAsl.view;
}

std::size_t LiveAslRequests() noexcept { return asl::State().live.load(); }

void ResetAsl() noexcept
{
    // Installs the record even with nothing scripted, so that requests are recorded and windows
    // published. The view stays, as it tells of an open window, not of a script.
    asl::InstallAslServices(&kScriptedAsl);
    std::lock_guard g(gAsl.lock);
    gAsl.answers.clear();
    gAsl.seen.clear();
}

} // namespace testsupport
