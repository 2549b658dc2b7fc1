/*
 * Helpers shared by the tests: temporary directories and environment variables restored by scope,
 * whole-file access, WAV writing and scanning, and waiting on a condition with a deadline.
 */
#include "TestSupport.h"

#include <cstring>

#include <algorithm>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir()
{
    // mkdtemp replaces the six X in place, so the string must be writable and holds the real path
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnvale-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The error_code form does not throw on a file that cannot be removed, which would end the
    // program from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char *name, const std::string &value) : name_(name)
{
    // Copied before setenv, which may invalidate the pointer. An unset variable leaves old_ empty
    // and is unset again at the end, unlike one set to "".
    if (const char *old = std::getenv(name))
        old_ = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

int Peak(const std::vector<std::int16_t> &samples)
{
    int peak = 0;
    // Widened to int first, as the magnitude of -32768 does not fit in 16 bits.
    for (std::int16_t s : samples)
        peak = std::max(peak, std::abs(int(s)));
    return peak;
}

std::string ReadFile(const std::filesystem::path &path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::filesystem::path &path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string FixturePath(std::string_view name)
{
    return std::string(TARNVALE_FIXTURES) + "/" + std::string(name);
}

std::string TestProgramPath(std::string_view name)
{
    return std::string(TARNVALE_TEST_BIN) + "/" + std::string(name);
}

void WriteWav(const std::filesystem::path &path, std::uint32_t rate, std::uint16_t channels,
              const std::vector<std::int16_t> &samples)
{
    std::string bytes;
    // Shifting writes the low byte first on any host, as WAV requires: 16 becomes 10 00 00 00 in
    // hex.
    auto put32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i))); };
    auto put16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<char>(v >> (8 * i))); };
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    bytes += "RIFF";
    // The RIFF size leaves out its own 8 byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36.
    put32(36 + dataBytes);
    bytes += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(channels);
    put32(rate);
    // Bytes per second, then bytes per frame: 44100 Hz stereo gives 176400 and 4.
    put32(rate * channels * 2);
    put16(static_cast<std::uint16_t>(channels * 2));
    put16(16);
    bytes += "data";
    put32(dataBytes);
    for (std::int16_t s : samples)
        put16(static_cast<std::uint16_t>(s));
    WriteFile(path, bytes);
}

int TestSlowdown()
{
    static const int slowdown = [] {
        const char *text = std::getenv("TARNVALE_TEST_SLOWDOWN");
        // Text that is no number gives 0, which like negative values ends up as 1. The variable is
        // read once, so later changes have no effect.
        const int n = text ? std::atoi(text) : 1;
        return n > 1 ? n : 1;
    }();
    return slowdown;
}

bool Eventually(const std::function<bool()> &condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + HangLimit(limit);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::size_t WavDataOffset(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    char head[256] = {};
    in.read(head, sizeof head);
    // Starts behind "RIFF", the size and "WAVE". For a file from WriteWav the format chunk at 12
    // leads to 36, where "data" is found, and 44 is returned.
    for (std::size_t at = 12; at + 8 <= sizeof head;) {
        uint32_t size = 0;
        std::memcpy(&size, head + at + 4, 4);
        if (std::memcmp(head + at, "data", 4) == 0)
            return at + 8;
        // Chunks are padded to even length: a size of 5 moves on by 8 + 5 + 1 = 14. A data chunk
        // not found within the 256 bytes read gives 0.
        at += 8 + size + (size & 1);
    }
    return 0;
}

} // namespace testsupport
