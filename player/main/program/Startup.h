// The player's start-up, main loop and shutdown: environment and services,
// the single-instance decision and hand-over, the configuration at start,
// the user-interface start (resources, windows, processes, application
// registration), the loop over every signal of the main process with its
// request word and deferred flags, the ordered shutdown and the restart.
#pragma once

#include "player/main/program/Arguments.h"
#include "platform/exec/Exec.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ARexxHost;
struct Playlist;
namespace gui {
struct AppMessage;
struct DiskObject;
} // namespace gui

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
    std::atomic<uint16_t> SkinFlag{0}; // the skinned interface is active; other tasks read it
    bool RexxServerStarted = false;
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
};
extern MainState Main;
// Back to the state of a fresh start; only while no other task runs
// (tests, and the start of a run).
void ResetMainState() noexcept;

// The whole program: argv[0] is the program. Returns the exit code: 20 when
// a required service or the ARexx host cannot be had, 0 otherwise, also
// after a bad command line, after a hand-over to a running instance and
// when the user interface or the background processes cannot start.
[[nodiscard]] int RunPlayer(std::span<const std::string> argv) noexcept;

// Registers the program's stand-in services (ReAction classes, ARexx,
// application service) so that OpenLibrary finds them; a service marked
// unavailable stays unavailable.
void RegisterPlayerServices() noexcept;

// The files and options of the start into Main.Args: from the tool types
// of the program's icon ("<program>.info") when no argument was given,
// else from the command line (the icon then only serves the AppIcon).
// False after a bad command line (its fault printed).
[[nodiscard]] bool ReadStartOptions(std::span<const std::string> argv) noexcept;
// Carries out Main.Args in their order: unit, drawer, playlist file,
// equaliser preset, flags, screens, AutoQuit, then the names (one verbatim
// with STREAM). EntryCount follows the list.
void TakeStartArguments() noexcept;
// Starts "PROGDIR:Plugins/<name>" on its own; nothing when it is not there.
void StartNamedPlugin(std::string_view name) noexcept;

// The configuration at start-up for the instance (files read, a first
// start's defaults written to ENV:); sets Main.FirstStart.
void LoadStartConfiguration() noexcept;

// Files dropped on the main window or the AppIcon replace the list and play
// (the AppIcon opened without files brings the player back); files dropped
// on the playlist window are appended, the first of an empty list opened.
void HandleMainAppMessage(const gui::AppMessage &msg) noexcept;
void HandlePlaylistAppMessage(const gui::AppMessage &msg) noexcept;

// The bits taken from the request word in one pass, handled in the order
// 0, 1, 2, 3 (MainLoop.cpp).
void HandleMainRequests(uint32_t bits) noexcept;
// The loop and the user-interface run (MainLoop.cpp).
[[nodiscard]] bool StartUserInterface() noexcept;
void RunMainLoop() noexcept;
void ShutDownUserInterface() noexcept;

// A desktop notification through the application service, once the
// program is registered there (shown only where a session bus exists).
void PostNotification(const char *title, const char *text, const char *image) noexcept;
using NotificationHandler = void (*)(std::string_view title, std::string_view text) noexcept;
// Notifications go to handler instead; null restores the application
// service.
void SetNotificationHandler(NotificationHandler handler) noexcept;
