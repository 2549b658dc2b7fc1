/*
 * Runs a plug-in client in its own task and keeps what it saw for the test to poll. Start creates
 * the task, whose Run connects, publishes the outcome and then loops on signals until quit. The
 * test's side and the task share the outcome and the seen record under lock_, while task_ is used
 * by the test's side alone. Stop only signals; Join waits for the end.
 */
#include "support/TestPluginClient.h"

#include "support/TestSupport.h"

#include <cstring>

namespace testsupport {

namespace {

// Each event has its own bit, apart from CTRL-C, so one Wait covers all four and the result tells
// them apart.
constexpr uint32_t kData = 1u << 24;
constexpr uint32_t kInfo = 1u << 25;
constexpr uint32_t kWindow = 1u << 26;
constexpr uint32_t kQuit = exec::SIGBREAKF_CTRL_C;

std::vector<uint8_t> Copy(const uint8_t *from, std::size_t bytes)
{
    return from ? std::vector<uint8_t>(from, from + bytes) : std::vector<uint8_t>{};
}

} // namespace

TestPluginClient::~TestPluginClient()
{
    // The task works on this object, so it is asked to quit and waited for. After a successful
    // Join task_ is null and nothing is done.
    if (task_) {
        exec::Signal(task_, kQuit);
        if (!exec::JoinTask(task_, std::chrono::seconds(30)))
            exec::AbandonTask(task_);
    }
}

void TestPluginClient::Start()
{
    task_ = exec::CreateTask("test plug-in", 0, [this] { Run(); });
}

void TestPluginClient::Run() noexcept
{
    plugport::ClientSignals signals;
    signals.data = kData;
    signals.trackInfo = kInfo;
    signals.windowState = kWindow;
    signals.quit = kQuit;
    std::unique_ptr<plugport::PluginLink> link;
    const plugport::ConnectResult result =
        plugport::PluginLink::Connect(wants_, exec::FindTask(nullptr), signals, link);
    {
        // Stored before the early return below, so Answered turns true for a refused connection
        // too. Connect itself runs without the lock, leaving the polling methods free.
        std::lock_guard g(lock_);
        known_ = true;
        result_ = result;
        slot_ = link ? link->Slot() : 0;
    }
    if (!link)
        return;
    for (;;) {
        // Signals of one kind merge while the task is busy: two data signals before this Wait
        // count as one data event. One wake-up can also carry several kinds, hence separate tests
        // rather than a chain.
        const uint32_t got = exec::Wait(kData | kInfo | kWindow | kQuit);
        std::lock_guard g(lock_);
        if (got & kData) {
            ++seen_.dataEvents;
            seen_.dataCount = link->DataCount();
            seen_.left = Copy(link->LeftSlot(), plugport::kSlotBytes);
            seen_.right = Copy(link->RightSlot(), plugport::kSlotBytes);
            seen_.samples = Copy(link->Samples(), plugport::kSampleBytes);
        }
        if (got & kInfo) {
            ++seen_.trackEvents;
            std::string title;
            if (link->Title(title))
                seen_.title = title;
        }
        if (got & kWindow) {
            ++seen_.windowEvents;
            seen_.windowFlags = link->WindowFlags();
            seen_.windowSequence = plugport::LoadWord(
                link->Segment().Data(), plugport::SegmentLayout().Variables(link->Slot()) + plugport::variables::kWindowSequence);
        }
        // Tested last, so events arriving together with quit are still recorded.
        if (got & kQuit) {
            seen_.quit = true;
            break;
        }
    }
    // Runs without the lock, and before ended is set, so a test that sees ended knows the
    // unregistering is over.
    link->Unregister();
    std::lock_guard g(lock_);
    seen_.ended = true;
}

bool TestPluginClient::Answered()
{
    std::lock_guard g(lock_);
    return known_;
}

bool TestPluginClient::Registered()
{
    std::lock_guard g(lock_);
    return known_ && result_ == plugport::ConnectResult::Ok;
}

plugport::ConnectResult TestPluginClient::Result()
{
    std::lock_guard g(lock_);
    return result_;
}

TestPluginClient::Seen TestPluginClient::Snapshot()
{
    std::lock_guard g(lock_);
    return seen_;
}

uint32_t TestPluginClient::Slot()
{
    std::lock_guard g(lock_);
    return slot_;
}

void TestPluginClient::Stop()
{
    if (task_)
        exec::Signal(task_, kQuit);
}

bool TestPluginClient::Join()
{
    if (!task_)
        return true;
    // On a timeout task_ is kept, so Join can be called again and the destructor still has its
    // task.
    if (!exec::JoinTask(task_, std::chrono::seconds(30)))
        return false;
    task_ = nullptr;
    return true;
}

} // namespace testsupport
