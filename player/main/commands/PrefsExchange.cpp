#include "player/main/state/PlayerInterface.h"
#include "player/main/commands/PrefsExchange.h"
#include "player/main/state/EqualizerSettings.h"
#include "player/main/state/MainState.h"

#include "player/main/state/AnalyserSettings.h"
#include "player/main/state/ConfigFiles.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/main/tasks/Resources.h"
#include "player/main/state/SettingsChange.h"
#include "player/core/MainServices.h"
#include "player/main/state/SettingsChange.h"
#include "player/main/state/StreamTexts.h"
#include "platform/dos/Dos.h"
#include "platform/exec/ExecPorts.h"
#include "platform/gui/DisplayRate.h"
#include "shared/ConfigKeys.h"
#include "player/playback/NetworkStream.h"
#include "player/core/CatalogIds.h"
#include "player/core/Semaphores.h"

#include <algorithm>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <string>
#include <vector>

PrefsState Prefs;

namespace {

constexpr const char *kRestartText = "Tarnvale needs to be restarted\nfor the changes to take effect.";
constexpr const char *kRestartButtons = "Now|Later";
constexpr const char *kNoEditorText =
    "Can't start Tarnvale-Prefs!\nPlease make sure that it's\nlocated in your Tarnvale directory.";
constexpr const char *kNoEditorButtons = "_Cancel";
constexpr std::string_view kEditorName = "PROGDIR:Tarnvale-Prefs";
constexpr std::size_t kSkinPathCapacity = 1152;

// The notification of each file, and what the player itself last wrote to
// it: a change notice that still finds exactly that file is the player's own
// write arriving late, not a change by another program.
struct FileIdentity {
    dev_t Device;
    ino_t Inode;
    off_t Size;
    struct timespec Modified;
};

struct NotifyState {
    exec::MsgPortPtr Port;
    dos::NotifyRequest Requests[2];
    bool Made[2];
    std::optional<FileIdentity> Written[2];
};
NotifyState PrefsNotify;

std::size_t Index(ConfigFileKind which) noexcept
{
    switch (which) {
    case ConfigFileKind::Env: return 0;
    case ConfigFileKind::Envarc: return 1;
    }
    return 0;
}

const std::string &FileName(ConfigFileKind which) noexcept;

std::optional<FileIdentity> IdentityOf(ConfigFileKind which) noexcept
{
    struct stat info {};
    std::string path = ConfigHostPath(FileName(which));
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

bool SameIdentity(const std::optional<FileIdentity> &a, const std::optional<FileIdentity> &b) noexcept
{
    return a && b && a->Device == b->Device && a->Inode == b->Inode && a->Size == b->Size &&
           a->Modified.tv_sec == b->Modified.tv_sec && a->Modified.tv_nsec == b->Modified.tv_nsec;
}

void SuspendConfigNotify(ConfigFileKind which) noexcept
{
    dos::NotifyRequest &request = PrefsNotify.Requests[Index(which)];
    if (request.active)
        dos::EndNotify(&request);
}

void ResumeConfigNotify(ConfigFileKind which) noexcept
{
    std::size_t i = Index(which);
    PrefsNotify.Written[i] = IdentityOf(which);
    if (PrefsNotify.Made[i] && !PrefsNotify.Requests[i].active)
        (void)dos::StartNotify(&PrefsNotify.Requests[i]);
}

const std::string &FileName(ConfigFileKind which) noexcept
{
    switch (which) {
    case ConfigFileKind::Env: return Config.EnvName;
    case ConfigFileKind::Envarc: return Config.EnvarcName;
    }
    return Config.EnvName;
}

// Writes a record to one of the instance's files with that file's
// notification suspended, so the player's own write is not taken for a
// change by another program.
bool WriteWithoutNotify(ConfigFileKind which, ConfigRecord &record) noexcept
{
    SuspendConfigNotify(which);
    bool written = WriteConfigFile(record, Config.Texts, FileName(which));
    ResumeConfigNotify(which);
    return written;
}

// The files whose automatic rewrite failed and was reported; a file is
// reported again only after a rewrite of it has succeeded.
std::set<std::string> gReportedWrites;

void ShowWriteFailure(const std::string &name) noexcept
{
    (void)ShowRequester("Error writing to settings file!\n" + name,
                        std::string_view(CatalogText(kMsgCancel, "_Cancel")));
}

// A rewrite the player makes by itself: a failure is told as the menu's
// save tells it, once, not at every later rewrite that fails the same way.
void RewriteWithoutNotify(ConfigFileKind which, ConfigRecord &record) noexcept
{
    const bool written = WriteWithoutNotify(which, record);
    try {
        const std::string &name = FileName(which);
        if (written)
            gReportedWrites.erase(name);
        else if (gReportedWrites.insert(name).second)
            ShowWriteFailure(name);
    } catch (...) {
    }
}

// The restart-worthy values of the file that are not in force yet, so that
// handing the settings to the editor does not drop them.
void KeepPendingValues(ConfigRecord &record) noexcept
{
    if (!Prefs.RestartPending)
        return;
    const ConfigRecord &p = Prefs.PendingValues;
    record.LoadBuf = p.LoadBuf;
    record.PlayBuf = p.PlayBuf;
    record.SkinDisplay = p.SkinDisplay;
    record.ReActionAISS = p.ReActionAISS;
    record.AsyncIO = p.AsyncIO;
    record.MpegEngine = p.MpegEngine;
}

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept
{
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string JoinPath(std::string_view drawer, std::string_view name)
{
    std::string path(drawer);
    if (!path.empty() && path.back() != ':' && path.back() != '/')
        path += '/';
    path += name;
    if (path.size() >= kSkinPathCapacity)
        path.resize(kSkinPathCapacity - 1);
    return path;
}

void ReloadChangedSkin(std::string_view previousName) noexcept
{
    std::string &name = Config.Texts.SkinName;
    if (EqualsNoCase(name, previousName))
        return;
    if (EqualsNoCase(name, kBaseSkinName)) {
        Ui().ReloadSkin(kBaseSkinName);
        return;
    }
    std::string path = JoinPath(Config.Texts.SkinPath, name);
    if (!ConfigObjectExists(path))
        path += ".wsz";
    if (!ConfigObjectExists(path)) {
        name = std::string(kBaseSkinName);
        Ui().ReloadSkin(kBaseSkinName);
        return;
    }
    Ui().ReloadSkin(path);
}

// Everything of the read record goes in force.
void ApplyAll(const ConfigRecord &read, std::string_view previousSkin) noexcept
{
    bool tickerFontChanged = read.SkinSysFont != Config.Current.SkinSysFont;
    // The whole record, the run-time mute word with it: a change ends a mute.
    ReplaceSettings(read);
    // Without a new requester the old one stays, with the old drawer.
    (void)RemakeFilesRequester();
    if (Config.Current.SkinDisplay)
        ReloadChangedSkin(previousSkin);
    RefreshSettingsDisplays(tickerFontChanged);
    ApplyTaskPriorities(true);
    SetDrawRate();
    // Not left for the next start: the first start's editor chooses it
    // while the new list waits to be scanned.
    if (Resources.TasksStarted)
        (void)FollowScanMethod();
}

} // namespace

bool StartConfigNotify() noexcept
{
    if (!PrefsNotify.Port)
        PrefsNotify.Port = exec::MakeMsgPort();
    if (!PrefsNotify.Port)
        return false;
    for (ConfigFileKind which : {ConfigFileKind::Env, ConfigFileKind::Envarc}) {
        std::size_t i = Index(which);
        dos::NotifyRequest &request = PrefsNotify.Requests[i];
        if (request.active)
            continue;
        request.nr_Name = FileName(which);
        request.nr_UserData = i;
        request.nr_Flags = dos::NRF_SEND_MESSAGE;
        request.nr_Port = PrefsNotify.Port.get();
        PrefsNotify.Made[i] = true;
        (void)dos::StartNotify(&request);
    }
    return true;
}

void EndConfigNotify() noexcept
{
    for (std::size_t i = 0; i < 2; ++i) {
        if (PrefsNotify.Requests[i].active)
            dos::EndNotify(&PrefsNotify.Requests[i]);
        PrefsNotify.Made[i] = false;
        PrefsNotify.Written[i].reset();
    }
    PrefsNotify.Port.reset();
}

uint32_t ConfigNotifySignalMask() noexcept
{
    return exec::PortSignalMask(PrefsNotify.Port.get());
}

void HandleConfigNotify() noexcept
{
    if (!PrefsNotify.Port)
        return;
    bool changed[2] = {false, false};
    while (exec::Message *msg = exec::GetMsg(PrefsNotify.Port.get())) {
        auto *notice = static_cast<dos::NotifyMessage *>(msg);
        if (notice->nm_Class == dos::NOTIFY_CLASS && notice->nm_UserData < 2)
            changed[notice->nm_UserData] = true;
        exec::ReplyMsg(msg);
    }
    for (ConfigFileKind which : {ConfigFileKind::Env, ConfigFileKind::Envarc}) {
        std::size_t i = Index(which);
        if (changed[i] && !SameIdentity(IdentityOf(which), PrefsNotify.Written[i]))
            ApplyChangedPrefs(which);
    }
}

bool NeedsRestart(const ConfigRecord &read, const ConfigRecord &inForce) noexcept
{
    return read.LoadBuf != inForce.LoadBuf || read.PlayBuf != inForce.PlayBuf ||
           read.SkinDisplay != inForce.SkinDisplay || read.ReActionAISS != inForce.ReActionAISS ||
           read.AsyncIO != inForce.AsyncIO || read.MpegEngine != inForce.MpegEngine;
}

void CaptureConfigState(ConfigRecord &r) noexcept
{
    const ConfigRecord &c = Config.Current;
    r.Eq060 = c.Eq060; r.Eq170 = c.Eq170; r.Eq310 = c.Eq310; r.Eq600 = c.Eq600;
    r.Eq1k0 = c.Eq1k0; r.Eq3k0 = c.Eq3k0; r.Eq6k0 = c.Eq6k0; r.Eq12k = c.Eq12k;
    r.Eq14k = c.Eq14k; r.Eq16k = c.Eq16k; r.EqPre = c.EqPre;

    auto setFlag = [&r](int32_t flag, bool on) {
        r.Flags = on ? (r.Flags | flag) : (r.Flags & ~flag);
    };
    (void)Ui().WindowPosition(kBoxMain, r.MainWinX, r.MainWinY);
    setFlag(ConfigFlags::ShowEQ, Ui().WindowPosition(kBoxEqualizer, r.EQWinX, r.EQWinY));
    (void)Ui().WindowPosition(kBoxPlaylist, r.PLWinX, r.PLWinY);
    setFlag(ConfigFlags::ShowPL, Ui().WindowSize(kBoxPlaylist, r.PLWinW, r.PLWinH));
    if (!c.SkinDisplay)
        r.PLWinR = Ui().PlaylistButtonRows();
    bool infoOpen = Ui().WindowPosition(kBoxInfo, r.InfoWinX, r.InfoWinY);
    (void)Ui().WindowSize(kBoxInfo, r.InfoWinW, r.InfoWinH);
    setFlag(ConfigFlags::ShowTE, infoOpen);
    bool findOpen = Ui().WindowPosition(kBoxFind, r.FindWinX, r.FindWinY);
    (void)Ui().WindowSize(kBoxFind, r.FindWinW, r.FindWinH);
    setFlag(ConfigFlags::ShowFI, findOpen);
    // Which interface placed them: the system style moves only boxes of the
    // other interface clear of its main window.
    setFlag(ConfigFlags::SystemBoxes, Main.SkinFlag == 0);
}

void OpenPrefs() noexcept
{
    ConfigRecord handed = Config.Current;
    CaptureConfigState(handed);
    StoreWindowState(handed);
    KeepPendingValues(handed);
    RewriteWithoutNotify(ConfigFileKind::Env, handed);
    (void)StartPrefsEditor();
}

bool StartPrefsEditor() noexcept
{
    std::string path = ConfigHostPath(kEditorName);
    if (path.empty() || !ConfigObjectExists(path)) {
        (void)ShowRequester(std::string_view(CatalogText(kMsgNoEditor, kNoEditorText)),
                            std::string_view(CatalogText(kMsgCancel, kNoEditorButtons)));
        return false;
    }
    std::vector<std::string> argv{path};
    if (Config.InstanceNumber > 0)
        argv.push_back("CONFIGNUM=" + std::to_string(Config.InstanceNumber));
    // The skinned windows drop menu-verify and extended-mouse input while
    // the editor starts.
    Ui().RestrictInput(true, true);
    // A program of its own that outlives this player, unsaved edits and all;
    // only where no one can see it (no display) does it go when this player
    // goes, however that ends.
    const bool tied = !gui::DisplayOnHost();
    const bool started = dos::StartProgram(argv, dos::ProgramStart{dos::ProgramOutput::Nil, tied, {}});
    Ui().RestrictInput(false, true);
    return started;
}

void SaveConfig() noexcept
{
    std::string failed;
    for (ConfigFileKind which : {ConfigFileKind::Env, ConfigFileKind::Envarc}) {
        // The file's own texts go back into it; the live ones stay.
        ConfigTexts fileTexts = Config.Texts;
        SuspendConfigNotify(which);
        if (ReadConfigFile(FileName(which), Config.Scratch, fileTexts) == 1) {
            CaptureConfigState(Config.Scratch);
            if (!WriteConfigFile(Config.Scratch, fileTexts, FileName(which)))
                failed = FileName(which);
        }
        ResumeConfigNotify(which);
    }
    // The old file stays whole; the user learns that the save did not happen.
    if (!failed.empty())
        ShowWriteFailure(failed);
}

void ApplyChangedPrefs(ConfigFileKind which) noexcept
{
    const std::string previousSkin = Config.Texts.SkinName;
    Prefs.ScratchTexts = Config.Texts;
    if (ReadConfigFile(Config.EnvName, Config.Scratch, Prefs.ScratchTexts) != 1)
        return;
    ++Prefs.AppliedChanges;
    ConfigRecord &read = Config.Scratch;
    // The text settings always take effect, also while a restart is pending.
    Config.Texts = Prefs.ScratchTexts;
    ApplyStreamRecordPath();

    Ui().MatchEqualizer((read.Flags & ConfigFlags::ShowEQ) != 0);
    Ui().MatchPlaylist((read.Flags & ConfigFlags::ShowPL) != 0);

    // The file keeps the player's own equaliser and window boxes, not the
    // editor's.
    CaptureConfigState(read);
    RewriteWithoutNotify(which, read);

    if (read.MainPriority != Config.Current.MainPriority)
        ChangeSetting(ConfigKey::MainPriority, read.MainPriority);
    // Compared with what is in force each time, so that a change taken back
    // in the editor no longer asks for a restart.
    Prefs.RestartPending = NeedsRestart(read, Config.Current);
    if (Prefs.RestartPending) {
        Prefs.PendingValues = read;
        if (!QuitRequested() && ShowRequester(std::string_view(CatalogText(kMsgRestart, kRestartText)),
                                                   std::string_view(CatalogText(kMsgRestartButtons, kRestartButtons))) == 1)
            RequestRestart();
        return;
    }
    ApplyAll(read, previousSkin);
}
