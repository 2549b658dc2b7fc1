// The requester commands by which names reach the playlist, with the file
// requesters answered by script and the play task on null audio.
#include "PlaybackTestSupport.h"

#include "player/core/MainServices.h"
#include "player/main/commands/ListCommands.h"
#include "player/main/commands/OpeningCommands.h"
#include "player/main/tasks/Resources.h"
#include "player/main/commands/StartFiles.h"
#include "player/playback/PlayListFiles.h"
#include "platform/asl/AslInternal.h"
#include "platform/gui/GuiInternal.h"
#include "platform/gui/InputFunnel.h"
#include "platform/reaction/ReactionInternal.h"
#include "support/LoopbackServer.h"
#include "support/WindowSpy.h"
#include "support/ScriptedRequesters.h"

#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using playbacktest::PlaybackRun;

// Drives the open, add, load, save and URL commands from the requester's answer to the resulting
// playlist. A test scripts the answer first, then calls the command, then compares the paths in
// the list and checks that the player's own count and current index agree with it. File requesters
// return at once with the scripted answer, but the URL window is a real one that blocks its
// caller, so a second thread has to type into it. The requesters, the remembered texts and the
// playlist are shared state that the fixture resets around each test.
class OpeningCommands : public PlaybackRun {
protected:
    void SetUp() override
    {
        PlaybackRun::SetUp();
        testsupport::ResetAsl();
        // These texts remember the last drawer, list name and URLs between calls, so they must
        // start empty for the checks on what is remembered.
        ListFiles = ListFileTexts{};
        Opening = OpeningTexts{};
        Config.Texts.FilePath = dir_.Path().string();
        Config.Texts.FilePatternInUse = "#?";
        Resources.FilesRequester = MakeFilesRequester();
        asl::FileRequesterTags drawers;
        // Without a file part this requester can only answer with a drawer, as AddDirectoryRequest
        // needs.
        drawers.drawersOnly = true;
        Resources.DirectoryRequester = asl::AllocAslRequest(asl::ASL_FileRequest, drawers);
        ASSERT_NE(Resources.FilesRequester, nullptr);
        ASSERT_NE(Resources.DirectoryRequester, nullptr);
    }
    void TearDown() override
    {
        asl::FreeAslRequest(Resources.FilesRequester);
        asl::FreeAslRequest(Resources.DirectoryRequester);
        Resources.FilesRequester = Resources.DirectoryRequester = nullptr;
        testsupport::ResetAsl();
        // The entries are freed under the playlist lock and before the base fixture goes down,
        // since the list belongs to it.
        ObtainPlaylistLock();
        FreeAllEntries(*list_);
        ReleasePlaylistLock();
        PlaybackRun::TearDown();
    }
    std::string Wav(const std::string &name)
    {
        const fs::path path = dir_.Path() / name;
        // The name may contain drawers, as in "music/sub/c.wav", so they are made first.
        fs::create_directories(path.parent_path());
        playbacktest::WriteWav(path.string(), 22050, 1, 2205);
        return path.string();
    }
    std::string Text(const std::string &name, std::string_view bytes)
    {
        const fs::path path = dir_.Path() / name;
        fs::create_directories(path.parent_path());
        testsupport::WriteFile(path, bytes);
        return path.string();
    }
    std::vector<std::string> Paths()
    {
        // The paths are copied out under the lock, so the comparison can run after it is released.
        PlaylistHold hold;
        std::vector<std::string> paths;
        for (const EntryPtr &entry : list_->entries)
            paths.push_back(entry->path);
        return paths;
    }
    // The count the player keeps and the list's own agree.
    void ExpectCounted()
    {
        PlaylistHold hold;
        EXPECT_EQ(Playback.EntryCount, CountEntries(*list_));
        EXPECT_EQ(CurrentEntryIndex(*list_), Playback.CurrentIndex);
    }
    std::string Drawer() const { return dir_.Path().string(); }
};

TEST_F(OpeningCommands, OpenReplacesTheList)
{
    // The play task has to run, because the test expects the first entry to be opened and not only
    // listed.
    ASSERT_TRUE(StartPlayTask(Config.Current));
    const std::string old = Wav("old.wav");
    AddEntry(old);
    const std::string b = Wav("music/b.wav");
    const std::string a = Wav("music/a.wav");
    const std::string c = Wav("music/sub/c.wav");
    Text("music/notes.txt", "not music");
    // The entries are relative to the playlist file's own drawer, so "music/b.wav" is found as the
    // full path in b.
    const std::string list = Text("set.pls", "[playlist]\nFile1=music/b.wav\nFile2=music/a.wav\nNumberOfEntries=2\n");

    struct Case {
        const char *what;
        asl::AslAnswer answer;
        std::vector<std::string> paths;
    } cases[] = {
        // Several files: sorted by path; a drawer among them adds its tree.
        {"files", {true, Drawer() + "/music", {"b.wav", "a.wav", "sub"}, ""}, {a, b, c}},
        // One playlist file: its entries, in its order.
        {"playlist", {true, Drawer(), {"set.pls"}, ""}, {b, a}},
        // Only a drawer: its tree under the requester's pattern.
        {"drawer", {true, Drawer() + "/music", {}, "#?.wav"}, {c, a, b}},
    };
    // The cases build on each other: each one has to remove what the one before it left, and the
    // first has to remove old.wav.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        testsupport::ScriptAslAnswer(k.answer);
        EXPECT_TRUE(OpenFilesRequest());
        // In the drawer case the files of sub come before those beside it, which gives c, a, b.
        // The pattern keeps notes.txt out.
        EXPECT_EQ(Paths(), k.paths);
        EXPECT_EQ(Playback.CurrentIndex, 1u);
        EXPECT_EQ(PlayGlobals.EntryOpen, 1);
        ExpectCounted();
    }
    // Set by the playlist case and still there after the drawer case, which does not touch it.
    EXPECT_EQ(ListFiles.ListFileName, list);
    // A cancel changes nothing.
    testsupport::ScriptAslAnswer({false, {}, {}, {}});
    EXPECT_FALSE(OpenFilesRequest());
    EXPECT_EQ(Paths(), (std::vector<std::string>{c, a, b}));
}

TEST_F(OpeningCommands, OpenOfNothingLeavesNoCurrentEntry)
{
    fs::create_directories(dir_.Path() / "empty");
    AddEntry(Wav("old.wav"));
    Playback.CurrentIndex = 1;
    testsupport::ScriptAslAnswer({true, Drawer() + "/empty", {}, ""});
    // The command reports success because the requester was answered, even though nothing was
    // found. The old entry is gone all the same, and the index must drop to 0 with it.
    EXPECT_TRUE(OpenFilesRequest());
    EXPECT_TRUE(Paths().empty());
    EXPECT_EQ(Playback.CurrentIndex, 0u);
    ExpectCounted();
    // A file that does not exist adds no entry, so the list stays empty and without a current one.
    testsupport::ScriptAslAnswer({true, Drawer(), {"gone.wav"}, ""});
    EXPECT_TRUE(OpenFilesRequest());
    EXPECT_EQ(Playback.CurrentIndex, 0u);
    ExpectCounted();
    // The STREAM switch blocks it.
    Playback.StreamMode = 1;
    testsupport::ScriptAslAnswer({true, Drawer(), {"old.wav"}, ""});
    EXPECT_FALSE(OpenFilesRequest());
    Playback.StreamMode = 0;
}

TEST_F(OpeningCommands, AddFilesAndDirectoryExtendTheList)
{
    ASSERT_TRUE(StartPlayTask(Config.Current));
    const std::string a = Wav("a.wav");
    const std::string b = Wav("b.wav");
    const std::string x = Wav("more/x.wav");
    const std::string y = Wav("more/deeper/y.wav");
    Text("two.m3u", "#EXTM3U\nb.wav\na.wav\n");
    // Into an empty list with FileAutoPlay off: opened, not played.
    testsupport::ScriptAslAnswer({true, Drawer(), {"a.wav", "two.m3u"}, ""});
    AddFilesRequest();
    // a.wav comes first, then the two entries of two.m3u in its own order, b and a. The second a
    // is kept: duplicates are allowed.
    EXPECT_EQ(Paths(), (std::vector<std::string>{a, b, a}));
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    EXPECT_EQ(PlayGlobals.EntryOpen, 1);
    EXPECT_EQ(Playback.PlayState, 0u);
    ExpectCounted();
    // Into a list with entries: appended, the current entry left alone.
    Playback.CurrentIndex = 2;
    {
        PlaylistHold hold;
        SetCurrentEntry(*list_, 2);
    }
    testsupport::ScriptAslAnswer({true, Drawer() + "/more", {}, ""});
    AddDirectoryRequest();
    // The new entries follow the old three, and the deeper drawer's y comes before x, as when a
    // drawer is opened.
    EXPECT_EQ(Paths(), (std::vector<std::string>{a, b, a, y, x}));
    EXPECT_EQ(Playback.CurrentIndex, 2u);
    ExpectCounted();
}

TEST_F(OpeningCommands, AddingNothingToAnEmptyListSetsNoCurrentEntry)
{
    fs::create_directories(dir_.Path() / "empty");
    testsupport::ScriptAslAnswer({true, Drawer() + "/empty", {}, ""});
    AddDirectoryRequest();
    EXPECT_EQ(Playback.CurrentIndex, 0u);
    ExpectCounted();
    // A playlist file with only its header is valid but holds no entries, so it must not make
    // entry 1 current in an empty list.
    Text("nothing.m3u", "#EXTM3U\n");
    testsupport::ScriptAslAnswer({true, Drawer(), {"nothing.m3u"}, ""});
    AddFilesRequest();
    EXPECT_EQ(Playback.CurrentIndex, 0u);
    ExpectCounted();
}

TEST_F(OpeningCommands, PlaylistFileNamesForSaving)
{
    // For saving, .pls is added unless the name already ends in it in either case, so "x.m3u"
    // becomes "x.m3u.pls" and "X.PLS" stays. With an empty drawer the chosen name is taken as it
    // stands, and for loading nothing is added.
    const struct {
        const char *drawer;
        const char *chosen;
        bool forSaving;
        const char *name;
    } cases[] = {
        {"/lists", "x.m3u", true, "/lists/x.m3u.pls"}, {"/lists", "X.PLS", true, "/lists/X.PLS"},
        {"/lists", "list", true, "/lists/list.pls"},   {"", "a.b", true, "a.b"},
        {"/lists", "x.m3u", false, "/lists/x.m3u"},
    };
    for (const auto &c : cases) {
        testsupport::ScriptAslAnswer({true, c.drawer, {c.chosen}, ""});
        EXPECT_TRUE(AskPlaylistFile(c.forSaving)) << c.chosen;
        EXPECT_EQ(ListFiles.ListFileName, c.name) << c.chosen;
        EXPECT_EQ(ListFiles.LastDrawer, c.drawer);
        EXPECT_EQ(ListFiles.LastListName, c.chosen);
    }
    // The last request seen is the fifth case's, so what it offered as a start must be the fourth
    // case's choice.
    const asl::FileRequesterTags tags = testsupport::AslRequestsSeen().back();
    EXPECT_EQ(tags.titleText, "Select playlist file");
    EXPECT_EQ(tags.initialPattern, "#?.(PLS|M3U|PLAYLIST)");
    // It starts where the last one ended.
    EXPECT_EQ(tags.initialFile, "a.b");
    // Cancelled: no name.
    testsupport::ScriptAslAnswer({false, {}, {}, {}});
    EXPECT_FALSE(AskPlaylistFile(true));
    // A cancel also clears the name left by the last case, so a caller cannot go on with an old
    // one.
    EXPECT_TRUE(ListFiles.ListFileName.empty());
}

int32_t gRequesterCalls = 0;
std::string gWriteErrorText;
// Counts the calls and keeps the text, then answers 0 so that the command returns without a
// window.
int32_t CountRequester(std::string_view text, std::string_view) noexcept
{
    ++gRequesterCalls;
    gWriteErrorText = std::string(text);
    return 0;
}

TEST_F(OpeningCommands, SaveAndLoadAPlaylistFile)
{
    const std::string a = Wav("a.wav");
    const std::string b = Wav("b.wav");
    AddEntry(a);
    AddEntry(b);
    testsupport::ScriptAslAnswer({true, Drawer(), {"saved"}, ""});
    EXPECT_TRUE(SavePlaylistAs());
    // "saved" was chosen without an ending, so the file on disk has .pls added.
    const std::string saved = Drawer() + "/saved.pls";
    EXPECT_EQ(ListFiles.ListFileName, saved);
    EXPECT_NE(testsupport::ReadFile(saved).find("NumberOfEntries=2"), std::string::npos);
    // Saved again without a requester.
    EXPECT_TRUE(SavePlaylist());
    // The requests were reset in SetUp, so exactly one means that only SavePlaylistAs asked and
    // SavePlaylist used the stored name.
    EXPECT_TRUE(testsupport::AslRequestsSeen().size() == 1);

    // Append, then replace.
    testsupport::ScriptAslAnswer({true, Drawer(), {"saved.pls"}, ""});
    LoadPlaylistRequest(false);
    EXPECT_EQ(Paths(), (std::vector<std::string>{a, b, a, b}));
    ExpectCounted();
    testsupport::ScriptAslAnswer({true, Drawer(), {"saved.pls"}, ""});
    LoadPlaylistRequest(true);
    // After the append the list held four entries. With true they are replaced by the file's two,
    // and the first becomes current.
    EXPECT_EQ(Paths(), (std::vector<std::string>{a, b}));
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    ExpectCounted();

    // A file that cannot be written says so and answers the requester.
    SetRequesterHandler(CountRequester);
    // The drawer does not exist, so the file cannot be created and the error path is taken.
    testsupport::ScriptAslAnswer({true, Drawer() + "/no such drawer", {"x.pls"}, ""});
    EXPECT_FALSE(SavePlaylistAs());
    SetRequesterHandler(nullptr);
    EXPECT_EQ(gRequesterCalls, 1);
    EXPECT_EQ(gWriteErrorText, "Error writing to playlist file!");
}

// The URL window once it is open (from another thread than its owner's).
gui::Window *WaitForUrlWindow()
{
    gui::Window *found = nullptr;
    (void)testsupport::Eventually([&] {
        // The window list belongs to the window layer and changes on another thread, so it is only
        // walked under the lock. The pointer is used after the lock is released, which works
        // because the window stays open until a key closes it. Null means that no such window
        // appeared in time.
        std::lock_guard hold(gui::State().lock);
        for (const std::shared_ptr<gui::Window> &w : gui::State().windows)
            if (w->title == "Enter URL" && !w->closed)
                found = w.get();
        return found != nullptr;
    });
    return found;
}

// Types the raw keys into the URL window, each pressed and released.
std::thread TypeIntoUrlWindow(std::vector<uint16_t> keys)
{
    // The keys are copied into the thread, since the parameter is gone by the time they are typed.
    return std::thread([keys] {
        gui::Window *window = WaitForUrlWindow();
        // A failed ASSERT only leaves this thread's function. The caller still has to join the
        // thread.
        ASSERT_NE(window, nullptr);
        for (uint16_t key : keys) {
            gui::PostRawKey(window, key, true);
            gui::PostRawKey(window, key, false);
        }
    });
}

constexpr uint16_t kKeyX = 0x32, kKeyReturn = 0x44, kKeyEscape = 0x45;

// The URL window's tests start the window layer and end it again.
class UrlRequester : public OpeningCommands {
protected:
    void SetUp() override
    {
        OpeningCommands::SetUp();
        ASSERT_TRUE(gui::GuiInit());
    }
    void TearDown() override
    {
        gui::GuiQuit();
        OpeningCommands::TearDown();
    }
};

TEST_F(UrlRequester, TheUrlRequesterKeepsItsTextAndThePause)
{
    Opening.OpenUrlText = "http://h/a";
    Playback.PlayState = kPlayPaused;
    // The typing thread must start first: OpenUrl returns only once the window is closed, and that
    // takes the Escape from the other thread.
    std::thread typing = TypeIntoUrlWindow({kKeyX, kKeyEscape});
    OpenUrl();
    typing.join();
    EXPECT_EQ(Playback.PlayState, kPlayPaused);
    EXPECT_TRUE(Paths().empty());
    // The cancelled text is the next one's start.
    EXPECT_EQ(Opening.OpenUrlText.size(), 11u);
    EXPECT_NE(Opening.OpenUrlText.find('x'), std::string::npos);

    Playback.PlayState = kPlayStopped;
    Opening.OpenUrlText = "http://h/station";
    // Return alone accepts the text that the window opened with.
    typing = TypeIntoUrlWindow({kKeyReturn});
    OpenUrl();
    typing.join();
    EXPECT_EQ(Paths(), (std::vector<std::string>{"http://h/station"}));
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    ExpectCounted();
}

// "URL" in the window's font, dark on light, found in the window's picture.
bool ShowsUrlLabel(gui::Window *window)
{
    // The word is drawn with the window's own font and size, because the search compares pixel by
    // pixel and another size would never match.
    gui::TextFont *font = reaction::OpenStyleFont({"DejaVuSans.font", reaction::style::kFontSize, 0, 0});
    if (!font)
        return false;
    const std::int32_t w = gui::FontTextLength(font, "URL"), h = font->ySize;
    gui::BitMapPtr word = gui::AllocBitMap(w, h, 32, gui::BMF_CLEAR, nullptr);
    gui::RastPortPtr rp = word ? gui::CreateRastPort(word.get()) : nullptr;
    bool found = false;
    if (rp) {
        gui::SetAPenColor(rp.get(), 0xFFFFFFFF);
        gui::RectFill(rp.get(), 0, 0, w - 1, h - 1);
        gui::SetFont(rp.get(), font);
        gui::SetAPenColor(rp.get(), 0xFF000000);
        gui::SetDrMd(rp.get(), gui::JAM1);
        gui::Move(rp.get(), 0, font->baseline);
        gui::Text(rp.get(), "URL");
        // Brightness from 0 to 255 with weights of 3, 6 and 1 tenths for red, green and blue:
        // white gives 2550 / 10 = 255 and black gives 0.
        auto luma = [](gui::Argb c) { return ((c >> 16 & 0xFF) * 3 + (c >> 8 & 0xFF) * 6 + (c & 0xFF)) / 10; };
        const gui::WindowBox box = gui::GetWindowBox(window);
        // The window is read once, row by row, so the pixel at x, y is at y * width + x. The
        // search below reads many pixels again and again and would be slow on the window itself.
        std::vector<gui::Argb> picture;
        for (std::int32_t y = 0; y < box.height; ++y)
            for (std::int32_t x = 0; x < box.width; ++x)
                picture.push_back(gui::ReadPixelColour(gui::WindowRastPort(window), x, y));
        // Tries each place where the whole word still fits in the window, and stops at the first
        // match.
        for (std::int32_t top = 0; top + h <= box.height && !found; ++top)
            for (std::int32_t left = 0; left + w <= box.width && !found; ++left) {
                bool all = true;
                for (std::int32_t y = 0; y < h && all; ++y)
                    for (std::int32_t x = 0; x < w && all; ++x) {
                        const unsigned ink = luma(gui::ReadPixelColour(rp.get(), x, y));
                        const unsigned there = luma(picture[std::size_t((top + y) * box.width + left + x)]);
                        // Dark strokes must be dark in the window and clear background must be
                        // light, with loose limits because the window's colours need not be pure
                        // black and white. Pixels between 0x40 and 0xF0 are the smoothed edges and
                        // are not compared.
                        if (ink < 0x40)
                            all = there < 0x80;
                        else if (ink > 0xF0)
                            all = there > 0x90;
                    }
                found = all;
            }
    }
    gui::CloseFont(font);
    return found;
}

// Where the window manager shows no title (twm gives these windows none),
// the window itself says what it asks for.
TEST_F(UrlRequester, TheWindowSaysItAsksForAUrl)
{
    Opening.OpenUrlText = "";
    bool shown = false;
    std::thread look([&] {
        gui::Window *window = WaitForUrlWindow();
        ASSERT_NE(window, nullptr);
        // The window may be listed before its contents are drawn, so the search is repeated for up
        // to ten seconds.
        shown = testsupport::Eventually([&] { return ShowsUrlLabel(window); }, std::chrono::seconds(10));
        // Sent whether or not the label was found, since OpenUrl on the main thread waits for the
        // window to close.
        gui::PostRawKey(window, kKeyEscape, true);
        gui::PostRawKey(window, kKeyEscape, false);
    });
    OpenUrl();
    look.join();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(Paths().empty());
}

TEST_F(UrlRequester, AddUrlOfAPlaylistExtendsTheList)
{
    RemoveWindowSpy();
    // The reply mixes two stream addresses with a local path and a script name, to show which
    // entries a playlist from the network may add.
    testsupport::LoopbackServer server([](testsupport::ServerConnection &c) {
        if (!c.ReadRequest().empty())
            (void)c.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\n\r\n"
                         "#EXTM3U\nhttp://h/one\n/home/me/local.mp3\nhttp://h/two\nrun.rexx\n");
    });
    const std::string a = Wav("a.wav");
    AddEntry(a);
    // Entry 1 is made current in both places, so the checks below can show that adding leaves it
    // alone.
    Playback.CurrentIndex = 1;
    {
        PlaylistHold hold;
        SetCurrentEntry(*list_, 1);
    }
    Opening.AddUrlText = server.Url("radio.m3u");
    std::thread typing = TypeIntoUrlWindow({kKeyReturn});
    AddUrl();
    typing.join();
    // Only the two addresses are appended. The local file and run.rexx are dropped, and the
    // playlist's own address does not become an entry.
    EXPECT_EQ(Paths(), (std::vector<std::string>{a, "http://h/one", "http://h/two"}));
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    ExpectCounted();
    // The spy was taken out for this test only, so it is put back for those that follow.
    InstallWindowSpy();
}

} // namespace
