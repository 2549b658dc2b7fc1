/*
 * Builds small IFF streams as strings and runs the parser over them, checking which chunks it
 * visits, what it stores and which result code each call gives. The string helpers nest: a group
 * is a chunk whose data starts with a type, so sizes and padding come out right at every depth.
 * Tests then follow the parser's own order: allocate a handle, give it a source, open it, register
 * the chunks of interest, and parse until a nonzero result. The damaged streams are partly written
 * by hand, because the helpers can only state true sizes.
 */
#include "platform/iffparse/IffParse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using namespace iffparse;

// Each cast keeps the low eight bits of the shifted value, so 0x0002000A becomes the bytes 00 02
// 00 0A.
std::string BigEndian(uint32_t value)
{
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// The stated size leaves out the pad byte that brings odd data to an even length: "odd" states 3
// but takes 8 + 3 + 1 = 12 bytes in the stream.
std::string Chunk(const std::string &id, const std::string &data)
{
    std::string out = id + BigEndian(static_cast<uint32_t>(data.size())) + data;
    if (data.size() % 2 != 0)
        out += '\0';
    return out;
}

// The type counts towards the group's size, so an empty body still states 4.
std::string Group(const std::string &id, const std::string &type, const std::string &body)
{
    return Chunk(id, type + body);
}

// An ID holds its four characters with the first in the highest byte, so writing it big-endian
// gives the text back.
std::string IdText(uint32_t id)
{
    return BigEndian(id);
}

// Only a view: the string must stay alive and unchanged for as long as the view is read.
std::span<const uint8_t> Bytes(const std::string &data)
{
    return {reinterpret_cast<const uint8_t *>(data.data()), data.size()};
}

// Opening is expected to succeed whatever the data holds, even when it is empty; damage shows up
// only in the parse that follows. The caller keeps the string alive beside the handle.
IffPtr OpenMemory(const std::string &data)
{
    IffPtr iff(AllocIFF());
    InitIFFasMemory(iff.get(), Bytes(data));
    EXPECT_EQ(OpenIFF(iff.get(), IFFF_READ), 0);
    return iff;
}

// Every step as one line: "enter ID TYPE size" or "leave ID", then the end.
std::string WalkSteps(IffHandle *iff)
{
    std::string log;
    // The bound turns a parser that never reaches an end into a "runaway" line instead of a
    // hanging test.
    for (int guard = 0; guard < 100; ++guard) {
        int32_t result = ParseIFF(iff, IFFPARSE_STEP);
        // On IFFERR_EOC the chunk being left is still the current one, which is how its ID can be
        // logged. After any other nonzero result the node is not touched.
        const ContextNode *node = CurrentChunk(iff);
        if (result == 0)
            log += "enter " + IdText(node->id) + " " + IdText(node->type) + " " + std::to_string(node->size) + "\n";
        else if (result == IFFERR_EOC)
            log += "leave " + IdText(node->id) + "\n";
        else
            return log + "end " + std::to_string(result) + "\n";
    }
    return log + "runaway\n";
}

TEST(IffParseTest, StepWalksEveryChunkInOrder)
{
    const std::string file =
        Group("FORM", "ABCD",
              Chunk("NAME", "hi") + Group("FORM", "SUB1", Chunk("DATA", "odd")) + Chunk("TAIL", "x"));
    IffPtr iff = OpenMemory(file);
    // The outer size is 4 for the type, 10 for NAME, 24 for the inner FORM and 10 for TAIL, 48 in
    // all. A data chunk reports the type of the group around it, so DATA is SUB1 while TAIL is
    // ABCD again.
    EXPECT_EQ(WalkSteps(iff.get()), R"(enter FORM ABCD 48
enter NAME ABCD 2
leave NAME
enter FORM SUB1 16
enter DATA SUB1 3
leave DATA
leave FORM
enter TAIL ABCD 1
leave TAIL
leave FORM
end -1
)");
}

TEST(IffParseTest, PropertiesAndCollectionsOfAPrefsFile)
{
    const uint32_t PREF = MakeId('P', 'R', 'E', 'F');
    const uint32_t AHIG = MakeId('A', 'H', 'I', 'G');
    const uint32_t AHIU = MakeId('A', 'H', 'I', 'U');
    // The explicit length keeps the leading zero bytes, at which a plain literal would end.
    const std::string unit0 = std::string("\0\0\0\2", 4) + BigEndian(0x0002000A);
    const std::string unit1 = std::string("\1\0\0\1", 4) + BigEndian(0x0002000B);
    const std::string file = Group("FORM", "PREF",
                                   Chunk("PRHD", std::string(6, '\0')) + Chunk("AHIG", "global") +
                                       Chunk("AHIU", unit0) + Chunk("AHIU", unit1));
    // The same bytes go through both kinds of source and must give the same results.
    for (bool fromFile : {false, true}) {
        testsupport::TempDir dir;
        std::FILE *stream = nullptr;
        IffPtr iff(AllocIFF());
        if (fromFile) {
            testsupport::WriteFile(dir / "ahi.prefs", file);
            stream = std::fopen((dir / "ahi.prefs").c_str(), "rb");
            ASSERT_NE(stream, nullptr);
            InitIFFasStdio(iff.get(), stream);
        } else {
            InitIFFasMemory(iff.get(), Bytes(file));
        }
        ASSERT_EQ(OpenIFF(iff.get(), IFFF_READ), 0);
        PropChunk(iff.get(), PREF, AHIG);
        CollectionChunk(iff.get(), PREF, AHIU);
        // Stops the scan as the FORM ends, while what was gathered inside it can still be looked
        // up; the next scan then runs to the end of the file.
        StopOnExit(iff.get(), PREF, ID_FORM);
        ASSERT_EQ(ParseIFF(iff.get(), IFFPARSE_SCAN), IFFERR_EOC);

        const StoredProperty *global = FindProp(iff.get(), PREF, AHIG);
        ASSERT_NE(global, nullptr);
        EXPECT_EQ(std::string(static_cast<const char *>(global->data), global->size), "global");
        // PRHD is in the stream but was never registered, so nothing was stored for it.
        EXPECT_EQ(FindProp(iff.get(), PREF, MakeId('P', 'R', 'H', 'D')), nullptr);

        std::vector<std::string> units;
        for (const CollectionItem *item = FindCollection(iff.get(), PREF, AHIU); item != nullptr; item = item->next)
            units.emplace_back(static_cast<const char *>(item->data), item->size);
        EXPECT_EQ(units, (std::vector<std::string>{unit1, unit0})); // the newest first

        EXPECT_EQ(ParseIFF(iff.get(), IFFPARSE_SCAN), IFFERR_EOF);
        // The handle goes before the stream it reads from; closing the stream is left to the test.
        iff.reset();
        if (stream != nullptr)
            std::fclose(stream);
    }
}

TEST(IffParseTest, StopChunkIsReadWithinItsSize)
{
    // A variable may share its name with the test macro, which expands only when a parenthesis
    // follows.
    const uint32_t TEST = MakeId('T', 'E', 'S', 'T');
    const uint32_t BODY = MakeId('B', 'O', 'D', 'Y');
    const std::string file =
        Group("FORM", "TEST", Chunk("HEAD", "h") + Chunk("BODY", "hello world") + Chunk("BODY", "two"));
    IffPtr iff = OpenMemory(file);
    StopChunk(iff.get(), TEST, BODY);
    std::vector<std::string> bodies;
    while (ParseIFF(iff.get(), IFFPARSE_SCAN) == 0) {
        const ContextNode *node = CurrentChunk(iff.get());
        ASSERT_EQ(node->id, BODY);
        std::string body;
        // Smaller than either body, so reads must carry on where the last one ended: "hello world"
        // comes as 4, 4 and 3 bytes, then 0. The pad byte is not handed out.
        char part[4];
        int32_t n;
        while ((n = ReadChunkBytes(iff.get(), part, sizeof part)) > 0)
            body.append(part, static_cast<size_t>(n));
        EXPECT_EQ(n, 0);
        bodies.push_back(body);
    }
    EXPECT_EQ(bodies, (std::vector<std::string>{"hello world", "two"}));
}

TEST(IffParseTest, PropertiesOfAListReachItsForms)
{
    const uint32_t ILBM = MakeId('I', 'L', 'B', 'M');
    const uint32_t BMHD = MakeId('B', 'M', 'H', 'D');
    // The first FORM has no BMHD and gets the one from the list's PROP; the second has its own,
    // which takes precedence. BMHD stands before BODY, so it is already stored when the scan stops
    // there.
    const std::string file =
        Group("LIST", "ILBM",
              Group("PROP", "ILBM", Chunk("BMHD", "shared")) +
                  Group("FORM", "ILBM", Chunk("BODY", "1")) +
                  Group("FORM", "ILBM", Chunk("BMHD", "own") + Chunk("BODY", "2")));
    IffPtr iff = OpenMemory(file);
    PropChunk(iff.get(), ILBM, BMHD);
    StopChunk(iff.get(), ILBM, MakeId('B', 'O', 'D', 'Y'));
    std::vector<std::string> seen;
    while (ParseIFF(iff.get(), IFFPARSE_SCAN) == 0) {
        const StoredProperty *prop = FindProp(iff.get(), ILBM, BMHD);
        ASSERT_NE(prop, nullptr);
        seen.emplace_back(static_cast<const char *>(prop->data), prop->size);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"shared", "own"}));
}

TEST(IffParseTest, DamagedStreamsAreRefused)
{
    // 24 bytes, of which the FORM states 16 after its 8-byte header; cutting two leaves 14 to fill
    // those 16.
    const std::string good = Group("FORM", "TEST", Chunk("DATA", "abcd"));
    const struct {
        const char *what;
        std::string data;
        int32_t result;
    } cases[] = {
        {"empty", "", IFFERR_NOTIFF},
        {"not IFF", "RIFF" + BigEndian(4) + "WAVE", IFFERR_NOTIFF},
        {"a data chunk at the top", Chunk("DATA", "ab"), IFFERR_NOTIFF},
        {"group larger than the stream", good.substr(0, good.size() - 2), IFFERR_MANGLED},
        {"chunk larger than its group",
         "FORM" + BigEndian(12) + "TEST" + "DATA" + BigEndian(100) + "abcd", IFFERR_MANGLED},
        {"huge stated sizes", "FORM" + BigEndian(0xFFFFFFF0) + "TEST" + "DATA" + BigEndian(0xFFFFFF00) + "ab",
         IFFERR_MANGLED},
        {"group too short for its type", "FORM" + BigEndian(2) + "TE", IFFERR_MANGLED},
        {"cut chunk header", "FORM" + BigEndian(10) + "TEST" + "DA\0\0\0\0", IFFERR_MANGLED},
    };
    for (const auto &c : cases) {
        IffPtr iff = OpenMemory(c.data);
        // With DATA registered, the parser has to take in its contents and not merely pass over
        // them.
        PropChunk(iff.get(), MakeId('T', 'E', 'S', 'T'), MakeId('D', 'A', 'T', 'A'));
        int32_t result = 0;
        // Scans until the first nonzero result, which is the one compared; the bound ends the loop
        // if none comes.
        for (int guard = 0; guard < 20 && result == 0; ++guard)
            result = ParseIFF(iff.get(), IFFPARSE_SCAN);
        EXPECT_EQ(result, c.result) << c.what;
    }
}

TEST(IffParseTest, UnopenedHandlesAreRefused)
{
    IffPtr iff(AllocIFF());
    // Without a source set, opening fails too, and a handle that is not open has no current chunk
    // and nothing to read.
    EXPECT_EQ(ParseIFF(iff.get(), IFFPARSE_SCAN), IFFERR_NOSCOPE);
    EXPECT_EQ(OpenIFF(iff.get(), IFFF_READ), IFFERR_NOSCOPE);
    EXPECT_EQ(CurrentChunk(iff.get()), nullptr);
    char byte;
    EXPECT_EQ(ReadChunkBytes(iff.get(), &byte, 1), IFFERR_NOSCOPE);
}

} // namespace
