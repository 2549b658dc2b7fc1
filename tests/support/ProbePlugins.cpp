/*
 * For the lifetime of one object, points PluginPath at a drawer of StartProbe copies and lists
 * them, then frees the lists and restores the old path.
 */
#include "support/ProbePlugins.h"

#include "player/main/state/Config.h"
#include "player/main/commands/MenuLists.h"

namespace testsupport {

namespace fs = std::filesystem;

ProbePlugins::ProbePlugins(const fs::path &dir, std::initializer_list<const char *> names)
    : plugins_(dir / "Plugins"), records_(dir / "records"),
      probe_("TARNVALE_START_PROBE", (dir / "records").string()), savedPath_(Config.Texts.PluginPath)
{
    fs::create_directories(plugins_);
    fs::create_directories(records_);
    for (const char *name : names) {
        // Throws when the target exists, so names must not repeat within one dir.
        fs::copy_file(TestProgramPath("StartProbe"), plugins_ / name);
        fs::permissions(plugins_ / name, fs::perms::owner_all);
    }
    Config.Texts.PluginPath = plugins_.string();
    FreeMenuLists();
    ScanPluginDirectory();
}

ProbePlugins::~ProbePlugins()
{
    FreeMenuLists();
    Config.Texts.PluginPath = savedPath_;
}

} // namespace testsupport
