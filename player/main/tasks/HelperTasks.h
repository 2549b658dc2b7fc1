// The draw and scan processes and the plug-in port, as far as the main
// program starts, serves and stops them.
//
// The draw task's passes: DrawTask.h; the scan task's: ScanTask.h; the
// plug-in port: PluginPort.h.
#pragma once

#include <cstdint>

struct TrackInfo;

// Start with the handshake (the new process signals once its set-up is
// done); false when it could not start. The scan task runs only while
// ListScanMethod is not 0 (true without a process otherwise).
[[nodiscard]] bool StartDrawTask() noexcept;
[[nodiscard]] bool StartScanTask() noexcept;
// Break signal, then wait for the end; a process that does not end in time
// is left alone, never killed.
void StopDrawTask() noexcept;
void StopScanTask() noexcept;
// A changed ListScanMethod in force at once: the scan task starts, takes the
// new method or stops. Main process, while the tasks run. False when it
// could not start.
[[nodiscard]] bool FollowScanMethod() noexcept;
// The draw task's priority (signed byte); nothing when it does not run.
void ApplyDrawTaskPriority(int priority) noexcept;
// How often the draw task refreshes, in ticks per second; 18 at first.
void SetDrawTaskRate(uint32_t ticksPerSecond) noexcept;
[[nodiscard]] uint32_t DrawTaskRate() noexcept;
// The draw task's refresh rate and the play task's block divisor follow
// VisSpeed and the current track's sample rate (MPEG 2.5 doubles the
// divisor, at most 2); nothing before a track was opened.
void SetDrawRate() noexcept;
// Holds the scan off for kScanPausePeriods of its periods; called after
// every change of the playlist.
void PostponeScan() noexcept;
inline constexpr uint32_t kScanPausePeriods = 5;
// The skinned list asks for the entries it shows unscanned (count of them
// from first, 0-based): the scan task reads them before the others, pause
// or not, and asks the main task to draw the list again. Nothing is read
// on the caller's task.
void AskScanFor(int32_t first, int32_t count) noexcept;

// The plug-in port "Tarnvale plugin port" (when no other instance owns
// one), its messages and the plug-ins' end.
[[nodiscard]] bool OpenPluginPort() noexcept;
void ClosePluginPort() noexcept;
[[nodiscard]] uint32_t PluginPortSignalMask() noexcept;
void HandlePluginPort() noexcept;
void StopPlugins() noexcept;
// Tells the plug-ins that asked for it which player windows are open.
void BroadcastWindowState() noexcept;
// Held around window changes made under the window locks: broadcasts asked
// for meanwhile go out once, when the outermost hold ends, so no plug-in's
// answer is awaited with the locks held. Take it before the locks.
class WindowStateHold {
public:
    WindowStateHold() noexcept;
    ~WindowStateHold();
    WindowStateHold(const WindowStateHold &) = delete;
    WindowStateHold &operator=(const WindowStateHold &) = delete;
};
// The track block for the plug-ins; null sends the blank block.
void SendPluginTrackInfo(const TrackInfo *info) noexcept;
// Stopped: every sample window the plug-ins may read holds silence, so that
// a plug-in drawing before the next data sees no samples of the track that
// stopped. DisplayLock is taken (after WindowLock, never under PlaylistLock
// or InfoLock); any task.
void ClearPluginSamples() noexcept;
// The draw task's data for the plug-ins: the left and right analysis slots
// being heard (1152 bytes each) and the stereo frames from the one being
// heard on (`frameCount` of them may be read; the port pads the rest).
// With one channel the frames are mono samples, handed on duplicated.
void SendPluginData(const void *leftSlot, const void *rightSlot, const int16_t *frames,
                    uint32_t frameCount, uint32_t channels = 2) noexcept;
