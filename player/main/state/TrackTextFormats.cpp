/*
 * Turns a track's record, tags and error codes into the strings shown to the user. CopyText and
 * AppendText carry most of the text building: they cut whatever does not fit and leave the buffer
 * terminated, so the composers above them chain calls without checking lengths. FormatTrackFields
 * gathers the small field formats into one TrackFieldTexts, which the caller publishes as a whole.
 * The title and stream-error functions return strings, empty when there is nothing to say.
 * SkinPlaylistTopFor stands apart as plain scroll arithmetic.
 */
#include "player/main/state/TrackTextFormats.h"

#include "player/core/CatalogIds.h"
#include "player/core/Helpers.h"
#include "player/core/MainServices.h"
#include "player/main/state/PlayTimeText.h"
#include "player/playback/PlayTask.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *kVersionTitle = " Tarnvale v3.35";
// Counted in bytes for each part: two full parts and the separator make 60 + 3 + 60 = 123, far
// below kTitleSize.
constexpr std::size_t kTagPartLimit = 60;

// A tag of exactly one space counts as absent; two spaces count as present.
bool TagPresent(const char *text) noexcept
{
    return text[0] != 0 && std::strcmp(text, " ") != 0;
}

const char *YesNo(uint8_t flag) noexcept
{
    return flag ? CatalogText(kMsgYes, "Yes") : CatalogText(kMsgNo, "No");
}

// A slot keeps 17 characters and the terminator; longer catalog words are cut.
void SetInfo(InfoTextsRecord &record, InfoText which, const char *text) noexcept
{
    auto &slot = record.texts[static_cast<std::size_t>(which)];
    CopyText(slot.data(), slot.size(), text);
}

} // namespace

// size must be at least 1, since size - 1 wraps at 0, and text must not overlap out because memcpy
// copies it.
void CopyText(char *out, std::size_t size, std::string_view text) noexcept
{
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

void AppendText(char *out, std::size_t size, std::string_view text) noexcept
{
    // out must already hold a terminated string. Once it is full the text is dropped and out stays
    // as it was.
    const std::size_t used = std::strlen(out);
    if (used + 1 < size)
        CopyText(out + used, size - used, text);
}

std::string ProgramDisplayTitle() noexcept
{
    // The + 1 skips the leading space that the screen titles keep. A failed allocation gives an
    // empty string, as an exception leaving a noexcept function would end the program.
    try {
        return std::string(kVersionTitle + 1) + " (" + CatalogText(kMsgNativeCpu, "OS4 native") + ")";
    } catch (...) {
        return {};
    }
}

std::string ProgramScreenTitle() noexcept
{
    char text[kTitleSize];
    std::snprintf(text, sizeof text, "%s %s Kestrin", kVersionTitle, CatalogText(kMsgBy, "by"));
    return text;
}

std::string PlayingScreenTitle(std::string_view title) noexcept
{
    char text[1000] = {};
    CopyText(text, sizeof text, kVersionTitle);
    AppendText(text, sizeof text, " ");
    AppendText(text, sizeof text, CatalogText(kMsgPlaying, "playing"));
    AppendText(text, sizeof text, " ");
    AppendText(text, sizeof text, title);
    try {
        return text;
    } catch (...) {
        return {};
    }
}

void FormatFrequencyText(uint32_t rate, char *out, std::size_t size) noexcept
{
    // Tenths rounded in integers: the float form of the same sum gives
    // 22.0 for 22050.
    const uint32_t tenths = (rate + 50) / 100;
    std::snprintf(out, size, "%u.%1u kHz", tenths / 10, tenths % 10);
}

void FormatBitrateText(uint32_t kbps, bool module, char *out, std::size_t size) noexcept
{
    // For a module the value is a channel count. The hundreds form keeps large rates within eight
    // characters: 1411 gives "14H kbps", as wide as "320 kbps".
    if (module)
        std::snprintf(out, size, "%2uT", kbps);
    else if (kbps < 1000)
        std::snprintf(out, size, "%-3u kbps", kbps);
    else
        std::snprintf(out, size, "%-2uH kbps", kbps / 100);
}

void FormatSizeText(uint32_t size, char *out, std::size_t outSize) noexcept
{
    // Both limits are exclusive: 1024 stays "1024 Bytes" and 1048576 reads "1024.0 KB". The
    // remainder is below 1048576, so ten times it still fits 32 bits; 5000000 leaves 805696 and
    // gives "4.7 MB".
    if (size > 1048576)
        std::snprintf(out, outSize, "%u.%1u MB", size / 1048576, size % 1048576 * 10 / 1048576);
    else if (size > 1024)
        std::snprintf(out, outSize, "%u.%1u KB", size / 1024, size % 1024 * 10 / 1024);
    else
        std::snprintf(out, outSize, "%u Bytes", size);
}

TrackFieldTexts FormatTrackFields(const TrackInfo &info, const OpenFormatTexts &format, bool stream, bool module,
                                  uint32_t timeSeconds, bool skinned) noexcept
{
    TrackFieldTexts out;
    // The skinned time field is narrower.
    FormatPlayTime(timeSeconds, skinned, out.Time, sizeof out.Time);
    FormatFrequencyText(info.rate, out.Frequency, sizeof out.Frequency);
    FormatBitrateText(info.bitrate, module, out.Bitrate, sizeof out.Bitrate);
    CopyText(out.Layer, sizeof out.Layer, format.LayerText);

    // The Buffer text is not set here and stays empty in the returned record.
    InfoTextsRecord &texts = out.Info;
    SetInfo(texts, InfoText::Format, format.FormatText);
    char text[64];
    // A size of 0x7fffffff means unknown, and such a track is shown like a stream.
    if (info.size == 0x7fffffff || stream) {
        texts.sizeMissing = 1;
        SetInfo(texts, InfoText::Size, "-");
        SetInfo(texts, InfoText::PlayTime, "--:--");
    } else {
        texts.sizeMissing = 0;
        FormatSizeText(info.size, text, sizeof text);
        SetInfo(texts, InfoText::Size, text);
        SetInfo(texts, InfoText::PlayTime, FormatTime(info.length));
    }
    std::snprintf(text, sizeof text, module ? "%u" : "%u kbps", unsigned{info.bitrate});
    SetInfo(texts, InfoText::Bitrate, text);
    static constexpr const char *kModes[4] = {"Stereo", "J-Stereo", "Dual-Ch", "Mono"};
    // The mask keeps the index inside the table whatever the record holds. "44100 Hz J-Stereo" is
    // 17 characters, exactly what a slot can hold.
    std::snprintf(text, sizeof text, "%u Hz %s", info.rate, kModes[info.mode & 3]);
    SetInfo(texts, InfoText::RateMode, text);
    SetInfo(texts, InfoText::Private, YesNo(info.privateBit));
    SetInfo(texts, InfoText::Crc, YesNo(info.crc));
    SetInfo(texts, InfoText::Copyright, YesNo(info.copyright));
    SetInfo(texts, InfoText::Original, YesNo(info.original));
    const char *emphasis[4] = {CatalogText(kMsgNone, "none"), "50/15 \xC2\xB5s", CatalogText(kMsgUnknown, "unknown"),
                               "CCITT j.17"};
    SetInfo(texts, InfoText::Emphasis, emphasis[info.emphasis & 3]);
    // Only a count of one clears this; a count of 0 also shows as stereo.
    out.Stereo = info.channels != 1 ? 1 : 0;
    return out;
}

std::string TagsTitleLine(const char *artist, const char *title) noexcept
{
    const bool hasArtist = TagPresent(artist);
    const bool hasTitle = TagPresent(title);
    char text[kTitleSize] = {};
    // strnlen stops at the limit, so a long tag is not scanned to its end. The views point into
    // the caller's strings, which must outlive this call.
    const std::string_view a(artist, strnlen(artist, kTagPartLimit));
    const std::string_view t(title, strnlen(title, kTagPartLimit));
    if (hasArtist && hasTitle) {
        CopyText(text, sizeof text, a);
        AppendText(text, sizeof text, " - ");
        AppendText(text, sizeof text, t);
    } else if (hasArtist || hasTitle) {
        CopyText(text, sizeof text, hasArtist ? a : t);
    }
    try {
        return text;
    } catch (...) {
        return {};
    }
}

std::string TimedTitleLine(std::string_view line, bool withTime, uint32_t lengthMs) noexcept
{
    char text[kTitleSize] = {};
    CopyText(text, sizeof text, line);
    // The time goes after the line, so a line that already fills the buffer loses it.
    if (withTime) {
        AppendText(text, sizeof text, " (");
        AppendText(text, sizeof text, FormatTime(lengthMs));
        AppendText(text, sizeof text, ")");
    }
    try {
        return text;
    } catch (...) {
        return {};
    }
}

std::string StreamErrorMessage(uint32_t level, TrackError code, const std::string &status, bool &markEntry) noexcept
{
    markEntry = false;
    try {
        // Level 1 is decided before the code or status is looked at; of the other levels, only 3
        // and 4 give a message.
        if (level == 1)
            return CatalogText(kMsgPrebufferTimeout, "Timeout while prebuffering!");
        if (level != 3 && level != 4)
            return {};
        if (!status.empty()) {
            switch (code) {
            case TrackError::ConnectTimeout:
                return CatalogText(kMsgConnectTimeout, "Timeout while connecting!");
            // The status is only quoted here, so markEntry stays false and the entry takes no
            // error from it.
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
            // With a status present, the remaining codes show it as it is, even NoConnection,
            // which has its own text below. The caller then stores the same status in the entry.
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
    // current counts from 1 and top from 0, so rows top + 1 to top + rows are visible. An entry
    // below them is brought near the middle, without scrolling past the end: current 20, top 0,
    // rows 10, count 22 gives 14, capped to 12.
    if (current - top > rows) {
        int32_t newTop = current - rows / 2 - 1;
        if (newTop > count - rows)
            newTop = count - rows;
        return newTop < 0 ? 0 : newTop;
    }
    // The entry lies above the view. The new top is smaller than the old one, so only the lower
    // bound needs a check: current 4, top 8, rows 10 gives -2, hence 0.
    if (current - 1 < top) {
        const int32_t newTop = current - rows / 2 - 1;
        return newTop < 0 ? 0 : newTop;
    }
    return top;
}
