// Stand-ins for operations whose units are not built yet; see the header.
#include "player/main/ConfigServices.h"

#include "player/main/Config.h"
#include "player/main/DeferredFlags.h"
#include "player/main/HelperTasks.h"
#include "player/playback/PlayTask.h"
#include "player/main/Resources.h"
#include "platform/exec/Exec.h"

#include <algorithm>
#include <atomic>
#include <cstdio>


// Besides recording calls it carries state: the Show functions set the window flags, and the
// position and size queries below answer from them.
ConfigServicesStub ConfigStub;

void ResetConfigServicesStub() noexcept
{
    ConfigStub = ConfigServicesStub{};
}

void SetPlayTaskPriority(int32_t priority) noexcept
{
    ConfigStub.PlayPriority = priority;
    // Sets the running task only; Config.Current keeps its own PlayPriority, which the next
    // ApplyTaskPriorities puts back in force.
    ApplyPlayTaskPriority(priority);
}

void SetDrawTaskPriority(int32_t priority) noexcept
{
    ConfigStub.DrawPriority = priority;
    ApplyDrawTaskPriority(static_cast<int8_t>(priority));
}

namespace {

// Refreshes per second for a sample rate, before the block divisor.
uint32_t DrawRateFactor(uint32_t rate) noexcept
{
    struct Band {
        uint32_t low, high, factor;
    };
    // The bands include both ends and join without gaps from 7000 to 50399, so their order does
    // not matter. 44100 gives 19 and 48000 gives 20; rates outside, such as 96000, fall through to
    // 5.
    static constexpr Band kBands[] = {
        {7000, 9511, 7},    {9512, 13511, 9},   {13512, 19024, 13}, {19025, 27024, 19},
        {27025, 36499, 13}, {36500, 46049, 19}, {46050, 50399, 20},
    };
    for (const Band &band : kBands)
        if (rate >= band.low && rate <= band.high)
            return band.factor;
    return 5;
}

} // namespace

void SetDrawRate() noexcept
{
    // Counted before the early return, so calls made without a track show up too.
    ++ConfigStub.DrawRateCalls;
    uint32_t rate = 0;
    uint8_t version = 0;
    {
        // Rate and version are copied under one hold so that they belong to the same track. The
        // block ends the hold before the draw task is called.
        TrackRecordHold hold;
        rate = PlayTrackInfo.rate;
        version = PlayTrackInfo.version;
    }
    // Nothing to follow before a track was opened.
    if (rate == 0)
        return;
    int32_t speed = std::clamp(Config.Current.VisSpeed, 1, 2);
    // MPEG 2.5 frames carry half the samples.
    if (version == 0)
        speed *= 2;
    // Doubling can turn 2 into 4, so the limit is applied again and the divisor is 1 or 2.
    const auto divisor = static_cast<uint32_t>(std::min(speed, 2));
    Playback.BlockDivisor = divisor;
    // At 44100 Hz a divisor of 1 gives 19 and a divisor of 2 gives 38. At 11025 Hz with version 0
    // the result is 18, whatever VisSpeed is.
    SetDrawTaskRate(divisor * DrawRateFactor(rate));
}

bool GetDefaultScreenMetrics(ScreenMetrics &metrics) noexcept
{
    // The headless display: 8x8 font, thin borders.
    metrics = ScreenMetrics{4, 4, 11, 2, 8, 8, 8};
    return true;
}

bool GetMainWindowPosition(int32_t &, int32_t &) noexcept { return false; }
bool GetEqWindowPosition(int32_t &x, int32_t &y) noexcept
{
    // A closed window leaves x and y untouched; an open one reports the stored settings as its
    // place.
    if (!ConfigStub.EqWindowOpen)
        return false;
    x = Config.Current.EQWinX;
    y = Config.Current.EQWinY;
    return true;
}
bool GetPlaylistWindowPosition(int32_t &x, int32_t &y) noexcept
{
    if (!ConfigStub.PlaylistWindowOpen)
        return false;
    x = Config.Current.PLWinX;
    y = Config.Current.PLWinY;
    return true;
}
bool GetPlaylistWindowSize(int32_t &width, int32_t &height) noexcept
{
    if (!ConfigStub.PlaylistWindowOpen)
        return false;
    width = Config.Current.PLWinW;
    height = Config.Current.PLWinH;
    return true;
}
int32_t GetPlaylistButtonRows() noexcept { return Config.Current.PLWinR; }
// Closed windows report the stored boxes.
bool GetInfoWindowPosition(int32_t &x, int32_t &y) noexcept
{
    // The values are filled in although the result is false, so here false means closed, not that
    // the box is unknown.
    x = Config.Current.InfoWinX;
    y = Config.Current.InfoWinY;
    return false;
}
bool GetInfoWindowSize(int32_t &width, int32_t &height) noexcept
{
    width = Config.Current.InfoWinW;
    height = Config.Current.InfoWinH;
    return false;
}
bool GetFindWindowPosition(int32_t &x, int32_t &y) noexcept
{
    x = Config.Current.FindWinX;
    y = Config.Current.FindWinY;
    return false;
}
bool GetFindWindowSize(int32_t &width, int32_t &height) noexcept
{
    width = Config.Current.FindWinW;
    height = Config.Current.FindWinH;
    return false;
}

void ShowEqualizerWindow(bool open) noexcept
{
    ConfigStub.EqWindowOpen = open;
}

void ShowPlaylistWindow(bool open) noexcept
{
    ConfigStub.PlaylistWindowOpen = open;
}

bool RemakeFilesRequester() noexcept
{
    // With no requester made yet there is nothing to replace, which counts as success.
    if (!Resources.FilesRequester)
        return true;
    // The new one first: without it the old one stays, so that the opening
    // code always has a requester.
    asl::FileRequester *made = MakeFilesRequester();
    if (!made)
        return false;
    asl::FreeAslRequest(Resources.FilesRequester);
    Resources.FilesRequester = made;
    return true;
}

void ApplyVolumeAndPan(int32_t volume, int32_t panning) noexcept
{
    // The values are recorded as passed, before the limits below, so an index past the table shows
    // here unchanged while the last table entry is used.
    ConfigStub.VolumeApplied = volume;
    ConfigStub.PanApplied = panning;
    const auto v = static_cast<size_t>(std::clamp<int32_t>(volume, 0, kVolumeTable.size() - 1));
    const auto p = static_cast<size_t>(std::clamp<int32_t>(panning, 0, kPanTable.size() - 1));
    Playback.CurrentVolume = kVolumeTable[v];
    Playback.CurrentPan = kPanTable[p];
    // Passes the whole current record, so new play settings must be in Config.Current before this
    // call.
    ApplyPlaySettings(Config.Current);
}

void ReloadSkin(std::string_view path) noexcept
{
    ++ConfigStub.SkinReloads;
    // Copied into a string, since the view may not outlive the call.
    ConfigStub.LastSkinPath = std::string(path);
}

void RefreshSettingsDisplays(bool) noexcept
{
    ++ConfigStub.SettingsRefreshes;
}

bool QuitRequested() noexcept
{
    return Deferred.QuitRequest != 0;
}

void RequestRestart() noexcept
{
    Deferred.RestartRequest = 1;
    // Both flags are needed: this one asks for the end, and RestartRequest marks that the program
    // should start again.
    Deferred.QuitRequest = 1;
}
