// Nebulith: the player's waveform as figures in a warping, fading feedback
// picture, on its own screen or in a window.
#include <cstdio>

#include "plugins/client/PluginClient.h"
#include "plugins/nebulith/NebulithProgram.h"

#include "platform/exec/Exec.h"

extern "C" const char NebulithVersion[] = "$VER: Nebulith 1.8 (28.11.2022)";

int main(int argc, char **argv)
{
    using namespace nebulith;
    (void)exec::ExecInit();
    RegisterNebulithServices();

    plugclient::PluginProgram program;
    program.wantSamples = true;
    program.windowStatePort = true;
    program.wantWindowState = ReadNebulithToolTypes(argc, argv).autoIconify != 0;
    program.announceWindowStateMask = [](std::uint32_t mask) {
        std::printf("TarnWinMask=0x%08lX\n", static_cast<unsigned long>(mask));
        std::fflush(stdout);
    };
    program.init = [argc, argv] { return NebulithInit(argc, argv); };
    program.loop = [] {
        const plugclient::ClientSignalMasks masks = plugclient::ClientSignals();
        Nebulith.port.dataMask = masks.data;
        Nebulith.port.infoMask = masks.info;
        Nebulith.port.windowStateMask = masks.windowState;
        Nebulith.port.takeData = [](plugclient::PortFrame &frame) {
            plugclient::PluginData data;
            if (!plugclient::TakePluginData(data))
                return false;
            frame.left = {data.left, plugclient::kSlotBytes};
            frame.right = {data.right, plugclient::kSlotBytes};
            frame.samples = {data.frames, plugclient::kSampleFrames * 4};
            return true;
        };
        Nebulith.port.takeWindowState = [] { return plugclient::TakeWindowState(); };
        NebulithLoop();
    };
    program.cleanup = [] { NebulithCleanup(); };
    return plugclient::RunPluginProgram(program);
}
