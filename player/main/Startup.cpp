// Start-up and final clean-up of the player.
#include "player/main/Startup.h"

#include "player/decoders/PluginSupport.h"
#include "player/main/ArexxHost.h"
#include "player/main/Config.h"
#include "player/main/ConfigServices.h"
#include "player/main/DeferredFlags.h"
#include "player/main/HelperTasks.h"
#include "player/main/MainRequests.h"
#include "player/main/Semaphores.h"
#include "player/main/WindowServices.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "platform/application/Application.h"
#include "platform/dos/Dos.h"
#include "platform/gui/Gui.h"
#include "platform/rexx/Rexx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

// The one record of the run. RunPlayer fills it step by step and FinalCleanUp empties its
// resources again; SkinnedInterfaceActive reads SkinFlag straight from it.
MainState Main;

namespace {

constexpr const char *kRexxLibrary = "rexxsyslib.library";
constexpr const char *kClassLibrary = "window.class";
constexpr uint32_t kClassVersion = 52;

// Passed to SetRequesterHandler by RunPlayer, so requesters raised below the program look the same
// as its own; clean-up takes it out again.
int32_t ShowProgramRequester(std::string_view text, std::string_view buttons) noexcept
{
    return ShowSystemRequester(text, buttons);
}

// An unset variable and an empty one both come back as an empty string, so callers test only for
// empty. Longer values are cut to limit characters.
std::string GlobalVar(std::string_view name, std::size_t limit)
{
    std::optional<std::string> value = dos::GetVar(name, dos::GVF_GLOBAL_ONLY);
    if (!value)
        return {};
    if (value->size() > limit)
        value->resize(limit);
    return *value;
}

// Each variable that is unset leaves its default in m, except AppDirPath, which becomes empty.
void ReadEnvironment(MainState &m)
{
    std::string charset = GlobalVar("Charset", 30);
    if (!charset.empty())
        m.Charset = charset;
    m.CodePage = strcasecmp(m.Charset.c_str(), "ISO-8859-9") == 0 ? 9 : 1;
    const std::string aiss = GlobalVar("AISS", 9);
    // Five characters, the prefix and one separator, come before the number. "AISS 4.20" gives
    // major 4 and minor 20; "AISS 4" matches one field and leaves minor 0. Without a number both
    // fields keep their old values.
    if (aiss.size() > 5 && aiss.compare(0, 4, "AISS") == 0) {
        long major = 0, minor = 0;
        if (std::sscanf(aiss.c_str() + 5, "%ld.%ld", &major, &minor) >= 1) {
            m.AissMajor = static_cast<int32_t>(major);
            m.AissMinor = static_cast<int32_t>(minor);
        }
    }
    std::string appDir = GlobalVar("AppDir/Tarnvale", 1141);
    if (!appDir.empty()) {
        // A volume name such as "Work:" takes the name directly, a drawer needs the slash. The
        // longest value, 1141 characters, plus slash and name makes 1150, within the limit of
        // 1151.
        if (appDir.back() != ':')
            appDir += '/';
        appDir += "Tarnvale";
        if (appDir.size() > 1151)
            appDir.resize(1151);
    }
    m.AppDirPath = appDir;
}

// A name as the other instance or the play task can open it: a file name
// relative to this program's drawer becomes absolute; URLs and volume
// names stay.
std::string FullName(const std::string &name)
{
    // Any colon counts as a volume name, wherever it stands, and an empty name is passed through.
    if (name.find("://") != std::string::npos || name.find(':') != std::string::npos ||
        name.empty() || name.front() == '/')
        return name;
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(name, ec);
    // With /data/music as the current directory, "../new/a.mp3" becomes "/data/new/a.mp3". When
    // the directory cannot be found out, the name stays as given.
    return ec ? name : full.lexically_normal().string();
}

// Files and options of the command line. FIXME(5): files, drawers and
// playlist files are told apart by the argument-file adder of the opening
// code once it exists; until then each name is one entry.
void TakeArguments(MainState &m)
{
    // Runs after LoadStartConfiguration, because the options given here must override the values
    // read from the file.
    const StartArguments &a = m.Args;
    if (a.Directory)
        Config.Texts.FilePath = *a.Directory;
    if (a.AHIUnit)
        Config.Current.AHIUnit = *a.AHIUnit;
    if (a.Stream)
        Playback.StreamMode = 1;
    // Other tasks use the list too, so the appending and the new count happen under one lock.
    ObtainPlaylistLock();
    for (const std::string &name : a.Names) {
        EntryPtr entry = NewEntry();
        if (!entry)
            break;
        const std::string full = a.Stream ? name : FullName(name);
        SetEntryInfo(*entry, full.c_str(), nullptr, 0);
        AppendEntry(*m.List, std::move(entry));
    }
    // Counted from the list itself, so the number is right even when NewEntry failed and the loop
    // ended early.
    Playback.EntryCount = static_cast<uint32_t>(CountEntries(*m.List));
    ReleasePlaylistLock();
}

// A skin that exists neither as named nor with ".wsz" becomes the base skin.
void CheckSkin()
{
    ConfigTexts &t = Config.Texts;
    if (t.SkinName == kBaseSkinName)
        return;
    // With path "Work:Skins" and name "Blue" the tries are "Work:Skins/Blue" and then
    // "Work:Skins/Blue.wsz". An empty path leaves the name alone.
    std::string path = t.SkinPath;
    if (!path.empty() && path.back() != ':' && path.back() != '/')
        path += '/';
    path += t.SkinName;
    if (path.size() > 1151)
        path.resize(1151);
    dos::FileLock lock = dos::Lock(path, dos::SHARED_LOCK);
    if (!lock) {
        dos::FileLock packed = dos::Lock(path + ".wsz", dos::SHARED_LOCK);
        if (!packed)
            t.SkinName = std::string(kBaseSkinName);
    }
}

std::vector<std::string> EntryPaths(const Playlist &list)
{
    std::vector<std::string> paths;
    for (const EntryPtr &entry : list.entries)
        paths.push_back(entry->path);
    return paths;
}

// Everything of the run that outlives the user interface, freed in the
// order of the final clean-up.
void FinalCleanUp(MainState &m) noexcept
{
    // Early exits of RunPlayer come here with only part of the set-up done, so host, server, list
    // and signal are each tested first and marked as gone afterwards.
    if (m.Host) {
        FreeARexx(m.Host);
        m.Host = nullptr;
    }
    // The port is gone: a restart now gets the first name again.
    if (m.RexxServerStarted) {
        rexx::StopRexxServer();
        m.RexxServerStarted = false;
    }
    if (m.List) {
        // The guard is taken before the playlist lock and released after it.
        ObtainListGuard();
        ObtainPlaylistLock();
        FreeAllEntries(*m.List);
        Playback.EntryCount = 0;
        ReleasePlaylistLock();
        ReleaseListGuard();
        // Playback holds only a plain pointer to the list that m.List owns, so it is cleared
        // before the list is destroyed.
        Playback.List = nullptr;
        m.List.reset();
    }
    UnloadTNPlugs();
    ClosePluginPort();
    if (Config.StartPriorityKept)
        (void)exec::SetTaskPri(exec::FindTask(nullptr), Config.StartPriority);
    // The target goes before the signal is freed; otherwise a late request could still raise a bit
    // this task no longer owns.
    SetMainRequestTarget(nullptr, 0);
    if (m.RequestSignal >= 0) {
        exec::FreeSignal(m.RequestSignal);
        m.RequestSignal = -1;
    }
    CloseReActionClasses();
    SetRequesterHandler(nullptr);
}

// Starts the program anew from its argument vector, taken as it is (no
// shell, so names with blanks stay whole), with NIL: as input.
void Restart(const MainState &m) noexcept
{
    // Element 0 is written below, so an empty vector must stop here.
    if (m.Argv.empty())
        return;
    try {
        std::vector<std::string> argv = m.Argv;
        const std::string self = dos::GetProgramName();
        if (!self.empty())
            argv[0] = self;
        if (!dos::StartProgram(argv, dos::ProgramOutput::Inherit))
            dos::PrintFault(dos::IoErr(), "Tarnvale");
    } catch (...) {
    }
}

// Lets each exit after the early set-up clean up and return its code in one statement.
int EndRun(MainState &m, int code) noexcept
{
    FinalCleanUp(m);
    return code;
}

} // namespace

// The strings are copied and that can throw; the catch turns it into answer 0, since an exception
// leaving a noexcept function would end the program.
int32_t ShowSystemRequester(std::string_view text, std::string_view buttons) noexcept
{
    try {
        gui::EasyStruct easy{"Tarnvale", std::string(text), std::string(buttons)};
        return gui::EasyRequest(SkinMainWindow(), easy);
    } catch (...) {
        return 0;
    }
}

// The registered numbers, 53 and 45, lie above the 52 and 35 that RunPlayer asks for, so its
// checks can pass.
void RegisterPlayerServices() noexcept
{
    (void)exec::RegisterLibrary(kClassLibrary, 53, 0, nullptr);
    (void)exec::RegisterLibrary(kRexxLibrary, 45, 0, nullptr);
    (void)application::RegisterService();
}

void LoadStartConfiguration() noexcept
{
    ConfigState &c = Config;
    MainState &m = Main;
    const int32_t instance = c.InstanceNumber;
    // Instance n starts from the first instance's file.
    const std::string baseEnv = "ENV:Tarnvale.prefs";
    const std::string &readFrom = instance == 0 ? c.EnvName : baseEnv;
    SetConfigDefaults(c.Current);
    if (ReadConfigFile(readFrom, c.Current, c.Texts) == 0) {
        m.FirstStart = true;
        // A failed read may have changed part of the record, so the defaults are set once more
        // before they are saved.
        SetConfigDefaults(c.Current);
        (void)WriteConfigFile(c.Current, c.Texts, readFrom);
    }
    // Only the low 16 bits count: 0x10000 means off, 0x10001 means on.
    if (instance > 0 && (c.Current.MultipleInstances & 0xFFFF) != 0) {
        SetConfigDefaults(c.Scratch);
        // The instance's own file is read into copies, so a failed read leaves the first
        // instance's settings in force.
        ConfigTexts texts = c.Texts;
        if (ReadConfigFile(c.EnvName, c.Scratch, texts) == 1) {
            c.Current = c.Scratch;
            c.Texts = texts;
        } else {
            // Without a file of its own the instance keeps the first one's settings, but with
            // default window positions, and saves them under its own names.
            SetDefaultWindowPositions(c.Current);
            (void)WriteConfigFile(c.Current, c.Texts, c.EnvName);
            (void)WriteConfigFile(c.Current, c.Texts, c.EnvarcName);
        }
    }
    m.InstanceMultiple = static_cast<uint16_t>(c.Current.MultipleInstances & 0xFFFF);
    // Only the upper end is limited here: 64 becomes 25, while a negative value stays and is
    // clamped by RunPlayer when it indexes the table.
    c.Current.Volume = std::min(c.Current.Volume, 25);
    c.Current.Panning = std::min(c.Current.Panning, 26);
}

// The order matters: services are registered before they are opened, the ARexx name is claimed
// before the configuration is chosen, and the configuration is read before the arguments.
int RunPlayer(std::span<const std::string> argv) noexcept
{
    MainState &m = Main;
    try {
        m.Argv.assign(argv.begin(), argv.end());
        ReadEnvironment(m);
    } catch (...) {
        return kExitFatal;
    }
    ResetDeferredFlags();
    (void)exec::ExecInit();
    RegisterPlayerServices();
    SetRequesterHandler(ShowProgramRequester);

    // Nothing but the classes and the requester handler needs undoing yet, so this exit does
    // without EndRun.
    if (!OpenReActionClasses(kClassVersion)) {
        (void)ShowSystemRequester("Could not open ReAction classes! Exiting.", "_OK");
        CloseReActionClasses();
        SetRequesterHandler(nullptr);
        return kExitFatal;
    }
    m.MainTask = exec::FindTask(nullptr);
    m.RequestSignal = exec::AllocSignal(-1);
    // The signal number becomes a mask, for example 20 gives 0x100000. If no signal was free, the
    // mask is 0.
    SetMainRequestTarget(m.MainTask, m.RequestSignal >= 0 ? 1u << m.RequestSignal : 0u);

    exec::Library *rexxLib = exec::OpenLibrary(kRexxLibrary, 35);
    if (!rexxLib) {
        (void)ShowSystemRequester("Can't open rexxsyslib.library v35!", "Abort");
        return EndRun(m, kExitFatal);
    }
    // Opened only to prove that it is there in the needed version.
    exec::CloseLibrary(rexxLib);

    // Claiming the name decides: the first free one is ours, and any name
    // but the first means another instance runs.
    ResetConfigState();
    m.Host = InitARexx(kARexxBaseName, nullptr);
    if (!m.Host) {
        (void)ShowSystemRequester("Can't initialise ARexx!", "Abort");
        return EndRun(m, kExitFatal);
    }
    m.OtherInstanceFound = m.Host->name != kARexxBaseName;
    SetPartnerPortName(m.OtherInstanceFound ? std::string(kARexxBaseName)
                                            : std::string(kARexxBaseName) + ".1");

    m.List = NewEntryList();
    if (!m.List)
        return EndRun(m, kExitOk);
    Playback.List = m.List.get();
    (void)OpenPluginPort();
    (void)LoadTNPlugs();

    LoadStartConfiguration();
    (void)dos::AssignLate("RSRC", "RAM:");
    Playback.CurrentVolume = kVolumeTable[static_cast<std::size_t>(std::clamp(Config.Current.Volume, 0, 25))];
    Playback.CurrentPan = kPanTable[static_cast<std::size_t>(std::clamp(Config.Current.Panning, 0, 26))];

    try {
        if (!ReadCommandLine(argv, Config.InstanceNumber, m.Args))
            return EndRun(m, kExitOk);
        TakeArguments(m);
        m.SkinFlag = Config.Current.SkinDisplay != 0 ? 1 : 0;
        CheckSkin();
        // Handing over comes after the arguments are taken, as the list holds the full paths to
        // send. The exit code is 0 whatever the hand-over returns.
        if (m.OtherInstanceFound && m.InstanceMultiple == 0) {
            (void)HandOverToInstance(PartnerPortName(), EntryPaths(*m.List));
            return EndRun(m, kExitOk);
        }
    } catch (...) {
        return EndRun(m, kExitOk);
    }

    // Macros need a server; this program serves "REXX" unless another does.
    if (!exec::PublicPortExists(rexx::kServerPort))
        m.RexxServerStarted = rexx::StartRexxServer();

    if (StartUserInterface()) {
        RunMainLoop();
        ShutDownUserInterface();
    }
    (void)dos::DeleteFile("ENV:Tarnvale.title");
    // Clean-up comes first, so that the new run does not meet this one's port and take it for
    // another instance.
    const bool restart = Deferred.RestartRequest != 0;
    const int code = EndRun(m, m.ExitCode);
    if (restart)
        Restart(m);
    return code;
}
