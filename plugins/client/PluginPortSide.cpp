// The attached client as a program's loop reads it.
#include "plugins/client/PluginPortSide.h"

#include "plugins/client/PluginClient.h"
#include "plugins/client/PluginDraw.h"

namespace plugclient {

PortSide AttachedPortSide() noexcept
{
    PortSide side;
    // The masks are copied once: a record made before the client is attached keeps masks of 0,
    // while its takers look up the link anew on each call.
    const ClientSignalMasks masks = ClientSignals();
    side.dataMask = masks.data;
    side.infoMask = masks.info;
    side.windowStateMask = masks.windowState;
    side.takeData = [](PortFrame &frame) {
        PluginData data;
        if (!TakePluginData(data))
            return false;
        frame.left = {data.left, kSlotBytes};
        frame.right = {data.right, kSlotBytes};
        // 640 frames of 4 bytes give 2560 bytes.
        frame.samples = {data.frames, std::size_t(kSampleFrames) * 4};
        return true;
    };
    side.takeWindowState = [] { return TakeWindowState(); };
    return side;
}

} // namespace plugclient
