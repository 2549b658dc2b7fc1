// Tarnvale: the player's entry point. It hands main the two interfaces.
#include "player/main/state/PlayerInterface.h"
#include "player/main/program/Startup.h"
#include "player/reaction/SystemInterface.h"
#include "player/skin/SkinInterface.h"
#include "platform/application/Application.h"
#include "platform/dos/Dos.h"
#include "platform/gui/GuiWindows.h"

#include <string>
#include <vector>

int main(int argc, char **argv)
{
    application::SkipSessionBusLaunch();
    InstallInterfaces(&SkinnedInterface(), &SystemStyleInterface());
    std::vector<std::string> args(argv, argv + argc);
    const int code = RunPlayer(args);
    gui::GuiQuit();
    // Empties and removes the program's T: drawer.
    dos::DosQuit();
    return code;
}
