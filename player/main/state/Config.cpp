/*
 * Keeps the settings state of the process in the global Config and moves settings between that
 * state and their files. Text read from a file is parsed into a record and its texts, after which
 * the file pattern in use is built from them; writing formats the same pair back and replaces the
 * file. Task priorities are derived from Config.Current and passed on to the main, play, stream
 * and draw tasks. The position in the playlist has a small file of its own, read and written apart
 * from the settings.
 */
#include "player/main/state/Config.h"
#include "player/main/state/StateServices.h"

#include "player/decoders/PluginSupport.h"
#include "player/main/state/ConfigFiles.h"
#include "player/core/MainServices.h"
#include "player/main/state/PlayerInterface.h"
#include "player/playback/PlayTask.h"
#include "player/playback/NetworkStream.h"
#include "platform/exec/ExecTasks.h"
#include "shared/ConfigKeys.h"
#include "shared/SettingsFile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

ConfigState Config;

namespace {

constexpr std::string_view kPatternStart =
    "(#?.(mp3|mp2|ogg|opus|m4a|aac|aiff|8svx|flac|wav|mid|mod|med|octamed|okt|s3m|xm|it|669|"
    "pls|m3u|xspf|rexx";
constexpr std::string_view kPatternEnd = ")|(mod.|Track)#?)";
// Keeps room for the closing part and a terminator; without it the limit passed to
// AppendTNPlugPatterns could fall below the length already used.
static_assert(kPatternStart.size() + kPatternEnd.size() < kFilePatternCapacity);

bool ConfigEqualsNoCase(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

} // namespace

void ResetConfigState() noexcept
{
    // This also drops the file names, so they are made again at once for instance 0.
    Config = ConfigState{};
    SetConfigInstance(0);
}

void SetConfigInstance(int32_t instanceNumber) noexcept
{
    Config.InstanceNumber = instanceNumber;
    // A negative number takes the files of instance 0; cast unclamped, -1 would become 4294967295.
    // InstanceNumber itself keeps the value as given.
    SettingsFileNames names = SettingsFilesOf(static_cast<uint32_t>(std::max(instanceNumber, 0)));
    Config.EnvName = std::move(names.Env);
    Config.EnvarcName = std::move(names.Envarc);
}

void SetConfigDefaults(ConfigRecord &r) noexcept
{
    SettingsSetFresh(r, kPlayerSettings);
    r.Reserved62 = 0;
    // Must follow SettingsSetFresh, because the playlist window's size depends on the SkinDisplay
    // value set there.
    SetDefaultWindowPositions(r);
}

bool GetDefaultScreenMetrics(ScreenMetrics &metrics) noexcept
{
    // The headless display: 8x8 font, thin borders.
    metrics = ScreenMetrics{4, 4, 11, 2, 8, 8, 8};
    return true;
}

void DefaultPlaylistWindowSize(const ScreenMetrics &s, int32_t &width, int32_t &height) noexcept
{
    // The font's size in 16.16 steps of an 8-pixel font, as the window's
    // layout scales its gadgets.
    int64_t xScale = int64_t{s.FontXSize} * 65535 / 8;
    // An 8-pixel font gives a scale of 65535, so the layout terms below are exactly 230 and 89. A
    // width of 10 gives 81918, and 81918 * 230 / 65535 is cut to 287.
    int64_t yScale = int64_t{s.FontYSize} * 65535 / 8;
    width = static_cast<int32_t>(s.BorderRight - 4 + s.BorderLeft + xScale * 230 / 65535);
    height = static_cast<int32_t>(s.BorderBottom - 2 + (s.ScreenFontHeight + 1 + s.BorderTop) +
                                  yScale * 89 / 65535);
}

void SetDefaultWindowPositions(ConfigRecord &r) noexcept
{
    ScreenMetrics screen{};
    if (!GetDefaultScreenMetrics(screen))
        return;
    r.MainWinX = 100;
    r.MainWinY = 100;
    r.EQWinX = 100;
    r.EQWinY = 216;
    r.PLWinX = 375;
    r.PLWinY = 100;
    r.InfoWinX = 120;
    r.InfoWinY = 120;
    r.InfoWinW = 100;
    r.InfoWinH = 100;
    r.PLWinR = 1;
    r.FindWinX = r.FindWinY = r.FindWinW = r.FindWinH = -1;
    if (r.SkinDisplay) {
        r.PLWinW = 275;
        r.PLWinH = 232;
    } else {
        DefaultPlaylistWindowSize(screen, r.PLWinW, r.PLWinH);
    }
}

bool ParseConfigText(std::string_view bytes, ConfigRecord &record, ConfigTexts &texts) noexcept
{
    try {
        // Parsing fills a copy, so texts keeps its old content when the parser refuses the bytes
        // or something throws.
        ConfigTexts t = texts;
        if (!SettingsParse(bytes, record, t, kPlayerSettings))
            return false;
        t.FilePatternInUse = BuildFilePattern(t.FilePattern);
        texts = std::move(t);
        return true;
    } catch (...) {
        return false;
    }
}

std::string FormatConfigText(ConfigRecord &record, ConfigTexts &texts) noexcept
{
    try {
        return SettingsFormat(record, texts, kPlayerSettings);
    } catch (...) {
        return {};
    }
}

std::string BuildFilePattern(std::string_view filePattern) noexcept
{
    // The default name, in any ASCII case, selects the built-in pattern; other text is used as it
    // stands, cut to one less than the capacity.
    if (!ConfigEqualsNoCase(filePattern, kDefaultPatternName))
        return std::string(filePattern.substr(0, kFilePatternCapacity - 1));
    // Extensions that do not fit are left out, so the closing part always
    // fits and the pattern stays well formed.
    std::string pattern(kPatternStart);
    AppendTNPlugPatterns(pattern, kFilePatternCapacity - kPatternEnd.size());
    pattern += kPatternEnd;
    return pattern;
}

int ReadConfigFile(std::string_view name, ConfigRecord &record, ConfigTexts &texts) noexcept
{
    int result = 0;
    std::string bytes;
    if (ReadConfigBytes(name, bytes) && ParseConfigText(bytes, record, texts))
        result = 1;
    // Runs whether or not the file could be read, and takes its values from Config.Current, not
    // from record.
    ApplyTaskPriorities(true);
    StateUpcalls().setDrawRate();
    return result;
}

bool WriteConfigFile(ConfigRecord &record, ConfigTexts &texts, std::string_view name) noexcept
{
    return WriteFileReplacing(name, FormatConfigText(record, texts));
}

void ApplyTaskPriorities(bool remember) noexcept
{
    ConfigRecord &r = Config.Current;
    // One above the highest of 0, main and play: with 0 and 5 it is 6, with both negative it is 1.
    r.StreamPriority = std::max({0, r.MainPriority, r.PlayPriority}) + 1;
    Config.MainTaskPriority = static_cast<int8_t>(r.MainPriority);
    int32_t previous = exec::SetTaskPri(exec::FindTask(nullptr), Config.MainTaskPriority);
    // Only the first remembered call stores the old priority; later ones would store a value set
    // here, and the final clean-up would restore that instead.
    if (remember && !Config.StartPriorityKept) {
        Config.StartPriority = previous;
        Config.StartPriorityKept = true;
    }
    ApplyPlayTaskPriority(r.PlayPriority);
    SetStreamTaskPriority(r.StreamPriority);
    StateUpcalls().applyDrawTaskPriority(r.VisPriority);
}

uint32_t ReadPlaylistPos(uint32_t listedCount) noexcept
{
    std::string bytes;
    uint64_t saved = 0;
    if (ReadConfigBytes(kPlaylistPosName, bytes)) {
        // For blank text this is npos, so the loop does not run and saved stays 0.
        std::size_t i = bytes.find_first_not_of(" \t\n");
        for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
            saved = saved * 10 + uint64_t(bytes[i] - '0');
            // Capping at each digit keeps the next multiplication by ten within 64 bits, however
            // many digits the file holds.
            if (saved > UINT32_MAX)
                saved = UINT32_MAX;
        }
    }
    // The result is 1-based: a saved 4 gives 5, or 3 in a list of three. A missing file gives 1,
    // an empty list 0.
    return static_cast<uint32_t>(std::min<uint64_t>(saved + 1, listedCount));
}

void WritePlaylistPos(int32_t currentIndex, bool positionRestored) noexcept
{
    if (!positionRestored)
        return;
    char line[16];
    int length = std::snprintf(line, sizeof line, "%d\n", static_cast<int16_t>(currentIndex));
    // The play task shows no requester: a failure is told once on the
    // program's error output, and again only after a write has succeeded.
    static std::atomic<bool> reported{false};
    if (WriteFileReplacing(kPlaylistPosName, std::string_view(line, static_cast<std::size_t>(length))))
        reported = false;
    else if (!reported.exchange(true))
        std::fprintf(stderr, "Tarnvale: the list position could not be written to %.*s\n",
                     static_cast<int>(kPlaylistPosName.size()), kPlaylistPosName.data());
}
