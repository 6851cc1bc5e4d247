#include <tagwright/mem.h>
#include "h.263/bitstream.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "h.263/blockmask.h"
#include "h.263/planes.h"

namespace {

// A code table from its code texts in index order, closed by the entry
// without a code; each code's value and length come from its text.
template <size_t N>
constexpr std::array<VlcCode, N + 1> Codes(const char* const (&codes)[N]) {
    // The extra slot keeps the null code that ends a table and carries N as its index.
    std::array<VlcCode, N + 1> table{};
    for (size_t i = 0; i < N; i++) {
        uint32_t value = 0;
        int len = 0;
        // The text is read most significant bit first, so "0011" gives value 3 and length 4. The
        // length must be kept as well, because leading zeros vanish from the value.
        for (const char* p = codes[i]; *p; p++, len++) value = value << 1 | (*p != '0');
        table[i] = {codes[i], len, static_cast<int>(i), value};
    }
    table[N] = {nullptr, 0, static_cast<int>(N), 0};
    return table;
}

}  // namespace

namespace h263 {

extern constexpr std::array<VlcCode, 10> mcbpc_intra = Codes({
    "1", "001", "010", "011", "0001", "000001", "000010", "000011", "000000001"
});

// Rows in the standard's order: INTER, INTER+Q, INTER4V, INTRA, INTRA+Q, stuffing.
extern constexpr std::array<VlcCode, 22> mcbpc_inter = Codes({
    "1", "0011", "0010", "000101",
    "011", "0000111", "0000110", "000000101",
    "010", "0000101", "0000100", "00000101",
    "00011", "00000100", "00000011", "0000011",
    "000100", "000000100", "000000011", "000000010",
    "000000001"
});

// Index 15 has the shortest code, "11". Inter macroblocks look up the inverted pattern, so one
// without luma levels gets these two bits, as does an intra one with all four luma blocks coded.
extern constexpr std::array<VlcCode, 17> cbpy_codes = Codes({
    "0011", "00101", "00100", "1001", "00011", "0111", "000010", "1011", "00010", "000011", "0101", "1010",
    "0100", "1000", "0110", "11"
});

// Index 32 is a zero difference and costs one bit; its neighbours 31 and 33, half a pixel either
// way, cost three.
extern constexpr std::array<VlcCode, 65> mvd_codes = Codes({
    "0000000000101", "0000000000111", "000000000101", "000000000111", "000000001001", "000000001011",
    "000000001101", "000000001111", "00000001001", "00000001011", "00000001101", "00000001111", "00000010001",
    "00000010011", "00000010101", "00000010111", "00000011001", "00000011011", "00000011101", "00000011111",
    "00000100001", "00000100011", "0000010011", "0000010101", "0000010111", "00000111", "00001001", "00001011",
    "0000111", "00011", "0011", "011", "1", "010", "0010", "00010", "0000110", "00001010", "00001000",
    "00000110", "0000010110", "0000010100", "0000010010", "00000100010", "00000100000", "00000011110",
    "00000011100", "00000011010", "00000011000", "00000010110", "00000010100", "00000010010", "00000010000",
    "00000001110", "00000001100", "00000001010", "00000001000", "000000001110", "000000001100", "000000001010",
    "000000001000", "000000000110", "000000000100", "0000000000110"
});
// The sign is not part of these codes: a writer adds one bit after each, except after the escape
// at 102, whose level field is signed.
extern constexpr std::array<VlcCode, 104> tcoef_codes = Codes({
    "10", "1111", "010101", "0010111", "00011111", "000100101", "000100100", "0000100001", "0000100000",
    "00000000111", "00000000110", "00000100000", "110", "010100", "00011110", "0000001111", "00000100001",
    "000001010000", "1110", "00011101", "0000001110", "000001010001", "01101", "000100011", "0000001101",
    "01100", "000100010", "000001010010", "01011", "0000001100", "000001010011", "010011", "0000001011",
    "000001010100", "010010", "0000001010", "010001", "0000001001", "010000", "0000001000", "0010110",
    "000001010101", "0010101", "0010100", "00011100", "00011011", "000100001", "000100000", "000011111",
    "000011110", "000011101", "000011100", "000011011", "000011010", "00000100010", "00000100011",
    "000001010110", "000001010111", "0111", "000011001", "00000000101", "001111", "00000000100", "001110",
    "001101", "001100", "0010011", "0010010", "0010001", "0010000", "00011010", "00011001", "00011000",
    "00010111", "00010110", "00010101", "00010100", "00010011", "000011000", "000010111", "000010110",
    "000010101", "000010100", "000010011", "000010010", "000010001", "0000000111", "0000000110", "0000000101",
    "0000000100", "00000100100", "00000100101", "00000100110", "00000100111", "000001011000", "000001011001",
    "000001011010", "000001011011", "000001011100", "000001011101", "000001011110", "000001011111", "0000011"
});
// Entry i describes the event that tcoef_codes[i] stands for, so the two tables must keep the same
// order. Events with last = 1 start at index 58.
extern constexpr TcoefEntry tcoef_events[103] = {
    {0, 0, 0, 1}, {1, 0, 0, 2}, {2, 0, 0, 3}, {3, 0, 0, 4}, {4, 0, 0, 5}, {5, 0, 0, 6},
    {6, 0, 0, 7}, {7, 0, 0, 8}, {8, 0, 0, 9}, {9, 0, 0, 10}, {10, 0, 0, 11}, {11, 0, 0, 12},
    {12, 0, 1, 1}, {13, 0, 1, 2}, {14, 0, 1, 3}, {15, 0, 1, 4}, {16, 0, 1, 5}, {17, 0, 1, 6},
    {18, 0, 2, 1}, {19, 0, 2, 2}, {20, 0, 2, 3}, {21, 0, 2, 4}, {22, 0, 3, 1}, {23, 0, 3, 2},
    {24, 0, 3, 3}, {25, 0, 4, 1}, {26, 0, 4, 2}, {27, 0, 4, 3}, {28, 0, 5, 1}, {29, 0, 5, 2},
    {30, 0, 5, 3}, {31, 0, 6, 1}, {32, 0, 6, 2}, {33, 0, 6, 3}, {34, 0, 7, 1}, {35, 0, 7, 2},
    {36, 0, 8, 1}, {37, 0, 8, 2}, {38, 0, 9, 1}, {39, 0, 9, 2}, {40, 0, 10, 1}, {41, 0, 10, 2},
    {42, 0, 11, 1}, {43, 0, 12, 1}, {44, 0, 13, 1}, {45, 0, 14, 1}, {46, 0, 15, 1}, {47, 0, 16, 1},
    {48, 0, 17, 1}, {49, 0, 18, 1}, {50, 0, 19, 1}, {51, 0, 20, 1}, {52, 0, 21, 1}, {53, 0, 22, 1},
    {54, 0, 23, 1}, {55, 0, 24, 1}, {56, 0, 25, 1}, {57, 0, 26, 1}, {58, 1, 0, 1}, {59, 1, 0, 2},
    {60, 1, 0, 3}, {61, 1, 1, 1}, {62, 1, 1, 2}, {63, 1, 2, 1}, {64, 1, 3, 1}, {65, 1, 4, 1},
    {66, 1, 5, 1}, {67, 1, 6, 1}, {68, 1, 7, 1}, {69, 1, 8, 1}, {70, 1, 9, 1}, {71, 1, 10, 1},
    {72, 1, 11, 1}, {73, 1, 12, 1}, {74, 1, 13, 1}, {75, 1, 14, 1}, {76, 1, 15, 1}, {77, 1, 16, 1},
    {78, 1, 17, 1}, {79, 1, 18, 1}, {80, 1, 19, 1}, {81, 1, 20, 1}, {82, 1, 21, 1}, {83, 1, 22, 1},
    {84, 1, 23, 1}, {85, 1, 24, 1}, {86, 1, 25, 1}, {87, 1, 26, 1}, {88, 1, 27, 1}, {89, 1, 28, 1},
    {90, 1, 29, 1}, {91, 1, 30, 1}, {92, 1, 31, 1}, {93, 1, 32, 1}, {94, 1, 33, 1}, {95, 1, 34, 1},
    {96, 1, 35, 1}, {97, 1, 36, 1}, {98, 1, 37, 1}, {99, 1, 38, 1}, {100, 1, 39, 1}, {101, 1, 40, 1},
    {102, -1, -1, -1},
};

}  // namespace h263

namespace {

// The TCOEF code of (last, run, level) with room for its sign bit, as
// code << 5 | (length + 1), or 0 where the event needs an escape: one
// look-up serves both the count and the writing.
constexpr int kMaxRun = 40, kMaxLevel = 12;
struct EventCodes {
    uint16_t code[2][kMaxRun + 1][kMaxLevel + 1];
};
constexpr EventCodes MakeEventCodes() {
    EventCodes e{};
    // First entry in index order wins, so fill backwards.
    for (int i = 101; i >= 0; i--) {
        const VlcCode& c = tcoef_codes[static_cast<size_t>(i)];
        e.code[tcoef_events[i].last][tcoef_events[i].run][tcoef_events[i].level] =
            static_cast<uint16_t>(c.value << 5 | (c.len + 1));
    }
    return e;
}
constexpr EventCodes kEventCodes = MakeEventCodes();
constexpr bool CodesFitEventTable() {
    for (int i = 0; i < 102; i++)
        if (tcoef_codes[static_cast<size_t>(i)].value >= 1u << 11) return false;
    return true;
}
static_assert(CodesFitEventTable(), "every code value << 5 fits 16 bits");

inline int EventCode(int last, int run, int magnitude) {
    if (run > kMaxRun || magnitude > kMaxLevel) return 0;
    return kEventCodes.code[last][run][magnitude];
}

// ESCAPE, LAST, RUN and the level: 8 bits in version 0; in version 1 a flag
// and 7 bits, or 11 from magnitude 64 on.
constexpr int kEscapeBits = 7 + 1 + 6 + 8;
// Version 0 takes 22 bits. Version 1 takes 22 up to magnitude 63 and 26 from 64 on. The total
// includes the sign, so callers add no sign bit to it.
inline int EscapeBits(int magnitude, int wide) {
    return !wide ? kEscapeBits : 7 + 1 + 1 + 6 + (magnitude < 64 ? 7 : 11);
}

// The pending bits of a BitWriter: the top `count` bits of acc (fewer than
// eight between puts), and where the next whole byte goes.
struct BitCursor {
    uint64_t acc = 0;
    int count = 0;
    uint8_t* cur = nullptr;
    // `len` (at most 32) bits of a value with none above them. All eight bytes
    // of acc are stored and the cursor moves past the whole ones: no branch
    // on the bits' arrival, and the caller makes room for the eight.
    void put(uint32_t value, int len) {
        acc |= static_cast<uint64_t>(value) << (64 - count - len);
        count += len;
        const uint64_t bytes = __builtin_bswap64(acc);
        std::memcpy(cur, &bytes, 8);
        cur += count >> 3;
        acc <<= count & ~7;
        count &= 7;
    }
};

// Collects bits and appends them to the tag a buffer of bytes at a time,
// taking over a partly written last byte and leaving the last bits in one as
// SetBits would; flush() before the tag is touched in any other way.
struct BitWriter {
    Tag* tag;
    BitCursor c;
    int base = 0;  // written() less the bits now in the buffer and acc
    uint8_t buffer[512];

    explicit BitWriter(Tag* t) : tag(t) {
        c.cur = buffer;
        if (!t->writeBit) return;
        const int free = __builtin_ctz(t->writeBit) + 1;
        c.count = 8 - free;
        c.acc = static_cast<uint64_t>(t->data[t->length - 1] >> free) << (64 - c.count);
        base = -c.count;  // written before
        t->length--;
        t->writeBit = 0;
    }
    // Bits put through this writer.
    int written() const { return base + 8 * static_cast<int>(c.cur - buffer) + c.count; }
    // Room for `bytes` more whole bytes, and the eight a put stores.
    void reserve(int bytes) {
        if (c.cur + bytes + 8 > buffer + sizeof buffer) drain();
    }
    void put(uint32_t value, int len) {
        reserve(4);
        c.put(static_cast<uint32_t>(value & ((uint64_t{1} << len) - 1)), len);
    }
    int code(const VlcCode* table, int index) {
        put(table[index].value, table[index].len);
        return table[index].len;
    }
    void drain() {
        const int n = static_cast<int>(c.cur - buffer);
        if (n) SetBlock(tag, buffer, n);
        base += 8 * n;
        c.cur = buffer;
    }
    void flush() {
        drain();
        if (c.count > 0) {
            SetU8(tag, static_cast<uint8_t>(c.acc >> 56));
            tag->writeBit = static_cast<uint8_t>(0x80 >> c.count);
        }
        base += c.count;
        c.count = 0;
        c.acc = 0;
    }
};

// The non-zero levels from scan position `start` on.
inline uint64_t CodedMask(const int32_t* block, int start) { return NonZeroMask(block) & (~uint64_t{0} << start); }

// An escape as one word: ESCAPE, LAST, RUN and the level as EscapeBits
// counts them. A level beyond an 8-bit escape is clamped, and said so when
// `warn`, else marked in *clamped.
uint32_t EscapeWord(int isLast, int run, int level, int position, int wide, bool warn, bool* clamped) {
    const VlcCode& escape = tcoef_codes[102];
    const int magnitude = level < 0 ? -level : level;
    uint32_t value;
    int len;
    if (wide) {
        const int longForm = magnitude >= 64, bits = longForm ? 11 : 7;
        value = (escape.value << 8 | static_cast<uint32_t>(longForm << 7 | isLast << 6 | run)) << bits |
                (static_cast<uint32_t>(level) & ((1u << bits) - 1));
        len = 7 + 1 + 1 + 6 + bits;
    } else {
        if (level < -127 || level > 127) {
            if (warn) std::fprintf(swf_MessageStream(), "Warning: Overflow- Level %d at pos %d\n", level, position);
            *clamped = true;
            level = level < -127 ? -127 : 127;
        }
        value = (escape.value << 7 | static_cast<uint32_t>(isLast << 6 | run)) << 8 | (static_cast<uint32_t>(level) & 0xFF);
        len = kEscapeBits;
    }
    return value << 5 | static_cast<uint32_t>(len);
}

// The words of a block with levels `mask` (the DC aside); its bits.
int CodeWords(const int32_t* block, uint64_t mask, int intra, int wide, bool warn, BlockWords* words) {
    const int start = intra ? 1 : 0;
    uint32_t* out = words->word;
    int bits = 0;
    if (intra) {
        *out++ = (static_cast<uint32_t>(block[0]) & 0xFF) << 5 | 8;
        bits = 8;
    }
    mask &= ~uint64_t{0} << start;
    bool clamped = false;
    int next = start;  // the position after the previous event
    while (mask) {
        const int p = __builtin_ctzll(mask);
        mask &= mask - 1;
        const int isLast = mask == 0, run = p - next, level = block[p];
        next = p + 1;
        const int code = EventCode(isLast, run, level < 0 ? -level : level);
        // A code's value and sign bit, or the escape.
        const uint32_t word = code ? static_cast<uint32_t>((code & ~31) << 1 | (level < 0) << 5 | (code & 31))
                                   : EscapeWord(isLast, run, level, p, wide, warn, &clamped);
        *out++ = word;
        bits += static_cast<int>(word & 31);
    }
    words->count = clamped && !warn ? -1 : static_cast<int>(out - words->word);
    return bits;
}

void PutWords(BitWriter& w, const BlockWords& words) {
    w.reserve(4 * words.count);
    BitCursor c = w.c;  // a copy the compiler keeps in registers
    for (int i = 0; i < words.count; i++) c.put(words.word[i] >> 5, static_cast<int>(words.word[i] & 31));
    w.c = c;
}

// `levels` is the block's NonZeroMask.
int WriteBlock(BitWriter& w, const int32_t* block, uint64_t levels, int intra, int coded, int wide) {
    if (coded && !(levels & (~uint64_t{0} << (intra ? 1 : 0)))) {
        std::fprintf(swf_MessageStream(), "PutBlock: coded block without coefficients\n");
        std::abort();
    }
    BlockWords words;
    const int bits = CodeWords(block, coded ? levels : 0, intra, wide, true, &words);
    PutWords(w, words);
    return bits;
}

// A candidate's block as it was counted, or coded anew where its words
// could not stand for it.
void WriteCountedBlock(BitWriter& w, const BlockWords& words, const int32_t* block, uint64_t levels, int intra,
                       int coded, int wide) {
    if (words.count >= 0) PutWords(w, words);
    else WriteBlock(w, block, levels, intra, coded, wide);
}

// The choice between candidates rests on the counted bits, so a count that differs from the output
// stops the program.
void CheckWritten(const char* who, int written, int expected) {
    if (written == expected) return;
    std::fprintf(swf_MessageStream(), "%s: wrote %d bits, counted %d\n", who, written, expected);
    std::abort();
}

}  // namespace


// Writes straight from the text, one bit per call and with no accumulator, so it can be mixed
// freely with SetBits. The bits equal those of BitWriter::code, whose values derive from the same
// text.
int PutCode(Tag* tag, const VlcCode* table, int index) {
    const char* code = table[index].code;
    int n = 0;
    for (; code[n]; n++) SetBits(tag, code[n] != '0', 1);
    return n;
}

void PutPictureHeader(Tag* tag, int width, int height, int frame, int quant, int type) {
    if (quant < 1 || quant > 31) {
        std::fprintf(swf_MessageStream(), "PutPictureHeader: quantiser %d outside 1..31\n", quant);
        std::abort();
    }
    // Written before the BitWriter exists, so these 16 bits precede the start code.
    SetU16(tag, static_cast<uint16_t>(frame & 0xFFFF));
    BitWriter w(tag);
    w.put(1, 17);  // picture start code
    // Block writers must get the `wide` value that belongs to this quantiser, or the escapes would
    // not match the announced version.
    w.put(static_cast<uint32_t>(WideEscapes(quant)), 5);  // version
    w.put(static_cast<uint32_t>(frame & 0xFF), 8);
    struct Size {
        int width, height, code;
    };
    static constexpr Size kSizes[] = {{352, 288, 2}, {176, 144, 3}, {128, 96, 4}, {320, 240, 5}, {160, 120, 6}};
    // Code 0 means two 8-bit sizes follow, code 1 two 16-bit ones, and a listed size replaces
    // either. So 200x100 sends code 0, 640x480 sends code 1, and 320x240 sends code 5 with no
    // sizes.
    int code = width <= 255 && height <= 255 ? 0 : 1;
    for (const Size& s : kSizes)
        if (s.width == width && s.height == height) code = s.code;
    w.put(static_cast<uint32_t>(code), 3);
    if (code == 0) {
        w.put(static_cast<uint32_t>(width), 8);
        w.put(static_cast<uint32_t>(height), 8);
    } else if (code == 1) {
        w.put(static_cast<uint32_t>(width), 16);
        w.put(static_cast<uint32_t>(height), 16);
    }
    w.put(static_cast<uint32_t>(type), 2);
    w.put(0, 1);  // deblocking
    w.put(static_cast<uint32_t>(quant), 5);
    w.put(0, 1);  // extra information
    w.flush();
}

int HasCoefficients(const int32_t* block, int intra) { return CodedMask(block, intra ? 1 : 0) != 0; }

// The first luma block takes the highest bit: levels in the first and fourth only give cbpy 8 + 1
// = 9. In cbpc the block at 256 counts 2 and the one at 320 counts 1.
void ComputeCodedPattern(const int32_t* levels, int* cbpy, int* cbpc, int intra) {
    int y = 0;
    for (int b = 0; b < 4; b++) y |= HasCoefficients(levels + b * 64, intra) << (3 - b);
    *cbpy = y;
    *cbpc = 2 * HasCoefficients(levels + 256, intra) + HasCoefficients(levels + 320, intra);
}

void PatternOfMasks(const uint64_t* masks, int intra, int* cbpy, int* cbpc) {
    const uint64_t counted = intra ? ~uint64_t{1} : ~uint64_t{0};
    int y = 0;
    for (int b = 0; b < 4; b++) y |= ((masks[b] & counted) != 0) << (3 - b);
    *cbpy = y;
    *cbpc = 2 * ((masks[4] & counted) != 0) + ((masks[5] & counted) != 0);
}

int CountBlockBitsMasked(const int32_t* block, uint64_t mask, int intra, int wide) {
    const int start = intra ? 1 : 0;
    int bits = intra ? 8 : 0;
    mask &= ~uint64_t{0} << start;
    int next = start;
    while (mask) {
        const int p = __builtin_ctzll(mask);
        mask &= mask - 1;
        const int level = block[p];
        const int magnitude = level < 0 ? -level : level;
        const int code = EventCode(mask == 0, p - next, magnitude);
        bits += code ? code & 31 : EscapeBits(magnitude, wide);
        next = p + 1;
    }
    return bits;
}

int CodeBlockWords(const int32_t* block, uint64_t mask, int intra, int wide, BlockWords* words) {
    return CodeWords(block, mask, intra, wide, false, words);
}

int CountBlockBits(const int32_t* block, int intra, int wide) {
    return CountBlockBitsMasked(block, NonZeroMask(block), intra, wide);
}

int PutBlock(Tag* tag, const int32_t* block, int intra, int coded, int wide) {
    BitWriter w(tag);
    const int bits = WriteBlock(w, block, NonZeroMask(block), intra, coded, wide);
    w.flush();
    return bits;
}

int MvdIndex(int vector, int predictor) {
    if (vector < -32 || vector > 31 || predictor < -32 || predictor > 31) {
        std::fprintf(swf_MessageStream(), "MvdIndex: vector %d or predictor %d outside -32..31\n", vector, predictor);
        std::abort();
    }
    // The sum lies in -31..95, so a single wrap by 64 is enough. Vector 31 with predictor -32
    // gives 95, hence 31, the index of difference -1, which is 63 modulo 64.
    int d = vector - predictor + 32;
    if (d > 63) d -= 64;
    if (d < 0) d += 64;
    return d;
}

namespace {

// The six counted blocks of a macroblock of pattern (cbpy, cbpc).
void WriteBlocks(BitWriter& w, const BlockWords* words, const int32_t* coef, const uint64_t* masks, int intra,
                 int cbpy, int cbpc, int wide) {
    for (int b = 0; b < 6; b++) {
        const int coded = b < 4 ? cbpy >> (3 - b) & 1 : b == 4 ? cbpc >> 1 : cbpc & 1;
        WriteCountedBlock(w, words[b], coef + b * 64, masks[b], intra, coded, wide);
    }
}

}  // namespace

int PutIntraMacroblock(VideoStream* stream, Tag* tag, const IntraMacroblockData* data, const uint8_t* pixels) {
    int cbpy, cbpc;
    PatternOfMasks(data->masks, 1, &cbpy, &cbpc);
    BitWriter w(tag);
    if (!data->iframe) w.put(0, 1);
    w.code(data->mcbpc, cbpc);
    w.code(cbpy_codes.data(), cbpy);
    WriteBlocks(w, data->words, data->coef, data->masks, 1, cbpy, cbpc, WideEscapes(stream->quant));
    w.flush();
    if (pixels) CopyPixels(stream, stream->curpic, pixels, data->x, data->y);
    else StoreMacroblock(stream, stream->curpic, data->recon, data->x, data->y);
    CheckWritten("PutIntraMacroblock", w.written(), data->bits);
    return w.written();
}

int PutInterMacroblock(VideoStream* stream, Tag* tag, const InterMacroblockData* data, const uint8_t* pixels) {
    int cbpy, cbpc;
    PatternOfMasks(data->masks, 0, &cbpy, &cbpc);
    BitWriter w(tag);
    w.put(0, 1);
    w.code(mcbpc_inter.data(), cbpc);
    w.code(cbpy_codes.data(), cbpy ^ 15);
    w.code(mvd_codes.data(), data->mvdx);
    w.code(mvd_codes.data(), data->mvdy);
    WriteBlocks(w, data->words, data->coef, data->masks, 0, cbpy, cbpc, WideEscapes(stream->quant));
    w.flush();
    const int i = data->x + data->y * stream->bbx;
    stream->mvx[i] = data->movex;
    stream->mvy[i] = data->movey;
    CopyPixels(stream, stream->curpic, pixels, data->x, data->y);
    CheckWritten("PutInterMacroblock", w.written(), data->bits);
    return w.written();
}
