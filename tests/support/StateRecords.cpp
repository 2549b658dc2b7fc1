/*
 * Puts the player's global state records back to start values and sets the pretended mpega
 * version, writing the globals directly.
 */
#include "tests/support/StateRecords.h"

#include "platform/mpega/MpegaInternal.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/main/commands/PrefsExchange.h"
#include "player/main/state/TrackInfoTexts.h"

#include <memory>

void ResetTrackTexts() noexcept
{
    // Made anew in place, as the words in it cannot be assigned with it.
    std::destroy_at(&TrackTexts);
    // Between the two calls TrackTexts is no live object, so no other task may be using it during
    // a reset.
    std::construct_at(&TrackTexts);
    ClearDisplayTitle();
}

void ResetPlaybackControl() noexcept
{
    Control.KeepPlaying = 0;
    Control.SingleMode = 0;
    Control.MutedVolume = 0;
    Control.Recording = 0;
    Control.AutoQuit = 0;
}

void ResetPrefsState() noexcept
{
    Prefs = PrefsState{};
}

void SetInstalledMpega(int32_t version, int32_t revision) noexcept
{
    mpega::InstalledLibrary.version = version;
    mpega::InstalledLibrary.revision = revision;
}
