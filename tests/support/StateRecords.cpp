#include "tests/support/StateRecords.h"

#include "player/main/state/TrackInfoTexts.h"

#include <memory>

void ResetTrackTexts() noexcept
{
    // Made anew in place, as the words in it cannot be assigned with it.
    std::destroy_at(&TrackTexts);
    std::construct_at(&TrackTexts);
    ClearDisplayTitle();
}
