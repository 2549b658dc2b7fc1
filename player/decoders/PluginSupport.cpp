// The decoder plug-in host over platform/plugins. Each open file and each
// tag read gets its own TNPlugPlayer, so the scanner and the play task may
// use one plug-in at once.
#include "player/decoders/PluginSupport.h"

#include "platform/dos/Dos.h"
#include "platform/plugins/Plugins.h"
#include "player/decoders/DecoderHelpers.h"
#include "player/core/Helpers.h"
#include "player/core/CatalogIds.h"
#include "player/core/MainServices.h"
#include "shared/TNPlug.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

namespace {

// The interface pointer comes out of the library beside it, so it may be used only while the entry
// stays in the table. Whatever keeps a copy of it, as a PlayerRecord does, has to be gone before
// the entry is.
struct LoadedPlugin {
    plugins::Library library;
    const TNPlugInterface *iface = nullptr;
    std::string fileName;
};

// A player record of our own; the plug-in's Close runs when it goes, if
// its Open succeeded.
struct PlayerRecord {
    const TNPlugInterface *iface = nullptr;
    TNPlugPlayer player{};
    bool open = false;

    explicit PlayerRecord(const TNPlugInterface *i) noexcept : iface(i) { player.structVersion = 1; }
    ~PlayerRecord() { Close(); }
    // A copy would hold the same open player, and both destructors would run the plug-in's Close
    // on it.
    PlayerRecord(const PlayerRecord &) = delete;
    PlayerRecord &operator=(const PlayerRecord &) = delete;

    // Starts from a zeroed player each time, so a reopened file inherits nothing from the last
    // run. The plug-in's Open is asked only when Init answered non-zero, and the flag is set only
    // when both did; after a failure Close therefore never reaches the plug-in.
    bool Open(const char *path) noexcept
    {
        Close();
        player = TNPlugPlayer{};
        player.structVersion = 1;
        open = iface->Init(&player, 1) != 0 && iface->Open(path, &player) != 0;
        return open;
    }
    // May be called repeatedly: the flag lets the plug-in's Close run once per successful Open.
    // The block pointer is dropped as well, since the block does not outlive the close.
    void Close() noexcept
    {
        if (open)
            iface->Close(&player);
        open = false;
        player.pcm = nullptr;
    }
};

// The table serves every lookup, while the remaining fields belong to the one playing file. The
// record calls through an interface owned by the table, so it must be released before the table
// shrinks.
struct PluginState {
    std::vector<LoadedPlugin> table;
    // The playing file.
    int index = -1;
    std::unique_ptr<PlayerRecord> record;
    std::string path;
    const TNPlugDescriptor *descriptor = nullptr;
    // Frames of the current block not yet delivered; 0 makes DecodeTNPlug fetch the next block.
    std::uint32_t framesLeft = 0;
    std::uint32_t readPosition = 0; // in samples
    // Samples per frame in the current block, noted when the block arrives. It is the step of
    // readPosition and may differ from the channel count in TrackInfo.
    unsigned blockChannels = 0;
    // Set when a restart failed; only opening or closing a file clears it. An ordinary end of data
    // does not set it.
    bool ended = false;
};

// Never destroyed: a play task left running at exit may still be inside a
// plug-in's Decode, so the record and the libraries outlive the program's
// static destructors. A normal exit empties it through UnloadTNPlugs.
PluginState &gPlugins = *new PluginState;

// The first bytes of a file, zero-filled, and the count read.
std::size_t ReadProbe(const char *name, std::uint8_t (&probe)[kTNPlugProbeBytes], std::uint64_t *size) noexcept
{
    std::memset(probe, 0, sizeof probe);
    std::uint64_t fileSize = 0;
    const dos::FileHandle file = dos::OpenInputFile(name, UINT64_MAX, &fileSize);
    if (size)
        *size = fileSize;
    if (!file)
        return 0;
    // A read error comes back negative and counts as no bytes, which leaves the probe all zeros.
    const std::int64_t got = dos::Read(file, probe, sizeof probe);
    return got > 0 ? std::size_t(got) : 0;
}

int FindPlugin(const char *name, std::uint64_t *size) noexcept
{
    // With no plug-ins loaded the file is not even opened. On this early return the caller's size
    // is left unwritten.
    if (!name || IsURL(name) || gPlugins.table.empty())
        return -1;
    std::uint8_t probe[kTNPlugProbeBytes];
    const std::uint32_t got = std::uint32_t(ReadProbe(name, probe, size));
    // The first taker wins, so load order decides between plug-ins that accept the same file. An
    // unreadable file is still offered, with a count of 0, because Test also gets the name.
    for (std::size_t i = 0; i < gPlugins.table.size(); ++i)
        if (gPlugins.table[i].iface->Test(name, probe, got, got) != 0)
            return int(i);
    return -1;
}

void CopyPluginText(TrackTags &tags, TagField field, const char *text, std::size_t width) noexcept
{
    // The plug-in's field need not be terminated: the copy is bounded by its width, and the extra
    // byte holds the terminator.
    char buffer[TNPLUG_TEXT_BYTES + 1] = {};
    std::memcpy(buffer, text, std::min<std::size_t>(width, TNPLUG_TEXT_BYTES));
    buffer[std::min<std::size_t>(width, TNPLUG_TEXT_BYTES)] = '\0';
    TrimTrailingBlanks(buffer, std::strlen(buffer));
    SetTagText(tags, field, buffer);
}

// The channel count may stay, as DecodeTNPlug sets it anew with each block before using it.
void ForgetBlock() noexcept
{
    gPlugins.framesLeft = 0;
    gPlugins.readPosition = 0;
}

// The catalog's text with the file name in place of its "%s"; the name is
// never taken as a format.
std::string PluginLoadErrorText(const std::string &name)
{
    std::string text = CatalogText(kMsgPluginLoad, "Plugin %s returned an error\nand can not be loaded.");
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, name);
    return text;
}

} // namespace

std::size_t LoadTNPlugsFrom(std::string_view drawer) noexcept
{
    // Loading replaces the table, so the playing file is closed and old indices lose their
    // meaning.
    UnloadTNPlugs();
    std::optional<std::vector<dos::ExamineData>> entries = dos::ExamineDir(drawer);
    if (!entries)
        return 0;
    dos::Pattern pattern;
    if (dos::ParsePatternNoCase("#?.tnplug", pattern) < 0)
        return 0;
    for (const dos::ExamineData &entry : *entries) {
        // The limit counts plug-ins accepted so far, not files looked at.
        if (gPlugins.table.size() >= kMaxTNPlugs)
            break;
        if (entry.type != dos::EntryType::File || !dos::MatchPatternNoCase(pattern, entry.name))
            continue;
        std::string path(drawer);
        if (!dos::AddPart(path, entry.name, 1024))
            continue;
        std::string error;
        plugins::Library library = plugins::OpenLibrary(dos::ResolvePath(path), error);
        if (!library) {
            (void)ShowEasyRequester(PluginLoadErrorText(entry.name), "OK");
            continue;
        }
        const auto *iface = static_cast<const TNPlugInterface *>(
            plugins::GetInterface(library, TNPLUG_INTERFACE_NAME, TNPLUG_INTERFACE_VERSION));
        // The function pointers are tested before Info is called, and later calls rely on this
        // check. Seek is not demanded here because SeekTNPlug tests it itself.
        if (!iface || iface->version != TNPLUG_INTERFACE_VERSION || !iface->Info || !iface->Init || !iface->Open ||
            !iface->Close || !iface->Decode || !iface->Test || !iface->Info(TNPLUG_INFO_QUERY))
            continue; // the library closes as it goes
        gPlugins.table.push_back(LoadedPlugin{std::move(library), iface, entry.name});
    }
    return gPlugins.table.size();
}

std::size_t LoadTNPlugs() noexcept { return LoadTNPlugsFrom("PROGDIR:Plugins"); }

void UnloadTNPlugs() noexcept
{
    // The playing record goes first: its destructor calls the plug-in's Close, whose code must
    // still be loaded.
    CloseTNPlug();
    while (!gPlugins.table.empty())
        gPlugins.table.pop_back(); // from the last down
}

int FindTNPlugForFile(const char *name) noexcept { return FindPlugin(name, nullptr); }

bool IsTNPlugFile(const char *name) noexcept { return FindPlugin(name, nullptr) >= 0; }

bool OpenTNPlugFile(TrackInfo &info, const char *path) noexcept
{
    // The old file is closed before the new one is tried, so a failed open leaves nothing playing.
    CloseTNPlug();
    std::uint64_t size = 0;
    const int index = FindPlugin(path, &size);
    if (index < 0)
        return false;
    const TNPlugInterface *iface = gPlugins.table[std::size_t(index)].iface;
    // Built locally and handed over only after success; on failure it goes out of scope without
    // touching the shared state.
    auto record = std::make_unique<PlayerRecord>(iface);
    if (!record->Open(path))
        return false;
    // Moving the record below hands over the pointer, not the object, so this reference stays
    // valid for filling TrackInfo.
    const TNPlugPlayer &p = record->player;
    gPlugins.descriptor = iface->Info(TNPLUG_INFO_QUERY);
    gPlugins.index = index;
    // Kept because SeekTNPlug restarts a plug-in that cannot seek by opening this path again.
    gPlugins.path.assign(path, strnlen(path, 2047));
    gPlugins.record = std::move(record);
    gPlugins.ended = false;
    ForgetBlock();

    info.length = p.durationMs;
    info.size = std::uint32_t(size);
    info.version = 2;
    info.layer = 0;
    info.crc = info.emphasis = info.privateBit = info.copyright = info.original = 0;
    info.rate = p.sampleRate;
    // Limited rather than truncated to 16 bits: 70000 would become 65535, not 4464.
    info.channels = std::uint16_t(std::min<std::uint32_t>(p.channels, 0xFFFF));
    info.bitrate = std::uint16_t(std::min<std::uint32_t>(p.bitrateKbps, 0xFFFF));
    info.mode = p.channels == 1 ? 3 : 0;
    info.seekable = gPlugins.descriptor && (gPlugins.descriptor->flags & TNPLUG_FLAG_CAN_SEEK) ? 1 : 0;
    return true;
}

std::uint32_t DecodeTNPlug(TrackInfo &info, std::int16_t *out, std::uint32_t frames) noexcept
{
    PlayerRecord *record = gPlugins.record.get();
    if (!record || !record->open || gPlugins.ended || !out)
        return 0;
    // The output layout follows TrackInfo, so 0 channels counts as 1 and 6 as 2.
    const unsigned used = std::clamp<unsigned>(info.channels, 1, 2);
    std::uint32_t delivered = 0;
    // Blocks and calls need not line up. With 300 frames left over and 1000 wanted, those 300 go
    // out first, then 700 of a new block of 1152, and 452 wait for the next call.
    while (delivered < frames) {
        if (gPlugins.framesLeft == 0) {
            const std::int32_t n = record->iface->Decode(&record->player, -1);
            if (n <= 0 || !record->player.pcm)
                break;
            gPlugins.framesLeft = std::uint32_t(n);
            gPlugins.readPosition = 0;
            // The block is laid out by the plug-in's own channel count.
            gPlugins.blockChannels = std::max<std::uint32_t>(record->player.channels, 1);
            continue;
        }
        const std::int16_t *frame = record->player.pcm + gPlugins.readPosition;
        *out++ = frame[0];
        // A mono block in a stereo track repeats its sample on the right, keeping the output at
        // two samples per frame.
        if (used == 2)
            *out++ = gPlugins.blockChannels >= 2 ? frame[1] : frame[0];
        // Steps over the whole frame, so a six-channel block advances by 6 and channels 2 to 5 are
        // passed over.
        gPlugins.readPosition += gPlugins.blockChannels;
        --gPlugins.framesLeft;
        ++delivered;
    }
    return delivered;
}

void SeekTNPlug(TrackInfo &info, std::uint32_t seconds) noexcept
{
    (void)info;
    PlayerRecord *record = gPlugins.record.get();
    if (!record || !record->open)
        return;
    // The flag alone is not enough, since a plug-in may be loaded without a Seek function.
    const bool canSeek = gPlugins.descriptor && (gPlugins.descriptor->flags & TNPLUG_FLAG_CAN_SEEK) && record->iface->Seek;
    if (canSeek) {
        record->iface->Seek(&record->player, seconds);
        ForgetBlock(); // the old block is not the new position's
        return;
    }
    // Without seeking, any other second changes nothing: playback goes on where it was, buffered
    // frames included.
    if (seconds != 0)
        return;
    // Close frees the block the frames left pointed into.
    ForgetBlock();
    if (!record->Open(gPlugins.path.c_str()))
        gPlugins.ended = true; // a closed plug-in is not asked to decode
}

void CloseTNPlug() noexcept
{
    // Destroying the record runs the plug-in's Close if a file is open; with none open this does
    // nothing, so callers need not check first.
    gPlugins.record.reset();
    gPlugins.index = -1;
    gPlugins.descriptor = nullptr;
    gPlugins.path.clear();
    gPlugins.ended = false;
    ForgetBlock();
}

std::string_view TNPlugName() noexcept
{
    if (gPlugins.index < 0)
        return "TNPlug";
    // The returned view points at the plug-in's own text and must not be kept past UnloadTNPlugs.
    const TNPlugDescriptor *d = gPlugins.table[std::size_t(gPlugins.index)].iface->Info(TNPLUG_INFO_QUERY);
    return d && d->name ? std::string_view(d->name) : std::string_view("TNPlug");
}

bool ReadTNPlugTags(const char *path, TrackTags &tags) noexcept
{
    if (!path || IsURL(path))
        return false;
    // Cleared before the lookup, so a file no plug-in takes does not keep the previous file's
    // tags. A null path or a URL returns earlier and leaves them as they were.
    for (TagField f : {TagField::Decoder, TagField::Title, TagField::Artist, TagField::Album, TagField::Year,
                       TagField::Comment, TagField::Genre})
        SetTagText(tags, f, {});
    tags.genreNumber = 0;
    tags.length = 0;
    const int index = FindPlugin(path, nullptr);
    if (index < 0)
        return false;
    const LoadedPlugin &plugin = gPlugins.table[std::size_t(index)];
    // A player of its own, closed on every return below, so the playing file's record is not
    // disturbed.
    PlayerRecord record(plugin.iface);
    if (!record.Open(path))
        return false;
    const TNPlugPlayer &p = record.player;
    // Whole seconds, rounded down: 185999 ms gives 185.
    tags.length = p.durationMs / 1000;
    CopyPluginText(tags, TagField::Title, p.title, 128);
    CopyPluginText(tags, TagField::Artist, p.artist, 128);
    CopyPluginText(tags, TagField::Album, p.album, 128);
    CopyPluginText(tags, TagField::Genre, p.genre, 128);
    CopyPluginText(tags, TagField::Comment, p.comment, 256);
    if (TagText(tags, TagField::Artist).empty())
        SetTagText(tags, TagField::Artist, " ");
    SetTagText(tags, TagField::Decoder, plugin.fileName);
    return true;
}

bool TNPlugInfo(const char *path, std::span<char> message, TrackTags &tags, bool wantTags) noexcept
{
    (void)message;
    (void)wantTags; // the same work either way
    return ReadTNPlugTags(path, tags);
}

void AppendTNPlugPatternsOf(std::string_view extensions, std::string &pattern, std::size_t capacity) noexcept
{
    // One place is always left for a terminator: with a capacity of 8 the pattern stops at 7
    // characters, and further ones are dropped.
    auto append = [&](char c) {
        if (pattern.size() + 1 < capacity)
            pattern.push_back(c);
    };
    // The bar comes before the first extension and each comma becomes another, so ".MOD,.xm" adds
    // "|mod|xm".
    append('|');
    for (char c : extensions) {
        if (c >= 'A' && c <= 'Z')
            append(char(c - 'A' + 'a'));
        else if (c >= 'a' && c <= 'z')
            append(c);
        else if (c == ',')
            append('|');
    }
    // Applies only when the whole list is this one extension. The length is compared first because
    // a view need not be terminated.
    if (extensions.size() == 4 && strncasecmp(extensions.data(), ".hvt", 4) == 0)
        for (char c : std::string_view("|hvl"))
            append(c);
}

void AppendTNPlugPatterns(std::string &pattern, std::size_t capacity) noexcept
{
    for (const LoadedPlugin &plugin : gPlugins.table) {
        const TNPlugDescriptor *d = plugin.iface->Info(TNPLUG_INFO_QUERY);
        // An empty list would otherwise add a lone bar, an empty alternative in the pattern.
        if (d && d->extensions && *d->extensions)
            AppendTNPlugPatternsOf(d->extensions, pattern, capacity);
    }
}
