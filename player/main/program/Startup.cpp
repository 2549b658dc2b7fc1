// Start-up and final clean-up of the player.
#include "player/main/state/PlayerInterface.h"
#include "player/main/program/Startup.h"
#include "player/main/program/PlayerUpcalls.h"
#include "player/main/program/RestartList.h"

#include "player/playback/NetworkStream.h"

#include "player/decoders/PluginSupport.h"
#include "player/main/commands/ArexxHost.h"
#include "player/main/state/BufferGuards.h"
#include "player/main/state/Config.h"
#include "shared/ConfigFileIo.h"
#include "player/core/MainServices.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/commands/EqfPresets.h"
#include "player/main/state/EqualizerSettings.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/commands/ListCommands.h"
#include "player/core/MainRequests.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/core/Semaphores.h"
#include "player/main/commands/StartFiles.h"
#include "player/main/state/SettingsChange.h"
#include "player/main/state/StreamTexts.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "platform/application/Application.h"
#include "platform/dos/Dos.h"
#include "platform/gui/Icon.h"
#include "platform/rexx/Rexx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

constexpr const char *kRexxLibrary = "rexxsyslib.library";
constexpr const char *kClassLibrary = "window.class";
constexpr uint32_t kClassVersion = 52;

std::string GlobalVar(std::string_view name, std::size_t limit)
{
    std::optional<std::string> value = dos::GetVar(name, dos::GVF_GLOBAL_ONLY);
    if (!value) {
        (void)dos::TellInputRefusal("Tarnvale", "ENV:" + std::string(name), dos::IoErr());
        return {};
    }
    if (value->size() > limit)
        value->resize(limit);
    return *value;
}

void ReadEnvironment(MainState &m)
{
    std::string charset = GlobalVar("Charset", 30);
    if (!charset.empty())
        m.Charset = charset;
    m.CodePage = CodePageForCharset(m.Charset.c_str());
    const std::string aiss = GlobalVar("AISS", 9);
    if (aiss.size() > 5 && aiss.compare(0, 4, "AISS") == 0) {
        long major = 0, minor = 0;
        if (std::sscanf(aiss.c_str() + 5, "%ld.%ld", &major, &minor) >= 1) {
            m.AissMajor = static_cast<int32_t>(major);
            m.AissMinor = static_cast<int32_t>(minor);
        }
    }
    std::string appDir = GlobalVar("AppDir/Tarnvale", 1141);
    if (!appDir.empty()) {
        if (appDir.back() != ':')
            appDir += '/';
        appDir += "Tarnvale";
        if (appDir.size() > 1151)
            appDir.resize(1151);
    }
    m.AppDirPath = appDir;
}

// A skin that exists neither as named nor with ".wsz" becomes the base skin.
void CheckSkin()
{
    ConfigTexts &t = Config.Texts;
    if (t.SkinName == kBaseSkinName)
        return;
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
        ObtainListGuard();
        ObtainPlaylistLock();
        FreeAllEntries(*m.List);
        Playback.EntryCount = 0;
        ReleasePlaylistLock();
        ReleaseListGuard();
        Playback.List = nullptr;
        m.List.reset();
    }
    gui::FreeDiskObject(m.ProgramIcon);
    m.ProgramIcon = nullptr;
    // A play task left running may be inside a decoder plug-in's code.
    if (!PlayTaskWasLeftRunning())
        UnloadTNPlugs();
    ClosePluginPort();
    if (Config.StartPriorityKept)
        (void)exec::SetTaskPri(exec::FindTask(nullptr), Config.StartPriority);
    SetMainRequestTarget(nullptr, 0);
    if (m.RequestSignal >= 0) {
        exec::FreeSignal(m.RequestSignal);
        m.RequestSignal = -1;
    }
    Ui().CloseClasses();
    SetRequesterHandler(nullptr);
    SetEasyRequesterHandler(nullptr);
    InstallMainServices(nullptr);
}

// The list and its position as the restarted program takes them; empty
// when they cannot be written (the new program then starts as a fresh one).
std::string RestartListBytes(const MainState &m) noexcept
{
    std::string bytes;
    if (!m.List)
        return bytes;
    ObtainListGuard();
    ObtainPlaylistLock();
    try {
        bytes = FormatRestartList(*m.List, {Playback.CurrentIndex.load(), m.PositionRestored != 0});
    } catch (...) {
        bytes.clear();
    }
    ReleasePlaylistLock();
    ReleaseListGuard();
    return bytes;
}

// Starts the program anew from an argument vector, taken as it is (no
// shell, so names with blanks stay whole), with NIL: as input, and hands it
// the list when there is one: the user built it, and a setting that needs
// the restart must not cost it. False when nothing could be started.
bool StartProgramAnew(std::vector<std::string> argv, const std::string &list) noexcept
{
    if (argv.empty())
        return false;
    try {
        const std::string self = dos::GetProgramName();
        if (!self.empty())
            argv[0] = self;
        const dos::ProgramStart withList{dos::ProgramOutput::Inherit, false, list};
        if (!list.empty() && dos::StartProgram(argv, withList))
            return true;
        if (!list.empty())
            std::fputs("Tarnvale: the list could not be handed to the restarted player\n", stderr);
        if (dos::StartProgram(argv, dos::ProgramOutput::Inherit))
            return true;
        dos::PrintFault(dos::IoErr(), "Tarnvale");
    } catch (...) {
    }
    return false;
}

// The names of an OPEN kept as an AQ player ended (KeepOpensAtClose): a new
// start with AQ plays them, as this player would have, and ends after them.
void StartWithKeptOpen(const MainState &m) noexcept
{
    try {
        const std::vector<std::string> names = TakeKeptOpenNames();
        if (names.empty() || m.Argv.empty())
            return;
        std::vector<std::string> argv{m.Argv.front()};
        // Full names: a name that reads like an option stays a name.
        for (const std::string &name : names)
            argv.push_back(FullEntryName(name));
        argv.emplace_back("AQ");
        (void)StartProgramAnew(std::move(argv), {});
    } catch (...) {
    }
}

int EndRun(MainState &m, int code) noexcept
{
    FinalCleanUp(m);
    CheckBufferGuards();
    return code;
}

// The files (or the wish to see the player) go to the running player. One
// that ends as they come leaves its name to this start, which begins anew
// to take it and play them; a hand-over that fails otherwise says so.
int HandOverAndEnd(MainState &m)
{
    const HandOver result = HandOverToInstance(PartnerPortName(), EntryPaths(*m.List));
    switch (result) {
    case HandOver::Taken:
        return EndRun(m, kExitOk);
    case HandOver::PartnerEnded: {
        // This start's own port goes first, so the new one claims the name.
        const int code = EndRun(m, kExitOk);
        return StartProgramAnew(m.Argv, {}) ? code : kExitHandOverFailed;
    }
    case HandOver::NoAnswer:
    case HandOver::Refused:
    case HandOver::PartnerStays:
        break;
    }
    const std::string_view why = HandOverFailureText(result);
    std::fprintf(stderr, "Tarnvale: %.*s\n", static_cast<int>(why.size()), why.data());
    return EndRun(m, kExitHandOverFailed);
}

} // namespace

namespace {

// The icon of the program as it was started (a link's own icon first),
// else the one at AppDirPath; its position is left to the layer.
gui::DiskObject *ReadProgramIcon(const MainState &m, std::string_view program) noexcept
{
    gui::DiskObject *icon = nullptr;
    if (program.find('/') != std::string_view::npos)
        icon = gui::GetDiskObject(program);
    if (!icon) {
        const std::string self = dos::GetProgramName();
        if (!self.empty())
            icon = gui::GetDiskObject(self);
    }
    if (!icon && !m.AppDirPath.empty())
        icon = gui::GetDiskObject(m.AppDirPath);
    if (icon)
        icon->currentX = icon->currentY = gui::NO_ICON_POSITION;
    return icon;
}

// A playlist file of the start replaces the list; from the tool type the
// saved position is taken, from the command line the first entry.
void TakePlaylistFile(MainState &m, const std::string &name, bool withSavedPosition)
{
    const std::string full = FullEntryName(name);
    ListFiles.ListFileName = full.substr(0, 1151);
    ListFiles.LastListName = std::string(dos::FilePart(full).substr(0, 127));
    ListFiles.LastDrawer = std::string(dos::PathPart(full).substr(0, 1023));
    const auto count = static_cast<uint32_t>(LoadPlaylistFile(*m.List, full));
    Playback.EntryCount = count;
    if (count == 0) {
        Playback.CurrentIndex = 0;
        return;
    }
    if (withSavedPosition) {
        m.PositionRestored = 1;
        Playback.CurrentIndex = ReadPlaylistPos(count);
    } else {
        Playback.CurrentIndex = 1;
    }
    PlaylistHold hold;
    SetCurrentEntry(*m.List, Playback.CurrentIndex);
}

// The list a restarting player handed over takes the place of the list the
// start would make; bytes that cannot be read leave the start its own.
void TakeHandedList(MainState &m) noexcept
{
    std::optional<std::string> bytes = std::move(m.HandedList);
    m.HandedList.reset();
    if (!bytes || !m.List)
        return;
    PlaylistHold hold;
    const std::optional<RestartPosition> position = ParseRestartList(*bytes, *m.List);
    if (!position) {
        std::fputs("Tarnvale: the list handed over by the restart cannot be read\n", stderr);
        return;
    }
    m.ListHandedOver = true;
    m.PositionRestored = position->PositionRestored ? 1 : 0;
    Playback.CurrentIndex = position->CurrentIndex;
    if (position->CurrentIndex > 0)
        SetCurrentEntry(*m.List, position->CurrentIndex);
}

} // namespace

bool ReadStartOptions(std::span<const std::string> argv) noexcept
{
    MainState &m = Main;
    const std::string_view program = argv.empty() ? std::string_view() : std::string_view(argv[0]);
    gui::FreeDiskObject(m.ProgramIcon);
    m.ProgramIcon = ReadProgramIcon(m, program);
    if (argv.size() > 1)
        return ReadCommandLine(argv, Config.InstanceNumber, m.Args);
    // A start without arguments takes its options from the icon.
    if (m.ProgramIcon) {
        try {
            ReadToolTypes(m.ProgramIcon->toolTypes, Config.InstanceNumber, false, m.Args);
        } catch (...) {
        }
    }
    return true;
}

void TakeStartArguments() noexcept
{
    MainState &m = Main;
    const StartArguments &a = m.Args;
    // Before any list is read: its time texts take the interface's form.
    ChooseInterface(Config.Current.SkinDisplay != 0);
    TakeHandedList(m);
    try {
        // Taken as given, as the tasks that read it start later.
        if (a.AHIUnit)
            StoreSettingField(&ConfigRecord::AHIUnit, *a.AHIUnit);
        if (a.Directory)
            Config.Texts.FilePath = *a.Directory;
        if (!a.Playlist.empty() && m.List && !m.ListHandedOver)
            TakePlaylistFile(m, a.Playlist, a.PlaylistFromToolType);
        ConfigRecord preset = Config.Current;
        if (!a.Equalizer.empty() && LoadEqfPreset(a.Equalizer, preset))
            StoreEqualizerValues(preset);
        m.SkinProgress = a.SkinProgress;
        m.PubScreenName = a.PubScreenName.value_or(std::string());
        if (a.ScreenModeId)
            m.ScreenModeId = *a.ScreenModeId;
        m.NonStyleGuideMenus = a.NonStyleGuideMenus;
        Control.AutoQuit = a.AutoQuit ? 1 : 0;
        if (!m.List)
            return;
        if (a.Stream) {
            Playback.StreamMode = 1;
            Playback.SeekableWord = 0;
            if (!a.Names.empty() && !m.ListHandedOver)
                AppendName(*m.List, a.Names.front());
        } else if (!m.ListHandedOver) {
            AddArgumentFiles(*m.List, a.Names);
        }
        PlaylistHold hold;
        Playback.EntryCount = static_cast<uint32_t>(CountEntries(*m.List));
    } catch (...) {
    }
}

void StartNamedPlugin(std::string_view name) noexcept
{
    if (name.empty())
        return;
    try {
        // The user's name may be a pattern; the match found is started as
        // it stands.
        std::string path = "PROGDIR:Plugins";
        if (!dos::AddPart(path, name, 1024))
            return;
        dos::AnchorPath anchor;
        std::string found;
        if (dos::MatchFirst(path, anchor) == 0)
            found = anchor.fullName;
        dos::MatchEnd(anchor);
        if (!found.empty())
            StartPluginProgram(found);
    } catch (...) {
    }
}

void RegisterPlayerServices() noexcept
{
    (void)exec::RegisterLibrary(kClassLibrary, 53, 0, nullptr);
    (void)exec::RegisterLibrary(kRexxLibrary, 45, 0, nullptr);
    (void)application::RegisterService();
}

int RunPlayer(std::span<const std::string> argv) noexcept
{
    MainState &m = Main;
    // Before any thread starts: it changes the environment.
    m.HandedList = dos::TakeHandedBytes(kMaxRestartListBytes);
    m.ListHandedOver = false;
    try {
        m.Argv.assign(argv.begin(), argv.end());
        ReadEnvironment(m);
    } catch (...) {
        return kExitFatal;
    }
    ResetDeferredFlags();
    (void)exec::ExecInit();
    // T: folders of runs that were killed.
    (void)dos::RemoveStaleTempFolders();
    RegisterPlayerServices();
    ResetPlayerWindows();
    SetRequesterHandler(ShowPlayerRequester);
    SetEasyRequesterHandler(ShowPlayerEasyRequester);
    InstallPlayerUpcalls();
    InitNetworkStreams();

    if (!Ui().OpenClasses(kClassVersion)) {
        (void)ShowPlayerEasyRequester("Could not open ReAction classes! Exiting.", "_OK");
        Ui().CloseClasses();
        SetRequesterHandler(nullptr);
        SetEasyRequesterHandler(nullptr);
        return kExitFatal;
    }
    m.MainTask = exec::FindTask(nullptr);
    m.RequestSignal = exec::AllocSignal(-1);
    SetMainRequestTarget(m.MainTask, m.RequestSignal >= 0 ? 1u << m.RequestSignal : 0u);

    exec::Library *rexxLib = exec::OpenLibrary(kRexxLibrary, 35);
    if (!rexxLib) {
        (void)ShowPlayerEasyRequester("Can't open rexxsyslib.library v35!", "Abort");
        return EndRun(m, kExitFatal);
    }
    exec::CloseLibrary(rexxLib);

    // Claiming the name decides: the first free one is ours, and any name
    // but the first means another instance runs.
    ResetConfigState();
    m.Host = InitARexx(kARexxBaseName, nullptr);
    if (!m.Host) {
        (void)ShowPlayerEasyRequester("Can't initialise ARexx!", "Abort");
        return EndRun(m, kExitFatal);
    }
    m.OtherInstanceFound = m.Host->name != kARexxBaseName;
    SetPartnerPortName(m.OtherInstanceFound ? std::string(kARexxBaseName)
                                            : std::string(kARexxBaseName) + ".1");
    // The first instance will show windows: its display opens while the
    // rest of the start runs.
    if (!m.OtherInstanceFound)
        gui::StartGuiEarly();

    m.List = NewEntryList();
    if (!m.List)
        return EndRun(m, kExitOk);
    Playback.List = m.List.get();
    (void)OpenPluginPort();
    (void)LoadTNPlugs();

    // Without ENV: every start would pretend to be the first and forget
    // the user's settings: better not to start, and say why.
    if (dos::ResolvePath("ENV:").empty()) {
        std::fputs("Tarnvale: no private folder for ENV: can be made; not started\n", stderr);
        return EndRun(m, kExitFatal);
    }
    LoadStartConfiguration();
    InstallStreamTexts();
    (void)dos::AssignLate("RSRC", "RAM:");
    Playback.CurrentVolume = kVolumeTable[static_cast<std::size_t>(std::clamp(Config.Current.Volume, 0, 25))];
    Playback.CurrentPan = kPanTable[static_cast<std::size_t>(std::clamp(Config.Current.Panning, 0, 26))];

    try {
        if (!ReadStartOptions(argv))
            return EndRun(m, kExitOk);
        TakeStartArguments();
        CheckSkin();
        if (m.OtherInstanceFound && m.InstanceMultiple == 0)
            return HandOverAndEnd(m);
    } catch (...) {
        return EndRun(m, kExitOk);
    }

    AllowStartQueries();
    // Macros need a server; this program serves "REXX" unless another does.
    // Its task starts while the windows are made; the entries wait for it.
    if (!exec::PublicPortExists(rexx::kServerPort))
        m.RexxServerStarted = rexx::LaunchRexxServer();

    bool loopRan = false;
    if (StartUserInterface()) {
        RunMainLoop();
        loopRan = true;
        ShutDownUserInterface();
    }
    (void)dos::DeleteFile("ENV:Tarnvale.title");
    const bool restart = Deferred.RestartRequest != 0;
    // AQ ends this player for good: the files a second start hands over as
    // it ends are not lost but played by a new start. The break ends it
    // without one, as it ends a restart.
    const bool broken = Deferred.EndedOnBreak != 0 || (exec::SetSignal(0, 0) & exec::SIGBREAKF_CTRL_C) != 0;
    if (loopRan && Control.AutoQuit && !restart && !broken)
        KeepOpensAtClose();
    const std::string restartList = restart ? RestartListBytes(m) : std::string();
    const int code = EndRun(m, kExitOk);
    if (restart)
        (void)StartProgramAnew(m.Argv, restartList);
    else
        StartWithKeptOpen(m);
    return code;
}
