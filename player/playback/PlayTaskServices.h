// Window, draw-task and plug-in operations that the play task calls.
// FIXME(5): empty until the main program, the draw task and the plug-in
// port provide them.
#pragma once

#include <cstdio>

inline void ShowRequester(const char *text, const char *button) noexcept
{
    std::fprintf(stderr, "Tarnvale: %s [%s]\n", text, button);
}
inline void ShowInitProgress(int) noexcept {}
inline void ClearVis() noexcept {}
inline void WakeDrawTask() noexcept {}
inline void ResetDrawBlockCounters() noexcept {}
inline void SendPluginBlankTrackInfo() noexcept {}
// The "Closing... %d " text while the play task is being stopped.
inline void ShowClosingText(const char *) noexcept {}
