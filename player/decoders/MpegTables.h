// Large constant tables of the MPEG engine, generated into MpegTables.cpp by
// tools/MakeMpegTables.py. Only the engine and its tests include this.
#pragma once

#include <cstdint>

// One Huffman code as lookup tables inside kMpegHuffLookup: the root table
// at offset is indexed by the next rootBits bits. rootBits 0 is table 0,
// which codes nothing and always gives (0, 0).
struct MpegHuffTable {
    uint16_t offset;
    uint8_t rootBits;
    uint8_t linbits;
};

extern const int16_t kMpegHuffLookup[3290];
// Big-value tables 0..31 by table_select.
extern const MpegHuffTable kMpegHuffTables[32];
// count1 tables A and B; values are the flags v, w, x, y in bits 3..0.
extern const MpegHuffTable kMpegCount1Tables[2];
// The synthesis window D[i] of ISO/IEC 11172-3, unscaled.
extern const float kMpegSynthWindow[512];
