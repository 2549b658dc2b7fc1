// What every test program sets up before its tests: requesters go to a spy
// record instead of a window, the play task reaches the main program's
// operations, and URLs open through the network stream.
#pragma once

#include <cstdint>
#include <string>

struct RequesterSpyRecord {
    int32_t Answer = 0; // what the requester returns
    int32_t Calls = 0;
    std::string LastText;
    std::string LastButtons;
};
extern RequesterSpyRecord RequesterSpy;
// Clears the record and makes the spy the requester (both kinds) again (a program start
// in the test process hands requesters to its own handler).
void InstallRequesterSpy() noexcept;
