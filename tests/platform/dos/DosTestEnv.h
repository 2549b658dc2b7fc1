// Points ENV:, ENVARC:, T: and the assign table at a private directory and
// starts the dos state afresh; quits it again at the end.
#pragma once

#include "platform/dos/Dos.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <optional>
#include <string>

namespace dostest {

class DosTestEnv {
public:
    explicit DosTestEnv(const std::string &assigns = "", bool withRuntime = true)
        : config_("XDG_CONFIG_HOME", dir_ / "config"), runtime_("XDG_RUNTIME_DIR", dir_ / "run"),
          tmp_("TMPDIR", dir_ / "tmp"), assigns_("TARNVALE_ASSIGNS", assigns)
    {
        for (const char *sub : {"config", "run", "tmp"})
            std::filesystem::create_directories(dir_.Path() / sub);
        std::filesystem::permissions(dir_.Path() / "run", std::filesystem::perms::owner_all);
        if (!withRuntime)
            noRuntime_.emplace("XDG_RUNTIME_DIR", "");
        dos::DosQuit();
        dos::DosInit();
    }
    ~DosTestEnv() { dos::DosQuit(); }

    std::filesystem::path Root() const { return dir_.Path(); }
    std::filesystem::path EnvArc() const { return dir_.Path() / "config" / "tarnvale"; }

private:
    testsupport::TempDir dir_;
    testsupport::ScopedEnv config_, runtime_, tmp_, assigns_;
    std::optional<testsupport::ScopedEnv> noRuntime_;
};

} // namespace dostest
