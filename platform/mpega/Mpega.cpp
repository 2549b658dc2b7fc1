// The mpega library over libmpg123 in feed mode: the bytes come only
// through the caller's hook, so libmpg123 never seeks or opens anything by
// itself, and a seek is the hook's seek followed by a fresh feed.
#include "platform/mpega/Mpega.h"
#include "platform/mpega/MpegaInternal.h"
#include "platform/late/LateFunctions.h"
#include "platform/late/LateLibrary.h"
#include "platform/late/LateSonames.h"

#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

namespace mpega {

struct Library {
    int32_t version = 2;
    int32_t revision = 4;
};

struct Decoder {
    mpg123_handle *mh = nullptr;
    Hook hook;
    intptr_t handle = 0;
    DecoderInfo info;
    std::vector<unsigned char> chunk;
    bool inputEnded = false;
};

namespace {

// libmpg123, mapped when the library is first opened: only the MPEG files
// that the player's own engine does not take come here. The header renames
// some functions (mpg123_param, mpg123_info), so the list has the names
// the library exports.
struct Mpg123Functions {
    TARNVALE_MPG123_FUNCTIONS(TARNVALE_LATE_MEMBER)
};

const Mpg123Functions *LoadMpg123() noexcept
{
    return late::Load<Mpg123Functions>(late::kSonameMpg123, [](void *handle, Mpg123Functions &t) {
        bool ok = true;
        TARNVALE_MPG123_FUNCTIONS(TARNVALE_LATE_LOOKUP)
        return ok;
    });
}

// Once InitOnce succeeded: no decoder exists before.
const Mpg123Functions &Mpg123() noexcept
{
    return *LoadMpg123();
}

// The most bytes fed while looking for the first frame.
constexpr size_t kOpenSearchLimit = 1 << 20;

bool InitOnce() noexcept {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = LoadMpg123() != nullptr && Mpg123().mpg123_init() == MPG123_OK; });
    return ok;
}

intptr_t CallHook(Decoder &d, HookRequest &request) noexcept {
    return d.hook.entry ? d.hook.entry(d.hook.context, d.handle, request) : -1;
}

// Feeds one chunk; false at the end of the input or on a read error.
bool FeedChunk(Decoder &d) noexcept {
    HookRequest read;
    read.function = HookFunction::Read;
    read.buffer = d.chunk.data();
    read.count = int32_t(d.chunk.size());
    const intptr_t got = CallHook(d, read);
    if (got <= 0) {
        d.inputEnded = true;
        return false;
    }
    return Mpg123().mpg123_feed(d.mh, d.chunk.data(), size_t(std::min<intptr_t>(got, intptr_t(d.chunk.size())))) == MPG123_OK;
}

void TakeFormat(Decoder &d) noexcept {
    long rate = 0;
    int channels = 0, encoding = 0;
    Mpg123().mpg123_getformat(d.mh, &rate, &channels, &encoding);
    mpg123_frameinfo fi{};
    Mpg123().mpg123_info(d.mh, &fi);
    d.info.layer = uint16_t(fi.layer);
    d.info.mode = uint16_t(fi.mode);
    d.info.rate = uint32_t(fi.rate);
    d.info.privateBit = (fi.flags & MPG123_PRIVATE) ? 1 : 0;
    d.info.copyright = (fi.flags & MPG123_COPYRIGHT) ? 1 : 0;
    d.info.original = (fi.flags & MPG123_ORIGINAL) ? 1 : 0;
    d.info.channels = uint16_t(channels);
    d.info.frequency = uint32_t(rate);
}

void Release(Decoder *d) noexcept {
    if (d->mh) Mpg123().mpg123_delete(d->mh);
    if (d->handle) {
        HookRequest close;
        close.function = HookFunction::Close;
        (void)CallHook(*d, close);
    }
    delete d;
}

} // namespace

InstalledLibraryRecord InstalledLibrary;

void LibraryCloser::operator()(Library *library) const noexcept { delete library; }

LibraryPtr OpenLibrary(const char *name, int32_t version) noexcept {
    const int32_t have = InstalledLibrary.version.load();
    if (name == nullptr || std::string_view(name) != kLibraryName || have == 0 || have < version || !InitOnce())
        return nullptr;
    LibraryPtr library(new (std::nothrow) Library);
    if (library) {
        library->version = have;
        library->revision = InstalledLibrary.revision.load();
    }
    return library;
}

int32_t LibraryVersion(const Library &library) noexcept { return library.version; }
int32_t LibraryRevision(const Library &library) noexcept { return library.revision; }

Decoder *Open(Library &library, const char *name, const Control &control) noexcept {
    (void)library;
    auto *d = new (std::nothrow) Decoder;
    if (d == nullptr) return nullptr;
    d->hook = control.hook;
    HookRequest open;
    open.function = HookFunction::Open;
    open.name = name;
    d->handle = CallHook(*d, open);
    try {
        d->chunk.resize(std::clamp<uint32_t>(control.streamBuffer, 4096, 32768));
    } catch (...) {
        Release(d);
        return nullptr;
    }
    int err = 0;
    if (d->handle == 0 || (d->mh = Mpg123().mpg123_new(nullptr, &err)) == nullptr) {
        Release(d);
        return nullptr;
    }
    // Raw frames: the caller trims delay and padding, and an Info frame is
    // an ordinary frame to this library.
    Mpg123().mpg123_param(d->mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0);
    Mpg123().mpg123_param(d->mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    Mpg123().mpg123_format_none(d->mh);
    const long *rates = nullptr;
    size_t count = 0;
    Mpg123().mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) Mpg123().mpg123_format(d->mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (Mpg123().mpg123_open_feed(d->mh) != MPG123_OK) {
        Release(d);
        return nullptr;
    }
    // Feed until the format of the first frame is known; that frame is
    // decoded by the first DecodeFrame.
    size_t fed = 0;
    for (;;) {
        off_t frame = 0;
        unsigned char *audio = nullptr;
        size_t bytes = 0;
        const int rc = Mpg123().mpg123_decode_frame(d->mh, &frame, &audio, &bytes);
        if (rc == MPG123_NEW_FORMAT) break;
        if (rc != MPG123_NEED_MORE || fed > kOpenSearchLimit || !FeedChunk(*d)) {
            Release(d);
            return nullptr;
        }
        fed += d->chunk.size();
    }
    TakeFormat(*d);
    return d;
}

void Close(Decoder *decoder) noexcept {
    if (decoder) Release(decoder);
}

const DecoderInfo &Info(const Decoder &decoder) noexcept { return decoder.info; }

int32_t DecodeFrame(Decoder *d, int16_t *pcm[2]) noexcept {
    if (d == nullptr) return -1;
    for (;;) {
        off_t frame = 0;
        unsigned char *audio = nullptr;
        size_t bytes = 0;
        const int rc = Mpg123().mpg123_decode_frame(d->mh, &frame, &audio, &bytes);
        if (rc == MPG123_NEW_FORMAT) {
            TakeFormat(*d);
            continue;
        }
        if (rc == MPG123_NEED_MORE) {
            // Not remembered: a network ring that ran dry may fill again.
            if (!FeedChunk(*d)) return -1;
            continue;
        }
        if (rc == MPG123_DONE) return -1;
        if (rc != MPG123_OK || audio == nullptr) return 0;
        const int channels = std::max<int>(d->info.channels, 1);
        const size_t samples = std::min<size_t>(bytes / 2 / size_t(channels), 1152);
        const auto *in = reinterpret_cast<const int16_t *>(audio);
        for (size_t i = 0; i < samples; ++i) {
            pcm[0][i] = in[i * size_t(channels)];
            if (channels == 2) pcm[1][i] = in[i * 2 + 1];
        }
        return int32_t(samples);
    }
}

int32_t Seek(Decoder *d, int32_t milliseconds) noexcept {
    (void)milliseconds; // the hook decides where to go
    if (d == nullptr) return -1;
    HookRequest seek;
    seek.function = HookFunction::Seek;
    if (CallHook(*d, seek) != 0) return -1;
    d->inputEnded = false;
    return Mpg123().mpg123_open_feed(d->mh) == MPG123_OK ? 0 : -1;
}

} // namespace mpega
