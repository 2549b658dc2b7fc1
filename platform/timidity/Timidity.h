// MIDI rendering with instrument patches: the small mid_* interface of the
// TiMidity library family, rendered by WildMIDI.
//
// mid_init reads a "timidity.cfg"-style configuration (dir, source, bank,
// drumset and patch lines naming GUS patches). Without a name it looks for
// "timidity.cfg" in the current directory, then "ENV:timidity.cfg", then
// "PROGDIR:timidity.cfg", and last for the configuration that the system's
// freepats set installs. It then renders a short built-in phrase, so that a
// configuration whose patches are missing makes the renderer unavailable at
// init rather than silent later.
//
// Songs are loaded from a stream that holds a whole Standard MIDI File, and
// render at 44100 Hz as two channels of signed 16-bit samples in host byte
// order (both 16-bit signed formats mean host order here).
//
// Every call may come from any thread; one song is used by one thread at a
// time. Calls into the renderer are serialised, so the scanner can load a
// song while the play task renders another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace timidity {

inline constexpr std::uint16_t MID_AUDIO_S16LSB = 0x8010;
inline constexpr std::uint16_t MID_AUDIO_S16MSB = 0x9010;
inline constexpr std::uint32_t kMidRate = 44100;
// The largest MIDI file a stream takes.
inline constexpr std::size_t kMidMaxFileBytes = 16u << 20;

struct MidSongOptions {
    std::uint32_t rate = kMidRate;         // only kMidRate is rendered
    std::uint16_t format = MID_AUDIO_S16MSB;
    std::uint8_t channels = 2;              // only 2
    std::uint16_t buffer_size = 4096;       // a hint in frames; the renderer sizes its own
};

struct MidIStream;
struct MidSong;

// 0 when ready, -1 when not (mid_last_error says why). A second call while
// ready changes nothing; mid_exit first to read another configuration.
[[nodiscard]] int mid_init(const char *config_file) noexcept;
// Unloads the patches. Songs still loaded render nothing more and must
// still be freed.
void mid_exit() noexcept;
[[nodiscard]] bool mid_ready() noexcept;
// A short text for the last failure of mid_init: "no timidity.cfg found",
// "instrument patches missing", ...
[[nodiscard]] std::string mid_last_error() noexcept;

// The whole file read into memory; null when it cannot be read or is
// larger than kMidMaxFileBytes.
[[nodiscard]] MidIStream *mid_istream_open_file(const char *file) noexcept;
[[nodiscard]] MidIStream *mid_istream_open_mem(const void *data, std::size_t size) noexcept;
void mid_istream_close(MidIStream *stream) noexcept;

// A song of the stream's data (the stream may be closed afterwards); null
// when not ready, when the options ask for what is not rendered, or when
// the data is not a song the renderer takes.
[[nodiscard]] MidSong *mid_song_load(MidIStream *stream, const MidSongOptions *options) noexcept;
void mid_song_free(MidSong *song) noexcept;
// 0..800, 100 as recorded.
void mid_song_set_volume(MidSong *song, int volume) noexcept;
// From the start; nothing renders before the first start.
void mid_song_start(MidSong *song) noexcept;
// Fills up to size bytes (whole frames) and returns the bytes written;
// fewer only at the end of the song, 0 after it.
[[nodiscard]] std::size_t mid_song_read_wave(MidSong *song, void *ptr, std::size_t size) noexcept;
// A position at or past the end ends the song.
void mid_song_seek(MidSong *song, std::uint32_t ms) noexcept;
[[nodiscard]] std::uint32_t mid_song_get_total_time(MidSong *song) noexcept;
[[nodiscard]] std::uint32_t mid_song_get_time(MidSong *song) noexcept;
// Instruments whose patch file could not be read when the song loaded; the
// renderer names the last of them only, so the count is 0 or 1.
[[nodiscard]] int mid_song_get_num_missing_instruments(MidSong *song) noexcept;
// The patch file's name, or null.
[[nodiscard]] const char *mid_song_get_missing_instrument(MidSong *song, int n) noexcept;

struct SongFree {
    void operator()(MidSong *song) const noexcept { mid_song_free(song); }
};
using SongPtr = std::unique_ptr<MidSong, SongFree>;

struct IStreamClose {
    void operator()(MidIStream *stream) const noexcept { mid_istream_close(stream); }
};
using IStreamPtr = std::unique_ptr<MidIStream, IStreamClose>;

} // namespace timidity
