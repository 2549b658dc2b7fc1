// What the main program holds for a run: its task and request signal, the
// ARexx host, the instance, the chosen interface, the start's options and
// the playlist.
#pragma once

#include "player/main/state/StartArguments.h"
#include "platform/exec/ExecPorts.h"
#include "platform/exec/ExecTasks.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ARexxHost;
struct Playlist;
namespace gui {
struct DiskObject;
} // namespace gui

// What the main program holds for a run.
struct MainState {
    exec::Task *MainTask = nullptr;
    int RequestSignal = -1;
    ARexxHost *Host = nullptr;
    bool OtherInstanceFound = false;
    bool FirstStart = false;
    uint16_t InstanceMultiple = 0;
    std::atomic<uint16_t> SkinFlag{0}; // the skinned interface is active; other tasks read it
    bool RexxServerStarted = false;
    // The main loop serves the port. Until then the open of a file keeps
    // questions waiting a little, so a script asking right after the start
    // sees the first entry.
    bool LoopServing = false;
    uint32_t ApplicationID = 0;
    exec::MsgPort *ApplicationPort = nullptr;
    void *MainAppWindow = nullptr;     // gui::AppWindow of the skinned main window
    std::string Charset{"ISO-8859-1"};
    int32_t CodePage = 1;
    int32_t AissMajor = 0, AissMinor = 0;
    std::string AppDirPath;
    StartArguments Args{};
    gui::DiskObject *ProgramIcon = nullptr; // for the AppIcon; no position
    // Options of the start for this run.
    uint32_t ScreenModeId = 0xFFFFFFFFu;   // INVALID_ID: no own screen
    std::string PubScreenName;             // empty: the default public screen
    bool SkinProgress = false;
    bool NonStyleGuideMenus = false;
    // The list position came from the saved one; read by the play task.
    std::atomic<uint16_t> PositionRestored{0};
    std::unique_ptr<Playlist> List;
    std::vector<std::string> Argv;     // for a restart
    // What the player that restarted itself handed over (RestartList.h),
    // until the start takes it; then whether its list is the list.
    std::optional<std::string> HandedList;
    bool ListHandedOver = false;
};
extern MainState Main;

// The playlist file the list came from, kept for the requesters.
struct ListFileTexts {
    uint16_t ListFromFile = 0;    // the entries came from a playlist file or URL
    std::string ListFileName;     // its full name, at most 1151 characters
    std::string LastListName;     // its file part, at most 127
    std::string LastDrawer;       // its drawer, at most 1023
};
extern ListFileTexts ListFiles;
