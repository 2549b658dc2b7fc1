/*
 * Tests four buffer guards independently, so one run can report several: the tag guards against
 * kTrackTagsGuard, the text buffers by their last byte, which stays 0 until something overwrites
 * it.
 */
#include "player/main/state/BufferGuards.h"

#include <cstdio>

MainTextBuffers MainBuffers;

void CheckBufferGuards() noexcept
{
    if (PlayTags.guard != kTrackTagsGuard)
        std::puts("Warning! Buffer overflow in ID3tag2!");
    if (MainBuffers.ScanTags.guard != kTrackTagsGuard)
        std::puts("Warning! Buffer overflow in LISTtag2!");
    if (MainBuffers.TempFullName[kTempFullNameSize - 1] != 0)
        std::puts("Warning! Buffer overflow in TempFullName!");
    if (MainBuffers.TempFullPath[kTempFullPathSize - 1] != 0)
        std::puts("Warning! Buffer overflow in TempFullPath!");
    std::fflush(stdout);
}
