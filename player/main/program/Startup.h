// The player's start-up, main loop and shutdown: environment and services,
// the single-instance decision and hand-over, the configuration at start,
// the user-interface start (resources, windows, processes, application
// registration), the loop over every signal of the main process with its
// request word and deferred flags, the ordered shutdown and the restart.
#pragma once

#include "player/main/program/Arguments.h"
#include "player/main/commands/AppMessages.h"
#include "player/main/state/MainState.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kExitOk = 0;
inline constexpr int kExitHandOverFailed = 10;
inline constexpr int kExitFatal = 20;

// The whole program: argv[0] is the program. Returns the exit code: 20 when
// a required service or the ARexx host cannot be had, 10 when the running
// instance did not take the hand-over (nor ended, which would have left
// this start to play), 0 otherwise, also after a bad command line, after a
// hand-over to a running instance and when the user interface or the
// background processes cannot start.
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

// The bits taken from the request word in one pass, handled in the order
// 0, 1, 2, 3 (MainLoop.cpp).
void HandleMainRequests(uint32_t bits) noexcept;
// The loop and the user-interface run (MainLoop.cpp).
// From the decision to run on to the entries of the user-interface start,
// a start that opens no entry answers the queries that it does not change
// between its steps, so that a script that asks as soon as the port exists
// does not wait for the windows and the tasks; everything else waits for
// the main loop. Allowed once the start's files are known.
void AllowStartQueries() noexcept;
void AnswerQueriesDuringStart() noexcept;
[[nodiscard]] bool StartUserInterface() noexcept;
void RunMainLoop() noexcept;
void ShutDownUserInterface() noexcept;

// A desktop notification through the application service, once the
// program is registered there (shown only where a session bus exists).
void PostNotification(const char *title, const char *text, const char *image) noexcept;
