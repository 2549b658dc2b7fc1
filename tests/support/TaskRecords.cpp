/*
 * Reads the global records of the draw task, plug-in port and scan task for tests, and sets a few
 * scan task fields. Atomic fields are loaded directly, while the shown time and the client count
 * are read under their locks.
 */
#include "tests/support/TaskRecords.h"

#include "player/core/Semaphores.h"
#include "player/main/tasks/DrawTask.h"
#include "player/main/tasks/PluginPort.h"
#include "player/main/tasks/ScanTask.h"

#include <algorithm>
#include <mutex>

bool DrawTaskResting() noexcept
{
    return DrawTaskRecord.resting.load();
}

uint32_t DrawTaskTicks() noexcept
{
    return DrawTaskRecord.ticksTaken.load();
}

uint32_t DrawTaskTicksDrawn() noexcept
{
    return DrawTaskRecord.ticksDrawn.load();
}

std::string DrawTaskTimeText()
{
    std::lock_guard<std::mutex> lock(DrawTaskRecord.shownLock);
    // The copy is made before the lock is released, so the caller never shares the string with the
    // draw task.
    return DrawTaskRecord.shownTime;
}

bool DrawTaskRunning() noexcept
{
    return DrawTaskRecord.helper.task.load() != nullptr;
}

int DrawTaskPriority() noexcept
{
    // Loaded once into a local, so the pointer tested is the one used even if the record changes
    // in between.
    exec::Task *task = DrawTaskRecord.helper.task.load();
    return task ? exec::TaskPri(task) : 0;
}

uint32_t PluginClientCount() noexcept
{
    // The port's own order: DisplayLock, then the client table's lock.
    ObtainDisplayLock();
    uint32_t count = 0;
    {
        std::lock_guard<exec::RankedMutex> lock(PluginPortRecord.lock);
        count = PluginPortRecord.count;
    }
    ReleaseDisplayLock();
    return count;
}

bool PluginsActive() noexcept
{
    return PluginPortRecord.active.load();
}

const uint8_t *PluginSegment() noexcept
{
    return PluginPortRecord.segment ? PluginPortRecord.segment->Data() : nullptr;
}

const plugport::SegmentLayout &PluginSegmentLayout() noexcept
{
    return PluginPortRecord.layout;
}

bool ScanTaskRunning() noexcept
{
    return ScanTaskRecord.helper.task.load() != nullptr;
}

uint32_t ScanPause() noexcept
{
    // Clamped before the cast: -1 would otherwise come out as 4294967295 periods.
    return uint32_t(std::max(ScanTaskRecord.pause.load(), 0));
}

void ResetScanPause() noexcept
{
    ScanTaskRecord.pause = 0;
    ScanTaskRecord.wanted = 0;
}

void SetScanTaskTick(std::chrono::microseconds tick) noexcept
{
    ScanTaskRecord.tick = tick;
}
