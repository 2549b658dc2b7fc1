// The class set: opened in order, the ARexx class optional, closed in
// reverse after any partial open, and twice.
#include "player/main/state/PlayerInterface.h"
#include "player/reaction/SystemWindows.h"
#include "player/skin/SkinServices.h"
#include "player/reaction/ReActionClasses.h"
#include "platform/reaction/ReactionInternal.h"
#include "support/PlatformSeams.h"

#include <gtest/gtest.h>

namespace {

using reaction::ClassId;
// The widget set's classes in the order of the set.
constexpr ClassId kOrder[kReActionClassCount] = {
    ClassId::Window, ClassId::Requester, ClassId::Arexx,  ClassId::Layout,     ClassId::Space,
    ClassId::Label,  ClassId::Bitmap,    ClassId::Button, ClassId::CheckBox,   ClassId::Slider,
    ClassId::String, ClassId::TextEditor, ClassId::Chooser, ClassId::Scroller, ClassId::ListBrowser,
};

// Counts are looked up by class id, so index i here must name the same class as index i in
// ReActionClasses.
int Opens(std::size_t index) { return testsupport::ClassOpenCount(kOrder[index]); }

// Each case hides at most one class, opens the set, compares the recorded bases with the open
// counts, then closes twice and expects the counts back at their starting values.
TEST(ReActionClasses, InjectedFailures)
{
    struct Case {
        const char *missing;
        int result;
        // Classes open in kOrder, so a required one that fails leaves just those before it: layout
        // is at index 3, which leaves Window, Requester and Arexx, hence 3. A missing arexx.class
        // is skipped and the rest still open.
        std::size_t opened; // classes left open after the failure
    } cases[] = {
        {nullptr, 1, kReActionClassCount},
        {"arexx.class", 1, kReActionClassCount - 1},
        {"gadgets/listbrowser.gadget", 0, kReActionClassCount - 1},
        {"gadgets/layout.gadget", 0, 3},
        {"window.class", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.missing ? c.missing : "none");
        // Open counts are compared with this snapshot rather than with zero, so opens made before
        // the case do not matter.
        std::array<int, kReActionClassCount> before{};
        for (std::size_t i = 0; i < kReActionClassCount; ++i)
            before[i] = Opens(i);
        if (c.missing)
            testsupport::SetClassAvailable(c.missing, false);
        // A mismatch here does not end the test, so the closing and the restoring of availability
        // below still run.
        EXPECT_EQ(OpenReActionClasses(52), c.result);
        std::size_t open = 0;
        for (std::size_t i = 0; i < kReActionClassCount; ++i) {
            const bool isOpen = ReActionClasses.bases[i] != nullptr;
            EXPECT_EQ(isOpen, ReActionClasses.classes[i] != nullptr) << i;
            open += isOpen ? 1 : 0;
            EXPECT_EQ(Opens(i), before[i] + (isOpen ? 1 : 0)) << ReActionClassName(i);
        }
        EXPECT_EQ(open, c.opened);
        // Needed even when the open returned 0, because a partial open keeps its earlier classes
        // until this call.
        CloseReActionClasses();
        for (std::size_t i = 0; i < kReActionClassCount; ++i) {
            EXPECT_EQ(ReActionClasses.bases[i], nullptr);
            EXPECT_EQ(Opens(i), before[i]) << "released: " << ReActionClassName(i);
        }
        // A second close releases nothing.
        CloseReActionClasses();
        for (std::size_t i = 0; i < kReActionClassCount; ++i)
            EXPECT_EQ(Opens(i), before[i]);
        // Availability outlasts the loop pass; without this the next case would run with two
        // classes missing.
        if (c.missing)
            testsupport::SetClassAvailable(c.missing, true);
    }
    // A version above ours opens nothing.
    EXPECT_EQ(OpenReActionClasses(reaction::kClassVersion + 1), 0);
    CloseReActionClasses();
}

} // namespace
