// The main loop's deferred flags: work that must not run inside a handler
// (ending the program, closing, iconifying and reopening windows, rebuilding
// menus) is flagged here and done after the whole dispatch pass. Only the
// main process reads and writes them.
#pragma once

#include <cstdint>

struct DeferredFlags {
    uint32_t QuitRequest = 0;          // leave the loop and shut down
    uint32_t RestartRequest = 0;       // start the program anew afterwards
    uint16_t CloseInfoRequest = 0;
    uint32_t ClosePlaylistRequest = 0;
    uint32_t CloseEqRequest = 0;
    uint32_t CloseFindRequest = 0;
    uint16_t IconifyRequest = 0;
    uint16_t UniconifyRequest = 0;
    uint16_t MenuRebuildRequest = 0;
    uint16_t SkinReopenRequest = 0;
    uint16_t GuiRestartRequest = 0;    // run the user-interface start again
    uint16_t GuiFallbackCount = 0;     // skinned-window failures so far
    uint16_t EndedOnBreak = 0;         // the break ends the run: nothing starts anew
};
extern DeferredFlags Deferred;

// Clears every flag (start-up and tests).
void ResetDeferredFlags() noexcept;

[[nodiscard]] bool QuitRequested() noexcept;
// "Now" to the restart question: end and start the program anew.
void RequestRestart() noexcept;
// The break signal (SIGINT, SIGTERM): end, and start no program anew, even
// when a restart was asked for before it.
void EndOnBreak() noexcept;
