/*
 * Turns files dropped from the desktop and the application service's messages into playlist
 * changes and request flags. A service message only sets a flag in Deferred, while a drop is
 * carried out at once. Both drop handlers add names through AddDroppedName between ObtainListGuard
 * and ReleaseListGuard, then let CountAppList refresh Playback.EntryCount, which OpenFirstDropped
 * relies on. A main drop stops playback and empties the list first; a playlist drop appends and
 * opens an entry only when the list was empty before.
 */
#include "player/main/commands/WindowCommands.h"
#include "player/main/state/PlayerInterface.h"
#include "player/main/commands/AppMessages.h"

#include "player/core/Semaphores.h"
#include "player/main/state/Config.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/main/commands/StartFiles.h"
#include "player/main/state/MainState.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayListFiles.h"
#include "player/playback/PlayTask.h"
#include "platform/application/Application.h"
#include "platform/dos/Dos.h"
#include "platform/gui/GuiMessages.h"

namespace {

// The application service's third way of asking the player back.
constexpr uint32_t kApplicationShow = 105;

// A dropped file becomes one entry, a drawer its tree of playable files;
// how many entries were added.
std::size_t AddDroppedName(Playlist &list, const std::string &name, const std::optional<dos::ExamineData> &info) noexcept
{
    // A name that could not be examined adds nothing and does not stop the rest of the drop.
    if (!info)
        return 0;
    switch (info->type) {
    case dos::EntryType::File:
        AppendName(list, name);
        return 1;
    case dos::EntryType::Drawer: {
        PlaylistHold hold;
        return AddDirectory(list, name.c_str(), Config.Texts.FilePatternInUse.c_str());
    }
    case dos::EntryType::Other:
        return 0;
    }
    return 0;
}

// Sets the number in Playback and the mark in the list together, so the two agree. Numbers start
// at 1, and 0 means no current entry. The hold ends before the menus are updated.
void MarkEntry(Playlist &list, uint32_t index) noexcept
{
    Playback.CurrentIndex = index;
    {
        PlaylistHold hold;
        SetCurrentEntry(list, index);
    }
    UpdateMenuStates();
}

// Counts the list itself instead of summing what AddDroppedName returned, so entries that were
// there before are included.
void CountAppList(Playlist &list) noexcept
{
    PlaylistHold hold;
    Playback.EntryCount = static_cast<uint32_t>(CountEntries(list));
}

void RedrawSkinnedList() noexcept
{
    Ui().RedrawSkinnedPlaylist();
}

// The first entry current and opened; a single playlist file first becomes
// its entries. Nothing current when the list stayed empty.
void OpenFirstDropped(Playlist &list, bool tryPlainList, bool start) noexcept
{
    if (Playback.EntryCount == 0) {
        MarkEntry(list, 0);
        return;
    }
    MarkEntry(list, 1);
    (void)PlayOnlyEntry(list, tryPlainList);
    // Tested again because expanding a playlist file can leave the list empty, and the mark on
    // entry 1 would then point at nothing.
    if (Playback.EntryCount == 0) {
        MarkEntry(list, 0);
        return;
    }
    // With start false the entry is loaded but stays silent; a failed load never starts playback.
    if (LoadCurrentEntry() && start)
        StartPlayback(false);
}

} // namespace

void HandleMainAppMessage(const gui::AppMessage &msg) noexcept
{
    if (msg.args.empty()) {
        // The application icon was opened.
        Deferred.UniconifyRequest = 1;
        return;
    }
    Playlist *list = Main.List.get();
    if (!list)
        return;
    PostponeScan();
    Control.KeepPlaying = 0;
    // The stop and the Close command go out before FreeAllEntries, so the play side is told to let
    // go of the old entry before it is freed.
    StopPlayback(0);
    MarkEntry(*list, 0);
    Playback.EntryCount = 0;
    Commands().sendPlayCommand(PlayCommandCode::Close, 0);
    // The guard spans both the freeing and the refilling, while the hold inside covers only the
    // freeing.
    ObtainListGuard();
    {
        PlaylistHold hold;
        FreeAllEntries(*list);
    }
    RedrawSkinnedList();
    for (const std::string &name : msg.args)
        (void)AddDroppedName(*list, name, dos::ExamineObject(name));
    ReleaseListGuard();
    // Must come before the next call, whose second argument reads the fresh count: one dropped
    // file gives 1 and may be expanded, three give 3 and are kept as they are.
    CountAppList(*list);
    // Dropped files always play, a single playlist file as its entries.
    OpenFirstDropped(*list, Playback.EntryCount == 1, true);
}

void HandlePlaylistAppMessage(const gui::AppMessage &msg) noexcept
{
    Playlist *list = Main.List.get();
    if (msg.args.empty() || !list)
        return;
    bool wasEmpty = false;
    {
        PlaylistHold hold;
        // Asked before anything is added, since afterwards an old entry could not be told from a
        // dropped one.
        wasEmpty = CountEntries(*list) == 0;
    }
    PostponeScan();
    ObtainListGuard();
    const bool only = msg.args.size() == 1;
    for (const std::string &name : msg.args) {
        const std::optional<dos::ExamineData> info = dos::ExamineObject(name);
        // Only plain files are offered to PlayFile. When it returns true the name is dealt with;
        // otherwise, as for drawers, AddDroppedName takes over.
        if (info && info->type == dos::EntryType::File && PlayFile(*list, name, false, only))
            continue;
        (void)AddDroppedName(*list, name, info);
    }
    ReleaseListGuard();
    CountAppList(*list);
    // A drop that added nothing leaves no current entry behind.
    if (wasEmpty)
        OpenFirstDropped(*list, false, Config.Current.FileAutoPlay != 0);
    // Drawn last, so that the new entries and a mark set by OpenFirstDropped both show.
    RedrawSkinnedList();
}

void HandleApplicationMessages(exec::MsgPort *port) noexcept
{
    if (!port)
        return;
    // Drains the port until GetMsg returns null, because one signal can stand for several waiting
    // messages.
    while (exec::Message *m = exec::GetMsg(port)) {
        auto *msg = static_cast<application::ApplicationMessage *>(m);
        switch (msg->type) {
        case application::APPLIBMT_Quit:
        case application::APPLIBMT_ForceQuit:
            // Only a flag is set, so the message is still replied below before the quit is acted
            // on.
            Deferred.QuitRequest = 1;
            break;
        case application::APPLIBMT_Hide:
            Deferred.IconifyRequest = 1;
            break;
        case application::APPLIBMT_Unhide:
        case application::APPLIBMT_ToFront:
        case kApplicationShow:
            Deferred.UniconifyRequest = 1;
            break;
        default:
            break;
        }
        // The reply hands the message back to its sender, so msg must not be touched after it.
        // Ignored types are replied too.
        exec::ReplyMsg(msg);
    }
}
