// Stand-ins for the plug-in port; the upcalls of the play task.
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

constexpr const char *kPluginPortName = "Tarnvale plugin port";

struct HelperState {
    exec::MsgPort *pluginPort = nullptr;
};
HelperState gHelpers;

} // namespace

bool OpenPluginPort() noexcept
{
    if (gHelpers.pluginPort)
        return true;
    exec::MsgPort *port = exec::CreateMsgPort();
    if (!port)
        return false;
    // Another instance may own the name; this one then has no plug-ins.
    if (!exec::AddPort(port, kPluginPortName)) {
        exec::DeleteMsgPort(port);
        return false;
    }
    gHelpers.pluginPort = port;
    return true;
}

void ClosePluginPort() noexcept
{
    if (!gHelpers.pluginPort)
        return;
    exec::RemPort(gHelpers.pluginPort);
    while (exec::Message *msg = exec::GetMsg(gHelpers.pluginPort))
        exec::ReplyMsg(msg);
    exec::DeleteMsgPort(gHelpers.pluginPort);
    gHelpers.pluginPort = nullptr;
}

uint32_t PluginPortSignalMask() noexcept
{
    return exec::PortSignalMask(gHelpers.pluginPort);
}

void HandlePluginPort() noexcept
{
    if (!gHelpers.pluginPort)
        return;
    while (exec::Message *msg = exec::GetMsg(gHelpers.pluginPort))
        exec::ReplyMsg(msg);
}

void StopPlugins() noexcept {}

// FIXME(22): the window-state messages go out once the plug-in port serves
// its clients.
void BroadcastWindowState() noexcept {}

void SendPluginTrackInfo(const TrackInfo *) noexcept {}

void SendPluginData(const void *, const void *, const int16_t *, uint32_t) noexcept {}


namespace {

void SavePlaylistPosition(int32_t currentIndex) noexcept
{
    if (Config.InstanceNumber == 0)
        WritePlaylistPos(currentIndex, Main.PositionRestored != 0);
}

void ShowProgress(int dots) noexcept
{
    std::string text = "Init";
    text.append(static_cast<std::size_t>(dots < 0 ? 0 : dots), '.');
    SetMainWindowTitle(text);
    ShowSkinTickerMessage(text);
}

void ShowClosing(const char *text) noexcept
{
    if (text == nullptr)
        return;
    SetMainWindowTitle(text);
    ShowSkinTickerMessage(text);
}

void Nothing() noexcept {}

constexpr MainServices kPlayerUpcalls = {
    SavePlaylistPosition,
    ClearDisplayTitle,
    ShowProgress,
    ShowClosing,
    WakeDrawTaskNow,
    ResetDrawTicks,
    Nothing, // sendPluginBlankTrackInfo: no plug-in port yet
    ClearVis,
};

} // namespace

void InstallPlayerUpcalls() noexcept { InstallMainServices(&kPlayerUpcalls); }
