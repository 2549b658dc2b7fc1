// The real player with an XDG_RUNTIME_DIR it cannot use (missing, a plain
// file, read-only, another user's as after su): it once ended at start with
// code 20; now it falls back, as when the variable is unset, to the private
// folder that rx finds too, and plays.
#include "PlayerProgramSupport.h"

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct RuntimeFolderRow {
    const char *what;
    void (*make)(const fs::path &at);
};

const RuntimeFolderRow kRuntimeFolderRows[] = {
    {"Missing", [](const fs::path &) {}},
    {"PlainFile", [](const fs::path &at) { testsupport::WriteFile(at, "x"); }},
    // Read-only by its mode: passed over by root too, who could write it.
    {"ReadOnly",
     [](const fs::path &at) {
         fs::create_directory(at);
         ::chmod(at.c_str(), 0500);
     }},
    {"AnotherUsers",
     [](const fs::path &at) {
         fs::create_directory(at);
         ::chmod(at.c_str(), 0700);
         (void)::chown(at.c_str(), 65534, 65534);
     }},
};

class RuntimeFolderProgramTest : public playerprogram::PlayerProgramFixture,
                                 public testing::WithParamInterface<RuntimeFolderRow> {};

TEST_P(RuntimeFolderProgramTest, AnUnusableRuntimeFolderFallsBackAndThePlayerPlays)
{
    const RuntimeFolderRow &row = GetParam();
    if (std::string_view(row.what) == "AnotherUsers" && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder away; ReadOnly stands for it";
    const fs::path unusable = root_.Path() / "session";
    row.make(unusable);
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", unusable.string());
    // ENV: is made in the private folder from ENVARC:: the settings are
    // found there, not a first start.
    fs::create_directories(EnvarcSettings().parent_path());
    testsupport::WriteFile(EnvarcSettings(), FirstStartSettingsText());
    const fs::path song = Work() / "song.wav";
    testsupport::WriteWav(song, 44100, 2, std::vector<int16_t>(44100 * 2 * 60, 0));

    auto player = Start({song.string()});
    // The test, as rx, looks for the port by the same rules.
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    EXPECT_TRUE(testsupport::Eventually([&] {
        const std::optional<exec::PortReply> status = PortAnswer("STATUS", 20s);
        return status && status->result == "PLAY";
    })) << player->Err();
    const auto [code, name] = Rx("TARNVALE", "GETFILENAME");
    EXPECT_EQ(code, 0);
    EXPECT_NE(name.find(song.string()), std::string::npos) << name;
    const fs::path fallback = Temp() / ("tarnvale-" + std::to_string(::geteuid()));
    EXPECT_TRUE(fs::exists(fallback / "ports")) << player->Err();
    const std::string told = "Tarnvale: XDG_RUNTIME_DIR " + unusable.string() + " cannot be used (";
    EXPECT_NE(player->Err().find(told), std::string::npos) << player->Err();
    EXPECT_NE(player->Err().find(fallback.string() + " serves instead"), std::string::npos) << player->Err();
    std::error_code ec;
    EXPECT_FALSE(fs::exists(unusable / "tarnvale", ec));
    EXPECT_EQ(Rx("TARNVALE", "QUIT").first, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
    ::chmod(unusable.c_str(), 0700);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RuntimeFolderProgramTest, testing::ValuesIn(kRuntimeFolderRows),
                         [](const testing::TestParamInfo<RuntimeFolderRow> &info) { return info.param.what; });

} // namespace
