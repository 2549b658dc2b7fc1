// What the system-style windows asked of the list commands and of playback,
// for their tests: the reaction tests' program links these calls to the
// spy (the linker's --wrap), so that the windows' own choices are watched
// whether or not the commands have their bodies. Each call is recorded as
// a line ("FindNextMatch bea", "LoadPlaylistRequest 1", "PlayEntry 4");
// a test may give a find command a body of its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ListCommandSpyRecord {
    std::vector<std::string> Calls;
    std::function<void(std::string_view text, bool forward)> Find;
};
extern ListCommandSpyRecord ListCommandSpy;
void InstallListCommandSpy() noexcept;
