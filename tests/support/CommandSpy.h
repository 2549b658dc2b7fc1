// What the windows asked of the list, opening and preset commands and of
// the play task, for the tests of the windows that call them: the spy
// installs a recording record of the commands (WindowCommands.h) in place
// of the real one.
//
// While the spy watches, each call is recorded as a line ("AddUrl",
// "LoadPlaylistRequest 1", "PlayEntry 4", "FindNextMatch bea") instead of
// being made, and a test may give the find commands a body of its own. The
// play task's commands, the entry scan and the information window are
// recorded and still made. While it does not watch, every call goes
// through unrecorded.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct CommandSpyRecord {
    bool Watching = false;
    std::vector<std::string> Calls;
    std::vector<std::pair<int, int>> PlayCommands; // code, value
    std::function<void(std::string_view text, bool forward)> Find;
};
extern CommandSpyRecord CommandSpy;
// Clears the record and starts watching; Remove lets the calls through.
void InstallCommandSpy() noexcept;
void RemoveCommandSpy() noexcept;
// Clears what was recorded and goes on watching or not.
void ResetCommandSpy() noexcept;
// The recorded calls of one line only.
[[nodiscard]] int CommandCalls(const std::string &call);
