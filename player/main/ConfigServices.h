// Operations of other units that the configuration, preferences exchange
// and start-up code call. Each is declared here under the name its own
// unit will give it, with a stand-in body in ConfigServices.cpp until that
// unit exists; the unit that builds an operation takes its declaration and
// body from here.
#pragma once

#include "player/core/MainServices.h"
#include "player/main/ArexxHost.h"
#include "player/playback/NetworkStream.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ScreenMetrics;

// Task priorities of the play and draw tasks; nothing when the task does
// not run. The streaming task's is SetStreamTaskPriority (StreamSupport).
void SetPlayTaskPriority(int32_t priority) noexcept;
void SetDrawTaskPriority(int32_t priority) noexcept;
// The draw task's refresh rate and the play task's block divisor follow
// VisSpeed and the current track's sample rate (MPEG 2.5 doubles the
// divisor, at most 2); nothing before a track was opened.
void SetDrawRate() noexcept;

// Measures of the default public screen; false when there is none.
[[nodiscard]] bool GetDefaultScreenMetrics(ScreenMetrics &metrics) noexcept; // FIXME(4)


// Window boxes of whichever interface is active. Each returns true when
// its window is open; the out values are touched only then, except for the
// information and Find windows, which report their stored boxes when closed.
bool GetMainWindowPosition(int32_t &x, int32_t &y) noexcept;               // FIXME(4)
bool GetEqWindowPosition(int32_t &x, int32_t &y) noexcept;                 // FIXME(4)
bool GetPlaylistWindowPosition(int32_t &x, int32_t &y) noexcept;           // FIXME(4)
bool GetPlaylistWindowSize(int32_t &width, int32_t &height) noexcept;      // FIXME(4)
int32_t GetPlaylistButtonRows() noexcept;                                  // FIXME(4)
bool GetInfoWindowPosition(int32_t &x, int32_t &y) noexcept;               // FIXME(4)
bool GetInfoWindowSize(int32_t &width, int32_t &height) noexcept;          // FIXME(4)
bool GetFindWindowPosition(int32_t &x, int32_t &y) noexcept;               // FIXME(4)
bool GetFindWindowSize(int32_t &width, int32_t &height) noexcept;          // FIXME(4)

// Opens or closes the equaliser and playlist windows of the active
// interface to match the settings.
void ShowEqualizerWindow(bool open) noexcept;                              // FIXME(4)
void ShowPlaylistWindow(bool open) noexcept;                               // FIXME(4)

// Re-applies settings to the running interface after a change: the file
// requester with the new drawer and pattern, volume and balance displays,
// the skin (with its full path, or kBaseSkinName), the ticker font.
// The files requester is made anew; false (the old one kept) when that fails.
[[nodiscard]] bool RemakeFilesRequester() noexcept;
// The volume index (0..25) and balance index (0..26, 13 the centre) become
// the output volume and pan position of the next buffers played; the play
// task takes the record's other play settings with them.
void ApplyVolumeAndPan(int32_t volume, int32_t panning) noexcept;
void ReloadSkin(std::string_view path) noexcept;                           // FIXME(5)
void RefreshSettingsDisplays(bool tickerFontChanged) noexcept;             // FIXME(5)

// Test record of the stand-ins above, so that the callers can be tested
// before the real units land. FIXME(4,5): goes with the stand-ins.
struct ConfigServicesStub {
    int32_t RequesterAnswer;     // what ShowRequester returns
    int32_t RequesterCalls;
    std::string LastRequesterText;
    int32_t PlayPriority, DrawPriority;
    int32_t DrawRateCalls;
    bool EqWindowOpen, PlaylistWindowOpen;
    int32_t VolumeApplied, PanApplied;
    int32_t SkinReloads;
    std::string LastSkinPath;
    int32_t SettingsRefreshes;
};
extern ConfigServicesStub ConfigStub;
void ResetConfigServicesStub() noexcept;

// The main loop's deferred flags (DeferredFlags.h).
[[nodiscard]] bool QuitRequested() noexcept;
// "Now" to the restart question: end and start the program anew.
void RequestRestart() noexcept;
