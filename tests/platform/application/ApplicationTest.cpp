#include "platform/application/Application.h"

#include "support/TestSupport.h"
#include "platform/exec/ExecDevices.h"

#include <gtest/gtest.h>

namespace {

TEST(Application, RegistrationGivesAPortForItsMessages)
{
    ASSERT_TRUE(application::RegisterService());
    exec::Library *lib = exec::OpenLibrary(application::kLibraryName, 53);
    ASSERT_NE(lib, nullptr);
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
    EXPECT_EQ(application::GetApplicationPort(id), nullptr);
    EXPECT_FALSE(application::SendApplicationMessage(id, application::APPLIBMT_Quit));
    EXPECT_FALSE(application::ApplicationHidden(id));
}

TEST(Application, NotificationsNeedASessionBus)
{
    testsupport::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "");
    const uint32_t id = application::RegisterApplication("Tarnvale", {});
    ASSERT_NE(id, 0u);
    EXPECT_FALSE(application::Notify(id, "Tarnvale", "Playing"));
    EXPECT_FALSE(application::Notify(id + 1000, "Tarnvale", "Playing"));
    application::UnregisterApplication(id);
}

// A station's title reaches the notification server as text: no link, no
// picture, no markup of any kind, and no control characters.
TEST(Application, TheNotificationBodyIsPlainText)
{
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
