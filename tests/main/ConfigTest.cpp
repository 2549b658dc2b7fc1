/*
 * Checks how the player's settings travel between a ConfigRecord with its ConfigTexts and the text
 * of the prefs file, and how some of them are then put to use. FormatConfigText and
 * ParseConfigText are tried on strings first, then through ReadConfigFile and WriteConfigFile on
 * real files, including failing and unreadable ones. FreshRecord and ChangedRecord supply opposite
 * starting states, so a key that is skipped shows up as a difference. Later tests cover task
 * priorities, window sizes, the saved playlist position and the built file pattern. The Config
 * object is shared by the whole process, so both fixtures reset it before each test.
 */
#include "player/main/state/Config.h"
#include "platform/dos/Dos.h"
#include "platform/exec/ExecTasks.h"
#include "player/decoders/PluginSupport.h"
#include "player/main/state/ConfigFiles.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/state/PlayerInterface.h"
#include "player/reaction/SystemWindows.h"
#include "player/skin/SkinServices.h"
#include "player/playback/PlayTask.h"
#include "shared/ConfigKeys.h"
#include "support/FifoRelease.h"
#include "support/PlayTaskFixture.h"
#include "support/PlaybackRecords.h"
#include "support/PlayerTestEnvironment.h"
#include "support/TestSupport.h"
#include "support/WindowSpy.h"
#include "support/TaskRecords.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <sys/resource.h>
#include <sys/stat.h>

// Readable failures: the record field by field, the texts by name.
void PrintTo(const ConfigRecord &r, std::ostream *os)
{
    // Reads the record as a plain row of int32_t, so this holds only while each field is an
    // int32_t. A field of another size would shift or garble the values printed after it.
    const auto *fields = reinterpret_cast<const int32_t *>(&r);
    for (std::size_t i = 0; i < sizeof r / sizeof(int32_t); ++i)
        *os << (i ? "," : "{") << fields[i];
    *os << "}";
}

// The bars between the texts make empty ones and trailing blanks visible in a failure message.
void PrintTo(const ConfigTexts &t, std::ostream *os)
{
    *os << "{" << t.SkinName << "|" << t.SkinPath << "|" << t.PluginPath << "|" << t.FilePath
        << "|" << t.RecPath << "|" << t.FilePattern << "|" << t.FilePatternInUse << "}";
}

namespace {

// SetConfigInstance and other calls change process-wide state. The reset before each test keeps,
// for example, instance 12 in the file names from reaching the next test.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetConfigState();
        InstallWindowSpy();
        InstallRequesterSpy();
    }
};

// The record is zeroed before the defaults go in, so comparing two fresh records never depends on
// an indeterminate field.
ConfigRecord FreshRecord()
{
    ConfigRecord r{};
    SetConfigDefaults(r);
    return r;
}

// Every key set away from its default, within range.
ConfigRecord ChangedRecord()
{
    // StreamPriority and Mute stay 0 here, as the file does not carry them.
    ConfigRecord r{};
    r.MainWinX = 1; r.MainWinY = 2; r.EQWinX = 3; r.EQWinY = 4;
    r.PLWinX = 5; r.PLWinY = 6; r.PLWinW = 7; r.PLWinH = 8; r.PLWinR = 2;
    r.InfoWinX = 9; r.InfoWinY = 10; r.InfoWinW = 11; r.InfoWinH = 12;
    // 65535 is what the file holds for an unset Find box, so 65534 is the largest value next to it
    // that must still count as an ordinary one.
    r.FindWinX = 13; r.FindWinY = 14; r.FindWinW = 15; r.FindWinH = 65534;
    // ShowEQ and ShowPL are on by default and so are left out here. Backdrop is left out because
    // StayTop clears it, and RepeatTrack because it would clear Repeat and Shuffle; with either
    // one set the record could not come back unchanged.
    r.Flags = ConfigFlags::FixedPos | ConfigFlags::StayTop | ConfigFlags::Repeat |
              ConfigFlags::Shuffle | ConfigFlags::EqOn | ConfigFlags::ShowRemain |
              ConfigFlags::ShowTE | ConfigFlags::ShowFI;
    r.MultipleInstances = 1; r.SkinDisplay = 0; r.SkinSysFont = 1; r.ReActionAISS = 0;
    r.LimitVolume = 1; r.AHIUnit = 3; r.KeepAHIOpen = 0; r.SwapAHIChannels = 1;
    r.ListSaveFormat = 1; r.ListScanMethod = 3; r.MpegEngine = 0;
    r.LoadTagInfo = 0; r.FileAutoPlay = 1; r.ListAutoPlay = 1; r.DblClickPlay = 0;
    r.LoadBuf = 5; r.PlayBuf = 0; r.AsyncIO = 1;
    r.MainPriority = -25; r.PlayPriority = 25; r.VisPriority = -3;
    r.VisMode = 0; r.VisSpeed = 2; r.VisResolution = 2; r.VisColorMode = 0;
    r.VisKeep = 0; r.VisFreeze = 0;
    // Volume, Panning and several of the equaliser values below sit at the ends of their ranges, 0
    // to 25, 0 to 26 and 0 to 51, so a clamp that is one too tight fails the round trip.
    r.Volume = 0; r.Panning = 26;
    r.EqPre = 0; r.Eq060 = 51; r.Eq170 = 1; r.Eq310 = 2; r.Eq600 = 3; r.Eq1k0 = 4;
    r.Eq3k0 = 5; r.Eq6k0 = 6; r.Eq12k = 7; r.Eq14k = 8; r.Eq16k = 50;
    return r;
}

ConfigTexts ChangedTexts()
{
    ConfigTexts t;
    // The texts take awkward shapes on purpose: a name ending in blanks, a path with a blank
    // inside and an empty RecPath.
    t.SkinName = "Winter  ";
    t.SkinPath = "/skins/dir with blank";
    t.PluginPath = "/opt/plugins";
    t.FilePath = "Music:";
    t.RecPath = "";
    t.FilePattern = "#?.(mp3|flac)";
    return t;
}

TEST_F(ConfigTest, FreshDefaultsFileText)
{
    ConfigRecord r = FreshRecord();
    ConfigTexts t;
    // The text is compared byte for byte, so key order, section heads and the remarks after ';'
    // are all fixed by this test. The four Find fields are -1 in the record and are written as
    // 65535.
    EXPECT_EQ(FormatConfigText(r, t), R"([Tarnvale Config File]

[Window Positions]
MainWinX = 100
MainWinY = 100
EQWinX = 100
EQWinY = 216
PLWinX = 375
PLWinY = 100
PLWinW = 275
PLWinH = 232
PLWinR = 1
InfoWinX = 120
InfoWinY = 120
InfoWinW = 100
InfoWinH = 100
FindWinX = 65535
FindWinY = 65535
FindWinW = 65535
FindWinH = 65535
ShowEQ = TRUE
ShowPL = TRUE
ShowTE = FALSE
ShowFI = FALSE
Backdrop = FALSE
FixedPos = FALSE
StayTop = FALSE
SystemBoxes = FALSE

[Program Options]
MultipleInstances = FALSE
SkinDisplay = TRUE
SkinSysFont = FALSE ; [Use system font for track info field]
ReActionAISS = TRUE ; [Use AISS for more buttons]
SkinName = <Base Skin>
LimitVolume = FALSE
AHIUnit = 0 ; [AHI Unit 0..3 (Music Unit not supported!)]
KeepAHIOpen = TRUE
SwapAHIChannels = FALSE
Repeat = FALSE
RepeatTrack = FALSE
Shuffle = FALSE
ShowRemain = FALSE
ListSaveFormat = 0 ; [0=Compatible, 1=Including time, 2=Including full name and time]
ListScanMethod = 0 ; [0=No scan, 1=Scan time on demand, 2=Scan time in background, 3=Scan time and tag]
MpegEngine = 1 ; [0=mpega.library, 1=internal-tarn]

[File Loading Options]
LoadTagInfo = TRUE
FileAutoPlay = FALSE
ListAutoPlay = FALSE
DblClickPlay = TRUE ; [DoubleClick in playlist means PLAY, not just OPEN]

[Buffer Sizes]
LoadBuf = 3 ; [0=16K, 1=32K, 2=64K, 3=128K, 4=256K, 5=FILE]
PlayBuf = 3 ; [0=1/20s, 1=1/10s, 2=1/5s, 3=1/2s, 4=1s, 5=2s, 6=5s]
AsyncIO = FALSE

[Task Priorities]
MainPriority = 5
PlayPriority = 7
VisPriority = 10

[Visualisation]
VisMode = 4 ; [0=Off, 1=Anims only, 2=Level, 3=Spectrum, 4=SpecPeak]
VisSpeed = 1 ; [1=Normal, 2=Fast]
VisResolution = 0 ; [0=Low, 1=Medium, 2=High]
VisColorMode = 1 ; [0=Fire, 1=Normal]
VisKeep = TRUE ; [Keep vis running while Plugin is running?]
VisFreeze = TRUE ; [Freeze visualisation during pause?]

[DSP Settings]
Volume = 21 ; [0=Muted ... 21=0dB ... 25=6dB]
Panning = 13 ; [0=Left ... 13=Center ... 26=Right]
EqOn = FALSE
EqPre = 0
Eq060 = 0
Eq170 = 0
Eq310 = 0
Eq600 = 0
Eq1k0 = 0
Eq3k0 = 0
Eq6k0 = 0
Eq12k = 0
Eq14k = 0
Eq16k = 0

[Paths]
SkinPath = PROGDIR:Skins
PluginPath = PROGDIR:Plugins
FilePath = PROGDIR:
RecPath = PROGDIR:Recordings
FilePattern = <Default>
)");
}

TEST_F(ConfigTest, RoundTripOfEveryKey)
{
    ConfigRecord written = ChangedRecord();
    ConfigTexts writtenTexts = ChangedTexts();
    // Both arguments can be changed by the writer, so they are named variables, and the
    // comparisons below use them as the call left them.
    std::string text = FormatConfigText(written, writtenTexts);
    // StayTop clears Backdrop on writing; nothing else of the record moves.
    EXPECT_EQ(written, ChangedRecord());

    // Reading starts from the defaults, not from the written values, so a key the parser passes
    // over keeps a value that differs and is noticed.
    ConfigRecord read = FreshRecord();
    ConfigTexts readTexts;
    ASSERT_TRUE(ParseConfigText(text, read, readTexts));
    // Neither the derived stream priority nor the mute word is in the file.
    read.StreamPriority = written.StreamPriority;
    read.Mute = written.Mute;
    EXPECT_EQ(read, written);
    // The file holds only FilePattern. The reader derives FilePatternInUse from it, and a pattern
    // other than the default name is taken over as it stands.
    writtenTexts.FilePatternInUse = "#?.(mp3|flac)";
    EXPECT_EQ(readTexts, writtenTexts);

    // And the fresh record, whose unset Find box reads back as unset.
    ConfigRecord fresh = FreshRecord();
    ConfigTexts freshTexts;
    ConfigRecord back{};
    ASSERT_TRUE(ParseConfigText(FormatConfigText(fresh, freshTexts), back, freshTexts));
    EXPECT_EQ(back.FindWinX, 65535);
    // Writing turns -1 into 65535 and reading leaves it at 65535, so the four fields are put back
    // to -1 by hand before the whole records are compared.
    back.FindWinX = back.FindWinY = back.FindWinW = back.FindWinH = -1;
    EXPECT_EQ(back, fresh);
}

TEST_F(ConfigTest, MissingKeysTakeFileDefaults)
{
    // Starting from changed values shows that a missing key is set to the file's default and does
    // not keep what the record held before.
    ConfigRecord r = ChangedRecord();
    ConfigTexts t = ChangedTexts();
    ASSERT_TRUE(ParseConfigText("[Tarnvale Config File]\n", r, t));
    EXPECT_EQ(r.VisMode, 1);          // not the fresh record's 4
    EXPECT_EQ(r.ListSaveFormat, 2);   // not the fresh record's 0
    EXPECT_EQ(r.FindWinW, 65535);
    EXPECT_EQ(r.Flags, ConfigFlags::ShowEQ | ConfigFlags::ShowPL);
    // A third kind of difference between the defaults: the fresh record holds 0 here, while a file
    // without the key gives 26, near the middle of 0 to 51.
    EXPECT_EQ(r.EqPre, 26);
    ConfigTexts defaults;
    // The pattern in use is compared with a newly built one, because its text also depends on the
    // decoder plug-ins loaded at the time.
    defaults.FilePatternInUse = BuildFilePattern("<Default>");
    EXPECT_EQ(t, defaults);
}

// One line or more of settings and the single field to look at afterwards. The member pointer lets
// one loop check any int32_t field of the record.
struct ReadCase {
    const char *what;
    const char *lines;              // after the header
    int32_t ConfigRecord::*field;
    int32_t expected;
};

// Rows that expect Flags include ShowEQ and ShowPL because both default to TRUE when their keys
// are absent. Out-of-range numbers go to the nearest end and are not refused: Volume 30 becomes
// 25, Eq060 -40 becomes 0. Key order does not matter for the clearing rules, as Shuffle is cleared
// even though it follows RepeatTrack.
const ReadCase kReadCases[] = {
    {"lower-case key, clamped", "volume = 30", &ConfigRecord::Volume, 25},
    {"equaliser below range", "Eq060 = -40", &ConfigRecord::Eq060, 0},
    {"equaliser above range", "EqPre = 30", &ConfigRecord::EqPre, 51},
    {"PLWinR below", "PLWinR = 0", &ConfigRecord::PLWinR, 1},
    {"PLWinR above", "PLWinR = 9", &ConfigRecord::PLWinR, 2},
    {"priority", "MainPriority = -99", &ConfigRecord::MainPriority, -25},
    {"AHI unit", "AHIUnit = -1", &ConfigRecord::AHIUnit, 0},
    {"AsyncIO as 1", "AsyncIO = TrueEnough", &ConfigRecord::AsyncIO, 1},
    {"StayTop clears Backdrop", "Backdrop = TRUE\nStayTop = TRUE", &ConfigRecord::Flags,
     ConfigFlags::ShowEQ | ConfigFlags::ShowPL | ConfigFlags::StayTop},
    {"RepeatTrack alone", "RepeatTrack = TRUE", &ConfigRecord::Flags,
     ConfigFlags::ShowEQ | ConfigFlags::ShowPL | ConfigFlags::RepeatTrack},
    {"RepeatTrack clears Repeat and Shuffle",
     "Repeat = TRUE\nRepeatTrack = TRUE\nShuffle = TRUE", &ConfigRecord::Flags,
     ConfigFlags::ShowEQ | ConfigFlags::ShowPL | ConfigFlags::RepeatTrack},
    {"';' before '=' leaves default", "ShowEQ ; = FALSE", &ConfigRecord::Flags,
     ConfigFlags::ShowEQ | ConfigFlags::ShowPL},
};

TEST_F(ConfigTest, KeyRulesOnRead)
{
    for (const ReadCase &c : kReadCases) {
        SCOPED_TRACE(c.what);
        ConfigRecord r = FreshRecord();
        ConfigTexts t;
        // The header and the last line end in CR LF, while rows with several keys part them with a
        // bare LF, so both line ends have to work within one text.
        ASSERT_TRUE(ParseConfigText(std::string("[Tarnvale Config File]\r\n") + c.lines + "\r\n", r, t));
        EXPECT_EQ(r.*c.field, c.expected);
    }
}

TEST_F(ConfigTest, UnknownKeyAndDamagedLinesLoseNothingElse)
{
    ConfigRecord r = FreshRecord();
    ConfigTexts t;
    // Good keys stand before, between and after the damaged lines, so a parser that stops at the
    // first bad one loses SkinName and MainWinX. The last line has no newline and must still be
    // read.
    const char *text = "[Tarnvale Config File]\n"
                       "Volume = 3\n"
                       "NoSuchKey = 12\n"
                       "garbage \x01\x02\xff without equals\n"
                       "Panning\n"
                       "= 7\n"
                       "VisMode = \n"
                       "SkinName = Frost\n"
                       "MainWinX = 77";
    ASSERT_TRUE(ParseConfigText(text, r, t));
    EXPECT_EQ(r.Volume, 3);
    EXPECT_EQ(r.Panning, 13);   // its only line has no '='
    EXPECT_EQ(r.VisMode, 1);    // no number: the file default
    EXPECT_EQ(t.SkinName, "Frost");
    EXPECT_EQ(r.MainWinX, 77);
}

TEST_F(ConfigTest, FilesWithoutHeaderAreNotRead)
{
    // The header must match in case as well as in wording. The last input gives its length
    // explicitly, since a view built from the bare literal would end at the first zero byte and
    // merely repeat the empty case.
    for (std::string_view bytes : {std::string_view(""), std::string_view("[Other File]\nVolume = 3\n"),
                                   std::string_view("[tarnvale config file]\nVolume = 3\n"),
                                   std::string_view("\x00\x01\x02", 3)}) {
        ConfigRecord r = ChangedRecord();
        ConfigTexts t = ChangedTexts();
        // A refused text leaves record and texts untouched, unlike an accepted one, where missing
        // keys are overwritten with defaults.
        EXPECT_FALSE(ParseConfigText(bytes, r, t));
        EXPECT_EQ(r, ChangedRecord());
        EXPECT_EQ(t, ChangedTexts());
    }
}

TEST_F(ConfigTest, WritingCutsWszAndKeepsInjectionOut)
{
    ConfigRecord r = FreshRecord();
    ConfigTexts t;
    // The suffix is recognised whatever its case, and it is cut from the caller's own text, not
    // only from the line written.
    t.SkinName = "Cool.WSZ";
    std::string text = FormatConfigText(r, t);
    EXPECT_EQ(t.SkinName, "Cool");
    EXPECT_NE(text.find("\nSkinName = Cool\n"), std::string::npos);

    // With nothing before the suffix the name becomes empty.
    t.SkinName = ".wsz";
    (void)FormatConfigText(r, t);
    EXPECT_EQ(t.SkinName, "");

    // The value carries both a ';' and a line break followed by a key of its own. Copied unchanged
    // into the file, it would be read back as a RecPath setting, so the two paths must come back
    // as their defaults.
    t.SkinName = "x;PluginPath = /tmp/evil\nRecPath = /tmp/evil";
    ConfigTexts back;
    ConfigRecord read{};
    ASSERT_TRUE(ParseConfigText(FormatConfigText(r, t), read, back));
    EXPECT_EQ(back.PluginPath, "PROGDIR:Plugins");
    EXPECT_EQ(back.RecPath, "PROGDIR:Recordings");
}

TEST_F(ConfigTest, TextSettingsAreCutToTheirBuffers)
{
    ConfigRecord r{};
    ConfigTexts t;
    std::string text = "[Tarnvale Config File]\nSkinName = " + std::string(300, 's') +
                       "\nFilePath = " + std::string(2000, 'f') + "\nFilePattern = " +
                       std::string(400, 'p') + "\n";
    ASSERT_TRUE(ParseConfigText(text, r, t));
    // The limits are one less than 128, 1024 and 256: 300 characters come back as 127, 2000 as
    // 1023 and 400 as 255.
    EXPECT_EQ(t.SkinName.size(), 127u);
    EXPECT_EQ(t.FilePath.size(), 1023u);
    EXPECT_EQ(t.FilePattern.size(), 255u);
    // The pattern in use is made from the text after it was cut, so the two agree.
    EXPECT_EQ(t.FilePatternInUse, t.FilePattern);
}

TEST_F(ConfigTest, BuiltFilePattern)
{
    // The default's name is matched without regard to case, as the three spellings in this test
    // show.
    std::string pattern = BuildFilePattern("<DEFAULT>");
    EXPECT_EQ(pattern, "(#?.(mp3|mp2|ogg|opus|m4a|aac|aiff|8svx|flac|wav|mid|mod|med|octamed|okt|"
                       "s3m|xm|it|669|pls|m3u|xspf|rexx)|(mod.|Track)#?)");
    EXPECT_EQ(BuildFilePattern("#?.mp3"), "#?.mp3");

    // The loaded decoder plug-ins add their extensions.
    const std::filesystem::path plugin = std::string(TARNVALE_BUILD_DIR) + "/bin/Plugins/RawPcm.tnplug";
    testsupport::TempDir dir;
    const std::filesystem::path drawer = dir.Path() / "Plugins";
    std::filesystem::create_directories(drawer);
    std::filesystem::copy_file(plugin, drawer / "RawPcm.tnplug");
    ASSERT_EQ(LoadTNPlugsFrom(drawer.string()), 1u);
    // The plug-in's extension goes in after the last built-in one, inside the first group of the
    // pattern.
    EXPECT_NE(BuildFilePattern("<default>").find("|rexx|tnraw)|(mod."), std::string::npos);

    // Many plug-in extensions: cut, never past the buffer, still well formed.
    for (int i = 0; i < 60; ++i)
        std::filesystem::copy_file(plugin, drawer / ("Raw" + std::to_string(i) + ".tnplug"));
    // Loading again replaces the first set: 1 and 60 files give 61, not 62. At six characters for
    // each "|tnraw" they would bring the 121 characters of the built-in pattern to 487, far over
    // the limit of 255.
    ASSERT_EQ(LoadTNPlugsFrom(drawer.string()), 61u);
    pattern = BuildFilePattern("<Default>");
    // The loaded plug-ins are shared state, so they are dropped before the last check, which wants
    // their extension gone. The pattern is a string of its own and stays usable.
    UnloadTNPlugs();
    EXPECT_LE(pattern.size(), 255u);
    EXPECT_NE(pattern.find("|tnraw|tnraw"), std::string::npos);
    // These 17 characters close the extension group and add the name prefixes. The cut has to fall
    // among the extensions, as losing this tail would leave the brackets unbalanced.
    EXPECT_EQ(pattern.substr(pattern.size() - 17), ")|(mod.|Track)#?)");
    EXPECT_EQ(BuildFilePattern("<default>").find("tnraw"), std::string::npos);
}

TEST_F(ConfigTest, FileReadAndWrite)
{
    testsupport::TempDir dir;
    const std::string name = dir / "Tarnvale.prefs";
    ConfigRecord missing = ChangedRecord();
    ConfigTexts missingTexts = ChangedTexts();
    // A missing file gives 0 and leaves the caller's settings alone, so defaults set beforehand
    // stay in force.
    EXPECT_EQ(ReadConfigFile(name, missing, missingTexts), 0);
    EXPECT_EQ(missing, ChangedRecord());

    ConfigRecord r = ChangedRecord();
    ConfigTexts t = ChangedTexts();
    ASSERT_TRUE(WriteConfigFile(r, t, name));
    ConfigRecord back = FreshRecord();
    ConfigTexts backTexts;
    EXPECT_EQ(ReadConfigFile(name, back, backTexts), 1);
    EXPECT_EQ(back.Eq060, 51);
    EXPECT_EQ(backTexts.SkinPath, "/skins/dir with blank");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()), 1);

    // URLs, drawers and oversized files are not read.
    EXPECT_EQ(ReadConfigFile("http://host/Tarnvale.prefs", back, backTexts), 0);
    EXPECT_EQ(ReadConfigFile(dir.Path().string(), back, backTexts), 0);
    // Header and key are valid, and the newlines alone take the file over the limit, so size is
    // the only ground for refusing it. Volume 1 differs from the fresh 21 and would show if it had
    // been read.
    std::string big = "[Tarnvale Config File]\nVolume = 1\n" + std::string(kConfigMaxFileSize, '\n');
    testsupport::WriteFile(name, big);
    ConfigRecord kept = FreshRecord();
    EXPECT_EQ(ReadConfigFile(name, kept, backTexts), 0);
    EXPECT_EQ(kept, FreshRecord());
}

TEST_F(ConfigTest, FailedWriteKeepsThePreviousFile)
{
    testsupport::TempDir dir;
    const std::string name = dir / "Tarnvale.prefs";
    testsupport::WriteFile(name, "[Tarnvale Config File]\nVolume = 4\n");

    // A file size limit makes the write fail half-way, as a full disk would.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error instead, so this has to come before the limit is set.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again without privileges. 300 bytes are
    // more than the old file has and far fewer than a full settings text needs.
    small.rlim_cur = 300;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ConfigRecord r = FreshRecord();
    ConfigTexts t;
    // The result is kept and checked only after limit and handler are back, so that the test's own
    // output is not written under the limit.
    bool written = WriteConfigFile(r, t, name);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(testsupport::ReadFile(name), "[Tarnvale Config File]\nVolume = 4\n");
    // The single entry is the old file, so the failed attempt has removed whatever it had begun.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()), 1);
    // An unwritable drawer: nothing written, nothing reported as success.
    EXPECT_FALSE(WriteConfigFile(r, t, dir / "no/such/drawer/Tarnvale.prefs"));
}

// The priorities reach the running play and draw tasks.
class TaskPriorityTest : public testsupport::PlayTaskFixture {
protected:
    // Repeats the resets of ConfigTest, because this fixture derives from the play task's fixture
    // instead.
    void SetUp() override
    {
        testsupport::PlayTaskFixture::SetUp();
        ResetConfigState();
        InstallWindowSpy();
        InstallRequesterSpy();
    }
    void TearDown() override
    {
        // Runs even when an ASSERT ends the test early, so the draw task does not outlive it. It
        // stops before the base fixture takes down its own part.
        StopDrawTask();
        testsupport::PlayTaskFixture::TearDown();
    }
};

TEST_F(TaskPriorityTest, TaskPrioritiesAndStartPriorityKeptOnce)
{
    Config.Current = FreshRecord();
    // Both tasks must be running before priorities are applied, since the checks below ask the
    // tasks themselves.
    ASSERT_TRUE(StartDrawTask());
    ASSERT_TRUE(StartPlayTask(Config.Current));
    Config.Current.MainPriority = 3;
    Config.Current.PlayPriority = 9;
    Config.Current.VisPriority = -2;
    (void)exec::SetTaskPri(exec::FindTask(nullptr), 0);
    ApplyTaskPriorities(false);
    EXPECT_FALSE(Config.StartPriorityKept);
    // StreamPriority is derived from PlayPriority: 9 gives 10 here, while further down -7 gives 1
    // and not -6.
    EXPECT_EQ(Config.Current.StreamPriority, 10);
    EXPECT_EQ(PlayTaskPriority(), 9);
    EXPECT_EQ(DrawTaskPriority(), -2);

    Config.Current.MainPriority = -5;
    Config.Current.PlayPriority = -7;
    // With true, the priority the main task has at that moment is kept first and the new one is
    // set after it. The 3 found in StartPriority is what the call with false had set.
    ApplyTaskPriorities(true);
    EXPECT_TRUE(Config.StartPriorityKept);
    EXPECT_EQ(Config.StartPriority, 3);
    EXPECT_EQ(Config.Current.StreamPriority, 1);
    EXPECT_EQ(Config.MainTaskPriority, -5);

    // A second call with true must not keep the -5 now in force, or the priority from before the
    // first one would be lost.
    Config.Current.MainPriority = 8;
    ApplyTaskPriorities(true);
    EXPECT_EQ(Config.StartPriority, 3);
    EXPECT_EQ(Config.MainTaskPriority, 8);
}

TEST_F(ConfigTest, InstanceFileNames)
{
    EXPECT_EQ(Config.EnvName, "ENV:Tarnvale.prefs");
    EXPECT_EQ(Config.EnvarcName, "ENVARC:Tarnvale.prefs");
    // The instance number goes after the whole name, suffix included, and both names change
    // together.
    SetConfigInstance(12);
    EXPECT_EQ(Config.EnvName, "ENV:Tarnvale.prefs12");
    EXPECT_EQ(Config.EnvarcName, "ENVARC:Tarnvale.prefs12");
}

TEST_F(ConfigTest, DefaultWindowPositions)
{
    ConfigRecord r{};
    // With SkinDisplay 0 the playlist window's size comes from the screen metrics, so it is
    // compared with DefaultPlaylistWindowSize for the same screen and not with fixed numbers.
    r.SkinDisplay = 0;
    SetDefaultWindowPositions(r);
    ScreenMetrics screen{};
    ASSERT_TRUE(GetDefaultScreenMetrics(screen));
    int32_t w = 0, h = 0;
    DefaultPlaylistWindowSize(screen, w, h);
    EXPECT_EQ(r.PLWinW, w);
    EXPECT_EQ(r.PLWinH, h);
    EXPECT_EQ(r.FindWinX, -1);
    // An 8x8 font gives exactly the gadgets' base sizes.
    DefaultPlaylistWindowSize(ScreenMetrics{2, 3, 10, 4, 9, 8, 8}, w, h);
    // The sums come to 231 wide and 111 high.
    EXPECT_EQ(w, 3 - 4 + 2 + 230);
    EXPECT_EQ(h, 4 - 2 + (9 + 1 + 10) + 89);
    DefaultPlaylistWindowSize(ScreenMetrics{0, 0, 0, 0, 0, 7, 13}, w, h);
    // The scaling is in whole 65535ths, rounding down at each division: 7 * 65535 / 8 is 57343,
    // times 230 / 65535 is 201, less 4 is 197. The height goes the same way: 106494, then 144,
    // then 143.
    EXPECT_EQ(w, -4 + (7 * 65535 / 8) * 230 / 65535);
    EXPECT_EQ(h, -2 + 1 + (13 * 65535 / 8) * 89 / 65535);
}

} // namespace

namespace {

TEST_F(ConfigTest, PlaylistPositionFile)
{
    testsupport::TempDir home;
    testsupport::ScopedEnv env("XDG_CONFIG_HOME", home.Path().string());
    const std::string path = dos::ResolvePath(kPlaylistPosName);
    // An ASSERT, so that the test ends before it writes anything if the name does not resolve into
    // the temporary drawer.
    ASSERT_EQ(path, (home.Path() / "tarnvale" / "Tarnvale.PlaylistPos").string());
    std::filesystem::create_directories(home.Path() / "tarnvale");

    // The argument is the number of entries in the list, and the answer counts from 1. Without a
    // usable file it is the first entry.
    EXPECT_EQ(ReadPlaylistPos(3), 1u);          // no file
    WritePlaylistPos(5, false);
    EXPECT_FALSE(std::filesystem::exists(path));
    WritePlaylistPos(5, true);
    EXPECT_EQ(testsupport::ReadFile(path), "5\n");
    // The entry after 5 would be 6, which is cut to the last of the three.
    EXPECT_EQ(ReadPlaylistPos(3), 3u);          // saved 5 of 3 entries
    WritePlaylistPos(2, true);
    EXPECT_EQ(ReadPlaylistPos(3), 3u);          // the entry after the saved one
    EXPECT_EQ(ReadPlaylistPos(9), 3u);
    // The largest 32-bit value: adding 1 before comparing with the list's length would give 0,
    // which is no entry.
    testsupport::WriteFile(path, "4294967295\n");
    EXPECT_EQ(ReadPlaylistPos(9), 9u);          // no wrap to 0
    testsupport::WriteFile(path, "junk\n");
    EXPECT_EQ(ReadPlaylistPos(9), 1u);
}

// A FIFO, a folder or a device in a settings file's place: nothing read,
// nothing waited on, and the user is told which file and why.
TEST_F(ConfigTest, SettingsNamesThatAreNoPlainFilesAreToldAndNotWaitedOn)
{
    testsupport::TempDir home;
    testsupport::ScopedEnv env("XDG_CONFIG_HOME", home.Path().string());
    // ENVARC: as the environment now says, and as it said again afterwards.
    dos::DosQuit();
    // ENVARC: is worked out when the dos layer starts, so it is restarted after the variable has
    // changed.
    dos::DosInit();
    // Declared after env and so destroyed before it, also when an ASSERT leaves early. The names
    // made from the temporary drawer are dropped before that drawer goes.
    struct DosAgain {
        ~DosAgain() { dos::DosQuit(); }
    } again;
    const std::filesystem::path envarc = home.Path() / "tarnvale";
    std::filesystem::create_directories(envarc);
    // The device row links to /dev/zero, which never reports an end, so reading it to the end
    // would not finish. It also shows that a link is judged by what it points to.
    const struct {
        const char *what;
        void (*make)(const std::filesystem::path &);
        const char *told;
    } kinds[] = {
        {"FIFO", [](const std::filesystem::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         " is a FIFO, not a plain file, and was not read"},
        {"folder", [](const std::filesystem::path &p) { std::filesystem::create_directory(p); },
         " is a folder, not a plain file, and was not read"},
        {"device", [](const std::filesystem::path &p) { std::filesystem::create_symlink("/dev/zero", p); },
         " is a device, not a plain file, and was not read"},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.what);
        const std::filesystem::path settings = envarc / "Tarnvale.prefs1";
        const std::filesystem::path position = dos::ResolvePath(kPlaylistPosName);
        for (const std::filesystem::path &p : {settings, position}) {
            // Clears what the previous kind left behind. remove_all takes away a link itself and
            // not its target.
            std::filesystem::remove_all(p);
            kind.make(p);
        }
        ConfigRecord kept = ChangedRecord();
        ConfigTexts keptTexts = ChangedTexts();
        // Neither -1 nor 0 is an expected answer, so a call that never stored its result fails the
        // checks below.
        int read = -1;
        uint32_t index = 0;
        testing::internal::CaptureStderr();
        // Opening a FIFO for reading normally blocks until a writer opens it too, so the kind of
        // file has to be found out without such a wait.
        EXPECT_TRUE(testsupport::ReturnsWithoutAWriter(settings, [&] {
            read = ReadConfigFile("ENVARC:Tarnvale.prefs1", kept, keptTexts);
        }));
        EXPECT_TRUE(testsupport::ReturnsWithoutAWriter(position, [&] { index = ReadPlaylistPos(9); }));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read, 0);
        EXPECT_EQ(kept, ChangedRecord());
        EXPECT_EQ(index, 1u);
        // The message gives the resolved path, not the ENVARC: name that was passed in.
        EXPECT_NE(err.find("Tarnvale: " + settings.string() + kind.told), std::string::npos) << err;
        EXPECT_NE(err.find("Tarnvale: " + position.string() + kind.told), std::string::npos) << err;
    }
    // A missing file is a first start's: nothing to tell.
    std::filesystem::remove_all(envarc / "Tarnvale.prefs1");
    ConfigRecord fresh = FreshRecord();
    ConfigTexts texts;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadConfigFile("ENVARC:Tarnvale.prefs1", fresh, texts), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ConfigTest, BuiltPatternMatchesTheKnownNames)
{
    dos::Pattern pattern;
    // A negative result means the pattern could not be parsed, and matching against it would then
    // say nothing.
    ASSERT_GE(dos::ParsePatternNoCase(BuildFilePattern("<Default>"), pattern), 0);
    // "mod.tune" and "Track01" have no known extension and match through the prefix group at the
    // pattern's end.
    for (std::string_view name : {"song.MP3", "mod.tune", "Track01", "a.xspf", "b.FLAC"})
        EXPECT_TRUE(dos::MatchPatternNoCase(pattern, name)) << name;
    // The pattern has to cover the whole name: "mp3" lacks the dot, and "song.mp3.bak" goes on
    // after the extension.
    for (std::string_view name : {"x.txt", "mp3", "song.mp3.bak"})
        EXPECT_FALSE(dos::MatchPatternNoCase(pattern, name)) << name;
}

} // namespace
