// Replays every corpus of tests/fuzz/corpus through its fuzz entry (the
// seeds, and the crashes and finds that fuzzing runs keep there), and the
// text corpora also through fixed-seed mutations: every input must come
// back, with ASan and UBSan watching. A corpus without an entry fails, so
// that no corpus is left out of the replay.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

extern "C" int MpegFuzzOneInput(const uint8_t* data, size_t size);
extern "C" int AacFuzzOneInput(const uint8_t* data, size_t size);
extern "C" int ConfigFuzzOneInput(const uint8_t* data, size_t size);
extern "C" int PatternFuzzOneInput(const uint8_t* data, size_t size);
extern "C" int PlaylistFuzzOneInput(const uint8_t* data, size_t size);
extern "C" int HttpFuzzOneInput(const uint8_t* data, size_t size);
extern "C" int IcyFuzzOneInput(const uint8_t* data, size_t size);
extern "C" int PackedFuzzOneInput(const uint8_t* data, size_t size);
extern "C" int PictureFuzzOneInput(const uint8_t* data, size_t size);
extern "C" int EqfFuzzOneInput(const uint8_t* data, size_t size);
extern "C" int IffFuzzOneInput(const uint8_t* data, size_t size);
extern "C" int SoundFileFuzzOneInput(const uint8_t* data, size_t size);
extern "C" int MidiFuzzOneInput(const uint8_t* data, size_t size);
extern "C" int RestartListFuzzOneInput(const uint8_t* data, size_t size);

namespace {

using Entry = int (*)(const uint8_t*, size_t);

const struct Corpus {
    const char* name;
    Entry entry;
    int mutations;  // per file; the decoder tests mutate the binary corpora
} kCorpora[] = {
    {"mpeg", MpegFuzzOneInput, 0},       {"aac", AacFuzzOneInput, 0},
    {"config", ConfigFuzzOneInput, 300}, {"pattern", PatternFuzzOneInput, 300},
    {"playlist", PlaylistFuzzOneInput, 300}, {"http", HttpFuzzOneInput, 300},
    {"icy", IcyFuzzOneInput, 300},       {"packed", PackedFuzzOneInput, 300},
    {"picture", PictureFuzzOneInput, 300}, {"eqf", EqfFuzzOneInput, 300},
    {"iff", IffFuzzOneInput, 300},       {"soundfile", SoundFileFuzzOneInput, 300},
    {"midi", MidiFuzzOneInput, 40},      {"restartlist", RestartListFuzzOneInput, 300},
};

const std::filesystem::path kRoot = std::filesystem::path(TARNVALE_SOURCE_DIR) / "tests/fuzz/corpus";

void Feed(Entry entry, const std::string& bytes) {
    EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
}

// Flips, overwrites with a separator, inserts and cuts.
std::string Mutate(std::string bytes, std::mt19937& random) {
    static const char kSeparators[] = "\n\r\t\0=;:/|#?~()[]'\"*<>&%";
    const int edits = 1 + int(random() % 8);
    for (int i = 0; i < edits && !bytes.empty(); ++i) {
        const size_t at = random() % bytes.size();
        switch (random() % 4) {
        case 0: bytes[at] = char(bytes[at] ^ (1 << (random() % 8))); break;
        case 1: bytes[at] = kSeparators[random() % (sizeof kSeparators - 1)]; break;
        case 2: bytes.insert(at, std::string(1 + random() % 8, char(random()))); break;
        default: bytes.resize(at); break;
        }
    }
    return bytes;
}

// One test per corpus, so that each has the whole time limit of a test.
class FuzzCorpusReplay : public testing::TestWithParam<Corpus> {};

TEST_F(FuzzCorpusReplay, EveryCorpusHasAnEntry) {
    std::vector<std::string> names;
    for (const auto& dir : std::filesystem::directory_iterator(kRoot))
        if (dir.is_directory()) names.push_back(dir.path().filename().string());
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names)
        EXPECT_TRUE(std::any_of(std::begin(kCorpora), std::end(kCorpora),
                                [&](const Corpus& c) { return name == c.name; }))
            << "tests/fuzz/corpus/" << name << " is replayed by no entry";
}

TEST_P(FuzzCorpusReplay, EveryFileAndItsMutations) {
    const Corpus& corpus = GetParam();
    std::vector<std::filesystem::path> files;
    for (const auto& file : std::filesystem::directory_iterator(kRoot / corpus.name))
        if (file.is_regular_file()) files.push_back(file.path());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 3u) << corpus.name;
    std::mt19937 random(4321);
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        const std::string bytes = testsupport::ReadFile(file.string());
        Feed(corpus.entry, bytes);
        for (int i = 0; i < corpus.mutations; ++i) Feed(corpus.entry, Mutate(bytes, random));
    }
    for (const std::string& edge : {std::string(), std::string(1, '\0'), std::string(1, '\n')})
        Feed(corpus.entry, edge);
}

INSTANTIATE_TEST_SUITE_P(Corpora, FuzzCorpusReplay, testing::ValuesIn(kCorpora),
                         [](const testing::TestParamInfo<Corpus>& info) { return std::string(info.param.name); });

}  // namespace
