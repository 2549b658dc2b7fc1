/*
 * Loads plugin libraries from disk and asks them for interfaces by name and version. One test
 * follows a library that works from opening through lookup to moving its handle. The other covers
 * a library with no entry point, a file that is not a library and a path that does not exist.
 */
#include "platform/plugins/Plugins.h"
#include "shared/TNPlug.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST(Plugins, OpensLibraryAndFindsInterfaceByNameAndVersion)
{
    std::string error;
    plugins::Library lib = plugins::OpenLibrary(std::string(TARNVALE_BUILD_DIR) + "/bin/Plugins/RawPcm.tnplug", error);
    ASSERT_TRUE(lib) << error;
    auto *iface = static_cast<const TNPlugInterface *>(plugins::GetInterface(lib, "main", 1));
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->version, TNPLUG_INTERFACE_VERSION);
    ASSERT_NE(iface->Info(TNPLUG_INFO_QUERY), nullptr);
    EXPECT_STREQ(iface->Info(TNPLUG_INFO_QUERY)->name, "RawPcm");
    // Name and version must both match: "main" fails at version 2, and version 1 fails under
    // another name.
    EXPECT_EQ(plugins::GetInterface(lib, "main", 2), nullptr);
    EXPECT_EQ(plugins::GetInterface(lib, "other", 1), nullptr);

    plugins::Library moved = std::move(lib);
    EXPECT_FALSE(lib);
    EXPECT_NE(plugins::GetInterface(moved, "main", 1), nullptr);
}

TEST(Plugins, MissingEntryPointAndNonLibraries)
{
    std::string error;
    // Opening succeeds here; the lack of an interface shows only at GetInterface, as null.
    plugins::Library none = plugins::OpenLibrary(testsupport::TestProgramPath("tnplugs/NoInterface.tnplug"), error);
    ASSERT_TRUE(none) << error;
    EXPECT_EQ(plugins::GetInterface(none, "main", 1), nullptr);

    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "Text.tnplug", "not a library");
    plugins::Library text = plugins::OpenLibrary(dir / "Text.tnplug", error);
    EXPECT_FALSE(text);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(plugins::GetInterface(text, "main", 1), nullptr);
    plugins::Library missing = plugins::OpenLibrary(dir / "Missing.tnplug", error);
    EXPECT_FALSE(missing);
}
