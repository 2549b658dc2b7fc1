// Lumaband: the stereo spectrum and oscilloscope plug-in program.
#include "plugins/lumaband/LumabandProgram.h"

#include "platform/exec/ExecTasks.h"
#include "platform/gui/GuiWindows.h"

// The version string stays in the program for the version command.
[[gnu::used]] static const char kVersion[] = "$VER: Lumaband 1.7 (06.08.2019)";

int main()
{
    (void)exec::ExecInit();
    const int code = plugclient::RunPluginProgram(LumabandProgram());
    gui::GuiQuit();
    return code;
}
