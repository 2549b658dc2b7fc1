// The window manager the Xvfb tests run under (support/XvfbSupport.h):
// once it is there, a window mapped at once, as a test's first window is,
// is managed. Skipped where Xvfb or the window manager is not installed.
#include "support/RequiredTools.h"
#include "support/TestSupport.h"
#include "support/XvfbSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

TEST(XvfbWindowManager, TakesAWindowMappedAsSoonAsItIsThere)
{
    testsupport::XvfbSession x;
    if (x.Display().empty())
        TARNVALE_MISSING(x.Missing());
    testsupport::WindowManager wm;
    if (!wm.Missing().empty())
        TARNVALE_MISSING(wm.Missing());
    const std::string wait = std::to_string(testsupport::HangLimit(std::chrono::milliseconds(10000)).count());
    EXPECT_EQ(testsupport::RunToEnd({testsupport::TestProgramPath("XProbe"), "managed", wait}), "MANAGED\n");
}

} // namespace
