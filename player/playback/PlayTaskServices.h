// What the play task asks of the main program: the request word, and the
// operations of the table the program installs (MainServices).
#pragma once

#include "player/core/MainRequests.h"
#include "player/core/MainServices.h"

inline void ShowInitProgress(int dots) noexcept { Upcalls().showInitProgress(dots); }
inline void WakeDrawTask() noexcept { Upcalls().wakeDrawTask(); }
inline void ResetDrawBlockCounters() noexcept { Upcalls().resetDrawBlockCounters(); }
inline void SendPluginBlankTrackInfo() noexcept { Upcalls().sendPluginBlankTrackInfo(); }
inline void ShowClosingText(const char *text) noexcept { Upcalls().showClosingText(text); }
inline void StreamTagsChanged() noexcept { Upcalls().streamTagsChanged(); }
