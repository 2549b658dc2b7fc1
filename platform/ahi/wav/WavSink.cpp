// The WAV sink: writes every mixed frame to a RIFF file, as fast as the
// mixer delivers, so tests compare the exact samples played. The header's
// sizes are brought up to date after every write, so the file is complete
// whenever the player stops, however it stops.
#include "platform/ahi/sink/Sink.h"
#include "platform/dos/DosFiles.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace ahi {
namespace {

constexpr unsigned kWavChannels = 2;
constexpr unsigned kBytesPerFrame = kWavChannels * 2;

void PutLe32(unsigned char *p, uint32_t v)
{
    p[0] = v & 0xff;
    p[1] = (v >> 8) & 0xff;
    p[2] = (v >> 16) & 0xff;
    p[3] = v >> 24;
}

void PutLe16(unsigned char *p, uint16_t v)
{
    p[0] = v & 0xff;
    p[1] = v >> 8;
}

class WavSink final : public Sink {
public:
    WavSink(std::string path, uint64_t limitBytes) : path_(std::move(path)), limit_(limitBytes - limitBytes % kBytesPerFrame) {}
    ~WavSink() override { Close(); }

    bool Open(unsigned rate) noexcept override
    {
        Close();
        file_ = dos::FileHandle(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!file_)
            return false;
        rate_ = rate;
        dataBytes_ = 0;
        unsigned char h[kHeaderBytes];
        MakeHeader(h);
        return Put(h, sizeof(h));
    }

    bool Write(const int16_t *frames, size_t count) noexcept override
    {
        if (!file_)
            return false;
        count = std::min<uint64_t>(count, (limit_ - dataBytes_) / kBytesPerFrame);
        if (count == 0)
            return true;
        if constexpr (std::endian::native == std::endian::little) {
            // The samples are already in the file's order: straight out.
            if (!Put(frames, count * kBytesPerFrame))
                return false;
        } else {
            unsigned char buf[4096];
            size_t done = 0;
            while (done < count) {
                const size_t n = std::min(count - done, sizeof(buf) / kBytesPerFrame);
                for (size_t i = 0; i < n * kWavChannels; ++i)
                    PutLe16(buf + 2 * i, static_cast<uint16_t>(frames[done * kWavChannels + i]));
                if (!Put(buf, n * kBytesPerFrame))
                    return false;
                done += n;
            }
        }
        dataBytes_ += count * kBytesPerFrame;
        return WriteHeader();
    }

    void Close() noexcept override
    {
        if (file_) {
            (void)WriteHeader();
            (void)dos::Close(file_);
        }
    }

    bool RealTime() const noexcept override { return false; }
    const char *Name() const noexcept override { return "wav"; }

private:
    static constexpr std::size_t kHeaderBytes = 44;

    void MakeHeader(unsigned char *h) const noexcept
    {
        std::memcpy(h, "RIFF", 4);
        PutLe32(h + 4, static_cast<uint32_t>(36 + dataBytes_));
        std::memcpy(h + 8, "WAVEfmt ", 8);
        PutLe32(h + 16, 16);
        PutLe16(h + 20, 1);
        PutLe16(h + 22, kWavChannels);
        PutLe32(h + 24, rate_);
        PutLe32(h + 28, rate_ * kBytesPerFrame);
        PutLe16(h + 32, kBytesPerFrame);
        PutLe16(h + 34, 16);
        std::memcpy(h + 36, "data", 4);
        PutLe32(h + 40, static_cast<uint32_t>(dataBytes_));
    }

    // The samples out first, then the sizes written in place: two calls a
    // write, and the file's position stays at its end.
    bool WriteHeader() noexcept
    {
        unsigned char h[kHeaderBytes];
        MakeHeader(h);
        return ::pwrite(file_.Fd(), h, sizeof(h), 0) == static_cast<ssize_t>(sizeof(h));
    }

    bool Put(const void *data, size_t bytes) noexcept
    {
        return dos::Write(file_, data, bytes) == static_cast<int64_t>(bytes);
    }

    std::string path_;
    dos::FileHandle file_;
    unsigned rate_ = 0;
    uint64_t limit_;
    uint64_t dataBytes_ = 0;
};

} // namespace

std::unique_ptr<Sink> MakeWavSink(std::string path, uint64_t limitBytes)
{
    return std::make_unique<WavSink>(std::move(path), limitBytes);
}

} // namespace ahi
