// The player's own restart, as a setting that needs one brings it about:
// the program started anew has the list the user had, at its position,
// however the list was made, in the other interface and back again.
#include "PlayerProgramSupport.h"

#include "platform/datatypes/DataTypes.h"
#include "player/main/state/Config.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::LoopbackServer;
using testsupport::ServerConnection;

constexpr int kRestartEntries = 200;
constexpr std::string_view kRestartQuestion = "Tarnvale needs to be restarted";

using playerprogram::PlayersInGroup;

// The rows of a system-style list that hold text in a window's picture: the
// list body is the first column from the left that runs white (or in the
// accent of a selected row) for a long stretch; its text lines are bands
// of pixel lines with more than the row's background in them, up to the
// body's right edge.
int RestartListRows(const datatypes::Pixels &p)
{
    constexpr gui::Argb kView = 0xFFFFFF, kAccent = 0x3584E4;
    const auto at = [&](int x, int y) { return p.argb[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] & 0xFFFFFFu; };
    const auto body = [&](int x, int y) { return at(x, y) == kView || at(x, y) == kAccent; };
    for (int x = 0; x < p.width / 3; ++x)
        for (int y = 0; y < p.height; ++y) {
            int end = y;
            while (end < p.height && body(x, end))
                ++end;
            if (end - y < 60) {
                y = end;
                continue;
            }
            // The body's first pixel line is the top row's padding: it
            // runs in the body's colour up to the scroll bar.
            int right = x;
            while (right < p.width && body(right, y))
                ++right;
            int bands = 0;
            bool inRow = false;
            for (int line = y; line < end; ++line) {
                bool ink = false;
                for (int col = x; col < right && !ink; ++col)
                    ink = at(col, line) != at(x, line);
                bands += ink && !inRow;
                inRow = ink;
            }
            return bands;
        }
    return -1;
}

// The snapshots of a window's presents, by name with their times.
std::map<std::string, fs::file_time_type> RestartSnapshots(const fs::path &dir)
{
    std::map<std::string, fs::file_time_type> out;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".png")
            out[e.path().filename().string()] = e.last_write_time(ec);
    return out;
}

// The newest whole picture among the snapshots written since `before`
// that are `width` wide.
std::optional<datatypes::Pixels> RestartNewestSnapshot(const fs::path &dir,
                                                       const std::map<std::string, fs::file_time_type> &before,
                                                       int width)
{
    std::vector<std::pair<fs::file_time_type, std::string>> written;
    for (const auto &[name, time] : RestartSnapshots(dir)) {
        const auto old = before.find(name);
        if (old == before.end() || old->second != time)
            written.emplace_back(time, name);
    }
    std::sort(written.rbegin(), written.rend());
    for (const auto &[time, name] : written) {
        const std::string bytes = testsupport::ReadFile(dir / name);
        auto p = datatypes::DecodePicture(std::span(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()));
        if (p && !p->truncated && p->width == width)
            return p;
    }
    return std::nullopt;
}

class RestartProgramTest : public playerprogram::PlayerProgramFixture {
protected:
    // What the editor's Use writes: the defaults in one interface. The mark
    // of the interface that placed the windows, which only the player
    // writes, is given too.
    void WriteInterfaceSettings(bool skinned, bool systemBoxes)
    {
        ConfigRecord r{};
        ConfigTexts t;
        SetConfigDefaults(r);
        r.SkinDisplay = skinned ? 1 : 0;
        r.Flags = systemBoxes ? (r.Flags | ConfigFlags::SystemBoxes) : (r.Flags & ~ConfigFlags::SystemBoxes);
        fs::create_directories(EnvSettings().parent_path());
        testsupport::WriteFile(EnvSettings(), FormatConfigText(r, t));
    }

    // Whether the running player is in that interface: settings written
    // with the other interface's mark come back with its own.
    bool RunsInterface(bool skinned)
    {
        WriteInterfaceSettings(skinned, skinned);
        const std::string own = std::string("SystemBoxes = ") + (skinned ? "FALSE" : "TRUE");
        return testsupport::Eventually([&] { return testsupport::ReadFile(EnvSettings()).find(own) != std::string::npos; });
    }

    // The user switches the interface in the editor: the player asks for
    // the restart (headless on its error output, answered "Later").
    void SwitchInterface(const playerprogram::Program &player, bool skinned)
    {
        const auto asked = [&] {
            const std::string err = player.Err();
            std::size_t count = 0;
            for (std::size_t at = err.find(kRestartQuestion); at != std::string::npos;
                 at = err.find(kRestartQuestion, at + 1))
                ++count;
            return count;
        };
        const std::size_t before = asked();
        WriteInterfaceSettings(skinned, !skinned);
        EXPECT_TRUE(testsupport::Eventually([&] { return asked() > before; })) << player.Err();
    }

    // "Now": the program ends and starts anew, which takes the port again.
    void RestartPlayer(const playerprogram::Program &first)
    {
        const std::vector<pid_t> old = PlayersInGroup(first.Pid());
        ASSERT_EQ(old.size(), 1u);
        ASSERT_EQ(Send("RESTART").rc, 0);
        ASSERT_TRUE(testsupport::Eventually([&] {
            const std::vector<pid_t> now = PlayersInGroup(first.Pid());
            return std::find(now.begin(), now.end(), old.front()) == now.end();
        }, testsupport::HangLimit(playerprogram::kEndLimit))) << first.Err();
        ASSERT_TRUE(WaitForPort("TARNVALE")) << first.Err();
        EXPECT_FALSE(exec::PublicPortExists("TARNVALE.1"));
        // Answered by the main loop only: the start, settings watch
        // included, is done.
        EXPECT_EQ(Send("GETTRACKINFO").rc, 0);
    }

    void QuitRestarted(const playerprogram::Program &first)
    {
        EXPECT_EQ(Send("QUIT").rc, 0);
        EXPECT_TRUE(testsupport::Eventually([&] { return PlayersInGroup(first.Pid()).empty(); },
                                            testsupport::HangLimit(playerprogram::kEndLimit)));
    }

    // Silent WAV files of a second with blanks in their names, and an M3U
    // of them.
    std::vector<std::string> MakeRestartSongs()
    {
        std::vector<std::string> songs;
        std::string list = "#EXTM3U\n";
        for (int i = 1; i <= kRestartEntries; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "song %03d.wav", i);
            const fs::path path = Work() / name;
            testsupport::WriteWav(path, 8000, 1, std::vector<int16_t>(8000, 0));
            songs.push_back(path.string());
            list += path.string() + "\n";
        }
        testsupport::WriteFile(Work() / "songs.m3u", list);
        return songs;
    }

    // The whole list, entry by entry, from position down to the first and
    // up to the last, past which nothing follows.
    void WalkRestartedList(const std::vector<std::string> &songs, int position)
    {
        ASSERT_EQ(Send("GETTRACKNUMBER").result, std::to_string(position));
        ASSERT_EQ(Send("GETFILENAME").result, songs[std::size_t(position - 1)]);
        for (int i = position - 1; i >= 1; --i) {
            (void)Send("PREVIOUS");
            ASSERT_EQ(Send("GETFILENAME").result, songs[std::size_t(i - 1)]) << i;
        }
        for (int i = 2; i <= kRestartEntries; ++i) {
            (void)Send("NEXT");
            ASSERT_EQ(Send("GETFILENAME").result, songs[std::size_t(i - 1)]) << i;
        }
        (void)Send("NEXT");
        EXPECT_EQ(Send("GETTRACKNUMBER").result, std::to_string(kRestartEntries));
    }

    void MoveTo(int to)
    {
        int from = std::stoi(Send("GETTRACKNUMBER").result);
        for (; from < to; ++from)
            (void)Send("NEXT");
        for (; from > to; --from)
            (void)Send("PREVIOUS");
        ASSERT_EQ(Send("GETTRACKNUMBER").result, std::to_string(to));
    }
};

TEST_F(RestartProgramTest, AnInterfaceSwitchKeepsTheListAndItsPosition)
{
    const std::vector<std::string> songs = MakeRestartSongs();
    WriteInterfaceSettings(true, false);
    auto player = Start();
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    ASSERT_EQ(Send("OPEN \"" + (Work() / "songs.m3u").string() + "\"").rc, 0);
    // Stopped, so that no track ends and moves the position meanwhile.
    ASSERT_EQ(Send("STOP").rc, 0);
    MoveTo(37);

    SwitchInterface(*player, false);
    RestartPlayer(*player);
    EXPECT_TRUE(RunsInterface(false));
    WalkRestartedList(songs, 37);
    MoveTo(150);

    SwitchInterface(*player, true);
    RestartPlayer(*player);
    EXPECT_TRUE(RunsInterface(true));
    WalkRestartedList(songs, 150);
    QuitRestarted(*player);
}

// The system-style list of four entries, the fourth current, shows all four
// after the restart, not the fourth alone at the top over blank rows.
TEST_F(RestartProgramTest, TheSystemStyleListShowsEveryEntryThatFitsAfterARestart)
{
    constexpr int kWidth = 432;
    const fs::path shots = Temp() / "shots";
    fs::create_directories(shots);
    testsupport::ScopedEnv snapshots("TARNVALE_SNAPSHOTS", shots.string());
    ConfigRecord r{};
    ConfigTexts t;
    SetConfigDefaults(r);
    r.SkinDisplay = 0;
    r.Flags |= ConfigFlags::SystemBoxes | ConfigFlags::ShowPL;
    r.PLWinW = kWidth;
    r.PLWinH = 320;
    fs::create_directories(EnvSettings().parent_path());
    testsupport::WriteFile(EnvSettings(), FormatConfigText(r, t));
    std::vector<std::string> songs;
    for (int i = 1; i <= 4; ++i) {
        songs.push_back((Work() / ("song " + std::to_string(i) + ".wav")).string());
        testsupport::WriteWav(songs.back(), 8000, 1, std::vector<int16_t>(16000, 0));
    }
    auto player = Start(songs);
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    ASSERT_EQ(Send("STOP").rc, 0);
    MoveTo(4);
    // The list as this player shows it, drawn and settled.
    std::optional<datatypes::Pixels> shown;
    ASSERT_TRUE(testsupport::Eventually([&] {
        shown = RestartNewestSnapshot(shots, {}, kWidth);
        return shown && RestartListRows(*shown) == 4;
    })) << (shown ? RestartListRows(*shown) : -1);
    const std::map<std::string, fs::file_time_type> before = RestartSnapshots(shots);

    RestartPlayer(*player);
    EXPECT_EQ(Send("GETTRACKNUMBER").result, "4");
    int rows = -1;
    EXPECT_TRUE(testsupport::Eventually([&] {
        shown = RestartNewestSnapshot(shots, before, kWidth);
        rows = shown ? RestartListRows(*shown) : -1;
        return rows == 4;
    })) << rows << " rows";
    if (shown) {
        const fs::path artefacts = fs::path(TARNVALE_BUILD_DIR) / "test-artefacts";
        fs::create_directories(artefacts);
        (void)datatypes::WritePng((artefacts / "Restart-SystemList.png").string(), shown->width, shown->height,
                                  shown->argb);
    }
    QuitRestarted(*player);
}

// A station that plays comes back as the list's entry it was, opened anew;
// the entries after it are there too.
TEST_F(RestartProgramTest, ARestartWhileAStationPlaysKeepsTheStation)
{
    std::string mp3;
    ASSERT_NO_FATAL_FAILURE(playerprogram::ReadStreamTone(mp3));
    const std::string body = testsupport::InterleaveIcy(mp3, 4000, [](std::size_t n) {
        return "StreamTitle='Loop " + std::to_string(n) + "';";
    });
    LoopbackServer station([&body](ServerConnection &c) {
        (void)c.ReadRequest();
        if (!c.Send(playerprogram::IcyHead(4000)))
            return;
        while (c.Send(body)) {
        }
    });
    ASSERT_TRUE(station.Ok());
    const fs::path song = Work() / "after.wav";
    testsupport::WriteWav(song, 8000, 1, std::vector<int16_t>(800, 0));
    auto player = Start();
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    const std::string url = station.Url("live");
    ASSERT_EQ(Send("OPEN \"" + url + "\" \"" + song.string() + "\"").rc, 0);
    ASSERT_TRUE(testsupport::Eventually([&] { return Send("STATUS").result == "PLAY"; })) << player->Err();

    RestartPlayer(*player);
    EXPECT_EQ(Send("GETTRACKNUMBER").result, "1");
    // The station's open answers questions meanwhile: it has no name until
    // it is open.
    EXPECT_TRUE(testsupport::Eventually([&] { return Send("GETFILENAME").result == url; }))
        << Send("GETFILENAME").result;
    EXPECT_GE(station.Connections(), 2);
    (void)Send("NEXT");
    EXPECT_EQ(Send("GETFILENAME").result, song.string());
    QuitRestarted(*player);
}

// Names a playlist file would change (a backslash, a line break, a carriage
// return, a file name past 128 bytes, a quote) come back as they were, in
// their order, and each opens: the walk before the restart and after it
// see the same entries.
TEST_F(RestartProgramTest, ARestartKeepsEveryNameAsItWas)
{
    std::string cjk;
    for (int i = 0; i < 43; ++i)
        cjk += "\xE9\x9F\xB3"; // 43 characters, 129 bytes
    const std::string names[] = {
        "back\\slash.wav", "line\nbreak.wav", "carriage\rreturn.wav", cjk + ".wav",
        std::string(200, 'a') + ".wav", "a \"quoted\" name.wav", "plain.wav",
    };
    std::vector<std::string> songs;
    for (const std::string &name : names) {
        songs.push_back((Work() / name).string());
        // Two seconds, a length no entry has before it is opened.
        testsupport::WriteWav(songs.back(), 8000, 1, std::vector<int16_t>(16000, 0));
    }
    auto player = Start(songs);
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    ASSERT_EQ(Send("STOP").rc, 0);
    // Each entry in turn, from the first: its name, and the length its
    // open found. An entry that does not open is passed over.
    const auto walk = [&](const char *when) {
        SCOPED_TRACE(when);
        MoveTo(1);
        for (std::size_t i = 1; i <= songs.size(); ++i) {
            if (i > 1)
                (void)Send("NEXT");
            EXPECT_EQ(Send("GETTRACKNUMBER").result, std::to_string(i));
            EXPECT_EQ(Send("GETFILENAME").result, songs[i - 1]) << i;
            EXPECT_EQ(Send("GETTIME").result.substr(0, 2), "2 ") << i;
        }
        (void)Send("NEXT");
        EXPECT_EQ(Send("GETTRACKNUMBER").result, std::to_string(songs.size()));
    };
    walk("before the restart");
    MoveTo(3);

    RestartPlayer(*player);
    // The current entry is open, and waits.
    EXPECT_EQ(Send("GETTRACKNUMBER").result, "3");
    EXPECT_EQ(Send("GETFILENAME").result, songs[2]);
    EXPECT_EQ(Send("GETTIME").result.substr(0, 2), "2 ");
    EXPECT_EQ(Send("STATUS").result, "STOP");
    walk("after the restart");
    QuitRestarted(*player);
}

// An emptied list stays empty: the start's own files do not come back.
TEST_F(RestartProgramTest, ARestartKeepsAnEmptiedListEmpty)
{
    const fs::path song = Work() / "given.wav";
    testsupport::WriteWav(song, 8000, 1, std::vector<int16_t>(8000, 0));
    auto player = Start({song.string()});
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    ASSERT_EQ(Send("GETFILENAME").result, song.string());
    ASSERT_EQ(Send("CLEAR").rc, 0);

    RestartPlayer(*player);
    EXPECT_EQ(Send("GETTRACKNUMBER").result, "0");
    EXPECT_EQ(Send("GETFILENAME").rc, 1);
    (void)Send("PLAY");
    EXPECT_EQ(Send("STATUS").result, "STOP");
    QuitRestarted(*player);
}

} // namespace
