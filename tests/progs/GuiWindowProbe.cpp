// Opens one window of the window layer on the host display, for the tests
// that look at it from outside.
//
//   GuiWindowProbe TITLE
// Opens a borderless 200x100 window at 40,30 filled with four coloured
// quarters (red, green / blue, white), accepts drops, prints
// "READY <backend>" and then "DROP <path>" for every file dropped on it.
// The stdin lines "back" and "front" send the window to the back or the
// front; the answer "BACK" or "FRONT" comes once the host has it.
//   "where"  answers "AT X Y": the pointer as the layer last saw it
//   "popup"  opens a pop-up menu at the pointer: once it shows, one line
//            "ROW LABEL X Y W H" per row (screen box) and "POPUP"; when
//            it ends, "PICK ID" or "PICK none"
//   "dab"    fills 20,20 .. 29,29 black (a change of a small part of the
//            window); answers "DAB" once it was presented
//   "apart"  changes the pixel at 110,40 in the framebuffer without telling
//            the layer (black), then fills 60,10 .. 61,11 and 160,80 ..
//            161,81 black; answers "APART" once they were presented
//   "reads"  makes 20 one-pixel changes, each presented before the next,
//            and answers "READS N": the reads of the host connection
//            (recvmsg calls of the process) meanwhile
//   "batches" has another thread draw 20 times, a tick apart, each time
//            under a PresentBatch (black at 120,60 .. 129,69 and at 180,10
//            the last time), and answers "BATCHES N": how often the
//            display thread was switched to meanwhile
//   "strip"  gives the window a menu strip whose one menu, "Play", is
//            longer than the window; answers "STRIP"; picks come as
//            "MENUPICK CODE"
// Ends when stdin closes or after 60 s.
#include "platform/gui/Backend.h"
#include "platform/gui/DisplayRate.h"
#include "platform/gui/Gui.h"
#include "platform/gui/Menus.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

std::atomic<long> gSocketReads{0};

// Every read of a socket in the process, counted: the host display
// libraries read their connection with it. Exported to them by the link.
extern "C" ssize_t recvmsg(int fd, struct msghdr *message, int flags)
{
    using Real = ssize_t (*)(int, struct msghdr *, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "recvmsg"));
    gSocketReads.fetch_add(1);
    return real(fd, message, flags);
}

namespace {

std::mutex gOut;

void Say(const std::string &line)
{
    std::lock_guard g(gOut);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void Popup(gui::Window *win)
{
    gui::PopupMenu menu;
    using Kind = gui::PopupItem::Kind;
    menu.items = {{Kind::Title, "Analyser", 0, false, false, 0, {}},
                  {Kind::Bar, "", 0, false, false, 0, {}},
                  {Kind::Item, "Bars", 1, true, true, 7, {}},
                  {Kind::Item, "Scope", 2, true, false, 7, {}},
                  {Kind::Item, "Off", 3, false, false, 0, {}}};
    std::thread watcher([] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<gui::PopupRow> rows;
        while ((rows = gui::PopupRows()).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        gui::WaitForPresent();
        for (const gui::PopupRow &r : rows)
            Say("ROW " + (r.label.empty() ? std::string("-") : r.label) + " " + std::to_string(r.box.left) + " " +
                std::to_string(r.box.top) + " " + std::to_string(r.box.width) + " " +
                std::to_string(r.box.height));
        Say("POPUP");
    });
    const std::optional<std::uint32_t> pick = gui::OpenPopupMenu(win, menu);
    watcher.join();
    Say(pick ? "PICK " + std::to_string(*pick) : std::string("PICK none"));
}

// The display thread's context switches so far (each a wake of it), from
// the kernel's count; -1 when it cannot be found.
long DisplayThreadSwitches()
{
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != "gui display")
            continue;
        std::ifstream status(task.path() / "status");
        long total = 0;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
        return total;
    }
    return -1;
}

gui::MenuStripPtr LongStrip()
{
    static const char *const labels[] = {"One", "Two", "Three", "Four", "Five", "Six",
                                         "Seven", "Eight", "Nine", "Ten", "Eleven", "Twelve"};
    std::vector<gui::NewMenu> entries;
    entries.push_back({gui::NM_TITLE, "Play", nullptr, 0, 0, nullptr});
    for (const char *label : labels)
        entries.push_back({gui::NM_ITEM, label, nullptr, 0, 0, nullptr});
    entries.push_back({gui::NM_END, nullptr, nullptr, 0, 0, nullptr});
    return gui::CreateMenus(entries);
}

} // namespace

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
    nw.idcmp = gui::IDCMP_MENUPICK;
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

    gui::MenuStripPtr strip;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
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
                Say(command == "back" ? "BACK" : "FRONT");
            } else if (command == "where") {
                const gui::ScreenInfo screen = gui::GetScreenInfo(nullptr);
                Say("AT " + std::to_string(screen.mouseX) + " " + std::to_string(screen.mouseY));
            } else if (command == "popup") {
                Popup(win);
            } else if (command == "dab") {
                gui::SetAPenColor(rp, 0xFF000000);
                gui::RectFill(rp, 20, 20, 29, 29);
                gui::WaitForPresent();
                Say("DAB");
            } else if (command == "apart") {
                {
                    std::lock_guard g(win->lock);
                    win->frame.pixels[std::size_t(40 * win->frame.width + 110)] = 0xFF000000;
                }
                gui::SetAPenColor(rp, 0xFF000000);
                gui::RectFill(rp, 60, 10, 61, 11);
                gui::RectFill(rp, 160, 80, 161, 81);
                gui::WaitForPresent();
                Say("APART");
            } else if (command == "reads") {
                const long before = gSocketReads.load();
                for (int i = 0; i < 20; ++i) {
                    gui::SetAPenColor(rp, (i & 1) != 0 ? 0xFF000000 : 0xFFFFFFFF);
                    gui::WritePixel(rp, 150, 75);
                    gui::WaitForPresent();
                }
                Say("READS " + std::to_string(gSocketReads.load() - before));
            } else if (command == "batches") {
                const long before = DisplayThreadSwitches();
                std::thread drawer([rp] {
                    for (int i = 0; i < 20; ++i) {
                        {
                            const gui::PresentBatch batch;
                            gui::SetAPenColor(rp, (i & 1) != 0 ? 0xFF000000 : 0xFF0000FF);
                            gui::RectFill(rp, 120, 60, 129, 69);
                            gui::WritePixel(rp, 180, 10);
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    }
                });
                drawer.join();
                const long after = DisplayThreadSwitches();
                Say("BATCHES " + std::to_string(before < 0 || after < 0 ? -1 : after - before));
            } else if (command == "strip") {
                strip = LongStrip();
                (void)gui::SetMenuStrip(win, strip.get());
                Say("STRIP");
            }
            command.clear();
        }
        while (exec::Message *m = exec::GetMsg(gui::WindowUserPort(win))) {
            const auto *im = static_cast<gui::IntuiMessage *>(m);
            if (im->cls == gui::IDCMP_MENUPICK)
                Say("MENUPICK " + std::to_string(im->code));
            exec::ReplyMsg(m);
        }
        while (exec::Message *m = exec::GetMsg(dropPort.get())) {
            auto *msg = static_cast<gui::AppMessage *>(m);
            for (const std::string &path : msg->args)
                Say("DROP " + path);
            exec::ReplyMsg(m);
        }
    }
    gui::RemoveAppWindow(app);
    gui::ClearMenuStrip(win);
    gui::CloseWindow(win);
    gui::GuiQuit();
    return 0;
}
