// Tarnvale: the player's entry point.
#include "player/main/Startup.h"
#include "platform/dos/Dos.h"
#include "platform/gui/Gui.h"

#include <string>
#include <vector>

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv, argv + argc);
    const int code = RunPlayer(args);
    gui::GuiQuit();
    // Empties and removes the program's T: drawer.
    dos::DosQuit();
    return code;
}
