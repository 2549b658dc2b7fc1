// AAC decoding through libfaad2.
//
// A Decoder is a move-only holder of one libfaad2 decoder, always set up as
// the player uses it: 16-bit output, multichannel streams mixed down to two
// channels. Initialise it from an ADTS frame (Init) or from an MP4 track's
// AudioSpecificConfig (InitFromConfig), then Decode access units one at a
// time. The samples a Decode returns belong to the decoder and stay valid
// until its next Decode or its end.
//
// One decoder is used by one thread at a time; separate decoders are
// independent, so the play task and the scanner may each have one.
#pragma once

#include <cstdint>
#include <span>

namespace faad {

// What libfaad2 reports about a decoded access unit.
struct FrameInfo {
    std::uint32_t bytesConsumed = 0;
    std::uint32_t samples = 0; // all channels together
    std::uint8_t channels = 0;
    std::uint8_t error = 0;    // libfaad2's error number; 0 none
    std::uint32_t sampleRate = 0;
    bool sbr = false;
    bool ps = false;
};

// The fields of an MP4 AudioSpecificConfig the player relies on.
struct AudioConfig {
    std::uint8_t objectType = 0;
    std::uint32_t sampleRate = 0;
    std::uint8_t channels = 0;
    bool frameLengthFlag = false; // 960 samples per frame instead of 1024
    bool sbrPresent = false;
};

class Decoder {
public:
    Decoder() noexcept = default;
    ~Decoder();
    Decoder(Decoder &&other) noexcept;
    Decoder &operator=(Decoder &&other) noexcept;
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    // A configured decoder; empty when libfaad2 cannot make one.
    [[nodiscard]] static Decoder Open() noexcept;
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    void Reset() noexcept;

    // From the first ADTS (or ADIF) frame: the output rate and channels.
    // False when libfaad2 refuses the data.
    [[nodiscard]] bool Init(std::span<const std::uint8_t> frame, std::uint32_t &rate,
                            std::uint8_t &channels) noexcept;
    [[nodiscard]] bool InitFromConfig(std::span<const std::uint8_t> config, std::uint32_t &rate,
                                      std::uint8_t &channels) noexcept;

    // Interleaved samples of one access unit (info.samples of them), or
    // null on a decoding error or when nothing came out.
    [[nodiscard]] const std::int16_t *Decode(std::span<const std::uint8_t> data, FrameInfo &info) noexcept;

private:
    void *handle_ = nullptr;
};

// Parses an AudioSpecificConfig; false when it is not a valid AAC one.
[[nodiscard]] bool ParseAudioConfig(std::span<const std::uint8_t> config, AudioConfig &out) noexcept;

} // namespace faad
