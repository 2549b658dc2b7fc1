/*
 * Checks reading, seeking and writing through AsyncFile, which is backed by one of three things: a
 * copy of the whole file in memory, a stdio stream or an asyncio handle. A buffer size of 0 asks
 * for the copy; any other size takes asyncio or stdio, as the global UseAsyncIO says at the time
 * of opening. The tests therefore set that flag first and then look at which of the three pointers
 * is filled. Where no copy can be had, the open falls back to a buffered mode, and callers must
 * see no difference in the data.
 */
#include "player/core/AsyncIoSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "support/PlatformSeams.h"

namespace {

// Ties the file to a unique_ptr, so it is closed even when an ASSERT leaves the test early.
struct Closer {
    void operator()(AsyncFile *file) const noexcept { CloseAsyncFile(file); }
};
using FilePtr = std::unique_ptr<AsyncFile, Closer>;

// Sets the global flag for one scope and puts the old value back, so that no test changes the mode
// of the next.
class ScopedAsyncIO {
public:
    explicit ScopedAsyncIO(bool on) : old_(UseAsyncIO.load()) { UseAsyncIO = on ? 1 : 0; }
    ~ScopedAsyncIO() { UseAsyncIO = old_; }

private:
    uint16_t old_;
};

enum class Mode { WholeFile, Stdio, Asyncio };

const char *ModeName(Mode mode)
{
    switch (mode) {
    case Mode::WholeFile:
        return "whole file";
    case Mode::Stdio:
        return "stdio";
    case Mode::Asyncio:
        return "asyncio";
    }
    return "";
}

// The flag is already back at its old value when the caller gets the file, so later reads have to
// go by the handle and not by the flag.
FilePtr OpenIn(Mode mode, const std::string &path)
{
    ScopedAsyncIO asyncIO(mode == Mode::Asyncio);
    return FilePtr(OpenAsyncFile(path.c_str(), mode == Mode::WholeFile ? 0 : 1024));
}

// The bytes repeat only every 256, as 13 is odd: 5, 18, 31 and so on. A read from a slightly wrong
// offset therefore shows up as wrong data.
std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>(i * 13 + 5);
    return data;
}

TEST(AsyncIoSupportTest, EveryModeReadsAndSeeksAlike)
{
    testsupport::TempDir dir;
    const std::string path = dir / "data.bin";
    const std::string data = Pattern(3000);
    testsupport::WriteFile(path, data);
    enum class Op { Read, Seek, Tell };
    // The steps build on each other, as each starts where the last one left the position. Origin 0
    // counts from the start, 1 from the current position, 2 from the end. For example, 1000 - 200
    // gives 800, reading 50 leads to 850, and 1500 further is 2350, where the next 5 bytes come
    // from. A step put in between shifts the relative seeks after it.
    const struct Step {
        Op op;
        int64_t value; // bytes to read, or the seek offset
        int origin;
        int64_t result; // bytes read, 0/1 for a seek (1 = failed), the position
        int64_t at;     // where the bytes read come from
    } steps[] = {
        {Op::Read, 100, 0, 100, 0},
        {Op::Tell, 0, 0, 100, 0},
        {Op::Seek, 2990, 0, 0, 0},
        {Op::Read, 100, 0, 10, 2990}, // 10 before the end
        {Op::Tell, 0, 0, 3000, 0},
        {Op::Read, 100, 0, 0, 0},
        {Op::Seek, -1, 0, 1, 0}, // before the start: refused, position kept
        {Op::Tell, 0, 0, 3000, 0},
        {Op::Seek, 3000, 0, 0, 0}, // to the size: fine, then nothing
        {Op::Read, 1, 0, 0, 0},
        {Op::Seek, 5000, 0, 0, 0}, // past the end
        {Op::Read, 1, 0, 0, 0},
        {Op::Seek, 1000, 0, 0, 0},
        {Op::Seek, -200, 1, 0, 0},
        {Op::Read, 50, 0, 50, 800},
        {Op::Seek, 1500, 1, 0, 0},
        {Op::Read, 5, 0, 5, 2350},
        {Op::Seek, -20, 2, 0, 0},
        {Op::Read, 30, 0, 20, 2980},
        {Op::Seek, 0, 0, 0, 0},
        {Op::Read, 3000, 0, 3000, 0},
    };
    for (Mode mode : {Mode::WholeFile, Mode::Stdio, Mode::Asyncio}) {
        FilePtr file = OpenIn(mode, path);
        ASSERT_NE(file, nullptr) << ModeName(mode);
        // Each comparison counts as 0 or 1, so the sum says that exactly one backing is in use.
        EXPECT_EQ((file->wholeFile != nullptr) + (file->stdioFile != nullptr) + (file->asyncHandle != nullptr), 1);
        EXPECT_EQ(file->wholeFile != nullptr, mode == Mode::WholeFile);
        EXPECT_EQ(file->asyncHandle != nullptr, mode == Mode::Asyncio);
        EXPECT_EQ(AsyncFileSize(file.get()), 3000u);
        for (size_t i = 0; i < std::size(steps); ++i) {
            const Step &s = steps[i];
            switch (s.op) {
            case Op::Read: {
                std::vector<char> buffer(static_cast<size_t>(s.value));
                int64_t n = ReadAsyncFile(buffer.data(), buffer.size(), file.get());
                // Has to stop the test on a mismatch, because the count is used as a length below
                // and a negative one would turn into a huge size.
                ASSERT_EQ(n, s.result) << ModeName(mode) << " step " << i;
                EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(n)),
                          data.substr(static_cast<size_t>(s.at), static_cast<size_t>(n)))
                    << ModeName(mode) << " step " << i;
                break;
            }
            case Op::Seek:
                // Only zero or not zero is compared, so the modes need not agree on the value for
                // a failed seek.
                EXPECT_EQ(SeekAsyncFile(s.value, s.origin, file.get()) != 0, s.result != 0)
                    << ModeName(mode) << " step " << i;
                break;
            case Op::Tell:
                EXPECT_EQ(TellAsyncFile(file.get()), s.result) << ModeName(mode) << " step " << i;
                break;
            }
        }
    }
}

// Size 0 asks for the whole file, but with no bytes to copy the flag picks the mode instead.
// Reading then gives 0, the plain end of the file, and no error.
TEST(AsyncIoSupportTest, AnEmptyFileFallsBackToBufferedMode)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "empty", "");
    for (bool asyncIO : {false, true}) {
        ScopedAsyncIO scoped(asyncIO);
        FilePtr file(OpenAsyncFile((dir / "empty").c_str(), 0));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->wholeFile, nullptr);
        EXPECT_EQ(file->asyncHandle != nullptr, asyncIO);
        EXPECT_EQ(file->stdioFile != nullptr, !asyncIO);
        char byte;
        EXPECT_EQ(ReadAsyncFile(&byte, 1, file.get()), 0);
        EXPECT_EQ(AsyncFileSize(file.get()), 0u);
    }
}

TEST(AsyncIoSupportTest, NoMemoryForTheCopyFallsBackToBufferedMode)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "data", "abcdef");
    ScopedAsyncIO scoped(false);
    // Makes the allocation for the copy fail. The setting is taken back right after the open,
    // before anything is checked or read.
    testsupport::FailAllocationNumber(1);
    FilePtr file(OpenAsyncFile((dir / "data").c_str(), 0));
    testsupport::FailAllocationNumber(0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->wholeFile, nullptr);
    EXPECT_NE(file->stdioFile, nullptr);
    char text[8];
    // Eight bytes are asked for and six exist: a short count is the normal answer at the end.
    EXPECT_EQ(ReadAsyncFile(text, sizeof text, file.get()), 6);
}

TEST(AsyncIoSupportTest, WithoutAsyncIOEveryBufferedHandleIsStdio)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "data", "abc");
    ScopedAsyncIO scoped(false);
    // From one byte to 256 KiB, the size alone must not change the mode as long as it is not 0.
    for (uint32_t buffer : {1u, 1024u, 262144u}) {
        FilePtr file(OpenAsyncFile((dir / "data").c_str(), buffer));
        ASSERT_NE(file, nullptr);
        EXPECT_NE(file->stdioFile, nullptr);
        EXPECT_EQ(file->asyncHandle, nullptr);
    }
    FilePtr out(OpenAsyncFileWrite((dir / "out").c_str(), 10240));
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out->stdioFile, nullptr);
}

TEST(AsyncIoSupportTest, MissingFilesGiveNull)
{
    testsupport::TempDir dir;
    for (Mode mode : {Mode::WholeFile, Mode::Stdio, Mode::Asyncio})
        EXPECT_EQ(OpenIn(mode, dir / "missing"), nullptr) << ModeName(mode);
    for (bool asyncIO : {false, true}) {
        ScopedAsyncIO scoped(asyncIO);
        EXPECT_EQ(OpenAsyncFileWrite((dir / "no/dir/out").c_str(), 10240), nullptr);
    }
    // Closing null must do nothing, so a caller may pass on whatever a failed open gave.
    CloseAsyncFile(nullptr);
}

TEST(AsyncIoSupportTest, RecordingsAreWrittenInBothModes)
{
    testsupport::TempDir dir;
    const std::string data = Pattern(50000);
    for (bool asyncIO : {false, true}) {
        ScopedAsyncIO scoped(asyncIO);
        const std::string path = dir / (asyncIO ? "async.rec" : "stdio.rec");
        FilePtr file(OpenAsyncFileWrite(path.c_str(), 10240));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->asyncHandle != nullptr, asyncIO);
        EXPECT_EQ(AsyncFileSize(file.get()), 0u);
        // Fifty writes of 1000 bytes do not fit evenly into the buffer of 10240: the eleventh
        // covers bytes 10000 to 10999 and so crosses its end.
        for (size_t at = 0; at < data.size(); at += 1000)
            ASSERT_EQ(WriteAsyncFile(data.data() + at, 1000, file.get()), 1000);
        // Closes the file, so that bytes still in the buffer are written before the file is read
        // back.
        file.reset();
        EXPECT_EQ(testsupport::ReadFile(path), data) << asyncIO;
    }
}

TEST(AsyncIoSupportTest, SizesAndPositionsBeyond4GiB)
{
    testsupport::TempDir dir;
    const std::string path = dir / "sparse.bin";
    constexpr int64_t kSize = (int64_t{5} << 30) + 123;
    // Cut to 32 bits this offset would be 10, where the file holds only zeros, so a position that
    // lost its upper half cannot find the mark.
    constexpr int64_t kMark = (int64_t{4} << 30) + 10;
    {
        int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // Setting the length first leaves a hole instead of 5 GiB of data, and only the mark is
        // really written. The result is kept until the descriptor is closed, so a skip leaves none
        // open.
        bool made = ftruncate(fd, kSize) == 0 && pwrite(fd, "mark", 4, kMark) == 4;
        close(fd);
        if (!made)
            GTEST_SKIP() << "no sparse files here";
    }
    ScopedAsyncIO scoped(false);
    // Whole-file mode is not taken for 4 GiB or more.
    FilePtr file(OpenAsyncFile(path.c_str(), 0));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->wholeFile, nullptr);
    EXPECT_NE(file->stdioFile, nullptr);
    EXPECT_EQ(AsyncFileSize(file.get()), static_cast<uint64_t>(kSize));
    ASSERT_EQ(SeekAsyncFile(kMark, 0, file.get()), 0);
    char mark[4];
    ASSERT_EQ(ReadAsyncFile(mark, 4, file.get()), 4);
    EXPECT_EQ(std::string(mark, 4), "mark");
    EXPECT_EQ(TellAsyncFile(file.get()), kMark + 4);
    // Three bytes before the end, so the read of eight below can give only three.
    ASSERT_EQ(SeekAsyncFile(-3, 2, file.get()), 0);
    EXPECT_EQ(TellAsyncFile(file.get()), kSize - 3);
    char tail[8];
    EXPECT_EQ(ReadAsyncFile(tail, sizeof tail, file.get()), 3);
}

} // namespace
