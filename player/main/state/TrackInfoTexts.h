// What the user reads about the current track: the title line, the four
// small fields of the main display, the file-information texts, the
// messages of failed opens and stream errors, the entry's length in the
// playlist, and the title published in "ENV:Tarnvale.title" and as a
// desktop notification.
//
// Threads: the main process runs everything here except BuildTitleText
// (null), SetDisplayTitle and ClearDisplayTitle, which the play task also
// calls. The title line is guarded by its own lock, so a copy is never torn;
// the track record is read through copies taken under InfoLock.
#pragma once

#include "player/decoders/DecoderContract.h"
#include "player/playback/NetworkStream.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct PlaylistEntry;

inline constexpr std::size_t kTitleSize = 1024;
inline constexpr std::size_t kFieldSize = 16; // room past the 8 shown characters
inline constexpr std::size_t kInfoTextSize = 18;
inline constexpr std::size_t kInfoTextCount = 11;

// The texts of the file-information window, in order.
enum class InfoText : std::size_t {
    Size, PlayTime, Format, Bitrate, RateMode, Private, Crc, Copyright, Original, Emphasis, Buffer,
};

struct InfoTextsRecord {
    uint16_t sizeMissing = 0; // streams and tracks that give no size
    std::array<std::array<char, kInfoTextSize>, kInfoTextCount> texts{};
};

struct TrackTextsState {
    char PublishedTitle[kTitleSize] = {};
    char NotifyText[kTitleSize] = {};
    char ScreenTitle[kTitleSize + 64] = {};
    char MainTitleText[kTitleSize] = {};
    char TimeText[kFieldSize] = "00:00:00";
    char FrequencyText[kFieldSize] = "00.0 kHz";
    char BitrateText[kFieldSize] = "256 kbps";
    char LayerText[kFieldSize] = "LayerIII";
    InfoTextsRecord Info;
    // Words the draw task reads while the main task sets them.
    std::atomic<uint16_t> StereoDisplay{0};
    std::atomic<uint32_t> TrackLengthSeconds{0}; // 0 for streams
};
extern TrackTextsState TrackTexts;

// Clears every text to its start value (start-up and tests).
void ResetTrackTexts() noexcept;

// The program's own texts: its title line before any track
// ("Tarnvale v3.35 (OS4 native)") and its screen title
// (" Tarnvale v3.35 by Kestrin"), from the catalog in use.
[[nodiscard]] std::string ProgramDisplayTitle() noexcept;
[[nodiscard]] std::string ProgramScreenTitle() noexcept;
// The screen title of the windows becomes the program's own (main task,
// once the catalog is open).
void FormatProgramScreenTitle() noexcept;

// The title line.
[[nodiscard]] std::string DisplayTitle() noexcept;
void SetDisplayTitle(std::string_view title) noexcept;
void ClearDisplayTitle() noexcept;

// Field formats; each writes at most size - 1 characters.
// "%d.%1d kHz" with tenths rounded: 44100 -> "44.1 kHz", 22050 -> "22.1 kHz".
void FormatFrequencyText(uint32_t rate, char *out, std::size_t size) noexcept;
// Modules "%2dT" of their channel count; "%-3d kbps" below 1000, else
// "%-2dH kbps" of kbps / 100.
void FormatBitrateText(uint32_t kbps, bool module, char *out, std::size_t size) noexcept;
// "%d.%1d MB" above 1048576 bytes, "%d.%1d KB" above 1024 (truncated),
// else "%lu Bytes".
void FormatSizeText(uint32_t size, char *out, std::size_t outSize) noexcept;

// The message for a stream that did not open, by its buffer level, error
// code and the server's status line (empty: none). Empty when nothing is
// shown. markEntry tells that the entry gets the status as its error prefix.
[[nodiscard]] std::string StreamErrorMessage(uint32_t level, TrackError code, const std::string &status,
                                             bool &markEntry) noexcept;

// The skinned list's new first row so that the current 1-based entry shows,
// or top when it already does.
[[nodiscard]] int32_t SkinPlaylistTopFor(int32_t current, int32_t top, int32_t rows, int32_t count) noexcept;

// entry null: the stream title from the tags ("artist - title", each cut at
// 60 characters; an artist or title of one space counts as absent; neither:
// unchanged). Otherwise the entry's artist and title go into the entry and
// its display text (with " (time)" for files) becomes the title line; the
// caller holds PlaylistLock. The skinned interface shows the title line
// only for null: DisplayLock comes before PlaylistLock, so the caller with
// an entry shows it once it has let the list go.
void BuildTitleText(PlaylistEntry *entry) noexcept;

// After an open or a change of track.
void UpdateTrackInfoTexts() noexcept;
void FinishTrackDisplay() noexcept;

// Publishes the title line when it differs from the one published: the
// notification, then "ENV:Tarnvale.title" with the title's bytes as they are.
void PublishTitle() noexcept;
// Request bit 2: only for a stream whose input has not ended.
void PublishStreamTitle() noexcept;
// Forgets the published title and deletes "ENV:Tarnvale.title".
void ClearPublishedTitle() noexcept;

// Copies of the play task's track record, taken under InfoLock; the main
// process reads these rather than the records the play task writes.
void CopyCurrentTrackInfo(TrackInfo &to) noexcept;
[[nodiscard]] std::string CurrentTagText(TagField field) noexcept;

// The path of the current entry while it is open; empty otherwise.
[[nodiscard]] std::string CurrentEntryPath() noexcept;

// Plain messages in the main display of whichever interface is active.
void ShowStatusText(const char *text) noexcept;
void ShowStoppedStatus() noexcept;
