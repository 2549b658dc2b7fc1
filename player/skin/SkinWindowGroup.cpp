// Keeping the docked skinned windows together in depth.
#include "player/main/commands/GuiFacade.h"
#include "player/skin/SkinServices.h"
#include "player/skin/SkinState.h"
#include "platform/timer/Timer.h"

namespace {

struct GroupMember {
    gui::Window *window;
    uint16_t *raised;
    bool docked;
};

} // namespace

void RaiseWindowGroupAt(int mode, gui::Window *window, uint32_t stamp) noexcept
{
    WindowGroupRecord &g = Facade.Group;
    if (stamp - g.Stamp <= 15000) {
        if (++g.Actions > 9)
            return;
    } else {
        g.Stamp = stamp;
        g.Actions = 1;
        g.RaisedMain = g.RaisedEq = g.RaisedPlaylist = 0;
    }
    const bool eqDocked = SkinState.Dock.equalizer != 0;
    const bool listDocked = SkinState.Dock.playlist != 0;
    const GroupMember members[] = {
        {SkinMainWindow(), &g.RaisedMain, true},
        {SkinEqWindow(), &g.RaisedEq, eqDocked},
        {SkinPlaylistWindow(), &g.RaisedPlaylist, listDocked},
    };
    if (window) {
        for (const GroupMember &m : members) {
            if (m.window == window && *m.raised) {
                // The depth change was our own.
                *m.raised = 0;
                return;
            }
        }
    }
    if (mode == 0) {
        if (eqDocked || listDocked) {
            for (const GroupMember &m : members) {
                if (m.window && m.docked && m.window != window && gui::WindowLayerInFront(m.window)) {
                    *m.raised = 1;
                    gui::WindowToFront(m.window);
                }
            }
        }
        g.GroupInFront = 1;
    } else if (g.GroupInFront) {
        for (const GroupMember &m : members) {
            if (m.window && m.docked) {
                *m.raised = 1;
                gui::WindowToBack(m.window);
            }
        }
        g.GroupInFront = 0;
    } else {
        for (const GroupMember &m : members) {
            if (m.window && m.docked && gui::WindowLayerInFront(m.window)) {
                *m.raised = 1;
                gui::WindowToFront(m.window);
            }
        }
        g.GroupInFront = 1;
    }
}

void RaiseWindowGroup(int mode, gui::Window *window) noexcept
{
    timer::TimeVal now;
    timer::GetSysTime(&now);
    RaiseWindowGroupAt(mode, window, WindowGroupStamp(now.tv_secs, now.tv_micro));
}
