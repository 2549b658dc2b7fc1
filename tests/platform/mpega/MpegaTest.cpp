// The mpega library over libmpg123: every byte through the hook, frames
// out one at a time, a seek that goes where the hook decides, and the
// library's version and absence for the tests of its callers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/mpega/Mpega.h"
#include "tests/support/TestSupport.h"
#include "tests/support/StateRecords.h"

namespace {

// The stream behind the hook, held in memory. pos must not pass the end of bytes, because the read
// subtracts it from an unsigned size. seekTo is where the next seek lands, and the counters show
// what the library asked for.
struct MemoryHook {
    std::string bytes;
    size_t pos = 0;
    size_t seekTo = 0;
    int opens = 0, closes = 0, reads = 0, seeks = 0;
};

// Serves the decoder's requests from the MemoryHook passed as context. The name "good" opens as
// handle 42, and 0 refuses the open.
intptr_t Entry(void *context, intptr_t handle, mpega::HookRequest &r) noexcept {
    auto &h = *static_cast<MemoryHook *>(context);
    switch (r.function) {
    case mpega::HookFunction::Open:
        ++h.opens;
        r.streamSize = int32_t(h.bytes.size());
        return std::strcmp(r.name, "good") == 0 ? 42 : 0;
    case mpega::HookFunction::Close:
        ++h.closes;
        return handle == 42 ? 0 : -1;
    case mpega::HookFunction::Read: {
        ++h.reads;
        // Near the end this gives fewer bytes than asked for, and at the end 0, which tells the
        // decoder that the stream is over.
        const size_t n = std::min(size_t(r.count), h.bytes.size() - h.pos);
        std::memcpy(r.buffer, h.bytes.data() + h.pos, n);
        h.pos += n;
        return intptr_t(n);
    }
    case mpega::HookFunction::Seek:
        ++h.seeks;
        // The position in the request is ignored on purpose, so a test can tell whether the
        // library follows the hook.
        h.pos = h.seekTo;
        return 0;
    }
    return -1;
}

class Mpega : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string wav = dir / "a.wav", mp3 = dir / "a.mp3";
        const std::string cmd = "sox -q -n -r 44100 -c 2 -b 16 '" + wav + "' synth 1 sine 440 gain -6 && lame --quiet -b 128 '" +
                                wav + "' '" + mp3 + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        hook.bytes = testsupport::ReadFile(mp3);
        // The control keeps the address of the fixture's hook, so tests change hook.bytes and
        // hook.pos in place.
        control.hook = {Entry, &hook};
        control.streamBuffer = 4096;
        SetInstalledMpega(2, 4);
    }
    // The installed version is global, so a test that changes it must not leave it for the next.
    void TearDown() override { SetInstalledMpega(2, 4); }
    testsupport::TempDir dir;
    MemoryHook hook;
    mpega::Control control;
};

TEST_F(Mpega, DecodesEveryFrameThroughTheHook) {
    mpega::LibraryPtr lib = mpega::OpenLibrary(mpega::kLibraryName, 1);
    ASSERT_TRUE(lib);
    EXPECT_EQ(mpega::LibraryVersion(*lib), 2);
    EXPECT_EQ(mpega::LibraryRevision(*lib), 4);
    EXPECT_EQ(mpega::Open(*lib, "bad", control), nullptr);
    mpega::Decoder *d = mpega::Open(*lib, "good", control);
    ASSERT_NE(d, nullptr);
    const mpega::DecoderInfo &info = mpega::Info(*d);
    EXPECT_EQ(info.layer, 3);
    EXPECT_EQ(info.rate, 44100u);
    EXPECT_EQ(info.frequency, 44100u);
    EXPECT_EQ(info.channels, 2);
    int16_t left[1152], right[1152];
    int16_t *pcm[2] = {left, right};
    long samples = 0;
    int frames = 0, peak = 0;
    // The limit of 1000 frames keeps a decoder that does not report the end from looping forever.
    for (int32_t n; (n = mpega::DecodeFrame(d, pcm)) >= 0 && frames < 1000; ++frames) {
        samples += n;
        for (int i = 0; i < n; ++i) peak = std::max(peak, std::abs(int(left[i])));
    }
    EXPECT_EQ(mpega::DecodeFrame(d, pcm), -1);
    // The Info frame is decoded like any other frame.
    EXPECT_EQ(samples % 1152, 0);
    // One second is 44100 samples, or 39 frames of 1152 when rounded up. This bound needs at least
    // 40, which the extra Info frame and the encoder's padding supply.
    EXPECT_GE(samples, 44100 + 1152);
    // The tone is 6 dB below full scale, so its peak is near 16400; silence or noise would fail.
    EXPECT_GT(peak, 10000);
    EXPECT_EQ(hook.pos, hook.bytes.size());

    // A seek goes where the hook goes, whatever the milliseconds say.
    hook.seekTo = hook.bytes.size() / 2;
    EXPECT_EQ(mpega::Seek(d, 0), 0);
    EXPECT_EQ(hook.seeks, 1);
    long after = 0;
    for (int32_t n; (n = mpega::DecodeFrame(d, pcm)) >= 0;) after += n;
    EXPECT_GT(after, 0);
    // From the middle about half the samples remain. A seek to the start, as 0 milliseconds asks,
    // would give nearly all of them.
    EXPECT_LT(after, samples * 2 / 3);
    mpega::Close(d);
    // The refused "bad" open had no handle, so one close is right for two opens.
    EXPECT_EQ(hook.closes, 1);
}

TEST_F(Mpega, VersionsAndAbsence) {
    SetInstalledMpega(0, 0);
    EXPECT_FALSE(mpega::OpenLibrary(mpega::kLibraryName, 1));
    SetInstalledMpega(2, 3);
    mpega::LibraryPtr lib = mpega::OpenLibrary(mpega::kLibraryName, 1);
    ASSERT_TRUE(lib);
    EXPECT_EQ(mpega::LibraryRevision(*lib), 3);
    // The second argument is the lowest version accepted: 3 is more than the installed 2.
    EXPECT_FALSE(mpega::OpenLibrary(mpega::kLibraryName, 3));
    EXPECT_FALSE(mpega::OpenLibrary("other.library", 1));
}

TEST_F(Mpega, JunkAndTruncatedInputEndCleanly) {
    mpega::LibraryPtr lib = mpega::OpenLibrary(mpega::kLibraryName, 1);
    ASSERT_TRUE(lib);
    const std::string whole = hook.bytes;
    hook.bytes = std::string(5000, '\x33');
    EXPECT_EQ(mpega::Open(*lib, "good", control), nullptr);
    // A failed open must still close the handle it got from the hook.
    EXPECT_EQ(hook.closes, 1);
    hook.bytes = whole.substr(0, whole.size() / 3 + 77);
    // The junk was read through the same hook, so without this the cut file would be read from
    // somewhere in its middle.
    hook.pos = 0;
    mpega::Decoder *d = mpega::Open(*lib, "good", control);
    ASSERT_NE(d, nullptr);
    int16_t left[1152], right[1152];
    int16_t *pcm[2] = {left, right};
    int calls = 0;
    while (mpega::DecodeFrame(d, pcm) >= 0 && calls < 10000) ++calls;
    EXPECT_LT(calls, 10000);
    mpega::Close(d);
}

} // namespace
