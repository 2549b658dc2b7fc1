// Opens one window of the window layer on the host display, for the tests
// that look at it from outside.
//
//   GuiWindowProbe TITLE
// Opens a borderless 200x100 window at 40,30 filled with four coloured
// quarters (red, green / blue, white), accepts drops, prints
// "READY <backend>" and then "DROP <path>" for every file dropped on it.
// The stdin lines "back" and "front" send the window to the back or the
// front; the answer "BACK" or "FRONT" comes once the host has it.
// Ends when stdin closes or after 30 s.
#include "platform/gui/Backend.h"
#include "platform/gui/Gui.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: GuiWindowProbe TITLE\n", stderr);
        return 2;
    }
    if (!gui::GuiInit())
        return 1;
    gui::NewWindow nw;
    nw.left = 40;
    nw.top = 30;
    nw.width = 200;
    nw.height = 100;
    nw.flags = gui::WFLG_BORDERLESS;
    nw.title = argv[1];
    gui::Window *win = gui::OpenWindow(nw);
    if (win == nullptr)
        return 1;
    gui::RastPort *rp = gui::WindowRastPort(win);
    const gui::Argb quarters[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    for (int i = 0; i < 4; ++i) {
        gui::SetAPenColor(rp, quarters[i]);
        const int x = (i % 2) * 100, y = (i / 2) * 50;
        gui::RectFill(rp, x, y, x + 99, y + 49);
    }
    exec::MsgPortPtr dropPort = exec::MakeMsgPort();
    gui::AppWindow *app = gui::AddAppWindow(1, nullptr, win, dropPort.get());
    gui::WaitForPresent();
    std::printf("READY %.*s\n", static_cast<int>(gui::State().backend->name.size()),
                gui::State().backend->name.data());
    std::fflush(stdout);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string command;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char c;
            if (read(STDIN_FILENO, &c, 1) <= 0)
                break;
            if (c != '\n') {
                command += c;
                continue;
            }
            if (command == "back" || command == "front") {
                if (command == "back")
                    gui::WindowToBack(win);
                else
                    gui::WindowToFront(win);
                gui::WaitForPresent();
                std::printf("%s\n", command == "back" ? "BACK" : "FRONT");
                std::fflush(stdout);
            }
            command.clear();
        }
        while (exec::Message *m = exec::GetMsg(dropPort.get())) {
            auto *msg = static_cast<gui::AppMessage *>(m);
            for (const std::string &path : msg->args)
                std::printf("DROP %s\n", path.c_str());
            std::fflush(stdout);
            exec::ReplyMsg(m);
        }
    }
    gui::RemoveAppWindow(app);
    gui::CloseWindow(win);
    gui::GuiQuit();
    return 0;
}
