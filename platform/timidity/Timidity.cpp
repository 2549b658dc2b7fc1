// The mid_* interface over WildMIDI. WildMIDI keeps one global set of
// patches and one global error text, so every call into it holds the
// state's lock. Its output is little-endian 16-bit stereo whatever the
// host; it is turned into host order here.
#include "platform/timidity/TimidityInternal.h"

#include "platform/dos/Dos.h"
#include "platform/late/LateFunctions.h"
#include "platform/late/LateLibrary.h"
#include "platform/late/LateSonames.h"

#include <wildmidi_lib.h>

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/stat.h>

struct timidity::MidIStream {
    std::vector<std::uint8_t> bytes;
};

struct timidity::MidSong {
    midi *handle = nullptr; // null once mid_exit unloaded the renderer
    std::vector<std::uint8_t> bytes;
    std::uint32_t totalSamples = 0;
    int volume = 100;
    bool started = false;
    bool ended = false;
    std::string missingPatch;
};

namespace timidity {
namespace {

// WildMIDI, mapped by the first mid_init.
struct WildMidiFunctions {
    TARNVALE_WILDMIDI_FUNCTIONS(TARNVALE_LATE_MEMBER)
};

const WildMidiFunctions *LoadWildMidi() noexcept
{
    return late::Load<WildMidiFunctions>(late::kSonameWildMidi, [](void *handle, WildMidiFunctions &t) {
        bool ok = true;
        TARNVALE_WILDMIDI_FUNCTIONS(TARNVALE_LATE_LOOKUP)
        return ok;
    });
}

// Once mid_init found the table: no song exists before.
const WildMidiFunctions &WildMidi() noexcept
{
    return *LoadWildMidi();
}

constexpr int kMaxVolume = 800;
// Zero bytes kept after a song's bytes, not counted in its size.
constexpr std::size_t kSongSlack = 16;
constexpr std::size_t kFrameBytes = 4;
// WildMIDI 0.4 keeps a mix buffer of size/2 samples per song. A call asking
// for more than it holds but at most twice as much grows it by one fixed
// step of 8192 samples only, and the mixer then clears and fills size/2
// samples past its end. Calls of at most 16384 bytes never ask for more
// than one step beyond what it holds, so every call fits whatever came
// before (track changes ask for odd sizes).
constexpr std::size_t kRenderStepBytes = 16384;
// Patches by id: programs 0-127, then drum notes + 128.
constexpr int kPatchIds = 256;

struct TimidityState {
    std::mutex lock;
    bool ready = false;
    std::string configInUse;
    std::string lastError;
    std::vector<std::string> search;
    std::set<MidSong *> songs;
    // Holds every patch of bank 0 and drum set 0 while ready (see
    // LoadKeeper).
    midi *keeper = nullptr;
    std::vector<std::uint8_t> keeperBytes;
    std::string missing[kPatchIds]; // by patch id, the file of a patch not read
};

TimidityState &State()
{
    static TimidityState state;
    return state;
}

bool IsRegularFile(const std::string &path) noexcept
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// WildMIDI reports a patch it could not read as "... <path> (Unable to
// ...". The file part of that path names the instrument.
std::string PatchNameOf(const char *error)
{
    if (error == nullptr)
        return {};
    std::string_view text(error);
    const std::size_t end = text.find(" (Unable");
    if (end == std::string_view::npos)
        return {};
    std::string_view path = text.substr(0, end);
    const std::size_t start = path.rfind(' ');
    if (start != std::string_view::npos)
        path.remove_prefix(start + 1);
    const std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    return std::string(path);
}

// One quarter note of piano and a bass drum: enough to tell whether the
// configuration's patches load and sound.
constexpr std::uint8_t kProbeSong[] = {
    'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
    'M', 'T', 'r', 'k', 0, 0, 0, 24,
    0x00, 0xC0, 0x00,             // piano
    0x00, 0x90, 60, 100,          // note on
    0x00, 0x99, 36, 100,          // drum
    0x83, 0x60, 0x80, 60, 0,      // 480 ticks later: off
    0x00, 0x89, 36, 0,
    0x00, 0xFF, 0x2F, 0x00,
};
static_assert(sizeof kProbeSong == 22 + 24);

// Under the lock: true when the probe phrase loads without a missing
// patch and makes a sound.
bool ProbePatches(std::string &why)
{
    WildMidi().WildMidi_ClearError();
    std::vector<std::uint8_t> bytes(std::begin(kProbeSong), std::end(kProbeSong));
    midi *probe = WildMidi().WildMidi_OpenBuffer(bytes.data(), std::uint32_t(bytes.size()));
    if (probe == nullptr) {
        why = "renderer refused the test phrase";
        return false;
    }
    const std::string missing = PatchNameOf(WildMidi().WildMidi_GetError());
    bool sound = false;
    std::vector<std::int8_t> out(4096);
    for (int block = 0; block < 8 && !sound; ++block) {
        const int got = WildMidi().WildMidi_GetOutput(probe, out.data(), std::uint32_t(out.size()));
        if (got <= 0)
            break;
        sound = std::any_of(out.begin(), out.begin() + got, [](std::int8_t b) { return b != 0; });
    }
    WildMidi().WildMidi_Close(probe);
    WildMidi().WildMidi_ClearError();
    if (!missing.empty()) {
        why = "instrument patches missing (" + missing + ")";
        return false;
    }
    if (!sound) {
        why = "instrument patches missing";
        return false;
    }
    return true;
}

// WildMIDI reads a song's patch files when the song loads and frees them
// with the last song that uses them, so each song read them all again: a
// song using every program took seconds. Songs that are never rendered
// and name every program and drum note keep the common patches loaded
// from init on; other banks still load with their songs.
//
// WildMIDI names a patch it cannot read once, at the first load that asks
// for it. Each patch is therefore asked for by a song of its own at init,
// so that the name is known per patch, and a song's load names the first
// missing patch it uses.
std::vector<std::uint8_t> SongOfPatches(int first, int count)
{
    std::vector<std::uint8_t> track;
    for (int id = first; id < first + count; ++id) {
        const auto n = std::uint8_t(id & 0x7F);
        if (id < 128) {
            const std::uint8_t events[] = {0, 0xC0, n, 0, 0x90, 60, 1, 0, 0x80, 60, 0};
            track.insert(track.end(), std::begin(events), std::end(events));
        } else {
            const std::uint8_t events[] = {0, 0x99, n, 1, 0, 0x89, n, 0};
            track.insert(track.end(), std::begin(events), std::end(events));
        }
    }
    const std::uint8_t end[] = {0, 0xFF, 0x2F, 0};
    track.insert(track.end(), std::begin(end), std::end(end));
    const auto size = std::uint32_t(track.size());
    const std::uint8_t head[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k',
                                 std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8),
                                 std::uint8_t(size)};
    std::vector<std::uint8_t> song;
    song.reserve(sizeof head + track.size());
    song.insert(song.end(), std::begin(head), std::end(head));
    song.insert(song.end(), track.begin(), track.end());
    return song;
}

// Under the lock, with the renderer just started on config. A patch that
// cannot be read is left out and its name kept; songs that use it name
// it. False when the renderer could not be started anew.
bool LoadKeeper(TimidityState &s, const std::string &config)
{
    try {
        s.keeperBytes = SongOfPatches(0, kPatchIds);
        WildMidi().WildMidi_ClearError();
        s.keeper = WildMidi().WildMidi_OpenBuffer(s.keeperBytes.data(), std::uint32_t(s.keeperBytes.size()));
        if (PatchNameOf(WildMidi().WildMidi_GetError()).empty()) {
            WildMidi().WildMidi_ClearError();
            return true; // every patch the configuration names was read
        }
        // Some patch was not, and WildMIDI names each only once: start it
        // anew and ask for one patch at a time; each group of them is then
        // held by one song, so that no more than a group's songs are open.
        if (s.keeper != nullptr)
            WildMidi().WildMidi_Close(s.keeper);
        s.keeper = nullptr;
        // Shutdown frees the error text without forgetting it: cleared first.
        WildMidi().WildMidi_ClearError();
        WildMidi().WildMidi_Shutdown();
        if (WildMidi().WildMidi_Init(config.c_str(), std::uint16_t(kMidRate), 0) < 0) {
            WildMidi().WildMidi_ClearError();
            return false;
        }
        constexpr int kGroup = 16;
        std::vector<midi *> groups;
        for (int first = 0; first < kPatchIds; first += kGroup) {
            midi *one[kGroup] = {};
            for (int id = first; id < first + kGroup; ++id) {
                std::vector<std::uint8_t> bytes = SongOfPatches(id, 1);
                WildMidi().WildMidi_ClearError();
                one[id - first] = WildMidi().WildMidi_OpenBuffer(bytes.data(), std::uint32_t(bytes.size()));
                s.missing[id] = PatchNameOf(WildMidi().WildMidi_GetError());
            }
            std::vector<std::uint8_t> bytes = SongOfPatches(first, kGroup);
            if (midi *group = WildMidi().WildMidi_OpenBuffer(bytes.data(), std::uint32_t(bytes.size())))
                groups.push_back(group);
            for (midi *song : one)
                if (song != nullptr)
                    WildMidi().WildMidi_Close(song);
        }
        s.keeper = WildMidi().WildMidi_OpenBuffer(s.keeperBytes.data(), std::uint32_t(s.keeperBytes.size()));
        for (midi *group : groups)
            WildMidi().WildMidi_Close(group);
    } catch (...) {
        // Songs then load their own patches, as the renderer does alone.
    }
    WildMidi().WildMidi_ClearError();
    return true;
}

std::uint32_t ReadVarLength(const std::uint8_t *&at, const std::uint8_t *end)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4 && at < end; ++i) {
        const std::uint8_t b = *at++;
        value = value << 7 | (b & 0x7F);
        if ((b & 0x80) == 0)
            break;
    }
    return value;
}

// The patches a Standard MIDI File (bare or in RMID) asks for: programs on
// the melodic channels and notes on the drum channel, as patch ids. A
// damaged file gives what its readable part names.
std::bitset<kPatchIds> PatchesOf(const std::vector<std::uint8_t> &file)
{
    std::bitset<kPatchIds> used;
    const std::uint8_t *at = file.data();
    const std::uint8_t *const end = file.data() + file.size();
    if (file.size() >= 12 && std::memcmp(at, "RIFF", 4) == 0)
        at += 20; // "RIFF" size "RMID" "data" size
    while (end - at >= 8) {
        const std::uint32_t length = std::uint32_t(at[4]) << 24 | std::uint32_t(at[5]) << 16 |
                                     std::uint32_t(at[6]) << 8 | at[7];
        const bool trackChunk = std::memcmp(at, "MTrk", 4) == 0;
        at += 8;
        const std::uint8_t *const chunkEnd = at + std::min<std::size_t>(length, std::size_t(end - at));
        if (!trackChunk) {
            at = chunkEnd;
            continue;
        }
        std::uint8_t program[16] = {};
        std::uint8_t status = 0;
        while (at < chunkEnd) {
            (void)ReadVarLength(at, chunkEnd);
            if (at >= chunkEnd)
                break;
            if (*at & 0x80)
                status = *at++;
            if (status == 0xFF) {
                if (at < chunkEnd)
                    ++at; // type
                const std::uint32_t skip = ReadVarLength(at, chunkEnd);
                at += std::min<std::size_t>(skip, std::size_t(chunkEnd - at));
                status = 0;
                continue;
            }
            if (status == 0xF0 || status == 0xF7) {
                const std::uint32_t skip = ReadVarLength(at, chunkEnd);
                at += std::min<std::size_t>(skip, std::size_t(chunkEnd - at));
                status = 0;
                continue;
            }
            const int kind = status >> 4, channel = status & 0x0F;
            const int data = (kind == 0xC || kind == 0xD) ? 1 : (kind >= 0x8 ? 2 : 0);
            if (data == 0 || chunkEnd - at < data) {
                ++at; // a data byte with no status before it
                continue;
            }
            if (kind == 0xC)
                program[channel] = at[0] & 0x7F;
            else if (kind == 0x9 && at[1] != 0)
                used.set(channel == 9 ? 128 + (at[0] & 0x7F) : program[channel]);
            at += data;
        }
        at = chunkEnd;
    }
    return used;
}

std::string FindConfig(const std::vector<std::string> &search)
{
    for (const std::string &name : search) {
        const std::string path = dos::ResolvePath(name);
        if (IsRegularFile(path)) {
            std::error_code error;
            const std::filesystem::path absolute = std::filesystem::absolute(path, error);
            return error ? path : absolute.string();
        }
    }
    return {};
}

} // namespace

std::vector<std::string> DefaultConfigSearch()
{
    return {"timidity.cfg", "ENV:timidity.cfg", "PROGDIR:timidity.cfg", "/etc/timidity/freepats.cfg",
            "/etc/timidity/timidity.cfg", "/etc/timidity.cfg"};
}

void SetConfigSearch(std::vector<std::string> names) noexcept
{
    TimidityState &s = State();
    std::lock_guard hold(s.lock);
    s.search = std::move(names);
}

std::string ConfigInUse() noexcept
{
    TimidityState &s = State();
    std::lock_guard hold(s.lock);
    return s.configInUse;
}

namespace {

// A variable-length number of at most four bytes, all before end; false
// when it runs on.
bool SkipVarLength(const std::uint8_t *&at, const std::uint8_t *end, std::uint32_t &value)
{
    value = 0;
    for (int i = 0; i < 4 && at < end; ++i) {
        const std::uint8_t b = *at++;
        value = value << 7 | (b & 0x7F);
        if ((b & 0x80) == 0)
            return true;
    }
    return false;
}

std::uint32_t BigEndian32(const std::uint8_t *at)
{
    return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3];
}

constexpr std::uint8_t kMetaText = 0x01;
constexpr std::uint8_t kMetaCopyright = 0x02;

// A track's events as far as each lies whole within [at, end), ended by an
// end-of-track event. A channel's running status outlasts meta and system
// exclusive events, as files written so still play.
void AppendTrack(const std::uint8_t *at, const std::uint8_t *end, std::vector<std::uint8_t> &out)
{
    const std::size_t lengthAt = out.size() + 4;
    const std::uint8_t head[8] = {'M', 'T', 'r', 'k', 0, 0, 0, 0};
    out.insert(out.end(), head, head + 8);
    std::uint8_t running = 0;
    bool ended = false;
    while (at < end && !ended) {
        const std::uint8_t *const event = at;
        const std::uint8_t *metaType = nullptr;
        std::uint32_t value = 0;
        if (!SkipVarLength(at, end, value) || at >= end)
            break;
        std::uint8_t status = *at;
        if (status & 0x80)
            ++at;
        else if (running != 0)
            status = running;
        else
            break;
        if (status == 0xFF) {
            if (at >= end || (*at & 0x80) != 0)
                break;
            metaType = at;
            ended = *at++ == 0x2F;
            if (!SkipVarLength(at, end, value) || value > std::size_t(end - at))
                break;
            at += value;
        } else if (status == 0xF0 || status == 0xF7) {
            if (!SkipVarLength(at, end, value) || value > std::size_t(end - at))
                break;
            at += value;
        } else if (status >= 0xF0) {
            break;
        } else {
            const std::size_t data = (status >> 4) == 0xC || (status >> 4) == 0xD ? 1 : 2;
            if (std::size_t(end - at) < data || (at[0] & 0x80) != 0 || (data == 2 && (at[1] & 0x80) != 0))
                break;
            at += data;
            running = status;
        }
        const std::size_t eventAt = out.size();
        out.insert(out.end(), event, at);
        // WildMIDI 0.4 loses a copy of a copyright event's text at every
        // load; nothing here shows it, so it goes as a plain text event,
        // whose text the renderer frees with the song.
        if (metaType != nullptr && *metaType == kMetaCopyright)
            out[eventAt + std::size_t(metaType - event)] = kMetaText;
    }
    if (!ended) {
        const std::uint8_t endOfTrack[4] = {0x00, 0xFF, 0x2F, 0x00};
        out.insert(out.end(), endOfTrack, endOfTrack + 4);
    }
    const std::size_t length = out.size() - lengthAt - 4;
    for (int i = 0; i < 4; ++i)
        out[lengthAt + i] = std::uint8_t(length >> (24 - 8 * i));
}

} // namespace

// The Standard MIDI File of a song (bare or in RMID) with every track cut
// before its first event that does not lie whole within the track and the
// file, and ended as a track ends. WildMIDI walks events past a track's
// end and reads past its buffer on such damage (a delta time of endless
// continuation bytes, a length longer than what is left); what a damaged
// file holds up to the damage still plays.
std::vector<std::uint8_t> WholeEventsOnly(const std::vector<std::uint8_t> &file)
{
    const std::uint8_t *at = file.data();
    const std::uint8_t *const end = file.data() + file.size();
    // "RIFF" size "RMID" "data" size: the song follows to the end, as the
    // renderer takes it whatever the sizes say.
    if (file.size() >= 20 && std::memcmp(at, "RIFF", 4) == 0)
        at += 20;
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(end - at) + 64);
    while (end - at >= 8) {
        const bool track = std::memcmp(at, "MTrk", 4) == 0;
        const std::uint8_t *const body = at + 8;
        const std::uint8_t *const bodyEnd = body + std::min<std::size_t>(BigEndian32(at + 4), std::size_t(end - body));
        if (track)
            AppendTrack(body, bodyEnd, out);
        else
            out.insert(out.end(), at, bodyEnd);
        at = bodyEnd;
    }
    return out;
}

int mid_init(const char *config_file) noexcept
{
    TimidityState &s = State();
    std::lock_guard hold(s.lock);
    if (s.ready)
        return 0;
    std::string config;
    if (config_file != nullptr) {
        config = dos::ResolvePath(config_file);
        if (!IsRegularFile(config)) {
            s.lastError = std::string("no ") + config_file;
            return -1;
        }
    } else {
        config = FindConfig(s.search.empty() ? DefaultConfigSearch() : s.search);
        if (config.empty()) {
            s.lastError = "no timidity.cfg found";
            return -1;
        }
    }
    if (LoadWildMidi() == nullptr) {
        s.lastError = "WildMIDI is not available";
        return -1;
    }
    WildMidi().WildMidi_ClearError();
    if (WildMidi().WildMidi_Init(config.c_str(), std::uint16_t(kMidRate), 0) < 0) {
        s.lastError = "cannot read " + config;
        WildMidi().WildMidi_ClearError();
        return -1;
    }
    std::string why;
    if (!ProbePatches(why)) {
        WildMidi().WildMidi_Shutdown();
        s.lastError = why;
        return -1;
    }
    if (!LoadKeeper(s, config)) {
        s.lastError = "cannot read " + config;
        return -1;
    }
    s.ready = true;
    s.configInUse = config;
    s.lastError.clear();
    return 0;
}

void mid_exit() noexcept
{
    TimidityState &s = State();
    std::lock_guard hold(s.lock);
    if (!s.ready)
        return;
    for (MidSong *song : s.songs) {
        WildMidi().WildMidi_Close(song->handle);
        song->handle = nullptr;
    }
    s.songs.clear();
    if (s.keeper != nullptr)
        WildMidi().WildMidi_Close(s.keeper);
    s.keeper = nullptr;
    for (std::string &name : s.missing)
        name.clear();
    WildMidi().WildMidi_Shutdown();
    s.ready = false;
    s.configInUse.clear();
}

bool mid_ready() noexcept
{
    TimidityState &s = State();
    std::lock_guard hold(s.lock);
    return s.ready;
}

std::string mid_last_error() noexcept
{
    TimidityState &s = State();
    std::lock_guard hold(s.lock);
    return s.lastError;
}

MidIStream *mid_istream_open_file(const char *file) noexcept
{
    if (file == nullptr)
        return nullptr;
    std::FILE *f = std::fopen(dos::ResolvePath(file).c_str(), "rb");
    if (f == nullptr)
        return nullptr;
    auto stream = std::unique_ptr<MidIStream>(new (std::nothrow) MidIStream);
    bool ok = stream != nullptr;
    try {
        std::uint8_t chunk[16384];
        std::size_t got = 0;
        while (ok && (got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            if (stream->bytes.size() + got > kMidMaxFileBytes)
                ok = false;
            else
                stream->bytes.insert(stream->bytes.end(), chunk, chunk + got);
        }
        ok = ok && !std::ferror(f);
    } catch (...) {
        ok = false;
    }
    std::fclose(f);
    return ok ? stream.release() : nullptr;
}

MidIStream *mid_istream_open_mem(const void *data, std::size_t size) noexcept
{
    if ((data == nullptr && size != 0) || size > kMidMaxFileBytes)
        return nullptr;
    try {
        auto *stream = new MidIStream;
        const auto *bytes = static_cast<const std::uint8_t *>(data);
        stream->bytes.assign(bytes, bytes + size);
        return stream;
    } catch (...) {
        return nullptr;
    }
}

void mid_istream_close(MidIStream *stream) noexcept { delete stream; }

MidSong *mid_song_load(MidIStream *stream, const MidSongOptions *options) noexcept
{
    if (stream == nullptr || options == nullptr || options->rate != kMidRate || options->channels != 2 ||
        (options->format != MID_AUDIO_S16LSB && options->format != MID_AUDIO_S16MSB))
        return nullptr;
    // A Standard MIDI File, bare or in a RIFF "RMID" wrapper; the renderer's
    // other formats are not offered.
    const std::vector<std::uint8_t> &b = stream->bytes;
    const bool smf = b.size() >= 22 && std::memcmp(b.data(), "MThd", 4) == 0;
    const bool rmid = b.size() >= 42 && std::memcmp(b.data(), "RIFF", 4) == 0 &&
                      std::memcmp(b.data() + 8, "RMID", 4) == 0;
    if (!smf && !rmid)
        return nullptr;
    std::unique_ptr<MidSong> song;
    try {
        song = std::make_unique<MidSong>();
        song->bytes = WholeEventsOnly(stream->bytes);
        // Room for a reader that takes an event's fixed bytes without
        // checking the end (a tempo of three bytes announced with fewer).
        song->bytes.resize(song->bytes.size() + kSongSlack, 0);
    } catch (...) {
        return nullptr;
    }
    TimidityState &s = State();
    std::lock_guard hold(s.lock);
    if (!s.ready)
        return nullptr;
    WildMidi().WildMidi_ClearError();
    song->handle =
        WildMidi().WildMidi_OpenBuffer(song->bytes.data(), std::uint32_t(song->bytes.size() - kSongSlack));
    if (song->handle == nullptr) {
        WildMidi().WildMidi_ClearError();
        return nullptr;
    }
    song->missingPatch = PatchNameOf(WildMidi().WildMidi_GetError());
    WildMidi().WildMidi_ClearError();
    if (song->missingPatch.empty() && s.keeper != nullptr) {
        const std::bitset<kPatchIds> used = PatchesOf(song->bytes);
        for (int id = 0; id < kPatchIds && song->missingPatch.empty(); ++id)
            if (used[id])
                song->missingPatch = s.missing[id];
    }
    if (const _WM_Info *info = WildMidi().WildMidi_GetInfo(song->handle))
        song->totalSamples = info->approx_total_samples;
    try {
        s.songs.insert(song.get());
    } catch (...) {
        WildMidi().WildMidi_Close(song->handle);
        return nullptr;
    }
    return song.release();
}

void mid_song_free(MidSong *song) noexcept
{
    if (song == nullptr)
        return;
    {
        TimidityState &s = State();
        std::lock_guard hold(s.lock);
        if (song->handle != nullptr) {
            WildMidi().WildMidi_Close(song->handle);
            s.songs.erase(song);
        }
    }
    delete song;
}

void mid_song_set_volume(MidSong *song, int volume) noexcept
{
    if (song != nullptr)
        song->volume = std::clamp(volume, 0, kMaxVolume);
}

void mid_song_start(MidSong *song) noexcept
{
    if (song == nullptr)
        return;
    song->started = true;
    mid_song_seek(song, 0);
}

std::size_t mid_song_read_wave(MidSong *song, void *ptr, std::size_t size) noexcept
{
    if (song == nullptr || ptr == nullptr || !song->started || song->ended)
        return 0;
    size -= size % kFrameBytes;
    auto *out = static_cast<std::uint8_t *>(ptr);
    std::size_t done = 0;
    {
        TimidityState &s = State();
        std::lock_guard hold(s.lock);
        while (done < size && song->handle != nullptr) {
            const std::size_t want = std::min(size - done, kRenderStepBytes);
            const int got = WildMidi().WildMidi_GetOutput(song->handle, reinterpret_cast<std::int8_t *>(out + done),
                                               std::uint32_t(want));
            if (got <= 0)
                break;
            done += std::size_t(got) - std::size_t(got) % kFrameBytes;
        }
    }
    if (done < size)
        song->ended = true;
    // Little-endian bytes to host-order samples, scaled by the volume.
    for (std::size_t i = 0; i < done; i += 2) {
        std::int32_t v = std::int16_t(std::uint16_t(out[i] | out[i + 1] << 8));
        if (song->volume != 100)
            v = std::clamp(v * song->volume / 100, -32768, 32767);
        const auto sample = std::int16_t(v);
        std::memcpy(out + i, &sample, sizeof sample);
    }
    return done;
}

void mid_song_seek(MidSong *song, std::uint32_t ms) noexcept
{
    if (song == nullptr)
        return;
    const unsigned long target = static_cast<unsigned long>(std::uint64_t{ms} * kMidRate / 1000);
    TimidityState &s = State();
    std::lock_guard hold(s.lock);
    if (song->handle == nullptr)
        return;
    // WildMIDI does not move for a position at or past the end.
    if (target >= song->totalSamples) {
        song->ended = true;
        return;
    }
    unsigned long position = target;
    song->ended = WildMidi().WildMidi_FastSeek(song->handle, &position) < 0;
}

std::uint32_t mid_song_get_total_time(MidSong *song) noexcept
{
    return song == nullptr ? 0 : std::uint32_t(std::uint64_t{song->totalSamples} * 1000 / kMidRate);
}

std::uint32_t mid_song_get_time(MidSong *song) noexcept
{
    if (song == nullptr)
        return 0;
    TimidityState &s = State();
    std::lock_guard hold(s.lock);
    if (song->ended || song->handle == nullptr)
        return mid_song_get_total_time(song);
    const _WM_Info *info = WildMidi().WildMidi_GetInfo(song->handle);
    return info == nullptr ? 0 : std::uint32_t(std::uint64_t{info->current_sample} * 1000 / kMidRate);
}

int mid_song_get_num_missing_instruments(MidSong *song) noexcept
{
    return song != nullptr && !song->missingPatch.empty() ? 1 : 0;
}

const char *mid_song_get_missing_instrument(MidSong *song, int n) noexcept
{
    return mid_song_get_num_missing_instruments(song) > n && n == 0 ? song->missingPatch.c_str() : nullptr;
}

} // namespace timidity
