// Flarix: the spectrum as mirrored flares in a resizable window, with a
// settings window on the right mouse button.
#include "plugins/client/PluginClient.h"
#include "plugins/flarix/FlarixProgram.h"

#include "platform/exec/Exec.h"

extern "C" const char FlarixVersion[] = "$VER: Flarix 1.8 (25.11.2022)";

int main(int argc, char **argv)
{
    using namespace flarix;
    (void)exec::ExecInit();
    RegisterFlarixServices();
    Flarix.autoIconify = ReadFlarixToolTypes(argc, argv);

    plugclient::PluginProgram program;
    program.wantSamples = true;
    program.windowStatePort = true;
    program.wantWindowState = Flarix.autoIconify != 0;
    program.init = [] { return FlarixInit(); };
    program.loop = [] {
        const plugclient::ClientSignalMasks masks = plugclient::ClientSignals();
        Flarix.port.dataMask = masks.data;
        Flarix.port.infoMask = masks.info;
        Flarix.port.windowStateMask = masks.windowState;
        Flarix.port.takeData = [](plugclient::PortFrame &frame) {
            plugclient::PluginData data;
            if (!plugclient::TakePluginData(data))
                return false;
            frame.left = {data.left, plugclient::kSlotBytes};
            frame.right = {data.right, plugclient::kSlotBytes};
            frame.samples = {data.frames, plugclient::kSampleFrames * 4};
            return true;
        };
        Flarix.port.takeWindowState = [] { return plugclient::TakeWindowState(); };
        FlarixLoop();
    };
    program.cleanup = [] { FlarixCleanup(); };
    return plugclient::RunPluginProgram(program);
}
