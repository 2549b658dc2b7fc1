#include "player/main/state/PlayerInterface.h"
#include "player/main/state/StreamTexts.h"

#include "player/main/state/Config.h"
#include "player/core/MainRequests.h"
#include "player/core/MainServices.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/playback/NetworkStream.h"
#include "player/core/CatalogIds.h"

#include <mutex>
#include <string>

namespace {

// The last text another task asked for; the main task draws it. Only the
// newest counts: a progress text that was overtaken is not worth a redraw.
struct PendingStreamText {
    std::mutex lock;
    std::string text;
    bool waiting = false;
};
PendingStreamText gPending;

void DrawStreamProgress(const char *text) noexcept
{
    Ui().ShowProgressText(text);
}

} // namespace

void ShowStreamProgress(const char *text) noexcept
{
    // The play task and the streaming task may hold nothing the windows
    // need, but the windows are the main task's: they only ask.
    if (OnMainRequestTask()) {
        DrawStreamProgress(text);
        return;
    }
    try {
        std::lock_guard hold(gPending.lock);
        gPending.text = text != nullptr ? text : "";
        gPending.waiting = true;
    } catch (...) {
        return;
    }
    PostMainRequest(kRequestStreamText);
}

void ShowPendingStreamText() noexcept
{
    std::string text;
    {
        std::lock_guard hold(gPending.lock);
        if (!gPending.waiting)
            return;
        text.swap(gPending.text);
        gPending.waiting = false;
    }
    DrawStreamProgress(text.c_str());
}

void ShowStreamStoppedText() noexcept
{
    ShowStreamProgress(CatalogText(kMsgStopped, "Stopped"));
}

void ShowStreamTitle(const char *title) noexcept
{
    SetDisplayTitle(title);
    ShowStreamProgress(title);
    // The main process publishes it ("ENV:Tarnvale.title", the notification).
    PostMainRequest(kRequestStreamInfo);
}

void InstallStreamTexts() noexcept
{
    SetStreamTextHooks(ShowStreamProgress, ShowStreamStoppedText);
    SetStreamTitleHook(ShowStreamTitle);
    ApplyStreamRecordPath();
}

void ApplyStreamRecordPath() noexcept
{
    try {
        SetStreamRecordPath(Config.Texts.RecPath);
    } catch (...) {
        // The layer keeps its previous path.
    }
}
