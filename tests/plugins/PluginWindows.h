// What the plug-in programs' tests look at from outside: the windows of
// the layer by title, a stand-in for the player's side of the port, and a
// program part run in a task of its own.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/exec/ExecLists.h"
#include "platform/exec/ExecTasks.h"
#include "platform/gui/GuiInternal.h"
#include "plugins/client/PluginPortSide.h"

namespace plugtest {

// The open windows with this title, front to back.
inline std::vector<gui::Window *> WindowsTitled(std::string_view title)
{
    std::vector<gui::Window *> found;
    gui::GuiState &st = gui::State();
    std::lock_guard<std::mutex> g(st.lock);
    for (auto &w : st.windows) {
        std::lock_guard<std::mutex> wg(w->lock);
        if (!w->closed && w->title == title)
            found.push_back(w.get());
    }
    return found;
}
inline gui::Window *WindowTitled(std::string_view title)
{
    const auto all = WindowsTitled(title);
    return all.empty() ? nullptr : all.front();
}

// Nebulith's standard output up to its registration: exactly one line
// "TarnWinMask=0x%08lX" whose mask is one signal bit of the program's own.
inline testing::AssertionResult OneWindowMaskLine(const std::string &out)
{
    std::smatch mask;
    if (!std::regex_match(out, mask, std::regex("TarnWinMask=0x([0-9A-F]{8})\n")))
        return testing::AssertionFailure() << "output \"" << out << "\"";
    const auto bits = std::uint32_t(std::stoul(mask[1], nullptr, 16));
    if (bits == 0 || (bits & (bits - 1)) != 0 || (bits & exec::kUserSignalMask) != bits)
        return testing::AssertionFailure() << "mask " << mask[1] << " is not one signal bit of the program's own";
    return testing::AssertionSuccess();
}

// The player's side as the loop sees it: window states wait until taken,
// each taken one counts as answered; data is a fixed frame. A test changes
// left, right and samples under the lock; the loop gets a copy taken under
// it, which only the loop's own next take rewrites (the player's ring of
// slots keeps a slot being read in the same way).
struct FakePort {
    std::mutex lock;
    std::deque<bool> states;
    int answered = 0;
    std::vector<std::uint8_t> left = std::vector<std::uint8_t>(1152), right = std::vector<std::uint8_t>(1152),
                              samples = std::vector<std::uint8_t>(640 * 4);
    std::vector<std::uint8_t> takenLeft, takenRight, takenSamples;
    std::atomic<int> dataTaken{0};

    void PushState(bool open)
    {
        std::lock_guard<std::mutex> g(lock);
        states.push_back(open);
    }
    int Answered()
    {
        std::lock_guard<std::mutex> g(lock);
        return answered;
    }
    // The record for a loop whose task owns the three bits.
    plugclient::PortSide Side(std::uint32_t data, std::uint32_t info, std::uint32_t windowState)
    {
        plugclient::PortSide side;
        side.dataMask = data;
        side.infoMask = info;
        side.windowStateMask = windowState;
        side.takeData = [this](plugclient::PortFrame &frame) {
            std::lock_guard<std::mutex> g(lock);
            takenLeft = left;
            takenRight = right;
            takenSamples = samples;
            frame.left = takenLeft;
            frame.right = takenRight;
            frame.samples = takenSamples;
            ++dataTaken;
            return true;
        };
        side.takeWindowState = [this]() -> std::optional<bool> {
            std::lock_guard<std::mutex> g(lock);
            if (states.empty())
                return std::nullopt;
            const bool last = states.back();
            answered += int(states.size());
            states.clear();
            return last;
        };
        return side;
    }
};

// A program part in a task of its own with three signal bits of that task.
class ProgramTask {
public:
    ~ProgramTask() { Stop(); }
    // body gets the port record; ready is raised once the bits exist.
    void Start(FakePort &port, std::function<void(const plugclient::PortSide &)> body)
    {
        task_ = exec::CreateTask("Plugin under test", 0, [this, &port, body = std::move(body)] {
            const int d = exec::AllocSignal(-1), i = exec::AllocSignal(-1), w = exec::AllocSignal(-1);
            data = 1u << d, info = 1u << i, windowState = 1u << w;
            side_ = port.Side(data, info, windowState);
            ready = true;
            body(side_);
            exec::FreeSignal(d), exec::FreeSignal(i), exec::FreeSignal(w);
            ended = true;
        });
    }
    void Signal(std::uint32_t mask) { exec::Signal(task_, mask); }
    void Stop()
    {
        if (!task_)
            return;
        if (!ended)
            exec::Signal(task_, exec::SIGBREAKF_CTRL_C);
        while (!exec::JoinTask(task_, std::chrono::seconds(5))) {
        }
        task_ = nullptr;
    }
    std::atomic<bool> ready{false}, ended{false};
    std::atomic<std::uint32_t> data{0}, info{0}, windowState{0};

private:
    exec::Task *task_ = nullptr;
    plugclient::PortSide side_;
};

} // namespace plugtest
