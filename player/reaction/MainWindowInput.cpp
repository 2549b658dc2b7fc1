// What the user does in the system-style main window: its buttons,
// scroller and volume column, the menu strip and the Open pop-up, the
// clicks the window class does not report (time field, media keys, window
// moves), and the short poll that lets a slow opening be stopped.
#include "player/main/commands/WindowCommands.h"
#include "player/reaction/MainWindow.h"

#include "player/reaction/MainMenus.h"

#include "player/main/state/SettingsChange.h"
#include "player/main/state/Config.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/state/PlayerInterface.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/commands/InputDispatch.h"
#include "player/main/commands/ListCommands.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/reaction/SystemWindows.h"
#include "player/playback/PlayTask.h"

#include <algorithm>

namespace {

int32_t SliderLevel() noexcept
{
    return int32_t(reaction::GetAttrNumber(reaction::SLIDER_Level, MainWin.gadgets[kGadVolume]));
}

// The information window closed when open, else opened activated.
void ToggleInfoWindow() noexcept
{
    if (Ui().InfoWindowOpen())
        Ui().CloseInfoWindow();
    else
        Ui().OpenInfoWindow(true);
}

void Stop() noexcept
{
    Control.KeepPlaying = 0;
    StopPlayback(0);
}

void GadgetUp(uint16_t id, uint16_t code) noexcept
{
    switch (id) {
    case kGadFileInfo: ToggleInfoWindow(); break;
    case kGadList: Ui().TogglePlaylist(); break;
    case kGadPosition: Commands().sendPlayCommand(PlayCommandCode::Seek, int32_t(code)); break;
    case kGadOpen: OpenFilesAndPlay(); break;
    case kGadPrevious: PreviousTrack(); break;
    case kGadStop: Stop(); break;
    case kGadPlay: PlayOrRestart(); break;
    case kGadNext: NextTrack(); break;
    case kGadPause: TogglePause(); break;
    case kGadEqualizer: Ui().ToggleEqualizer(); break;
    case kGadVolume: ApplyVolumeLevel(int32_t(code)); break;
    case kGadVolumeButton: ToggleMute(); break;
    default: break;
    }
}

// The items picked from the Open pop-up, in order.
void OpenPopupPicks() noexcept
{
    reaction::Object *menu = MainWin.openPopup;
    for (uint32_t id = reaction::MenuNextSelect(menu, reaction::kNoMenuId); id != reaction::kNoMenuId;
         id = reaction::MenuNextSelect(menu, id)) {
        if (id == kOpenFileItem)
            OpenFilesAndPlay();
        else if (id == kOpenUrlItem)
            OpenUrl();
    }
}

} // namespace

void ApplyVolumeLevel(int32_t level) noexcept
{
    // The slider's level is the volume index itself, so the output follows
    // the same table entry every other volume path uses.
    ChangeVolume(level, 0);
    RefreshVolumeButton(Config.Current.Mute);
}

bool TimeFieldHit(int32_t x, int32_t y) noexcept
{
    const MainWindowRecord &m = MainWin;
    return x >= m.timeLeft && x < m.timeLeft + m.timeWidth && y >= m.timeTop && y < m.timeTop + m.timeHeight;
}

void MainWindowInputHook(const reaction::HookMessage &msg) noexcept
{
    MainWindowRecord &m = MainWin;
    switch (msg.cls) {
    case gui::IDCMP_MOUSEBUTTONS:
        // Any press holds a gadget as far as the scroller's updates go.
        if (msg.code == gui::SELECTDOWN) {
            m.positionUpdate = 0;
        } else if (msg.code == gui::SELECTUP) {
            m.positionUpdate = 1;
            if (TimeFieldHit(msg.mouseX, msg.mouseY))
                ToggleRemainingTime();
        }
        break;
    case gui::IDCMP_DISKREMOVED: Commands().revalidateFileRequester(); break;
    case gui::IDCMP_CHANGEWINDOW:
        if (msg.code == gui::CWCODE_MOVESIZE)
            BroadcastWindowState();
        break;
    case gui::IDCMP_EXTENDEDKEYBOARD: HandleMediaKey(msg.keyClass, msg.keyUsage); break;
    default: break;
    }
}

uint32_t HandleMainWindow() noexcept
{
    MainWindowRecord &m = MainWin;
    bool quit = false;
    if (!m.object)
        return 0;
    uint16_t code = 0;
    for (uint32_t result; (result = reaction::WindowHandleInput(m.object, &code)) != reaction::WMHI_LASTMSG;) {
        const uint16_t low = uint16_t(result & reaction::WMHI_GADGETMASK);
        switch (result & reaction::WMHI_CLASSMASK) {
        case reaction::WMHI_CLOSEWINDOW: quit = true; break;
        case reaction::WMHI_ICONIFY: Deferred.IconifyRequest = 1; break;
        case reaction::WMHI_MENUPICK: {
            const auto *source = reinterpret_cast<reaction::Object *>(
                reaction::GetAttrNumber(reaction::WINDOW_MenuSource, m.object));
            // A close or Quit met earlier in this pass stays asked for.
            if (code != gui::MENUNULL)
                quit = HandleWindowMenuPick(m.object, code) || quit;
            if (code == gui::MENUNULL && source && source == m.openPopup)
                OpenPopupPicks();
            break;
        }
        case reaction::WMHI_GADGETUP: GadgetUp(low, code); break;
        case reaction::WMHI_MOUSEMOVE:
            if (low == kGadVolume) {
                const int32_t level = SliderLevel();
                (void)StoreVolume(level);
                if (level != m.dragLevel) {
                    m.dragLevel = level;
                    RefreshVolumeButton(Config.Current.Mute);
                }
            }
            break;
        default: break;
        }
        // A command may have closed the window.
        if (!m.object)
            break;
    }
    return quit ? 1 : 0;
}

int PollMainWindowAbort() noexcept
{
    MainWindowRecord &m = MainWin;
    if (!m.object)
        return 0;
    bool stop = false;
    uint16_t code = 0;
    for (uint32_t result; (result = reaction::WindowHandleInput(m.object, &code)) != reaction::WMHI_LASTMSG;) {
        const uint16_t low = uint16_t(result & reaction::WMHI_GADGETMASK);
        switch (result & reaction::WMHI_CLASSMASK) {
        case reaction::WMHI_CLOSEWINDOW:
            // The close gadget also ends the program afterwards; the poll
            // must not swallow the user's wish.
            stop = true;
            Deferred.QuitRequest = 1;
            break;
        case reaction::WMHI_GADGETUP:
            if (low == kGadStop)
                stop = true;
            else if (low == kGadVolume)
                ApplyVolumeLevel(int32_t(code));
            else if (low == kGadVolumeButton)
                ToggleMute();
            break;
        default: break;
        }
    }
    return stop ? 1 : 0;
}
