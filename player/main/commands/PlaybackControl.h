// How the main process starts, pauses, resumes, stops and changes tracks,
// clears the list, adds a URL entry and changes the volume. Every path into
// playback goes through these; all run in the main process only.
//
// The playback words (PlayState, CurrentIndex, EntryCount) are those of
// PlaybackWords; the words below are the main process's own.
#pragma once

#include <atomic>
#include <cstdint>

struct PlaybackControlState {
    std::atomic<uint16_t> KeepPlaying{0}; // a change began while playing
    uint16_t SingleMode = 0;              // ARexx SINGLE: stop after each track
    int32_t MutedVolume = 0;              // skinned mute: the index to restore
    std::atomic<uint16_t> Recording{0};
    uint16_t AutoQuit = 0;                // end the program after the last track
};
extern PlaybackControlState Control;

// The volume index (0..25) becomes the output volume.
void SetVolumeIndex(int32_t index) noexcept;
// The volume index (0..25) and balance index (0..26, 13 the centre) become
// the output volume and pan position of the next buffers played; the play
// task takes the record's other play settings with them.
void ApplyVolumeAndPan(int32_t volume, int32_t panning) noexcept;

// keepAudio 1 keeps the audio device open.
void StopPlayback(int keepAudio) noexcept;
// Asks the play task to open the current entry and returns once it has
// answered, serving the windows meanwhile. Whether an entry opened is in
// EntryOpen. Always true.
bool LoadCurrentEntry() noexcept;
// openFirst: when stopped, open the current entry first if it is not open.
void StartPlayback(bool openFirst) noexcept;
void TogglePause() noexcept;
void PreviousTrack() noexcept;
void NextTrack() noexcept;
// n: 0-based entry; negative does nothing.
void PlayEntry(int32_t n) noexcept;
void PlaySelectedEntry() noexcept;
void PlayPause() noexcept;
void PlayOrRestart() noexcept;
void OpenFilesAndPlay() noexcept;
// Request bits 0 and 1.
void OnTrackFinished() noexcept;
void OnTrackStarted() noexcept;
void ClearPlaylistForReplace() noexcept;
void ClearPlaylist() noexcept;
void AddUrlEntry(const char *url) noexcept;
void VolumeDown(uint32_t flags) noexcept;
void VolumeUp(uint32_t flags) noexcept;
void ToggleMute() noexcept;

// The seconds that FFWD and REW seek to, from the position in milliseconds
// and the length in seconds (0 unknown).
[[nodiscard]] uint32_t FastForwardTarget(uint32_t positionMs, uint32_t lengthSeconds) noexcept;
[[nodiscard]] uint32_t RewindTarget(uint32_t positionMs) noexcept;
