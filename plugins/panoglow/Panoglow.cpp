// Panoglow: the full-screen spectrometer plug-in program.
#include "plugins/panoglow/PanoglowProgram.h"

#include "platform/exec/ExecTasks.h"
#include "platform/gui/GuiWindows.h"

// The version string stays in the program for the version command.
[[gnu::used]] static const char kVersion[] = "$VER: Panoglow 1.6 (29.04.2019)";

int main(int argc, char **argv)
{
    (void)exec::ExecInit();
    const int code = plugclient::RunPluginProgram(PanoglowProgram(argc, argv));
    gui::GuiQuit();
    return code;
}
