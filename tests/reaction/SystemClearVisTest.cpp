// The system-style interface draws no analyser, but clearing it still
// empties the buffers that the plug-ins read, as the skinned one does.
#include "player/decoders/SpectrumAnalysis.h"
#include "player/main/state/SettingsChange.h"
#include "player/playback/PlayTask.h"
#include "player/reaction/SystemInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// True only when both slots of both channels hold nothing but zero bytes. A null slot gives false,
// so a missing buffer cannot pass for a cleared one.
bool ClearVisSlotsEmpty() noexcept
{
    for (int channel = 0; channel < 2; ++channel)
        for (std::uint32_t u = 0; u < 2; ++u) {
            const std::uint8_t *slot = AnalysisSlot(channel, u);
            if (!slot || std::any_of(slot, slot + kAnalysisSlotBytes, [](std::uint8_t b) { return b != 0; }))
                return false;
        }
    return true;
}

// Writes a nonzero pattern so that a later clear can be told from untouched memory. The slot
// pointers are not checked, so the buffers must be allocated first.
void ClearVisFillSlots() noexcept
{
    for (int channel = 0; channel < 2; ++channel)
        for (std::uint32_t u = 0; u < 2; ++u)
            std::memset(AnalysisSlot(channel, u), 0x5A, kAnalysisSlotBytes);
}

TEST(SystemClearVis, EmptiesTheAnalysisBuffersUnlessFrozenDuringPlayback)
{
    // Ends the test on failure, before the fill writes through the slot pointers.
    ASSERT_TRUE(AllocateAnalysisBuffers(1));
    const struct {
        const char *name;
        std::uint32_t state;
        int freeze;
        // The freeze holds the data only while playing or paused; when stopped, the slots are
        // emptied even with it set.
        bool cleared;
    } cases[] = {{"stopped", kPlayStopped, 0, true},
                 {"playing", kPlayPlaying, 0, true},
                 {"stopped, frozen", kPlayStopped, 1, true},
                 {"paused, frozen", kPlayPaused, 1, false},
                 {"playing, frozen", kPlayPlaying, 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Refilled for each case, since the one before may have left zeros that would look like a
        // fresh clear.
        ClearVisFillSlots();
        Playback.PlayState = c.state;
        PublishedSettings.VisFreeze = c.freeze;
        SystemStyleInterface().ClearVis();
        EXPECT_EQ(ClearVisSlotsEmpty(), c.cleared);
    }
    // Both globals outlive this test, and the last case leaves them playing and frozen.
    Playback.PlayState = kPlayStopped;
    PublishedSettings.VisFreeze = 0;
    FreeAnalysisBuffers();
}

} // namespace
