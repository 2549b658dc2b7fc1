// Window, draw-task and plug-in operations that the play task calls; the
// main program provides them (HelperTasks.cpp, WindowStandIns.cpp).
#pragma once

#include "player/main/WindowServices.h"

// A message to the user from any process (standard error when no window
// can show it).
void ShowRequester(const char *text, const char *button) noexcept;
// "Init" and n dots in the main window's title or ticker.
void ShowInitProgress(int dots) noexcept;
void WakeDrawTask() noexcept;
void ResetDrawBlockCounters() noexcept;
void SendPluginBlankTrackInfo() noexcept;
// The "Closing... %d " text while the play task is being stopped.
void ShowClosingText(const char *text) noexcept;
