// Replays the MPEG fuzz entry over its corpus (the hand-made seeds and
// anything a fuzzing run added to tests/fuzz/corpus/mpeg), over the
// generated fixtures, and over fixed-seed mutations of both: every input
// must come back, with ASan and UBSan watching every read.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "MpegTestSupport.h"
#include "tests/support/TestSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    const std::filesystem::path dir = std::filesystem::path(TARNVALE_SOURCE_DIR) / "tests/fuzz/corpus/mpeg";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

void Feed(const std::string& bytes) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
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

TEST(MpegFuzzReplay, SeedCorpusAndItsMutations) {
    const std::vector<std::string> files = CorpusFiles();
    ASSERT_GE(files.size(), 8u);
    std::mt19937 random(1234);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string bytes = testsupport::ReadFile(file);
        Feed(bytes);
        for (int i = 0; i < 200; ++i) Feed(Mutate(bytes, random));
    }
}

TEST(MpegFuzzReplay, EncodedFixturesHeadsAndMutations) {
    ASSERT_FALSE(mpegtest::FixtureDir().empty());
    std::mt19937 random(99);
    for (const char* name : {"l3-joint-128.mp3", "l3-music-vbr.mp3", "l2-crc-192.mp2", "l3-mpeg2-16-48.mp3"}) {
        SCOPED_TRACE(name);
        const std::string whole = testsupport::ReadFile(mpegtest::Fixture(name));
        Feed(whole.substr(0, 64 * 1024));
        const std::string head = whole.substr(0, 4096);
        for (int i = 0; i < 100; ++i) Feed(Mutate(head, random));
    }
    Feed({});
    Feed(std::string(1, char(0xFF)));
    Feed(std::string(5000, char(0xFF)));
}

}  // namespace
