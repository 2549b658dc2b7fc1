#include "player/main/state/PlayerInterface.h"
#include "player/main/state/StreamTexts.h"

#include "player/main/state/Config.h"
#include "player/core/MainRequests.h"
#include "player/core/MainServices.h"
#include "player/core/Semaphores.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/playback/NetworkStream.h"
#include "player/core/CatalogIds.h"

#include <mutex>
#include <string>

namespace {

// The last text another task asked for; the main task draws it. Only the
// newest counts: a progress text that was overtaken is not worth a redraw.
// The last stream title whose publishing was asked for goes with it, so
// that the draw task's status beat does not ask again for the same one.
struct PendingStreamText {
    std::mutex lock;
    std::string text;
    bool waiting = false;
    std::string postedTitle;
};
PendingStreamText gPending;

void DrawStreamProgress(const char *text) noexcept
{
    // Under the windows' lock, as the draw task shows the stream's status:
    // a title it took before a message came is drawn before the message,
    // never over it.
    ObtainWindowLock();
    Ui().ShowProgressText(text);
    ReleaseWindowLock();
}

// Keeps the text for the main task; false when it could not be kept.
bool KeepPendingText(const char *text, const char *postedTitle) noexcept
{
    try {
        std::lock_guard hold(gPending.lock);
        gPending.text = text != nullptr ? text : "";
        gPending.waiting = true;
        if (postedTitle != nullptr)
            gPending.postedTitle = postedTitle;
    } catch (...) {
        return false;
    }
    return true;
}

void NotePostedStreamTitle(const char *title) noexcept
{
    try {
        std::lock_guard hold(gPending.lock);
        gPending.postedTitle = title != nullptr ? title : "";
    } catch (...) {
    }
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
    if (KeepPendingText(text, nullptr))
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
    // The next station's first title is asked for again, whatever it is.
    NotePostedStreamTitle("");
    ShowStreamProgress(CatalogText(kMsgStopped, "Stopped"));
}

void ShowStreamTitle(const char *title) noexcept
{
    SetDisplayTitle(title != nullptr ? title : "");
    // As the title line holds it (cut to its size), for the draw task's look.
    const std::string shown = DisplayTitle();
    // While the recording's message stands, the title waits in the title
    // line: the draw task shows it again once the message goes.
    const bool held = !StreamRecordingMessage().empty();
    // The main process shows it and publishes it ("ENV:Tarnvale.title",
    // the notification): both asked for with one wake.
    if (held || OnMainRequestTask()) {
        if (!held)
            DrawStreamProgress(title);
        NotePostedStreamTitle(shown.c_str());
        PostMainRequest(kRequestStreamInfo);
        return;
    }
    const bool kept = KeepPendingText(title, shown.c_str());
    PostMainRequests((kept ? 1u << kRequestStreamText : 0u) | 1u << kRequestStreamInfo);
}

bool StreamTitlePosted(std::string_view title) noexcept
{
    std::lock_guard hold(gPending.lock);
    return !title.empty() && gPending.postedTitle == title;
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
