// The resources of a user-interface run and the background processes.
#include "player/main/state/PlayerInterface.h"
#include "player/main/state/StateServices.h"
#include "player/main/tasks/Resources.h"

#include "player/core/MainServices.h"

#include "player/decoders/AacSupport.h"
#include "player/decoders/MidiSupport.h"
#include "player/decoders/MpegSupport.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/main/state/Config.h"
#include "shared/ConfigKeys.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/core/Semaphores.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/main/state/MainState.h"
#include "player/playback/PlayTask.h"
#include "player/playback/PlayTaskServices.h"
#include "platform/dos/Dos.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Acquires what a user-interface run needs, starts the background processes and gives everything
// back. InitResources fills the shared ResourceSet step by step and stops at the first hard
// failure; what it had obtained stays in the set for ReleaseResources, which accepts a partly
// filled one. StartTasks allocates the analysis buffers before it starts the processes, and
// StopHelperTasks ends these before ReleaseResources frees what they use. If the play task does
// not end, the semaphores and the analysis buffers are kept for it.
std::array<float, kPitchTableSize> PitchTable{};

namespace {

constexpr std::size_t kSilenceBufferBytes = 36864;
constexpr std::size_t kWorkBlockBytes = 2304;
constexpr std::size_t kPenTableBytes = 24;
constexpr std::size_t kFrameBytes = 2464;
constexpr std::size_t kFrameGuardBytes = 16;
constexpr std::size_t kBackgroundBytes = 1232;
constexpr std::size_t kPeakBytes = 304;
constexpr std::size_t kGainLines = 576;
constexpr std::size_t kBlankTrackInfoBytes = 1110;
// A desktop's user-dirs.dirs is a dozen lines.
constexpr std::uint64_t kMaxUserDirsBytes = 64 * 1024;

void *Alloc(std::size_t bytes) noexcept
{
    // The cleared memory matters: ReleaseResources takes any nonzero byte in the frame ring's
    // guard for an overflow.
    return exec::AllocVec(bytes, exec::MEMF_SHARED | exec::MEMF_CLEAR);
}

// Takes the owner's pointer by reference and sets it to null, so a released set keeps no pointer
// to freed memory.
template <typename T>
void Free(T *&block) noexcept
{
    exec::FreeVec(block);
    block = nullptr;
}

bool OpenTimer(ResourceSet &r) noexcept
{
    r.TimerPort = exec::CreateMsgPort();
    if (!r.TimerPort)
        return false;
    r.TimerRequest = exec::CreateIORequest<timer::TimeRequest>(r.TimerPort);
    if (!r.TimerRequest)
        return false;
    // OpenDevice returns 0 for success. TimerOpen is set only after that, and CloseTimer goes by
    // it to decide whether there is a device to close.
    if (!timer::TimerInit() || exec::OpenDevice(timer::TIMERNAME, timer::UNIT_ECLOCK, r.TimerRequest, 0) != 0)
        return false;
    r.TimerOpen = true;
    timer::TimeVal now{};
    timer::GetSysTime(&now);
    // Seeds std::rand with the microseconds of the current time, so that its sequence differs
    // between runs.
    std::srand(static_cast<unsigned>(now.tv_micro));
    return true;
}

// The buffers of the analyser and the engine's equaliser. The silence
// block counts like the others: the audio output sends it whenever a
// buffer holds no frames, so it must exist.
bool AllocBuffers(ResourceSet &r) noexcept
{
    r.SilenceBuffer = Alloc(kSilenceBufferBytes);
    for (auto &block : r.WorkBlocks)
        block = Alloc(kWorkBlockBytes);
    r.PenTable = static_cast<uint8_t *>(Alloc(kPenTableBytes));
    // A factor of 4 gives 4 * 2464 + 16 = 9872 bytes. The last 16 are a guard that nothing should
    // write to; the size is kept because ReleaseResources finds the guard by it.
    r.FrameRingBytes = r.PlayBufFactor * kFrameBytes + kFrameGuardBytes;
    r.FrameRing = static_cast<uint8_t *>(Alloc(r.FrameRingBytes));
    r.AnalyserBackground = static_cast<uint8_t *>(Alloc(kBackgroundBytes));
    for (auto &peak : r.Peaks)
        peak = Alloc(kPeakBytes);
    for (auto &curve : r.GainCurves)
        curve = static_cast<float *>(Alloc(kGainLines * sizeof(float)));
    // All allocations are tried first and judged together. On failure the blocks that did succeed
    // stay in the set and are freed by ReleaseResources.
    bool ok = r.SilenceBuffer && r.PenTable && r.FrameRing && r.AnalyserBackground;
    for (void *block : r.WorkBlocks)
        ok = ok && block;
    for (void *peak : r.Peaks)
        ok = ok && peak;
    for (float *curve : r.GainCurves)
        ok = ok && curve;
    if (!ok)
        return false;
    // A gain of 1 leaves a line as it is, whereas the cleared memory would mean a gain of 0. The
    // curves are filled before the engine gets them.
    for (float *curve : r.GainCurves)
        for (std::size_t i = 0; i < kGainLines; ++i)
            curve[i] = 1.0f;
    SetMpegEngineGains(r.GainCurves[0], r.GainCurves[1]);
    return true;
}

// Own screen in the display mode asked for, public as "TARNVALE", with the
// default screen's size and depth. Nothing when it cannot be had.
void OpenOwnScreen(ResourceSet &r) noexcept
{
    if (Main.ScreenModeId == gui::INVALID_ID)
        return;
    try {
        const gui::ScreenInfo shape = gui::GetScreenInfo(nullptr);
        gui::NewScreen ns;
        ns.publicName = std::string(kOwnScreenName);
        ns.title = "Tarnvale";
        ns.displayId = Main.ScreenModeId;
        // When the default screen's size is unknown, the values NewScreen starts with are kept.
        if (shape.width > 0 && shape.height > 0) {
            ns.width = shape.width;
            ns.height = shape.height;
            ns.depth = shape.depth;
        }
        ns.sharePens = true;
        r.OwnScreen = gui::OpenScreen(ns);
        // The name changes only when the screen did open: LockScreen then finds it by that name,
        // and otherwise goes on with the name set before.
        if (r.OwnScreen)
            Main.PubScreenName = std::string(kOwnScreenName);
    } catch (...) {
    }
}

// The named public screen, else the default one.
gui::Screen *LockScreen() noexcept
{
    // The lock passes to the caller; ReleaseResources gives it back through r.Screen.
    gui::Screen *screen = nullptr;
    if (!Main.PubScreenName.empty())
        screen = gui::LockPubScreen(Main.PubScreenName);
    if (!screen)
        screen = gui::LockPubScreen({});
    return screen;
}

// The folder a desktop keeps music in (XDG_MUSIC_DIR of user-dirs.dirs,
// else ~/Music) when it exists, else the home folder; empty without either.
std::string NewcomersDrawer()
{
    const char *home = std::getenv("HOME");
    // An unset and an empty HOME are treated alike, and the caller then keeps the drawer it had.
    if (!home || !*home)
        return {};
    const std::string homeDir(home);
    std::string music = homeDir + "/Music";
    const char *configHome = std::getenv("XDG_CONFIG_HOME");
    // An empty XDG_CONFIG_HOME counts as unset, so the file is then looked for under ~/.config.
    const std::string dirs = (configHome && *configHome ? std::string(configHome) : homeDir + "/.config") +
                             "/user-dirs.dirs";
    // The desktop's settings are read as our own: a FIFO there is refused.
    dos::SetIoErr(0);
    if (const std::optional<std::vector<uint8_t>> bytes = dos::ReadInputFile(dirs, kMaxUserDirsBytes)) {
        constexpr std::string_view kKey = "XDG_MUSIC_DIR=\"";
        std::string_view text(reinterpret_cast<const char *>(bytes->data()), bytes->size());
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            // On a last line without a newline, end is npos: substr takes the whole rest, and the
            // next line empties the text, which ends the loop.
            std::string_view l = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            if (!l.starts_with(kKey))
                continue;
            l.remove_prefix(kKey.size());
            // Keeps what stands before the closing quote, or the rest of the line when there is
            // none.
            l = l.substr(0, l.find('"'));
            // The 5 skips "$HOME": with the home folder /home/u, "$HOME/Musik" becomes
            // /home/u/Musik. Other values are taken as they stand, and a later matching line
            // replaces an earlier one.
            music = l.starts_with("$HOME") ? homeDir + std::string(l.substr(5)) : std::string(l);
        }
    } else {
        (void)dos::TellInputRefusal("Tarnvale", dirs, dos::IoErr());
    }
    std::error_code ec;
    // With the error_code a failed look-up counts as no folder instead of throwing. A music folder
    // equal to the home folder is passed over, since the last line returns that one anyway.
    if (!music.empty() && music != homeDir && std::filesystem::is_directory(music, ec))
        return music;
    return std::filesystem::is_directory(homeDir, ec) ? homeDir : std::string();
}

// The initial drawer of the files and drawer requesters; the playlist
// requester's drawer starts there too while it has none. FilePath at its
// built-in value names the program's drawer, where a newcomer has nothing
// to play: then the music or home folder, the setting itself unchanged.
void SetInitialDrawer(asl::FileRequesterTags &tags)
{
    std::string drawer = Config.Texts.FilePath;
    if (drawer == ConfigKeyInfoOf(ConfigKey::FilePath).text)
        if (std::string newcomer = NewcomersDrawer(); !newcomer.empty())
            drawer = std::move(newcomer);
    // With no drawer to offer, the tags and the playlist's last drawer both stay as they are.
    if (drawer.empty())
        return;
    tags.initialDrawer = drawer;
    // Filled only while empty, so a drawer already chosen for playlists is not replaced.
    if (ListFiles.LastDrawer.empty())
        ListFiles.LastDrawer = drawer;
}

asl::FileRequester *MakeRequester(const asl::FileRequesterTags &tags) noexcept
{
    return asl::AllocAslRequest(asl::ASL_FileRequest, tags);
}

bool MakeRequesters(ResourceSet &r) noexcept
{
    // Holds the first failure's text. Each later step runs only while it is null, so one message
    // at most is shown; requesters made before the failure stay in the set.
    const char *failure = nullptr;
    try {
        r.FilesRequester = MakeFilesRequester();
        if (!r.FilesRequester) {
            failure = "Can't create filerequester!";
        } else {
            asl::FileRequesterTags directory = RequesterTags(r);
            directory.drawersOnly = true;
            directory.titleText = locale::GetCatalogStr(r.Catalog, 21, "Select directory");
            SetInitialDrawer(directory);
            r.DirectoryRequester = MakeRequester(directory);
            if (!r.DirectoryRequester)
                failure = "Can't create directory requester!";
        }
        if (!failure) {
            asl::FileRequesterTags skin = RequesterTags(r);
            skin.drawersOnly = false;
            skin.initialDrawer = Config.Texts.SkinPath;
            skin.titleText = locale::GetCatalogStr(r.Catalog, 22, "Select skin directory or file");
            r.SkinRequester = MakeRequester(skin);
            if (!r.SkinRequester)
                failure = "Can't create skin requester!";
        }
        if (!failure) {
            asl::FileRequesterTags plugin = RequesterTags(r);
            // In AmigaDOS patterns #? matches anything and ~ negates, so this shows only names
            // without a dot: "Scope" appears, "Scope.info" does not.
            plugin.initialPattern = "~(#?.#?)";
            plugin.initialDrawer = Config.Texts.PluginPath;
            plugin.titleText = locale::GetCatalogStr(r.Catalog, 23, "Select plugin");
            r.PluginRequester = MakeRequester(plugin);
            if (!r.PluginRequester)
                failure = "Can't create plugin requester!";
        }
    } catch (...) {
        failure = "Can't create filerequester!";
    }
    if (!failure)
        return true;
    (void)ShowRequester(std::string_view(failure), "Abort");
    return false;
}

void FreeRequesters(ResourceSet &r) noexcept
{
    // Goes through the addresses of the members, so that each one can be set to null after its
    // requester is freed.
    for (asl::FileRequester **requester :
         {&r.FilesRequester, &r.DirectoryRequester, &r.SkinRequester, &r.PluginRequester}) {
        asl::FreeAslRequest(*requester);
        *requester = nullptr;
    }
}

} // namespace

asl::FileRequesterTags RequesterTags(const ResourceSet &r) noexcept
{
    asl::FileRequesterTags tags;
    // The locked screen is preferred; while there is none, the requester is tied to a window
    // instead.
    if (r.Screen)
        tags.screen = r.Screen;
    else
        tags.window = Ui().RequesterWindow();
    tags.sleepWindow = true;
    tags.rejectIcons = true;
    return tags;
}

asl::FileRequester *MakeFilesRequester() noexcept
{
    try {
        asl::FileRequesterTags files = RequesterTags(Resources);
        files.doMultiSelect = true;
        files.doPatterns = true;
        files.initialPattern = Config.Texts.FilePatternInUse;
        // Building the paths may throw; the handler below turns that into null, which the callers
        // take for a failed requester.
        SetInitialDrawer(files);
        return MakeRequester(files);
    } catch (...) {
        return nullptr;
    }
}

bool RemakeFilesRequester() noexcept
{
    // Nothing to replace yet: MakeRequesters reads the settings itself when it runs.
    if (!Resources.FilesRequester)
        return true;
    // The new one first: without it the old one stays, so that the opening
    // code always has a requester.
    asl::FileRequester *made = MakeFilesRequester();
    if (!made)
        return false;
    // The old requester is freed only now that its successor exists, and the pointer is replaced
    // right after.
    asl::FreeAslRequest(Resources.FilesRequester);
    Resources.FilesRequester = made;
    return true;
}

void BuildPitchTable() noexcept
{
    // The running product is kept in double so that rounding errors hardly build up; only the
    // stored entries are float.
    double factor = 0.5;
    PitchTable[0] = 0.5f;
    for (std::size_t i = 1; i < kPitchTableSize; ++i) {
        // Each entry is about 0.36 percent above the one before, which doubles the factor every
        // 192 entries: entry 1 is about 0.5018, and 192 steps from 0.5 lead to 1.0.
        factor *= 1.003616667;
        PitchTable[i] = static_cast<float>(factor);
    }
}

bool InitResources() noexcept
{
    ResourceSet &r = Resources;
    Ui().InitState();
    if (!OpenTimer(r)) {
        // Clears up what OpenTimer had obtained before it failed; the set is then empty of timer
        // parts, so a later ReleaseResources finds nothing left to close there.
        CloseTimer();
        return false;
    }
    r.Catalog = locale::OpenCatalog("Tarnvale3.catalog");
    SetTextCatalog(r.Catalog);
    FormatProgramScreenTitle();
    BuildPitchTable();
    Playback.PitchTable = PitchTable.data();
    r.BlankTrackInfo = Alloc(kBlankTrackInfoBytes);
    r.WindowPort = exec::CreateMsgPort();
    if (!r.BlankTrackInfo || !r.WindowPort)
        return false;
    // A file that cannot be watched is still read and written.
    r.NotifyStarted = StateUpcalls().startConfigNotify();
    // Comes before LockScreen, which goes by PubScreenName, and that name is changed when the own
    // screen opens.
    OpenOwnScreen(r);
    r.Screen = LockScreen();
    if (!r.Screen)
        return false;
    gui::ScreenToFront(r.Screen);
    const uint32_t index = static_cast<uint32_t>(Config.Current.PlayBuf);
    // A setting out of range falls back to the first factor. A negative one is caught too, since
    // it becomes a very large unsigned index.
    r.PlayBufFactor = kPlayBufFactors[index < kPlayBufFactors.size() ? index : 0];
    // The factor must be known before AllocBuffers below, which sizes the frame ring by it.
    Playback.PlayBufFactor = r.PlayBufFactor;
    r.Semaphores = CreateSemaphores();
    if (!r.Semaphores)
        return false;
    if (!AllocBuffers(r)) {
        (void)ShowRequester(locale::GetCatalogStr(r.Catalog, 19, "Out of memory!"),
                            locale::GetCatalogStr(r.Catalog, 26, "_Cancel"));
        return false;
    }
    r.MainAppPort = exec::CreateMsgPort();
    r.PlaylistAppPort = exec::CreateMsgPort();
    if (!r.MainAppPort || !r.PlaylistAppPort)
        return false;
    // AAC and MIDI are optional: without the library or the instrument
    // patches that format reports itself unavailable.
    r.FaadOpen = OpenFaad();
    InitMidiOnFirstUse();
    // Last, because the requesters need the locked screen for their tags and the catalogue for
    // their titles.
    return MakeRequesters(r);
}

void CloseTimer() noexcept
{
    ResourceSet &r = Resources;
    if (r.TimerRequest) {
        if (r.TimerOpen) {
            // CheckIO gives null while the request is still under way. It is then aborted and
            // waited for, because neither the device may be closed nor the request freed while it
            // is in use.
            if (!exec::CheckIO(r.TimerRequest)) {
                exec::AbortIO(r.TimerRequest);
                (void)exec::WaitIO(r.TimerRequest);
            }
            exec::CloseDevice(r.TimerRequest);
        }
        exec::DeleteIORequest(r.TimerRequest);
    }
    // The port goes after the request, which names it as the place for its replies.
    exec::DeleteMsgPort(r.TimerPort);
    // The cleared fields make a second call harmless, as happens when InitResources failed at the
    // timer and ReleaseResources follows.
    r.TimerRequest = nullptr;
    r.TimerPort = nullptr;
    r.TimerOpen = false;
}

void ReleaseResources() noexcept
{
    ResourceSet &r = Resources;
    // The requesters were made for r.Screen, so they go before the screen is unlocked.
    FreeRequesters(r);
    if (r.NotifyStarted) {
        StateUpcalls().endConfigNotify();
        r.NotifyStarted = false;
    }
    ExitMidi();
    if (r.FaadOpen) {
        CloseFaad();
        r.FaadOpen = false;
    }
    exec::DeleteMsgPort(r.MainAppPort);
    exec::DeleteMsgPort(r.PlaylistAppPort);
    exec::DeleteMsgPort(r.WindowPort);
    r.MainAppPort = r.PlaylistAppPort = r.WindowPort = nullptr;
    Free(r.SilenceBuffer);
    for (auto &block : r.WorkBlocks)
        Free(block);
    Free(r.PenTable);
    if (r.FrameRing) {
        // Looks through the 16 guard bytes, 9856 to 9871 in a ring of 9872. They were cleared at
        // allocation, so a nonzero byte shows a write past the ring's end.
        for (std::size_t i = r.FrameRingBytes - kFrameGuardBytes; i < r.FrameRingBytes; ++i) {
            if (r.FrameRing[i] != 0) {
                std::puts("Warning! Internal buffer overflow detected!");
                break;
            }
        }
        Free(r.FrameRing);
    }
    Free(r.AnalyserBackground);
    for (auto &peak : r.Peaks)
        Free(peak);
    // The engine was given the addresses of the gain curves and has to let go of them before they
    // are freed.
    SetMpegEngineGains(nullptr, nullptr);
    for (auto &curve : r.GainCurves)
        Free(curve);
    // A play task left running may still take the locks: they stay.
    if (r.Semaphores && !PlayTaskWasLeftRunning()) {
        FreeSemaphores();
        r.Semaphores = false;
    }
    if (r.Screen) {
        gui::UnlockPubScreen(r.Screen);
        r.Screen = nullptr;
    }
    if (r.OwnScreen) {
        // Windows are closed and the lock is gone, so it closes.
        (void)gui::CloseScreen(r.OwnScreen);
        r.OwnScreen = nullptr;
    }
    Free(r.BlankTrackInfo);
    // Playback must not keep a way into the table after the run; InitResources sets the pointer
    // again.
    Playback.PitchTable = nullptr;
    // The texts stop using the catalogue before it is closed.
    SetTextCatalog(nullptr);
    locale::CloseCatalog(r.Catalog);
    r.Catalog = nullptr;
    CloseTimer();
}

bool StartTasks() noexcept
{
    ResourceSet &r = Resources;
    // The -1 asks for any free signal bit, and -1 also comes back when none is left.
    r.OpenDoneSignal = exec::AllocSignal(-1);
    Playback.MainTask = exec::FindTask(nullptr);
    // Turns the bit number into a mask: bit 20 gives 0x100000. Without a signal the mask is 0,
    // which signals nothing.
    Playback.OpenDoneSignal = r.OpenDoneSignal >= 0 ? 1u << r.OpenDoneSignal : 0u;
    // The buffers first: no process may run without them.
    r.AnalysisAllocated = AllocateAnalysisBuffers(r.PlayBufFactor);
    if (!r.AnalysisAllocated) {
        (void)ShowRequester("Out of memory for spectrum\nand waveform buffers!", "Abort");
        return false;
    }
    ShowInitProgress(1);
    const bool drawStarted = StartDrawTask();
    ShowInitProgress(2);
    const bool playStarted = StartPlayTask(Config.Current);
    const bool scanStarted = StartScanTask();
    // Set even when a start failed, since the other processes may be running and still have to be
    // stopped.
    r.TasksStarted = true;
    // The buffers exist: the user learns which process did not start.
    const char *failed = !drawStarted ? "Tarnvale DrawTask" : !playStarted ? "Tarnvale PlayTask"
                       : !scanStarted ? "Tarnvale ScanTask" : nullptr;
    if (failed) {
        (void)ShowRequester(std::string("Can't start process\n\"") + failed + "\"!", std::string_view("Abort"));
        return false;
    }
    return true;
}

void StopHelperTasks() noexcept
{
    ResourceSet &r = Resources;
    StopPlugins();
    StopScanTask();
    StopDrawTask();
    StopPlayTask();
    StopScanTask();
    dos::Delay(5);
    if (r.OpenDoneSignal >= 0) {
        // The mask is cleared before the bit is freed, so a play task that is still running does
        // not pick it up after the bit has been given to another use.
        Playback.OpenDoneSignal = 0;
        exec::FreeSignal(r.OpenDoneSignal);
        r.OpenDoneSignal = -1;
    }
    // A play task that did not end keeps its buffers: they are not freed
    // under it.
    if (r.AnalysisAllocated && !PlayTaskWasLeftRunning()) {
        FreeAnalysisBuffers();
        r.AnalysisAllocated = false;
    }
    r.TasksStarted = false;
    (void)dos::DeleteFile("T:Tarnvale.ICYdebug");
    (void)dos::DeleteFile("T:Tarnvale.METAdebug");
}
