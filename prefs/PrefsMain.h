// Tarnvale-Prefs's entry: the services and classes it opens, its catalog
// and application registration, the instance's two configuration files,
// loading them, and writing the settings when the window ends with Use or
// Save.
#pragma once

#include "shared/PrefsSettings.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace exec {
struct Task;
}
namespace locale {
struct Catalog;
}
namespace reaction {
struct Object;
}
namespace gui {
struct Window;
}

inline constexpr int kPrefsExitOk = 0, kPrefsExitFatal = 20;
inline constexpr uint32_t kPrefsLibraryVersion = 52;

// What the window's loop returned.
enum PrefsResult : int32_t { PREFS_Quit = 0, PREFS_Cancel = 1, PREFS_Use = 2, PREFS_Save = 3 };

struct PrefsProgramState {
    PrefsSettings Settings{};
    std::string EnvName, EnvarcName;
    uint32_t InstanceNumber = 0;
    std::string ProgramName;
    locale::Catalog *Catalog = nullptr;
    uint32_t AppId = 0;
    uint32_t AppTagBase = 0;
    // Published while the window runs, for whoever drives it from outside
    // (tests): the window object and the editor's task.
    std::atomic<reaction::Object *> Window{nullptr};
    std::atomic<exec::Task *> Task{nullptr};
};
extern PrefsProgramState PrefsProgram;

// Makes the editor's services known (the classes are the widget set's own).
void RegisterPrefsServices() noexcept;

// The program: argc 0 is a start from the desktop, argv[0] then the
// program's icon. Returns the exit code.
int PrefsMain(int argc, const char *const *argv) noexcept;

// The instance number and the two file names for the arguments: only one
// argument, "CONFIGNUM=<n>" (case as written), names instance n; numbered
// files for every n above 0.
struct PrefsFiles {
    uint32_t Instance = 0;
    std::string Env, Envarc;
};
[[nodiscard]] PrefsFiles PrefsFileNames(int argc, const char *const *argv);

// Loads the settings: the ENV: file, else the ENVARC: file, else the
// defaults. A file that exists but cannot be read whole is reported and
// passed over.
void LoadPrefsSettings(PrefsSettings &settings, const std::string &env, const std::string &envarc) noexcept;
// Reads one file into the settings; false (settings untouched) when it is
// missing or cannot be read whole.
[[nodiscard]] bool ReadPrefsFile(const std::string &name, PrefsSettings &settings) noexcept;

// Writes the settings to a file, reporting a failure on standard output.
bool WritePrefsFile(const PrefsSettings &settings, const std::string &name) noexcept;

[[nodiscard]] bool OpenLibraries(uint32_t version) noexcept;
void CloseLibraries() noexcept;
[[nodiscard]] bool OpenClasses(uint32_t version) noexcept;
void CloseClasses() noexcept;
[[nodiscard]] uint32_t RegisterPrefsApp(std::string_view description) noexcept;
void UnregisterPrefsApp(uint32_t id) noexcept;

// Iconify and reopen the window, with the application's hidden attribute
// following only a success.
bool IconifyPrefsWindow(uint32_t appId, reaction::Object *windowObject) noexcept;
[[nodiscard]] gui::Window *UniconifyPrefsWindow(uint32_t appId, reaction::Object *windowObject) noexcept;

// The event loop (PrefsLoop.cpp): PREFS_Use, PREFS_Save, or PREFS_Quit /
// PREFS_Cancel for leaving without writing.
[[nodiscard]] int32_t RunPrefsWindow(uint32_t appId, reaction::Object *windowObject,
                                     const locale::Catalog *catalog) noexcept;
// An information requester over the window: 1, 2, ... for the buttons from
// the left, 0 for the rightmost and when it cannot be shown.
int32_t ShowPrefsRequester(reaction::Object *windowObject, std::string_view title, std::string_view body,
                           std::string_view buttons) noexcept;
