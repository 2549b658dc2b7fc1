// Tarnvale-Prefs: edits the player's configuration files.
#include "prefs/PrefsMain.h"
#include "prefs/PrefsTexts.h"
#include "platform/dos/Dos.h"
#include "platform/exec/ExecTasks.h"
#include "platform/gui/GuiWindows.h"

// The version string stays in the program for the version command.
[[gnu::used]] static const char kVersion[] = "$VER: Tarnvale Preferences 1.19 (14.11.2022)";
[[gnu::used]] static const char kStack[] = "$STACK:81920";

int main(int argc, char **argv)
{
    (void)exec::ExecInit();
    // Started by a player that has no display, the editor goes when that
    // player goes: no one can see it to close it.
    if (!dos::EndWithStarter())
        return 0;
    RegisterPrefsServices();
    const int code = PrefsMain(argc, argv);
    gui::GuiQuit();
    return code;
}
