// MIDI through the mid_* renderer. The song options are fixed: 44100 Hz,
// signed 16-bit, two channels; only the renderer's block size follows the
// play buffer.
#include "player/decoders/MidiSupport.h"

#include "player/core/Helpers.h"
#include "platform/dos/Dos.h"
#include "platform/timidity/Timidity.h"
#include "player/decoders/DecoderHelpers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <string_view>
#include <system_error>
#include <thread>

namespace {

constexpr std::uint16_t kScanBlockFrames = 4096;
constexpr std::uint32_t kFrameBytes = 4;
// Names that ask for the patch set ahead; the open still goes by content.
constexpr const char *kMidiSuffixes[] = {"mid", "midi", "rmi", "kar"};

struct MidiState {
    // Read by the scanner while the play task plays.
    std::atomic<bool> ready{false};
    // Set by InitMidiOnFirstUse: the first song asked for makes MIDI ready.
    std::atomic<bool> pending{false};
    std::mutex initLock; // held while InitMidi runs
    std::string unavailable; // why InitMidi failed
    timidity::SongPtr song;
    // Reads the patch set ahead of the first song (PrepareMidiFor): seconds
    // that an open, and the command waiting on it, would otherwise take.
    std::mutex preparerLock;
    std::thread preparer;
    std::atomic<bool> preparing{false};
    std::atomic<bool> wanted{false}; // an entry named like a MIDI file was seen
};

MidiState gMidi;

bool InitMidiLocked() noexcept
{
    const bool ready = timidity::mid_init(nullptr) >= 0;
    gMidi.unavailable = ready ? std::string() : timidity::mid_last_error();
    gMidi.ready = ready;
    // Last: a reader that sees nothing pending finds the outcome settled.
    gMidi.pending = false;
    return ready;
}

// Runs an init left for the first use; the text of a failure is settled
// once this returns.
void EnsureMidi() noexcept
{
    if (!gMidi.pending)
        return;
    std::lock_guard lock(gMidi.initLock);
    if (gMidi.pending)
        (void)InitMidiLocked();
}

// Reads the patch set on a thread of its own once an entry asked for it
// (wanted) and the init is left for the first use (pending).
void StartPreparer() noexcept
{
    if (!gMidi.pending || gMidi.preparing.exchange(true))
        return;
    std::lock_guard hold(gMidi.preparerLock);
    try {
        gMidi.preparer = std::thread([] { EnsureMidi(); });
    } catch (const std::system_error &) {
        // No thread: the first song reads the patches itself.
    }
}

// A Standard MIDI File, bare or in a RIFF "RMID" wrapper. Checked before
// anything is loaded, because the open chain offers every unknown file.
bool LooksLikeMidi(const char *path) noexcept
{
    std::uint8_t head[12] = {};
    std::FILE *file = std::fopen(dos::ResolvePath(path).c_str(), "rb");
    if (file == nullptr)
        return false;
    // A few bytes: no stream buffer to make and fill for them.
    std::setvbuf(file, nullptr, _IONBF, 0);
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return (got >= 4 && std::memcmp(head, "MThd", 4) == 0) ||
           (got == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0);
}

timidity::SongPtr LoadSong(const char *path, std::uint16_t blockFrames) noexcept
{
    if (path == nullptr || IsURL(path) || !LooksLikeMidi(path))
        return nullptr;
    EnsureMidi();
    if (!gMidi.ready)
        return nullptr;
    timidity::IStreamPtr stream(timidity::mid_istream_open_file(path));
    if (!stream)
        return nullptr;
    timidity::MidSongOptions options;
    options.rate = timidity::kMidRate;
    options.format = timidity::MID_AUDIO_S16MSB; // host order here
    options.channels = 2;
    options.buffer_size = blockFrames;
    return timidity::SongPtr(timidity::mid_song_load(stream.get(), &options));
}

bool ReadLength(const char *path, TrackTags &tags) noexcept
{
    timidity::SongPtr song = LoadSong(path, kScanBlockFrames);
    if (!song)
        return false;
    tags.length = timidity::mid_song_get_total_time(song.get()) / 1000;
    return true;
}

} // namespace

bool InitMidi() noexcept
{
    std::lock_guard lock(gMidi.initLock);
    return InitMidiLocked();
}

void InitMidiOnFirstUse() noexcept
{
    {
        std::lock_guard lock(gMidi.initLock);
        if (!gMidi.ready)
            gMidi.pending = true;
    }
    // The start list comes first: its MIDI files asked for the patch set.
    if (gMidi.wanted)
        StartPreparer();
}

void PrepareMidiFor(const char *path) noexcept
{
    if (path == nullptr || gMidi.wanted)
        return;
    std::string_view name(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos)
        return;
    const std::string_view suffix = name.substr(dot + 1);
    const bool midi = std::any_of(std::begin(kMidiSuffixes), std::end(kMidiSuffixes), [&](const char *s) {
        return suffix.size() == std::strlen(s) && strncasecmp(suffix.data(), s, suffix.size()) == 0;
    });
    if (!midi)
        return;
    gMidi.wanted = true;
    StartPreparer();
}

void ExitMidi() noexcept
{
    std::thread preparer;
    {
        std::lock_guard hold(gMidi.preparerLock);
        preparer.swap(gMidi.preparer);
    }
    if (preparer.joinable())
        preparer.join();
    gMidi.preparing = false;
    gMidi.wanted = false;
    {
        std::lock_guard lock(gMidi.initLock);
        gMidi.pending = false;
    }
    gMidi.song.reset();
    gMidi.ready = false;
    timidity::mid_exit();
}

bool MidiReady() noexcept
{
    EnsureMidi();
    return gMidi.ready;
}

bool OpenMidi(TrackInfo &info, const char *path, std::uint32_t playBufferBytes, OpenErrorText *message) noexcept
{
    CloseMidi();
    if (path == nullptr || IsURL(path))
        return false;
    if (LooksLikeMidi(path))
        EnsureMidi();
    if (!gMidi.ready) {
        if (!LooksLikeMidi(path))
            return false;
        if (message != nullptr)
            SetOpenErrorText(*message, "MIDI not available: " +
                                           (gMidi.unavailable.empty() ? std::string("not started") : gMidi.unavailable));
        return false;
    }
    // The option is 16 bits wide: only the low bits of the size count.
    timidity::SongPtr song = LoadSong(path, std::uint16_t((playBufferBytes / kFrameBytes) & 0xFFFF));
    if (!song)
        return false;
    if (const char *patch = timidity::mid_song_get_missing_instrument(song.get(), 0); patch && message)
        SetOpenErrorText(*message, std::string("MIDI patch missing: ") + patch);
    timidity::mid_song_set_volume(song.get(), 100);
    timidity::mid_song_start(song.get());

    info.length = timidity::mid_song_get_total_time(song.get());
    info.rate = timidity::kMidRate;
    info.channels = 2;
    info.bitrate = 1411;
    info.version = 2;
    info.seekable = 1;
    info.size = 0;
    info.layer = 0;
    info.mode = 0;
    info.crc = info.emphasis = info.privateBit = info.copyright = info.original = 0;
    gMidi.song = std::move(song);
    return true;
}

std::uint32_t DecodeMidi(TrackInfo &info, std::int16_t *out, std::uint32_t frames) noexcept
{
    (void)info;
    if (!gMidi.ready || !gMidi.song || out == nullptr)
        return 0;
    const std::size_t bytes = timidity::mid_song_read_wave(gMidi.song.get(), out, std::size_t{frames} * kFrameBytes);
    return std::uint32_t(bytes / kFrameBytes);
}

void SeekMidi(std::uint32_t seconds) noexcept
{
    if (gMidi.ready && gMidi.song)
        timidity::mid_song_seek(gMidi.song.get(), std::uint32_t(std::min<std::uint64_t>(std::uint64_t{seconds} * 1000, UINT32_MAX)));
}

void CloseMidi() noexcept { gMidi.song.reset(); }

bool ReadMidiTags(const char *path, TrackTags &tags) noexcept { return ReadLength(path, tags); }

bool MidiInfo(const char *path, std::span<char> message, TrackTags &tags, bool wantTags) noexcept
{
    (void)message;
    (void)wantTags; // a MIDI file has nothing but its length
    return ReadLength(path, tags);
}
