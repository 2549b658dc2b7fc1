// Small helpers shared by every test program.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <cstdint>

namespace testsupport {

// A private directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &Path() const noexcept { return path_; }
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the lifetime of the object and restores
// the previous value (or its absence) afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const std::string &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Whole-file helpers for fixtures and outputs.
std::string ReadFile(const std::filesystem::path &path);

// How many times slower than a plain sanitizer run everything a test waits
// for runs here (TARNVALE_TEST_SLOWDOWN, set by the build for ThreadSanitizer).
int TestSlowdown();

// A limit that only tells a hang from a slow run, stretched by the run's
// slowdown. Never for a bound a test checks as behaviour.
template <class Rep, class Period>
std::chrono::duration<Rep, Period> HangLimit(std::chrono::duration<Rep, Period> limit)
{
    return limit * TestSlowdown();
}

// Polls condition until it holds or limit has passed (times the run's
// slowdown under ThreadSanitizer); its last answer. For what another task
// does after it has replied.
bool Eventually(const std::function<bool()> &condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// The largest magnitude among 16-bit samples.
int Peak(const std::vector<std::int16_t> &samples);
void WriteFile(const std::filesystem::path &path, std::string_view bytes);
// A plain 16-bit PCM WAV file of interleaved samples.
void WriteWav(const std::filesystem::path &path, std::uint32_t rate, std::uint16_t channels,
              const std::vector<std::int16_t> &samples);

// tests/fixtures/<name> in the source tree.
std::string FixturePath(std::string_view name);

// A program built into tests-bin/ (tests/progs/<name>.cpp).
std::string TestProgramPath(std::string_view name);

// Where the samples of a WAV file the player's WAV sink wrote begin; 0
// when its head holds no data chunk.
std::size_t WavDataOffset(const std::filesystem::path &path);

} // namespace testsupport
