// What the state and the tasks ask of the commands, the windows and the
// program above them: a change of a setting or of the track reaches the
// draw task, the plug-ins and the play task's volume; the scan
// task scans an entry; the resources start the settings files' watch.
// The program installs the real operations at start-up (InstallPlayerUpcalls);
// until then, and for the fuzz entries, each does nothing.
#pragma once

#include <cstdint>

struct TrackInfo;

struct StateServices {
    // The draw task (its refresh rate and the play task's block divisor
    // follow VisSpeed and the track; its priority; the time shown anew).
    void (*setDrawRate)() noexcept;
    void (*applyDrawTaskPriority)(int priority) noexcept;
    void (*forceTimeRedraw)() noexcept;
    // The track block for the plug-ins; null sends the blank block.
    void (*sendPluginTrackInfo)(const TrackInfo *info) noexcept;
    // A desktop notification of the track.
    void (*postNotification)(const char *title, const char *text, const char *image) noexcept;
    // The volume and panning the play task applies.
    void (*applyVolumeAndPan)(int32_t volume, int32_t panning) noexcept;
    // The scan task's scan of one entry (0-based).
    void (*scanPlaylistEntry)(int32_t index, int method) noexcept;
    // The watch on the instance's settings files; false when it could not start.
    bool (*startConfigNotify)() noexcept;
    void (*endConfigNotify)() noexcept;
};

// Every field set; the record must outlive its use. Null: the quiet ones.
void InstallStateServices(const StateServices *services) noexcept;
[[nodiscard]] const StateServices &StateUpcalls() noexcept;
