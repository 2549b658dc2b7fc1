// Nebulith: the player's waveform as figures in a warping, fading feedback
// picture, on its own screen or in a window.
#include "plugins/nebulith/NebulithProgram.h"

#include "platform/exec/ExecTasks.h"
#include "platform/gui/GuiWindows.h"

// The version string stays in the program for the version command.
[[gnu::used]] static const char kVersion[] = "$VER: Nebulith 1.8 (28.11.2022)";

int main(int argc, char **argv)
{
    (void)exec::ExecInit();
    const int code = plugclient::RunPluginProgram(nebulith::NebulithProgram(argc, argv));
    gui::GuiQuit();
    return code;
}
