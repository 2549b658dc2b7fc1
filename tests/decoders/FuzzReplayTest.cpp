// Replays the fuzz entries over their corpora (the seeds and anything a
// fuzzing run added to tests/fuzz/corpus/<name>), over the generated
// fixtures, and over fixed-seed mutations of both: every input must come
// back, with ASan and UBSan watching every read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "DecoderFixtures.h"
#include "MpegTestSupport.h"
#include "player/decoders/AacSupport.h"
#include "tests/support/TestSupport.h"

extern "C" int MpegFuzzOneInput(const uint8_t* data, size_t size);
extern "C" int AacFuzzOneInput(const uint8_t* data, size_t size);

namespace {

using Entry = int (*)(const uint8_t*, size_t);

std::vector<std::string> CorpusFiles(const char* name) {
    std::vector<std::string> files;
    const std::filesystem::path dir = std::filesystem::path(TARNVALE_SOURCE_DIR) / "tests/fuzz/corpus" / name;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

void Feed(Entry entry, const std::string& bytes) {
    EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
}

// Flips, overwrites with 0xFF (false syncs), inserts and cuts.
std::string Mutate(std::string bytes, std::mt19937& random) {
    const int edits = 1 + int(random() % 16);
    for (int i = 0; i < edits && !bytes.empty(); ++i) {
        const size_t at = random() % bytes.size();
        switch (random() % 4) {
        case 0: bytes[at] = char(bytes[at] ^ (1 << (random() % 8))); break;
        case 1: bytes[at] = char(0xFF); break;
        case 2: bytes.insert(at, std::string(1 + random() % 8, char(random()))); break;
        default: bytes.resize(at); break;
        }
    }
    return bytes;
}

TEST(FuzzReplay, SeedCorporaAndTheirMutations) {
    const struct {
        const char* name;
        Entry entry;
        size_t seeds;
    } corpora[] = {{"mpeg", MpegFuzzOneInput, 8}, {"aac", AacFuzzOneInput, 3}};
    for (const auto& corpus : corpora) {
        const std::vector<std::string> files = CorpusFiles(corpus.name);
        ASSERT_GE(files.size(), corpus.seeds) << corpus.name;
        std::mt19937 random(1234);
        for (const std::string& file : files) {
            SCOPED_TRACE(file);
            const std::string bytes = testsupport::ReadFile(file);
            Feed(corpus.entry, bytes);
            for (int i = 0; i < 200; ++i) Feed(corpus.entry, Mutate(bytes, random));
        }
    }
}

TEST(FuzzReplay, EncodedMpegFixturesHeadsAndMutations) {
    ASSERT_FALSE(mpegtest::FixtureDir().empty());
    std::mt19937 random(99);
    for (const char* name : {"l3-joint-128.mp3", "l3-music-vbr.mp3", "l2-crc-192.mp2", "l3-mpeg2-16-48.mp3"}) {
        SCOPED_TRACE(name);
        const std::string whole = testsupport::ReadFile(mpegtest::Fixture(name));
        Feed(MpegFuzzOneInput, whole.substr(0, 64 * 1024));
        const std::string head = whole.substr(0, 4096);
        for (int i = 0; i < 100; ++i) Feed(MpegFuzzOneInput, Mutate(head, random));
    }
    for (Entry entry : {MpegFuzzOneInput, AacFuzzOneInput}) {
        Feed(entry, {});
        Feed(entry, std::string(1, char(0xFF)));
        Feed(entry, std::string(5000, char(0xFF)));
    }
}

// Headers cut at the end of an exactly sized buffer: found by the fuzzer.
// A header's fields reach into its sixth byte: the search takes the playing
// stream's header where the buffer holds that much of it, and never reads
// past the buffer (each is a heap block of its exact size, watched by ASan).
TEST(FuzzReplay, AdtsSearchStaysInsideItsBuffer) {
    // Nothing plays: no header is the stream's.
    for (size_t size = 5; size <= 8; ++size) {
        std::vector<uint8_t> bytes(size, 0);
        bytes[size - 5] = 0xFF;
        bytes[size - 4] = 0xF1;
        EXPECT_EQ(FindAdtsFrameStart(bytes), 0u) << size;
    }

    ASSERT_FALSE(decodertest::FixtureDir().empty());
    const std::string path = decodertest::Fixture("stereo.aac");
    const std::string file = testsupport::ReadFile(path);
    size_t at = 0;
    while (at + 7 <= file.size() && !IsAdtsHeader(reinterpret_cast<const uint8_t*>(file.data()) + at)) ++at;
    ASSERT_LE(at + 7, file.size()) << "no ADTS header in the fixture";
    const std::string header = file.substr(at, 7);
    TrackInfo info{};
    ASSERT_TRUE(OpenFaad());
    ASSERT_TRUE(OpenAacFile(info, path.c_str(), nullptr, 0));
    constexpr size_t kLead = 9;  // zeros before the header, so that 0 means "none"
    for (size_t kept = 1; kept <= 7; ++kept) {
        SCOPED_TRACE(kept);
        std::vector<uint8_t> bytes(kLead + kept, 0);
        std::copy_n(header.begin(), kept, bytes.begin() + kLead);
        EXPECT_EQ(FindAdtsFrameStart(bytes), kept >= 6 ? kLead : 0u);
    }
    // A whole frame's header followed by the next frame's sync is taken too.
    std::vector<uint8_t> two(kLead + 7, 0);
    std::copy_n(header.begin(), 7, two.begin() + kLead);
    const uint32_t length = ParseAdtsHeader(two.data() + kLead).frameLength;
    two.resize(kLead + length + 2, 0);
    two[kLead + length] = 0xFF;
    two[kLead + length + 1] = 0xF1;
    two.shrink_to_fit();
    EXPECT_EQ(FindAdtsFrameStart(two), kLead);
    CloseAac();
    EXPECT_EQ(FindAdtsFrameStart(two), 0u) << "a closed stream has no frames";
}

TEST(FuzzReplay, EncodedAacFixturesAndMutations) {
    ASSERT_FALSE(decodertest::FixtureDir().empty());
    std::mt19937 random(77);
    for (const char* name : {"stereo.aac", "mono.aac", "stereo.m4a"}) {
        SCOPED_TRACE(name);
        const std::string whole = testsupport::ReadFile(decodertest::Fixture(name));
        Feed(AacFuzzOneInput, whole);
        for (int i = 0; i < 60; ++i) Feed(AacFuzzOneInput, Mutate(whole.substr(0, 16384), random));
    }
}

}  // namespace
