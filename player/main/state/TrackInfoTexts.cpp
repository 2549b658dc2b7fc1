#include "player/main/state/TrackInfoTexts.h"
#include "player/main/state/StateServices.h"
#include "player/main/state/PlayTimeText.h"

#include "platform/dos/Dos.h"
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
constexpr const char *kProgramTitle = " Tarnvale v3.35";
constexpr const char *kBlankField = "        ";
constexpr size_t kTagPartLimit = 60;

// The title line is written by the play task (stream titles) and read by
// the main process, so it has a lock of its own, innermost of all.
struct TitleLine {
    std::mutex lock;
    char text[kTitleSize] = {};
};
TitleLine gTitle;

void Copy(char *out, size_t size, std::string_view text) noexcept
{
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

void Append(char *out, size_t size, std::string_view text) noexcept
{
    const size_t used = std::strlen(out);
    if (used + 1 < size)
        Copy(out + used, size - used, text);
}

bool TagPresent(const char *text) noexcept
{
    return text[0] != 0 && std::strcmp(text, " ") != 0;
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

void SetInfo(InfoText which, const char *text) noexcept
{
    auto &slot = TrackTexts.Info.texts[static_cast<size_t>(which)];
    Copy(slot.data(), slot.size(), text);
}

const char *YesNo(uint8_t flag) noexcept
{
    return flag ? CatalogText(kMsgYes, "Yes") : CatalogText(kMsgNo, "No");
}

// The track's play time in the small time field.
void FormatPlayTime(uint32_t seconds) noexcept
{
    // The skinned time field is narrower: a setting, not a window call.
    ::FormatPlayTime(seconds, Main.SkinFlag.load() != 0, TrackTexts.TimeText, sizeof TrackTexts.TimeText);
}

void UpdateClosedEntryTexts() noexcept
{
    Playback.PlayState = kPlayStopped;
    PlayTrackInfo.playState = 0;
    SetInfo(InfoText::Format, CopyFormatTexts().FormatText);
    Ui().ShowPlayState();
    Ui().ClearVis();
    const bool rexx = PlayGlobals.OpenFormat.load() == FormatIndex::Rexx;
    bool entryThere = false;
    {
        PlaylistHold hold;
        entryThere = CurrentEntry() != nullptr;
    }
    // Our track record always exists: "no file" is an index with no entry.
    if (!entryThere) {
        ShowStatusText(rexx ? "ARexx Macro" : CatalogText(kMsgNoFile, "Tarnvale: no file"));
    } else if (GetTrackError(PlayTrackInfo) == TrackError::PlaylistReplaced) {
        // The list was replaced: nothing to say about this entry.
    } else if (PlayGlobals.StreamKind == 0) {
        if (Playback.StreamMode == 0)
            ShowStatusText(rexx ? "ARexx Macro" : CatalogText(kMsgCantOpenFile, "Can't open file!"));
    } else {
        bool markEntry = false;
        const std::string status = StreamErrorStatus();
        const std::string message =
            StreamErrorMessage(GetStreamBufferLevel(), GetTrackError(PlayTrackInfo), status, markEntry);
        if (markEntry) {
            PlaylistHold hold;
            SetEntryError(CurrentEntry(), status.c_str());
        }
        if (!message.empty()) {
            Ui().ShowTitleMessage(message.c_str());
            TrackRecordHold hold;
            SetTagText(PlayTrackTags, TagField::Comment, message);
        }
    }
    FinishTrackDisplay();
}

} // namespace

void ResetTrackTexts() noexcept
{
    // Made anew in place, as the words in it cannot be assigned with it.
    std::destroy_at(&TrackTexts);
    std::construct_at(&TrackTexts);
    ClearDisplayTitle();
}

std::string ProgramDisplayTitle() noexcept
{
    try {
        return std::string(kProgramTitle + 1) + " (" + CatalogText(kMsgNativeCpu, "OS4 native") + ")";
    } catch (...) {
        return {};
    }
}

std::string ProgramScreenTitle() noexcept
{
    char text[kTitleSize];
    std::snprintf(text, sizeof text, "%s %s Kestrin", kProgramTitle, CatalogText(kMsgBy, "by"));
    return text;
}

void FormatProgramScreenTitle() noexcept
{
    Copy(TrackTexts.ScreenTitle, sizeof TrackTexts.ScreenTitle, ProgramScreenTitle());
}

std::string DisplayTitle() noexcept
{
    std::lock_guard hold(gTitle.lock);
    return gTitle.text;
}

void SetDisplayTitle(std::string_view title) noexcept
{
    std::lock_guard hold(gTitle.lock);
    Copy(gTitle.text, sizeof gTitle.text, title);
}

void ClearDisplayTitle() noexcept
{
    SetDisplayTitle("");
}

void FormatFrequencyText(uint32_t rate, char *out, size_t size) noexcept
{
    // Tenths rounded in integers: the float form of the same sum gives
    // 22.0 for 22050.
    const uint32_t tenths = (rate + 50) / 100;
    std::snprintf(out, size, "%u.%1u kHz", tenths / 10, tenths % 10);
}

void FormatBitrateText(uint32_t kbps, bool module, char *out, size_t size) noexcept
{
    if (module)
        std::snprintf(out, size, "%2uT", kbps);
    else if (kbps < 1000)
        std::snprintf(out, size, "%-3u kbps", kbps);
    else
        std::snprintf(out, size, "%-2uH kbps", kbps / 100);
}

void FormatSizeText(uint32_t size, char *out, size_t outSize) noexcept
{
    if (size > 1048576)
        std::snprintf(out, outSize, "%u.%1u MB", size / 1048576, size % 1048576 * 10 / 1048576);
    else if (size > 1024)
        std::snprintf(out, outSize, "%u.%1u KB", size / 1024, size % 1024 * 10 / 1024);
    else
        std::snprintf(out, outSize, "%u Bytes", size);
}

std::string StreamErrorMessage(uint32_t level, TrackError code, const std::string &status, bool &markEntry) noexcept
{
    markEntry = false;
    try {
        if (level == 1)
            return CatalogText(kMsgPrebufferTimeout, "Timeout while prebuffering!");
        if (level != 3 && level != 4)
            return {};
        if (!status.empty()) {
            switch (code) {
            case TrackError::ConnectTimeout:
                return CatalogText(kMsgConnectTimeout, "Timeout while connecting!");
            case TrackError::Unsupported: {
                std::string text = std::string(CatalogText(kMsgUnsupportedStream, "Unsupported stream format!")) + " (" + status + ")";
                if (text.size() > 511)
                    text.resize(511);
                return text;
            }
            case TrackError::None:
            case TrackError::PlaylistReplaced:
            case TrackError::NoConnection:
            case TrackError::StreamFailed:
                break;
            }
            markEntry = true;
            return status;
        }
        switch (code) {
        case TrackError::ConnectTimeout:
            return CatalogText(kMsgConnectTimeout, "Timeout while connecting!");
        case TrackError::Unsupported:
            return CatalogText(kMsgUnsupportedStream, "Unsupported stream format!");
        case TrackError::NoConnection:
            return CatalogText(kMsgNoConnection, "No connection!");
        case TrackError::None:
        case TrackError::PlaylistReplaced:
        case TrackError::StreamFailed:
            break;
        }
        return {};
    } catch (...) {
        return {};
    }
}

int32_t SkinPlaylistTopFor(int32_t current, int32_t top, int32_t rows, int32_t count) noexcept
{
    if (current - top > rows) {
        int32_t newTop = current - rows / 2 - 1;
        if (newTop > count - rows)
            newTop = count - rows;
        return newTop < 0 ? 0 : newTop;
    }
    if (current - 1 < top) {
        const int32_t newTop = current - rows / 2 - 1;
        return newTop < 0 ? 0 : newTop;
    }
    return top;
}

namespace {

// The title line from the tags (into the entry when given, whose caller
// holds PlaylistLock); nothing is drawn.
void ComposeTitleText(PlaylistEntry *entry) noexcept
{
    TrackTags tags;
    CopyTrackTags(tags);
    if (entry == nullptr) {
        const bool artist = TagPresent(tags.artist);
        const bool title = TagPresent(tags.title);
        if (artist || title) {
            const std::string_view a(tags.artist, strnlen(tags.artist, kTagPartLimit));
            const std::string_view t(tags.title, strnlen(tags.title, kTagPartLimit));
            char text[kTitleSize] = {};
            if (artist && title) {
                Copy(text, sizeof text, a);
                Append(text, sizeof text, " - ");
                Append(text, sizeof text, t);
            } else {
                Copy(text, sizeof text, artist ? a : t);
            }
            SetDisplayTitle(text);
        }
    } else {
        SetEntryArtistTitle(*entry, tags.artist, tags.title);
        char text[kTitleSize] = {};
        Copy(text, sizeof text, EntryColumnText(*entry, 0));
        if (PlayGlobals.StreamKind == 0 && !IsURL(entry->path.c_str())) {
            Append(text, sizeof text, " (");
            Append(text, sizeof text, FormatTime(PlayTrackInfo.length));
            Append(text, sizeof text, ")");
        }
        SetDisplayTitle(text);
    }
}

void ShowTitleInSkin() noexcept
{
    const std::string title = DisplayTitle();
    Ui().ShowDisplayTitle(title.c_str());
}

} // namespace

void BuildTitleText(PlaylistEntry *entry) noexcept
{
    ComposeTitleText(entry);
    if (entry == nullptr)
        ShowTitleInSkin();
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
    const uint32_t lengthMs = info.length;
    bool composed = false;
    {
        PlaylistHold hold;
        PlaylistEntry *entry = CurrentEntry();
        if (entry != nullptr) {
            entry->formatIndex = static_cast<uint8_t>(PlayGlobals.OpenFormat.load());
            entry->streamKind = static_cast<uint8_t>(PlayGlobals.StreamKind.load());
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
            char text[kTitleSize] = {};
            Copy(text, sizeof text, dos::FilePart(entry->path));
            if (!stream && PlayGlobals.OpenFormat.load() != FormatIndex::Adts) {
                Append(text, sizeof text, " (");
                Append(text, sizeof text, FormatTime(lengthMs));
                Append(text, sizeof text, ")");
            }
            SetDisplayTitle(text);
        }
        if (PlayGlobals.TagState == kTagsFound && entry != nullptr) {
            BuildTitleText(entry);
            composed = true;
        }
    }
    // Drawn once the list is let go: the skin's lock comes before it.
    if (composed)
        ShowTitleInSkin();
    const std::string title = DisplayTitle();
    Copy(TrackTexts.ScreenTitle, sizeof TrackTexts.ScreenTitle, kProgramTitle);
    Append(TrackTexts.ScreenTitle, 1000, " ");
    Append(TrackTexts.ScreenTitle, 1000, CatalogText(kMsgPlaying, "playing"));
    Append(TrackTexts.ScreenTitle, 1000, " ");
    Append(TrackTexts.ScreenTitle, 1000, title);
    Copy(TrackTexts.MainTitleText, sizeof TrackTexts.MainTitleText, title);
    Ui().SetTitle(TrackTexts.MainTitleText);
    Ui().SetScreenTitles(TrackTexts.ScreenTitle);

    PlayTrackInfo.marker = kTrackInfoMarker;
    PlayTrackInfo.position = 0;
    info.marker = kTrackInfoMarker;
    info.position = 0;
    StateUpcalls().sendPluginTrackInfo(&info);
    StateUpcalls().setDrawRate();
    FormatPlayTime((Config.Current.Flags & ConfigFlags::ShowRemain) ? TrackTexts.TrackLengthSeconds.load() : 0);

    const bool module = PlayGlobals.OpenFormat.load() == FormatIndex::Module;
    FormatFrequencyText(info.rate, TrackTexts.FrequencyText, sizeof TrackTexts.FrequencyText);
    FormatBitrateText(info.bitrate, module, TrackTexts.BitrateText, sizeof TrackTexts.BitrateText);
    const OpenFormatTexts format = CopyFormatTexts();
    Copy(TrackTexts.LayerText, sizeof TrackTexts.LayerText, format.LayerText);
    SetInfo(InfoText::Format, format.FormatText);

    char text[64];
    InfoTextsRecord &texts = TrackTexts.Info;
    if (info.size == 0x7fffffff || stream) {
        texts.sizeMissing = 1;
        SetInfo(InfoText::Size, "-");
        SetInfo(InfoText::PlayTime, "--:--");
    } else {
        texts.sizeMissing = 0;
        FormatSizeText(info.size, text, sizeof text);
        SetInfo(InfoText::Size, text);
        SetInfo(InfoText::PlayTime, FormatTime(lengthMs));
    }
    std::snprintf(text, sizeof text, module ? "%u" : "%u kbps", unsigned{info.bitrate});
    SetInfo(InfoText::Bitrate, text);
    static constexpr const char *kModes[4] = {"Stereo", "J-Stereo", "Dual-Ch", "Mono"};
    std::snprintf(text, sizeof text, "%u Hz %s", info.rate, kModes[info.mode & 3]);
    SetInfo(InfoText::RateMode, text);
    SetInfo(InfoText::Private, YesNo(info.privateBit));
    SetInfo(InfoText::Crc, YesNo(info.crc));
    SetInfo(InfoText::Copyright, YesNo(info.copyright));
    SetInfo(InfoText::Original, YesNo(info.original));
    const char *emphasis[4] = {CatalogText(kMsgNone, "none"), "50/15 \xC2\xB5s", CatalogText(kMsgUnknown, "unknown"),
                               "CCITT j.17"};
    SetInfo(InfoText::Emphasis, emphasis[info.emphasis & 3]);
    TrackTexts.StereoDisplay = info.channels != 1 ? 1 : 0;
    FinishTrackDisplay();

    Ui().ShowTrackOpened(title.c_str());
}

void FinishTrackDisplay() noexcept
{
    Ui().RefreshInfoWindow();
    const int32_t current = static_cast<int32_t>(Playback.CurrentIndex.load());
    const int32_t count = static_cast<int32_t>(Playback.EntryCount.load());
    Ui().ShowCurrentEntry(Playback.List.load(), current, count, PlayGlobals.StreamKind != 0);
    if (PlayTrackInfo.marker.load() == kTrackInfoMarker) {
        TrackInfo info;
        {
            TrackRecordHold hold;
            PlayTrackInfo.entry = static_cast<uint16_t>(current);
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
    Copy(TrackTexts.PublishedTitle, sizeof TrackTexts.PublishedTitle, title);
    char image[128] = {};
    const std::string progdir = dos::ResolvePath("PROGDIR:");
    if (!progdir.empty() && progdir.size() <= 112) {
        Copy(image, sizeof image, progdir);
        if (progdir.back() != '/' && progdir.back() != ':')
            Append(image, sizeof image, "/");
        Append(image, sizeof image, "Tarnvale3.png");
    }
    Copy(TrackTexts.NotifyText, sizeof TrackTexts.NotifyText, "Tarnvale: ");
    Append(TrackTexts.NotifyText, sizeof TrackTexts.NotifyText, CatalogText(kMsgNowPlaying, "Now playing"));
    StateUpcalls().postNotification(TrackTexts.NotifyText, TrackTexts.PublishedTitle, image[0] ? image : nullptr);
    dos::FileHandle file = dos::Open(kTitleVariable, dos::MODE_NEWFILE);
    if (file) {
        (void)dos::Write(file, title.data(), title.size());
        (void)dos::Close(file);
    }
}

void PublishStreamTitle() noexcept
{
    if (PlayGlobals.StreamKind != 0 && PlayGlobals.TrackAtEnd == 0)
        PublishTitle();
}

void ClearPublishedTitle() noexcept
{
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

void ShowStatusText(const char *text) noexcept
{
    Copy(TrackTexts.TimeText, sizeof TrackTexts.TimeText, kBlankField);
    Copy(TrackTexts.FrequencyText, sizeof TrackTexts.FrequencyText, kBlankField);
    Copy(TrackTexts.BitrateText, sizeof TrackTexts.BitrateText, kBlankField);
    Copy(TrackTexts.LayerText, sizeof TrackTexts.LayerText, kBlankField);
    Ui().ShowStatusText(text);
}

void ShowStoppedStatus() noexcept
{
    Ui().ShowTitleMessage(CatalogText(kMsgStopped, "Stopped"));
}
