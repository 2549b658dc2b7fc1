// What the windows asked of the list, opening and preset commands and of
// the play task, for the tests of the windows that call them. A test
// program (the skin tests') links the spy in with symbol wrapping (see
// tests/CMakeLists.txt); without it nothing is recorded. The play task's
// commands and the entry scan still reach their real bodies.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct CommandSpyRecord {
    std::vector<std::string> Calls;              // "AddUrl", "LoadPlaylistRequest(0)", ...
    std::vector<std::pair<int, int>> PlayCommands; // code, value
};
extern CommandSpyRecord CommandSpy;
void ResetCommandSpy() noexcept;
// The recorded calls of one name only.
[[nodiscard]] int CommandCalls(const std::string &call);
