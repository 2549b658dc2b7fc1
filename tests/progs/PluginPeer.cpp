// A plug-in program for the plug-in port's tests, in a process of its own.
//
//   PluginPeer   register with every want, print "REGISTERED <slot>" (or
//                "ERROR <why>"), then "TITLE <text>" for each new title and
//                "BIN5 <value>" of the left slot for each data wake-up while
//                stdin is open; on the player's quit print "QUIT",
//                unregister and end. Closing stdin also ends it.
#include "shared/PluginLink.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>

using namespace std::chrono_literals;

int main()
{
    constexpr uint32_t kData = 1u << 24, kInfo = 1u << 25, kWindow = 1u << 26;
    plugport::ClientSignals signals;
    signals.data = kData;
    signals.trackInfo = kInfo;
    signals.windowState = kWindow;
    std::unique_ptr<plugport::PluginLink> link;
    switch (plugport::PluginLink::Connect(plugport::kAllWants, exec::FindTask(nullptr), signals, link)) {
    case plugport::ConnectResult::Ok:
        break;
    case plugport::ConnectResult::NoPort:
        std::puts("ERROR noport");
        return 2;
    case plugport::ConnectResult::Rejected:
        std::puts("ERROR rejected");
        return 3;
    case plugport::ConnectResult::Failed:
        std::puts("ERROR failed");
        return 4;
    }
    std::printf("REGISTERED %u\n", link->Slot());
    std::fflush(stdout);
    std::string title;
    for (;;) {
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            char c;
            if (read(0, &c, 1) <= 0)
                break;
        }
        const uint32_t got = exec::WaitFor(kData | kInfo | kWindow | exec::SIGBREAKF_CTRL_C, 100ms);
        std::string now;
        if ((got & kInfo) && link->Title(now) && now != title) {
            title = now;
            std::printf("TITLE %s\n", title.c_str());
        }
        if (got & kData)
            std::printf("BIN5 %u\n", plugport::PluginLink::Bin(link->LeftSlot(), 5));
        if (got & exec::SIGBREAKF_CTRL_C) {
            std::puts("QUIT");
            std::fflush(stdout);
            break;
        }
        std::fflush(stdout);
    }
    link->Unregister();
    return 0;
}
