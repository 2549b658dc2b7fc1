// A modal requester waits in the task that opened it; what the program
// registers as its modal service is served meanwhile, and the requester
// ends unanswered when the service says so.
#include "ReactionTestSupport.h"

#include "support/TestSupport.h"

#include <atomic>
#include <thread>

namespace {

using namespace reaction;

// Plays a requester from two threads: one blocks in OpenRequester while the test thread signals it
// and watches the atomics that the registered callbacks write. Serve counts its calls by kind and
// hands back gEnd, so the test decides when the requester ends. The atomics outlive a test, so
// each test resets them before it registers the service.
constexpr std::uint32_t kServed = exec::SIGBREAKF_CTRL_F;
std::atomic<int> gServed{0};
std::atomic<int> gTicks{0};
std::atomic<bool> gEnd{false};

std::uint32_t ServedSignals() noexcept { return kServed; }
// A call with no signals is a tick, one with kServed is a served signal, so no call raises both
// counts. Returning true ends the requester with the answer 0.
bool Serve(std::uint32_t got) noexcept
{
    if (got & kServed)
        ++gServed;
    if (got == 0)
        ++gTicks;
    return gEnd.load();
}

// Polled until the requester's window is listed. The state's lock is taken before a window's own.
bool QuestionShown()
{
    gui::GuiState &st = gui::State();
    std::lock_guard g(st.lock);
    for (auto &w : st.windows) {
        std::lock_guard wl(w->lock);
        if (w->title == "Question")
            return true;
    }
    return false;
}

class ModalServiceTest : public testsupport::ReactionFixture {
protected:
    void TearDown() override
    {
        // Unregistered before the base class takes the toolkit down, so that no later test is
        // served by these functions.
        SetModalService({});
        ReactionFixture::TearDown();
    }
};

TEST_F(ModalServiceTest, ARequesterServesWhatTheProgramRegistersAndEndsWhenItSays)
{
    gServed = 0;
    gTicks = 0;
    gEnd = false;
    testsupport::SetInteractiveRequesters(true);
    SetModalService({ServedSignals, Serve});
    Object *req = NewObject(ClassId::Requester,
                            {{REQ_TitleText, "Question"}, {REQ_BodyText, "Go on?"}, {REQ_GadgetText, "_Yes|_No"}});
    ASSERT_NE(req, nullptr);
    std::atomic<exec::Task *> task{nullptr};
    // -1 means OpenRequester has not returned, which keeps it apart from the 0 of an ended
    // requester.
    std::atomic<int> answer{-1};
    std::thread modal([&] {
        // Stored before the call that blocks, so it is set by the time the window shows and can be
        // signalled.
        task = exec::FindTask(nullptr);
        answer = OpenRequester(req, nullptr);
    });
    ASSERT_TRUE(testsupport::Eventually(QuestionShown));
    exec::Signal(task, kServed);
    ASSERT_TRUE(testsupport::Eventually([] { return gServed == 1; }));
    // Served, and still waiting for the user.
    EXPECT_EQ(answer, -1);
    // Set before the signal: the other way round, Serve could still read false, the requester
    // would wait on and the join would hang.
    gEnd = true;
    exec::Signal(task, kServed);
    modal.join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(gServed, 2);
    EXPECT_EQ(gTicks, 0);
    DisposeObject(req);
}

// With a tick, the program is served on time as well, with nothing come.
TEST_F(ModalServiceTest, ATickServesTheProgramWhileNothingComes)
{
    gServed = 0;
    gTicks = 0;
    gEnd = false;
    testsupport::SetInteractiveRequesters(true);
    // With a tick of 20 ms, the three ticks awaited below take about 60 ms.
    SetModalService({ServedSignals, Serve, std::chrono::milliseconds(20)});
    Object *req = NewObject(ClassId::Requester,
                            {{REQ_TitleText, "Question"}, {REQ_BodyText, "Go on?"}, {REQ_GadgetText, "_Yes|_No"}});
    ASSERT_NE(req, nullptr);
    std::atomic<int> answer{-1};
    std::thread modal([&] { answer = OpenRequester(req, nullptr); });
    ASSERT_TRUE(testsupport::Eventually(QuestionShown));
    EXPECT_TRUE(testsupport::Eventually([] { return gTicks >= 3; }));
    EXPECT_EQ(answer, -1);
    // No signal is needed here, as the next tick reads the flag.
    gEnd = true;
    modal.join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(gServed, 0);
    DisposeObject(req);
}

} // namespace
