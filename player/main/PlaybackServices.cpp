// Stand-ins for operations whose units are not built yet; see the header.
#include "player/main/PlaybackServices.h"

#include "platform/locale/Locale.h"

PlaybackServicesStub ServicesStub;

void ResetPlaybackServicesStub() noexcept
{
    ServicesStub = PlaybackServicesStub{};
}

bool SkinnedInterfaceActive() noexcept { return ServicesStub.Skinned; }
bool SkinnedPlaylistOpen() noexcept { return ServicesStub.Skinned && ServicesStub.SkinnedPlaylist; }

const char *CatalogText(int32_t id, const char *builtIn) noexcept
{
    return locale::GetCatalogStr(nullptr, id, builtIn);
}

void UpdateMenuStates() noexcept { ++ServicesStub.MenuUpdates; }
void DrawSkinPlayStatus() noexcept { ++ServicesStub.PlayStatusDraws; }
void DrawSkinPlaylist(int32_t) noexcept { ++ServicesStub.PlaylistDraws; }
void DrawSkinVolume(int32_t volume, uint32_t) noexcept
{
    ServicesStub.VolumeShown = volume;
    ++ServicesStub.VolumeDraws;
}
void SetVolumeSlider(int32_t volume) noexcept
{
    ServicesStub.VolumeShown = volume;
    ++ServicesStub.VolumeDraws;
}
void RefreshVolumeButton(int32_t mute) noexcept { ServicesStub.MuteShown = mute; }
void SetPlaylistLabels() noexcept { ++ServicesStub.LabelSets; }
void MakePlaylistEntryVisible(int32_t row) noexcept { ServicesStub.VisibleRow = row; }
void SetPlaylistButtonsDisabled(bool disabled) noexcept { ServicesStub.ButtonsDisabled = disabled; }
void GetSkinPlaylistView(int32_t &top, int32_t &rows) noexcept
{
    top = ServicesStub.SkinTop;
    rows = ServicesStub.SkinRows;
}
void SetSkinPlaylistTop(int32_t top) noexcept { ServicesStub.SkinTop = top; }

void SetMainWindowTitle(const char *text) noexcept { ServicesStub.MainTitle = text ? text : ""; }
void SetWindowScreenTitles(const char *text) noexcept { ServicesStub.ScreenTitle = text ? text : ""; }
void DrawSkinTime(const char *time, const char *frequency, const char *bitrate, const char *title) noexcept
{
    if (time)
        ServicesStub.Fields[0] = time;
    if (frequency)
        ServicesStub.Fields[1] = frequency;
    if (bitrate)
        ServicesStub.Fields[2] = bitrate;
    if (title)
        ServicesStub.SkinTitle = title;
}
void SetMainFields(const char *time, const char *frequency, const char *bitrate, const char *layer) noexcept
{
    const char *texts[4] = {time, frequency, bitrate, layer};
    for (int i = 0; i < 4; ++i)
        if (texts[i])
            ServicesStub.Fields[i] = texts[i];
}
void SetPositionRange(int32_t, int32_t) noexcept {}
void UpdateInfoWindow() noexcept { ++ServicesStub.InfoUpdates; }

int32_t PollOpenAbort(int32_t &picked) noexcept
{
    ++ServicesStub.Polls;
    const int32_t answer = ServicesStub.PollAnswer;
    picked = answer ? ServicesStub.PollPick : -1;
    ServicesStub.PollAnswer = 0;
    return answer;
}
uint32_t WindowPortMask() noexcept { return ServicesStub.WindowSignal; }

void SendPluginTrackInfo(const TrackInfo *) noexcept { ++ServicesStub.PluginBlocks; }
void PostponeScan() noexcept { ++ServicesStub.ScansPostponed; }
bool OpenFilesRequest() noexcept { return ServicesStub.OpenFilesAnswer; }
void LoadPlaylistUrl(const char *url, bool) noexcept { ServicesStub.LastPlaylistUrl = url ? url : ""; }

void PostNotification(const char *title, const char *text, const char *image) noexcept
{
    ++ServicesStub.Notifications;
    ServicesStub.NotifyTitle = title ? title : "";
    ServicesStub.NotifyText = text ? text : "";
    ServicesStub.NotifyImage = image ? image : "";
}
