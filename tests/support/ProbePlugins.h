// A PluginPath of copies of the StartProbe program under the names given,
// listed for the Plugins menu while it lives: each copy, once started,
// records its argument vector and standard input in records()/<name>.
#pragma once

#include "support/TestSupport.h"

#include <filesystem>
#include <initializer_list>
#include <string>

namespace testsupport {

class ProbePlugins {
public:
    ProbePlugins(const std::filesystem::path &dir, std::initializer_list<const char *> names);
    ~ProbePlugins();
    ProbePlugins(const ProbePlugins &) = delete;
    ProbePlugins &operator=(const ProbePlugins &) = delete;

    const std::filesystem::path &Drawer() const { return plugins_; }
    const std::filesystem::path &Records() const { return records_; }

private:
    std::filesystem::path plugins_, records_;
    ScopedEnv probe_;
    std::string savedPath_;
};

} // namespace testsupport
