// Settings changed as a user changes them in the system-style windows reach
// the sound and the displays: Repeat Track picked from the menu keeps the
// first entry playing, the equaliser's "On" switch changes what is heard,
// and the editor's Use moves the volume slider.
#include "SystemWindowFixture.h"

#include "player/main/commands/ArexxCommands.h"
#include "player/main/state/EqualizerSettings.h"
#include "player/main/commands/PrefsExchange.h"
#include "player/main/state/SettingsChange.h"
#include "player/playback/Equalizer.h"
#include "player/playback/EqualizerCurve.h"
#include "player/reaction/EqWindow.h"
#include "player/reaction/MainMenus.h"
#include "support/StateRecords.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace {

using namespace systemwindows;
using testsupport::Eventually;
using namespace std::chrono_literals;

class SettingsScenesTest : public SystemWindowFixture {
protected:
    bool DriveMainUntil(const std::function<bool()> &done)
    {
        return Eventually([&] {
            quit_ |= HandleMainWindow();
            return done();
        });
    }
    bool DriveEqUntil(const std::function<bool()> &done)
    {
        return Eventually([&] {
            uint32_t quit = 0;
            (void)HandleEqWindow(quit);
            return done();
        });
    }
    uint32_t quit_ = 0;
};

// Three short tracks: with Repeat Track picked from the menu, the first one
// starts again and again; the list never moves on.
TEST_F(SettingsScenesTest, RepeatTrackFromTheMenuKeepsEntryOnePlaying)
{
    for (const char *name : {"one.wav", "two.wav", "three.wav"})
        AddWav(name, 44100, 2, 4410);
    Playback.EntryCount = 3;
    Config.Current.Flags = 0;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    gui::Window *w = OpenMain();
    ASSERT_NE(w, nullptr);
    PickMenu(w, gui::FULLMENUNUM(1, 4, 1), [this] { quit_ |= HandleMainWindow(); });
    ASSERT_TRUE(DriveMainUntil([] { return (Config.Current.Flags & ConfigFlags::RepeatTrack) != 0; }));

    Playback.CurrentIndex = 1;
    PlayOrRestart();
    int starts = 0;
    const auto end = std::chrono::steady_clock::now() + testsupport::HangLimit(60s);
    while (starts < 4 && Playback.CurrentIndex == 1 && std::chrono::steady_clock::now() < end) {
        if (exec::WaitFor(1u << requestBit_, std::chrono::seconds(1)) == 0)
            continue;
        if (HandleRequests() & (1u << kRequestTrackStarted))
            ++starts;
    }
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    EXPECT_GE(starts, 4);
    StopPlayback(0);
}

// Frames first..first+count of the sink's output (stereo, 16 bits).
std::vector<int16_t> ReadWavFrames(const std::string &path, std::size_t first, std::size_t count)
{
    const std::size_t offset = testsupport::WavDataOffset(path);
    if (offset == 0)
        return {};
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset + first * 4));
    std::vector<int16_t> samples(count * 2);
    in.read(reinterpret_cast<char *>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    samples.resize(static_cast<std::size_t>(in.gcount()) / 2);
    return samples;
}

std::size_t WavFrames(const std::string &path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    const std::size_t offset = error ? 0 : testsupport::WavDataOffset(path);
    return offset == 0 || size < offset ? 0 : (size - offset) / 4;
}

double RmsDb(const std::vector<int16_t> &samples)
{
    double sum = 0;
    for (int16_t v : samples)
        sum += double(v) * v;
    return 10.0 * std::log10(sum / double(samples.size() + 1) + 1e-9);
}

// A tone repeats with its band raised and the equaliser off;
// the "On" switch then raises the tone by that band's gain in the output.
TEST_F(SettingsScenesTest, TheOnSwitchChangesTheLevelOfAToneByTheBandsGain)
{
    const std::string out = dir_ / "out.wav";
    testsupport::ScopedEnv sink("TARNVALE_AHI", "wav:" + out);
    constexpr uint32_t kRate = 44100, kFrames = 44100;
    std::vector<int16_t> tone(kFrames * 2);
    // At the centre of the band raised below.
    const double frequency = kEqualizerCentres[4];
    for (uint32_t i = 0; i < kFrames; ++i)
        tone[2 * i] = tone[2 * i + 1] = int16_t(3000 * std::sin(2 * M_PI * frequency * i / kRate));
    testsupport::WriteWav(dir_ / "tone.wav", kRate, 2, tone);
    AddEntry(dir_ / "tone.wav");
    Playback.EntryCount = 1;
    Config.Current.Flags = ConfigFlags::RepeatTrack;
    Config.Current.EqPre = kEqSliderZero;
    Config.Current.Eq060 = Config.Current.Eq170 = Config.Current.Eq310 = Config.Current.Eq600 = kEqSliderZero;
    Config.Current.Eq3k0 = Config.Current.Eq6k0 = Config.Current.Eq12k = kEqSliderZero;
    Config.Current.Eq14k = Config.Current.Eq16k = kEqSliderZero;
    Config.Current.Eq1k0 = 42;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    PlayGlobals.UsesInternalMpegEngine = 1;
    ApplyCurrentEqSettings();
    CreateEqWindow(Resources.Screen, nullptr, true);
    gui::Window *w = EqWindow();
    ASSERT_NE(w, nullptr);

    Playback.CurrentIndex = 1;
    PlayOrRestart();
    const auto frames = [&] { return WavFrames(out); };
    ASSERT_TRUE(Eventually([&] { return frames() > 3 * kFrames; }));
    const std::size_t offAt = frames();
    ClickGadget(w, EqWin.onSwitch);
    ASSERT_TRUE(DriveEqUntil([] { return (Config.Current.Flags & ConfigFlags::EqOn) != 0; }));
    const std::size_t onAt = frames();
    ASSERT_TRUE(Eventually([&] { return frames() > onAt + 4 * kFrames; }));
    StopPlayback(0);

    EqBandValues bands;
    bands.fill(kEqSliderZero);
    bands[4] = 42;
    const float gain = EqBandGainsDb(kEqSliderZero, bands, EqScale::SystemStyle)[4];
    const std::size_t stretch = 8192;
    const double off = RmsDb(ReadWavFrames(out, offAt - 2 * stretch, stretch));
    const double on = RmsDb(ReadWavFrames(out, onAt + 3 * kFrames, stretch));
    EXPECT_NEAR(on - off, gain, 1.5) << "off " << off << " dB, on " << on << " dB";
    PlayGlobals.UsesInternalMpegEngine = 0;
}

// The editor's Use with another volume: the slider and its number follow,
// and a mute that the copy ends no longer shows "M".
TEST_F(SettingsScenesTest, UseInTheEditorMovesTheVolumeSlider)
{
    ResetPrefsState();
    Config.EnvName = (dir_.Path() / "Tarnvale.prefs").string();
    Config.Current.Volume = 21;
    Config.Current.Mute = 1;
    gui::Window *w = OpenMain();
    ASSERT_NE(w, nullptr);
    RefreshVolumeButton(1);
    ConfigRecord edited = Config.Current;
    edited.Volume = 7;
    ConfigTexts texts = Config.Texts;
    ASSERT_TRUE(WriteConfigFile(edited, texts, Config.EnvName));
    ApplyChangedPrefs(ConfigFileKind::Env);
    EXPECT_EQ(Config.Current.Volume, 7);
    EXPECT_EQ(reaction::GetAttrNumber(reaction::SLIDER_Level, MainWin.gadgets[kGadVolume]), 7);
    EXPECT_EQ(reaction::GetAttr(reaction::GA_Text, MainWin.gadgets[kGadVolumeButton])->text, "7");
}

// With ShowEQ and ShowPL set, a settings change brings the open equaliser
// and playlist windows to the front.
TEST_F(SettingsScenesTest, ASettingsChangeRaisesTheOpenEqualiserAndPlaylistWindows)
{
    RemoveWindowSpy();
    ResetPrefsState();
    Config.EnvName = (dir_.Path() / "Tarnvale.prefs").string();
    // The equaliser under the main window, the playlist under the
    // equaliser.
    Config.Current.EQWinX = Config.Current.EQWinY = 20;
    Config.Current.PLWinX = Config.Current.PLWinY = 30;
    Config.Current.Flags = ConfigFlags::ShowEQ | ConfigFlags::ShowPL;
    CreatePlaylistWindow(Resources.Screen, nullptr, true);
    CreateEqWindow(Resources.Screen, nullptr, true);
    gui::Window *main = OpenMain();
    ASSERT_NE(main, nullptr);
    ASSERT_NE(EqWindow(), nullptr);
    ASSERT_NE(PlaylistWindow(), nullptr);
    // A first opening places them clear of each other: put them back over
    // the main window, as a user may have.
    for (int which = 0; which < 2; ++which) {
        gui::Window *w = which == 0 ? EqWindow() : PlaylistWindow();
        const gui::WindowBox b = gui::GetWindowBox(w);
        const int at = which == 0 ? 20 : 30;
        gui::ChangeWindowBox(w, at, at, b.width, b.height);
    }
    gui::WindowToBack(EqWindow());
    gui::WindowToBack(PlaylistWindow());
    const auto box = [](gui::Window *w) {
        const gui::WindowBox b = gui::GetWindowBox(w);
        return std::to_string(b.left) + "," + std::to_string(b.top) + " " + std::to_string(b.width) + "x" +
               std::to_string(b.height);
    };
    ASSERT_TRUE(Eventually([] { return gui::WindowLayerInFront(EqWindow()) && gui::WindowLayerInFront(PlaylistWindow()); }))
        << box(main) << " / " << box(EqWindow()) << " / " << box(PlaylistWindow());

    ConfigRecord edited = Config.Current;
    edited.Volume = 9;
    ConfigTexts texts = Config.Texts;
    ASSERT_TRUE(WriteConfigFile(edited, texts, Config.EnvName));
    ApplyChangedPrefs(ConfigFileKind::Env);
    // The playlist is brought forward after the equaliser: it ends in front.
    EXPECT_TRUE(Eventually([] { return !gui::WindowLayerInFront(PlaylistWindow()); }))
        << box(main) << " / " << box(EqWindow()) << " / " << box(PlaylistWindow());
    EXPECT_TRUE(gui::WindowLayerInFront(main)) << "the equaliser came before the main window too";
    ClosePlaylistWindow();
}

// The settings the system-style windows show, changed the one way: the
// gadgets follow, and the play task's copy with them.
TEST_F(SettingsScenesTest, EveryChangeableSettingShowsInTheSystemStyleWindows)
{
    gui::Window *main = OpenMain();
    ASSERT_NE(main, nullptr);
    CreateEqWindow(Resources.Screen, nullptr, true);
    ASSERT_NE(EqWindow(), nullptr);
    const auto level = [](reaction::Object *gadget) { return int32_t(reaction::GetAttrNumber(reaction::SLIDER_Level, gadget)); };

    ChangeSetting(ConfigKey::Volume, 9);
    EXPECT_EQ(level(MainWin.gadgets[kGadVolume]), 9);
    EXPECT_EQ(reaction::GetAttr(reaction::GA_Text, MainWin.gadgets[kGadVolumeButton])->text, "9");
    EXPECT_EQ(Playback.CurrentVolume.load(), kVolumeTable[9]);

    ChangeSetting(ConfigKey::EqOn, 1);
    EXPECT_EQ(reaction::GetAttrNumber(reaction::GA_Selected, EqWin.onSwitch), 1);
    EXPECT_NE(PlayConfig.Flags.load() & ConfigFlags::EqOn, 0);
    ChangeSetting(ConfigKey::EqOn, 0);
    EXPECT_EQ(reaction::GetAttrNumber(reaction::GA_Selected, EqWin.onSwitch), 0);
    EXPECT_EQ(PlayConfig.Flags.load() & ConfigFlags::EqOn, 0);

    const ConfigKey eqKeys[] = {ConfigKey::EqPre, ConfigKey::Eq060, ConfigKey::Eq170, ConfigKey::Eq310,
                                ConfigKey::Eq600, ConfigKey::Eq1k0, ConfigKey::Eq3k0, ConfigKey::Eq6k0,
                                ConfigKey::Eq12k, ConfigKey::Eq14k, ConfigKey::Eq16k};
    for (std::size_t i = 0; i < std::size(eqKeys); ++i) {
        SCOPED_TRACE(ConfigKeyInfoOf(eqKeys[i]).name);
        ChangeSetting(eqKeys[i], 40);
        EXPECT_EQ(level(EqWin.sliders[i]), EqLevelFromValue(40));
    }

    for (const auto &[key, bit] : {std::pair{ConfigKey::Repeat, ConfigFlags::Repeat},
                                   std::pair{ConfigKey::Shuffle, ConfigFlags::Shuffle},
                                   std::pair{ConfigKey::RepeatTrack, ConfigFlags::RepeatTrack}}) {
        ChangeSetting(key, 1);
        EXPECT_NE(PlayConfig.Flags.load() & bit, 0) << ConfigKeyInfoOf(key).name;
    }
}

// The play modes changed over ARexx show in the menu's check marks, as a
// pick would leave them: Repeat Track takes Repeat and Shuffle off.
TEST_F(SettingsScenesTest, PlayModesChangedOverArexxShowInTheMenuChecks)
{
    Config.Current.Flags = ConfigFlags::Shuffle;
    gui::Window *main = OpenMain();
    ASSERT_NE(main, nullptr);
    gui::MenuStrip *strip = MainMenuStrip();
    ASSERT_NE(strip, nullptr);
    const auto ticked = [strip](uint16_t sub) {
        return (gui::ItemFlags(strip, gui::FULLMENUNUM(1, 4, sub)) & gui::CHECKED) != 0;
    };
    const auto run = [](ARexxHandler handler, const char *arguments) {
        std::optional<dos::RDArgs> args = dos::ReadArgs("ON/S,OFF/S", arguments);
        ASSERT_TRUE(args);
        ARexxCall call;
        call.args = &*args;
        handler(call);
        EXPECT_EQ(call.rc, 0);
    };
    ASSERT_TRUE(ticked(2));
    const struct {
        const char *what;
        ARexxHandler handler;
        const char *arguments;
        bool all, track, shuffle;
    } steps[] = {
        {"REPEAT ON", ARexxRepeat, "ON\n", true, false, true},
        {"REPEAT1 ON", ARexxRepeatTrack, "ON\n", false, true, false},
        {"REPEAT ON again", ARexxRepeat, "ON\n", true, false, false},
        {"REPEAT OFF", ARexxRepeat, "OFF\n", false, false, false},
        {"REPEAT1 ON", ARexxRepeatTrack, "ON\n", false, true, false},
        {"REPEAT1 OFF", ARexxRepeatTrack, "OFF\n", false, false, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        run(step.handler, step.arguments);
        EXPECT_EQ(ticked(0), step.all);
        EXPECT_EQ(ticked(1), step.track);
        EXPECT_EQ(ticked(2), step.shuffle);
        EXPECT_EQ(ticked(0), (Config.Current.Flags & ConfigFlags::Repeat) != 0);
        EXPECT_EQ(ticked(1), (Config.Current.Flags & ConfigFlags::RepeatTrack) != 0);
        EXPECT_EQ(ticked(2), (Config.Current.Flags & ConfigFlags::Shuffle) != 0);
    }
}

} // namespace
