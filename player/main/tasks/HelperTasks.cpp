// The upcalls of the play task.
#include "player/main/PlayerInterface.h"
#include "player/main/HelperTasks.h"

#include "player/main/Config.h"
#include "player/main/DrawTask.h"
#include "player/playback/PlayTask.h"
#include "player/playback/PlayTaskServices.h"
#include "player/main/Startup.h"
#include "player/main/TrackInfoTexts.h"
#include "player/main/WindowServices.h"
#include "platform/dos/Dos.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>



namespace {

// Fills one table of plain functions, which InstallPlayerUpcalls hands to InstallMainServices so
// that whoever holds the table can call back into the player. The small adapters turn such calls
// into title, ticker, playlist and plug-in operations. The table is filled by position, so its
// order must follow the fields of MainServices.
void SavePlaylistPosition(int32_t currentIndex) noexcept
{
    if (Config.InstanceNumber == 0)
        WritePlaylistPos(currentIndex, Main.PositionRestored != 0);
}

void ShowProgress(int dots) noexcept
{
    std::string text = "Init";
    // A negative count becomes 0, since the cast would turn it into an enormous length; 3 gives
    // "Init...".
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

constexpr MainServices kPlayerUpcalls = {
    SavePlaylistPosition,
    ClearDisplayTitle,
    ShowProgress,
    ShowClosing,
    WakeDrawTaskNow,
    ResetDrawTicks,
    SendBlankTrackInfo,
    ClearVis,
};

} // namespace

void InstallPlayerUpcalls() noexcept { InstallMainServices(&kPlayerUpcalls); }
