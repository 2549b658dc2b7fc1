// Opens windows of the widget set on the host display, for the tests that
// drive them from outside as a user would.
//
//   ReactionProbe sample TITLE [help]
// Opens the sample window (tests/support/SampleWindow.h) at 20,20 titled
// TITLE (with "help": gadget help on, a tip for play after 0.1 s) and
// prints "READY <backend>", then "BOX NAME X Y W H" (screen
// boxes of play, number, check and list, and of the window itself) and
// "ROWH H" (the list's row height), then "SHOWN" once it is presented.
// Events come as "GADGETUP ID CODE"; a close request closes the window and
// prints "CLOSED" once the host has it. The stdin line "number" answers
// "NUMBER N", the integer gadget's value; "hint" answers "HINT X Y W H TEXT"
// (the shown tip, screen box) or "HINT none". Ends when stdin closes.
//
//   ReactionProbe asl DRAWER
// Runs three multi-select file requests with the pattern "#?.mp3", one
// after another, each starting in DRAWER. For each: "ASLBOX NAME X Y W H"
// (window, list, ok, parent, cancel), "ASLROWH H" and "ASLOPEN" once it
// shows; when it ends "ACCEPTED", "DRAWER D", "FILE F"... and "DONE", or
// "CANCELLED". The stdin line "state" answers "ASLSTATE ROWS DRAWER": the
// selected rows of the open requester's list ("1,2", "-" for none) and its
// drawer field, or "ASLSTATE none" between requesters; "layout" answers
// "LAYOUT asl W H MINW MINH" (the open requester's size and its layout's
// minimum), a "FAULT ..." line for each gadget that is not whole there,
// and "END". Ends when stdin closes after the third.
#include "platform/asl/AslInternal.h"
#include "platform/gui/Backend.h"
#include "platform/gui/GuiInternal.h"
#include "platform/reaction/ReactionInternal.h"
#include "tests/support/LayoutFaults.h"
#include "tests/support/SampleWindow.h"
#include "tests/support/PlatformSeams.h"
#include "tests/support/ScriptedRequesters.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace reaction;

std::mutex gOut;

void Say(const std::string &line)
{
    std::lock_guard g(gOut);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void SayBox(const char *tag, const std::string &name, const gui::WindowBox &w, const Box &b)
{
    Say(std::string(tag) + " " + name + " " + std::to_string(w.left + b.left) + " " + std::to_string(w.top + b.top) +
        " " + std::to_string(b.width) + " " + std::to_string(b.height));
}

int Sample(const char *title, bool help)
{
    testsupport::SampleWindow sample;
    exec::MsgPortPtr port = exec::MakeMsgPort();
    std::vector<std::pair<std::uint16_t, std::string>> hints{{testsupport::SampleWindow::kPlayId, "Plays the track"}};
    testsupport::SetHintDelay(100000);
    Object *window = NewObject(ClassId::Window, {{WA_Title, title}, {WA_Left, 20}, {WA_Top, 20},
                                                 {WA_InnerWidth, testsupport::SampleWindow::kWidth},
                                                 {WA_InnerHeight, testsupport::SampleWindow::kHeight},
                                                 {WA_Activate, true}, {WA_CloseGadget, true},
                                                 {WINDOW_HintInfo, &hints}, {WINDOW_GadgetHelp, help},
                                                 {WINDOW_SharedPort, port.get()}, {WINDOW_Layout, sample.Build()}});
    gui::Window *host = window ? WindowOpen(window) : nullptr;
    if (host == nullptr)
        return 1;
    std::printf("READY %.*s\n", static_cast<int>(gui::State().backend->name.size()), gui::State().backend->name.data());
    std::fflush(stdout);
    {
        ToolkitGuard g(Toolkit().lock);
        const gui::WindowBox w = gui::GetWindowBox(host);
        SayBox("BOX", "window", {0, 0, 0, 0}, {w.left, w.top, w.width, w.height});
        SayBox("BOX", "play", w, sample.play->box);
        SayBox("BOX", "number", w, sample.number->box);
        SayBox("BOX", "check", w, sample.check->box);
        SayBox("BOX", "list", w, sample.list->box);
        Say("ROWH " + std::to_string(RowHeight(*sample.list)));
    }
    gui::WaitForPresent();
    Say("SHOWN");

    std::string command;
    bool open = true;
    for (;;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char c;
            if (read(STDIN_FILENO, &c, 1) <= 0)
                break;
            if (c != '\n') {
                command += c;
                continue;
            }
            if (command == "number")
                Say("NUMBER " + std::to_string(GetAttrNumber(INTEGER_Number, sample.number, -1)));
            if (command == "hint") {
                const std::optional<ShownHint> tip = WindowHint(window);
                if (tip) {
                    const gui::WindowBox w = gui::GetWindowBox(host);
                    Say("HINT " + std::to_string(w.left + tip->box.left) + " " + std::to_string(w.top + tip->box.top) +
                        " " + std::to_string(tip->box.width) + " " + std::to_string(tip->box.height) + " " +
                        tip->text);
                } else {
                    Say("HINT none");
                }
            }
            command.clear();
        }
        std::uint16_t code = 0;
        for (std::uint32_t r; open && (r = WindowHandleInput(window, &code)) != WMHI_LASTMSG;) {
            switch (r & WMHI_CLASSMASK) {
            case WMHI_GADGETUP:
                Say("GADGETUP " + std::to_string(r & WMHI_GADGETMASK) + " " + std::to_string(code));
                break;
            case WMHI_CLOSEWINDOW:
                WindowClose(window);
                gui::WaitForPresent();
                open = false;
                Say("CLOSED");
                break;
            default:
                break;
            }
        }
    }
    DisposeObject(window);
    return 0;
}

// The parts of the open requester, while one is open.
std::mutex gViewLock;
asl::AslView gView;

std::string AslState()
{
    asl::AslView v;
    {
        std::lock_guard g(gViewLock);
        v = gView;
    }
    ToolkitGuard g(Toolkit().lock);
    if (!v.window || !Alive(v.list) || !Alive(v.drawer))
        return "ASLSTATE none";
    std::string rows;
    for (std::size_t i = 0; i < v.list->rows.size(); ++i)
        if (static_cast<ListBrowserNode *>(v.list->rows[i])->selected)
            rows += (rows.empty() ? "" : ",") + std::to_string(i);
    return "ASLSTATE " + (rows.empty() ? std::string("-") : rows) + " " + v.drawer->text;
}

void SayAslLayout()
{
    reaction::Object *window;
    {
        std::lock_guard g(gViewLock);
        window = gView.windowObject;
    }
    Say(testsupport::LayoutReport("asl", window));
}

void AnswerStdin()
{
    std::string command;
    char c;
    while (read(STDIN_FILENO, &c, 1) == 1) {
        if (c != '\n') {
            command += c;
            continue;
        }
        if (command == "state")
            Say(AslState());
        if (command == "layout")
            SayAslLayout();
        command.clear();
    }
}

// Reports the requester's parts once it shows.
void Watch()
{
    const asl::AslView v = testsupport::WaitForAslWindow();
    gui::WaitForPresent();
    {
        std::lock_guard g(gViewLock);
        gView = v;
    }
    ToolkitGuard g(Toolkit().lock);
    const gui::WindowBox w = gui::GetWindowBox(v.window);
    SayBox("ASLBOX", "window", {0, 0, 0, 0}, {w.left, w.top, w.width, w.height});
    SayBox("ASLBOX", "list", w, v.list->box);
    SayBox("ASLBOX", "ok", w, v.ok->box);
    SayBox("ASLBOX", "parent", w, v.parent->box);
    SayBox("ASLBOX", "cancel", w, v.cancel->box);
    Say("ASLROWH " + std::to_string(RowHeight(*v.list)));
    Say("ASLOPEN");
}

int Files(const char *drawer)
{
    testsupport::ResetAsl(); // the record Watch sees the windows through
    asl::FileRequesterTags tags;
    tags.titleText = "Pick files";
    tags.initialPattern = "#?.mp3";
    tags.doPatterns = true;
    tags.doMultiSelect = true;
    tags.rejectIcons = true;
    std::thread answers(AnswerStdin);
    int rc = 0;
    for (int i = 0; i < 3; ++i) {
        tags.initialDrawer = drawer;
        asl::FileRequester *r = asl::AllocAslRequest(asl::ASL_FileRequest, tags);
        if (r == nullptr) {
            rc = 1;
            break;
        }
        std::thread watcher(Watch);
        const bool accepted = asl::AslRequest(r);
        watcher.join();
        {
            std::lock_guard g(gViewLock);
            gView = {};
        }
        if (accepted) {
            Say("ACCEPTED");
            Say("DRAWER " + r->drawer);
            for (const std::string &f : r->files)
                Say("FILE " + f);
            Say("DONE");
        } else {
            Say("CANCELLED");
        }
        asl::FreeAslRequest(r);
    }
    answers.join();
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fputs("usage: ReactionProbe sample TITLE [help] | asl DRAWER\n", stderr);
        return 2;
    }
    if (!gui::GuiInit())
        return 1;
    const std::string mode = argv[1];
    const int rc = mode == "sample" ? Sample(argv[2], argc > 3 && std::string(argv[3]) == "help") : mode == "asl" ? Files(argv[2]) : 2;
    gui::GuiQuit();
    return rc;
}
