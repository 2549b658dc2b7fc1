/*
 * Puts a recording layer between the player and its window operations. Calls reach a
 * RecordingInterface, which notes them in WindowSpy and either answers from that record or passes
 * them to the real interface below. One command and one state service are replaced in copies of
 * the records in force, and removal puts the earlier records back. WindowSpy itself has no lock;
 * only the stream notes and the analyser flag are guarded for use from another task.
 */
#include "support/WindowSpy.h"

#include "player/main/state/Config.h"
#include "player/main/state/PlayerInterface.h"
#include "player/main/state/StateServices.h"
#include "player/main/commands/WindowCommands.h"
#include "player/playback/PlayTask.h"
#include "player/reaction/SystemInterface.h"
#include "player/skin/SkinInterface.h"

#include <atomic>
#include <mutex>

WindowSpyRecord WindowSpy;

namespace {

// The draw task shows its notes from its own task.
std::mutex gNotesLock;
std::vector<std::string> gNotes;
// The draw task asks from its own task too.
std::atomic<bool> gAnalyserShown{false};

// One lies over each real interface, so that the setting still picks the
// windows; what it does not watch goes on to them.
class RecordingInterface final : public PlayerInterface {
public:
    // Only keeps the reference; Attach must run before a call is forwarded, because the forwarding
    // goes through under.
    explicit RecordingInterface(PlayerInterface &real) noexcept : real_(real) {}
    void Attach() noexcept { under = &real_; }

    bool WindowPosition(int which, int32_t &x, int32_t &y) noexcept override
    {
        if (which != kBoxPlaylist)
            return under->WindowPosition(which, x, y);
        // A closed playlist window gives false and leaves x and y untouched.
        if (!WindowSpy.PlaylistWindowOpen)
            return false;
        x = Config.Current.PLWinX;
        y = Config.Current.PLWinY;
        return true;
    }
    bool WindowSize(int which, int32_t &width, int32_t &height) noexcept override
    {
        if (which != kBoxPlaylist)
            return under->WindowSize(which, width, height);
        if (!WindowSpy.PlaylistWindowOpen)
            return false;
        width = Config.Current.PLWinW;
        height = Config.Current.PLWinH;
        return true;
    }
    void ShowStreamNote(const char *text) noexcept override
    {
        // emplace_back can throw and this method is noexcept, so a failed record is dropped and
        // the note still goes on. The lock is released before the real interface is called.
        try {
            std::lock_guard hold(gNotesLock);
            gNotes.emplace_back(text != nullptr ? text : "");
        } catch (...) {
        }
        under->ShowStreamNote(text);
    }
    // The flag can only add a yes; while it is off the real interface decides.
    bool ShowsVis() noexcept override { return gAnalyserShown.load() || under->ShowsVis(); }
    void ShowPlayState() noexcept override
    {
        WindowSpy.ShownPlayState = int32_t(Playback.PlayState.load());
        under->ShowPlayState();
    }
    // These two and ReloadSkin are not forwarded, so the real interface neither opens a window nor
    // loads a skin.
    void MatchEqualizer(bool open) noexcept override { WindowSpy.EqWindowOpen = open; }
    void MatchPlaylist(bool open) noexcept override { WindowSpy.PlaylistWindowOpen = open; }
    void ReloadSkin(std::string_view path) noexcept override
    {
        ++WindowSpy.SkinReloads;
        WindowSpy.LastSkinPath = std::string(path);
    }
    // While WindowSignal is set the windows' port is replaced by it: one
    // answer, then quiet.
    uint32_t InputSignalMask() noexcept override
    {
        return WindowSpy.WindowSignal != 0 ? WindowSpy.WindowSignal : under->InputSignalMask();
    }
    int32_t PollOwnWindows(int32_t &picked) noexcept override
    {
        // Counted before the branch, so forwarded polls are included.
        ++WindowSpy.Polls;
        if (WindowSpy.WindowSignal == 0)
            return under->PollOwnWindows(picked);
        // With PollAnswer 2 and PollPick 5 the first poll returns 2 and picks 5, the next returns
        // 0 and picks -1.
        const int32_t answer = WindowSpy.PollAnswer;
        picked = answer ? WindowSpy.PollPick : -1;
        WindowSpy.PollAnswer = 0;
        return answer;
    }

private:
    PlayerInterface &real_;
};

RecordingInterface gOverSkinned{SkinnedInterface()};
RecordingInterface gOverSystem{SystemStyleInterface()};

void RecordPlaylistUrl(const char *url, bool) noexcept { WindowSpy.LastPlaylistUrl = url ? url : ""; }

// Null while the spy is not installed; InstallWindowSpy relies on this to notice a second install.
const WindowCommands *gCommandsBefore = nullptr;
WindowCommands gSpyCommands{};

const StateServices *gStateBefore = nullptr;
StateServices gSpyState{};

void SpyNotification(const char *title, const char *text, const char *) noexcept
{
    ++WindowSpy.Notifications;
    WindowSpy.NotifyTitle = title ? title : "";
    WindowSpy.NotifyText = text ? text : "";
}

} // namespace

std::vector<std::string> WindowSpyStreamNotes()
{
    std::lock_guard hold(gNotesLock);
    return gNotes;
}

void SetSpyAnalyserShown(bool shown) noexcept
{
    gAnalyserShown = shown;
}

void InstallWindowSpy() noexcept
{
    WindowSpy = WindowSpyRecord{};
    gAnalyserShown = false;
    {
        std::lock_guard hold(gNotesLock);
        gNotes.clear();
    }
    // A repeated install first puts the earlier records back. Otherwise Commands() could give the
    // spy's own table, which would then be saved as the one to restore.
    if (gCommandsBefore)
        RemoveWindowSpy();
    gOverSkinned.Attach();
    gOverSystem.Attach();
    InstallInterfaces(&gOverSkinned, &gOverSystem);
    // The playlist URL is a command: the spy takes it over the record in
    // force (the command spy's, if installed).
    gCommandsBefore = &Commands();
    // The whole table is copied and one entry replaced, so the other commands keep working.
    gSpyCommands = *gCommandsBefore;
    gSpyCommands.loadPlaylistUrl = RecordPlaylistUrl;
    InstallWindowCommands(&gSpyCommands);
    // Notifications are taken over the state's record in force.
    gStateBefore = &StateUpcalls();
    gSpyState = *gStateBefore;
    gSpyState.postNotification = SpyNotification;
    InstallStateServices(&gSpyState);
}

void RemoveWindowSpy() noexcept
{
    // Without an install before it, this only sets the real interfaces. The saved records go back
    // whatever was installed since, so spies laid over this one must be removed first.
    InstallInterfaces(&SkinnedInterface(), &SystemStyleInterface());
    if (gCommandsBefore)
        InstallWindowCommands(gCommandsBefore);
    gCommandsBefore = nullptr;
    if (gStateBefore)
        InstallStateServices(gStateBefore);
    gStateBefore = nullptr;
}
