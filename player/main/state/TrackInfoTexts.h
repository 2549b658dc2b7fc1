// What the user reads about the current track: the title line, the four
// small fields of the main display, the file-information texts, the
// messages of failed opens and stream errors, the entry's length in the
// playlist, and the title published in "ENV:Tarnvale.title" and as a
// desktop notification. The texts are made in TrackTextFormats (from
// values alone), kept and published in TrackInfoTexts.cpp (the short
// locked scopes), and handed to the interface in TrackTextsDisplay.cpp.
//
// Threads: the main process runs everything here except BuildTitleText
// (null), SetDisplayTitle and ClearDisplayTitle, which the play task also
// calls. The title line is guarded by its own lock, so a copy is never torn;
// the track record is read through copies taken under InfoLock.
#pragma once

#include "player/decoders/DecoderContract.h"
#include "player/main/state/TrackTextFormats.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct PlaylistEntry;

struct TrackTextsState {
    char PublishedTitle[kTitleSize] = {};
    char NotifyText[kTitleSize] = {};
    // A station's notification pacing (system time in microseconds): the
    // last one posted (main task), and one held back and when it is due.
    int64_t NotifyPostedMicros = INT64_MIN / 2;
    std::atomic<bool> NotifyWaiting{false};
    std::atomic<int64_t> NotifyDueMicros{0};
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

// The screen title of the windows becomes the program's own (main task,
// once the catalog is open).
void FormatProgramScreenTitle() noexcept;

// The title line.
[[nodiscard]] std::string DisplayTitle() noexcept;
void SetDisplayTitle(std::string_view title) noexcept;
void ClearDisplayTitle() noexcept;

// entry null: the stream title from the tags ("artist - title", each cut at
// 60 characters; an artist or title of one space counts as absent; neither:
// unchanged). Otherwise the entry's artist and title go into the entry and
// its display text (with " (time)" for files) becomes the title line; the
// caller holds PlaylistLock. The skinned interface shows the title line
// only for null: DisplayLock comes before PlaylistLock, so the caller with
// an entry shows it once it has let the list go.
void BuildTitleText(PlaylistEntry *entry) noexcept;

// The title line the current tags make, as BuildTitleText (null) makes it;
// "" when they name neither artist nor title. Any task.
[[nodiscard]] std::string TagsTitleText() noexcept;

// After an open or a change of track.
void UpdateTrackInfoTexts() noexcept;
void FinishTrackDisplay() noexcept;

// Publishes the title line when it differs from the one published: the
// notification, then "ENV:Tarnvale.title" with the title's bytes as they are.
// A station's notifications come at most once every five seconds: one due
// sooner is held back and goes out with the newest title afterwards.
void PublishTitle() noexcept;
// Request bit 2: only for a stream whose input has not ended; also posts a
// notification that was held back once its time has come.
void PublishStreamTitle() noexcept;
// A held-back notification's time has come (any task; the draw task's beat
// then asks for request bit 2).
[[nodiscard]] bool StationNotificationDue() noexcept;
// Forgets the published title and deletes "ENV:Tarnvale.title".
void ClearPublishedTitle() noexcept;

// Copies of the play task's track record, taken under InfoLock; the main
// process reads these rather than the records the play task writes.
void CopyCurrentTrackInfo(TrackInfo &to) noexcept;
[[nodiscard]] std::string CurrentTagText(TagField field) noexcept;

// The path of the current entry while it is open; empty otherwise.
[[nodiscard]] std::string CurrentEntryPath() noexcept;

// ---- Display: the texts handed to the interface in use (main process) -----

// Plain messages in the main display of whichever interface is active
// (the four small fields go blank), and a title message ("Stopped").
void ShowStatusText(const char *text) noexcept;
void ShowStoppedStatus() noexcept;
void ShowTitleMessage(const char *text) noexcept;
// The title line (DisplayTitle) where the interface shows it.
void ShowTitleLine() noexcept;
// MainTitleText as the window title, ScreenTitle on every window.
void ShowTrackTitles() noexcept;
// An entry that did not open: the play state and an empty analyser.
void ShowTrackClosed() noexcept;
void ShowTrackOpened(const std::string &title) noexcept;
// The information window and the list's current entry.
void ShowCurrentTrack() noexcept;
// The titles once the windows are open at start: "Tarnvale: no file" as the
// main window's title (and the skinned windows' titles, so that windows
// opened before the first track have one), the program's screen title on
// the skinned windows, and the program's title line, shown in the skinned
// ticker.
void ShowStartTitles() noexcept;
