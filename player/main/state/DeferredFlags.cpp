/*
 * Holds the one flag record; requests only set fields, and QuitRequested reads them.
 */
#include "player/main/state/DeferredFlags.h"

DeferredFlags Deferred;

void ResetDeferredFlags() noexcept
{
    Deferred = DeferredFlags{};
}

bool QuitRequested() noexcept
{
    return Deferred.QuitRequest != 0;
}

void RequestRestart() noexcept
{
    // Both are set because QuitRequested looks at QuitRequest alone.
    Deferred.RestartRequest = 1;
    Deferred.QuitRequest = 1;
}

void EndOnBreak() noexcept
{
    Deferred.RestartRequest = 0;
    Deferred.QuitRequest = 1;
    Deferred.EndedOnBreak = 1;
}
