// Stand-ins for the draw and scan processes.
#include "player/main/HelperTasks.h"

#include "player/main/Config.h"
#include "player/playback/PlayTask.h"
#include "player/playback/PlayTaskServices.h"
#include "player/main/Startup.h"
#include "player/main/TrackInfoTexts.h"
#include "player/main/WindowServices.h"
#include "platform/dos/Dos.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace {

constexpr const char *kDrawTaskName = "Tarnvale DrawTask";
constexpr const char *kScanTaskName = "Tarnvale ScanTask";
// How long a stop waits for a process before leaving it alone.
constexpr std::chrono::seconds kStopLimit{10};

// A null pointer means that no process is recorded as running.
struct HelperTask {
    std::atomic<exec::Task *> task{nullptr};
};

struct HelperState {
    HelperTask draw;
    std::atomic<uint32_t> drawRate{18};
    HelperTask scan;
    std::atomic<uint32_t> scanPause{0};
};
HelperState gHelpers;

// Starts a process that signals its starter once it runs and ends on the
// break signal, clearing its published pointer as its last act.
bool StartWithHandshake(HelperTask &helper, const char *name, int priority) noexcept
{
    // Starting a helper that already runs counts as success and creates no second process.
    if (helper.task.load())
        return true;
    // Asks for any free signal; a negative number means none was left.
    const int startSignal = exec::AllocSignal(-1);
    if (startSignal < 0)
        return false;
    exec::Task *starter = exec::FindTask(nullptr);
    // The captures are copies, so the process does not depend on this function's variables.
    exec::Task *task = exec::CreateTask(name, priority, [starter, startSignal] {
        exec::Signal(starter, 1u << startSignal);
        (void)exec::Wait(exec::SIGBREAKF_CTRL_C);
    });
    if (!task) {
        exec::FreeSignal(startSignal);
        return false;
    }
    // The wait makes sure the process has sent its signal before the bit is freed. Freed earlier,
    // the bit could be given out again and the late signal would wake the wrong waiter.
    helper.task = task;
    (void)exec::Wait(1u << startSignal);
    exec::FreeSignal(startSignal);
    return true;
}

void StopHelper(HelperTask &helper) noexcept
{
    // The exchange takes the pointer in one step, so a second stop finds null and returns.
    exec::Task *task = helper.task.exchange(nullptr);
    if (!task)
        return;
    exec::Signal(task, exec::SIGBREAKF_CTRL_C);
    // A process that has not ended within 10000 ms is abandoned, so the stop cannot hang the
    // caller.
    if (!exec::JoinTask(task, std::chrono::duration_cast<std::chrono::milliseconds>(kStopLimit)))
        exec::AbandonTask(task);
}

} // namespace

bool StartDrawTask() noexcept
{
    return StartWithHandshake(gHelpers.draw, kDrawTaskName, Config.Current.VisPriority);
}

bool StartScanTask() noexcept
{
    // A scan method of 0 reports success without starting anything, so use ScanTaskRunning to
    // learn whether the process exists.
    if (Config.Current.ListScanMethod == 0)
        return true;
    return StartWithHandshake(gHelpers.scan, kScanTaskName, 0);
}

void StopDrawTask() noexcept
{
    StopHelper(gHelpers.draw);
}

void StopScanTask() noexcept
{
    StopHelper(gHelpers.scan);
}

bool DrawTaskRunning() noexcept
{
    return gHelpers.draw.task.load() != nullptr;
}

void ApplyDrawTaskPriority(int priority) noexcept
{
    // Only the main process starts, stops and changes it.
    if (exec::Task *task = gHelpers.draw.task.load())
        (void)exec::SetTaskPri(task, static_cast<int8_t>(priority));
}

int DrawTaskPriority() noexcept
{
    exec::Task *task = gHelpers.draw.task.load();
    // A result of 0 can mean priority 0 or that there is no process.
    return task ? exec::TaskPri(task) : 0;
}

void SetDrawTaskRate(uint32_t ticksPerSecond) noexcept
{
    gHelpers.drawRate = ticksPerSecond;
}

uint32_t DrawTaskRate() noexcept
{
    return gHelpers.drawRate.load();
}

namespace {

// Refreshes per second for a sample rate, before the block divisor.
uint32_t DrawRateFactor(uint32_t rate) noexcept
{
    struct Band {
        uint32_t low, high, factor;
    };
    // Rates fall into the nearest range: 44100 gives 19, 48000 gives 20 and 8000 gives 7. A rate
    // outside the table gives 5.
    static constexpr Band kBands[] = {
        {7000, 9511, 7},    {9512, 13511, 9},   {13512, 19024, 13}, {19025, 27024, 19},
        {27025, 36499, 13}, {36500, 46049, 19}, {46050, 50399, 20},
    };
    for (const Band &band : kBands)
        if (rate >= band.low && rate <= band.high)
            return band.factor;
    return 5;
}

} // namespace

void SetDrawRate() noexcept
{
    uint32_t rate = 0;
    uint8_t version = 0;
    {
        // Rate and version are copied under one hold so that they belong to the same track; it
        // ends with this block.
        TrackRecordHold hold;
        rate = PlayTrackInfo.rate;
        version = PlayTrackInfo.version;
    }
    // Nothing to follow before a track was opened.
    if (rate == 0)
        return;
    int32_t speed = std::clamp(Config.Current.VisSpeed, 1, 2);
    // MPEG 2.5 frames carry half the samples.
    if (version == 0)
        speed *= 2;
    // The divisor is 1 or 2. At 44100 with VisSpeed 2 the rate becomes 2 * 19 = 38. With version 0
    // even VisSpeed 1 is doubled, so 8000 gives 2 * 7 = 14, and VisSpeed 2 is held at 2.
    const auto divisor = static_cast<uint32_t>(std::min(speed, 2));
    Playback.BlockDivisor = divisor;
    SetDrawTaskRate(divisor * DrawRateFactor(rate));
}

void PostponeScan() noexcept
{
    // Sets the full pause again and does not add to what remains.
    gHelpers.scanPause = kScanPausePeriods;
}

uint32_t ScanPause() noexcept
{
    return gHelpers.scanPause.load();
}

void ResetScanPause() noexcept
{
    gHelpers.scanPause = 0;
}

bool ScanTaskRunning() noexcept
{
    return gHelpers.scan.task.load() != nullptr;
}



namespace {

void SavePlaylistPosition(int32_t currentIndex) noexcept
{
    // Just instance 0 writes the position, so further instances do not overwrite it.
    if (Config.InstanceNumber == 0)
        WritePlaylistPos(currentIndex, Main.PositionRestored != 0);
}

void ShowProgress(int dots) noexcept
{
    std::string text = "Init";
    // A count of 3 gives "Init..."; a negative count is taken as 0, as the cast would make it
    // huge.
    text.append(static_cast<std::size_t>(dots < 0 ? 0 : dots), '.');
    SetMainWindowTitle(text);
    ShowSkinTickerMessage(text);
}

void ShowClosing(const char *text) noexcept
{
    // A null text leaves the current title in place.
    if (text == nullptr)
        return;
    SetMainWindowTitle(text);
    ShowSkinTickerMessage(text);
}

void Nothing() noexcept {}

void SendBlankTrackInfo() noexcept
{
    SendPluginTrackInfo(nullptr);
}

// The entries are matched by position, so their order must follow the fields of MainServices. The
// table is static, so the pointer handed over at installation stays valid.
constexpr MainServices kPlayerUpcalls = {
    SavePlaylistPosition,
    ClearDisplayTitle,
    ShowProgress,
    ShowClosing,
    Nothing, // wakeDrawTask: the draw task has no timer to cut short yet
    Nothing, // resetDrawBlockCounters
    SendBlankTrackInfo,
    ClearVis,
};

} // namespace

void InstallPlayerUpcalls() noexcept { InstallMainServices(&kPlayerUpcalls); }
