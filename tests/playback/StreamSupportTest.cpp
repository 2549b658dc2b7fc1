/*
 * Exercises the stream functions through their handles and checks what each call returns, where
 * the position ends up and when the end flag is set. Handles come from memory, from files, from an
 * assign name and from test streams that read short or fail. A typical test opens, seeks, reads
 * past the end and then asks for position and flag, since both depend on the calls before them.
 * The backend chosen for a file depends on the buffer argument and on the global UseAsyncIO, which
 * therefore has to be set before the open.
 */
#include "player/playback/NetworkStream.h"

#include "platform/dos/Dos.h"
#include "player/core/AsyncIoSupport.h"
#include "support/TestStreams.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Byte i holds i modulo 256, because the uint8_t counter wraps; bytes[990] is 222, for example.
std::vector<uint8_t> Bytes(size_t n) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t{0});
    return v;
}

TEST(StreamSupport, WholeFileReadAtEndSetsFlagThenReadsNothing) {
    auto bytes = Bytes(1000);
    StreamPtr s(StreamOpenMemory(bytes));
    ASSERT_TRUE(s);
    ASSERT_EQ(StreamSeek(s.get(), 990, kStreamSeekStart), 0);
    uint8_t buf[100];
    // Ten bytes remain here, so the seek alone must not raise the flag; the short read below does.
    EXPECT_FALSE(StreamAtEnd(s.get()));
    EXPECT_EQ(StreamRead(s.get(), buf, 100), 10);
    EXPECT_EQ(buf[0], bytes[990]);
    EXPECT_TRUE(StreamAtEnd(s.get()));
    EXPECT_EQ(StreamRead(s.get(), buf, 100), 0);
    EXPECT_EQ(StreamTell(s.get()), 1000);
    EXPECT_EQ(StreamContentLength(s.get()), 1000u);
}

// A failed seek returns -1 and leaves the position where it was. A seek from the start may go past
// the size, which is how two rows begin at 1200, but a relative move from there to 1200 - 100 =
// 1100 is refused, while a move of 0 is accepted.
TEST(StreamSupport, WholeFileSeekTable) {
    struct Case {
        const char *what;
        int64_t start;
        int64_t offset;
        int32_t mode;
        int32_t result;
        int64_t position;
    } const cases[] = {
        {"start to 0", 500, 0, kStreamSeekStart, 0, 0},
        {"start negative fails", 500, -1, kStreamSeekStart, -1, 500},
        {"start to size", 500, 1000, kStreamSeekStart, 0, 1000},
        {"current back to exactly 0", 500, -500, kStreamSeekCurrent, 0, 0},
        {"current below 0 fails", 500, -501, kStreamSeekCurrent, -1, 500},
        {"current to size", 500, 500, kStreamSeekCurrent, 0, 1000},
        {"current past size fails", 500, 501, kStreamSeekCurrent, -1, 500},
        {"current 0 past size stays", 1200, 0, kStreamSeekCurrent, 0, 1200},
        {"current back but still past size fails", 1200, -100, kStreamSeekCurrent, -1, 1200},
        {"end back 10", 0, -10, kStreamSeekEnd, 0, 990},
        {"end with 0 fails", 0, 0, kStreamSeekEnd, -1, 0},
        {"end positive fails", 0, 5, kStreamSeekEnd, -1, 0},
        {"end before start fails", 0, -1001, kStreamSeekEnd, -1, 0},
        {"unknown mode fails", 0, 3, 7, -1, 0},
    };
    auto bytes = Bytes(1000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StreamPtr s(StreamOpenMemory(bytes));
        ASSERT_EQ(StreamSeek(s.get(), c.start, kStreamSeekStart), 0);
        EXPECT_EQ(StreamSeek(s.get(), c.offset, c.mode), c.result);
        EXPECT_EQ(StreamTell(s.get()), c.position);
    }
}

TEST(StreamSupport, SeekClearsEndFlag) {
    auto bytes = Bytes(16);
    StreamPtr s(StreamOpenMemory(bytes));
    uint8_t buf[32];
    EXPECT_EQ(StreamRead(s.get(), buf, 32), 16);
    EXPECT_TRUE(StreamAtEnd(s.get()));
    EXPECT_EQ(StreamSeek(s.get(), 0, kStreamSeekStart), 0);
    EXPECT_FALSE(StreamAtEnd(s.get()));
}

TEST(StreamSupport, FileKindsReadTheSameBytes) {
    testsupport::TempDir dir;
    auto bytes = Bytes(5000);
    testsupport::WriteFile(dir / "f.bin",
                           std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    testsupport::WriteFile(dir / "empty.bin", "");
    struct Case {
        const char *name;
        // With UseAsyncIO at 0, a buffer of 0 asks for the whole file in memory and 16384 for
        // buffered reads; with UseAsyncIO at 1 both values give AsyncIo.
        uint32_t buffer;
        StreamKind kind;
        size_t size;
    } const cases[] = {
        {"f.bin", 0, StreamKind::WholeFile, 5000},
        {"f.bin", 16384, StreamKind::Stdio, 5000},
        {"empty.bin", 0, StreamKind::Stdio, 0}, // whole-file falls back to buffered
        {"f.bin", 16384, StreamKind::AsyncIo, 5000},
        {"empty.bin", 0, StreamKind::AsyncIo, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.buffer));
        UseAsyncIO = c.kind == StreamKind::AsyncIo ? 1 : 0;
        StreamPtr s(StreamOpen((dir / c.name).c_str(), nullptr, kStreamModeRead, 0, c.buffer));
        ASSERT_TRUE(s);
        EXPECT_EQ(GetStreamKind(s.get()), c.kind);
        EXPECT_EQ(StreamContentLength(s.get()), c.size);
        // Ten spare bytes make the request larger than the file, so one read both returns the
        // whole content and sets the end flag.
        std::vector<uint8_t> got(c.size + 10);
        EXPECT_EQ(StreamRead(s.get(), got.data(), static_cast<int64_t>(got.size())),
                  static_cast<int64_t>(c.size));
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + c.size, got.begin()));
        EXPECT_TRUE(StreamAtEnd(s.get()));
        EXPECT_EQ(StreamSeek(s.get(), 0, kStreamSeekStart), 0);
        EXPECT_EQ(StreamTell(s.get()), 0);
    }
    // Back to 0, so that the two opens of a missing file try the whole-file and the buffered path.
    UseAsyncIO = 0;
    EXPECT_EQ(StreamOpen((dir / "missing").c_str(), nullptr, kStreamModeRead, 0, 0), nullptr);
    EXPECT_EQ(StreamOpen((dir / "missing").c_str(), nullptr, kStreamModeRead, 0, 4096), nullptr);
}

TEST(StreamSupport, AssignNamesAreResolved) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "f.bin", "abcdef");
    ASSERT_TRUE(dos::AssignPath("TVSTREAMTEST", dir.Path().string()));
    StreamPtr s(StreamOpen("TVSTREAMTEST:f.bin", nullptr, kStreamModeRead, 0, 0));
    ASSERT_TRUE(s);
    EXPECT_EQ(StreamContentLength(s.get()), 6u);
    (void)dos::AssignPath("TVSTREAMTEST", "");
}

TEST(StreamSupport, UrlCannotOpenYetAndReportsNoConnection) {
    TrackInfo info;
    SetStreamTrackInfo(&info);
    EXPECT_EQ(StreamOpen("http://127.0.0.1:9/x", nullptr, kStreamModeRead, 1, 0), nullptr);
    // The registered pointer refers to a local, so it is withdrawn before info goes out of scope.
    SetStreamTrackInfo(nullptr);
    EXPECT_EQ(GetTrackError(info), TrackError::NoConnection);
}

TEST(StreamSupport, TestStreamsDeliverTheSameBytes) {
    auto bytes = Bytes(777);
    StreamPtr s(testsupport::OpenShortReadStream(bytes, 3));
    std::vector<uint8_t> got;
    uint8_t buf[64];
    int64_t n;
    while ((n = StreamRead(s.get(), buf, sizeof buf)) > 0) {
        EXPECT_LE(n, 7);
        got.insert(got.end(), buf, buf + n);
        // Ends the loop if the stream never reports its end; the comparison below then fails
        // instead of the test hanging.
        if (got.size() > bytes.size())
            break;
    }
    EXPECT_EQ(got, bytes);

    StreamPtr f(testsupport::OpenFailingStream(bytes, 2, testsupport::FailOn::Read));
    EXPECT_EQ(StreamRead(f.get(), buf, 10), 10);
    // A failed read looks like the end of the data: 0 bytes and the end flag. Unlike after a real
    // end, seeking back to the start then returns -1 and later reads still give nothing.
    EXPECT_EQ(StreamRead(f.get(), buf, 10), 0);
    EXPECT_TRUE(StreamAtEnd(f.get()));
    EXPECT_EQ(StreamSeek(f.get(), 0, kStreamSeekStart), -1);
    EXPECT_EQ(StreamRead(f.get(), buf, 10), 0);
}

TEST(StreamSupport, NullHandleIsHarmless) {
    uint8_t buf[4];
    EXPECT_EQ(StreamRead(nullptr, buf, 4), 0);
    EXPECT_EQ(StreamSeek(nullptr, 0, kStreamSeekStart), -1);
    EXPECT_EQ(StreamTell(nullptr), -1);
    StreamClose(nullptr);
}

} // namespace
