// What the system-style windows asked of the list commands and of playback,
// for their tests. The reaction tests' program links these calls through
// tests/reaction/ListCommandWraps.cpp (the linker's --wrap): while the spy
// is installed each call is recorded as a line ("FindNextMatch bea",
// "LoadPlaylistRequest 1", "PlayEntry 4") instead of being made, and a test
// may give the find commands a body of its own; otherwise the calls go
// through.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ListCommandSpyRecord {
    bool Watching = false;
    std::vector<std::string> Calls;
    std::function<void(std::string_view text, bool forward)> Find;
};
extern ListCommandSpyRecord ListCommandSpy;
// Clears the record and starts watching; Remove lets the calls through.
void InstallListCommandSpy() noexcept;
void RemoveListCommandSpy() noexcept;
