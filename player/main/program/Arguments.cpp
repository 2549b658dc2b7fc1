/*
 * Collects the start settings from an icon's tool types and from the command line, and can pass
 * files to a player that is already running. ReadCommandLine mostly changes just what the line
 * names, so values ReadToolTypes stored earlier in the same StartArguments survive unless
 * overruled. HandOverToInstance sends the paths as one command built by BuildHandOverCommand, and
 * waits for the other player's port to vanish if that player seems to be ending.
 * HandOverFailureText words the outcomes in which nothing was taken and the partner is still
 * there.
 */
#include "player/main/program/Arguments.h"
#include "player/core/Helpers.h"

#include "player/core/MainServices.h"
#include "player/main/commands/ArexxHost.h"
#include "platform/dos/Dos.h"

#include <algorithm>

namespace {

constexpr std::size_t kDrawerCapacity = 1024;

// Leading hex digits; nothing when there are none.
std::optional<uint32_t> ReadHex(std::string_view text) noexcept
{
    // Stops at the first character that is no hex digit. Beyond eight digits only the low 32 bits
    // remain: "1FFFFFFFF" gives 0xFFFFFFFF.
    uint32_t value = 0;
    std::size_t i = 0;
    for (; i < text.size() && HexDigitValue(text[i]) >= 0; ++i)
        value = value * 16 + static_cast<uint32_t>(HexDigitValue(text[i]));
    if (i == 0)
        return std::nullopt;
    return value;
}

// A signed decimal as atol reads it: blanks, a sign, digits; 0 for none.
int64_t ReadDecimal(std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Once the value reaches 2^40 further digits are skipped, which keeps it below about
        // 1.1e13 and so clear of overflow. The result is then not the number written, but still
        // too large for any unit.
        if (value < (int64_t{1} << 40))
            value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

bool ArgumentEqualsNoCase(std::string_view a, std::string_view b) noexcept
{
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
    // The sizes are compared first, since std::equal would otherwise read past the end of a
    // shorter b. Only A to Z are folded.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The value of a tool type, "" for one without '='.
std::optional<std::string_view> FindToolType(std::span<const std::string> toolTypes,
                                             std::string_view name) noexcept
{
    // The first matching entry wins, and the name must match whole: "AHIUNIT=2" gives "2", while a
    // bracketed "(AHIUNIT=2)" does not match. The view points into toolTypes and lasts only as
    // long as they do.
    for (const std::string &entry : toolTypes) {
        std::string_view type(entry);
        std::size_t equals = type.find('=');
        if (ArgumentEqualsNoCase(type.substr(0, equals), name))
            return equals == std::string_view::npos ? std::string_view() : type.substr(equals + 1);
    }
    return std::nullopt;
}

} // namespace

std::optional<uint32_t> ParseScreenMode(std::string_view text) noexcept
{
    // "0x29000" and "167936" give the same mode. A bare "0x" gives 0, but a "$" without digits
    // gives nothing, and the callers then keep the mode they had.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ReadHex(text.substr(2)).value_or(0);
    if (!text.empty() && text[0] == '$')
        return ReadHex(text.substr(1));
    return static_cast<uint32_t>(ReadDecimal(text));
}

int32_t ParseUnitArgument(std::string_view text) noexcept
{
    // Clamped before narrowing, so "5000000000" becomes INT32_MAX and then 0 instead of wrapping
    // to some small number. Negative values pass through: "-1" stays -1.
    int64_t value = std::clamp<int64_t>(ReadDecimal(text), INT32_MIN, INT32_MAX);
    return value > 3 ? 0 : static_cast<int32_t>(value);
}

int32_t ParseUnitToolType(std::string_view text) noexcept
{
    // Cut to 16 bits before the range test, unlike ParseUnitArgument: "-1" becomes 65535 and so 0,
    // and "65537" becomes 1.
    auto value = static_cast<uint16_t>(ReadDecimal(text));
    return value > 3 ? 0 : value;
}

void ReadToolTypes(std::span<const std::string> toolTypes, int32_t instanceNumber,
                   bool startListedEntries, StartArguments &args)
{
    // Only the presence counts; a value after '=' is not looked at, here and for
    // NONSTYLEGUIDEMENUS.
    if (FindToolType(toolTypes, "SKINPROGRESS"))
        args.SkinProgress = true;
    if (auto unit = FindToolType(toolTypes, "AHIUNIT"))
        args.AHIUnit = ParseUnitToolType(*unit);
    if (FindToolType(toolTypes, "NONSTYLEGUIDEMENUS"))
        args.NonStyleGuideMenus = true;
    if (auto plugin = FindToolType(toolTypes, "PLUGIN"))
        args.Plugin = std::string(*plugin);
    if (auto screen = FindToolType(toolTypes, "PUBSCREEN"))
        args.PubScreenName = std::string(*screen);
    if (auto mode = FindToolType(toolTypes, "SCREENMODE")) {
        if (auto id = ParseScreenMode(*mode))
            args.ScreenModeId = id;
        // A screen mode overrules a public screen, also when its number could not be read.
        args.PubScreenName.reset();
    }
    if (auto drawer = FindToolType(toolTypes, "DIRECTORY"))
        args.Directory = std::string(drawer->substr(0, kDrawerCapacity - 1));
    if (auto list = FindToolType(toolTypes, "PLAYLIST")) {
        // Only instance 0 takes a playlist from the icon, and only when no listed entries are to
        // be started.
        if (instanceNumber == 0 && !startListedEntries) {
            args.Playlist = std::string(*list);
            args.PlaylistFromToolType = true;
        }
    }
    if (auto preset = FindToolType(toolTypes, "EQUALIZER"))
        args.Equalizer = std::string(*preset);
}

bool ReadCommandLine(std::span<const std::string> argv, int32_t instanceNumber,
                     StartArguments &args) noexcept
{
    // These are positions in kStartTemplate; a change to the template's order has to be made here
    // as well.
    enum : std::size_t { kName, kUnit, kDir, kPlaylist, kEqualizer, kSkinProgress, kPlugin,
                         kPubScreen, kScreenMode, kStream, kNonStyleGuideMenus, kAutoQuit };
    try {
        // The first word is the program's own name and is skipped; an empty argv is passed on as
        // it is.
        std::optional<dos::RDArgs> line = dos::ReadArgs(kStartTemplate, argv.subspan(argv.empty() ? 0 : 1));
        if (!line) {
            dos::PrintFault(dos::IoErr(), "Tarnvale");
            return false;
        }
        if (const char *unit = line->Text(kUnit))
            args.AHIUnit = ParseUnitArgument(unit);
        if (const char *drawer = line->Text(kDir))
            args.Directory = std::string(std::string_view(drawer).substr(0, kDrawerCapacity - 1));
        if (const char *list = line->Text(kPlaylist); list && instanceNumber == 0) {
            args.Playlist = list;
            args.PlaylistFromToolType = false;
        }
        if (const char *preset = line->Text(kEqualizer))
            args.Equalizer = preset;
        // Joined with the earlier value, so a switch set by a tool type cannot be turned off by
        // leaving it out here. AutoQuit and Stream below are simply overwritten.
        args.SkinProgress = args.SkinProgress || line->Switch(kSkinProgress);
        if (const char *plugin = line->Text(kPlugin))
            args.Plugin = plugin;
        // Fetched ahead of PUBSCREEN, because a screen mode on the same line makes the public
        // screen name void.
        const char *screenMode = line->Text(kScreenMode);
        if (const char *screen = line->Text(kPubScreen); screen && !screenMode)
            args.PubScreenName = std::string(screen);
        if (screenMode) {
            if (auto id = ParseScreenMode(screenMode))
                args.ScreenModeId = id;
            args.PubScreenName.reset();
        }
        args.NonStyleGuideMenus = args.NonStyleGuideMenus || line->Switch(kNonStyleGuideMenus);
        args.AutoQuit = line->Switch(kAutoQuit);
        args.Stream = line->Switch(kStream);
        const std::vector<std::string> &names = line->Multi(kName);
        if (args.Stream) {
            // A stream keeps just the first name; with no name given, Names stays as it was.
            if (!names.empty())
                args.Names.assign(names.begin(), names.begin() + 1);
        } else {
            args.Names = names;
        }
        return true;
    } catch (...) {
        // Any exception ends here as false, and args may already hold some of the new values.
        dos::PrintFault(103, "Tarnvale");
        return false;
    }
}

std::string BuildHandOverCommand(std::span<const std::string> paths)
{
    // With nothing to open, the running player is asked to show itself instead.
    if (paths.empty())
        return "UNICONIFY";
    // The receiving host splits the line with the argument rules, so every
    // character that would end or change a quoted name is escaped.
    std::string command = "OPEN";
    for (const std::string &path : paths) {
        command += " \"";
        for (char c : path) {
            switch (c) {
            // The star is the escape character, so it has to be doubled itself. The path a"b*c is
            // sent as "a*"b**c" within its quotes.
            case '"': command += "*\""; break;
            case '*': command += "**"; break;
            case '\n': command += "*N"; break;
            case '\x1b': command += "*E"; break;
            default: command += c; break;
            }
        }
        command += '"';
    }
    return command;
}

HandOver HandOverToInstance(std::string_view partnerPort, std::span<const std::string> paths) noexcept
{
    using Clock = std::chrono::steady_clock;
    // Another try at most this often while the partner ends; the port is
    // looked at every tick.
    constexpr auto kRetryGap = std::chrono::seconds(1);
    // Built once, before anything is sent, and reused for every retry.
    std::string command;
    try {
        command = BuildHandOverCommand(paths);
    } catch (...) {
        return HandOver::Refused;
    }
    const InstanceAnswer answer = SendToInstance(partnerPort, command, kInstanceAnswerLimit);
    switch (answer) {
    case InstanceAnswer::Answered:
        return HandOver::Taken;
    case InstanceAnswer::NoAnswer:
        return HandOver::NoAnswer;
    case InstanceAnswer::Refused:
        return HandOver::Refused;
    case InstanceAnswer::NoPort:
    case InstanceAnswer::Closing:
    case InstanceAnswer::Broken:
        // These three go on to the wait below; every other answer is final. When there is no port
        // at all, the first look in the loop reports PartnerEnded at once.
        break;
    }
    // The partner is ending (a call that broke may mean so too): its port
    // goes as its host closes.
    const auto end = Clock::now() + kPartnerEndLimit;
    auto retry = Clock::now() + kRetryGap;
    for (;;) {
        // Looked at before the deadline, so a port that vanishes at the last moment still counts
        // as ended. PartnerEnded means that nobody took the files.
        if (!exec::PublicPortExists(partnerPort))
            return HandOver::PartnerEnded;
        const auto now = Clock::now();
        if (now >= end)
            return HandOver::PartnerStays;
        if (now >= retry) {
            // A port still there may be a new player's, which takes it.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
            // The time left caps this call, so a silent partner cannot stretch the wait much past
            // the deadline. Any answer but Answered, a refusal included, just keeps the loop
            // going.
            if (SendToInstance(partnerPort, command, left) == InstanceAnswer::Answered)
                return HandOver::Taken;
            // Counted from the end of the attempt, so that a slow one is not followed by another
            // straight away.
            retry = Clock::now() + kRetryGap;
            continue;
        }
        dos::Delay(1);
    }
}

std::string_view HandOverFailureText(HandOver result) noexcept
{
    // Taken and PartnerEnded need no message and give an empty text. The others are literals, so
    // the returned view stays valid.
    switch (result) {
    case HandOver::Taken:
    case HandOver::PartnerEnded:
        break;
    case HandOver::NoAnswer:
        return "the running player did not answer; nothing was handed over";
    case HandOver::Refused:
        return "the running player refused the hand-over";
    case HandOver::PartnerStays:
        return "the running player neither took the files nor ended in time; nothing was handed over";
    }
    return {};
}
