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
    Deferred.RestartRequest = 1;
    Deferred.QuitRequest = 1;
}
