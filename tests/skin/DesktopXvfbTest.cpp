// The player on a real X display with a window manager (Xvfb and twm),
// looked at from outside with xdotool and xprop as a desktop sees it: what
// its windows tell the window manager, where they stay when it restarts
// five times while the player plays, and the boxes the player saves.
// Skipped where Xvfb, twm, xdotool or xprop are not installed, failed so
// in CI.
#include "main/PlayerProgramSupport.h"

#include "support/XvfbSupport.h"

#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace playerprogram;

constexpr const char *kClass = "Tarnvale";
constexpr const char *kTools[] = {"/usr/bin/twm", "/usr/bin/xdotool", "/usr/bin/xprop", "/usr/bin/xwininfo",
                                  "/usr/bin/sox"};

struct Box {
    int left = 0, top = 0;
    bool operator==(const Box &) const = default;
};

class DesktopXvfbTest : public PlayerProgramFixture {
protected:
    void SetUp() override
    {
        PlayerProgramFixture::SetUp();
        if (IsSkipped())
            return;
        for (const char *tool : kTools)
            if (access(tool, X_OK) != 0)
                TARNVALE_MISSING(std::string(tool) + " (not installed)");
        x_.emplace("1024x768x24");
        if (x_->Display().empty())
            TARNVALE_MISSING(x_->Missing());
        // Windows go where they ask to be, without a click to place them;
        // fonts that every X server has.
        std::string rc = "RandomPlacement\nUsePPosition \"on\"\nNoGrabServer\n";
        for (const char *font : {"TitleFont", "ResizeFont", "MenuFont", "IconFont", "IconManagerFont"})
            rc += std::string(font) + " \"fixed\"\n";
        testsupport::WriteFile(Work() / "twmrc", rc);
    }

    void StartWindowManager()
    {
        wm_ = std::make_unique<testsupport::Child>(
            std::vector<std::string>{"/usr/bin/env", "LANG=C", "/usr/bin/twm", "-f", (Work() / "twmrc").string()},
            false);
    }

    void WriteSettings(const std::string &text)
    {
        WriteStartSettings("[Tarnvale Config File]\n" + text);
    }
    std::string SavedSettings() const
    {
        return testsupport::ReadFile(root_.Path() / "cfg" / "tarnvale" / "Tarnvale.prefs");
    }
    static int SavedNumber(const std::string &text, const std::string &key)
    {
        const std::size_t at = text.find("\n" + key + " = ");
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size() + 4);
    }

    // The player's mapped top-level windows: id and name.
    std::map<std::string, std::string> Windows()
    {
        std::map<std::string, std::string> named;
        // By class: the window manager's frames around them have none.
        std::istringstream ids(testsupport::RunToEnd(
            {"/usr/bin/xdotool", "search", "--onlyvisible", "--classname", "^" + std::string(kClass) + "$"}));
        for (std::string id; std::getline(ids, id);) {
            std::string name = testsupport::RunToEnd({"/usr/bin/xdotool", "getwindowname", id});
            if (!name.empty() && name.back() == '\n')
                name.pop_back();
            named[id] = name;
        }
        return named;
    }
    // The window's own place on the screen (not its frame's), as xwininfo
    // gives it (xdotool adds the window's place in its frame once more).
    static Box Place(const std::string &id)
    {
        const std::string text = testsupport::RunToEnd({"/usr/bin/xwininfo", "-id", id});
        Box b{-1, -1};
        if (const std::size_t at = text.find("Absolute upper-left X:"); at != std::string::npos)
            b.left = std::atoi(text.c_str() + at + 22);
        if (const std::size_t at = text.find("Absolute upper-left Y:"); at != std::string::npos)
            b.top = std::atoi(text.c_str() + at + 22);
        return b;
    }
    // A window's xwininfo figure ("Width:", "Relative upper-left X:"...).
    static int Figure(const std::string &id, const std::string &label)
    {
        const std::string text = testsupport::RunToEnd({"/usr/bin/xwininfo", "-id", id});
        const std::size_t at = text.find(label);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
    }
    static std::string Parent(const std::string &id)
    {
        const std::string tree = testsupport::RunToEnd({"/usr/bin/xwininfo", "-children", "-id", id});
        const std::size_t at = tree.find("Parent window id:");
        if (at == std::string::npos)
            return {};
        std::istringstream line(tree.substr(at + 17));
        std::string parent;
        line >> parent;
        return parent;
    }
    static std::string Property(const std::string &id, const std::string &name)
    {
        return testsupport::RunToEnd({"/usr/bin/xprop", "-id", id, name});
    }
    // xdotool's --sync waits for the pointer to move: 15 s in vain when it
    // is there already (a start before this one left it there).
    static void MovePointer(int x, int y)
    {
        const std::string at = testsupport::RunToEnd({"/usr/bin/xdotool", "getmouselocation", "--shell"});
        if (at.rfind("X=" + std::to_string(x) + "\nY=" + std::to_string(y) + "\n", 0) == 0)
            return;
        testsupport::RunToEnd({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
    }
    // Waits until the window manager has framed every one of the windows
    // (their parent is no longer the root).
    bool Framed(const std::map<std::string, std::string> &windows)
    {
        for (const auto &[id, name] : windows) {
            const std::string tree = testsupport::RunToEnd({"/usr/bin/xwininfo", "-children", "-id", id});
            const std::size_t at = tree.find("Parent window id:");
            if (at == std::string::npos)
                return false;
            const std::string parent = tree.substr(at, tree.find('\n', at) - at);
            if (parent.find("(the root window)") != std::string::npos)
                return false;
        }
        return true;
    }

    // Waits for the skinned windows as they stay: SDL makes a window again
    // when its shape comes after it showed, so one found before that goes
    // away under the test. The one made for the shape is shaped from the
    // start; the main window and the equalizer get a shape (a whole one
    // without a region in the skin), the playlist none.
    std::size_t ShapedCount(const std::map<std::string, std::string> &windows)
    {
        std::size_t shaped = 0;
        for (const auto &[id, name] : windows) {
            const std::string shape = testsupport::RunToEnd({"/usr/bin/xwininfo", "-shape", "-id", id});
            shaped += shape.find("Map State:") != std::string::npos &&
                      shape.find("No window shape defined") == std::string::npos;
        }
        return shaped;
    }
    bool Shaped(const std::map<std::string, std::string> &windows) { return ShapedCount(windows) == windows.size(); }

    bool Showing(const std::string &name)
    {
        for (const auto &[id, shown] : Windows())
            if (shown == name)
                return true;
        return false;
    }
    // STATUS answered within the limit: its result, or "(no answer)".
    static std::string StatusWithin(std::chrono::seconds limit)
    {
        exec::PortReply reply;
        if (rexx::SendRexxCommand("TARNVALE", "STATUS", reply, limit) != exec::PortCallResult::Ok)
            return "(no answer)";
        return reply.result;
    }
    // The player in one style, its main window alone at 100,120 under the
    // window manager, playing a long tone. Into a WAV file (wav not empty)
    // it plays as fast as the file takes it and may have played the whole
    // tone by the time the windows are framed.
    std::unique_ptr<Program> StartPlayingTone(bool skinned, const fs::path &wav = {})
    {
        const std::string tone = (Work() / "tone.wav").string();
        EXPECT_EQ(std::system(("sox -n -r 44100 -c 2 " + tone + " synth 120 sine 440 vol 0.1").c_str()), 0);
        WriteSettings(std::string("SkinDisplay = ") + (skinned ? "TRUE" : "FALSE") +
                      "\nShowEQ = FALSE\nShowPL = FALSE\nMainWinX = 100\nMainWinY = 120\n");
        StartWindowManager();
        std::unique_ptr<Program> player = Start({tone});
        std::map<std::string, std::string> windows;
        EXPECT_TRUE(testsupport::Eventually(
            [&] { return (windows = Windows()).size() >= 1 && Framed(windows) && (!skinned || Shaped(windows)); },
            120s))
            << player->Err();
        const auto playedWhole = [&wav] {
            std::error_code error;
            return !wav.empty() && fs::file_size(wav, error) >= 44 + 120 * 44100 * 4 && !error;
        };
        EXPECT_TRUE(testsupport::Eventually([&] { return Send("STATUS").result == "PLAY" || playedWhole(); }, 60s));
        return player;
    }
    // A command sent with rx, its answer not waited for.
    std::unique_ptr<Program> RxLater(const std::string &command, const std::string &name)
    {
        return std::make_unique<Program>(std::vector<std::string>{kRx, "TARNVALE", command}, Work(), name);
    }
    // While a requester is open: a query is answered; PAUSE waits for the
    // requester to go (its rx is returned, still waiting).
    std::unique_ptr<Program> ExpectQueriesAnsweredAndPauseHeld(Program &player)
    {
        EXPECT_EQ(StatusWithin(20s), "PLAY") << player.Err();
        std::unique_ptr<Program> pause = RxLater("PAUSE", "rx-pause");
        EXPECT_EQ(StatusWithin(20s), "PLAY");
        EXPECT_EQ(pause->Wait(1s), -1) << "PAUSE answered while the requester was open";
        return pause;
    }
    // The system style's Open URL requester, opened with its key.
    void OpenUrlRequester(Program &player)
    {
        MovePointer(200, 170);
        testsupport::RunToEnd({"/usr/bin/xdotool", "key", "super+u"});
        ASSERT_TRUE(testsupport::Eventually([&] { return Showing("Enter URL"); }, 60s)) << player.Err();
    }
    void CancelUrlRequester()
    {
        for (const auto &[id, name] : Windows())
            if (name == "Enter URL") {
                const Box at = Place(id);
                MovePointer(at.left + 20, at.top + 10);
            }
        testsupport::RunToEnd({"/usr/bin/xdotool", "key", "Escape"});
        ASSERT_TRUE(testsupport::Eventually([&] { return !Showing("Enter URL"); }, 60s));
    }
    // Once the requester has gone, the held PAUSE has run, and commands run.
    void ExpectHeldPauseRan(Program &pause)
    {
        EXPECT_EQ(pause.Wait(), 0);
        EXPECT_EQ(StatusWithin(20s), "PAUSE");
        EXPECT_EQ(Send("PLAY").rc, 0);
        ASSERT_TRUE(testsupport::Eventually([&] { return Send("STATUS").result == "PLAY"; }, 30s));
    }
    // What the WAV sink has written; nothing before its first block (PLAY
    // is shown as the start is sent, before the output opens).
    static std::uintmax_t WrittenTo(const fs::path &wav)
    {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(wav, error);
        return error ? 0 : size;
    }
    // The loudest sample of the last second the WAV sink wrote.
    static int LastSecondPeak(const fs::path &wav)
    {
        const std::size_t offset = testsupport::WavDataOffset(wav);
        std::error_code error;
        const std::size_t size = fs::file_size(wav, error);
        if (error || offset == 0 || size < offset + 44100 * 4)
            return -1;
        std::vector<int16_t> samples(44100 * 2);
        std::ifstream in(wav, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(size - 44100 * 4));
        in.read(reinterpret_cast<char *>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
        return testsupport::Peak(samples);
    }

    std::optional<testsupport::XvfbSession> x_;
    std::unique_ptr<testsupport::Child> wm_;
};

TEST_F(DesktopXvfbTest, SkinnedWindowsStayThroughFiveWindowManagerRestartsWhilePlaying)
{
    // A long tone to play while the window manager comes and goes.
    const std::string tone = (Work() / "tone.wav").string();
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 " + tone + " synth 120 sine 440 vol 0.1").c_str()), 0);
    WriteSettings("SkinDisplay = TRUE\nShowEQ = TRUE\nShowPL = TRUE\nMainWinX = 100\nMainWinY = 120\n"
                  "EQWinX = 100\nEQWinY = 236\nPLWinX = 375\nPLWinY = 120\nPLWinW = 275\nPLWinH = 232\n");
    StartWindowManager();
    std::unique_ptr<Program> player = Start({tone});
    std::map<std::string, std::string> windows;
    // The three, the main window and the equalizer as made for their shape.
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return (windows = Windows()).size() == 3 && Framed(windows) && ShapedCount(windows) == 2; }, 120s))
        << windows.size() << " windows; " << player->Err();

    // Every skinned window is named, carries the program's class and asks
    // for no frame of the window manager's; none is "Untitled".
    std::map<std::string, Box> before;
    for (const auto &[id, name] : windows) {
        EXPECT_FALSE(name.empty());
        EXPECT_NE(name, "Untitled");
        EXPECT_NE(Property(id, "WM_CLASS").find("\"Tarnvale\", \"Tarnvale\""), std::string::npos) << name;
        const std::string motif = Property(id, "_MOTIF_WM_HINTS");
        EXPECT_NE(motif.find("0x2, 0x0, 0x0"), std::string::npos) << name << ": " << motif;
        EXPECT_NE(Property(id, "WM_NORMAL_HINTS").find("window gravity: Static"), std::string::npos) << name;
        before[id] = Place(id);
    }
    // Where the settings put them, the frame not counted.
    std::vector<Box> places;
    for (const auto &[name, box] : before)
        places.push_back(box);
    for (const Box want : {Box{100, 120}, Box{100, 236}, Box{375, 120}})
        EXPECT_NE(std::find(places.begin(), places.end(), want), places.end()) << want.left << "," << want.top;

    for (int restart = 0; restart < 5; ++restart) {
        SCOPED_TRACE(restart);
        wm_.reset();
        StartWindowManager();
        ASSERT_TRUE(testsupport::Eventually([&] { return Framed(windows); }, 60s)) << player->Err();
        ASSERT_EQ(player->Wait(1s), -1) << "the player ended: " << player->Err();
        const exec::PortReply status = Send("STATUS");
        EXPECT_EQ(status.result, "PLAY") << player->Err();
    }
    // Still there, all of them shown (none iconified itself), in place.
    std::map<std::string, std::string> after;
    ASSERT_TRUE(testsupport::Eventually([&] { return (after = Windows()).size() == windows.size(); }, 60s));
    for (const auto &[id, name] : windows)
        EXPECT_EQ(Place(id), before[id]) << name;
    EXPECT_EQ(player->Err().find("terminate"), std::string::npos) << player->Err();

    // The boxes it keeps are the windows' own: a start after this one puts
    // them where they were, not a frame's height lower.
    Send("QUIT");
    EXPECT_EQ(player->Wait(), 0) << player->Err();
    const std::string saved = SavedSettings();
    EXPECT_EQ(SavedNumber(saved, "MainWinY"), 120) << saved;
    EXPECT_EQ(SavedNumber(saved, "EQWinY"), 236) << saved;
    EXPECT_EQ(SavedNumber(saved, "PLWinY"), 120) << saved;
}

TEST_F(DesktopXvfbTest, SkinnedWindowsGetNoTitleBarTakeKeysAndKeepTheirPlaceOverThreeStarts)
{
    const std::string tone = (Work() / "tone.wav").string();
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 " + tone + " synth 60 sine 440 vol 0.1").c_str()), 0);
    WriteSettings("SkinDisplay = TRUE\nShowEQ = TRUE\nShowPL = FALSE\nMainWinX = 100\nMainWinY = 120\n"
                  "EQWinX = 100\nEQWinY = 236\n");
    StartWindowManager();
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        std::unique_ptr<Program> player = Start({tone});
        std::map<std::string, std::string> windows;
        ASSERT_TRUE(
            testsupport::Eventually(
                [&] { return (windows = Windows()).size() >= 2 && Framed(windows) && Shaped(windows); }, 120s))
            << windows.size() << " windows; " << player->Err();
        // The window manager's frame is the window's own box: no title bar
        // above it, nothing beside it.
        std::string main;
        for (const auto &[id, name] : windows) {
            const std::string frame = Parent(id);
            ASSERT_FALSE(frame.empty()) << name;
            EXPECT_EQ(Figure(id, "Relative upper-left X:"), 0) << name;
            EXPECT_EQ(Figure(id, "Relative upper-left Y:"), 0) << name;
            EXPECT_EQ(Figure(frame, "Width:"), Figure(id, "Width:")) << name;
            EXPECT_EQ(Figure(frame, "Height:"), Figure(id, "Height:")) << name;
            // An ordinary window to a desktop that reads the window type.
            EXPECT_NE(Property(id, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos)
                << name;
            if (Place(id) == Box{100, 120})
                main = id;
        }
        ASSERT_FALSE(main.empty()) << "the main window is not where its settings put it";

        // Keys typed over it reach it: C pauses.
        ASSERT_TRUE(testsupport::Eventually([&] { return Send("STATUS").result == "PLAY"; }, 60s));
        MovePointer(150, 130);
        testsupport::RunToEnd({"/usr/bin/xdotool", "key", "c"});
        EXPECT_TRUE(testsupport::Eventually([&] { return Send("STATUS").result == "PAUSE"; }, 30s))
            << player->Err();
        if (start == 0) {
            // A requester takes the keys and gives them back to the pointer:
            // they still reach the window under it.
            auto requester = [&] {
                for (const auto &[id, name] : Windows())
                    if (name == "Select file")
                        return true;
                return false;
            };
            testsupport::RunToEnd({"/usr/bin/xdotool", "key", "super+o"});
            ASSERT_TRUE(testsupport::Eventually(requester, 60s)) << player->Err();
            testsupport::RunToEnd({"/usr/bin/xdotool", "key", "Escape"});
            ASSERT_TRUE(testsupport::Eventually([&] { return !requester(); }, 60s));
            MovePointer(600, 600);
            MovePointer(150, 130);
            testsupport::RunToEnd({"/usr/bin/xdotool", "key", "c"});
            EXPECT_TRUE(testsupport::Eventually([&] { return Send("STATUS").result == "PLAY"; }, 30s))
                << player->Err();
        }

        Send("QUIT");
        EXPECT_EQ(player->Wait(), 0) << player->Err();
        const std::string saved = SavedSettings();
        EXPECT_EQ(SavedNumber(saved, "MainWinX"), 100) << saved;
        EXPECT_EQ(SavedNumber(saved, "MainWinY"), 120) << saved;
        EXPECT_EQ(SavedNumber(saved, "EQWinY"), 236) << saved;
    }
}

// Started directly in the system style, the windows keep the window
// manager's frame with its title bar, so that the user can move them: SDL
// marks its windows transient for the root, which twm frames without one.
TEST_F(DesktopXvfbTest, SystemStyleWindowsStartedInThatStyleGetTitleBars)
{
    const std::string tone = (Work() / "tone.wav").string();
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 " + tone + " synth 30 sine 440 vol 0.1").c_str()), 0);
    WriteSettings("SkinDisplay = FALSE\nShowEQ = TRUE\nShowPL = TRUE\n");
    StartWindowManager();
    std::unique_ptr<Program> player = Start({tone});
    std::map<std::string, std::string> windows;
    ASSERT_TRUE(testsupport::Eventually([&] { return (windows = Windows()).size() >= 3 && Framed(windows); }, 120s))
        << windows.size() << " windows; " << player->Err();
    for (const auto &[id, name] : windows) {
        EXPECT_EQ(Property(id, "WM_TRANSIENT_FOR").find("window id"), std::string::npos) << name;
        // The title bar lies above the window in its frame.
        EXPECT_GT(Figure(id, "Relative upper-left Y:"), 0) << name;
        EXPECT_GT(Figure(Parent(id), "Height:"), Figure(id, "Height:")) << name;
    }
    Send("QUIT");
    EXPECT_EQ(player->Wait(), 0) << player->Err();
}

// A framed window asked for at the screen's corner (Nebulith in a window,
// at its default place 0,0) keeps the window manager's title bar on the
// screen, so that the user can still move it.
TEST_F(DesktopXvfbTest, AFramedWindowAtTheCornerKeepsItsTitleBarOnTheScreen)
{
    WriteSettings("SkinDisplay = FALSE\nShowEQ = FALSE\nShowPL = FALSE\n");
    StartWindowManager();
    std::unique_ptr<Program> player = Start();
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    // A copy beside its own icon, which asks for the window.
    const fs::path nebulith = Work() / "Nebulith";
    fs::copy_file(std::string(TARNVALE_BUILD_DIR) + "/bin/Plugins/Nebulith", nebulith);
    testsupport::WriteFile(Work() / "Nebulith.info", "SCREEN=wb\n");
    Program plugin({nebulith.string()}, Work(), "nebulith");
    std::string id;
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            std::istringstream ids(
                testsupport::RunToEnd({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Nebulith"}));
            return std::getline(ids, id) && Framed({{id, "Nebulith"}});
        },
        60s))
        << plugin.Err();
    Box frame;
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            frame = Place(Parent(id));
            return frame.left >= 0 && frame.top >= 0;
        },
        20s))
        << "frame at " << frame.left << "," << frame.top;
    EXPECT_GT(Figure(id, "Relative upper-left Y:"), 0) << "no title bar";
    // Nebulith's own end is not looked at here (under ThreadSanitizer on a
    // loaded machine it can take longer than the limit): it is killed.
    Send("QUIT");
    EXPECT_EQ(player->Wait(), 0) << player->Err();
}

// A script is not left waiting on the user: while the Open URL requester is
// open, queries are answered; the commands sent meanwhile wait and run once
// it has gone, each answered RC 0; SIGTERM still ends the program.
TEST_F(DesktopXvfbTest, ScriptsGetAnswersWhileTheUrlRequesterIsOpen)
{
    const fs::path wav = Work() / "out.wav";
    testsupport::ScopedEnv sink("TARNVALE_AHI", "wav:" + wav.string());
    std::unique_ptr<Program> player = StartPlayingTone(false, wav);
    ASSERT_FALSE(HasFailure());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Send("STOP").rc, 0);
        OpenUrlRequester(*player);
        ASSERT_FALSE(HasFatalFailure());
        // Answered while the requester stays open (the limit only tells a
        // hang from a slow machine); PLAY and VOLUME wait.
        std::unique_ptr<Program> play = RxLater("PLAY", "rx-play");
        std::unique_ptr<Program> volume = RxLater("VOLUME 10", "rx-volume");
        EXPECT_EQ(StatusWithin(20s), "STOP") << player->Err();
        EXPECT_EQ(play->Wait(1s), -1) << "PLAY answered while the requester was open";
        EXPECT_EQ(volume->Wait(1s), -1) << "VOLUME answered while the requester was open";
        EXPECT_TRUE(Showing("Enter URL"));
        if (round == 1) {
            // The break signal ends the program; the held commands are
            // answered as it closes.
            player->Kill(SIGTERM);
            EXPECT_EQ(player->Wait(), 0) << player->Err();
            EXPECT_NE(play->Wait(), -1);
            EXPECT_NE(volume->Wait(), -1);
            break;
        }
        // The requester still answers the user, and afterwards the held
        // commands run: the tone (a tenth of full scale) plays at volume 10.
        const std::uintmax_t stopped = WrittenTo(wav);
        CancelUrlRequester();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(play->Wait(), 0);
        EXPECT_EQ(volume->Wait(), 0);
        // The held PLAY ran: the tone goes on into the file, which takes it
        // as fast as it comes (it may have reached its end already).
        EXPECT_TRUE(testsupport::Eventually([&] { return WrittenTo(wav) >= stopped + 2 * 44100 * 4; }, 60s));
        // Once more from its start, the held VOLUME surely taken before it.
        ASSERT_EQ(Send("STOP").rc, 0);
        const std::uintmax_t from = WrittenTo(wav);
        ASSERT_EQ(Send("PLAY").rc, 0);
        ASSERT_TRUE(testsupport::Eventually([&] { return WrittenTo(wav) >= from + 2 * 44100 * 4; }, 60s));
        const int peak = LastSecondPeak(wav);
        EXPECT_GT(peak, 200);
        EXPECT_LT(peak, 1000);
    }
}

// A command held while a requester stays open longer than rx waits for an
// answer (30 s): the player tells rx meanwhile that it holds the command,
// so rx waits, and reports what happened once the requester has gone.
TEST_F(DesktopXvfbTest, RxWaitsForAPauseHeldWhileARequesterStaysOpen)
{
    std::unique_ptr<Program> player = StartPlayingTone(false);
    ASSERT_FALSE(HasFailure());
    OpenUrlRequester(*player);
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<Program> pause = RxLater("PAUSE", "rx-pause");
    const int early = pause->Wait(40s);
    EXPECT_EQ(early, -1) << "rx gave up while the player held PAUSE: " << pause->Err();
    EXPECT_EQ(StatusWithin(20s), "PLAY");
    EXPECT_TRUE(Showing("Enter URL"));
    CancelUrlRequester();
    ASSERT_FALSE(HasFatalFailure());
    if (early == -1) {
        EXPECT_EQ(pause->Wait(), 0) << pause->Err();
    }
    EXPECT_EQ(StatusWithin(20s), "PAUSE");
    player->Kill(SIGTERM);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
}

// SIGTERM while the file requester holds a script's RESTART ends the player
// for good: the held command is answered as it closes, and no player is
// started in its place.
TEST_F(DesktopXvfbTest, TheBreakDropsARestartHeldByTheFileRequester)
{
    std::unique_ptr<Program> player = StartPlayingTone(true);
    ASSERT_FALSE(HasFailure());
    MovePointer(150, 130);
    testsupport::RunToEnd({"/usr/bin/xdotool", "key", "super+o"});
    ASSERT_TRUE(testsupport::Eventually([&] { return Showing("Select file"); }, 60s)) << player->Err();
    std::unique_ptr<Program> restart = RxLater("RESTART", "rx-restart");
    // Time for the command to reach the player, which holds it.
    EXPECT_EQ(restart->Wait(testsupport::HangLimit(2s)), -1) << "RESTART answered while the requester was open";
    EXPECT_EQ(StatusWithin(20s), "PLAY") << player->Err();

    player->Kill(SIGTERM);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
    const int answer = restart->Wait();
    EXPECT_NE(answer, -1) << "the held RESTART was never answered";
    EXPECT_NE(answer, 0) << "the held RESTART ran";
    // Answered as the player closed, not cut off with its connection.
    EXPECT_NE(restart->Err().find("RC 20"), std::string::npos) << restart->Err();
    const auto players = [&] {
        std::size_t count = 0;
        for (const auto &[pid, program] : ProgramsInGroup(player->Pid()))
            count += program.size() >= 9 && program.compare(program.size() - 9, 9, "/Tarnvale") == 0;
        return count;
    };
    EXPECT_EQ(players(), 0u);
    // A player started anyway would answer within this.
    EXPECT_FALSE(testsupport::Eventually([] { return exec::PublicPortExists("TARNVALE"); }, 3s));
    EXPECT_FALSE(PortAnswer("STATUS", 1s));
    EXPECT_EQ(players(), 0u);
}

// The same for a message of the skinned interface (its About box): queries
// answered, other commands held until it goes, SIGTERM ends it and the
// program.
TEST_F(DesktopXvfbTest, ScriptsGetAnswersWhileASkinnedMessageIsOpen)
{
    std::unique_ptr<Program> player = StartPlayingTone(true);
    ASSERT_FALSE(HasFailure());
    // The message's window, whatever draws it: named "Tarnvale" alone (the
    // main window's name carries the title after it).
    const auto message = [] {
        std::istringstream tree(testsupport::RunToEnd({"/usr/bin/xwininfo", "-root", "-tree"}));
        for (std::string line; std::getline(tree, line);) {
            std::istringstream words(line);
            std::string id, name;
            if (words >> id >> name && name == "\"Tarnvale\":" &&
                testsupport::RunToEnd({"/usr/bin/xwininfo", "-id", id}).find("IsViewable") != std::string::npos)
                return id;
        }
        return std::string();
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The About button of the main window (its box at 247,88-264,105).
        MovePointer(355, 216);
        testsupport::RunToEnd({"/usr/bin/xdotool", "click", "1"});
        ASSERT_TRUE(testsupport::Eventually([&] { return !message().empty(); }, 60s)) << player->Err();
        std::unique_ptr<Program> pause = ExpectQueriesAnsweredAndPauseHeld(*player);
        ASSERT_FALSE(HasFatalFailure());
        const std::string id = message();
        ASSERT_FALSE(id.empty());
        if (round == 1)
            break;
        // The user still answers it, and afterwards commands run.
        const Box at = Place(id);
        MovePointer(at.left + 20, at.top + 10);
        testsupport::RunToEnd({"/usr/bin/xdotool", "key", "Escape"});
        ASSERT_TRUE(testsupport::Eventually([&] { return message().empty(); }, 60s));
        ExpectHeldPauseRan(*pause);
        ASSERT_FALSE(HasFatalFailure());
    }
    player->Kill(SIGTERM);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
}

} // namespace
