/*
 * Puts test-controlled functions into the platform's service records. A setter stores its switch
 * in a global and then installs a constant record; the platform's calls through that record read
 * the switch each time, so later changes take effect without a new record. Calls may come from
 * other threads, so the switches are atomics or guarded by a mutex. ResetToolkit and NetReset take
 * their records out again.
 */
#include "support/PlatformSeams.h"

#include "platform/exec/ExecInternal.h"
#include "platform/net/NetInternal.h"
#include "platform/reaction/ReactionInternal.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace testsupport {
namespace {

using AllocationHook = std::function<bool(std::size_t)>;

// The hook is held by shared_ptr so that a caller can take it along cheaply under the lock and run
// it afterwards, even if it is replaced meanwhile.
struct AllocationSwitch {
    std::mutex lock;
    std::shared_ptr<AllocationHook> hook; // guarded by lock
};
AllocationSwitch gAllocation;

// Runs the hook outside the lock, so the hook may itself set another one.
bool HookAllows(std::size_t size) noexcept
{
    std::shared_ptr<AllocationHook> hook;
    {
        std::lock_guard g(gAllocation.lock);
        hook = gAllocation.hook;
    }
    // With no hook, or an empty one, each allocation goes through.
    if (!hook || !*hook)
        return true;
    try {
        return (*hook)(size);
    } catch (...) {
        // A hook that throws counts as a refusal, since nothing may leave a noexcept function.
        return false;
    }
}

// Installed by address, so it must live as long as the program.
constexpr exec::AllocationCheck kHookedCheck{HookAllows};

// Names taken away, by kind.
struct MissingNames {
    std::mutex lock;
    // std::less<> lets a string_view be looked up without building a std::string, so the lookup
    // allocates nothing.
    std::set<std::string, std::less<>> names; // guarded by lock
};
MissingNames gMissingLibraries;
MissingNames gMissingClasses;

bool Missing(MissingNames &missing, std::string_view name) noexcept
{
    std::lock_guard g(missing.lock);
    return missing.names.find(name) != missing.names.end();
}

// If adding a name runs out of memory, the name simply stays available.
void SetMissing(MissingNames &missing, std::string_view name, bool available) noexcept
{
    std::lock_guard g(missing.lock);
    try {
        if (available) {
            // Erasing by iterator again avoids a std::string for the key.
            if (auto it = missing.names.find(name); it != missing.names.end())
                missing.names.erase(it);
        } else {
            missing.names.emplace(name);
        }
    } catch (...) {
    }
}

exec::Library *OpenPresentLibrary(std::string_view name, uint32_t minVersion) noexcept
{
    // A missing name gives null before the registry is asked; other names keep the normal version
    // check.
    return Missing(gMissingLibraries, name) ? nullptr : exec::OpenRegisteredLibrary(name, minVersion);
}

constexpr exec::LibraryOpener kSwitchedOpener{OpenPresentLibrary};

// The widget set's surroundings as tests set them; the defaults are the
// product's.
struct ToolkitSwitches {
    // Atomics are enough here because each value is read on its own, with no need to agree with
    // the others.
    std::atomic<std::int32_t> scale{0};
    std::atomic<std::uint64_t> hintDelay{reaction::style::kHintDelay};
    std::atomic<bool> windowsWithoutDisplay{false};
};
ToolkitSwitches gToolkit;

bool ClassPresent(std::string_view name) noexcept { return !Missing(gMissingClasses, name); }
std::int32_t SwitchedScale() noexcept { return gToolkit.scale.load(); }
std::uint64_t SwitchedHintDelay() noexcept { return gToolkit.hintDelay.load(); }
bool SwitchedWindowsWithoutDisplay() noexcept { return gToolkit.windowsWithoutDisplay.load(); }

// Filled by position, so the order must follow the record's fields.
constexpr reaction::ToolkitServices kSwitchedToolkit{ClassPresent, SwitchedScale, SwitchedHintDelay,
                                                     SwitchedWindowsWithoutDisplay};

struct NetSwitches {
    std::mutex lock;
    std::function<void()> beforeLookup; // guarded by lock
    std::string extraCaFile;            // guarded by lock
};
NetSwitches gNet;

int LookUpAfterHook(const std::string &host, uint16_t port, std::vector<net::Address> &found) noexcept
{
    // Copied out so that a test can hold the lookup inside the hook while other threads still use
    // the switches.
    std::function<void()> hook;
    {
        std::lock_guard g(gNet.lock);
        hook = gNet.beforeLookup;
    }
    if (hook)
        hook();
    return net::LookUpAddresses(host, port, found);
}

// Returns a copy made under the lock; if that copy fails, the result is an empty path, which means
// no extra file.
std::string SwitchedCaFile() noexcept
{
    std::lock_guard g(gNet.lock);
    try {
        return gNet.extraCaFile;
    } catch (...) {
        return {};
    }
}

constexpr net::NetServices kSwitchedNet{LookUpAfterHook, SwitchedCaFile};

} // namespace

void SetAllocationHook(std::function<bool(std::size_t)> hook) noexcept
{
    std::shared_ptr<AllocationHook> h;
    if (hook) {
        try {
            // If this fails, h stays null and allocations are all allowed.
            h = std::make_shared<AllocationHook>(std::move(hook));
        } catch (...) {
        }
    }
    {
        std::lock_guard g(gAllocation.lock);
        gAllocation.hook = std::move(h);
    }
    // The hook is stored first, so the record never runs with the one before it. An empty hook
    // leaves the record in place, allowing everything.
    exec::InstallAllocationCheck(&kHookedCheck);
}

void FailAllocationNumber(int n) noexcept
{
    if (n <= 0) {
        SetAllocationHook({});
        return;
    }
    auto count = std::make_shared<std::atomic<int>>(0);
    // fetch_add gives the count before the call, so with n = 3 the calls count 1, 2, 3 and only
    // the third is refused. The counter is shared by all threads.
    SetAllocationHook([count, n](std::size_t) { return count->fetch_add(1) + 1 != n; });
}

void FailNextAllocationOnThisThread() noexcept
{
    try {
        auto spent = std::make_shared<std::atomic<bool>>(false);
        SetAllocationHook([spent, thread = std::this_thread::get_id()](std::size_t) {
            // Other threads return true before touching spent. On this thread the first exchange
            // gives false, which refuses, and the later ones give true.
            return std::this_thread::get_id() != thread || spent->exchange(true);
        });
    } catch (...) {
    }
}

void SetLibraryAvailable(std::string_view name, bool available) noexcept
{
    SetMissing(gMissingLibraries, name, available);
    // Installed on each call, also when the name is made available again.
    exec::InstallLibraryOpener(&kSwitchedOpener);
}

void SetClassAvailable(std::string_view name, bool available) noexcept
{
    SetMissing(gMissingClasses, name, available);
    reaction::InstallToolkitServices(&kSwitchedToolkit);
}

void SetStyleScale(std::int32_t scale) noexcept
{
    gToolkit.scale = scale;
    reaction::InstallToolkitServices(&kSwitchedToolkit);
}

void SetHintDelay(std::uint64_t micros) noexcept
{
    gToolkit.hintDelay = micros;
    reaction::InstallToolkitServices(&kSwitchedToolkit);
}

void SetInteractiveRequesters(bool on) noexcept
{
    gToolkit.windowsWithoutDisplay = on;
    reaction::InstallToolkitServices(&kSwitchedToolkit);
}

// Reads the widget set's own count under its lock, so it needs no record installed.
int ClassOpenCount(reaction::ClassId cls) noexcept
{
    reaction::ToolkitState &kit = reaction::Toolkit();
    reaction::ToolkitGuard g(kit.lock);
    return kit.opens[std::size_t(cls)];
}

// Library names, the allocation hook and the net switches are not touched here.
void ResetToolkit() noexcept
{
    {
        std::lock_guard g(gMissingClasses.lock);
        gMissingClasses.names.clear();
    }
    gToolkit.scale = 0;
    gToolkit.hintDelay = reaction::style::kHintDelay;
    gToolkit.windowsWithoutDisplay = false;
    reaction::InstallToolkitServices(nullptr);
    reaction::ToolkitState &kit = reaction::Toolkit();
    reaction::ToolkitGuard g(kit.lock);
    // Sets the counts to zero without closing anything, so classes should be closed before this.
    kit.opens.fill(0);
}

void SetBeforeLookupHook(std::function<void()> hook) noexcept
{
    {
        std::lock_guard g(gNet.lock);
        gNet.beforeLookup = std::move(hook);
    }
    net::InstallNetServices(&kSwitchedNet);
}

void SetExtraCaFile(std::string_view path) noexcept
{
    {
        std::lock_guard g(gNet.lock);
        try {
            // A failed assign leaves the former path in force.
            gNet.extraCaFile.assign(path);
        } catch (...) {
        }
    }
    net::InstallNetServices(&kSwitchedNet);
}

void NetReset() noexcept
{
    {
        std::lock_guard g(gNet.lock);
        gNet.beforeLookup = nullptr;
        gNet.extraCaFile.clear();
    }
    // Comes after the clearing, so a lookup still using the record finds no old hook.
    net::InstallNetServices(nullptr);
}

} // namespace testsupport
