// Modules through the libmodplug interface (Debian's libopenmpt-modplug).
// The loader gets the whole file in memory, after PowerPacker and XPK have
// unpacked it; its render settings never change.
#include "player/decoders/ModSupport.h"

#include "player/core/Helpers.h"
#include "platform/dos/Dos.h"
#include "platform/xpk/Xpk.h"
#include "player/decoders/DecoderHelpers.h"
#include "player/core/PowerPacker.h"
#include "player/core/StreamSupport.h"
#include "platform/late/LateFunctions.h"
#include "platform/late/LateLibrary.h"
#include "platform/late/LateSonames.h"

#include <libmodplug/modplug.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>
#include <strings.h>

namespace {

// The modplug interface (libopenmpt behind it), mapped at the first module.
struct ModPlugFunctions {
    // The same list makes the members here and the lookups in LoadModPlug, so the two cannot drift
    // apart.
    TARNVALE_MODPLUG_FUNCTIONS(TARNVALE_LATE_MEMBER)
};

const ModPlugFunctions *LoadModPlug() noexcept
{
    return late::Load<ModPlugFunctions>(late::kSonameModPlug, [](void *handle, ModPlugFunctions &t) {
        bool ok = true;
        TARNVALE_MODPLUG_FUNCTIONS(TARNVALE_LATE_LOOKUP)
        return ok;
    });
}

// Once LoadModule found the table: every module comes from it.
const ModPlugFunctions &ModPlug() noexcept
{
    // Dereferences without a check. Callers either run after LoadModule's null test or hold a
    // ModPlugFile, which exists only once that test has passed.
    return *LoadModPlug();
}

// Move-only holder of a libmodplug player.
class ModPlayer {
public:
    ModPlayer() noexcept = default;
    explicit ModPlayer(ModPlugFile *f) noexcept : file_(f) {}
    ~ModPlayer() { Reset(); }
    // Empties the source, so that one holder alone unloads the player.
    ModPlayer(ModPlayer &&o) noexcept : file_(std::exchange(o.file_, nullptr)) {}
    ModPlayer &operator=(ModPlayer &&o) noexcept
    {
        if (this != &o) {
            Reset();
            file_ = std::exchange(o.file_, nullptr);
        }
        return *this;
    }
    ModPlugFile *get() const noexcept { return file_; }
    void Reset() noexcept
    {
        // The null test also matters when nothing was ever loaded: CloseModule runs before the
        // first module opens, when ModPlug() may have no table to return.
        if (file_)
            ModPlug().ModPlug_Unload(file_);
        file_ = nullptr;
    }

private:
    ModPlugFile *file_ = nullptr;
};

// An AmigaDOS pattern in which #? stands for any text: the first half takes the type as a prefix
// (mod.title), the second as an ending (title.mod).
constexpr std::string_view kModulePattern =
    "((MOD|S3M|XM|IT|669|AMF|AMS|DBM|DMF|DSM|FAR|MDL|MED|OCTAMED|MTM|OKT|PTM|STM|ULT|UMX|MT2|PSM).#?|"
    "#?.(MOD|S3M|XM|IT|669|AMF|AMS|DBM|DMF|DSM|FAR|MDL|MED|OCTAMED|MTM|OKT|PTM|STM|ULT|UMX|MT2|PSM))";

// One row per module type. longFrom is the least display width at which ModuleTypeNameOf gives the
// long name; it need not equal the name's length, as with Oktalyzer.
struct TypeName {
    int bit;
    std::string_view shortName, longName;
    std::size_t longFrom; // 0: no long name
};
// The first row doubles as the answer for unknown types, so it must stay first.
constexpr TypeName kTypeNames[] = {
    {0x1, "MOD", "ProTracker", 10},     {0x2, "S3M", "Scream Tracker", 14}, {0x4, "XM", "Fasttracker II", 14},
    {0x8, "MED", "OctaMED", 7},         {0x10, "MTM", "MultiTracker", 12},  {0x20, "IT", "Impulse Tracker", 14},
    {0x40, "669", "UNIS Composer", 13}, {0x80, "ULT", "UltraTracker", 12},  {0x100, "STM", "", 0},
    {0x200, "FAR", "", 0},              {0x400, "WAV", "", 0},              {0x800, "AMF", "", 0},
    {0x1000, "AMS", "", 0},             {0x2000, "DSM", "", 0},             {0x4000, "MDL", "", 0},
    {0x8000, "OKT", "Oktalyzer", 12},   {0x10000, "MID", "", 0},            {0x20000, "DMF", "", 0},
    {0x40000, "PTM", "", 0},            {0x80000, "DBM", "", 0},            {0x100000, "MT2", "", 0},
    {0x400000, "PSM", "", 0},           {0x800000, "J2B", "", 0},           {0x1000000, "ABC", "", 0},
    {0x2000000, "PAT", "", 0},
};
// The same value as the MOD row above; ReadTagsOf reads nothing but the length for this type.
constexpr int kPlainMod = 0x1;

// The render settings, set before every load: the loader takes rate, bits
// and channels only then.
void ApplyRenderSettings() noexcept
{
    // Zeroed first, so a setting not named below is 0 rather than left over from the stack.
    ModPlug_Settings s{};
    s.mFlags = MODPLUG_ENABLE_OVERSAMPLING;
    s.mChannels = 2;
    // Two channels of 16 bits make the 4-byte frame that DecodeModule counts in, and FillInfo
    // reports the same rate and channels. Change them together.
    s.mBits = 16;
    s.mFrequency = 44100;
    s.mResamplingMode = MODPLUG_RESAMPLE_SPLINE;
    s.mStereoSeparation = 128;
    s.mMaxMixChannels = 32;
    s.mReverbDepth = 0;
    s.mReverbDelay = 40;
    s.mBassAmount = 0;
    s.mBassRange = 100;
    s.mSurroundDepth = 0;
    s.mSurroundDelay = 5;
    // No looping: the song plays once, and DecodeModule relies on the read coming back empty at
    // its end.
    s.mLoopCount = 0;
    ModPlug().ModPlug_SetSettings(&s);
}

// A module while it is being loaded. It belongs to the calling function, so a failed open or a
// finished scan frees it just by returning.
struct LoadedModule {
    ModPlayer player;
    std::vector<std::uint8_t> data; // the (unpacked) file
};

// The player and data are the playing module's. A scan through ModuleInfo loads into its own
// LoadedModule and shares only the lock.
struct ModuleState {
    ModPlayer player;
    std::vector<std::uint8_t> data;
    // The loader's settings are one global of the library, and the scanner
    // loads while the play task does.
    std::mutex loaderLock;
};

ModuleState gModule;

bool ReadWhole(StreamHandle *stream, std::vector<std::uint8_t> &data) noexcept
{
    const std::uint64_t size = StreamContentLength(stream);
    // The upper limit comes from the loader, which takes the size as an int.
    if (size == 0 || size > INT32_MAX)
        return false;
    try {
        data.resize(std::size_t(size));
    } catch (const std::bad_alloc &) {
        return false;
    }
    // A short read fails the whole load, so a truncated transfer is not passed on as a module.
    return ReadFully(stream, data.data(), std::int64_t(size)) == std::int64_t(size);
}

// PowerPacker, then XPK. A damaged PowerPacker stream keeps what it
// produced; XPK data that cannot be unpacked fails with its reason.
bool Unpack(std::vector<std::uint8_t> &data, OpenErrorText *message) noexcept
{
    // A size of 0 means the data is not PowerPacked and goes on unchanged.
    if (const std::uint32_t size = PowerPackedSize(data)) {
        try {
            std::vector<std::uint8_t> out(size);
            (void)DecrunchPowerPacker(data, out);
            data = std::move(out);
        } catch (const std::bad_alloc &) {
            // the packed data stays
        }
    }
    xpk::XpkInfo info;
    // Looks at the result of the step above, so an XPK file inside a PowerPacker file is unpacked
    // as well.
    const xpk::XpkError examined = xpk::XpkExamine(data, info);
    if (examined == xpk::XpkError::NotXpk)
        return true;
    xpk::XpkError error = examined;
    if (error == xpk::XpkError::None && info.unpackedLength != 0) {
        try {
            // No more room than the stored chunks can fill: a header
            // claiming gigabytes in a small file must not allocate them.
            std::vector<std::uint8_t> out(std::min<std::size_t>(info.unpackedLength, data.size()) + 256);
            std::uint32_t length = 0;
            error = xpk::XpkUnpack(data, out, length);
            if (error == xpk::XpkError::None) {
                // Cuts off the spare room, since the vector's size is what the loader gets as the
                // module's length.
                out.resize(length);
                data = std::move(out);
                return true;
            }
        } catch (const std::bad_alloc &) {
            return true; // the packed data stays
        }
    }
    if (message) {
        // Building the text can run out of memory, and an exception leaving this noexcept function
        // would end the program. The load fails either way, just without a reason.
        try {
            SetOpenErrorText(*message, xpk::XpkErrorText(error, info));
        } catch (const std::bad_alloc &) {
        }
    }
    return false;
}

bool LoadModule(StreamHandle *stream, const char *name, OpenErrorText *message, LoadedModule &out) noexcept
{
    if (!stream || !ReadWhole(stream, out.data) || !Unpack(out.data, message))
        return false;
    // Checked again because unpacking may have changed the size, which is cast to int for the
    // loader below.
    if (out.data.empty() || out.data.size() > INT32_MAX)
        return false;
    // Either the name or the contents will do. A file called mod.title goes to the loader whatever
    // it holds; one with another name needs a known mark.
    if (!IsModuleName(name) && !IsModuleData(out.data))
        return false;
    // Asked after the file has qualified, so refusing other files does not map the library, and
    // before the first ModPlug() call, which needs the table.
    if (LoadModPlug() == nullptr)
        return false;
    // Held over both the settings and the load, so another thread's settings cannot come between
    // them.
    std::lock_guard lock(gModule.loaderLock);
    ApplyRenderSettings();
    out.player = ModPlayer(ModPlug().ModPlug_Load(out.data.data(), int(out.data.size())));
    return out.player.get() != nullptr;
}

bool LoadModuleFile(const char *path, OpenErrorText *message, LoadedModule &out) noexcept
{
    if (!path || IsURL(path))
        return false;
    // The stream is needed just for the load; it closes on return, as the module is then in
    // memory.
    StreamPtr stream(StreamOpen(path, nullptr, kStreamModeRead, 0, 1024));
    return stream && LoadModule(stream.get(), path, message, out);
}

// One line per instrument (or sample) name, empty when every name is.
std::string NameLines(ModPlugFile *file, bool instruments)
{
    const unsigned count = instruments ? ModPlug().ModPlug_NumInstruments(file) : ModPlug().ModPlug_NumSamples(file);
    std::string lines;
    bool any = false;
    // The library numbers instruments and samples from 1.
    for (unsigned i = 1; i <= count; ++i) {
        char name[64] = {};
        // A null buffer asks for the length alone. A name that would not fit is left empty but
        // still gets its line, so the line count stays equal to the number of names.
        const unsigned length =
            instruments ? ModPlug().ModPlug_InstrumentName(file, i, nullptr) : ModPlug().ModPlug_SampleName(file, i, nullptr);
        if (length < sizeof name)
            (void)(instruments ? ModPlug().ModPlug_InstrumentName(file, i, name) : ModPlug().ModPlug_SampleName(file, i, name));
        any = any || name[0] != '\0';
        lines += name;
        lines += '\n';
    }
    // Names that are all empty would otherwise give a text of bare line ends, and IsSongMessage
    // would not fall back to the samples.
    return any ? lines : std::string();
}

// The loader answers a module without a song message with its instrument
// names, or else its sample names, one per line: that is no message.
bool IsSongMessage(ModPlugFile *file, const char *message) noexcept
{
    if (!message || *message == '\0')
        return false;
    try {
        const std::string instruments = NameLines(file, true);
        // Compares the whole text with the list the loader would have made: instrument names if
        // there are any, else sample names.
        return message != (instruments.empty() ? NameLines(file, false) : instruments);
    } catch (const std::bad_alloc &) {
        // Without memory to compare, the text is taken for a real message.
        return true;
    }
}

bool ReadTagsOf(ModPlugFile *file, TrackTags &tags) noexcept
{
    // A negative length counts as 0, and milliseconds are cut to whole seconds: 215900 gives 215.
    tags.length = std::uint32_t(std::max(ModPlug().ModPlug_GetLength(file), 0) / 1000);
    if (ModPlug().ModPlug_GetModuleType(file) == kPlainMod)
        return true;
    std::string comment;
    // Up to four sample names make a stand-by comment, which a real song message replaces at the
    // end.
    const unsigned samples = std::min(ModPlug().ModPlug_NumSamples(file), 4u);
    for (unsigned i = 1; i <= samples; ++i) {
        // Ask the length first: some loaders copy the whole name.
        char name[64] = {};
        if (ModPlug().ModPlug_SampleName(file, i, nullptr) >= sizeof name)
            continue;
        (void)ModPlug().ModPlug_SampleName(file, i, name);
        // No line end goes in while the comment is empty, so leading empty names leave no trace;
        // one between two others leaves an empty line.
        if (!comment.empty())
            comment += '\n';
        // At most 31 characters of a name: four names and three line ends come to 127 at most.
        comment.append(name, strnlen(name, 31));
    }
    SetTagText(tags, TagField::Comment, comment);
    const char *title = ModPlug().ModPlug_GetName(file);
    // False here still leaves the length and the comment filled in.
    if (!title)
        return false;
    // This is a placeholder for a module without a title, so the title field is left alone.
    if (strcasecmp(title, "<unnamed>") != 0)
        SetTagText(tags, TagField::Title, title);
    if (const char *songMessage = ModPlug().ModPlug_GetMessage(file); IsSongMessage(file, songMessage))
        SetTagText(tags, TagField::Comment, songMessage);
    return true;
}

void FillInfo(TrackInfo &info, ModPlugFile *file, std::size_t size) noexcept
{
    // Milliseconds here, whereas the tags carry whole seconds.
    info.length = std::uint32_t(std::max(ModPlug().ModPlug_GetLength(file), 0));
    // The size after unpacking, which can differ from the file's size on disk.
    info.size = std::uint32_t(size);
    info.version = 2;
    info.rate = 44100;
    info.layer = 0;
    info.crc = info.emphasis = info.privateBit = info.copyright = info.original = 0;
    info.mode = 0;
    info.seekable = 1;
    // Holds the module's own channel count instead of a bitrate; the channels field below
    // describes the rendered sound.
    info.bitrate = std::uint16_t(ModPlug().ModPlug_NumChannels(file));
    info.channels = 2;
}

} // namespace

bool OpenModuleStream(TrackInfo &info, StreamHandle *stream, const char *name, OpenErrorText *message) noexcept
{
    // The playing module goes first, so a failed open leaves none loaded.
    CloseModule();
    LoadedModule loaded;
    if (!LoadModule(stream, name, message, loaded))
        return false;
    // Must come before the moves below, which empty loaded.
    FillInfo(info, loaded.player.get(), loaded.data.size());
    gModule.player = std::move(loaded.player);
    gModule.data = std::move(loaded.data);
    return true;
}

bool OpenModule(TrackInfo &info, const char *path, OpenErrorText *message) noexcept
{
    if (!path || IsURL(path))
        return false;
    StreamPtr stream(StreamOpen(path, nullptr, kStreamModeRead, 0, 1024));
    return stream && OpenModuleStream(info, stream.get(), path, message);
}

std::uint32_t DecodeModule(TrackInfo &info, std::int16_t *out, std::uint32_t frames) noexcept
{
    (void)info;
    ModPlugFile *file = gModule.player.get();
    if (!file || !out)
        return 0;
    std::uint32_t delivered = 0;
    // Renders whole blocks only. A request for two and a half blocks gets two, and one for less
    // than a block gets 0, which looks the same as the end of the song.
    while (frames - delivered >= kModuleBlockFrames) {
        const int bytes = ModPlug().ModPlug_Read(file, out, int(kModuleBlockFrames * 4));
        // Four bytes to a frame; an error, reported as a negative count, ends the song like a
        // zero.
        const std::uint32_t got = bytes > 0 ? std::uint32_t(bytes) / 4 : 0;
        if (got == 0)
            break; // the end of the song
        delivered += got;
        // Moves on by samples, two to a frame, so out needs room for frames * 2 of them.
        out += got * 2;
    }
    return delivered;
}

void SeekModule(std::uint32_t seconds) noexcept
{
    // Multiplied in 64 bits and then capped to what the int argument can hold, so anything above
    // 2147483 seconds seeks to the cap instead of wrapping round.
    if (ModPlugFile *file = gModule.player.get())
        ModPlug().ModPlug_Seek(file, int(std::min<std::uint64_t>(std::uint64_t(seconds) * 1000, INT32_MAX)));
}

void CloseModule() noexcept
{
    gModule.player.Reset();
    gModule.data.clear();
    // Clearing alone would keep the memory reserved until the next module.
    gModule.data.shrink_to_fit();
}

bool ReadModuleTags(TrackTags &tags) noexcept
{
    // Reads from the module already playing, so no file is opened; without one the result is
    // false.
    ModPlugFile *file = gModule.player.get();
    return file && ReadTagsOf(file, tags);
}

bool ModuleInfo(const char *path, std::span<char> message, TrackTags &tags, bool wantTags) noexcept
{
    (void)message;
    // Set first, so a file that fails to load does not keep the length of an earlier one.
    tags.length = 0;
    LoadedModule loaded;
    if (!LoadModuleFile(path, nullptr, loaded))
        return false;
    tags.length = std::uint32_t(std::max(ModPlug().ModPlug_GetLength(loaded.player.get()), 0) / 1000);
    return wantTags ? ReadTagsOf(loaded.player.get(), tags) : true;
}

std::string_view ModuleTypeNameOf(int moduleType, std::size_t width) noexcept
{
    const TypeName *row = &kTypeNames[0]; // unknown types and no module: ProTracker
    for (const TypeName &t : kTypeNames)
        if (t.bit == moduleType)
            row = &t;
    // For an S3M module, width 14 gives "Scream Tracker" and width 13 gives "S3M". Types with
    // longFrom 0, such as STM, have the short name at any width.
    return row->longFrom != 0 && width >= row->longFrom ? row->longName : row->shortName;
}

std::string_view ModuleTypeName(std::size_t width) noexcept
{
    ModPlugFile *file = gModule.player.get();
    // Type 0 matches no row, so without a module the answer is MOD or ProTracker, depending on the
    // width.
    return ModuleTypeNameOf(file ? ModPlug().ModPlug_GetModuleType(file) : 0, width);
}

bool IsModuleName(const char *name) noexcept
{
    if (!name)
        return false;
    // Parsed once: detection asks for every file that matched nothing else.
    static const dos::Pattern pattern = [] {
        dos::Pattern parsed;
        (void)dos::ParsePatternNoCase(kModulePattern, parsed);
        return parsed;
    }();
    // Matches the last part of the path alone, so a directory called mod.old does not make its
    // files modules. If the pattern could not be parsed, no name matches.
    return pattern.parsed && dos::MatchPatternNoCase(pattern, dos::FilePart(name));
}

bool IsModuleData(std::span<const std::uint8_t> data) noexcept
{
    auto at = [&](std::size_t offset, std::string_view text) {
        // Checks the length before comparing, so short data simply does not match: a mark at 1080
        // needs at least 1084 bytes.
        return data.size() >= offset + text.size() && std::memcmp(data.data() + offset, text.data(), text.size()) == 0;
    };
    if (at(0, "if") || at(0, "MTM") || at(0, "IMPM"))
        return true;
    // The size test must stand before the index, which has no check of its own.
    if (data.size() > 28 && data[28] == 0x1A && at(44, "SCRM"))
        return true;
    if (data.size() > 37 && data[37] == 0x1A && at(0, "Extended Module:"))
        return true;
    for (std::string_view mark : {"M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "FLT8"})
        if (at(1080, mark))
            return true;
    // Takes any version of MMD, while detection by signature accepts versions 1 to 3.
    return at(0, "MMD") || at(0, "OKTASONG");
}
