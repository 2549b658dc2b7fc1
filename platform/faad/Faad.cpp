// libfaad2 takes its input through non-const pointers but never writes it;
// the casts below rely on that.
#include "platform/faad/Faad.h"
#include "platform/late/LateFunctions.h"
#include "platform/late/LateLibrary.h"
#include "platform/late/LateSonames.h"

#include <neaacdec.h>

#include <utility>

namespace faad {
namespace {

// libfaad2, mapped at the first AAC file.
struct FaadFunctions {
    // The same function list is expanded again in LoadFaad, so a function added to the list gets
    // its member and its lookup together.
    TARNVALE_FAAD_FUNCTIONS(TARNVALE_LATE_MEMBER)
};

// Null when the library or its functions cannot be had. Open and ParseAudioConfig test for that
// before they make any call.
const FaadFunctions *LoadFaad() noexcept
{
    return late::Load<FaadFunctions>(late::kSonameFaad, [](void *handle, FaadFunctions &t) {
        // The expansion below is given no arguments for handle, t and ok and uses them by name, so
        // they cannot be renamed here alone.
        bool ok = true;
        TARNVALE_FAAD_FUNCTIONS(TARNVALE_LATE_LOOKUP)
        return ok;
    });
}

// Once Open or ParseAudioConfig found the table.
const FaadFunctions &Faad() noexcept
{
    // Dereferenced without a test. The Decoder methods may do so because only Open gives handle_ a
    // value, and it does that after a successful load.
    return *LoadFaad();
}

unsigned char *Bytes(std::span<const std::uint8_t> data) noexcept
{
    return const_cast<unsigned char *>(data.data());
}

} // namespace

Decoder::~Decoder() { Reset(); }

// The source is left empty, so one handle is never closed by two destructors.
Decoder::Decoder(Decoder &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Decoder &Decoder::operator=(Decoder &&other) noexcept
{
    // Without this test a self-move would close the decoder and then keep nothing.
    if (this != &other) {
        Reset();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void Decoder::Reset() noexcept
{
    // An empty Decoder may exist without the library, so this test also keeps Faad() from
    // dereferencing null. Clearing handle_ afterwards makes a second Reset harmless.
    if (handle_)
        Faad().NeAACDecClose(static_cast<NeAACDecHandle>(handle_));
    handle_ = nullptr;
}

Decoder Decoder::Open() noexcept
{
    Decoder decoder;
    if (LoadFaad() == nullptr)
        return decoder;
    NeAACDecHandle handle = Faad().NeAACDecOpen();
    if (!handle)
        return decoder;
    decoder.handle_ = handle;
    NeAACDecConfigurationPtr config = Faad().NeAACDecGetCurrentConfiguration(handle);
    if (config) {
        // Decode casts the output to 16-bit integers, so this format and that cast must change
        // together.
        config->outputFormat = FAAD_FMT_16BIT;
        config->downMatrix = 1;
        (void)Faad().NeAACDecSetConfiguration(handle, config);
    }
    return decoder;
}

bool Decoder::Init(std::span<const std::uint8_t> frame, std::uint32_t &rate, std::uint8_t &channels) noexcept
{
    if (!handle_ || frame.empty())
        return false;
    unsigned long outRate = 0;
    unsigned char outChannels = 0;
    // Only a negative result means failure; zero or more is a byte count. On failure rate and
    // channels keep the caller's values.
    if (Faad().NeAACDecInit(static_cast<NeAACDecHandle>(handle_), Bytes(frame), frame.size(), &outRate, &outChannels) < 0)
        return false;
    rate = std::uint32_t(outRate);
    channels = outChannels;
    return true;
}

bool Decoder::InitFromConfig(std::span<const std::uint8_t> config, std::uint32_t &rate,
                             std::uint8_t &channels) noexcept
{
    if (!handle_ || config.empty())
        return false;
    unsigned long outRate = 0;
    unsigned char outChannels = 0;
    if (Faad().NeAACDecInit2(static_cast<NeAACDecHandle>(handle_), Bytes(config), config.size(), &outRate,
                      &outChannels) < 0)
        return false;
    rate = std::uint32_t(outRate);
    channels = outChannels;
    return true;
}

const std::int16_t *Decoder::Decode(std::span<const std::uint8_t> data, FrameInfo &info) noexcept
{
    // Cleared first, so an empty decoder or empty data gives null with error 0 and nothing
    // consumed.
    info = {};
    if (!handle_ || data.empty())
        return nullptr;
    NeAACDecFrameInfo frame{};
    void *samples = Faad().NeAACDecDecode(static_cast<NeAACDecHandle>(handle_), &frame, Bytes(data), data.size());
    // Copied before the error test, so that the caller can read the error number and the bytes
    // consumed even when null comes back.
    info.bytesConsumed = std::uint32_t(frame.bytesconsumed);
    info.samples = std::uint32_t(frame.samples);
    info.channels = frame.channels;
    info.error = frame.error;
    info.sampleRate = std::uint32_t(frame.samplerate);
    info.sbr = frame.sbr != 0;
    info.ps = frame.ps != 0;
    if (!samples || frame.error != 0)
        return nullptr;
    return static_cast<const std::int16_t *>(samples);
}

bool ParseAudioConfig(std::span<const std::uint8_t> config, AudioConfig &out) noexcept
{
    out = {};
    // This needs no Decoder, so it has to load the library itself before the first use of Faad().
    if (config.empty() || LoadFaad() == nullptr)
        return false;
    mp4AudioSpecificConfig asc{};
    if (Faad().NeAACDecAudioSpecificConfig(Bytes(config), config.size(), &asc) < 0)
        return false;
    out.objectType = asc.objectTypeIndex;
    out.sampleRate = std::uint32_t(asc.samplingFrequency);
    out.channels = asc.channelsConfiguration;
    out.frameLengthFlag = asc.frameLengthFlag != 0;
    // libfaad2 also uses -1 here when the config does not say, so a plain test for non-zero would
    // report SBR that was never signalled.
    out.sbrPresent = asc.sbr_present_flag == 1;
    return true;
}

} // namespace faad
