// The guards after the program's large text buffers, checked once at the
// end of the run: a warning on standard output for each one that was
// written, and nothing else happens.
#pragma once

#include "player/playback/PlayTask.h"

inline constexpr std::size_t kTempFullNameSize = 1154;
inline constexpr std::size_t kTempFullPathSize = 1025;

// The last byte of each text buffer is its guard and stays 0. The main
// process alone writes the texts; the scan task alone writes ScanTags (each
// of its reads goes there), and the guards are read once it has stopped.
struct MainTextBuffers {
    GuardedTrackTags ScanTags;                // the scan task's tags
    char TempFullName[kTempFullNameSize] = {}; // full names made while opening entries
    char TempFullPath[kTempFullPathSize] = {}; // full paths of the skin and plug-in lists
};
extern MainTextBuffers MainBuffers;

// Prints "Warning! Buffer overflow in ID3tag2!" (the play task's tags),
// "... in LISTtag2!" (the scanner's), "... in TempFullName!" and
// "... in TempFullPath!" for each damaged guard, in this order.
void CheckBufferGuards() noexcept;
