// The play modes exclude each other by their rules; the equaliser steps
// stay within 0..51 and ask the main loop to apply the change.
#include "player/main/state/PlayModes.h"

#include "player/core/MainRequests.h"
#include "player/main/state/Config.h"
#include "player/main/state/EqualizerSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Runs the mode setters and equaliser steps against the global Config record, then checks the flag
// word, the band values and the pending request bits. The tests share that record and the request
// word, so they set the fields they check themselves. Taking the requests also empties them, which
// keeps a bit left by an earlier step from satisfying a later check.
constexpr int32_t kModes = ConfigFlags::Repeat | ConfigFlags::RepeatTrack | ConfigFlags::Shuffle;

TEST(PlayModes, RulesOfExclusion)
{
    using F = ConfigFlags;
    struct Case {
        const char *name;
        int32_t before;
        std::function<void()> change;
        int32_t after;
    } cases[] = {
        {"shuffle on clears repeat track", F::RepeatTrack | F::Repeat, [] { SetShuffleMode(true); }, F::Shuffle | F::Repeat},
        {"shuffle off", F::Shuffle | F::Repeat, [] { SetShuffleMode(false); }, F::Repeat},
        {"repeat track on clears both others", F::Repeat | F::Shuffle, [] { SetRepeatTrackMode(true); }, F::RepeatTrack},
        {"repeat track off", F::RepeatTrack, [] { SetRepeatTrackMode(false); }, 0},
        {"repeat on clears repeat track", F::RepeatTrack, [] { SetRepeatMode(true); }, F::Repeat},
        {"repeat on keeps shuffle", F::Shuffle, [] { SetRepeatMode(true); }, F::Repeat | F::Shuffle},
        {"repeat off", F::Repeat | F::Shuffle, [] { SetRepeatMode(false); }, F::Shuffle},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // EqOn rides along as a bystander: a setter that overwrote the whole word instead of its
        // mode bits would lose it.
        Config.Current.Flags = c.before | ConfigFlags::EqOn;
        c.change();
        EXPECT_EQ(Config.Current.Flags & kModes, c.after);
        EXPECT_NE(Config.Current.Flags & ConfigFlags::EqOn, 0);
    }
    Config.Current.Flags = 0;
}

TEST(PlayModes, EqualiserStepsStayInRange)
{
    SetConfigDefaults(Config.Current);
    (void)TakeMainRequests();
    Config.Current.Eq060 = 51;
    // Band numbers run from 10 (Eq060) to 19 (Eq16k). At 51 the step changes nothing, yet the
    // request is still expected.
    EqBandUp(10, 0);
    EXPECT_EQ(Config.Current.Eq060, 51);
    EXPECT_NE(TakeMainRequests() & (1u << kRequestEqualizer), 0u);
    Config.Current.Eq16k = 0;
    EqBandDown(19, 1);
    EXPECT_EQ(Config.Current.Eq16k, 0);
    Config.Current.Eq1k0 = 20;
    EqBandUp(14, 0);
    EXPECT_EQ(Config.Current.Eq1k0, 21);
    EqBandDown(14, 0);
    EqBandDown(14, 0);
    EXPECT_EQ(Config.Current.Eq1k0, 19);
    (void)TakeMainRequests();
    // Numbers that are no band do nothing.
    const ConfigRecord before = Config.Current;
    EqBandUp(9, 0);
    EqBandDown(20, 0);
    // Comparing the whole record also catches a stray write to a neighbouring field.
    EXPECT_EQ(std::memcmp(&before, &Config.Current, sizeof before), 0);
    EXPECT_EQ(TakeMainRequests(), 0u);
    Config.Current.EqPre = 0;
    EqPreampDown(0);
    EXPECT_EQ(Config.Current.EqPre, 0);
    // The first step reaches 51, the second must be held there.
    Config.Current.EqPre = 50;
    EqPreampUp(0);
    EqPreampUp(0);
    EXPECT_EQ(Config.Current.EqPre, 51);
    EXPECT_NE(TakeMainRequests() & (1u << kRequestEqualizer), 0u);
}

TEST(PlayModes, ResetGoesBackToTheSavedEqualiser)
{
    SetConfigDefaults(Config.Current);
    Config.Current.Eq060 = 1;
    Config.Current.Eq16k = 50;
    Config.Current.EqPre = 30;
    // Must come after the three values are set and before the steps, since this copy is what the
    // restore brings back.
    KeepSavedEqValues();
    // Eq060 goes from 1 to 2 and Eq16k from 50 to 51, so the restore has something to undo.
    for (int band = 10; band < 20; ++band)
        EqBandUp(band, 0);
    EqPreampDown(0);
    EXPECT_EQ(Config.Current.Eq060, 2);
    RestoreSavedEqValues();
    EXPECT_EQ(Config.Current.Eq060, 1);
    EXPECT_EQ(Config.Current.Eq16k, 50);
    EXPECT_EQ(Config.Current.EqPre, 30);
    // Index 9 belongs to band 19; restoring leaves the saved copy intact.
    EXPECT_EQ(Config.SavedEqValues[9], 50);
    (void)TakeMainRequests();
}

} // namespace
