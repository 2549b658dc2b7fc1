// The track's texts handed to the interface in use; nothing here makes or
// keeps a text.
#include "player/main/state/TrackInfoTexts.h"

#include "player/core/CatalogIds.h"
#include "player/core/MainServices.h"
#include "player/main/state/PlayerInterface.h"
#include "player/playback/PlayTask.h"

#include <cstdio>

namespace {

// Spaces rather than an empty string, so a field copied from this holds eight blank characters.
constexpr const char *kBlankField = "        ";

} // namespace

void ShowStatusText(const char *text) noexcept
{
    // Blanked before the interface is called, so that the fields no longer hold the last track's
    // values while the status shows.
    CopyText(TrackTexts.TimeText, sizeof TrackTexts.TimeText, kBlankField);
    CopyText(TrackTexts.FrequencyText, sizeof TrackTexts.FrequencyText, kBlankField);
    CopyText(TrackTexts.BitrateText, sizeof TrackTexts.BitrateText, kBlankField);
    CopyText(TrackTexts.LayerText, sizeof TrackTexts.LayerText, kBlankField);
    Ui().ShowStatusText(text);
}

void ShowStoppedStatus() noexcept
{
    Ui().ShowTitleMessage(CatalogText(kMsgStopped, "Stopped"));
}

void ShowTitleMessage(const char *text) noexcept { Ui().ShowTitleMessage(text); }

void ShowTitleLine() noexcept
{
    const std::string title = DisplayTitle();
    Ui().ShowDisplayTitle(title.c_str());
}

// Sends both titles as they stand in the record, so they must be filled in before this call.
void ShowTrackTitles() noexcept
{
    Ui().SetTitle(TrackTexts.MainTitleText);
    Ui().SetScreenTitles(TrackTexts.ScreenTitle);
}

void ShowTrackClosed() noexcept
{
    Ui().ShowPlayState();
    Ui().ClearVis();
}

void ShowTrackOpened(const std::string &title) noexcept { Ui().ShowTrackOpened(title.c_str()); }

void ShowStartTitles() noexcept
{
    const char *noFile = CatalogText(kMsgNoFile, "Tarnvale: no file");
    // The "%s" keeps a percent sign in the catalog text from being read as a format, and a longer
    // text is cut to fit.
    std::snprintf(TrackTexts.MainTitleText, sizeof TrackTexts.MainTitleText, "%s", noFile);
    Ui().SetTitle(TrackTexts.MainTitleText);
    SetDisplayTitle(ProgramDisplayTitle());
    Ui().ShowStartTitles();
}

void ShowCurrentTrack() noexcept
{
    Ui().RefreshInfoWindow();
    // Counts from 1, with 0 for no current entry: the draw task looks up 3 as entry 2.
    const int32_t current = static_cast<int32_t>(Playback.CurrentIndex.load());
    const int32_t count = static_cast<int32_t>(Playback.EntryCount.load());
    // The last argument is true for a stream, which has no length.
    Ui().ShowCurrentEntry(Playback.List.load(), current, count, PlayGlobals.StreamKind != 0);
}
