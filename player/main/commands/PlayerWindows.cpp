/*
 * Carries out operations on all the windows by calling the active interface through Ui(), and
 * keeps the state that belongs to no single window: the busy depth, the application icon, the
 * iconified mark and the public screen lock. The iconified mark and the draw task's shown flag
 * change together, in AddPlayerAppIcon and MarkUniconified. UniconifyPlayer reads the mark after
 * Ui().Uniconify() to learn whether the windows came back. Menu lists are scanned before the
 * windows open and freed after the main window closes.
 */
#include "player/main/commands/PlayerWindows.h"

#include "player/core/CatalogIds.h"
#include "player/core/MainServices.h"
#include "player/core/Semaphores.h"
#include "player/main/state/Config.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/tasks/DrawTask.h"
#include "player/main/commands/MenuLists.h"
#include "player/main/tasks/Resources.h"
#include "player/main/state/SettingsChange.h"
#include "player/main/state/MainState.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/playback/PlayTask.h"
#include "player/main/state/PlayerInterface.h"
#include "platform/application/Application.h"
#include "platform/exec/ExecTasks.h"
#include "platform/reaction/Reaction.h"
#include "platform/timer/Timer.h"

#include <cstdio>
#include <string>

PlayerWindowsState PlayerWindows;

void ResetPlayerWindows() noexcept
{
    // The icon pointer is overwritten, not released, so an icon still shown has to go through
    // RemovePlayerAppIcon first.
    PlayerWindows = PlayerWindowsState{};
    SetDrawWindowsShown(true);
}

namespace {

constexpr const char *kWelcomeText =
    "Welcome! This seems to be the first time you start Tarnvale.\n\n"
    "Now it's time to configure Tarnvale to your personal preferences.\n\n"
    "Once you've saved the settings this requester will not appear again.";

void SetApplicationHidden(bool hidden) noexcept
{
    if (Main.ApplicationID != 0)
        application::SetApplicationHidden(Main.ApplicationID, hidden);
}

void ForgetScreen() noexcept
{
    if (Resources.Screen) {
        gui::UnlockPubScreen(Resources.Screen);
        Resources.Screen = nullptr;
    }
}

void LockScreenAgain() noexcept
{
    // One lock is held at a time: a second would overwrite the pointer, though each lock needs its
    // own unlock.
    if (Resources.Screen)
        return;
    if (!Main.PubScreenName.empty())
        Resources.Screen = gui::LockPubScreen(Main.PubScreenName);
    // Reached with a lock missing because no name is set or the named screen could not be locked.
    // If this fails too, Resources.Screen stays null.
    if (!Resources.Screen)
        Resources.Screen = gui::LockPubScreen({});
}

} // namespace

gui::PointerKind PointerAtRest() noexcept
{
    return PlayerWindows.BusyCount > 0 ? gui::PointerKind::Busy : gui::PointerKind::Normal;
}

int32_t EasyRequestOn(gui::Window *parent, std::string_view text, std::string_view buttons) noexcept
{
    // In the main task the widget set's requester: it serves the port and
    // the break signal while it waits. The host's own message box holds the
    // display thread and cannot be ended from here, so it is left to other
    // tasks and to failures before the main task is known.
    if (Main.MainTask != nullptr && exec::FindTask(nullptr) == Main.MainTask) {
        using namespace reaction;
        Object *requester = NewObject(ClassId::Requester, {{REQ_Type, REQTYPE_INFO}, {REQ_TitleText, "Tarnvale"},
                                                           {REQ_BodyText, text}, {REQ_GadgetText, buttons}});
        // If the object could not be made, control falls through to the message box below.
        if (requester) {
            // Every window sleeps, not only the parent, as under the message box.
            const int32_t answer = OpenRequester(requester, nullptr);
            DisposeObject(requester);
            return answer;
        }
    }
    // Copying the texts can throw, and an exception leaving a noexcept function would end the
    // program; 0 reads as the last button.
    try {
        const gui::EasyStruct easy{"Tarnvale", std::string(text), std::string(buttons)};
        return gui::EasyRequest(parent, easy);
    } catch (...) {
        return 0;
    }
}

// Without the icon the player could not be reached from the desktop, so
// it is added also when the program has no icon file (the layer's own
// picture then).
void AddPlayerAppIcon() noexcept
{
    // An icon already there is kept, since adding another would lose the pointer needed to remove
    // the first.
    if (!PlayerWindows.AppIcon)
        PlayerWindows.AppIcon = gui::AddAppIcon(0, nullptr, "Tarnvale", Resources.MainAppPort, Main.ProgramIcon);
    PlayerWindows.Iconified = true;
    SetDrawWindowsShown(false);
}

void MarkUniconified() noexcept
{
    RemovePlayerAppIcon();
    PlayerWindows.Iconified = false;
    SetDrawWindowsShown(true);
}

void RemoveMainAppWindow() noexcept
{
    if (Main.MainAppWindow) {
        (void)gui::RemoveAppWindow(static_cast<gui::AppWindow *>(Main.MainAppWindow));
        Main.MainAppWindow = nullptr;
    }
}

void SetShownFlag(int32_t flag, bool open) noexcept
{
    // The flag goes into either the set mask or the clear mask: (flag, 0) for open, (0, flag) for
    // closed. Other flags are in neither.
    ChangeSettingFlags(open ? flag : 0, open ? 0 : flag);
}

bool ShownFlag(int32_t flag) noexcept { return (Config.Current.Flags & flag) != 0; }

void SetBusyPointer() noexcept
{
    // Set, Set, Clear, Clear takes the count through 1, 2, 1, 0, so the pointers change at the
    // first and last call only.
    if (++PlayerWindows.BusyCount != 1)
        return;
    gui::SetWindowPointer(Ui().BusyMainWindow(), gui::PointerKind::Busy);
    gui::SetWindowPointer(Ui().BusyPlaylistWindow(), gui::PointerKind::Busy);
}

void ClearBusyPointer() noexcept
{
    if (PlayerWindows.BusyCount > 0)
        --PlayerWindows.BusyCount;
    // A Clear at 0 gets past this test as well and just sets the normal pointers again.
    if (PlayerWindows.BusyCount != 0)
        return;
    gui::SetWindowPointer(Ui().BusyMainWindow(), gui::PointerKind::Normal);
    gui::SetWindowPointer(Ui().BusyPlaylistWindow(), gui::PointerKind::Normal);
}


int32_t ShowPlayerRequester(std::string_view text, std::string_view buttons) noexcept
{
    return Ui().Request(text, buttons);
}

int32_t ShowPlayerEasyRequester(std::string_view text, std::string_view buttons) noexcept
{
    return EasyRequestOn(Ui().RequesterWindow(), text, buttons);
}

void ShowWelcome() noexcept
{
    (void)ShowRequester(std::string_view(CatalogText(kMsgWelcome, kWelcomeText)),
                        std::string_view(CatalogText(kMsgOk, "_OK")));
}

void ShowAbout() noexcept
{
    try {
        // substr(1) drops the screen title's first character. On an empty title it throws, and the
        // catch then leaves the requester out.
        const std::string text = ProgramDisplayTitle() + "\n" + ProgramScreenTitle().substr(1);
        (void)ShowRequester(text, std::string_view(CatalogText(kMsgOk, "_OK")));
    } catch (...) {
    }
}

void UpdateMenuStates() noexcept
{
    gui::Window *main = Ui().MenuWindow();
    if (!main)
        return;
    auto enable = [main](uint16_t code, bool on) {
        if (on)
            gui::OnMenu(main, code);
        else
            gui::OffMenu(main, code);
    };
    // The index counts from 1. With three entries, 1 enables only Next, 2 enables both and 3 only
    // Previous; an empty list at 0 of 0 disables both.
    const uint32_t current = Playback.CurrentIndex;
    enable(gui::FULLMENUNUM(1, 5, gui::NOSUB), current >= 2);
    enable(gui::FULLMENUNUM(1, 6, gui::NOSUB), current < Playback.EntryCount);
    const bool file = PlayGlobals.StreamKind == 0;
    for (uint16_t sub = 0; sub < 3; ++sub)
        enable(gui::FULLMENUNUM(1, 4, sub), file);
}




int OpenPlayerWindows() noexcept
{
    RescanMenuLists();
    const int result = Ui().OpenWindows();
    // After a failure the information and Find windows are not tried, and their flags keep their
    // values.
    if (result != 0)
        return result;
    if (ShownFlag(ConfigFlags::ShowTE))
        Ui().OpenInfoWindow(false);
    if (ShownFlag(ConfigFlags::ShowFI))
        Ui().OpenFindWindow(false);
    // Comes last so that the main window is made active after the two optional windows have
    // opened.
    Ui().ActivateMainWindow();
    return 0;
}

void ClosePlayerWindows() noexcept
{
    Ui().CloseMainWindow();
    FreeMenuLists();
}

bool PlayerIconified() noexcept { return PlayerWindows.Iconified; }

void RemovePlayerAppIcon() noexcept
{
    if (PlayerWindows.AppIcon) {
        (void)gui::RemoveAppIcon(PlayerWindows.AppIcon);
        PlayerWindows.AppIcon = nullptr;
    }
}

void IconifyPlayer() noexcept
{
    // Built before the lock is taken and, as a local, destroyed after ReleaseWindowLock, so its
    // destructor runs outside this hold of the lock.
    WindowStateHold announce;
    ObtainWindowLock();
    Ui().Iconify();
    SetApplicationHidden(true);
    // The screen is let go only after the interface has iconified, so it stays locked while the
    // windows are being taken down.
    ForgetScreen();
    ReleaseWindowLock();
}

void UniconifyPlayer() noexcept
{
    WindowStateHold announce;
    ObtainWindowLock();
    LockScreenAgain();
    Ui().Uniconify();
    // Still iconified here means that the windows did not open; the application then stays hidden
    // behind its icon.
    if (!PlayerIconified())
        SetApplicationHidden(false);
    ReleaseWindowLock();
}
