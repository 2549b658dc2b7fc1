// The skin tests' program watches the commands the skinned windows call for
// all its tests: none of them may open a real requester or load a list.
#include "support/CommandSpy.h"

#include <gtest/gtest.h>

namespace {

class CommandSpyWatch : public ::testing::Environment {
public:
    void SetUp() override { InstallCommandSpy(); }
    void TearDown() override { RemoveCommandSpy(); }
};

[[maybe_unused]] ::testing::Environment *const kWatch = ::testing::AddGlobalTestEnvironment(new CommandSpyWatch);

} // namespace
