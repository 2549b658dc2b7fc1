/*
 * Checks how a file's format is recognised from its content, its name and the loaded plug-ins.
 * Small builders produce byte strings with just the marks a format needs; the tests write them to
 * a temporary directory and ask DetectFileFormat, for playing and for scanning. TagSkipOffset then
 * tells how far a leading ID3v2 tag reached in the most recent detection, so it is read before the
 * next call. Further tests use a stream that cannot seek, files made by real encoders, and a
 * plug-in loaded from a directory.
 */
#include "player/decoders/FormatDetect.h"
#include "player/core/StreamSupport.h"
#include "player/decoders/PluginSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using F = FormatIndex;

// Builds an ID3v2.3 tag with an empty body. The size is written in four bytes of seven bits each,
// high part first: 300 = 2 * 128 + 44 becomes 00 00 02 2C. With the ten header bytes the tag takes
// bodySize + 10.
std::string Id3v2(uint32_t bodySize) {
    std::string tag = "ID3";
    tag += '\x03';
    tag += '\0';
    tag += '\0';
    for (int shift = 21; shift >= 0; shift -= 7)
        tag += static_cast<char>((bodySize >> shift) & 0x7F);
    tag += std::string(bodySize, '\0');
    return tag;
}

// An MPEG 1 layer III frame header, 128 kbps, 44100 Hz: 417 bytes a frame.
std::string Mp3Frames(int frames) {
    std::string out;
    for (int i = 0; i < frames; ++i) {
        // The frame length follows from the header: 144 * 128000 / 44100 = 417.9, cut to 417
        // because the padding bit is clear. The next header must start exactly there for the
        // look-ahead to find it.
        std::string frame(417, '\0');
        frame[0] = '\xFF';
        frame[1] = '\xFB';
        frame[2] = '\x90';
        frame[3] = '\x64';
        out += frame;
    }
    return out;
}

std::string Padded(std::string head, size_t size, char fill = '\0') {
    // Taking the larger size keeps a head that is already longer from being cut.
    head.resize(std::max(size, head.size()), fill);
    return head;
}

std::string ProTracker(char mark951, const char *sig) {
    std::string mod(1200, '\0');
    // The tests vary this byte and the signature at 1080 separately, as a module is recognised by
    // its content only if both fit.
    mod[951] = mark951;
    mod.replace(1080, 4, sig);
    return mod;
}

std::string At(size_t offset, std::string_view text, size_t size = 64) {
    // The text must lie within size; replace throws when offset is past the end.
    std::string s(size, '\0');
    s.replace(offset, text.size(), text);
    return s;
}

TEST(FormatDetect, SyntheticFiles) {
    struct Case {
        const char *name;
        std::string bytes;
        F format;
        uint64_t skip;
    };
    std::string s3m(64, '\0');
    // The S3M case carries two marks, this byte and the SCRM text at offset 44.
    s3m[28] = 0x1A;
    s3m.replace(44, 4, "SCRM");
    std::string xm = At(0, "Extended Module: x");
    // Follows the 17 characters of the XM heading and a 20-character title: 17 + 20 = 37.
    xm[37] = 0x1A;
    // The last column is the expected tag length, so the 300-byte tag gives 310. A tag with an
    // empty body is not skipped: the fLaC behind it stays unrecognised and the offset is 0. Near
    // misses stand beside the valid marks, such as a wrong MThd length, MMD0 next to MMD2, or RIFF
    // without WAVE. The macro needs both its first comment and the .rexx name, and raw.AAC is
    // decided by its name alone.
    const std::vector<Case> cases = {
        {"empty", "", F::Unknown, 0},
        {"text.txt", "Just some words of text\n", F::Unknown, 0},
        {"short.bin", "fLa", F::Unknown, 0},
        {"mp3.bin", Mp3Frames(3), F::Mpeg, 0},
        {"tagged.bin", Id3v2(300) + Mp3Frames(3), F::Mpeg, 310},
        {"tag-flac.bin", Id3v2(100) + "fLaC" + std::string(60, '\0'), F::Flac, 110},
        {"tag-zero.bin", Id3v2(0) + "fLaC" + std::string(60, '\0'), F::Unknown, 0},
        {"one-frame.bin", Mp3Frames(1), F::Unknown, 0}, // no room for a second header
        {"all-ff.bin", std::string(2000, '\xFF'), F::Unknown, 0},
        {"x.epdir", "abc", F::NotPlayable, 0},
        {"macro.rexx", "/* TARNVALE arexx macro */\nsay hi\n", F::Rexx, 0},
        {"plain.rexx", "/* some other script */\n", F::Unknown, 0},
        {"macro.txt", "/* Tarnvale ARexx Macro */\n", F::Unknown, 0},
        {"xpk", Padded("XPKF", 64), F::Packed, 0},
        {"pp", Padded("PP20", 64), F::Packed, 0},
        {"list", "#EXTM3U\n/a/b.mp3\n", F::NotPlayable, 0},
        {"elf", Padded("\x7F" "ELF", 64), F::NotPlayable, 0},
        {"exe", Padded("MZ", 64), F::NotPlayable, 0},
        {"jpeg", Padded("\xFF\xD8\xFF\xE0", 64), F::NotPlayable, 0},
        {"hunk", Padded(std::string("\0\0\x03\xF3", 4), 64), F::NotPlayable, 0},
        {"lha", At(2, "-lh5-"), F::NotPlayable, 0},
        {"aiff", Padded("FORM....AIFF", 64), F::SoundFile, 0},
        {"au", Padded(".snd", 64), F::SoundFile, 0},
        {"wav", Padded("RIFF....WAVEfmt ", 64), F::SoundFile, 0},
        {"riff", Padded("RIFF....AVI ", 64), F::Unknown, 0},
        {"vorbis", Padded("OggS", 64), F::Vorbis, 0},
        {"opus", At(0, "OggS") .replace(28, 4, "Opus"), F::Opus, 0},
        {"m4a", At(4, "ftypM4A "), F::Mp4, 0},
        {"midi", Padded(std::string("MThd\0\0\0\x06", 8), 64), F::Midi, 0},
        {"midi-bad", Padded(std::string("MThd\0\0\0\x07", 8), 64), F::Unknown, 0},
        {"med", Padded("MMD2", 64), F::Module, 0},
        {"med0", Padded("MMD0", 64), F::Unknown, 0},
        {"okt", Padded("OKTASONG", 64), F::Module, 0},
        {"s3m", s3m, F::Module, 0},
        {"xm", xm, F::Module, 0},
        {"it", Padded("IMPM", 64), F::Module, 0},
        {"669", Padded("if", 64), F::Module, 0},
        {"669b", Padded("JN", 64), F::Module, 0},
        {"adts", Padded("\xFF\xF1\x50\x80", 64), F::Adts, 0},
        {"mod", ProTracker('\x7F', "M.K."), F::Module, 0},
        {"mod-amp", ProTracker('\x7F', "M&K."), F::Module, 0},
        {"mod-nt", ProTracker('\x7F', "N.T."), F::Module, 0},
        {"mod-no7f", ProTracker('\x00', "M.K."), F::Unknown, 0},
        {"mod-badsig", ProTracker('\x7F', "M&K!"), F::Unknown, 0},
        {"raw.AAC", "nothing in particular", F::Adts, 0},
    };
    testsupport::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        testsupport::WriteFile(path, c.bytes);
        EXPECT_EQ(DetectFileFormat(kDetectForPlay, path.c_str()), c.format);
        // Belongs to the detection just made, so it has to be read before the scan call below.
        EXPECT_EQ(TagSkipOffset(), c.skip);
        EXPECT_EQ(DetectFileFormat(kDetectForScan, path.c_str()), c.format);
    }
}

TEST(FormatDetect, UrlAndMissingFileAreUnknown) {
    EXPECT_EQ(DetectFileFormat(kDetectForPlay, "http://example.invalid/x.mp3"), F::Unknown);
    EXPECT_EQ(DetectFileFormat(kDetectForPlay, "HTTPS://example.invalid/x.flac"), F::Unknown);
    EXPECT_EQ(DetectFileFormat(kDetectForPlay, "/nonexistent/dir/x.flac"), F::Unknown);
    // A null path is accepted and answered like a file that cannot be opened.
    EXPECT_EQ(DetectFileFormat(kDetectForPlay, nullptr), F::Unknown);
}

// A stream that cannot go back after the look leaves the decision to the
// decoders, which open the file anew: no decoder may start mid-file.
TEST(FormatDetect, StreamThatCannotRewindIsUnknown) {
    struct Bytes {
        std::string data;
        std::size_t at = 0;
    };
    // The callbacks capture nothing, which lets them become plain function pointers; their state
    // comes in through object. Reading returns 0 at the end of the data, and seeking fails each
    // time.
    static constexpr StreamSourceOps kOps = {
        [](void *object, void *buffer, int64_t count) noexcept -> int64_t {
            auto &b = *static_cast<Bytes *>(object);
            const std::size_t n = std::min<std::size_t>(std::size_t(count), b.data.size() - b.at);
            std::memcpy(buffer, b.data.data() + b.at, n);
            b.at += n;
            return int64_t(n);
        },
        [](void *, int64_t, int32_t) noexcept -> int32_t { return -1; },
        nullptr,
        nullptr,
    };
    for (const bool tagged : {false, true}) {
        // Four complete frames would be enough to recognise MPEG, so Unknown can only come from
        // the failed way back. The tagged round puts 15 bytes in front, a ten-byte header and five
        // of body. Declared before the stream, bytes is destroyed after it and stays valid while
        // the stream is closed.
        Bytes bytes{Mp3Frames(4)};
        if (tagged)
            bytes.data = std::string("ID3\x03\x00\x00\x00\x00\x00\x05", 10) + "abcde" + bytes.data;
        StreamPtr stream(StreamOpenSource(kOps, &bytes, bytes.data.size()));
        ASSERT_TRUE(stream);
        EXPECT_EQ(DetectStreamFormat(kDetectForPlay, "x.mp3", stream.get()), F::Unknown) << tagged;
    }
}

// The second-header look-up happens one frame after the first, with and
// without a tag: a bad second header refuses the data.
TEST(FormatDetect, SecondHeaderIsCheckedOneFrameAhead) {
    std::string bad = Mp3Frames(2);
    // The first frame stays intact, so a check of one header alone would accept the data. In the
    // second, the high nibble F of the next byte is a bitrate index that MPEG does not allow.
    bad[417 + 1] = '\xFF'; // low nibble 0xF: MPEG 1, layer I, no CRC
    bad[417 + 2] = '\xF0';
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "bad", bad);
    testsupport::WriteFile(dir / "tagged-bad", Id3v2(50) + bad);
    EXPECT_EQ(DetectFileFormat(kDetectForPlay, (dir / "bad").c_str()), F::Unknown);
    EXPECT_EQ(DetectFileFormat(kDetectForPlay, (dir / "tagged-bad").c_str()), F::Unknown);
    // The tag is still measured when the data behind it is refused: 10 + 50 = 60.
    EXPECT_EQ(TagSkipOffset(), 60u);
}

// Returns 0 only if the command ran and succeeded, so a missing tool fails the test. The paths are
// put into the command without quotes, so the temporary directory must not contain spaces.
int RunTool(const std::string &command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Real files made by the usual tools.
TEST(FormatDetect, GeneratedFiles) {
    testsupport::TempDir dir;
    const std::string sine = dir / "sine.wav";
    // The other files are made from this one, hence the fatal check.
    ASSERT_EQ(RunTool("sox -n -r 44100 -c 2 -b 16 " + sine + " synth 0.5 sine 440"), 0);
    struct Case {
        const char *name;
        std::string command; // makes dir/name from sine.wav
        F format;
        bool tagged;
    } const cases[] = {
        {"a.wav", "cp " + sine + " %o", F::SoundFile, false},
        {"a.aiff", "sox " + sine + " %o", F::SoundFile, false},
        {"a.8svx", "sox " + sine + " -c 1 -b 8 %o", F::SoundFile, false},
        {"a.au", "sox " + sine + " %o", F::SoundFile, false},
        {"plain.mp3", "lame --quiet -b 128 " + sine + " %o", F::Mpeg, false},
        {"tagged.mp3", "lame --quiet --id3v2-only --tt Title " + sine + " %o", F::Mpeg, true},
        {"a.flac", "flac -s -o %o " + sine, F::Flac, false},
        {"a.ogg", "oggenc -Q -o %o " + sine, F::Vorbis, false},
        {"a.opus", "opusenc --quiet " + sine + " %o", F::Opus, false},
        {"a.aac", "ffmpeg -v quiet -i " + sine + " -c:a aac -f adts %o", F::Adts, false},
        {"a.m4a", "ffmpeg -v quiet -i " + sine + " -c:a aac %o", F::Mp4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir / c.name;
        std::string command = c.command;
        // Replaces the first %o only, so a command must contain it exactly once; without it, find
        // returns npos and replace throws.
        command.replace(command.find("%o"), 2, out);
        ASSERT_EQ(RunTool(command), 0) << command;
        EXPECT_EQ(DetectFileFormat(kDetectForPlay, out.c_str()), c.format);
        if (c.tagged)
            EXPECT_GT(TagSkipOffset(), 10u);
        else
            EXPECT_EQ(TagSkipOffset(), 0u);
    }
}

// Names decide only after every content test, and the plug-ins are asked
// only for the play task, before the ".aac" and module-name rules.
TEST(FormatDetect, PluginFilesAndModuleNames) {
    testsupport::TempDir dir;
    const std::filesystem::path drawer = dir.Path() / "Plugins";
    std::filesystem::create_directories(drawer);
    std::filesystem::copy_file(std::string(TARNVALE_BUILD_DIR) + "/bin/Plugins/RawPcm.tnplug",
                               drawer / "RawPcm.tnplug");
    // Without the plug-in the play column below would be wrong throughout, so the test stops if it
    // is not the one loaded.
    ASSERT_EQ(LoadTNPlugsFrom(drawer.string()), 1u);
    const std::string raw = Padded("TNRAW1", 64) + std::string(400, '\x01');
    struct Case {
        const char *name;
        std::string bytes;
        F forPlay, forScan;
    };
    // The same raw bytes show the order of the rules: for playing the plug-in wins over the name,
    // while a scan does not ask it and falls back to the name. A module name counts as the first
    // or the last part between dots, in either case, so moda.txt and x.mod.txt do not match. The
    // last two rows have module names but recognisable content, and the content wins.
    const std::vector<Case> cases = {
        {"a.tnraw", raw, F::Plugin, F::Unknown},
        {"mod.tnraw", raw, F::Plugin, F::Module},
        {"b.aac", raw, F::Plugin, F::Adts},
        {"mod.foo", "not a module at all", F::Module, F::Module},
        {"MOD.Foo", "not a module at all", F::Module, F::Module},
        {"x.XM", "nothing", F::Module, F::Module},
        {"song.s3m", "nothing", F::Module, F::Module},
        {"tune.octamed", "nothing", F::Module, F::Module},
        {"it.something", "nothing", F::Module, F::Module},
        {"moda.txt", "nothing", F::Unknown, F::Unknown},
        {"x.mod.txt", "nothing", F::Unknown, F::Unknown},
        {"mod.wav", Padded("RIFF....WAVEfmt ", 64), F::SoundFile, F::SoundFile},
        {"x.xm", Padded("fLaC", 64), F::Flac, F::Flac},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        testsupport::WriteFile(path, c.bytes);
        EXPECT_EQ(DetectFileFormat(kDetectForPlay, path.c_str()), c.forPlay);
        EXPECT_EQ(DetectFileFormat(kDetectForScan, path.c_str()), c.forScan);
    }
    // A module name in a drawer whose name looks like a module does not count.
    std::filesystem::create_directories(dir.Path() / "mod.dir");
    testsupport::WriteFile(dir / "mod.dir/plain.txt", "nothing");
    EXPECT_EQ(DetectFileFormat(kDetectForScan, (dir / "mod.dir/plain.txt").c_str()), F::Unknown);
    // Takes the plug-in out of the state shared with other tests. The file it claimed before then
    // becomes Unknown, which shows that nothing else had recognised it.
    UnloadTNPlugs();
    EXPECT_EQ(DetectFileFormat(kDetectForPlay, (dir / "a.tnraw").c_str()), F::Unknown);
}

} // namespace
