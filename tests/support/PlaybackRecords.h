// What tests reset and read of the playback units' records (the play
// task's, the equaliser's, the mpega analyser's, the AAC unit's, the
// network stream's), taking the locks the product takes for the same
// fields, and the list's random source they replace.
#pragma once

#include "player/playback/PlayList.h"

#include <cstdint>
#include <string>

// The network stream's record back to a fresh start, the progress and
// title hooks unset; no stream may be open.
void ResetStreamState() noexcept;

// The body's start of a failed answer ("" if none).
[[nodiscard]] std::string StreamErrorBody();
// The current title from the stream's metadata ("" before the first one),
// and a count that grows with every new title.
[[nodiscard]] std::string StreamTitle();
[[nodiscard]] uint32_t StreamTitleSerial() noexcept;
// "http[s]://host:port" of the station answering, "" before.
[[nodiscard]] std::string StreamStationUrl();
// Where the next recording goes.
[[nodiscard]] std::string StreamRecordPath();

// Each back to the values of a fresh start; only while the play task is
// not running.
void ResetPlaybackWords() noexcept;
void ResetPlaySettings() noexcept;
// The play task's record and globals.
void ResetPlayTaskState() noexcept;
// The play task's priority; 0 when it does not run.
[[nodiscard]] int PlayTaskPriority() noexcept;

// The equaliser's gains back to 0 and its filters unset.
void ResetEqualizer() noexcept;

// The list's random source from now on; null goes back to the system's.
void SetPlaylistRandom(PlaylistRandom random) noexcept;

// The mpega path's levels and frames-drawn flag back to 0.
void ResetMpegaAnalyser() noexcept;
// Samples per decoded access unit of the open MP4 track at the output rate.
[[nodiscard]] uint32_t Mp4SamplesPerFrame() noexcept;
