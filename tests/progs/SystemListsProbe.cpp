// Opens the player's system-style playlist, file-information and Find
// windows on the host display, for the test that looks at them from
// outside.
//
//   SystemListsProbe COVER.png
// Fills a playlist of forty entries (two selected), the current track's
// tags with COVER as its picture, loads the toolbar pictures as the
// player's start does for an AISS 4.11 system (from "tbimages:", which
// follows SYS:; the test points that at the player's program drawer), and
// opens the three windows. Prints "READY <backend>", "PICTURES N" (the
// toolbar pictures that loaded), then "BOX NAME X Y W H" for the windows
// playlist, info and find, then "SHOWN" once they are presented. Drains
// their input until stdin closes. The stdin line "layout NAME" answers
// "LAYOUT NAME W H MINW MINH" (the window's size and its layout's minimum),
// a "FAULT ..." line for each gadget that is not whole there, and "END".
#include "player/core/Semaphores.h"
#include "player/decoders/DecoderHelpers.h"
#include "player/main/state/Config.h"
#include "player/main/tasks/Resources.h"
#include "player/main/program/Startup.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/main/state/PlayerInterface.h"
#include "player/reaction/SystemWindows.h"
#include "player/skin/SkinServices.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "player/reaction/FindWindow.h"
#include "player/reaction/InfoWindow.h"
#include "player/reaction/PlaylistWindow.h"
#include "platform/gui/Backend.h"
#include "platform/gui/GuiInternal.h"
#include "tests/support/LayoutFaults.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void SayBox(const char *name, gui::Window *w)
{
    const gui::WindowBox b = gui::GetWindowBox(w);
    std::printf("BOX %s %d %d %d %d\n", name, b.left, b.top, b.width, b.height);
}

void SayLayout(const std::string &name)
{
    reaction::Object *window = name == "playlist" ? PlaylistWin.object
                               : name == "info"   ? InfoWin.object
                               : name == "find"   ? FindWin.object
                                                  : nullptr;
    std::puts(testsupport::LayoutReport(name, window).c_str());
    std::fflush(stdout);
}

void SetInfo(InfoText which, const char *text)
{
    auto &slot = TrackTexts.Info.texts[std::size_t(which)];
    std::snprintf(slot.data(), slot.size(), "%s", text);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: SystemListsProbe COVER.png\n", stderr);
        return 2;
    }
    if (!gui::GuiInit() || !CreateSemaphores())
        return 1;
    SetConfigDefaults(Config.Current);
    Resources.Screen = gui::LockPubScreen({});
    Resources.WindowPort = exec::CreateMsgPort();
    std::unique_ptr<Playlist> list = NewEntryList();
    Playback.List = list.get();
    {
        PlaylistHold hold;
        static const char *const kNames[] = {"Sea Song", "Bear Dance", "Beach", "Lake", "Beast", "Sunbeam"};
        for (int i = 0; i < 40; ++i) {
            EntryPtr e = NewEntry();
            const std::string name = std::string(kNames[i % 6]) + " " + std::to_string(i + 1);
            SetEntryInfo(*e, "/music/x.mp3", name.c_str(), uint32_t(95 + 17 * i));
            if (i == 2 || i == 4)
                SelectEntry(e.get());
            AppendEntry(*list, std::move(e));
        }
    }
    Playback.EntryCount = 40;
    Playback.CurrentIndex = 1;

    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> cover{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    TrackTags &tags = PlayTrackTags;
    std::snprintf(tags.title, sizeof tags.title, "Sea Song");
    std::snprintf(tags.artist, sizeof tags.artist, "The Waves");
    std::snprintf(tags.album, sizeof tags.album, "Tides");
    std::snprintf(tags.year, sizeof tags.year, "2024");
    std::snprintf(tags.track, sizeof tags.track, "3/12");
    std::snprintf(tags.genre, sizeof tags.genre, "Jazz");
    std::snprintf(tags.comment, sizeof tags.comment, "Recorded at home\nin one take");
    std::snprintf(tags.decoder, sizeof tags.decoder, "mpg123");
    StoreCover(tags, cover);
    SetInfo(InfoText::Size, "3.4 MB");
    SetInfo(InfoText::PlayTime, "03:41");
    SetInfo(InfoText::Format, "MPEG 1.0 Layer 3");
    SetInfo(InfoText::Bitrate, "128 kbps");
    SetInfo(InfoText::RateMode, "44100 Hz J-Stereo");

    ConfigRecord &c = Config.Current;
    c.PLWinX = 20, c.PLWinY = 20, c.PLWinW = 360, c.PLWinH = 330;
    c.InfoWinX = 420, c.InfoWinY = 20, c.InfoWinW = 560, c.InfoWinH = 380;
    c.FindWinX = 20, c.FindWinY = 440, c.FindWinW = 360;
    c.ReActionAISS = 1;
    Main.AissMajor = 4;
    Main.AissMinor = 11;
    LoadPlaylistImages(Resources.Screen);
    LoadFindWindowImages(Resources.Screen);
    int pictures = 0;
    for (reaction::Object *picture : PlaylistWin.pictures)
        pictures += picture != nullptr;
    for (reaction::Object *picture : FindWin.pictures)
        pictures += picture != nullptr;
    CreatePlaylistWindow(Resources.Screen, nullptr, false);
    OpenInfoWindow(Resources.Screen, nullptr, false);
    CreateFindWindow(Resources.Screen, nullptr, true);
    if (!PlaylistWindow() || !InfoWindow() || !FindWindow())
        return 1;
    std::printf("READY %.*s\n", static_cast<int>(gui::State().backend->name.size()), gui::State().backend->name.data());
    std::printf("PICTURES %d\n", pictures);
    SayBox("playlist", PlaylistWindow());
    SayBox("info", InfoWindow());
    SayBox("find", FindWindow());
    std::fflush(stdout);
    gui::WaitForPresent();
    std::puts("SHOWN");
    std::fflush(stdout);

    std::string command;
    for (;;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char ch;
            if (read(STDIN_FILENO, &ch, 1) <= 0)
                break;
            if (ch != '\n') {
                command += ch;
            } else {
                if (command.rfind("layout ", 0) == 0)
                    SayLayout(command.substr(7));
                command.clear();
            }
        }
        uint32_t quit = 0;
        (void)HandlePlaylistWindow(quit);
        (void)HandleInfoWindow(quit);
        (void)HandleFindWindow(quit);
    }
    CloseFindWindow();
    CloseInfoWindow();
    ClosePlaylistWindow();
    FreeFindWindowImages();
    FreePlaylistImages();
    ClearTrackTags(PlayTrackTags);
    Playback.List = nullptr;
    exec::DeleteMsgPort(Resources.WindowPort);
    gui::UnlockPubScreen(Resources.Screen);
    FreeSemaphores();
    gui::GuiQuit();
    return 0;
}
