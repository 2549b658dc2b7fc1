/*
 * Checks how an application registers, receives messages and asks for notifications, and how the
 * process environment decides whether a session bus is looked for. A registration yields an id,
 * and the port, the messages and the hidden state are reached through that id until it is
 * unregistered. The bus tests change environment variables, which belong to the whole process, so
 * they do it through scoped objects that put the old values back.
 */
#include "platform/application/Application.h"

#include "support/TestSupport.h"
#include "platform/exec/ExecDevices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(Application, RegistrationGivesAPortForItsMessages)
{
    ASSERT_TRUE(application::RegisterService());
    exec::Library *lib = exec::OpenLibrary(application::kLibraryName, 53);
    ASSERT_NE(lib, nullptr);
    // Version and revision are checked as one number: 53 * 1000 + 20 is version 53, revision 20.
    EXPECT_EQ(lib->lib_Version * 1000 + lib->lib_Revision, 53020);
    exec::CloseLibrary(lib);

    const uint32_t id = application::RegisterApplication("Tarnvale", {"tarnvale.player", "test", false});
    ASSERT_NE(id, 0u);
    exec::MsgPort *port = application::GetApplicationPort(id);
    ASSERT_NE(port, nullptr);
    for (uint32_t type : {application::APPLIBMT_Quit, application::APPLIBMT_Hide, 105u})
        EXPECT_TRUE(application::SendApplicationMessage(id, type));
    std::vector<uint32_t> got;
    while (exec::Message *m = exec::GetMsg(port)) {
        // The type is read before the reply, because a replied message belongs to its sender again
        // and may be gone.
        got.push_back(static_cast<application::ApplicationMessage *>(m)->type);
        exec::ReplyMsg(m);
    }
    EXPECT_EQ(got, (std::vector<uint32_t>{100, 102, 105}));

    EXPECT_FALSE(application::ApplicationHidden(id));
    application::SetApplicationHidden(id, true);
    EXPECT_TRUE(application::ApplicationHidden(id));

    // Messages left on the port are answered when the registration goes.
    EXPECT_TRUE(application::SendApplicationMessage(id, application::APPLIBMT_ToFront));
    application::UnregisterApplication(id);
    // The id is now stale. Lookups with it must fail quietly, and the hidden state set above must
    // not outlive the registration.
    EXPECT_EQ(application::GetApplicationPort(id), nullptr);
    EXPECT_FALSE(application::SendApplicationMessage(id, application::APPLIBMT_Quit));
    EXPECT_FALSE(application::ApplicationHidden(id));
}

TEST(Application, NotificationsNeedASessionBus)
{
    // Both an empty address and the "none" address mean that there is no bus. Notify has to report
    // false for them, for a registered id as well as for one that was never given out.
    for (const char *address : {"", application::kNoSessionBus}) {
        testsupport::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", address);
        const uint32_t id = application::RegisterApplication("Tarnvale", {});
        ASSERT_NE(id, 0u);
        EXPECT_FALSE(application::Notify(id, "Tarnvale", "Playing")) << address;
        EXPECT_FALSE(application::Notify(id + 1000, "Tarnvale", "Playing")) << address;
        application::UnregisterApplication(id);
    }
}

// Sets or removes a variable for a scope, and puts back what was there.
class ApplicationTestEnv {
public:
    // An empty optional removes the variable, while an empty string sets it to nothing; the bus
    // cases depend on that difference. The old value is copied first, since the pointer from
    // getenv may not survive the change.
    ApplicationTestEnv(const char *name, std::optional<std::string> value) : name_(name)
    {
        if (const char *old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ApplicationTestEnv()
    {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    // A copy would restore the variable a second time, perhaps after something else had changed
    // it.
    ApplicationTestEnv(const ApplicationTestEnv &) = delete;
    ApplicationTestEnv &operator=(const ApplicationTestEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A bus is named "none" only where no bus could be found or launched, so
// that libraries give up at once instead of forking a launcher; a named
// bus, a user bus in the runtime directory or a launcher on the path keep
// things as they are.
TEST(Application, ABusThatCannotBeHadIsNamedNone)
{
    testsupport::TempDir dir;
    const std::filesystem::path runtime = dir.Path() / "rt", tools = dir.Path() / "bin";
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(tools);
    // The system's own launcher, where one is installed, is always found.
    const bool systemLauncher = access("/usr/bin/dbus-launch", X_OK) == 0;
    // An expected nullopt means that the variable must still be unset after the call. The second
    // row shows that a variable set to an empty string counts as named and is left alone.
    const struct {
        const char *name;
        std::optional<std::string> address;
        bool userBus, launcherOnPath;
        std::optional<std::string> expected;
    } cases[] = {
        {"named bus", "unix:path=/run/user/1/bus", false, false, "unix:path=/run/user/1/bus"},
        {"named empty", "", false, false, ""},
        {"user bus", std::nullopt, true, false, std::nullopt},
        {"launcher on the path", std::nullopt, false, true, std::nullopt},
        {"nothing", std::nullopt, false, false,
         systemLauncher ? std::nullopt : std::optional<std::string>(application::kNoSessionBus)},
    };
    for (const auto &c : cases) {
        // The cases share both directories, so what an earlier row created has to go first;
        // removing a file that is not there is no error.
        std::filesystem::remove(runtime / "bus");
        std::filesystem::remove(tools / "dbus-launch");
        if (c.userBus)
            std::ofstream(runtime / "bus") << "";
        if (c.launcherOnPath) {
            std::ofstream(tools / "dbus-launch") << "#!/bin/sh\n";
            std::filesystem::permissions(tools / "dbus-launch", std::filesystem::perms::owner_all);
        }
        ApplicationTestEnv bus("DBUS_SESSION_BUS_ADDRESS", c.address);
        ApplicationTestEnv run("XDG_RUNTIME_DIR", runtime.string());
        // The search must get past a directory that does not exist and an empty entry before it
        // reaches the tools directory.
        ApplicationTestEnv path("PATH", "/nonexistent-dir::" + tools.string());
        application::SkipSessionBusLaunch();
        // Read while the scoped objects are alive, as their destructors put the old address back.
        const char *now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, c.expected) << c.name;
    }
}

// A station's title reaches the notification server as text: no link, no
// picture, no markup of any kind, and no control characters.
TEST(Application, TheNotificationBodyIsPlainText)
{
    // Every ampersand is escaped, even one that already starts an entity, so "&amp;" becomes
    // "&amp;amp;" and is displayed as it was typed. Escape and bell characters vanish but the
    // printable rest of their sequence stays, a newline is kept, a tab becomes a space, and UTF-8
    // bytes pass unchanged.
    const struct {
        const char *text;
        const char *body;
    } cases[] = {
        {"Artist - Song", "Artist - Song"},
        {"<a href=\"http://x/\">click</a>", "&lt;a href=&quot;http://x/&quot;&gt;click&lt;/a&gt;"},
        {"<img src='file:///etc/passwd'>", "&lt;img src=&apos;file:///etc/passwd&apos;&gt;"},
        {"Tom & Jerry &amp;", "Tom &amp; Jerry &amp;amp;"},
        {"\x1b[2Jclear\x1b]0;t\x07", "[2Jclear]0;t"},
        {"two\nlines\tand a tab", "two\nlines and a tab"},
        {"Caf\xc3\xa9", "Caf\xc3\xa9"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(application::NotifyBodyText(c.text), c.body) << c.text;
}

} // namespace
