#include "tests/support/StateRecords.h"

#include "platform/mpega/MpegaInternal.h"
#include "player/main/state/TrackInfoTexts.h"

#include <memory>

void ResetTrackTexts() noexcept
{
    // Made anew in place, as the words in it cannot be assigned with it.
    std::destroy_at(&TrackTexts);
    std::construct_at(&TrackTexts);
    ClearDisplayTitle();
}

void SetInstalledMpega(int32_t version, int32_t revision) noexcept
{
    mpega::InstalledLibrary.version = version;
    mpega::InstalledLibrary.revision = revision;
}
