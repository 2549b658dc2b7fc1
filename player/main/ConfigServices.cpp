// Stand-ins for operations whose units are not built yet; see the header.
#include "player/main/ConfigServices.h"

#include "player/main/Config.h"
#include "player/main/DeferredFlags.h"
#include "platform/exec/Exec.h"

#include <atomic>
#include <cstdio>


ConfigServicesStub ConfigStub;

void ResetConfigServicesStub() noexcept
{
    ConfigStub = ConfigServicesStub{};
}

void SetPlayTaskPriority(int32_t priority) noexcept
{
    ConfigStub.PlayPriority = priority;
}

void SetDrawTaskPriority(int32_t priority) noexcept
{
    ConfigStub.DrawPriority = priority;
}

void SetDrawRate() noexcept
{
    ++ConfigStub.DrawRateCalls;
}

bool GetDefaultScreenMetrics(ScreenMetrics &metrics) noexcept
{
    // The headless display: 8x8 font, thin borders.
    metrics = ScreenMetrics{4, 4, 11, 2, 8, 8, 8};
    return true;
}

namespace {
std::atomic<RequesterHandler> gRequesterHandler{nullptr};
} // namespace

void SetRequesterHandler(RequesterHandler handler) noexcept
{
    gRequesterHandler = handler;
}

int32_t ShowRequester(std::string_view text, std::string_view buttons) noexcept
{
    if (RequesterHandler handler = gRequesterHandler.load())
        return handler(text, buttons);
    ++ConfigStub.RequesterCalls;
    ConfigStub.LastRequesterText = std::string(text);
    return ConfigStub.RequesterAnswer;
}

// The play task's form: from any process, so it never touches the stub.
void ShowRequester(const char *text, const char *button) noexcept
{
    if (RequesterHandler handler = gRequesterHandler.load()) {
        (void)handler(text ? text : "", button ? button : "");
        return;
    }
    std::fprintf(stderr, "Tarnvale: %s [%s]\n", text ? text : "", button ? button : "");
}

bool GetMainWindowPosition(int32_t &, int32_t &) noexcept { return false; }
bool GetEqWindowPosition(int32_t &x, int32_t &y) noexcept
{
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
    return true;
}

void ApplyVolumeAndPan(int32_t volume, int32_t panning) noexcept
{
    ConfigStub.VolumeApplied = volume;
    ConfigStub.PanApplied = panning;
}

void ReloadSkin(std::string_view path) noexcept
{
    ++ConfigStub.SkinReloads;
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
    Deferred.QuitRequest = 1;
}
