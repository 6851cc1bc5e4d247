// Bitstream coding of the video encoder: picture header, macroblock and block
// layers of the SWF format's H.263 variant, and the bit counts the coding
// decisions need. Codes are written most significant bit first through
// SetBits; the picture starts on a byte boundary after its 16-bit frame number.
#pragma once

#include <array>
#include <cstdint>

#include <tagwright/h.263/swfvideo.h>
#include <tagwright/tag.h>

// One variable-length code. `code` is the text of '0' and '1' characters;
// `value` holds the same bits as a number for the fast writer. A table is
// indexed by `index` and ends with an entry whose code is null.
struct VlcCode {
    const char* code;
    int len;
    int index;
    uint32_t value;
};

// One TCOEF event; level is a magnitude.
struct TcoefEntry {
    int index;
    int last;
    int run;
    int level;
};

// The tables in a namespace, so that their names are C++ ones: a plain name
// would be a global C name of the installed static library, free to clash
// with one of its caller's.
namespace h263 {
extern const std::array<VlcCode, 10> mcbpc_intra;   // index CBPC; 8 = stuffing
extern const std::array<VlcCode, 22> mcbpc_inter;   // CBPC for inter, 12 + CBPC for intra; 20 = stuffing
extern const std::array<VlcCode, 17> cbpy_codes;    // the intra pattern (inter macroblocks: CBPY XOR 15)
extern const std::array<VlcCode, 65> mvd_codes;     // difference in half pixels + 32, modulo 64
extern const std::array<VlcCode, 104> tcoef_codes;  // TCOEF index; 102 = ESCAPE
extern const TcoefEntry tcoef_events[103];
}  // namespace h263
using h263::cbpy_codes;
using h263::mcbpc_inter;
using h263::mcbpc_intra;
using h263::mvd_codes;
using h263::tcoef_codes;
using h263::tcoef_events;

// A block layer as the words that write it: each its bits << 5 | their
// count, the intra DC first. Count -1 where the words cannot stand for the
// block (a level beyond an 8-bit escape, clamped with a warning only as it
// is written).
struct BlockWords {
    uint32_t word[64];
    int count;
};

// A macroblock coded intra. mcbpc: mcbpc_intra in an intra picture,
// mcbpc_inter + 12 in a predicted one.
struct IntraMacroblockData {
    int32_t coef[384];   // levels, scan order
    int32_t recon[384];  // reconstruction, natural order, not yet clamped to 0..255
    uint64_t masks[6];   // each block's NonZeroMask of coef
    BlockWords words[6];  // each block as counted
    int bits;            // what PutIntraMacroblock will write
    int x, y;
    const VlcCode* mcbpc;
    int iframe;  // 1: no COD bit
};

struct InterMacroblockData {
    int32_t coef[384];
    int32_t predict[384];  // motion-compensated prediction, natural order
    int32_t recon[384];    // the residual the levels rebuild, where some level is not zero
    uint64_t masks[6];    // each block's NonZeroMask of coef
    BlockWords words[6];  // each block as counted (count 0: not coded)
    int mvdx, mvdy;       // mvd_codes indices
    int movex, movey;  // the vector, half pixels, -32..31
    int bits;          // 65535 until the candidate is complete
    int x, y;
};

// Pictures at quantisers below 8, the only ones whose levels can pass 127
// (transform.h), are written as format version 1, whose escape carries a
// 7-bit level (-63..63) or an 11-bit one behind a flag bit; decoders read it
// as the SWF format's second H.263 version. Other pictures keep version 0,
// whose escape level has 8 bits, and keep their bytes. `wide` below: 1 for
// a version-1 picture.
inline int WideEscapes(int quant) { return quant < 8; }

// Writes entry `index` of a table; returns its length.
int PutCode(Tag* tag, const VlcCode* table, int index);
// Frame number (16 bits, byte-aligned) and picture header; type 0 intra, 1
// predicted; the version follows WideEscapes(quant).
void PutPictureHeader(Tag* tag, int width, int height, int frame, int quant, int type);
// 1 when some level from scan position (intra ? 1 : 0) on is non-zero.
int HasCoefficients(const int32_t* block, int intra);
void ComputeCodedPattern(const int32_t* levels, int* cbpy, int* cbpc, int intra);
// The same pattern from the blocks' NonZeroMasks (blockmask.h).
void PatternOfMasks(const uint64_t* masks, int intra, int* cbpy, int* cbpc);
// Bits PutBlock writes for the block with the pattern bit HasCoefficients gives it.
int CountBlockBits(const int32_t* block, int intra, int wide = 0);
// CountBlockBits given the block's NonZeroMask (blockmask.h).
int CountBlockBitsMasked(const int32_t* block, uint64_t mask, int intra, int wide = 0);
// CountBlockBitsMasked, keeping the block's words.
int CodeBlockWords(const int32_t* block, uint64_t mask, int intra, int wide, BlockWords* words);
// One block layer; returns its bit count.
int PutBlock(Tag* tag, const int32_t* block, int intra, int coded, int wide = 0);
// mvd_codes index of one vector component (both in -32..31).
int MvdIndex(int vector, int predictor);
// Write one macroblock, store its reconstruction into curpic, return the bits
// written. `pixels`, where given, is that reconstruction laid out already
// (LayOutMacroblock), copied in place of storing recon.
int PutIntraMacroblock(VideoStream* stream, Tag* tag, const IntraMacroblockData* data,
                       const uint8_t* pixels = nullptr);
// `pixels` is the reconstruction laid out as 16 rows of 48 plane bytes
// (LayOutMacroblock), copied into curpic.
int PutInterMacroblock(VideoStream* stream, Tag* tag, const InterMacroblockData* data, const uint8_t* pixels);
