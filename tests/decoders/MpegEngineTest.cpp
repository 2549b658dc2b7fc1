// Stage tests of the MPEG engine: what encoders cannot make (intensity
// stereo, mixed blocks, overrunning quadruples, free format, bad frames)
// and the engine's own rules (header search, reservoir, output skip,
// equaliser), against the formulas of the standard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "MpegTestSupport.h"
#include "player/decoders/MpegEngineInternal.h"
#include "player/decoders/MpegTables.h"
#include "tests/support/RequiredTools.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace mpegtest;

// Drives the engine one stage at a time and then as a whole, comparing the results with literal
// values or with reference formulas in double precision. Input comes from memory through Bytes,
// whose pos shows how much the engine has consumed. Stage tests take a fresh state from NewEngine,
// write its fields directly and call one stage, so the fields an earlier stage would have left
// must be set first. Stream tests fill an EngineJob and call EngineDecode. The engine is handed
// the address of a Bytes, which must therefore outlive the decoding.
struct Bytes {
    std::string data;
    size_t pos = 0;
    static long Read(void* context, uint8_t* buffer, long n) {
        auto* b = static_cast<Bytes*>(context);
        // A request beyond the end is cut to what is left: with 3 bytes remaining and n = 10 it
        // returns 3, and the next call returns 0, which is how the engine learns that the input is
        // over.
        size_t take = std::min(size_t(n), b->data.size() - b->pos);
        std::memcpy(buffer, b->data.data() + b->pos, take);
        b->pos += take;
        return long(take);
    }
};

// Order matters here: the state is initialised, then given its input, then reset, so a test starts
// with nothing consumed. The checks are EXPECT because ASSERT needs a function that returns void.
EngineStatePtr NewEngine(Bytes& in) {
    EngineStatePtr e = EngineCreate();
    EXPECT_TRUE(e && EngineInit(*e));
    EngineSetInput(*e, {Bytes::Read, &in});
    EngineReset(*e, 0, 0);
    return e;
}

// Built byte by byte so that zero bytes survive; constructing the string from a plain literal
// would stop at the first one.
std::string Hex(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(char(b));
    return s;
}

// ------------------------------------------------------------ header search

struct HeaderCase {
    const char* name;
    std::string bytes;
    EngineCode code;
    size_t consumed;  // input position after the search
    // Compared only when the header is accepted, as the other outcomes give no header to rely on.
    int mpeg25;
};

TEST(MpegEngineHeader, SearchTable) {
    const std::string l3 = Hex({0xFF, 0xFB, 0x90, 0x64});  // MPEG-1 L3 128 kbps 44.1 kHz joint
    const HeaderCase cases[] = {
        {"clean", l3, EngineCode::Accepted, 4, 0},
        {"junk first", std::string("ID3junk\0\0", 9) + l3, EngineCode::Accepted, 9 + 4, 0},
        {"0xFF run never layer I", std::string(64, '\xFF'), EngineCode::EndOfData, 64, 0},
        {"0xFF run then header", std::string(7, '\xFF') + l3, EngineCode::Accepted, 7 + 4, 0},
        {"layer I", Hex({0xFF, 0xFE, 0x90, 0x00}), EngineCode::LayerOne, 4, 0},
        {"free format", Hex({0xFF, 0xFB, 0x00, 0x00}), EngineCode::FreeFormat, 4, 0},
        {"MPEG 2.5", Hex({0xFF, 0xE3, 0x18, 0xC4}), EngineCode::Accepted, 4, 1},
        {"reserved version", Hex({0xFF, 0xEB, 0x90, 0x64}), EngineCode::EndOfData, 4, 0},
        {"bitrate 15", Hex({0xFF, 0xFB, 0xF0, 0x64}), EngineCode::EndOfData, 4, 0},
        {"rate 3", Hex({0xFF, 0xFB, 0x9C, 0x64}), EngineCode::EndOfData, 4, 0},
        {"end mid-header", Hex({0x00, 0xFF, 0xFB}), EngineCode::EndOfData, 3, 0},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes in{c.bytes};
        EngineStatePtr e = NewEngine(in);
        FrameHeader h;
        // The search has to slide by single bytes. With seven 0xFF before a header, dropping four
        // bytes at a time would swallow the header's own 0xFF as byte 8 and miss it; the right
        // answer has consumed exactly 7 + 4 bytes.
        EXPECT_EQ(EngineFindHeader(*e, h), c.code);
        // The position also proves that there is no read-ahead: an accepted header leaves the
        // input at the first byte after its four.
        EXPECT_EQ(in.pos, c.consumed);
        if (c.code == EngineCode::Accepted) {
            EXPECT_EQ(h.mpeg25, c.mpeg25);
        }
    }
}

TEST(MpegEngineHeader, FrameLengths) {
    struct Case {
        std::string bytes;
        int length;
    };
    // Lengths round down before the padding byte is added: 144000 x 128 / 44100 = 417.96 gives
    // 417, and 418 with padding. Layer III at the lower sampling rates uses 72000 in place of
    // 144000, hence 72 bytes for 8 kbps at 8 kHz.
    const Case cases[] = {
        {Hex({0xFF, 0xFB, 0x90, 0x64}), 417},  // MPEG-1 L3 128 kbps 44.1 kHz
        {Hex({0xFF, 0xFB, 0x92, 0x64}), 418},  // padded
        {Hex({0xFF, 0xF3, 0x84, 0xC4}), 192},  // MPEG-2 L3 64 kbps 24 kHz: 72000 x 64 / 24000
        {Hex({0xFF, 0xF5, 0x84, 0xC4}), 384},  // MPEG-2 L2 64 kbps 24 kHz: 144000 x 64 / 24000
        {Hex({0xFF, 0xE3, 0x18, 0xC4}), 72},   // MPEG 2.5 L3 8 kbps 8 kHz
    };
    for (const Case& c : cases) {
        Bytes in{c.bytes};
        EngineStatePtr e = NewEngine(in);
        FrameHeader h;
        ASSERT_EQ(EngineFindHeader(*e, h), EngineCode::Accepted);
        EXPECT_EQ(FrameHeaderBytes(h), c.length);
    }
}

// ------------------------------------------------------------ reservoir

TEST(MpegEngineReservoir, ReadsAcrossTheWrapMatchAFlatCopy) {
    // Fills that end c = 0..4 bytes past byte 4095, then a normal fill; a
    // read straddling the wrap must see the bytes that were written.
    for (int c = 0; c <= 4; ++c) {
        SCOPED_TRACE(c);
        // Seeding with c keeps a failure repeatable while each overhang gets different data.
        std::mt19937 rng(c);
        std::string data(8192, '\0');
        for (char& ch : data) ch = char(rng());
        Bytes in{data};
        EngineStatePtr e = NewEngine(in);
        std::string flat;  // every byte in write order
        // 3796 bytes, so that the second fill of 300 + c ends at 4096 + c: exactly at the end of
        // the circular buffer for c = 0, and up to four bytes beyond it for c = 4.
        int first = 4096 - 300;
        ASSERT_EQ(ReservoirFill(*e, first), 0);
        flat += data.substr(0, size_t(first));
        ASSERT_EQ(ReservoirFill(*e, 300 + c), 0);
        flat += data.substr(size_t(first), size_t(300 + c));
        // This fill begins c bytes into the buffer again. It must not disturb the c bytes that the
        // previous fill carried over the end.
        ASSERT_EQ(ReservoirFill(*e, 400), 0);
        flat += data.substr(size_t(first + 300 + c), 400);
        // Read 200 bits starting at byte 4090 of the circular buffer, which is
        // flat position 4090 as well.
        e->reservoir.read = 4090 * 8;
        // Steps of seven bits hit changing alignments within a byte. The read at bit 42 is the one
        // that straddles the wrap: it takes the last six bits of byte 4095 and the first bit of
        // byte 4096.
        for (int bit = 0; bit < 200; bit += 7) {
            uint32_t got = ReservoirGetBits(*e, 7);
            uint32_t want = 0;
            for (int k = 0; k < 7; ++k) {
                // Absolute bit number in the flat copy; bits are taken from the top of each byte
                // down, so bit 0 of a byte is its 0x80.
                int b = 4090 * 8 + bit + k;
                want = (want << 1) | ((uint8_t(flat[size_t(b / 8)]) >> (7 - b % 8)) & 1);
            }
            ASSERT_EQ(got, want) << "bit " << bit;
        }
    }
}

TEST(MpegEngineReservoir, RefusesAFillPastTheOverflowArea) {
    Bytes in{std::string(10000, 'x')};
    EngineStatePtr e = NewEngine(in);
    EXPECT_EQ(ReservoirFill(*e, 6144), 1);
    // The refusal comes before any input is taken, so a caller still finds the stream where it
    // was.
    EXPECT_EQ(in.pos, 0u);
    EXPECT_EQ(ReservoirFill(*e, 10), 0);
    Bytes shortIn{"abc"};
    EngineSetInput(*e, {Bytes::Read, &shortIn});
    // Input that runs dry during a fill has a code of its own, 48, distinct from the 1 of a
    // refused size. Here only 3 of 10 bytes exist.
    EXPECT_EQ(ReservoirFill(*e, 10), 48);
}

// ------------------------------------------------------------ synthesis

TEST(MpegEngineSynthesis, MatchesTheDirectIsoSynthesis) {
    for (EnginePath path : EnginePaths()) {
        SCOPED_TRACE(EnginePathName(path));
        EnginePathScope scope(path);
        Bytes in;
        EngineStatePtr e = NewEngine(in);
        e->channels = 1;
        // The same seed for each path gives them identical subband samples, so a failure on one
        // path alone points at that path.
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> dist(-0.5, 0.5);
        std::vector<double> v(1024, 0.0);  // the standard's V vector, newest first
        double worst = 0;
        // V spans 16 slots of 64 values and a granule has 18 slots, so several granules are needed
        // to check that the engine carries its history from one call to the next.
        for (int granule = 0; granule < 4; ++granule) {
            float in32[18][32];
            for (auto& slot : in32)
                for (float& x : slot) x = float(dist(rng));
            SynthPolyphase(*e, 0, in32);
            for (int slot = 0; slot < 18; ++slot) {
                // The older 15 slots move up before the new one is written at the front. The
                // ranges overlap, which is why this is memmove and not memcpy.
                std::memmove(v.data() + 64, v.data(), sizeof(double) * 960);
                for (int i = 0; i < 64; ++i) {
                    double s = 0;
                    // The matrixing step of the standard: 32 subband samples become 64 new V
                    // values.
                    for (int k = 0; k < 32; ++k) s += std::cos((16 + i) * (2 * k + 1) * M_PI / 64) * in32[slot][k];
                    v[size_t(i)] = s;
                }
                for (int j = 0; j < 32; ++j) {
                    double out = 0;
                    for (int i = 0; i < 8; ++i) {
                        // The two lines fold the standard's U vector into the windowed sum. For i
                        // = 1 and j = 0 they use V[128] with window value 64 and V[224] with
                        // window value 96.
                        out += v[size_t(i * 128 + j)] * kMpegSynthWindow[i * 64 + j];
                        out += v[size_t(i * 128 + 96 + j)] * kMpegSynthWindow[i * 64 + 32 + j];
                    }
                    // The engine's float output is already scaled for 16-bit samples, so the scale
                    // is divided out before comparing with the formula.
                    double got = e->pcmFloat[0][slot * 32 + j] / double(kEngineOutputScale);
                    worst = std::max(worst, std::fabs(got - out));
                }
            }
        }
        EXPECT_LT(worst, 2e-6);
    }
}

// Mono and interleaved stereo, on every path, with the values spread over
// the granule so that vector bodies and their scalar tails both see them.
TEST(MpegEngineSynthesis, TruncatesTowardZeroAndClips) {
    const float values[] = {1.9f,  -1.9f, 32766.99f, 40000.0f, -32768.5f, -99999.0f, 0.49f,
                            -0.49f, NAN,   -INFINITY, INFINITY, 32767.0f,  -32768.0f, -0.0f};
    // Matched to values by index. NaN becomes 0, infinities clip like large numbers, and 32766.99
    // stays 32766 because the fraction is cut, not rounded.
    const int16_t want[] = {1, -1, 32766, 32767, -32768, -32768, 0, 0, 0, -32768, 32767, 32767, -32768, 0};
    for (EnginePath path : EnginePaths()) {
        for (int channels : {1, 2}) {
            for (int skip : {0, 3}) {
                SCOPED_TRACE(std::string(EnginePathName(path)) + " channels " + std::to_string(channels) +
                             " skip " + std::to_string(skip));
                EnginePathScope scope(path);
                Bytes in;
                EngineStatePtr e = NewEngine(in);
                e->channels = channels;
                e->outputSkip = skip;
                // Prefilled with 7, a value that appears nowhere in want, so a sample that was
                // never written fails the comparison.
                std::vector<int16_t> out(576 * 2, 7);
                e->out = out.data();
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 576; ++i) {
                        const size_t k = size_t(i * 5 + c * 3) % std::size(values);
                        e->pcmFloat[c][i] = values[k];
                    }
                EmitGranule(*e);
                for (int i = skip; i < 576; ++i)
                    for (int c = 0; c < channels; ++c) {
                        const size_t k = size_t(i * 5 + c * 3) % std::size(values);
                        ASSERT_EQ(out[size_t((i - skip) * channels + c)], want[k]) << i << " " << c;
                    }
                // outCount is in bytes, not samples: 573 lines in stereo are 573 x 2 x 2 = 2292.
                EXPECT_EQ(e->outCount, uint32_t((576 - skip) * channels * 2));
            }
        }
    }
}

// ------------------------------------------------------------ layer III stages

FrameHeader JointHeader(int version, int modeExtension) {
    FrameHeader h;
    // 1 selects MPEG-1 and 0 MPEG-2, which decides the set of intensity formulas L3Stereo applies.
    h.versionId = version;
    h.layerCode = 1;
    h.rateIndex = 0;
    h.mode = 1;
    // Bit 0 turns on intensity stereo and bit 1 middle/side, so 3 asks for both. The field counts
    // only in joint stereo, hence mode 1 above.
    h.modeExtension = modeExtension;
    return h;
}

// Left lines all 1.0; right coded up to line `rightLines`, with the
// non-zero counts the Huffman stage would leave.
void FillStereo(EngineState& e, int rightLines) {
    for (int i = 0; i < 576; ++i) {
        e.xr[0][i] = 1.0f;
        // The two channels differ in level so that sum and difference, or a plain copy, can be
        // told apart afterwards.
        e.xr[1][i] = i < rightLines ? 0.5f : 0.0f;
        e.huff[0][i] = 1;
        e.huff[1][i] = i < rightLines ? 1 : 0;
    }
    e.nonzero[0] = 576;
    e.nonzero[1] = rightLines;
}

TEST(MpegEngineStereo, Mpeg1IntensityPositions) {
    Bytes in;
    EngineStatePtr e = NewEngine(in);
    e->channels = 2;
    L3GranuleChannel gc;
    FrameHeader h = JointHeader(1, 1);
    L3BandList bands;
    L3BuildBands(h, gc, bands);
    for (int pos = 0; pos <= 7; ++pos) {
        SCOPED_TRACE(pos);
        // Refilled for each position because L3Stereo changes the lines in place.
        FillStereo(*e, 0);  // right all zero: every band intensity coded
        // The positions travel in the right channel's scale factors, one byte for each of the long
        // bands 0 to 20.
        std::memset(e->scaleLong[1], pos, 21);
        L3Stereo(*e, h, gc, bands);
        if (pos == 7) {  // illegal: left and right stay as they are
            EXPECT_FLOAT_EQ(e->xr[0][0], 1.0f);
            EXPECT_FLOAT_EQ(e->xr[1][0], 0.0f);
            continue;
        }
        double ratio = std::tan(pos * M_PI / 12);
        // The right channel's share of the signal. Position 3 has tan = 1 and splits it evenly;
        // position 0 gives everything to the right. Position 6 is set by hand because tan(90
        // degrees) has no finite value.
        double kr = pos == 6 ? 0.0 : 1.0 / (1.0 + ratio);
        EXPECT_NEAR(e->xr[0][10], 1.0 - kr, 1e-6);
        EXPECT_NEAR(e->xr[1][10], kr, 1e-6);
        // band 21 carries no position of its own: position 0
        EXPECT_NEAR(e->xr[0][575], 0.0, 1e-6);
        EXPECT_NEAR(e->xr[1][575], 1.0, 1e-6);
    }
}

TEST(MpegEngineStereo, IntensityStartsAfterTheRightChannelsLastValue) {
    Bytes in;
    EngineStatePtr e = NewEngine(in);
    e->channels = 2;
    L3GranuleChannel gc;
    L3BandList bands;
    for (int ext : {1, 3}) {
        SCOPED_TRACE(ext);
        FrameHeader h = JointHeader(1, ext);
        L3BuildBands(h, gc, bands);
        FillStereo(*e, 10);  // last value in long band 2 (lines 8..11 at 44.1 kHz)
        std::memset(e->scaleLong[1], 6, 21);  // position 6: all to the left
        L3Stereo(*e, h, gc, bands);
        const float m = 1.0f, s = 0.5f;
        if (ext == 3) {  // below the bound: middle/side
            EXPECT_NEAR(e->xr[0][4], (m + s) / std::sqrt(2.0f), 1e-6);
            EXPECT_NEAR(e->xr[1][4], (m - s) / std::sqrt(2.0f), 1e-6);
        } else {
            // Without the middle/side bit the lines under the bound must pass through untouched.
            EXPECT_FLOAT_EQ(e->xr[0][4], m);
            EXPECT_FLOAT_EQ(e->xr[1][4], s);
        }
        EXPECT_FLOAT_EQ(e->xr[0][12], 1.0f);  // band 3: intensity, position 6
        EXPECT_FLOAT_EQ(e->xr[1][12], 0.0f);
    }
}

TEST(MpegEngineStereo, MiddleSideOnly) {
    Bytes in;
    EngineStatePtr e = NewEngine(in);
    e->channels = 2;
    L3GranuleChannel gc;
    L3BandList bands;
    FrameHeader h = JointHeader(1, 2);
    L3BuildBands(h, gc, bands);
    FillStereo(*e, 0);
    L3Stereo(*e, h, gc, bands);
    EXPECT_NEAR(e->xr[0][300], 1.0 / std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(e->xr[1][300], 1.0 / std::sqrt(2.0), 1e-6);
}

TEST(MpegEngineStereo, Mpeg2IntensityOddAndEvenPositions) {
    Bytes in;
    EngineStatePtr e = NewEngine(in);
    e->channels = 2;
    L3GranuleChannel gc;
    L3BandList bands;
    FrameHeader h = JointHeader(0, 1);
    L3BuildBands(h, gc, bands);
    struct Case {
        int scale, pos;
        double left, right;
    };
    // Odd positions weaken the left channel and even ones the right; position 0 leaves both at
    // full level. The scale flag doubles the exponent per step: position 4 is 2^(-4/8) with scale
    // 0 but 2^(-4/4) = 0.5 with scale 1.
    const Case cases[] = {
        {0, 0, 1.0, 1.0},
        {0, 1, std::pow(2.0, -0.25), 1.0},
        {0, 2, 1.0, std::pow(2.0, -0.25)},
        {1, 3, std::pow(2.0, -1.0), 1.0},  // scale 1, odd: left x 2^(-(pos+1)/4)
        {1, 4, 1.0, std::pow(2.0, -1.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        FillStereo(*e, 0);
        e->isScale = c.scale;
        std::memset(e->scaleLong[1], c.pos, 21);
        // The illegal position of each band. 7 is outside the cases above, so all of them count as
        // legal.
        std::memset(e->isLimitLong, 7, 21);
        L3Stereo(*e, h, gc, bands);
        EXPECT_NEAR(e->xr[0][20], c.left, 1e-6);
        EXPECT_NEAR(e->xr[1][20], c.right, 1e-6);
    }
    // A position equal to the band's largest value is illegal.
    FillStereo(*e, 0);
    // 3 was legal in the table above and turns illegal only because the limit is now 3 too. The
    // lines must then keep their values, with the right channel still zero.
    std::memset(e->scaleLong[1], 3, 21);
    std::memset(e->isLimitLong, 3, 21);
    L3Stereo(*e, h, gc, bands);
    EXPECT_FLOAT_EQ(e->xr[0][20], 1.0f);
    EXPECT_FLOAT_EQ(e->xr[1][20], 0.0f);
}

TEST(MpegEngineLayer3, ShortAndMixedBlocksGetNoAntialias) {
    Bytes in;
    EngineStatePtr e = NewEngine(in);
    for (int mixed : {0, 1}) {
        L3GranuleChannel gc;
        gc.windowSwitching = 1;
        gc.blockType = 2;
        gc.mixedBlock = mixed;
        for (int i = 0; i < 576; ++i) e->xr[0][i] = float(i % 7);
        e->transformCount[0] = 32;
        float before[576];
        std::memcpy(before, e->xr[0], sizeof before);
        L3Antialias(*e, 0, gc);
        // Compared bit for bit: not even a multiplication that should cancel out is allowed.
        EXPECT_EQ(std::memcmp(before, e->xr[0], sizeof before), 0);
    }
    L3GranuleChannel longBlock;
    L3Antialias(*e, 0, longBlock);
    EXPECT_NE(e->xr[0][17], float(17 % 7));
}

// The IMDCT of one subband against the standard's formula and windows.
std::vector<double> ReferenceImdct(const float* x, int type) {
    // Entries 0 to 17 belong to the current granule and 18 to 35 to the overlap for the next one.
    std::vector<double> out(36, 0.0);
    if (type == 2) {
        // Three 12-point transforms laid 6 samples apart, at 6..17, 12..23 and 18..29, and added
        // where they overlap; the first and last six outputs stay zero. The input is expected
        // grouped by window, six lines each.
        for (int w = 0; w < 3; ++w)
            for (int i = 0; i < 12; ++i) {
                double s = 0;
                for (int k = 0; k < 6; ++k) s += x[6 * w + k] * std::cos(M_PI / 24 * (2 * i + 7) * (2 * k + 1));
                out[size_t(6 + 6 * w + i)] += s * std::sin(M_PI / 12 * (i + 0.5));
            }
        return out;
    }
    for (int i = 0; i < 36; ++i) {
        double s = 0;
        for (int k = 0; k < 18; ++k) s += x[k] * std::cos(M_PI / 72 * (2 * i + 19) * (2 * k + 1));
        double w = std::sin(M_PI / 36 * (i + 0.5));
        // Start window: the long rising half, then flat for 18..23, a short falling slope for
        // 24..29 and zero after that. Type 3 is the same shape reversed in time.
        if (type == 1) w = i < 18 ? w : i < 24 ? 1 : i < 30 ? std::sin(M_PI / 12 * (i - 18 + 0.5)) : 0;
        if (type == 3) w = i < 6 ? 0 : i < 12 ? std::sin(M_PI / 12 * (i - 6 + 0.5)) : i < 18 ? 1 : w;
        out[size_t(i)] = s * w;
    }
    return out;
}

TEST(MpegEngineLayer3, ImdctPerBlockTypeAndMixedBlocks) {
    struct Case {
        int blockType, mixed;
    };
    // Block type 2 comes twice, since only a mixed block gives the lowest two subbands a different
    // transform.
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{3, 0}, Case{2, 0}, Case{2, 1}}) {
        SCOPED_TRACE(c.blockType * 10 + c.mixed);
        Bytes in;
        EngineStatePtr e = NewEngine(in);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> dist(-1, 1);
        for (float& x : e->xr[0]) x = dist(rng);
        L3GranuleChannel gc;
        gc.windowSwitching = c.blockType != 0;
        gc.blockType = c.blockType;
        gc.mixedBlock = c.mixed;
        e->transformCount[0] = 32;
        L3Imdct(*e, 0, gc);  // first half plus an empty overlap
        // Subbands 0 and 1 cover the long part of a mixed block, 2 and 5 the short part. Each pair
        // also has an even and an odd one for the sign rule below.
        for (int sb : {0, 1, 2, 5}) {
            int type = (c.mixed && sb < 2) ? 0 : c.blockType;
            // Computed from xr after the call, so the check relies on L3Imdct leaving its input
            // lines unchanged.
            std::vector<double> ref = ReferenceImdct(e->xr[0] + 18 * sb, type);
            for (int i = 0; i < 18; ++i) {
                // Odd samples of odd subbands change sign, the frequency inversion the synthesis
                // filter needs. The overlap is compared without it, so the sign must be applied
                // after the overlap is added, not before it is stored.
                double want = (sb & 1) && (i & 1) ? -ref[size_t(i)] : ref[size_t(i)];
                ASSERT_NEAR(e->imdctOut[i][sb], want, 2e-5) << "sb " << sb << " i " << i;
                ASSERT_NEAR(e->overlap[0][i][sb], ref[size_t(18 + i)], 2e-5);
            }
        }
    }
}

// Writes bits MSB first into the reservoir at bit 0.
struct BitWriter {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(64, 0);
    int pos = 0;
    // Only one bits are written, as the buffer starts out zeroed; zeros just advance pos. At pos
    // 8, Put(0b1110, 4) makes byte 1 equal to 0xE0. There is no bounds check, so a test must stay
    // within 64 bytes.
    void Put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i, ++pos)
            if ((value >> i) & 1) bytes[size_t(pos / 8)] |= uint8_t(0x80 >> (pos % 8));
    }
};

TEST(MpegEngineLayer3, Count1QuadrupleOverrunningThePartIsKept) {
    Bytes in;
    EngineStatePtr e = NewEngine(in);
    e->header = JointHeader(1, 0);
    // count1 table B: 4-bit codes (1111 = 0000 inverted), a sign per non-zero.
    BitWriter w;
    w.Put(0b0000, 4);  // v w x y = 1 1 1 1
    w.Put(0b0000, 4);  // four positive signs
    w.Put(0b1110, 4);  // 0 0 0 1
    w.Put(0b1, 1);     // negative
    std::memcpy(e->reservoir.bytes, w.bytes.data(), w.bytes.size());
    // The bytes were placed without ReservoirFill, so the copy of the buffer's head behind its end
    // has to be made by hand.
    std::memcpy(e->reservoir.bytes + kReservoirSize, e->reservoir.bytes, kReservoirMirror);
    e->reservoir.read = 0;
    L3GranuleChannel gc;
    gc.count1Table = 1;
    gc.part23Length = 10;  // the second quadruple starts at bit 8 and ends at 13
    int nonzero = L3Huffman(*e, 0, gc, 0);
    EXPECT_EQ(nonzero, 8);
    const int want[8] = {1, 1, 1, 1, 0, 0, 0, -1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(e->huff[0][i], want[i]) << i;
    EXPECT_EQ(e->reservoir.read, 10u);  // set back to the granule's last bit
}

TEST(MpegEngineLayer3, BigValuesPastTheSpectrumStopAtLine576) {
    Bytes in;
    EngineStatePtr e = NewEngine(in);
    e->header = JointHeader(1, 0);
    std::memset(e->reservoir.bytes, 0xFF, sizeof e->reservoir.bytes);
    L3GranuleChannel gc;
    // 511 pairs would be 1022 lines. The 288 pairs that fit take one bit each, far below the 4000
    // bits allowed, so it is the end of the spectrum that stops the loop and not the bit count.
    gc.bigValues = 511;
    gc.tableSelect[0] = gc.tableSelect[1] = gc.tableSelect[2] = 1;  // "1" codes (0,0)
    gc.part23Length = 4000;
    EXPECT_EQ(L3Huffman(*e, 0, gc, 0), 576);
}

// ------------------------------------------------------------ whole streams

std::vector<std::string> SplitFrames(const std::string& bytes) {
    std::vector<std::string> frames;
    size_t pos = 0;
    FrameHeader h;
    while (pos + 4 <= bytes.size()) {
        size_t offset = 0;
        std::string rest = bytes.substr(pos);
        // The offset skips whatever precedes the header, so the returned strings start directly
        // with a sync.
        if (!FirstHeader(rest, h, &offset)) break;
        size_t len = size_t(FrameHeaderBytes(h));
        // A last frame that is cut short is dropped; callers can count on whole frames.
        if (pos + offset + len > bytes.size()) break;
        frames.push_back(bytes.substr(pos + offset, len));
        pos += offset + len;
    }
    return frames;
}

TEST(MpegEngineDecode, OutputSkipAndRepeatableInit) {
    ASSERT_FALSE(FixtureDir().empty());
    const std::string bytes = testsupport::ReadFile(Fixture("l3-stereo-128.mp3"));
    Decoded plain = EngineDecodeBytes(bytes, 0);
    Decoded delayed = EngineDecodeBytes(bytes, 576);
    ASSERT_GT(plain.pcm.size(), 100000u);
    // delay 576 drops 1104 samples per channel, 576 more than delay 0
    ASSERT_EQ(plain.pcm.size() - delayed.pcm.size(), 576u * 2);
    // A longer delay may only remove samples from the front. The remaining ones must match
    // exactly, not just in number.
    EXPECT_TRUE(std::equal(delayed.pcm.begin(), delayed.pcm.end(), plain.pcm.begin() + 576 * 2));
    // The skip shortens the PCM but not the tap, so their difference per channel is the skip
    // itself.
    EXPECT_EQ(plain.tap.size() / 2 - plain.pcm.size() / 2, size_t(kEngineStartSkip));
    // A second run (tables built once, a new state) gives the same samples.
    Decoded again = EngineDecodeBytes(bytes, 0);
    EXPECT_EQ(again.pcm, plain.pcm);
}

TEST(MpegEngineDecode, ChannelChangeIsABadFrameThatDropsTheCallsOutput) {
    const auto stereo = SplitFrames(testsupport::ReadFile(Fixture("l2-stereo-128.mp2")));
    const auto mono = SplitFrames(testsupport::ReadFile(Fixture("l2-mono48-32.mp2")));
    ASSERT_GT(stereo.size(), 30u);
    ASSERT_GT(mono.size(), 30u);
    Bytes in;
    for (int i = 0; i < 6; ++i) in.data += stereo[size_t(i)];
    // One mono frame among stereo ones: a valid header, but its channel count contradicts the
    // job's trackChannels.
    in.data += mono[0];
    for (int i = 6; i < 8; ++i) in.data += stereo[size_t(i)];
    EngineStatePtr e = NewEngine(in);
    std::vector<int16_t> out(20 * 1152 * 2);
    EngineJob job;
    job.output = out.data();
    // A layer II frame fills two granules, so 40 granules are the 20 frames the output buffer has
    // room for.
    job.granulesPerBlock = 40;
    job.blocks = 1;
    job.trackLayer = 2;
    job.trackChannels = 2;
    uint32_t bytes = EngineDecode(*e, job);
    // Only the two frames after the bad one are left.
    EXPECT_EQ(bytes, 2u * 1152 * 2 * 2);
    EXPECT_TRUE(EngineAtEnd(*e));

    // More than ten bad frames in one call end the track.
    Bytes bad;
    for (int i = 0; i < 12; ++i) bad.data += mono[size_t(i)];
    for (int i = 0; i < 4; ++i) bad.data += stereo[size_t(i)];
    EngineSetInput(*e, {Bytes::Read, &bad});
    // The first part left this engine at its end, so it needs the new input and then a reset
    // before it can decode again.
    EngineReset(*e, 0, 0);
    job.granulesPerBlock = 4;  // two frames per block, two blocks
    job.blocks = 2;
    bytes = EngineDecode(*e, job);
    EXPECT_TRUE(EngineAtEnd(*e));
    EXPECT_LT(bad.pos, bad.data.size());  // it stopped before the stereo frames ran out
}

TEST(MpegEngineDecode, TruncatedLayer2FrameIsBadThenEnd) {
    const auto frames = SplitFrames(testsupport::ReadFile(Fixture("l2-stereo-128.mp2")));
    Bytes in;
    for (int i = 0; i < 4; ++i) in.data += frames[size_t(i)];
    // The header is complete and valid but the body stops after 100 bytes, so the fault shows up
    // only while the frame is being read.
    in.data += frames[4].substr(0, 100);
    EngineStatePtr e = NewEngine(in);
    std::vector<int16_t> out(10 * 1152 * 2);
    EngineJob job;
    job.output = out.data();
    job.granulesPerBlock = 20;
    job.blocks = 1;
    job.trackLayer = 2;
    job.trackChannels = 2;
    // Four whole frames were decoded in this same call, yet the result is 0: the drop covers the
    // call, not just the broken frame.
    EXPECT_EQ(EngineDecode(*e, job), 0u);  // the short body dropped the call's output
    EXPECT_TRUE(EngineAtEnd(*e));
}

TEST(MpegEngineDecode, FreeFormatFramesAreSkippedAsBad) {
    const std::string dir = FixtureDir();
    ASSERT_FALSE(dir.empty());
    testsupport::TempDir tmp;
    const std::string out = tmp / "free.mp2";
    // 100 kbps is not one of the standard layer II bit rates, so the stream cannot state it in the
    // header's bit rate field.
    std::string cmd = "twolame --quiet --freeformat -b 100 '" + Fixture("sweep48-mono.wav") + "' '" + out +
                      "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        TARNVALE_MISSING(testsupport::FindOnPath("twolame").empty() ? "twolame (not on PATH)"
                                                                     : "twolame's free format");
    Bytes in{testsupport::ReadFile(out)};
    EngineStatePtr e = NewEngine(in);
    std::vector<int16_t> pcm(40 * 1152 * 2);
    EngineJob job;
    job.output = pcm.data();
    job.granulesPerBlock = 80;
    job.blocks = 1;
    job.trackLayer = 2;
    job.trackChannels = 1;
    EXPECT_EQ(EngineDecode(*e, job), 0u);
    EXPECT_TRUE(EngineAtEnd(*e));
}

TEST(MpegEngineDecode, DamagedBytesEndCleanly) {
    std::string bytes = testsupport::ReadFile(Fixture("l3-music-vbr.mp3"));
    std::mt19937 rng(11);
    // Overwrites single bytes and keeps the length, so damage falls on headers, side information
    // and sample data alike.
    for (int i = 0; i < 400; ++i) bytes[rng() % bytes.size()] = char(rng());
    Decoded d = EngineDecodeBytes(bytes, 0, 7);
    EXPECT_TRUE(d.ended);
    std::string random(20000, '\0');
    for (char& c : random) c = char(rng());
    // A valid header goes in front so that decoding starts on a frame and then runs into noise.
    random.insert(0, Hex({0xFF, 0xFB, 0x90, 0x64}));
    d = EngineDecodeBytes(random, 0, 3);
    EXPECT_TRUE(d.ended);
}

// ------------------------------------------------------------ analyser sums

// Each block's accumulators hold the magnitudes of its frames' values only:
// for layer II subbands 0..15 of 36 samples each in subband order, for
// layer III the last granule's lines; one channel gives the right the
// left's values.
TEST(MpegEngineDecode, AccumulatorsHoldTheBlocksMagnitudes) {
    for (const char* file : {"l2-stereo-128.mp2", "l2-mono48-32.mp2", "l3-stereo-128.mp3", "l3-mono-64.mp3"}) {
        SCOPED_TRACE(file);
        const std::string bytes = testsupport::ReadFile(Fixture(file));
        FrameHeader h;
        size_t offset = 0;
        ASSERT_TRUE(FirstHeader(bytes, h, &offset));
        // Starts reading at the first header, past anything that comes before it.
        Bytes in{bytes, offset};
        EngineStatePtr e = NewEngine(in);
        std::vector<int16_t> out(1152 * 2);
        std::vector<float> acc(1152);
        EngineJob job;
        job.output = out.data();
        job.granulesPerBlock = 2;  // one frame per block
        job.blocks = 1;
        job.leftAccumulator = acc.data();
        job.rightAccumulator = acc.data() + 576;
        // The header's layer code counts downwards: code 1 is layer III and code 2 is layer II.
        job.trackLayer = 4 - h.layerCode;
        job.trackChannels = h.mode == 3 ? 1 : 2;
        const int channels = job.trackChannels;
        double total = 0;
        for (int call = 0; call < 40; ++call) {
            (void)EngineDecode(*e, job);
            ASSERT_FALSE(EngineAtEnd(*e));
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 576; ++i) {
                    const int source = channels == 2 ? ch : 0;
                    // The accumulator runs through one subband after another, 36 samples each: i =
                    // 40 is sample 4 of subband 1. That is why 576 values cover just 16 subbands.
                    const float want = job.trackLayer == 2 ? std::fabs(e->l2Samples[source][i % 36][i / 36])
                                                           : std::fabs(e->xr[source][i]);
                    // Exact equality on each of the 40 calls also shows that a block starts from
                    // zero; sums carried over from the block before would be too large.
                    ASSERT_EQ(acc[size_t(ch * 576 + i)], want) << "call " << call << " channel " << ch << " line " << i;
                    total += want;
                }
        }
        // Guards against a silent decode, where zeros would match zeros all the way through.
        EXPECT_GT(total, 0.0);
    }
}

// ------------------------------------------------------------ equaliser

std::vector<int16_t> DecodeWithGains(const std::string& bytes, const float* gains) {
    FrameHeader h;
    size_t offset = 0;
    EXPECT_TRUE(FirstHeader(bytes, h, &offset));
    Bytes in{bytes, offset};
    EngineStatePtr e = NewEngine(in);
    std::vector<int16_t> all, out(10 * 1152 * 2);
    std::vector<float> acc(1152);
    EngineJob job;
    job.output = out.data();
    job.granulesPerBlock = 20;
    job.blocks = 1;
    job.leftAccumulator = acc.data();
    job.rightAccumulator = acc.data() + 576;
    // A null pointer switches the equaliser off, which gives the baseline that the flat gains are
    // held against.
    job.leftGains = job.rightGains = gains;
    job.trackLayer = 4 - h.layerCode;
    job.trackChannels = h.mode == 3 ? 1 : 2;
    // The call that reaches the end can still return samples, so its output is stored before the
    // end is tested. n is in bytes, hence n / 2 samples.
    do {
        uint32_t n = EngineDecode(*e, job);
        all.insert(all.end(), out.begin(), out.begin() + n / 2);
    } while (!EngineAtEnd(*e));
    return all;
}

TEST(MpegEngineEqualiser, FlatGainsAreBitIdenticalAndDoubleGainsDouble) {
    for (const char* file : {"l3-stereo-128.mp3", "l2-stereo-128.mp2"}) {
        SCOPED_TRACE(file);
        const std::string bytes = testsupport::ReadFile(Fixture(file));
        std::vector<float> flat(576, 1.0f), twice(576, 2.0f);
        std::vector<int16_t> off = DecodeWithGains(bytes, nullptr);
        std::vector<int16_t> unity = DecodeWithGains(bytes, flat.data());
        std::vector<int16_t> doubled = DecodeWithGains(bytes, twice.data());
        ASSERT_EQ(off, unity);
        ASSERT_EQ(off.size(), doubled.size());
        long worst = 0;
        // Samples of 16000 and above are left out because twice their value could clip. Truncation
        // alone accounts for a difference of 1: 100.9 gives 100, but doubled it gives 201.
        for (size_t i = 0; i < off.size(); ++i)
            if (std::abs(off[i]) < 16000) worst = std::max(worst, std::labs(long(doubled[i]) - 2 * off[i]));
        EXPECT_LE(worst, 3);
    }
}

TEST(MpegEngineEqualiser, Layer2UsesTheGainOfLine13TimesSubband) {
    Bytes in;
    EngineStatePtr e = NewEngine(in);
    e->channels = 2;
    std::vector<float> gains(576, 1.0f);
    gains[13] = 3.0f;  // subband 1
    gains[18] = 5.0f;  // the first line of subband 1, not used
    e->leftGains = e->rightGains = gains.data();
    for (auto& ch : e->l2Samples)
        for (auto& sample : ch)
            for (float& s : sample) s = 1.0f;
    EngineEqualize(*e, 2);
    EXPECT_FLOAT_EQ(e->l2Samples[0][0][1], 3.0f);
    EXPECT_FLOAT_EQ(e->l2Samples[1][35][1], 3.0f);
    EXPECT_FLOAT_EQ(e->l2Samples[0][0][0], 1.0f);
    e->leftGains = nullptr;
    EngineEqualize(*e, 2);
    // Still 3 and not 9: without left gains the left channel is not multiplied again.
    EXPECT_FLOAT_EQ(e->l2Samples[0][0][1], 3.0f);
}

// ------------------------------------------------------------ layer II tables

TEST(MpegEngineLayer2, TableChoice) {
    struct Case {
        int rateIndex, bitrateIndex, mode;
        // Zero subbands marks a combination the standard forbids; the table number then has no
        // meaning and is not checked.
        int subbands, table;
    };
    // The choice depends on the bit rate per channel and on the sampling rate. At 48 kHz even 192
    // kbps per channel stays with 27 subbands, while 96 at 44.1 kHz already gets 30.
    const Case cases[] = {
        {1, 1, 3, 8, 2},    // 48 kHz mono 32 kbps: B.2c
        {2, 2, 3, 12, 3},   // 32 kHz mono 48 kbps: B.2d
        {0, 8, 0, 27, 0},   // 44.1 kHz stereo 128 (64 per channel): B.2a
        {0, 10, 0, 30, 1},  // 44.1 kHz stereo 192 (96 per channel): B.2b
        {1, 14, 0, 27, 0},  // 48 kHz stereo 384 (192 per channel): B.2a
        {0, 13, 3, 0, 0},   // 44.1 kHz mono 320: not allowed, silence
    };
    for (const Case& c : cases) {
        FrameHeader h;
        h.versionId = 1;
        h.layerCode = 2;
        h.rateIndex = c.rateIndex;
        h.bitrateIndex = c.bitrateIndex;
        h.mode = c.mode;
        int table = -1;
        EXPECT_EQ(L2ChooseTable(h, c.mode == 3 ? 1 : 2, &table), c.subbands);
        if (c.subbands) {
            EXPECT_EQ(table, c.table);
        }
    }
    // The low sampling rates of MPEG-2 have a single layer II table of their own, number 4 with 30
    // subbands.
    FrameHeader lsf;
    lsf.versionId = 0;
    lsf.layerCode = 2;
    lsf.bitrateIndex = 8;
    int table = -1;
    EXPECT_EQ(L2ChooseTable(lsf, 2, &table), 30);
    EXPECT_EQ(table, 4);
}

TEST(MpegEngineInit, FailureLeavesNoBlocks) {
    EngineStatePtr e = EngineCreate();
    {
        // Lives only inside these braces, so the second EngineInit below can get its memory. That
        // call also shows that a failed state can be initialised again.
        NoExecMemoryScope noMemory;
        EXPECT_FALSE(EngineInit(*e));
    }
    EXPECT_EQ(EngineAnalysisWindow(*e), nullptr);
    EXPECT_EQ(EngineWorkBlock(*e, 1), nullptr);
    ASSERT_TRUE(EngineInit(*e));
    const float* w = EngineAnalysisWindow(*e);
    ASSERT_NE(w, nullptr);
    // The ends of a four-term cosine window. At 0 all cosines are 1 and the terms alternate in
    // sign, giving -0.00277; at the middle, 512, they all add up to 0.99495.
    EXPECT_NEAR(w[0], 0.40217 - 0.49703 + 0.09392 - 0.00183, 1e-6);
    EXPECT_NEAR(w[512], 0.40217 + 0.49703 + 0.09392 + 0.00183, 1e-5);
    EngineFree(*e);
    // Freed twice on purpose: the second call finds the blocks already gone and must do nothing.
    EngineFree(*e);
    EXPECT_EQ(EngineAnalysisWindow(*e), nullptr);
}

}  // namespace
