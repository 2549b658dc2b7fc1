// Stand-ins for operations whose units are not built yet; see the header.
#include "player/main/PlaybackServices.h"

#include "platform/application/Application.h"
#include "player/main/DeferredFlags.h"
#include "player/main/Resources.h"
#include "player/main/Startup.h"

PlaybackServicesStub ServicesStub;

void ResetPlaybackServicesStub() noexcept
{
    // Assigning a fresh object restores the defaults too, which are not all zero: SkinRows is 10
    // and PollPick is -1.
    ServicesStub = PlaybackServicesStub{};
}

bool SkinnedInterfaceActive() noexcept { return Main.SkinFlag != 0; }
bool SkinnedPlaylistOpen() noexcept { return Main.SkinFlag != 0 && ServicesStub.SkinnedPlaylist; }

void UpdateMenuStates() noexcept { ++ServicesStub.MenuUpdates; }
void GetSkinPlaylistView(int32_t &top, int32_t &rows) noexcept
{
    top = ServicesStub.SkinTop;
    rows = ServicesStub.SkinRows;
}
void SetSkinPlaylistTop(int32_t top) noexcept { ServicesStub.SkinTop = top; }

void SetWindowScreenTitles(const char *text) noexcept
{
    // Null counts as an empty title. The stored copy is handed to all three windows, so they get
    // the same text.
    ServicesStub.ScreenTitle = text ? text : "";
    SetMainWindowScreenTitle(ServicesStub.ScreenTitle);
    SetPlaylistWindowScreenTitle(ServicesStub.ScreenTitle);
    SetEqWindowScreenTitle(ServicesStub.ScreenTitle);
}

void RefreshInfoWindow() noexcept { ++ServicesStub.InfoUpdates; }

int32_t PollOpenAbort(int32_t &picked) noexcept
{
    ++ServicesStub.Polls;
    picked = -1;
    if (ServicesStub.WindowSignal != 0) {
        // With PollAnswer 1 and PollPick 4, the first call returns 1 with picked 4; the next
        // returns 0 with picked -1, because the answer is used up. The pick counts only with a
        // non-zero answer.
        const int32_t answer = ServicesStub.PollAnswer;
        picked = answer ? ServicesStub.PollPick : -1;
        ServicesStub.PollAnswer = 0;
        return answer;
    }
    // Until the windows' input dispatch is there, only the close gadget
    // counts: it ends the program, so the open is not waited for.
    int32_t answer = 0;
    // The loop goes on after a close message, so that every queued message is replied to. Other
    // input arriving during an open is dropped.
    while (exec::Message *m = exec::GetMsg(Resources.WindowPort)) {
        const auto *msg = static_cast<gui::IntuiMessage *>(m);
        if (msg->cls == gui::IDCMP_CLOSEWINDOW) {
            Deferred.QuitRequest = 1;
            answer = 1;
        }
        exec::ReplyMsg(m);
    }
    return answer;
}

uint32_t WindowPortMask() noexcept
{
    // Must choose by the same test as PollOpenAbort; otherwise a caller would wait on one source
    // and read the other.
    return ServicesStub.WindowSignal != 0 ? ServicesStub.WindowSignal : exec::PortSignalMask(Resources.WindowPort);
}

void SendPluginTrackInfo(const TrackInfo *) noexcept { ++ServicesStub.PluginBlocks; }
void PostponeScan() noexcept { ++ServicesStub.ScansPostponed; }
bool OpenFilesRequest() noexcept { return ServicesStub.OpenFilesAnswer; }
void LoadPlaylistUrl(const char *url, bool) noexcept { ServicesStub.LastPlaylistUrl = url ? url : ""; }

void PostNotification(const char *title, const char *text, const char *image) noexcept
{
    // Counted and stored even when the program is not registered and nothing is shown. The image
    // is only recorded, not passed to the service.
    ++ServicesStub.Notifications;
    ServicesStub.NotifyTitle = title ? title : "";
    ServicesStub.NotifyText = text ? text : "";
    ServicesStub.NotifyImage = image ? image : "";
    // Only when registered; the service shows nothing without a session bus.
    if (Main.ApplicationID != 0)
        (void)application::Notify(Main.ApplicationID, ServicesStub.NotifyTitle, ServicesStub.NotifyText);
}
