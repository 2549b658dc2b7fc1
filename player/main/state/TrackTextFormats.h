// The texts the user reads about a track, made from its record and values
// alone: no task, lock, window or shared text is touched here, so each can
// be tried on its own. Any task.
#pragma once

#include "player/decoders/DecoderContract.h"
#include "player/playback/NetworkStream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct OpenFormatTexts;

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

// The four small fields of the main display and the information texts of
// an open track.
struct TrackFieldTexts {
    char Time[kFieldSize] = {};
    char Frequency[kFieldSize] = {};
    char Bitrate[kFieldSize] = {};
    char Layer[kFieldSize] = {};
    InfoTextsRecord Info;
    uint16_t Stereo = 0;
};

// text into out, cut to size - 1 characters and terminated; Append adds it
// after what out holds.
void CopyText(char *out, std::size_t size, std::string_view text) noexcept;
void AppendText(char *out, std::size_t size, std::string_view text) noexcept;

// The program's own texts: its title line before any track
// ("Tarnvale v3.35 (OS4 native)") and its screen title
// (" Tarnvale v3.35 by Kestrin"), from the catalog in use.
[[nodiscard]] std::string ProgramDisplayTitle() noexcept;
[[nodiscard]] std::string ProgramScreenTitle() noexcept;
// " Tarnvale v3.35 playing <title>", at most 999 characters.
[[nodiscard]] std::string PlayingScreenTitle(std::string_view title) noexcept;

// Field formats; each writes at most size - 1 characters.
// "%d.%1d kHz" with tenths rounded: 44100 -> "44.1 kHz", 22050 -> "22.1 kHz".
void FormatFrequencyText(uint32_t rate, char *out, std::size_t size) noexcept;
// Modules "%2dT" of their channel count; "%-3d kbps" below 1000, else
// "%-2dH kbps" of kbps / 100.
void FormatBitrateText(uint32_t kbps, bool module, char *out, std::size_t size) noexcept;
// "%d.%1d MB" above 1048576 bytes, "%d.%1d KB" above 1024 (truncated),
// else "%lu Bytes".
void FormatSizeText(uint32_t size, char *out, std::size_t outSize) noexcept;

// The fields and information texts of an open track: time shows
// timeSeconds in the skinned or system-style form; a stream or a track
// without a size has "-" and "--:--" for its size and play time.
[[nodiscard]] TrackFieldTexts FormatTrackFields(const TrackInfo &info, const OpenFormatTexts &format, bool stream,
                                                bool module, uint32_t timeSeconds, bool skinned) noexcept;

// The title line of a stream from its tags: "artist - title", each cut at
// 60 characters; an artist or title of one space counts as absent; empty
// when both are.
[[nodiscard]] std::string TagsTitleLine(const char *artist, const char *title) noexcept;
// text, with " (time of lengthMs)" when withTime, cut to a title line.
[[nodiscard]] std::string TimedTitleLine(std::string_view text, bool withTime, uint32_t lengthMs) noexcept;

// The message for a stream that did not open, by its buffer level, error
// code and the server's status line (empty: none). Empty when nothing is
// shown. markEntry tells that the entry gets the status as its error prefix.
[[nodiscard]] std::string StreamErrorMessage(uint32_t level, TrackError code, const std::string &status,
                                             bool &markEntry) noexcept;

// The skinned list's new first row so that the current 1-based entry shows,
// or top when it already does.
[[nodiscard]] int32_t SkinPlaylistTopFor(int32_t current, int32_t top, int32_t rows, int32_t count) noexcept;
