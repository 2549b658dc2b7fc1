/*
 * Runs the editor from start to exit: it opens libraries and classes, registers the application,
 * loads the settings, shows the window and writes the files its result calls for. PrefsMain drives
 * the sequence and keeps its state in PrefsProgram, which the event loop shares. Resources are
 * recorded in two slot tables and in PrefsProgram, so Shutdown can undo a start that stopped
 * halfway. The window has to be disposed of before Shutdown, because its objects come from the
 * classes closed there.
 */
#include "prefs/PrefsMain.h"

#include "prefs/PrefsGadgetValues.h"
#include "prefs/PrefsTexts.h"
#include "prefs/PrefsWindow.h"
#include "platform/application/Application.h"
#include "platform/dos/Dos.h"
#include "platform/exec/ExecDevices.h"
#include "platform/exec/ExecTasks.h"
#include "platform/gui/GuiDrawing.h"
#include "platform/gui/GuiScreens.h"
#include "platform/locale/Locale.h"
#include "platform/reaction/Reaction.h"
#include "shared/ConfigFileIo.h"

#include <array>
#include <cstdio>

// The one instance, shared with the event loop, which restores and resets Settings in place.
PrefsProgramState PrefsProgram;

namespace {

constexpr std::string_view kArgumentStart = "CONFIGNUM=";

struct LibrarySlot {
    const char *name;
    const char *interfaceName;
    exec::Library *base;
    exec::Interface *iface;
};
// Opened in this order up to the first failure. Slots not reached keep their null pointers, which
// CloseLibraries passes over.
std::array<LibrarySlot, 5> gLibraries = {{
    {"intuition.library", "main", nullptr, nullptr},
    {"application.library", "application", nullptr, nullptr},
    {"gadtools.library", "main", nullptr, nullptr},
    {"icon.library", "main", nullptr, nullptr},
    {"locale.library", "main", nullptr, nullptr},
}};

// base is what CloseClass takes back; cls is filled in by OpenClass. An open slot has both.
struct ClassSlot {
    const char *name;   // as opened
    const char *shown;  // in the failure line
    reaction::ClassBase *base;
    reaction::IClass *cls;
};
std::array<ClassSlot, 12> gClasses = {{
    {"window.class", "window.class", nullptr, nullptr},
    {"requester.class", "requester.class", nullptr, nullptr},
    {"gadgets/layout.gadget", "layout.gadget", nullptr, nullptr},
    {"gadgets/button.gadget", "button.gadget", nullptr, nullptr},
    {"gadgets/checkbox.gadget", "checkbox.gadget", nullptr, nullptr},
    {"gadgets/chooser.gadget", "chooser.gadget", nullptr, nullptr},
    {"gadgets/clicktab.gadget", "clicktab.gadget", nullptr, nullptr},
    {"gadgets/slider.gadget", "slider.gadget", nullptr, nullptr},
    {"gadgets/string.gadget", "string.gadget", nullptr, nullptr},
    {"gadgets/integer.gadget", "integer.gadget", nullptr, nullptr},
    {"gadgets/getfile.gadget", "getfile.gadget", nullptr, nullptr},
    {"images/label.image", "label.image", nullptr, nullptr},
}};

void PrintOpenFailure(const char *item, uint32_t version) noexcept
{
    std::printf("Error: Failed to open %s (version %u or newer required)!\n", item, version);
    std::fflush(stdout);
}

// The instance of a "CONFIGNUM=<n>" argument: decimal digits only, 0 for
// anything else.
uint32_t ParseInstance(std::string_view argument) noexcept
{
    // The comparison minds the case, so "confignum=2" gives 0.
    if (argument.substr(0, kArgumentStart.size()) != kArgumentStart)
        return 0;
    argument.remove_prefix(kArgumentStart.size());
    uint64_t n = 0;
    std::size_t digits = 0;
    // Reading stops at the first character that is no digit: "CONFIGNUM=12" gives 12, "CONFIGNUM="
    // has no digits and gives 0.
    for (char c : argument) {
        if (c < '0' || c > '9')
            break;
        n = n * 10 + uint64_t(c - '0');
        // Checked after each digit, so n never exceeds 4294967295 before the next multiplication
        // and the 64-bit sum cannot wrap. "CONFIGNUM=4294967296" gives 0.
        if (n > UINT32_MAX)
            return 0;
        ++digits;
    }
    return digits > 0 ? uint32_t(n) : 0;
}

// Works after a partial start as well: steps that were never reached have nothing recorded. The
// application and the catalog go first, while the libraries behind them are still open.
void Shutdown() noexcept
{
    if (PrefsProgram.AppId != 0) {
        UnregisterPrefsApp(PrefsProgram.AppId);
        PrefsProgram.AppId = 0;
    }
    if (PrefsProgram.Catalog) {
        locale::CloseCatalog(PrefsProgram.Catalog);
        PrefsProgram.Catalog = nullptr;
    }
    CloseClasses();
    CloseLibraries();
}

} // namespace

// The names have to match those in gLibraries. Version 53 satisfies the 52 that PrefsMain asks
// for.
void RegisterPrefsServices() noexcept
{
    (void)application::RegisterService();
    (void)exec::RegisterInterface(application::kLibraryName, "application", 2, nullptr);
    for (const char *name : {"intuition.library", "gadtools.library", "icon.library", "locale.library"}) {
        (void)exec::RegisterLibrary(name, 53, 0, nullptr);
        (void)exec::RegisterInterface(name, "main", 1, nullptr);
    }
}

bool OpenLibraries(uint32_t version) noexcept
{
    for (LibrarySlot &slot : gLibraries) {
        slot.base = exec::OpenLibrary(slot.name, version);
        uint32_t interfaceVersion = 1;
        // Version and revision are joined into one number: 53.10 gives 53010 and keeps interface 1
        // with the user bit in the tags, 53.11 gives 53011 and takes interface 2 without it.
        if (slot.base && std::string_view(slot.name) == application::kLibraryName) {
            // Newer than 53.10: the second interface, tags without the user bit.
            const bool newer = slot.base->lib_Version * 1000u + slot.base->lib_Revision > 53010u;
            interfaceVersion = newer ? 2 : 1;
            PrefsProgram.AppTagBase = newer ? 0 : 0x80000000u;
        }
        slot.iface = slot.base ? exec::GetInterface(slot.base, slot.interfaceName, interfaceVersion) : nullptr;
        // A library whose interface is missing stays recorded in its slot, so that CloseLibraries
        // still closes it.
        if (!slot.iface) {
            PrintOpenFailure(slot.name, version);
            return false;
        }
    }
    return true;
}

void CloseLibraries() noexcept
{
    for (LibrarySlot &slot : gLibraries) {
        // The interface is dropped before the library it came from is closed.
        if (slot.iface)
            exec::DropInterface(slot.iface);
        if (slot.base)
            exec::CloseLibrary(slot.base);
        slot.iface = nullptr;
        slot.base = nullptr;
    }
}

bool OpenClasses(uint32_t version) noexcept
{
    for (ClassSlot &slot : gClasses) {
        slot.base = reaction::OpenClass(slot.name, version, &slot.cls);
        // A half-opened class is given back here and its slot emptied; the classes opened before
        // it stay for CloseClasses.
        if (!slot.base || !slot.cls) {
            reaction::CloseClass(slot.base);
            slot.base = nullptr;
            slot.cls = nullptr;
            PrintOpenFailure(slot.shown, version);
            return false;
        }
    }
    return true;
}

void CloseClasses() noexcept
{
    for (ClassSlot &slot : gClasses) {
        reaction::CloseClass(slot.base);
        slot.base = nullptr;
        slot.cls = nullptr;
    }
}

// 0 stands for "not registered", also after an exception. The editor runs on without a
// registration, since the users of the id test for 0.
uint32_t RegisterPrefsApp(std::string_view description) noexcept
{
    try {
        application::Registration tags;
        tags.urlIdentifier = "tarnvale.prefs";
        tags.description = std::string(description);
        return application::RegisterApplication("Tarnvale-Prefs", tags);
    } catch (...) {
        return 0;
    }
}

void UnregisterPrefsApp(uint32_t id) noexcept
{
    application::UnregisterApplication(id);
}

bool IconifyPrefsWindow(uint32_t appId, reaction::Object *windowObject) noexcept
{
    if (!reaction::WindowIconify(windowObject))
        return false;
    if (appId != 0)
        application::SetApplicationHidden(appId, true);
    return true;
}

gui::Window *UniconifyPrefsWindow(uint32_t appId, reaction::Object *windowObject) noexcept
{
    gui::Window *window = reaction::WindowOpen(windowObject);
    if (window && appId != 0)
        application::SetApplicationHidden(appId, false);
    return window;
}

PrefsFiles PrefsFileNames(int argc, const char *const *argv)
{
    PrefsFiles files;
    // With no argument or more than one, the instance stays 0.
    if (argc == 2 && argv && argv[1])
        files.Instance = ParseInstance(argv[1]);
    SettingsFileNames names = SettingsFilesOf(files.Instance);
    files.Env = std::move(names.Env);
    files.Envarc = std::move(names.Envarc);
    return files;
}

bool ReadPrefsFile(const std::string &name, PrefsSettings &settings) noexcept
{
    // A missing file is an ordinary case and passes without a message; only one that exists but
    // cannot be read is reported.
    if (!dos::ExamineObject(name))
        return false;
    std::string bytes;
    if (!ReadConfigBytes(name, bytes)) {
        std::printf("Warning: %s could not be read and is passed over.\n", name.c_str());
        std::fflush(stdout);
        return false;
    }
    try {
        PrefsParseConfig(bytes, settings);
    } catch (...) {
        return false;
    }
    return true;
}

void LoadPrefsSettings(PrefsSettings &settings, const std::string &env, const std::string &envarc) noexcept
{
    // The second file is tried only when the first gave nothing, so the two are never merged.
    if (ReadPrefsFile(env, settings) || ReadPrefsFile(envarc, settings))
        return;
    PrefsParseConfig(std::nullopt, settings);
}

bool WritePrefsFile(const PrefsSettings &settings, const std::string &name) noexcept
{
    if (PrefsWriteConfigFile(settings, name))
        return true;
    std::printf("Error: Failed to write %s! The file is unchanged.\n", name.c_str());
    std::fflush(stdout);
    return false;
}

int PrefsMain(int argc, const char *const *argv) noexcept
{
    PrefsProgramState &p = PrefsProgram;
    // The classes are not tried once a library is missing. Shutdown closes whatever was opened
    // until then.
    if (!OpenLibraries(kPrefsLibraryVersion) || !OpenClasses(kPrefsLibraryVersion)) {
        Shutdown();
        return kPrefsExitFatal;
    }
    p.Catalog = locale::OpenCatalog("Tarnvale-Prefs.catalog");
    // The description is a catalog text, so the catalog is opened first.
    p.AppId = RegisterPrefsApp(PrefsText(p.Catalog, 107));

    int code = kPrefsExitFatal;
    try {
        // A start from the desktop brings the name in argv[0], a start from the shell has to ask
        // for it. Both are cut to 1023 characters; the window takes its icon from this name.
        if (argc == 0)
            p.ProgramName = argv && argv[0] ? std::string(argv[0]).substr(0, 1023) : std::string();
        else
            p.ProgramName = dos::GetProgramName().substr(0, 1023);
        PrefsFiles files = PrefsFileNames(argc, argv);
        p.InstanceNumber = files.Instance;
        p.EnvName = std::move(files.Env);
        p.EnvarcName = std::move(files.Envarc);
        p.Settings = PrefsSettings{};
        LoadPrefsSettings(p.Settings, p.EnvName, p.EnvarcName);

        gui::Screen *screen = gui::LockPubScreen("");
        reaction::Object *windowObject = screen ? CreatePrefsWindow(screen, p.Catalog, p.ProgramName) : nullptr;
        if (windowObject) {
            ConfigToGadgets(p.Settings, p.Catalog);
            if (reaction::WindowOpen(windowObject)) {
                // The lock keeps the screen from closing until the window is open on it. The
                // cleared pointer prevents a second unlock below.
                gui::UnlockPubScreen(screen);
                screen = nullptr;
                // Task is set before Window and cleared after it, so whoever sees a window object
                // also finds the task.
                p.Task.store(exec::FindTask(nullptr));
                p.Window.store(windowObject);
                const int32_t result = RunPrefsWindow(p.AppId, windowObject, p.Catalog);
                // Use writes the ENV file alone, Save writes both, Quit and Cancel neither. The
                // gadgets are read while the window object still exists.
                if (result == PREFS_Use || result == PREFS_Save) {
                    GadgetsToConfig(p.Settings);
                    (void)WritePrefsFile(p.Settings, p.EnvName);
                    if (result == PREFS_Save)
                        (void)WritePrefsFile(p.Settings, p.EnvarcName);
                }
                p.Window.store(nullptr);
                p.Task.store(nullptr);
                reaction::WindowClose(windowObject);
                // Any run whose window opened ends with success, even when it was cancelled or a
                // file could not be written.
                code = kPrefsExitOk;
            }
            // Also reached when the window was built but did not open.
            DisposePrefsWindow(windowObject);
        }
        if (screen)
            gui::UnlockPubScreen(screen);
    } catch (...) {
        code = kPrefsExitFatal;
    }
    Shutdown();
    return code;
}
