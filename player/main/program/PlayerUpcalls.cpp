/*
 * Adapts the main program's window, draw, plugin and settings functions to two tables of function
 * pointers. Small wrappers add a guard or a fixed argument where needed; the other slots take
 * existing functions directly. Installing the tables routes calls from lower layers to these
 * functions.
 */
#include "player/main/program/PlayerUpcalls.h"

#include "player/core/MainServices.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/main/commands/PrefsExchange.h"
#include "player/main/commands/WindowCommands.h"
#include "player/main/program/Startup.h"
#include "player/main/state/Config.h"
#include "player/main/state/PlayerInterface.h"
#include "player/main/state/StateServices.h"
#include "player/main/state/StreamTexts.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/main/tasks/DrawTask.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/playback/PlayTask.h"
#include "player/playback/PlayTaskServices.h"
#include "player/main/program/Startup.h"
#include "player/main/state/TrackInfoTexts.h"
#include "platform/dos/Dos.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>


#include <string>

namespace {

void SavePlaylistPosition(int32_t currentIndex) noexcept
{
    // Instances other than 0 write nothing, so they leave the position stored by instance 0 alone.
    if (Config.InstanceNumber == 0)
        WritePlaylistPos(currentIndex, Main.PositionRestored != 0);
}

void ShowProgress(int dots) noexcept
{
    std::string text = "Init";
    // Three dots give "Init...". A negative count is taken as 0, as the cast to an unsigned size
    // would otherwise make it huge.
    text.append(static_cast<std::size_t>(dots < 0 ? 0 : dots), '.');
    Ui().SetTitle(text);
    Ui().ShowTickerText(text);
}

void ShowClosing(const char *text) noexcept
{
    if (text == nullptr)
        return;
    Ui().SetTitle(text);
    Ui().ShowTickerText(text);
}

void SendBlankTrackInfo() noexcept
{
    SendPluginTrackInfo(nullptr);
}

void ClearVis() noexcept { Ui().ClearVis(); }

// A stream's new comments go the way of a title from its metadata: the
// title line, shown and published by the main process.
void ShowStreamTags() noexcept
{
    const std::string line = TagsTitleText();
    // Without any tag text the title shown so far stays.
    if (!line.empty())
        ShowStreamTitle(line.c_str());
}

void ScanPlaylistEntry(int32_t index, int method) noexcept { Commands().scanPlaylistEntry(index, method); }

// Slots are filled by position, so the order must follow the fields of MainServices.
constexpr MainServices kPlayerUpcalls = {
    SavePlaylistPosition,
    ClearDisplayTitle,
    ShowProgress,
    ShowClosing,
    WakeDrawTaskNow,
    ResetDrawTicks,
    SendBlankTrackInfo,
    ClearVis,
    ShowStreamTags,
};

constexpr StateServices kStateUpcalls = {
    SetDrawRate,
    ApplyDrawTaskPriority,
    ForceTimeRedraw,
    SendPluginTrackInfo,
    PostNotification,
    ApplyVolumeAndPan,
    ScanPlaylistEntry,
    StartConfigNotify,
    EndConfigNotify,
};

} // namespace

void InstallPlayerUpcalls() noexcept
{
    // Only addresses are passed; both tables have static storage and so outlive every caller.
    InstallMainServices(&kPlayerUpcalls);
    InstallStateServices(&kStateUpcalls);
}
