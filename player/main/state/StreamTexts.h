// What the user sees of a network stream while it opens, plays and stops:
// the progress texts in the ticker or the main window's title, and each new
// title from the stream's metadata as the player's title line.
#pragma once

#include <string_view>

// Gives the stream layer its text hooks and the record path of the
// configuration. Start-up calls it once the configuration is read.
void InstallStreamTexts() noexcept;
// RecPath to the stream layer: at start-up and when the settings change.
void ApplyStreamRecordPath() noexcept;

// The hooks themselves; they run in whichever task opens, reads or stops
// the stream. Only the main task draws: in another task a hook keeps the
// text and asks the main task (kRequestStreamText) to show it.
void ShowStreamProgress(const char *text) noexcept;
void ShowStreamStoppedText() noexcept;
// The title line becomes title, the main window shows it, and the main
// process is asked to publish it, with one wake for both.
void ShowStreamTitle(const char *title) noexcept;
// True when title is the last stream title ShowStreamTitle asked the main
// process to publish: the draw task, which sees the title line change on
// its status beat, asks only for a title that came another way.
[[nodiscard]] bool StreamTitlePosted(std::string_view title) noexcept;
// Main task, on kRequestStreamText: shows the text last asked for.
void ShowPendingStreamText() noexcept;
