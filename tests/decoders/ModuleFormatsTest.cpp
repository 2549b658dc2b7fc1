// Scream Tracker 3, Fasttracker II and Impulse Tracker modules of our own
// writer, played the way the play task plays them: detected, opened
// through the decoder contract, decoded, sought, tagged and scanned.
#include "player/decoders/DecoderContract.h"
#include "player/decoders/FormatDetect.h"
#include "player/decoders/ModSupport.h"

#include "support/ModuleWriter.h"
#include "support/PowerPackerPacker.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Writer = Bytes (*)(const testsupport::ModuleSong &);

// Frames asked for in each decode call. The length checks below also use it as their tolerance.
constexpr std::uint32_t kModuleBlock = 4 * kModuleBlockFrames;
// A tick at 125 BPM lasts 2.5 / 125 s = 20 ms, so a row of 3 ticks takes 60 ms and 64 rows take
// 3.84 s.
constexpr double kSongSeconds = 3.84; // 64 rows at speed 3, 125 BPM

struct FormatRow {
    const char *suffix;
    Writer write;
    const char *shortName, *longName;
    bool message; // the format carries a song message
};
const FormatRow kFormats[] = {
    {".s3m", testsupport::MakeS3mModule, "S3M", "Scream Tracker", false},
    {".xm", testsupport::MakeXmModule, "XM", "Fasttracker II", false},
    {".it", testsupport::MakeItModule, "IT", "Impulse Tracker", true},
};

std::string WriteModule(const testsupport::TempDir &dir, const std::string &name, const Bytes &bytes)
{
    const std::string path = dir / name;
    // The string is built from iterators, so zero bytes inside the module do not cut it short.
    testsupport::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

// One opened file. The session and its info are filled together by Open and must be passed on
// together to decode, seek and close. Nothing here closes the session, so a test that opened one
// calls DecoderClose itself.
struct Opened {
    DecoderSession session;
    TrackInfo info;
    OpenErrorText error{};
    bool ok = false;
};

void Open(Opened &o, const std::string &path)
{
    DecoderOpenArgs args;
    args.path = path.c_str();
    args.errorText = &o.error;
    o.ok = DecoderOpenFile(o.session, DetectFileFormat(kDetectForPlay, path.c_str()), o.info, args);
}

// Decodes as the play task does: a short count is the end.
std::vector<std::int16_t> DecodeRest(Opened &o)
{
    // Two 16-bit values per frame, left and right interleaved, so the buffer holds twice as many
    // values as the request has frames.
    std::vector<std::int16_t> all, buffer(std::size_t{kModuleBlock} * 2);
    DecodeRequest request;
    request.out = buffer.data();
    request.frames = kModuleBlock;
    for (;;) {
        const std::uint32_t got = DecoderDecode(o.session, o.info, request);
        // The count is in frames, so twice that many values are appended. The rest of the buffer
        // still holds an older block and must stay out.
        all.insert(all.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(got) * 2);
        // The second condition caps the result at about 60 s of stereo, so a session that never
        // gives a short block fails on its length and does not hang the test. A song that ends
        // exactly on a block boundary takes one more call, which returns 0.
        if (got < kModuleBlock || all.size() > 60u * 44100 * 2)
            break;
    }
    return all;
}


} // namespace

TEST(ModuleFormats, PlayThroughTheContractWithLengthAndSeek)
{
    testsupport::TempDir dir;
    for (const FormatRow &f : kFormats) {
        SCOPED_TRACE(f.suffix);
        const Bytes bytes = f.write({});
        // Taken by its signature alone, whatever the name says.
        const std::string path = WriteModule(dir, std::string("tune") + f.suffix + ".bin", bytes);
        EXPECT_EQ(DetectFileFormat(kDetectForPlay, path.c_str()), FormatIndex::Module);

        Opened o;
        Open(o, path);
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(o.session.format, FormatIndex::Module);
        EXPECT_EQ(o.info.rate, 44100u);
        EXPECT_EQ(o.info.channels, 2);
        EXPECT_EQ(o.info.mode, 0);
        EXPECT_EQ(o.info.version, 2);
        EXPECT_EQ(o.info.seekable, 1);
        EXPECT_EQ(o.info.size, bytes.size());
        EXPECT_EQ(o.info.bitrate.load(), 2); // the module's channels
        // The length is in milliseconds: 3840 expected, give or take 40, which is less than one
        // row.
        EXPECT_NEAR(double(o.info.length.load()), kSongSeconds * 1000, 40.0);
        // The same two numbers give different names for each row of the table, so the answer
        // depends on the module now loaded and must be asked for before the session is closed.
        EXPECT_EQ(ModuleTypeName(8), f.shortName);
        EXPECT_EQ(ModuleTypeName(17), f.longName);

        const auto whole = DecodeRest(o);
        // 3.84 s at 44100 Hz is 169344 frames; the vector holds two values for each.
        EXPECT_NEAR(double(whole.size() / 2), kSongSeconds * 44100, double(kModuleBlock));
        EXPECT_GT(testsupport::Peak(whole), 1000);
        // Both channels sound: one note column is panned each way.
        std::vector<std::int16_t> left, right;
        for (std::size_t i = 0; i + 1 < whole.size(); i += 2) {
            left.push_back(whole[i]);
            right.push_back(whole[i + 1]);
        }
        EXPECT_GT(testsupport::Peak(left), 1000);
        EXPECT_GT(testsupport::Peak(right), 1000);

        // The renderer seeks by rows (60 ms here); a block is the play
        // task's unit.
        for (std::uint32_t seconds : {0u, 1u, 2u, 3u}) {
            // The session has already played to its end, so the seek must also bring a finished
            // song back to life. Second 0 is a plain rewind.
            DecoderSeek(o.session, o.info, seconds);
            const auto rest = DecodeRest(o);
            // From second 3 there are 0.84 * 44100 = 37044 frames left. The tolerance adds one
            // row, 2646 frames, to the block.
            EXPECT_NEAR(double(rest.size() / 2), (kSongSeconds - seconds) * 44100, double(kModuleBlock) + 0.06 * 44100)
                << seconds;
        }
        DecoderClose(o.session);
    }
}

TEST(ModuleFormats, TitleSampleNamesAndMessage)
{
    testsupport::TempDir dir;
    testsupport::ModuleSong song;
    song.title = "Tracked";
    // One name more than the comment takes, so that the limit of four is seen to cut the fifth.
    song.sampleNames = {"lead", "bass", "drum", "pad", "fifth"};
    for (const FormatRow &f : kFormats) {
        SCOPED_TRACE(f.suffix);
        const std::string path = WriteModule(dir, std::string("named") + f.suffix, f.write(song));
        Opened o;
        Open(o, path);
        ASSERT_TRUE(o.ok);
        TrackTags tags{};
        EXPECT_TRUE(DecoderReadTags(o.session, path.c_str(), tags));
        EXPECT_EQ(TagText(tags, TagField::Title), "Tracked");
        EXPECT_EQ(TagText(tags, TagField::Comment), "lead\nbass\ndrum\npad"); // four at most
        // Whole seconds, rounded down: 3.84 gives 3.
        EXPECT_EQ(tags.length, 3u);
        DecoderClose(o.session);
        // Cleared between readings, so that a later check cannot pass on text left by an earlier
        // one.
        ClearTrackTags(tags);

        // The scanner's own load gives the same.
        ASSERT_TRUE(DecoderInfo(FormatIndex::Module, path.c_str(), {}, tags, true));
        EXPECT_EQ(tags.length, 3u);
        EXPECT_EQ(TagText(tags, TagField::Title), "Tracked");
        ClearTrackTags(tags);
        // Here the format is left for DecoderInfo to find, and the last argument is false: the
        // length still comes back but the title stays empty.
        ASSERT_TRUE(DecoderInfo(FormatIndex::Unknown, path.c_str(), {}, tags, false));
        EXPECT_EQ(tags.length, 3u);
        EXPECT_EQ(TagText(tags, TagField::Title), "");
        ClearTrackTags(tags);
    }

    // "<unnamed>" keeps an empty title; a song message replaces the names.
    testsupport::ModuleSong unnamed;
    // The capital letter differs from the spelling in the comment above, so the match must ignore
    // case.
    unnamed.title = "<Unnamed>";
    unnamed.sampleNames = {"only"};
    unnamed.message = "Greetings\nfrom the tests";
    for (const FormatRow &f : kFormats) {
        SCOPED_TRACE(f.suffix);
        const std::string path = WriteModule(dir, std::string("unnamed") + f.suffix, f.write(unnamed));
        Opened o;
        Open(o, path);
        ASSERT_TRUE(o.ok);
        TrackTags tags{};
        // Set before the tags are read, to show that the placeholder title leaves an existing one
        // alone instead of clearing it.
        SetTagText(tags, TagField::Title, "kept");
        EXPECT_TRUE(DecoderReadTags(o.session, path.c_str(), tags));
        EXPECT_EQ(TagText(tags, TagField::Title), "kept");
        EXPECT_EQ(TagText(tags, TagField::Comment), f.message ? "Greetings\nfrom the tests" : "only");
        DecoderClose(o.session);
        ClearTrackTags(tags);
    }
}

// Packed modules go from detection to the module loader, which unpacks
// them; a packer we do not have is named in the entry's prefix.
TEST(ModuleFormats, PackedModulesThroughTheContract)
{
    testsupport::TempDir dir;
    const Bytes s3m = testsupport::MakeS3mModule({});
    const Bytes xm = testsupport::MakeXmModule({});
    struct Row {
        const char *name;
        Bytes bytes;
        // Size of the module inside the packing; the opened info must report this and not the
        // length of the file on disk.
        std::size_t unpacked;
        bool plays;
        const char *error;
    };
    const Row rows[] = {
        {"a.s3m.pp", testsupport::Pack(s3m), s3m.size(), true, ""},
        {"b.xm.xpk", testsupport::MakeXpkStream(xm, "SQSH", false), xm.size(), true, ""},
        {"c.xm.xpk", testsupport::MakeXpkStream(xm, "NUKE", true), xm.size(), false, "NUKE"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = WriteModule(dir, r.name, r.bytes);
        // Detection stops at the packing. The module format shows up only in the session, once the
        // loader has unpacked the data.
        ASSERT_EQ(DetectFileFormat(kDetectForPlay, path.c_str()), FormatIndex::Packed);
        Opened o;
        Open(o, path);
        ASSERT_EQ(o.ok, r.plays);
        if (!r.plays) {
            // Only the packer's name is looked for, anywhere in the message, so the wording around
            // it may change.
            EXPECT_NE(std::string(o.error.data()).find(r.error), std::string::npos) << o.error.data();
            // The open failed, so there is no session to decode or close.
            continue;
        }
        EXPECT_EQ(o.session.format, FormatIndex::Module);
        EXPECT_EQ(o.info.size, r.unpacked);
        EXPECT_EQ(o.error[0], '\0');
        EXPECT_GT(testsupport::Peak(DecodeRest(o)), 1000);
        DecoderClose(o.session);
    }
}
