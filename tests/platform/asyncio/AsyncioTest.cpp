/*
 * Exercises buffered asynchronous file access against real files: reading, seeking, writing,
 * appending, refusals and failed writes. Most tests make a temporary directory, go through an
 * owning handle, and compare the bytes with a generated pattern, so lost, repeated or shifted data
 * shows up. Seeking reports the position before the move, which lets the tests check where the
 * previous read or write ended. Written files are compared only after they are closed. The last
 * two tests cover DOS-style volume names and opening the code as a versioned library.
 */
#include "platform/asyncio/Asyncio.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dos/DosTestEnv.h"
#include "platform/exec/ExecDevices.h"
#include "support/TestSupport.h"

namespace {

using namespace asyncio;

// Closes the handle when a test leaves early through an ASSERT. It drops the result of CloseAsync,
// so tests that check that result call release() first.
struct Closer {
    void operator()(AsyncFile *file) const noexcept { CloseAsync(file); }
};
using AsyncPtr = std::unique_ptr<AsyncFile, Closer>;

// The i / 251 term keeps the pattern from repeating every 256 bytes. Byte 0 is 0 but byte 1024 is
// 4 (7168 + 4, low byte), so a buffer delivered twice or out of order does not compare equal.
std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return data;
}

// Short reads are accepted and joined; 0 ends the loop. A negative result is recorded as a failure
// and also ends it, so a broken read cannot loop forever. The step must be positive.
std::string ReadAll(AsyncFile *file, int32_t step)
{
    std::string out;
    std::vector<char> part(static_cast<size_t>(step));
    for (;;) {
        int32_t n = ReadAsync(file, part.data(), step);
        EXPECT_GE(n, 0);
        if (n <= 0)
            return out;
        out.append(part.data(), static_cast<size_t>(n));
    }
}

TEST(AsyncioTest, ReadsTheWholeFileInAnyStep)
{
    testsupport::TempDir dir;
    const std::string data = Pattern(10000);
    testsupport::WriteFile(dir / "data.bin", data);
    for (int32_t buffer : {1, 1024, 4096, 65536}) {
        // The steps fall below, on and above the buffer sizes, and 20000 exceeds the whole
        // 10000-byte file, so reads both split a buffer and span several.
        for (int32_t step : {1, 7, 512, 513, 3000, 20000}) {
            AsyncPtr file(OpenAsync((dir / "data.bin").c_str(), MODE_READ, buffer));
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(ReadAll(file.get(), step), data) << buffer << " " << step;
            char byte;
            // The end of the file is stable: reading again still gives 0, not an error.
            EXPECT_EQ(ReadAsync(file.get(), &byte, 1), 0);
        }
    }
}

TEST(AsyncioTest, SeeksFromEveryOrigin)
{
    testsupport::TempDir dir;
    const std::string data = Pattern(5000);
    testsupport::WriteFile(dir / "data.bin", data);
    AsyncPtr file(OpenAsync((dir / "data.bin").c_str(), MODE_READ, 1024));
    ASSERT_NE(file, nullptr);
    // The rows depend on their order, since each starts where the one before left the position:
    // -100 from 600 gives 500. A refused seek leaves the position alone, so 4990 carries through
    // three refusals.
    const struct {
        int32_t position;
        int32_t mode;
        int32_t result; // the previous position, or -1
        int64_t now;    // where reading goes on
    } steps[] = {
        {10, MODE_START, 0, 10},       // inside the first half
        {600, MODE_START, 10, 600},    // in the half read ahead
        {-100, MODE_CURRENT, 600, 500},
        {4000, MODE_START, 500, 4000}, // far away
        {-10, MODE_END, 4000, 4990},
        {0, MODE_CURRENT, 4990, 4990},
        {-1, MODE_START, -1, 4990},    // before the start: refused
        {-6000, MODE_END, -1, 4990},
        {0, 7, -1, 4990},              // no such origin
        {5000, MODE_START, 4990, 5000},
        {100, MODE_END, 5000, 5100},   // past the end reads nothing
        {0, MODE_START, 5100, 0},
    };
    int64_t expectedAt = 0;
    for (const auto &s : steps) {
        EXPECT_EQ(SeekAsync(file.get(), s.position, s.mode), s.result) << s.position << " " << s.mode;
        expectedAt = s.now;
        char bytes[4] = {};
        int32_t n = ReadAsync(file.get(), bytes, 4);
        // At 5100 the difference is -100, and the clamp turns it into an expected read of 0 bytes.
        int64_t left = std::max<int64_t>(0, static_cast<int64_t>(data.size()) - expectedAt);
        // Must be an ASSERT: a negative count cast to size_t below would ask for a huge string.
        ASSERT_EQ(n, std::min<int64_t>(4, left)) << s.position << " " << s.mode;
        // substr throws when its start lies beyond the string, so 5100 is cut to 5000 and yields
        // an empty string.
        EXPECT_EQ(std::string(bytes, static_cast<size_t>(n)), data.substr(std::min<size_t>(expectedAt, data.size()),
                                                                           static_cast<size_t>(n)));
        // Back to where the table says the position is.
        EXPECT_EQ(SeekAsync(file.get(), static_cast<int32_t>(expectedAt), MODE_START), expectedAt + n);
    }
}

TEST(AsyncioTest, WritesAppendsAndOverwrites)
{
    testsupport::TempDir dir;
    const std::string path = dir / "out.bin";
    const std::string data = Pattern(9990);
    {
        AsyncPtr file(OpenAsync(path.c_str(), MODE_WRITE, 1024));
        ASSERT_NE(file, nullptr);
        // 9990 is 30 times 333, so the last write ends exactly at the end of data. 333 does not
        // divide 1024, so some writes straddle a buffer boundary.
        for (size_t at = 0; at < data.size(); at += 333)
            ASSERT_EQ(WriteAsync(file.get(), data.data() + at, 333), 333);
        // A seek by 0 from the current position moves nothing and reports it.
        EXPECT_EQ(SeekAsync(file.get(), 0, MODE_CURRENT), 9990);
        char byte;
        EXPECT_EQ(ReadAsync(file.get(), &byte, 1), -1);
        // release() gives up ownership, so Closer does not close the same handle again.
        EXPECT_EQ(CloseAsync(file.release()), 0);
    }
    EXPECT_EQ(testsupport::ReadFile(path), data);
    {
        AsyncPtr file(OpenAsync(path.c_str(), MODE_APPEND, 1024));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(WriteAsync(file.get(), "tail", 4), 4);
        // The result proves that appending began at the old end: 9990 + 4 = 9994.
        EXPECT_EQ(SeekAsync(file.get(), 2, MODE_START), 9994);
        EXPECT_EQ(WriteAsync(file.get(), "XY", 2), 2);
        // "XY" went over bytes 2 and 3, leaving the position at 4. The "!" then replaces the final
        // "l" of "tail", and the length stays 9994.
        EXPECT_EQ(SeekAsync(file.get(), -1, MODE_END), 4);
        EXPECT_EQ(WriteAsync(file.get(), "!", 1), 1);
        EXPECT_EQ(CloseAsync(file.release()), 0);
    }
    std::string expected = data + "tail";
    expected.replace(2, 2, "XY");
    expected.back() = '!';
    EXPECT_EQ(testsupport::ReadFile(path), expected);
    {
        // Opening for writing empties an existing file even when nothing is written.
        AsyncPtr file(OpenAsync(path.c_str(), MODE_WRITE, 64));
        ASSERT_NE(file, nullptr);
    }
    EXPECT_EQ(testsupport::ReadFile(path), "");
}

TEST(AsyncioTest, RefusedOpensAndCalls)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "data.bin", "abc");
    // In turn: a missing file, a directory, a zero buffer size, an unknown mode, a null name and a
    // missing parent directory.
    EXPECT_EQ(OpenAsync((dir / "missing").c_str(), MODE_READ, 1024), nullptr);
    EXPECT_EQ(OpenAsync(dir.Path().c_str(), MODE_READ, 1024), nullptr);
    EXPECT_EQ(OpenAsync((dir / "data.bin").c_str(), MODE_READ, 0), nullptr);
    EXPECT_EQ(OpenAsync((dir / "data.bin").c_str(), 9, 1024), nullptr);
    EXPECT_EQ(OpenAsync(nullptr, MODE_READ, 1024), nullptr);
    EXPECT_EQ(OpenAsync((dir / "no/such/dir").c_str(), MODE_WRITE, 1024), nullptr);
    AsyncPtr file(OpenAsync((dir / "data.bin").c_str(), MODE_READ, 1024));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(WriteAsync(file.get(), "x", 1), -1);
    EXPECT_EQ(ReadAsync(file.get(), nullptr, 1), -1);
    EXPECT_EQ(CloseAsync(nullptr), -1);
}

TEST(AsyncioTest, WriteFailuresAreReported)
{
    // /dev/full takes the open and fails every write.
    AsyncPtr file(OpenAsync("/dev/full", MODE_WRITE, 1024));
    if (file == nullptr)
        GTEST_SKIP() << "no /dev/full";
    std::string data(4096, 'x');
    int32_t result = 0;
    // Writes are buffered, so an early one may succeed before the device's error comes back. Four
    // writes of 4096 bytes far exceed the 1024-byte buffer, and the loop stops at the first
    // failure to keep its result.
    for (int i = 0; i < 4 && result >= 0; ++i)
        result = WriteAsync(file.get(), data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(CloseAsync(file.release()), -1);
}

TEST(AsyncioTest, NamesGoThroughTheAssigns)
{
    dostest::DosTestEnv env;
    {
        // The inner block closes the file, so its bytes are written out before the host path is
        // read.
        AsyncPtr file(OpenAsync("T:async.bin", MODE_WRITE, 1024));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(WriteAsync(file.get(), "volume", 6), 6);
    }
    EXPECT_EQ(testsupport::ReadFile(dos::ResolvePath("T:async.bin")), "volume");
    EXPECT_EQ(OpenAsync("NOSUCHVOLUME:x", MODE_READ, 1024), nullptr);
}

TEST(AsyncioTest, OpensAsAnOptionalLibrary)
{
    ASSERT_TRUE(RegisterAsyncioLibrary());
    // The number is a minimum version: 51 is refused, 50 is granted. The interface is dropped
    // before the library it came from is closed.
    EXPECT_EQ(exec::OpenLibrary(kLibraryName, 51), nullptr);
    exec::Library *lib = exec::OpenLibrary(kLibraryName, 50);
    ASSERT_NE(lib, nullptr);
    exec::Interface *iface = exec::GetInterface(lib, "main", 1);
    EXPECT_NE(iface, nullptr);
    exec::DropInterface(iface);
    exec::CloseLibrary(lib);
}

} // namespace
