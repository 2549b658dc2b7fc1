// The player's start-up, main loop and shutdown: environment and services,
// the single-instance decision and hand-over, the configuration at start,
// the user-interface start (resources, windows, processes, application
// registration), the loop over every signal of the main process with its
// request word and deferred flags, the ordered shutdown and the restart.
#pragma once

#include "player/main/Arguments.h"
#include "platform/exec/Exec.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct ARexxHost;
struct Playlist;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFatal = 20;

// What the main program holds for a run.
struct MainState {
    exec::Task *MainTask = nullptr;
    int RequestSignal = -1;
    ARexxHost *Host = nullptr;
    bool OtherInstanceFound = false;
    bool FirstStart = false;
    uint16_t InstanceMultiple = 0;
    uint16_t SkinFlag = 0;             // the skinned interface is active
    bool RexxServerStarted = false;
    uint32_t ApplicationID = 0;
    exec::MsgPort *ApplicationPort = nullptr;
    void *MainAppWindow = nullptr;     // gui::AppWindow of the skinned main window
    std::string Charset{"ISO-8859-1"};
    int32_t CodePage = 1;
    int32_t AissMajor = 0, AissMinor = 0;
    std::string AppDirPath;
    std::string ScreenTitle;
    std::string DisplayTitle;
    StartArguments Args{};
    std::unique_ptr<Playlist> List;
    std::vector<std::string> Argv;     // for a restart
    int ExitCode = kExitOk;
};
extern MainState Main;

// The whole program: argv[0] is the program. Returns the exit code: 20 when
// a required service or the ARexx host cannot be had (or the background
// processes cannot start), 0 otherwise, also after a bad command line and
// after a hand-over to a running instance.
[[nodiscard]] int RunPlayer(std::span<const std::string> argv) noexcept;

// Registers the program's stand-in services (ReAction classes, ARexx,
// application service) so that OpenLibrary finds them; a service marked
// unavailable stays unavailable.
void RegisterPlayerServices() noexcept;

// The configuration at start-up for the instance (files read, a first
// start's defaults written to ENV:); sets Main.FirstStart.
void LoadStartConfiguration() noexcept;

// A system requester titled "Tarnvale" (standard error without a display);
// the chosen button.
int32_t ShowSystemRequester(std::string_view text, std::string_view buttons) noexcept;

// The loop and the user-interface run (MainLoop.cpp).
[[nodiscard]] bool StartUserInterface() noexcept;
void RunMainLoop() noexcept;
void ShutDownUserInterface() noexcept;
