/*
 * Holds the shared deferred flags and resets them to their defaults.
 */
#include "player/main/DeferredFlags.h"

DeferredFlags Deferred;

void ResetDeferredFlags() noexcept
{
    Deferred = DeferredFlags{};
}
