#include "player/main/state/TrackInfoTexts.h"
#include "player/main/state/StateServices.h"
#include "player/main/state/PlayTimeText.h"

#include "platform/dos/Dos.h"
#include "platform/timer/Timer.h"
#include "player/main/state/Config.h"
#include "player/core/MainServices.h"
#include "player/main/state/PlayerInterface.h"
#include "player/main/state/MainState.h"
#include "player/core/Helpers.h"
#include "player/core/Semaphores.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "player/playback/NetworkStream.h"
#include "player/playback/PlayTaskServices.h"
#include "player/core/CatalogIds.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

TrackTextsState TrackTexts;

namespace {

constexpr const char *kTitleVariable = "ENV:Tarnvale.title";

// The title line is written by the play task (stream titles) and read by
// the main process, so it has a lock of its own, innermost of all.
struct TitleLine {
    std::mutex lock;
    char text[kTitleSize] = {};
};
TitleLine gTitle;

// A station may change its title every fraction of a second: its
// notifications are paced, and one held back goes out with the newest
// title once the gap has passed.
constexpr int64_t kStationNotifyGapMicros = 5'000'000;

int64_t SystemMicros() noexcept
{
    timer::TimeVal now;
    timer::GetSysTime(&now);
    return int64_t{now.tv_secs} * 1'000'000 + now.tv_micro;
}

void PostTitleNotification(const char *image) noexcept
{
    CopyText(TrackTexts.NotifyText, sizeof TrackTexts.NotifyText, "Tarnvale: ");
    AppendText(TrackTexts.NotifyText, sizeof TrackTexts.NotifyText, CatalogText(kMsgNowPlaying, "Now playing"));
    StateUpcalls().postNotification(TrackTexts.NotifyText, TrackTexts.PublishedTitle, image);
    TrackTexts.NotifyPostedMicros = SystemMicros();
    TrackTexts.NotifyWaiting = false;
}

std::string NotifyImagePath()
{
    const std::string progdir = dos::ResolvePath("PROGDIR:");
    if (progdir.empty() || progdir.size() > 112)
        return {};
    std::string image = progdir;
    if (image.back() != '/' && image.back() != ':')
        image += '/';
    return image + "Tarnvale3.png";
}

// The tags without the cover, which stays the play task's.
void CopyTrackTags(TrackTags &to) noexcept
{
    TrackRecordHold hold;
    to = PlayTrackTags;
    to.cover = nullptr;
    to.coverSize = 0;
}

OpenFormatTexts CopyFormatTexts() noexcept
{
    TrackRecordHold hold;
    return PlayFormatTexts;
}

PlaylistEntry *CurrentEntry() noexcept
{
    Playlist *list = Playback.List;
    const uint32_t index = Playback.CurrentIndex;
    return list != nullptr && index != 0 ? FindEntry(*list, index - 1) : nullptr;
}

void StoreInfoText(InfoText which, const char *text) noexcept
{
    auto &slot = TrackTexts.Info.texts[static_cast<size_t>(which)];
    CopyText(slot.data(), slot.size(), text);
}

// The message of an entry that did not open (statusText: for the main
// display, else a stream's title message); the entry takes a stream's
// status as its error. Empty: nothing to say.
std::string ClosedEntryMessage(bool &statusText) noexcept
{
    statusText = true;
    const bool rexx = PlayGlobals.OpenFormat.load() == FormatIndex::Rexx;
    bool entryThere = false;
    {
        PlaylistHold hold;
        entryThere = CurrentEntry() != nullptr;
    }
    try {
        // Our track record always exists: "no file" is an index with no entry.
        if (!entryThere)
            return rexx ? "ARexx Macro" : CatalogText(kMsgNoFile, "Tarnvale: no file");
        // The list was replaced: nothing to say about this entry.
        if (GetTrackError(PlayTrackInfo) == TrackError::PlaylistReplaced)
            return {};
        if (PlayGlobals.StreamKind == 0) {
            if (Playback.StreamMode != 0)
                return {};
            return rexx ? "ARexx Macro" : CatalogText(kMsgCantOpenFile, "Can't open file!");
        }
        statusText = false;
        bool markEntry = false;
        const std::string status = StreamErrorStatus();
        std::string message = StreamErrorMessage(GetStreamBufferLevel(), GetTrackError(PlayTrackInfo), status, markEntry);
        if (markEntry) {
            PlaylistHold hold;
            SetEntryError(CurrentEntry(), status.c_str());
        }
        return message;
    } catch (...) {
        return {};
    }
}

void UpdateClosedEntryTexts() noexcept
{
    // Between two tracks of a change inside the play task nothing is open
    // while the output plays on into the next: the play state stays, or
    // STATUS would say STOP and STOP would find nothing to stop.
    if (PlayTaskRecord.OutputRunning.load() == 0) {
        Playback.PlayState = kPlayStopped;
        PlayTrackInfo.playState = 0;
    }
    StoreInfoText(InfoText::Format, CopyFormatTexts().FormatText);
    ShowTrackClosed();
    bool statusText = true;
    const std::string message = ClosedEntryMessage(statusText);
    if (!message.empty() && statusText) {
        ShowStatusText(message.c_str());
    } else if (!message.empty()) {
        // A stream's message also stays as the track's comment.
        ShowTitleMessage(message.c_str());
        TrackRecordHold hold;
        SetTagText(PlayTrackTags, TagField::Comment, message);
    }
    FinishTrackDisplay();
}

// The title line from the tags (into the entry when given, whose caller
// holds PlaylistLock); nothing is drawn.
void ComposeTitleText(PlaylistEntry *entry) noexcept
{
    TrackTags tags;
    CopyTrackTags(tags);
    if (entry == nullptr) {
        const std::string line = TagsTitleLine(tags.artist, tags.title);
        if (!line.empty())
            SetDisplayTitle(line);
    } else {
        SetEntryArtistTitle(*entry, tags.artist, tags.title);
        const bool withTime = PlayGlobals.StreamKind == 0 && entry->streamKind == 0;
        SetDisplayTitle(TimedTitleLine(EntryColumnText(*entry, 0), withTime, PlayTrackInfo.length));
    }
}

// The current entry takes what the open found: format, length, time text
// and, for a title line still empty, its file name or its tags. True when
// the tags made the title line, which is shown once the list is let go.
bool PublishOpenedEntry(bool stream, uint32_t lengthMs) noexcept
{
    PlaylistHold hold;
    PlaylistEntry *entry = CurrentEntry();
    if (entry != nullptr) {
        entry->formatIndex = static_cast<uint8_t>(PlayGlobals.OpenFormat.load());
        if (stream) {
            entry->length = 0;
            TouchPlaylistTotals();
            std::snprintf(entry->timeText, sizeof entry->timeText, " --:--");
        } else {
            SetEntryTime(*entry, lengthMs / 1000);
        }
        entry->scanned = 1;
        TouchPlaylistTotals();
    }
    // A stream has no length: a stale one would cap seeks and times.
    TrackTexts.TrackLengthSeconds = stream ? 0 : lengthMs / 1000;
    if (DisplayTitle().empty() && entry != nullptr) {
        const bool withTime = !stream && PlayGlobals.OpenFormat.load() != FormatIndex::Adts;
        SetDisplayTitle(TimedTitleLine(dos::FilePart(entry->path), withTime, lengthMs));
    }
    if (PlayGlobals.TagState == kTagsFound && entry != nullptr) {
        ComposeTitleText(entry);
        return true;
    }
    return false;
}

void PublishFieldTexts(const TrackFieldTexts &fields) noexcept
{
    CopyText(TrackTexts.TimeText, sizeof TrackTexts.TimeText, fields.Time);
    CopyText(TrackTexts.FrequencyText, sizeof TrackTexts.FrequencyText, fields.Frequency);
    CopyText(TrackTexts.BitrateText, sizeof TrackTexts.BitrateText, fields.Bitrate);
    CopyText(TrackTexts.LayerText, sizeof TrackTexts.LayerText, fields.Layer);
    TrackTexts.Info = fields.Info;
    TrackTexts.StereoDisplay = fields.Stereo;
}

} // namespace

void FormatProgramScreenTitle() noexcept
{
    CopyText(TrackTexts.ScreenTitle, sizeof TrackTexts.ScreenTitle, ProgramScreenTitle());
}

std::string DisplayTitle() noexcept
{
    std::lock_guard hold(gTitle.lock);
    return gTitle.text;
}

void SetDisplayTitle(std::string_view title) noexcept
{
    std::lock_guard hold(gTitle.lock);
    CopyText(gTitle.text, sizeof gTitle.text, title);
}

void ClearDisplayTitle() noexcept
{
    SetDisplayTitle("");
}

void BuildTitleText(PlaylistEntry *entry) noexcept
{
    ComposeTitleText(entry);
    if (entry == nullptr)
        ShowTitleLine();
}

std::string TagsTitleText() noexcept
{
    TrackTags tags;
    CopyTrackTags(tags);
    return TagsTitleLine(tags.artist, tags.title);
}

void UpdateTrackInfoTexts() noexcept
{
    if (Playback.CurrentIndex == 0)
        return;
    if (PlayGlobals.EntryOpen == 0) {
        UpdateClosedEntryTexts();
        return;
    }
    // A copy: the play task may change tracks by itself meanwhile.
    TrackInfo info;
    CopyCurrentTrackInfo(info);
    const bool stream = PlayGlobals.StreamKind != 0;
    const bool module = PlayGlobals.OpenFormat.load() == FormatIndex::Module;
    // Drawn once the list is let go: the skin's lock comes before it.
    if (PublishOpenedEntry(stream, info.length))
        ShowTitleLine();
    const std::string title = DisplayTitle();
    CopyText(TrackTexts.ScreenTitle, sizeof TrackTexts.ScreenTitle, PlayingScreenTitle(title));
    CopyText(TrackTexts.MainTitleText, sizeof TrackTexts.MainTitleText, title);
    ShowTrackTitles();

    PlayTrackInfo.marker = kTrackInfoMarker;
    PlayTrackInfo.position = 0;
    info.marker = kTrackInfoMarker;
    info.position = 0;
    StateUpcalls().sendPluginTrackInfo(&info);
    StateUpcalls().setDrawRate();
    const uint32_t timeSeconds =
        (Config.Current.Flags & ConfigFlags::ShowRemain) ? TrackTexts.TrackLengthSeconds.load() : 0;
    PublishFieldTexts(FormatTrackFields(info, CopyFormatTexts(), stream, module, timeSeconds,
                                        Main.SkinFlag.load() != 0));
    FinishTrackDisplay();
    ShowTrackOpened(title);
}

void FinishTrackDisplay() noexcept
{
    ShowCurrentTrack();
    if (PlayTrackInfo.marker.load() == kTrackInfoMarker) {
        TrackInfo info;
        {
            TrackRecordHold hold;
            PlayTrackInfo.entry = static_cast<uint16_t>(Playback.CurrentIndex.load());
            PlayTrackInfo.level = 3;
            CopyTrackInfo(info, PlayTrackInfo);
        }
        StateUpcalls().sendPluginTrackInfo(&info);
    }
}

void PublishTitle() noexcept
{
    const std::string title = DisplayTitle();
    if (title == TrackTexts.PublishedTitle)
        return;
    CopyText(TrackTexts.PublishedTitle, sizeof TrackTexts.PublishedTitle, title);
    const int64_t now = SystemMicros();
    if (PlayGlobals.StreamKind != 0 && now - TrackTexts.NotifyPostedMicros < kStationNotifyGapMicros) {
        TrackTexts.NotifyDueMicros = TrackTexts.NotifyPostedMicros + kStationNotifyGapMicros;
        TrackTexts.NotifyWaiting = true;
    } else {
        const std::string image = NotifyImagePath();
        PostTitleNotification(image.empty() ? nullptr : image.c_str());
    }
    dos::FileHandle file = dos::Open(kTitleVariable, dos::MODE_NEWFILE);
    if (file) {
        (void)dos::Write(file, title.data(), title.size());
        (void)dos::Close(file);
    }
}

void PublishStreamTitle() noexcept
{
    // A request the streaming or draw task made before a STOP is handled
    // after it: a stopped station publishes no title again.
    if (PlayGlobals.StreamKind != 0 && PlayGlobals.TrackAtEnd == 0 && Playback.PlayState == kPlayPlaying) {
        PublishTitle();
        if (StationNotificationDue()) {
            const std::string image = NotifyImagePath();
            PostTitleNotification(image.empty() ? nullptr : image.c_str());
        }
    }
}

bool StationNotificationDue() noexcept
{
    return TrackTexts.NotifyWaiting.load() && SystemMicros() >= TrackTexts.NotifyDueMicros.load();
}

void ClearPublishedTitle() noexcept
{
    // The next station's first title is shown at once.
    TrackTexts.NotifyWaiting = false;
    TrackTexts.NotifyPostedMicros = INT64_MIN / 2;
    TrackTexts.PublishedTitle[0] = 0;
    (void)dos::DeleteFile(kTitleVariable);
}

void CopyCurrentTrackInfo(TrackInfo &to) noexcept
{
    TrackRecordHold hold;
    CopyTrackInfo(to, PlayTrackInfo);
}

std::string CurrentTagText(TagField field) noexcept
{
    TrackTags tags;
    CopyTrackTags(tags);
    try {
        return std::string(TagText(tags, field));
    } catch (...) {
        return {};
    }
}

std::string CurrentEntryPath() noexcept
{
    if (PlayGlobals.EntryOpen == 0)
        return {};
    PlaylistHold hold;
    const PlaylistEntry *entry = CurrentEntry();
    try {
        return entry != nullptr ? entry->path : std::string();
    } catch (...) {
        return {};
    }
}
