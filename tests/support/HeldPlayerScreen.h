// The public screen and the application port the player's windows open
// with, as the user-interface start makes them, held for a test; the ones
// before are put back at its end. The windows close first.
#pragma once

#include "platform/exec/Exec.h"
#include "platform/gui/Gui.h"
#include "player/main/state/ResourceSet.h"

namespace testsupport {

class HeldPlayerScreen {
public:
    HeldPlayerScreen() noexcept
        : savedScreen_(Resources.Screen), savedAppPort_(Resources.MainAppPort)
    {
        Resources.Screen = gui::LockPubScreen({});
        Resources.MainAppPort = exec::CreateMsgPort();
    }
    ~HeldPlayerScreen()
    {
        if (Resources.Screen)
            gui::UnlockPubScreen(Resources.Screen);
        Resources.Screen = savedScreen_;
        exec::DeleteMsgPort(Resources.MainAppPort);
        Resources.MainAppPort = savedAppPort_;
    }
    HeldPlayerScreen(const HeldPlayerScreen &) = delete;
    HeldPlayerScreen &operator=(const HeldPlayerScreen &) = delete;

private:
    gui::Screen *savedScreen_;
    exec::MsgPort *savedAppPort_;
};

} // namespace testsupport
