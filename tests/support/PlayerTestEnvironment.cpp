/*
 * Registers a global GoogleTest environment that prepares the process before the first test. Its
 * SetUp installs the interfaces, the requester spy, the upcalls and the network streams. From then
 * on a requester call lands in SpyRequester, which returns the preset Answer.
 */
#include "support/PlayerTestEnvironment.h"

#include "player/main/state/PlayerInterface.h"
#include "player/reaction/SystemInterface.h"
#include "player/skin/SkinInterface.h"
#include "player/core/MainServices.h"
#include "player/main/program/PlayerUpcalls.h"
#include "player/playback/NetworkStream.h"

#include <gtest/gtest.h>

RequesterSpyRecord RequesterSpy;

namespace {

int32_t SpyRequester(std::string_view text, std::string_view buttons) noexcept
{
    ++RequesterSpy.Calls;
    // Copying the texts may throw, which must not leave a noexcept function; Calls is already
    // counted by then.
    try {
        RequesterSpy.LastText = std::string(text);
        RequesterSpy.LastButtons = std::string(buttons);
    } catch (...) {
    }
    return RequesterSpy.Answer;
}

} // namespace

void InstallRequesterSpy() noexcept
{
    RequesterSpy = RequesterSpyRecord{};
    SetRequesterHandler(SpyRequester);
    SetEasyRequesterHandler(SpyRequester);
}

namespace {

class PlayerTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        InstallInterfaces(&SkinnedInterface(), &SystemStyleInterface());
        InstallRequesterSpy();
        InstallPlayerUpcalls();
        InitNetworkStreams();
    }
};

// GoogleTest owns the object and deletes it.
[[maybe_unused]] ::testing::Environment *const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new PlayerTestEnvironment);

} // namespace
