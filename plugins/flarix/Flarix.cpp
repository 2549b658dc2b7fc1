// Flarix: the spectrum as mirrored flares in a resizable window, with a
// settings window on the right mouse button.
#include "plugins/flarix/FlarixProgram.h"

#include "platform/exec/ExecTasks.h"
#include "platform/gui/GuiWindows.h"

// The version string stays in the program for the version command.
[[gnu::used]] static const char kVersion[] = "$VER: Flarix 1.8 (25.11.2022)";

int main(int argc, char **argv)
{
    (void)exec::ExecInit();
    const int code = plugclient::RunPluginProgram(flarix::FlarixProgram(argc, argv));
    gui::GuiQuit();
    return code;
}
