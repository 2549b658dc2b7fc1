#include "player/decoders/SoundFileSupport.h"

#include "platform/asyncio/Asyncio.h"
#include "platform/dos/Dos.h"
#include "player/core/AsyncIoSupport.h"
#include "player/core/Helpers.h"
#include "platform/late/LateFunctions.h"
#include "platform/late/LateLibrary.h"
#include "platform/late/LateSonames.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace {

// libsndfile, mapped at the first file it is asked to open.
struct SndFileFunctions {
    TARNVALE_SNDFILE_FUNCTIONS(TARNVALE_LATE_MEMBER)
};

const SndFileFunctions *LoadSndFile() noexcept {
    return late::Load<SndFileFunctions>(late::kSonameSndFile, [](void *handle, SndFileFunctions &t) {
        bool ok = true;
        TARNVALE_SNDFILE_FUNCTIONS(TARNVALE_LATE_LOOKUP)
        return ok;
    });
}

// Once an open found the table.
const SndFileFunctions &SndFile() noexcept {
    return *LoadSndFile();
}

// What libsndfile hands back to every callback. The size is taken once at
// open so that asking for the length costs no seek.
// Exactly one of file and async is set while a file is open.
struct SndFileSource {
    FILE *file = nullptr;
    asyncio::AsyncFile *async = nullptr;
    int64_t size = 0;
    // The stdio buffer of file: without one of its own, stdio ignores the
    // size asked for and reads the file a page at a time.
    std::unique_ptr<char[]> buffer;
};

sf_count_t SndVioGetLength(void *user) {
    return static_cast<SndFileSource *>(user)->size;
}

sf_count_t SndVioSeek(sf_count_t offset, int whence, void *user) {
    auto *src = static_cast<SndFileSource *>(user);
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return 0;
    if (src->async) {
        // asyncio positions are 32-bit: only the first 2 GB can be reached.
        const int32_t mode = whence == SEEK_SET   ? asyncio::MODE_START
                             : whence == SEEK_CUR ? asyncio::MODE_CURRENT
                                                  : asyncio::MODE_END;
        (void)asyncio::SeekAsync(src->async, static_cast<int32_t>(offset), mode);
        return asyncio::SeekAsync(src->async, 0, asyncio::MODE_CURRENT);
    }
    fseeko(src->file, static_cast<off_t>(offset), whence);
    return static_cast<sf_count_t>(ftello(src->file));
}

sf_count_t SndVioRead(void *buffer, sf_count_t count, void *user) {
    auto *src = static_cast<SndFileSource *>(user);
    if (count <= 0)
        return 0;
    if (src->async) {
        const auto want = static_cast<int32_t>(std::min<sf_count_t>(count, 0x40000000));
        return asyncio::ReadAsync(src->async, buffer, want);
    }
    return static_cast<sf_count_t>(std::fread(buffer, 1, static_cast<size_t>(count), src->file));
}

sf_count_t SndVioWrite(const void *, sf_count_t, void *) { return 0; }

sf_count_t SndVioTell(void *user) {
    auto *src = static_cast<SndFileSource *>(user);
    if (src->async)
        return asyncio::SeekAsync(src->async, 0, asyncio::MODE_CURRENT);
    return static_cast<sf_count_t>(ftello(src->file));
}

SF_VIRTUAL_IO MakeVirtualIo() noexcept {
    SF_VIRTUAL_IO vio{};
    vio.get_filelen = SndVioGetLength;
    vio.seek = SndVioSeek;
    vio.read = SndVioRead;
    vio.write = SndVioWrite;
    vio.tell = SndVioTell;
    return vio;
}

int64_t ExamineSize(const char *path) noexcept {
    const auto data = dos::ExamineObject(path);
    return data ? static_cast<int64_t>(data->size) : 0;
}

// The playing file. Its own record so that the scanner never touches it.
struct SndFileState {
    int16_t endFlag = 0;
    SndFileSource source;
    SF_INFO info{};
    SF_VIRTUAL_IO vio{};
    SNDFILE *handle = nullptr;
    uint32_t channels = 0;         // channels delivered (at most 2)
    // A block of the file's own channels when > 2. Each read fills what it
    // returns before the mix reads it, so it is never cleared: a damaged
    // head may claim a thousand channels, and clearing megabytes for each
    // such file cost more than reading it.
    std::unique_ptr<int16_t[]> mixBlock;
};

SndFileState gSnd;

void CloseSource(SndFileSource &src) noexcept {
    if (src.async)
        (void)asyncio::CloseAsync(src.async);
    if (src.file)
        std::fclose(src.file);
    src.file = nullptr;
    src.async = nullptr;
    src.buffer.reset();
}

// Folds a block of many channels to two: the mean of the even channels on
// the left, of the odd ones on the right.
void MixDownToStereo(const int16_t *in, int16_t *out, sf_count_t frames, int channels) noexcept {
    for (sf_count_t f = 0; f < frames; ++f) {
        const int16_t *frame = in + f * channels;
        int32_t sum[2] = {0, 0};
        int count[2] = {0, 0};
        for (int c = 0; c < channels; ++c) {
            sum[c & 1] += frame[c];
            ++count[c & 1];
        }
        out[2 * f] = static_cast<int16_t>(sum[0] / count[0]);
        out[2 * f + 1] = static_cast<int16_t>(sum[1] / count[1]);
    }
}

// Ogg Vorbis and Opus belong to their own decoders; libsndfile's Ogg
// reader also leaks its setup on damaged Vorbis data. Ogg FLAC stays here.
bool IsOggForOthers(const char *path) noexcept {
    unsigned char head[33] = {};
    std::FILE *file = std::fopen(dos::ResolvePath(path).c_str(), "rb");
    if (!file)
        return false;
    // A few bytes: no stream buffer to make and fill for them.
    std::setvbuf(file, nullptr, _IONBF, 0);
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return got >= 4 && std::memcmp(head, "OggS", 4) == 0 &&
           !(got == sizeof head && std::memcmp(head + 28, "\x7F" "FLAC", 5) == 0);
}

} // namespace

uint32_t ClampSndFileBuffer(uint32_t bytes) noexcept {
    if (bytes == 0)
        return 262144;
    return std::clamp<uint32_t>(bytes, 16384, 262144);
}

bool OpenSndFile(TrackInfo &info, const char *path, uint32_t bufferBytes) noexcept {
    if (path == nullptr || IsURL(path) || IsOggForOthers(path) || LoadSndFile() == nullptr)
        return false;
    if (gSnd.handle)
        CloseSndFile();
    const uint32_t buffer = ClampSndFileBuffer(bufferBytes);
    gSnd.endFlag = 0;
    gSnd.source = {};
    gSnd.info = {};
    gSnd.info.format = 0;
    gSnd.vio = MakeVirtualIo();
    gSnd.source.size = ExamineSize(path);

    if (UseAsyncIO.load() != 0) {
        gSnd.source.async = asyncio::OpenAsync(dos::ResolvePath(path).c_str(), asyncio::MODE_READ, static_cast<int32_t>(buffer));
        if (!gSnd.source.async)
            return false;
    } else {
        gSnd.source.file = std::fopen(dos::ResolvePath(path).c_str(), "rb");
        if (!gSnd.source.file)
            return false;
        gSnd.source.buffer.reset(new (std::nothrow) char[buffer]);
        if (gSnd.source.buffer)
            std::setvbuf(gSnd.source.file, gSnd.source.buffer.get(), _IOFBF, buffer);
    }

    gSnd.handle = SndFile().sf_open_virtual(&gSnd.vio, SFM_READ, &gSnd.info, &gSnd.source);
    if (!gSnd.handle || gSnd.info.channels <= 0 || gSnd.info.samplerate <= 0) {
        if (gSnd.handle)
            SndFile().sf_close(gSnd.handle);
        gSnd.handle = nullptr;
        CloseSource(gSnd.source);
        return false;
    }
    const uint32_t fileChannels = static_cast<uint32_t>(gSnd.info.channels);
    gSnd.channels = std::min(fileChannels, kSndFileMaxChannels);
    gSnd.mixBlock.reset();
    if (fileChannels > kSndFileMaxChannels) {
        gSnd.mixBlock.reset(new (std::nothrow) int16_t[size_t{kSndFileBlockFrames} * fileChannels]);
        if (!gSnd.mixBlock) {
            CloseSndFile();
            return false;
        }
    }

    const auto frames32 = static_cast<uint32_t>(gSnd.info.frames);
    const auto rate = static_cast<uint32_t>(gSnd.info.samplerate);
    info.version = 3;
    info.layer = 0;
    info.crc = info.emphasis = info.privateBit = info.copyright = info.original = 0;
    info.rate = rate;
    info.channels = static_cast<uint16_t>(gSnd.channels);
    info.mode = gSnd.channels == 1 ? 3 : 0;
    info.size = frames32 * gSnd.channels;
    info.length = frames32 / rate * 1000;
    info.bitrate = static_cast<uint16_t>(rate * gSnd.channels * 16 / 1000);
    // Written here, so a sound file never inherits the previous track's flag.
    info.seekable = gSnd.info.seekable ? 1 : 0;
    return true;
}

uint32_t DecodeSndFile(TrackInfo &info, int16_t *out, uint32_t frames) noexcept {
    (void)info;
    if (!gSnd.handle || out == nullptr)
        return 0;
    uint32_t delivered = 0;
    const int fileChannels = gSnd.info.channels;
    while (frames >= kSndFileBlockFrames) {
        sf_count_t got;
        if (!gSnd.mixBlock) {
            got = SndFile().sf_readf_short(gSnd.handle, out, kSndFileBlockFrames);
        } else {
            got = SndFile().sf_readf_short(gSnd.handle, gSnd.mixBlock.get(), kSndFileBlockFrames);
            if (got > 0)
                MixDownToStereo(gSnd.mixBlock.get(), out, got, fileChannels);
        }
        if (got <= 0) {
            gSnd.endFlag = 1;
            break;
        }
        delivered += static_cast<uint32_t>(got);
        frames -= static_cast<uint32_t>(got);
        out += static_cast<size_t>(got) * gSnd.channels;
    }
    return delivered;
}

bool SndFileAtEnd() noexcept { return gSnd.endFlag != 0; }

void SeekSndFile(TrackInfo &info, uint32_t seconds) noexcept {
    (void)info;
    if (!gSnd.handle)
        return;
    const auto frame = static_cast<uint32_t>(seconds * static_cast<uint32_t>(gSnd.info.samplerate));
    SndFile().sf_seek(gSnd.handle, frame, SEEK_SET);
    gSnd.endFlag = 0;
}

void CloseSndFile() noexcept {
    if (gSnd.handle)
        SndFile().sf_close(gSnd.handle);
    gSnd.handle = nullptr;
    CloseSource(gSnd.source);
    gSnd.mixBlock.reset();
}

bool SndFileInfo(const char *path, std::span<char> message, TrackTags &tags,
                 bool wantTags) noexcept {
    (void)message;
    (void)wantTags;
    if (path == nullptr || IsURL(path) || IsOggForOthers(path) || LoadSndFile() == nullptr)
        return false;
    SndFileSource source;
    source.size = ExamineSize(path);
    source.file = std::fopen(dos::ResolvePath(path).c_str(), "rb");
    if (!source.file)
        return false;
    SF_VIRTUAL_IO vio = MakeVirtualIo();
    SF_INFO sfinfo{};
    SNDFILE *handle = SndFile().sf_open_virtual(&vio, SFM_READ, &sfinfo, &source);
    tags.length = 0;
    bool found = false;
    if (handle && sfinfo.samplerate > 0) {
        tags.length = static_cast<uint32_t>(sfinfo.frames / sfinfo.samplerate);
        found = true;
    }
    if (handle)
        SndFile().sf_close(handle);
    CloseSource(source);
    return found;
}

bool ReadSndFileTags(const char *path, TrackTags &tags) noexcept {
    (void)path;
    (void)tags;
    return false;
}
