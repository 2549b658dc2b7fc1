// The equaliser and analyser settings reaching the play task's records: at
// the start, through the equaliser request and through a settings change
// from the editor.
#include "player/decoders/SpectrumAnalysis.h"
#include "player/main/state/AnalyserSettings.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/state/EqualizerSettings.h"
#include "player/core/MainRequests.h"
#include "player/main/commands/PrefsExchange.h"
#include "player/main/tasks/Resources.h"
#include "player/main/program/Startup.h"
#include "player/main/state/PlayerInterface.h"
#include "player/reaction/SystemWindows.h"
#include "player/skin/SkinServices.h"
#include "player/playback/Equalizer.h"
#include "player/playback/EqualizerCurve.h"
#include "player/playback/PlayTask.h"
#include "support/PlaybackRecords.h"
#include "support/PlayerTestEnvironment.h"
#include "support/StateRecords.h"
#include "support/TestSupport.h"
#include "support/WindowSpy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Fixture for the tests below: global player state starts from the defaults, and the gain curves
// the code writes are plain vectors owned here, so a test can read the result directly.
class SoundSettingsTest : public ::testing::Test {
protected:
    // Must stay repeatable: one test calls it again by hand for each of its cases.
    void SetUp() override
    {
        ResetConfigState();
        InstallWindowSpy();
        ResetDeferredFlags();
        ResetPrefsState();
        ResetEqualizer();
        // The settings file lies in the temporary directory; the settings change test writes its
        // edited record there.
        Config.EnvName = dir_ / "Tarnvale.prefs";
        SetConfigDefaults(Config.Current);
        // A linear gain of 1.0 is 0 dB, so both curves start flat.
        left_.assign(kEqLineCount, 1.0f);
        right_.assign(kEqLineCount, 1.0f);
        // Taken only after both assigns, since assign may move a vector's storage.
        Resources.GainCurves = {left_.data(), right_.data()};
    }
    void TearDown() override
    {
        // The vectors die with the fixture, so the global pointers to them have to go first.
        Resources.GainCurves = {nullptr, nullptr};
        Main.SkinFlag = 0;
        PlayGlobals.UsesInternalMpegEngine = 0;
        ResetEqualizer();
        ResetConfigState();
    }

    testsupport::TempDir dir_;
    std::vector<float> left_, right_;
};

// Linear gain to decibels: 1.0 gives 0, 2.0 about 6.02.
float Db(float linear) { return 20.0f * std::log10(linear); }

TEST_F(SoundSettingsTest, EqualiserValuesReachBothEqualisers)
{
    // Setting 26 is the neutral middle and a step is half a dB in the unskinned form: band 51 with
    // preamp 26 gives (25 + 0) x 0.5 = 12.5. The skinned form reaches 12.00002 from the same
    // settings. The last case turns the internal engine off: the curve still changes, the PCM
    // gains stay zero.
    struct Case {
        uint16_t skinned;
        uint16_t internalEngine;
        int32_t preamp, band8;
        float dB;        // band 8 with the preamplifier
        bool pcmGains;   // the PCM equaliser takes them
    } cases[] = {
        {1, 1, 26, 51, 12.00002f, true},
        {0, 1, 26, 51, 12.5f, true},
        {0, 1, 30, 20, -1.0f, true},   // (-6 + 4) x 0.5
        {1, 0, 26, 51, 12.00002f, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "skinned " << c.skinned << " engine " << c.internalEngine << " preamp "
                                        << c.preamp << " band " << c.band8);
        // Each case starts afresh; otherwise gains from the third case could still stand when the
        // fourth expects zero.
        ResetEqualizer();
        Main.SkinFlag = c.skinned;
        PlayGlobals.UsesInternalMpegEngine = c.internalEngine;
        int32_t bands[10] = {26, 26, 26, 26, 26, 26, 26, 26, c.band8, 26};
        ApplyEqSettings(c.preamp, bands);
        // Line 186 is knot 8; both channels alike; the lines above 511 flat.
        EXPECT_NEAR(Db(left_[186]), c.dB, 1e-4f);
        EXPECT_EQ(left_, right_);
        for (std::size_t line = kEqCurveLines; line < kEqLineCount; ++line)
            ASSERT_EQ(left_[line], 1.0f) << line;
        // The PCM equaliser keeps the linear factor less one, so 0 means no change: 12.5 dB is a
        // factor of about 4.217 and is stored as 3.217, while -1 dB is stored as about -0.109.
        const float pcm = c.pcmGains ? std::pow(10.0f, c.dB / 20.0f) - 1.0f : 0.0f;
        for (auto &row : Equalizer.gains)
            EXPECT_NEAR(row[8].load(), pcm, 1e-5f);
    }
}

TEST_F(SoundSettingsTest, AnalyserSettingsAtTheStart)
{
    struct Case {
        uint16_t skinned;
        int32_t mode, resolution, colours;
    } cases[] = {{1, 4, 0, 1}, {0, 2, 2, 0}, {1, 0, 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "skinned " << c.skinned << " mode " << c.mode);
        Main.SkinFlag = c.skinned;
        Config.Current.VisMode = c.mode;
        Config.Current.VisResolution = c.resolution;
        Config.Current.VisColorMode = c.colours;
        ApplyAnalyserSettings();
        EXPECT_EQ(Analysis.visMode.load(), c.mode);
        EXPECT_EQ(Analysis.visResolution.load(), c.resolution);
        EXPECT_EQ(Analysis.visColorMode.load(), c.colours);
        // Frames are drawn only for the skinned interface, though the other three settings are
        // stored in either case.
        EXPECT_EQ(Analysis.drawFrames.load(), c.skinned);
    }
}

// The editor's Use: the analyser settings and EqOn go in force at once
// while the player's own equaliser values stay; with a restart pending
// nothing of it applies.
TEST_F(SoundSettingsTest, ASettingsChangeReachesTheAnalysisAndEqOn)
{
    struct Case {
        int32_t playBuf;   // a changed PlayBuf asks for a restart
        bool applied;
    } cases[] = {{3, true}, {6, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.playBuf);
        // Brings back the defaults the previous case changed, so that only PlayBuf decides the
        // outcome.
        SetUp();
        Main.SkinFlag = 1;
        // The player holds 40 and the edited file 10, so the last check tells which of them won.
        Config.Current.Eq12k = 40;
        Config.Current.VisMode = 4;
        Config.Current.VisResolution = 0;
        Config.Current.VisColorMode = 1;
        // Puts the old values in force first, so the case that applies nothing has known values to
        // keep.
        ApplyAnalyserSettings();
        ApplyPlaySettings(Config.Current);
        // Only the copy is edited; the running settings learn of the change through the file
        // alone.
        ConfigRecord edited = Config.Current;
        edited.PlayBuf = c.playBuf;
        edited.VisMode = 3;
        edited.VisResolution = 2;
        edited.VisColorMode = 0;
        edited.Flags |= ConfigFlags::EqOn;
        edited.Eq12k = 10;
        testsupport::WriteFile(Config.EnvName, FormatConfigText(edited, Config.Texts));
        // Set before the call, because the restart question is answered from here while the change
        // is being applied.
        RequesterSpy.Answer = 0; // Later
        ApplyChangedPrefs(ConfigFileKind::Env);
        EXPECT_EQ(Analysis.visMode.load(), c.applied ? 3 : 4);
        EXPECT_EQ(Analysis.visResolution.load(), c.applied ? 2 : 0);
        EXPECT_EQ(Analysis.visColorMode.load(), c.applied ? 0 : 1);
        EXPECT_EQ(Analysis.drawFrames.load(), 1);
        EXPECT_EQ((PlayConfig.Flags.load() & ConfigFlags::EqOn) != 0, c.applied);
        EXPECT_EQ(Config.Current.Eq12k, 40);
    }
}

} // namespace
