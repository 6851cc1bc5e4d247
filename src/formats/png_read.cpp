// PNG decoder of pixelreel.
#include "formats/png_read.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <tagwright/mem.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/movie.h>

namespace {

// A bitmap tag stores width and height as 16-bit numbers.
constexpr uint32_t kMaxSide = 65535;
// Deflate cannot expand data by more than about 1032:1; a header that promises
// more rows than its IDAT data could inflate to is refused before any buffer
// is sized by it.
constexpr uint64_t kMaxInflateRatio = 1032;

uint32_t BigU32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct FreeDeleter {
    void operator()(void* p) const { free(p); }
};
template <typename T>
using Buffer = std::unique_ptr<T[], FreeDeleter>;

// Bytes left between the position and the end of a regular file; a very
// large number when the size cannot be told.
uint64_t BytesLeft(FILE* f) {
    struct stat st;
    long pos = ftell(f);
    if (pos < 0 || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return UINT64_MAX;
    return st.st_size > pos ? uint64_t(st.st_size - pos) : 0;
}

// What ReadChunkHead found at the position.
enum class Head {
    kWhole,    // length and type read; data and CRC are in the file
    kNone,     // end of file: not one byte of a head
    kCutHead,  // end of file inside the 8-byte head
    kCut,      // length and type read; data and CRC run past the end of the
               // file, or the length exceeds the format's 2^31 - 1
};

// Length and type of the next chunk. Only kWhole lets the caller read the
// chunk, so that no length from the file sizes a buffer beyond the file.
Head ReadChunkHead(FILE* f, char type[4], uint32_t* length) {
    uint8_t head[8];
    const size_t got = fread(head, 1, 8, f);
    if (got == 0) return Head::kNone;
    if (got != 8) return Head::kCutHead;
    *length = BigU32(head);
    memcpy(type, head + 4, 4);
    return *length <= 0x7FFFFFFF && uint64_t(*length) + 4 <= BytesLeft(f) ? Head::kWhole : Head::kCut;
}

bool SkipBytes(FILE* f, uint32_t n) { return fseek(f, long(n), SEEK_CUR) == 0; }

bool TypeIs(const char type[4], const char* name) { return memcmp(type, name, 4) == 0; }

bool TypeIsNoCase(const char type[4], const char* name) {
    for (int i = 0; i < 4; i++)
        if (tolower(static_cast<unsigned char>(type[i])) != tolower(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// --- row filters -----------------------------------------------------------
//
// The true-colour rows are worked on as one 32-bit word per pixel in the
// memory order of Rgba (alpha, red, green, blue); the byte lanes never carry
// into each other, so the channel order does not matter to the arithmetic.

inline uint32_t Load32(const void* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline void Store32(void* p, uint32_t v) { memcpy(p, &v, 4); }

// Lane-wise sum modulo 256.
inline uint32_t Add8(uint32_t x, uint32_t y) {
    return ((x & 0x7F7F7F7Fu) + (y & 0x7F7F7F7Fu)) ^ ((x ^ y) & 0x80808080u);
}
// Lane-wise floor((x + y) / 2), the sum taken in full width.
inline uint32_t Avg8(uint32_t x, uint32_t y) { return (x & y) + (((x ^ y) & 0xFEFEFEFEu) >> 1); }

inline int PaethByte(int a, int b, int c) {
    int pa = abs(b - c), pb = abs(a - c), pc = abs(a + b - 2 * c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// PNG's r, g, b, a bytes as an Rgba word: a, r, g, b in memory.
inline uint32_t RgbaWord(const uint8_t* s) {
    uint32_t v = Load32(s);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return v << 8 | v >> 24;
#else
    return v >> 8 | v << 24;
#endif
}
inline uint32_t RgbWord(const uint8_t* s) {
    uint8_t b[4] = {0, s[0], s[1], s[2]};
    return Load32(b);
}
// The alpha lane (first byte in memory) set to 255.
inline uint32_t Opaque(uint32_t v) {
    uint8_t b[4];
    memcpy(b, &v, 4);
    b[0] = 255;
    return Load32(b);
}

// Paeth over the four lanes of a pixel; `left` runs along the row.
template <typename Fetch, typename Finish>
void PaethPixels(const uint8_t* src, const Rgba* prev, Rgba* out, int width, int step, Fetch fetch,
                 Finish finish) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;  // left and upper left, one 16-bit lane per channel
    for (int x = 0; x < width; x++, src += step) {
        __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(Load32(prev + x))), zero);
        __m128i pa = _mm_sub_epi16(b, c);  // p - a
        __m128i pb = _mm_sub_epi16(a, c);  // p - b
        __m128i pc = _mm_add_epi16(pa, pb);
        pa = _mm_max_epi16(pa, _mm_sub_epi16(zero, pa));
        pb = _mm_max_epi16(pb, _mm_sub_epi16(zero, pb));
        pc = _mm_max_epi16(pc, _mm_sub_epi16(zero, pc));
        // a when pa <= pb and pa <= pc, else b when pb <= pc, else c.
        __m128i useA = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)),
                                        _mm_set1_epi16(-1));
        __m128i useB = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), _mm_set1_epi16(-1));
        __m128i pred = _mm_or_si128(_mm_and_si128(useB, b), _mm_andnot_si128(useB, c));
        pred = _mm_or_si128(_mm_and_si128(useA, a), _mm_andnot_si128(useA, pred));
        __m128i s = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(fetch(src))), zero);
        __m128i r = _mm_and_si128(_mm_add_epi16(s, pred), _mm_set1_epi16(0xFF));
        uint32_t v = finish(uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(r, zero))));
        Store32(out + x, v);
        a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), zero);
        c = b;
    }
#else
    uint8_t a[4] = {}, c[4] = {};
    for (int x = 0; x < width; x++, src += step) {
        uint8_t b[4], s[4], r[4];
        Store32(b, Load32(prev + x));
        Store32(s, fetch(src));
        for (int k = 0; k < 4; k++) r[k] = uint8_t(s[k] + PaethByte(a[k], b[k], c[k]));
        uint32_t v = finish(Load32(r));
        Store32(out + x, v);
        Store32(a, v);
        memcpy(c, b, 4);
    }
#endif
}

template <typename Fetch, typename Finish>
int UnfilterWords(int filter, const uint8_t* src, const Rgba* prev, Rgba* out, int width, int step,
                  Fetch fetch, Finish finish) {
    uint32_t left = 0;
    switch (filter) {
    case 0:
        for (int x = 0; x < width; x++, src += step) Store32(out + x, finish(fetch(src)));
        return 0;
    case 1:
        for (int x = 0; x < width; x++, src += step) Store32(out + x, left = finish(Add8(fetch(src), left)));
        return 0;
    case 2:
        for (int x = 0; x < width; x++, src += step)
            Store32(out + x, finish(Add8(fetch(src), Load32(prev + x))));
        return 0;
    case 3:
        for (int x = 0; x < width; x++, src += step)
            Store32(out + x, left = finish(Add8(fetch(src), Avg8(left, Load32(prev + x)))));
        return 0;
    case 4:
        PaethPixels(src, prev, out, width, step, fetch, finish);
        return 0;
    default:
        return -1;
    }
}

// Byte rows with `bpp` bytes between a byte and its left neighbour: the bytes
// of a pixel, 1 for samples below 8 bits, up to 8 for 16-bit RGBA.
int UnfilterBytes(int filter, const uint8_t* src, const uint8_t* prev, uint8_t* out, int count, int bpp) {
    int i = 0;
    switch (filter) {
    case 0:
        memcpy(out, src, size_t(count));
        return 0;
    case 1:
        for (; i < count && i < bpp; i++) out[i] = src[i];
        for (; i < count; i++) out[i] = uint8_t(src[i] + out[i - bpp]);
        return 0;
    case 2:
        for (; i < count; i++) out[i] = uint8_t(src[i] + prev[i]);
        return 0;
    case 3:
        for (; i < count && i < bpp; i++) out[i] = uint8_t(src[i] + (prev[i] >> 1));
        for (; i < count; i++) out[i] = uint8_t(src[i] + ((out[i - bpp] + prev[i]) >> 1));
        return 0;
    case 4:
        for (; i < count && i < bpp; i++) out[i] = uint8_t(src[i] + prev[i]);
        for (; i < count; i++) out[i] = uint8_t(src[i] + PaethByte(out[i - bpp], prev[i], prev[i - bpp]));
        return 0;
    default:
        return -1;
    }
}

// value * alpha / 255, truncated; the multiply-shift is exact for products
// up to 65535.
inline uint8_t Premultiply(unsigned value, unsigned alpha) { return uint8_t((value * alpha * 0x8081u) >> 23); }

PngResult Fail(PngFault* fault, PngResult code, uint32_t a = 0, uint32_t b = 0) {
    if (fault) *fault = PngFault{code, {a, b}};
    return code;
}

bool Tracing(const PngLog& log) { return log.verbose >= 2 && log.trace; }

// How the conversion walk ended; the rule is stated in png.h ("Where the file
// ends").
enum class WalkEnd {
    kIend,            // at IEND
    kBetweenChunks,   // end of file after whole chunks, an IDAT among them
    kCutIdat,         // inside an IDAT chunk
    kTruncated,       // anywhere else before IEND
};

// What LoadPngImage gathers in its chunk walk (case-sensitive types, up to IEND).
// Where one IDAT chunk's data lies in the file.
struct IdatPiece {
    long offset;
    uint32_t length;
};

struct Chunks {
    // The image data is left in the file and read while it is inflated, so
    // that not even the compressed data is held whole.
    std::vector<IdatPiece> idat;
    uint64_t idatSize = 0;
    FILE* file = nullptr;  // where the pieces are
    bool sawIdat = false;  // a whole IDAT chunk was read (an empty one too)
    std::vector<uint8_t> plte;
    bool havePlte = false;
    std::vector<uint8_t> trns;
    bool haveTrns = false;  // a palette's alpha table
    std::vector<uint8_t> key;  // grey or RGB: the tRNS colour key (2 or 6 bytes), else empty
    WalkEnd end = WalkEnd::kTruncated;
    std::string trace;  // the walk's lines, printed after the header's
};

// One pass over the chunks serves both the header check (every chunk, IHDR
// compared without regard to case) and, with `collect`, the conversion walk;
// the file is read once. PNG_OK for an accepted IHDR; a refused IHDR ends the
// pass with its code.
PngResult ScanChunks(FILE* f, PngHeader* header, Chunks* collect, const PngLog& log, PngFault* fault) {
    static constexpr uint8_t kSignature[4] = {0x89, 0x50, 0x4E, 0x47};
    uint8_t sig[8];
    if (fread(sig, 1, 8, f) != 8 || memcmp(sig, kSignature, 4) != 0) return Fail(fault, PNG_NOT_PNG);
    const bool tracing = Tracing(log);
    bool accepted = false, walking = collect != nullptr;
    char type[4];
    uint32_t length;
    for (;;) {
        const Head head = ReadChunkHead(f, type, &length);
        if (head != Head::kWhole) {
            if (walking && head == Head::kNone && collect->sawIdat) collect->end = WalkEnd::kBetweenChunks;
            else if (walking && head == Head::kCut && TypeIs(type, "IDAT")) collect->end = WalkEnd::kCutIdat;
            break;
        }
        if (tracing) fprintf(log.trace, "%c%c%c%c %d\n", type[0], type[1], type[2], type[3], int(length));
        std::vector<uint8_t>* into = nullptr;
        bool idat = false;
        if (walking) {
            if (TypeIs(type, "IEND")) {
                collect->end = WalkEnd::kIend;
                walking = false;
            } else if (TypeIs(type, "IDAT")) {
                idat = true;
            } else if (TypeIs(type, "PLTE")) {
                into = &collect->plte;
                collect->havePlte = true;
            } else if (TypeIs(type, "tRNS") && accepted && header->mode == 3) {
                into = &collect->trns;
                collect->haveTrns = true;
            } else if (TypeIs(type, "tRNS") && accepted && (header->mode == 0 || header->mode == 2)) {
                // A colour key: one 16-bit sample per channel. A key of any
                // other length is not a key (and is ignored, as by libpng).
                const uint32_t keyLength = header->mode == 0 ? 2 : 6;
                if (length == keyLength) into = &collect->key;
            }
        }
        if (TypeIsNoCase(type, "IHDR")) {
            if (length < 13) return Fail(fault, PNG_SHORT_IHDR, length);
            std::vector<uint8_t> d(length);
            if (fread(d.data(), 1, length, f) != length) break;
            SkipBytes(f, 4);
            const uint32_t width = BigU32(d.data()), height = BigU32(d.data() + 4);
            const int bpp = d[8], colour = d[9], compression = d[10], filter = d[11], interlace = d[12];
            if (tracing) {
                fprintf(log.trace, "image mode:%d\n", colour);
                fprintf(log.trace, "bpp: %d\n", bpp);
                fprintf(log.trace, "compression: %d\n", compression);
                fprintf(log.trace, "filter: %d\n", filter);
                fprintf(log.trace, "interlace: %d\n", interlace);
            }
            if (colour != 0 && colour != 2 && colour != 3 && colour != 4 && colour != 6)
                return Fail(fault, PNG_BAD_MODE, colour);
            // Depths that no PNG has are refused; 16-bit samples are reduced
            // to their high byte when decoded.
            const bool depthOk = colour == 0   ? (bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8 || bpp == 16)
                                 : colour == 3 ? (bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8)
                                               : (bpp == 8 || bpp == 16);
            if (!depthOk) return Fail(fault, PNG_BAD_DEPTH, bpp, colour);
            if (compression != 0) return Fail(fault, PNG_BAD_COMPRESSION, compression);
            if (filter != 0) return Fail(fault, PNG_BAD_FILTER_METHOD, filter);
            if (interlace > 1) return Fail(fault, PNG_BAD_INTERLACE, interlace);
            if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
                return Fail(fault, PNG_BAD_SIZE, width, height);
            if (tracing)
                fprintf(log.trace, "%dx%d %d %d %d %d %d\n", int(width), int(height), bpp, colour, compression,
                        filter, interlace);
            *header = PngHeader{int(width), int(height), bpp, colour, interlace};
            accepted = true;
            continue;
        }
        if (idat) {
            // The head check put the data and CRC inside the file.
            const long at = ftell(f);
            if (at < 0 || !SkipBytes(f, length)) {
                collect->end = WalkEnd::kCutIdat;
                break;
            }
            if (length) collect->idat.push_back(IdatPiece{at, length});
            collect->idatSize += length;
        } else if (into) {
            into->resize(length);
            if (length && fread(into->data(), 1, length, f) != length) break;
            if (tracing && into != &collect->key) {
                char line[64];
                if (into == &collect->plte) snprintf(line, sizeof line, "%d colors in palette\n", int(length / 3));
                else snprintf(line, sizeof line, "found %d alpha colors\n", int(length));
                collect->trace += line;
            }
        } else {
            if (!SkipBytes(f, length)) break;
        }
        if (!SkipBytes(f, 4)) break;
        if (idat) collect->sawIdat = true;
    }
    return accepted ? PNG_OK : Fail(fault, PNG_NOT_PNG);
}

// Hands out the filtered rows one at a time, inflating a slice of rows of
// about 256 KB at a time so that the data stays in cache between inflate and
// unfilter. CRCs are not checked, so neither is the zlib checksum.
class RowStream {
public:
    // The data of the IDAT chunks, read from f piece by piece as inflate
    // needs it (each read seeks first, so two streams over one file can take
    // turns).
    RowStream(FILE* f, const std::vector<IdatPiece>& pieces) : file_(f), pieces_(pieces) {
        ok_ = open_ = inflateInit(&zs_) == Z_OK;
        if (!ok_) return;
#if ZLIB_VERNUM >= 0x1290
        inflateValidate(&zs_, 0);
#endif
    }
    // The rows that follow: `rows` rows of `rowBytes` bytes after their filter
    // byte. Called once for a plain image, once per non-empty pass of an
    // interlaced one, each time after every row before was taken; the sizes
    // have been checked against the data (PngDecodeFile).
    void BeginPass(size_t rowBytes, size_t rows) {
        row_ = rowBytes + 1;
        left_ = rows;
        slice_ = std::max<size_t>(1, (256 << 10) / row_);
        have_ = next_ = 0;
        buffer_.resize(std::min(slice_, rows) * row_);
    }
    ~RowStream() {
        if (open_) inflateEnd(&zs_);
    }
    RowStream(const RowStream&) = delete;
    RowStream& operator=(const RowStream&) = delete;

    // The next row (filter byte first), or null; then Error() tells why.
    const uint8_t* Next() {
        if (next_ == have_) {
            if (!ok_ || left_ == 0 || !Refill()) return nullptr;
        }
        return buffer_.data() + row_ * next_++;
    }
    // 1: the stream ended properly before the rows did; -1: broken stream,
    // or data that ends before the stream does (a cut IDAT).
    int Error() const { return status_; }

private:
    bool Refill() {
        const size_t n = std::min(slice_, left_);
        zs_.next_out = buffer_.data();
        zs_.avail_out = uInt(n * row_);
        while (zs_.avail_out > 0) {
            if (zs_.avail_in == 0) ReadInput();
            int rc = inflate(&zs_, Z_SYNC_FLUSH);
            if (rc == Z_OK) continue;
            if (rc == Z_STREAM_END) {
                if (zs_.avail_out == 0) break;
                status_ = 1;
            } else if (rc == Z_BUF_ERROR && zs_.avail_in == 0) {
                // The data ran out inside the stream: it does not uncompress.
                if (zs_.avail_out == 0) break;
                status_ = -1;
            } else {
                status_ = -1;
            }
            ok_ = false;
            return false;
        }
        left_ -= n;
        have_ = n;
        next_ = 0;
        return true;
    }

    // Refills the input from the next bytes of the pieces; at their end (or
    // on a failed read) the input stays empty and inflate runs dry.
    void ReadInput() {
        while (piece_ < pieces_.size() && used_ == pieces_[piece_].length) {
            piece_++;
            used_ = 0;
        }
        if (piece_ == pieces_.size()) return;
        const IdatPiece& p = pieces_[piece_];
        const size_t n = std::min<size_t>(input_.size(), p.length - used_);
        if (fseek(file_, p.offset + long(used_), SEEK_SET) != 0 || fread(input_.data(), 1, n, file_) != n) {
            piece_ = pieces_.size();
            return;
        }
        used_ += uint32_t(n);
        zs_.next_in = input_.data();
        zs_.avail_in = uInt(n);
    }

    FILE* file_;
    const std::vector<IdatPiece>& pieces_;
    size_t piece_ = 0;
    uint32_t used_ = 0;  // bytes of the current piece already read
    std::vector<uint8_t> input_ = std::vector<uint8_t>(64 << 10);
    z_stream zs_{};
    bool open_ = false;  // inflateEnd is owed
    bool ok_ = false;    // rows can still come
    int status_ = 0;
    size_t row_ = 1, left_ = 0, slice_ = 1, have_ = 0, next_ = 0;
    std::vector<uint8_t> buffer_;
};

PngResult StreamFault(const RowStream& rs, PngFault* fault) {
    return Fail(fault, rs.Error() < 0 ? PNG_UNCOMPRESS : PNG_SHORT_DATA);
}

void PremultiplyRow(Rgba* p, size_t n, bool* translucent) {
    for (size_t i = 0; i < n; i++) {
        const unsigned a = p[i].a;
        if (a == 255) continue;
        *translucent = true;
        p[i].r = Premultiply(p[i].r, a);
        p[i].g = Premultiply(p[i].g, a);
        p[i].b = Premultiply(p[i].b, a);
    }
}

// The sub-images of an image: one for a plain image, Adam7's seven passes for
// an interlaced one. Pass p holds the pixels (x0 + i * dx, y0 + j * dy).
struct Pass {
    uint32_t x0, y0, dx, dy;
};
constexpr Pass kPlain[1] = {{0, 0, 1, 1}};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

struct Passes {
    const Pass* pass;
    int count;
};
Passes PassesOf(const PngHeader& h) { return h.interlace ? Passes{kAdam7, 7} : Passes{kPlain, 1}; }

// Pixels of a pass along one side of `size` (0 when the pass misses it).
uint32_t PassSpan(uint32_t size, uint32_t start, uint32_t step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

int Channels(int mode) { return mode == 2 ? 3 : mode == 4 ? 2 : mode == 6 ? 4 : 1; }

// Bytes of one scanline of `pixels` pixels after its filter byte. Widths are
// at most 65535 and pixels at most 64 bits, so this stays below 2^20.
uint64_t RowBytes(const PngHeader& h, uint32_t pixels) {
    return (uint64_t(pixels) * uint64_t(Channels(h.mode)) * uint64_t(h.bpp) + 7) / 8;
}

// Bytes between a byte and its left neighbour for the filters.
int FilterStep(const PngHeader& h) { return std::max(1, Channels(h.mode) * h.bpp / 8); }

// The inflated size the header promises: every non-empty pass's scanlines
// with their filter bytes. At most 7 * 65535 * (2^20 + 1), so no overflow.
uint64_t DataSize(const PngHeader& h) {
    const Passes ps = PassesOf(h);
    uint64_t size = 0;
    for (int p = 0; p < ps.count; p++) {
        const uint32_t w = PassSpan(uint32_t(h.width), ps.pass[p].x0, ps.pass[p].dx);
        const uint32_t rows = PassSpan(uint32_t(h.height), ps.pass[p].y0, ps.pass[p].dy);
        if (w && rows) size += uint64_t(rows) * (RowBytes(h, w) + 1);
    }
    return size;
}

// The colour key of a grey or RGB image at the file's depth, or none.
struct ColourKey {
    bool present = false;
    uint16_t sample[3] = {};  // grey in [0]; red, green, blue
};

ColourKey KeyOf(const PngHeader& h, const std::vector<uint8_t>& key) {
    ColourKey k;
    if (key.empty()) return k;
    k.present = true;
    const unsigned mask = h.bpp == 16 ? 0xFFFF : (1u << h.bpp) - 1;
    for (size_t i = 0; i < key.size() / 2; i++) k.sample[i] = uint16_t((key[2 * i] << 8 | key[2 * i + 1]) & mask);
    return k;
}

constexpr Rgba kClear{0, 0, 0, 0};

// Unfiltered scanline bytes of 8- or 16-bit samples (colour types 0, 2, 4, 6)
// into `count` premultiplied pixels `step` apart. 16-bit samples keep their
// high byte; the key is compared at full depth.
void ScanlineToRgba(const PngHeader& h, const ColourKey& key, const uint8_t* raw, uint32_t count, Rgba* out,
                    size_t step, bool* translucent) {
    const int sb = h.bpp / 8, ch = Channels(h.mode), px = sb * ch;
    auto sample = [sb](const uint8_t* p) { return sb == 2 ? unsigned(p[0] << 8 | p[1]) : unsigned(p[0]); };
    for (uint32_t i = 0; i < count; i++, raw += px, out += step) {
        if (key.present) {
            bool match = true;
            for (int c = 0; c < ch; c++) match = match && sample(raw + c * sb) == key.sample[c];
            if (match) {
                *out = kClear;
                *translucent = true;
                continue;
            }
        }
        Rgba v;
        if (h.mode == 0 || h.mode == 4) {
            v = Rgba{255, raw[0], raw[0], raw[0]};
            if (h.mode == 4) v.a = raw[sb];
        } else {
            v = Rgba{255, raw[0], raw[sb], raw[2 * sb]};
            if (h.mode == 6) v.a = raw[3 * sb];
        }
        if (v.a != 255) {
            *translucent = true;
            v.r = Premultiply(v.r, v.a);
            v.g = Premultiply(v.g, v.a);
            v.b = Premultiply(v.b, v.a);
        }
        *out = v;
    }
}

// Keyed pixels of an 8-bit RGB row (already unfiltered) become clear.
void KeyRow(Rgba* p, size_t n, const ColourKey& key, bool* translucent) {
    for (size_t i = 0; i < n; i++) {
        if (p[i].r == key.sample[0] && p[i].g == key.sample[1] && p[i].b == key.sample[2]) {
            p[i] = kClear;
            *translucent = true;
        }
    }
}

// A resumable step's result while work remains (refusals are negative).
constexpr int kMore = 1;

// Walks the passes' scanlines, reversing each one's filter into one of two
// byte rows (a zero row above each pass's first), and hands every row to
// `put`(pass, row index in the pass, pixels, bytes). The walk can stop after
// any row and go on from there.
class ScanWalk {
public:
    explicit ScanWalk(const PngHeader& h)
        : h_(h), passes_(PassesOf(h)), widest_(size_t(RowBytes(h, uint32_t(h.width)))), rows_(2 * widest_),
          step_(FilterStep(h)) {}

    // Up to `budget` more rows; kMore while rows remain, else PNG_OK or the
    // refusal.
    template <typename Put>
    int Walk(RowStream& rs, PngFault* fault, size_t budget, Put put) {
        for (;;) {
            if (j_ == n_ && !NextPass(rs)) return PNG_OK;
            if (budget == 0) return kMore;
            budget--;
            const uint8_t* data = rs.Next();
            if (!data) return StreamFault(rs, fault);
            if (UnfilterBytes(data[0], data + 1, before_, cur_, int(bytes_), step_) < 0)
                return Fail(fault, PNG_BAD_FILTER_TYPE, data[0], scanline_);
            put(passes_.pass[pass_], j_, w_, cur_);
            std::swap(cur_, before_);
            j_++;
            scanline_++;
        }
    }

private:
    // The next pass with scanlines (an empty pass has none, not even filter
    // bytes); false after the last.
    bool NextPass(RowStream& rs) {
        for (pass_++; pass_ < passes_.count; pass_++) {
            const Pass& p = passes_.pass[pass_];
            w_ = PassSpan(uint32_t(h_.width), p.x0, p.dx);
            n_ = PassSpan(uint32_t(h_.height), p.y0, p.dy);
            if (!w_ || !n_) continue;
            bytes_ = size_t(RowBytes(h_, w_));
            rs.BeginPass(bytes_, n_);
            cur_ = rows_.data();
            before_ = rows_.data() + widest_;
            std::fill(before_, before_ + bytes_, 0);
            j_ = 0;
            return true;
        }
        j_ = n_ = 0;
        return false;
    }

    const PngHeader h_;
    const Passes passes_;
    const size_t widest_;
    std::vector<uint8_t> rows_;
    const int step_;
    int pass_ = -1;
    uint32_t w_ = 0, n_ = 0, j_ = 0, scanline_ = 0;
    size_t bytes_ = 0;
    uint8_t* cur_ = nullptr;
    uint8_t* before_ = nullptr;
};

// Ends a row writer on every path; a finished one is released first.
struct WriterEnd {
    void operator()(LosslessRows* w) const { swf_LosslessRowsEnd(w); }
};
using Writer = std::unique_ptr<LosslessRows, WriterEnd>;

// Where decoded rows go: the whole image in memory (PngDecodeFile, and
// interlaced files, whose passes fill rows out of order), or, with a writer,
// each row into the bitmap's deflate stream once it is final, only the row
// and the one above it held.
template <typename T>
class RowTarget {
public:
    // Rows of `stride` elements, zeroed; false when they cannot be had.
    bool Open(size_t stride, size_t rows, LosslessRows* writer) {
        stride_ = stride;
        writer_ = writer;
        const size_t count = std::max<size_t>(stride * (writer ? 2 : rows), 1);
        rows_.reset(static_cast<T*>(calloc(count, sizeof(T))));
        return rows_ != nullptr;
    }
    T* Row(size_t y) { return rows_.get() + (writer_ ? y & 1 : y) * stride_; }
    // Row y is final; false when the writer failed.
    bool Done(size_t y) { return !writer_ || swf_LosslessRowsAdd(writer_, Row(y)) == 0; }
    T* Release() { return rows_.release(); }

private:
    Buffer<T> rows_;
    size_t stride_ = 0;
    LosslessRows* writer_ = nullptr;
};

// The end of a streamed image: the deflate stream finished into the tag.
PngResult FinishWriter(Writer& writer, const PngHeader& h, PngFault* fault) {
    if (swf_LosslessRowsEnd(writer.release()) != 0)
        return Fail(fault, PNG_NO_MEMORY, uint32_t(h.width), uint32_t(h.height));
    return PNG_OK;
}

// Inflates every scanline without looking at it, to learn whether the data
// is whole; rs.Error() then tells.
void DrainRows(const PngHeader& h, RowStream& rs) {
    const Passes ps = PassesOf(h);
    for (int p = 0; p < ps.count; p++) {
        const uint32_t w = PassSpan(uint32_t(h.width), ps.pass[p].x0, ps.pass[p].dx);
        const uint32_t n = PassSpan(uint32_t(h.height), ps.pass[p].y0, ps.pass[p].dy);
        if (!w || !n) continue;
        rs.BeginPass(size_t(RowBytes(h, w)), n);
        for (uint32_t j = 0; j < n; j++)
            if (!rs.Next()) return;
    }
}

// Sample i of an unfiltered scanline of grey or palette samples; 16-bit
// samples give their high byte.
inline uint8_t IndexSample(const uint8_t* raw, uint32_t i, int depth) {
    if (depth == 16) return raw[2 * i];
    if (depth == 8) return raw[i];
    const uint32_t perByte = 8 / uint32_t(depth);
    const int shift = 8 - depth * (1 + int(i % perByte));
    return uint8_t((raw[i / perByte] >> shift) & ((1 << depth) - 1));
}

// One decode of a file, which can stop after any row and go on later (on
// another thread too): PngDecodeFile runs it to the end at once, a sliced
// decode into a tag a few rows at a time. Start reads the chunks and readies
// the first stage; Resume goes through the stages:
// - kKeyScan: a streamed grey image with a colour key, whose table (written
//   before the rows) has alpha only when the key's sample occurs, is walked
//   once on its own first to learn that;
// - kRows: the rows, into the whole image or the bitmap's deflate stream;
// then the end: the last checks, the tag's id and the end of its stream (or
// an interlaced file's whole image written into the tag).
class Decoder {
public:
    // PNG_OK, or the refusal, after which the decode has ended.
    PngResult Start(const char* path, Tag* tag, const PngLog& log) {
        f_.reset(fopen(path, "rb"));
        if (!f_) return Fail(&fault_, PNG_OPEN_FAILED);
        c_.file = f_.get();
        // The header walk and the conversion walk are one pass over the file.
        const PngResult scanned = ScanChunks(f_.get(), &h_, &c_, log, &fault_);
        if (scanned != PNG_OK) return scanned;
        if (Tracing(log)) fputs(c_.trace.c_str(), log.trace);
        if (c_.end == WalkEnd::kTruncated) return Fail(&fault_, PNG_TRUNCATED);
        if (c_.end == WalkEnd::kCutIdat || c_.idatSize == 0) return Fail(&fault_, PNG_UNCOMPRESS);
        // Checked before any buffer is sized by the header.
        if (DataSize(h_) > c_.idatSize * kMaxInflateRatio + 1024) return Fail(&fault_, PNG_SHORT_DATA);
        rs_ = std::make_unique<RowStream>(c_.file, c_.idat);
        img_.width = h_.width;
        img_.height = h_.height;
        // A 16-bit grey key compares low bytes that index rows do not keep.
        img_.indexed = h_.mode == 3 || (h_.mode == 0 && !(h_.bpp == 16 && !c_.key.empty()));
        tag_ = tag;
        rowsTo_ = h_.interlace ? nullptr : tag;
        return img_.indexed ? StartIndexed() : StartTrueColour();
    }

    // Decodes up to `rows` more scanlines (an interlaced file all of its
    // own); kMore while work remains, else PNG_OK or the refusal.
    int Resume(size_t rows) {
        if (stage_ == Stage::kKeyScan) {
            const int r = KeyScan(rows);
            if (r != PNG_OK) return r;
            return OpenIndexedRows() == PNG_OK ? kMore : fault_.code;
        }
        const int r = img_.indexed ? IndexedRows(rows) : TrueColourRows(rows);
        if (r != PNG_OK) return r;
        return Finish();
    }

    const PngFault& Fault() const { return fault_; }
    int Width() const { return h_.width; }
    // The decoded image after PNG_OK (sizes and tag id only when written
    // into a tag), handed over.
    PngImage TakeImage() {
        const PngImage img = img_;
        img_ = PngImage{};
        return img;
    }
    ~Decoder() { FreePngImage(&img_); }

private:
    enum class Stage { kKeyScan, kRows };

    PngResult NoMemory() { return Fail(&fault_, PNG_NO_MEMORY, uint32_t(h_.width), uint32_t(h_.height)); }

    PngResult StartTrueColour() {
        const size_t w = size_t(h_.width), rows = size_t(h_.height);
        writer_.reset(rowsTo_ ? swf_LosslessRowsBegin(rowsTo_, h_.width, h_.height, BMF_32BIT, nullptr, 0) : nullptr);
        if ((rowsTo_ && !writer_) || !pixels_.Open(w, rows, writer_.get())) return NoMemory();
        key_ = KeyOf(h_, c_.key);
        // Plain 8-bit RGB and RGBA are unfiltered straight into the rows, the
        // previous output row serving as the row above; interlaced, 16-bit
        // and grey images go through byte rows, each pixel to its place.
        const bool direct = !(h_.interlace || h_.bpp != 8 || h_.mode == 0 || h_.mode == 4);
        if (direct) zeroPixels_.assign(w, kClear);
        return BeginRows(direct, size_t(RowBytes(h_, uint32_t(w))));
    }

    // The rows' stage: a direct walk takes the one pass of scanlines of
    // `rowBytes` itself, any other goes through a ScanWalk.
    PngResult BeginRows(bool direct, size_t rowBytes) {
        direct_ = direct;
        if (direct) rs_->BeginPass(rowBytes, size_t(h_.height));
        else walk_.emplace(h_);
        stage_ = Stage::kRows;
        return PNG_OK;
    }

    // An 8-bit RGB or RGBA row is premultiplied (or keyed) once the row
    // below no longer needs its unfiltered values.
    void FinalPixelRow(size_t y) {
        const size_t w = size_t(h_.width);
        if (h_.mode == 6) PremultiplyRow(pixels_.Row(y), w, &translucent_);
        else if (key_.present) KeyRow(pixels_.Row(y), w, key_, &translucent_);
        written_ = pixels_.Done(y) && written_;
    }

    int TrueColourRows(size_t budget) {
        if (!direct_) {
            return walk_->Walk(*rs_, &fault_, h_.interlace ? SIZE_MAX : budget,
                               [&](const Pass& p, uint32_t j, uint32_t n, const uint8_t* raw) {
                                   const size_t y = p.y0 + j * p.dy;
                                   ScanlineToRgba(h_, key_, raw, n, pixels_.Row(y) + p.x0, p.dx, &translucent_);
                                   written_ = pixels_.Done(y) && written_;
                               });
        }
        const size_t w = size_t(h_.width), rows = size_t(h_.height);
        const bool alpha = h_.mode == 6;
        for (; y_ < rows && budget > 0; y_++, budget--) {
            const uint8_t* data = rs_->Next();
            if (!data) return StreamFault(*rs_, &fault_);
            const int filter = data[0];
            const Rgba* prev = y_ ? pixels_.Row(y_ - 1) : zeroPixels_.data();
            Rgba* row = pixels_.Row(y_);
            int rc = alpha ? UnfilterRgbaRow(filter, data + 1, prev, row, int(w))
                           : UnfilterRgbRow(filter, data + 1, prev, row, int(w));
            if (rc < 0) return Fail(&fault_, PNG_BAD_FILTER_TYPE, uint32_t(filter), uint32_t(y_));
            if (y_ > 0) FinalPixelRow(y_ - 1);
        }
        if (y_ < rows) return kMore;
        FinalPixelRow(rows - 1);
        return PNG_OK;
    }

    PngResult StartIndexed() {
        if (h_.mode == 3) {
            if (!c_.havePlte) {
                // Image data that does not inflate is reported first, as for
                // any image: the file then only loses its frame.
                DrainRows(h_, *rs_);
                if (rs_->Error() < 0) return StreamFault(*rs_, &fault_);
                return Fail(&fault_, PNG_NO_PALETTE);
            }
            const size_t n = std::min<size_t>(c_.plte.size() / 3, 256);
            for (size_t i = 0; i < n; i++) {
                const uint8_t* e = c_.plte.data() + 3 * i;
                if (c_.haveTrns && i < c_.trns.size()) {
                    const unsigned a = c_.trns[i];
                    table_.push_back(
                        Rgba{uint8_t(a), Premultiply(e[0], a), Premultiply(e[1], a), Premultiply(e[2], a)});
                } else {
                    table_.push_back(Rgba{255, e[0], e[1], e[2]});
                }
            }
        } else {
            const int depth = h_.bpp == 16 ? 8 : h_.bpp;
            const int levels = 1 << depth;
            for (int i = 0; i < levels; i++) {
                const uint8_t v = uint8_t(i * 255 / (levels - 1));
                table_.push_back(Rgba{255, v, v, v});
            }
            // 16-bit grey with a key is decoded to pixels; here the key is a
            // sample.
            const ColourKey key = KeyOf(h_, c_.key);
            if (key.present) {
                keyIndex_ = key.sample[0];
                table_[size_t(keyIndex_)] = kClear;
            }
        }
        used_ = table_.size();
        // The bitmap writer takes 2 to 256 entries; a one-colour palette gets
        // an unused second entry.
        if (table_.size() < 2) table_.push_back(Rgba{255, 0, 0, 0});
        if (rowsTo_ && keyIndex_ >= 0) {
            keyRows_ = std::make_unique<RowStream>(c_.file, c_.idat);
            walk_.emplace(h_);
            stage_ = Stage::kKeyScan;
            return PNG_OK;
        }
        return OpenIndexedRows();
    }

    // Whether the grey key's sample occurs, through a stream of its own.
    int KeyScan(size_t budget) {
        const int r = walk_->Walk(*keyRows_, &fault_, budget, [&](const Pass&, uint32_t, uint32_t n, const uint8_t* raw) {
            for (uint32_t i = 0; i < n && !keyed_; i++) keyed_ = IndexSample(raw, i, h_.bpp) == keyIndex_;
        });
        if (r == PNG_OK) {
            keyRows_.reset();
            walk_.reset();
        }
        return r;
    }

    // The index rows, and with a tag its id and the writer, whose table
    // follows the id.
    PngResult OpenIndexedRows() {
        const size_t w = size_t(h_.width), rows = size_t(h_.height), stride = swf_IndexStride(w);
        if (rowsTo_) {
            rowsTo_->id = c_.haveTrns || keyed_ ? ST_DEFINEBITSLOSSLESS2 : ST_DEFINEBITSLOSSLESS;
            writer_.reset(
                swf_LosslessRowsBegin(rowsTo_, h_.width, h_.height, BMF_8BIT, table_.data(), int(table_.size())));
            if (!writer_) return NoMemory();
        }
        if (!indices_.Open(stride, rows, writer_.get())) return NoMemory();
        // Samples of depth 8 are unfiltered straight into the index rows, the
        // row above serving as the previous row; other depths go through
        // byte rows of their own.
        const bool direct = h_.bpp == 8 && !h_.interlace;
        if (direct) zeroIndices_.assign(stride, 0);
        return BeginRows(direct, w);
    }

    // Row y is complete: its highest index, whether it holds the key, and
    // then it goes on.
    void FinalIndexRow(size_t y) {
        const size_t w = size_t(h_.width);
        const uint8_t* row = indices_.Row(y);
        uint8_t rowMax = 0;
        for (size_t x = 0; x < w; x++) rowMax = std::max(rowMax, row[x]);
        highest_ = std::max<unsigned>(highest_, rowMax);
        // Rows streamed into a tag: the key scan before them has settled it.
        if (keyIndex_ >= 0 && !keyed_ && !rowsTo_) keyed_ = memchr(row, keyIndex_, w) != nullptr;
        written_ = indices_.Done(y) && written_;
    }

    int IndexedRows(size_t budget) {
        const size_t w = size_t(h_.width), rows = size_t(h_.height);
        if (direct_) {
            for (; y_ < rows && budget > 0; y_++, budget--) {
                const uint8_t* data = rs_->Next();
                if (!data) return StreamFault(*rs_, &fault_);
                const int filter = data[0];
                const uint8_t* before = y_ ? indices_.Row(y_ - 1) : zeroIndices_.data();
                if (UnfilterByteRow(filter, data + 1, before, indices_.Row(y_), int(w)) < 0)
                    return Fail(&fault_, PNG_BAD_FILTER_TYPE, uint32_t(filter), uint32_t(y_));
                FinalIndexRow(y_);
            }
            return y_ < rows ? kMore : PNG_OK;
        }
        if (!h_.interlace) {
            return walk_->Walk(*rs_, &fault_, budget, [&](const Pass&, uint32_t j, uint32_t n, const uint8_t* raw) {
                uint8_t* row = indices_.Row(j);
                for (uint32_t i = 0; i < n; i++) row[i] = IndexSample(raw, i, h_.bpp);
                FinalIndexRow(j);
            });
        }
        // Interlaced: each pass's samples to their places in the whole image,
        // the rows looked at once all passes are in.
        const int r = walk_->Walk(*rs_, &fault_, SIZE_MAX, [&](const Pass& p, uint32_t j, uint32_t n, const uint8_t* raw) {
            uint8_t* row = indices_.Row(p.y0 + j * p.dy) + p.x0;
            for (uint32_t i = 0; i < n; i++) row[size_t(i) * p.dx] = IndexSample(raw, i, h_.bpp);
        });
        if (r != PNG_OK) return r;
        for (size_t y = 0; y < rows; y++) FinalIndexRow(y);
        return PNG_OK;
    }

    PngResult Finish() {
        if (!written_) return NoMemory();
        if (img_.indexed) {
            if (highest_ >= used_) return Fail(&fault_, PNG_BAD_INDEX, highest_, uint32_t(used_));
            img_.tagId = c_.haveTrns || keyed_ ? ST_DEFINEBITSLOSSLESS2 : ST_DEFINEBITSLOSSLESS;
        } else {
            img_.tagId = translucent_ ? ST_DEFINEBITSLOSSLESS2 : ST_DEFINEBITSLOSSLESS;
        }
        if (rowsTo_) {
            rowsTo_->id = img_.tagId;  // the payload of format 5 is the same for both ids
            return FinishWriter(writer_, h_, &fault_);
        }
        if (img_.indexed) {
            Buffer<Rgba> palette(static_cast<Rgba*>(malloc(table_.size() * sizeof(Rgba))));
            if (!palette) return Fail(&fault_, PNG_NO_TABLE_MEMORY);
            std::copy(table_.begin(), table_.end(), palette.get());
            img_.rows = indices_.Release();
            img_.palette = palette.release();
            img_.paletteSize = int(table_.size());
        } else {
            img_.pixels = pixels_.Release();
        }
        if (!tag_) return PNG_OK;
        // An interlaced file into a tag: the whole image, then the writers.
        tag_->id = img_.tagId;  // before the table, whose alpha follows the id
        const int rc = img_.indexed ? swf_WriteLosslessIndexed(tag_, img_.width, img_.height, img_.rows,
                                                               img_.palette, img_.paletteSize)
                                    : swf_WriteLosslessPixels(tag_, img_.width, img_.height, img_.pixels, BMF_32BIT);
        const PngImage size = img_;
        FreePngImage(&img_);
        img_.width = size.width;
        img_.height = size.height;
        img_.tagId = size.tagId;
        img_.indexed = size.indexed;
        if (rc != 0) return NoMemory();
        return PNG_OK;
    }

    File f_;
    Chunks c_;
    PngHeader h_{};
    std::unique_ptr<RowStream> rs_, keyRows_;
    PngImage img_{};
    Tag* tag_ = nullptr;
    Tag* rowsTo_ = nullptr;  // the tag, when rows stream into it
    PngFault fault_{};
    Stage stage_ = Stage::kRows;
    std::optional<ScanWalk> walk_;
    bool direct_ = false;  // rows unfiltered straight into their target
    size_t y_ = 0;         // the next row of a direct walk
    bool written_ = true;  // every row went into the writer
    // True colour.
    Writer writer_;
    RowTarget<Rgba> pixels_;
    std::vector<Rgba> zeroPixels_;
    ColourKey key_;
    bool translucent_ = false;
    // Indexed.
    RowTarget<uint8_t> indices_;
    std::vector<uint8_t> zeroIndices_;
    std::vector<Rgba> table_;
    size_t used_ = 0;    // the table's entries before any padding
    int keyIndex_ = -1;  // the grey key's entry
    bool keyed_ = false;
    unsigned highest_ = 0;
};

// The message of a refusal on standard error (the table in png.h); ends the
// program (status 1) for the refusals that are meant to end it.
void Report(const PngFault& f, const char* path, int verbose) {
    const int a = int(f.value[0]), b = int(f.value[1]);
    switch (f.code) {
    case PNG_OK:
    case PNG_NOT_PNG:
        return;
    case PNG_SHORT_IHDR:
        // The run ends here as it always has; now it says why.
        if (*path) fprintf(stderr, "The IHDR of %s is %d bytes long, not 13!\n", path, a);
        else fprintf(stderr, "An IHDR is %d bytes long, not 13!\n", a);
        exit(1);
    case PNG_BAD_MODE:
        fprintf(stderr, "Image mode %d not supported!\n", a);
        exit(1);
    case PNG_BAD_DEPTH:
        fprintf(stderr, "Bpp %d in mode %d not supported!\n", a, b);
        exit(1);
    case PNG_BAD_COMPRESSION:
        fprintf(stderr, "Compression mode %d not supported!\n", a);
        exit(1);
    case PNG_BAD_FILTER_METHOD:
        fprintf(stderr, "Filter mode %d not supported!\n", a);
        exit(1);
    case PNG_BAD_INTERLACE:
        fprintf(stderr, "Interlace mode %d not supported!\n", a);
        exit(1);
    case PNG_BAD_SIZE:
        fprintf(stderr, "Image size %ux%u not supported!\n", f.value[0], f.value[1]);
        return;
    case PNG_OPEN_FAILED:
        if (verbose > 0) fprintf(stderr, "Read access failed: %s\n", path);
        return;
    case PNG_TRUNCATED:
        fprintf(stderr, "%s is truncated!\n", path);
        return;
    case PNG_UNCOMPRESS:
        fprintf(stderr, "Couldn't uncompress %s!\n", path);
        return;
    case PNG_SHORT_DATA:
        fprintf(stderr, "Not enough image data in %s!\n", path);
        return;
    case PNG_BAD_FILTER_TYPE:
        fprintf(stderr, "Unknown filter type %d in row %d of %s!\n", a, b, path);
        return;
    case PNG_NO_PALETTE:
        fprintf(stderr, "Error: No palette found!\n");
        exit(1);
    case PNG_BAD_INDEX:
        fprintf(stderr, "Palette index %u beyond the %d colors of %s!\n", f.value[0], b, path);
        return;
    case PNG_NO_MEMORY:
        fprintf(stderr, "Not enough memory for %s (%dx%d pixels)!\n", path, a, b);
        return;
    case PNG_NO_TABLE_MEMORY:
        fprintf(stderr, "Not enough memory for %s!\n", path);
        return;
    }
}

}  // namespace

int ReadPngChunk(FILE* f, char type[4], int* length, uint8_t** data) {
    if (length) *length = 0;
    if (data) *data = nullptr;
    uint32_t n;
    if (ReadChunkHead(f, type, &n) != Head::kWhole) return 0;
    if (length) *length = int(n);
    if (!data) return SkipBytes(f, n + 4) ? 1 : 0;
    uint8_t* bytes = static_cast<uint8_t*>(swf_Alloc(n));
    if (n && fread(bytes, 1, n, f) != n) {
        swf_Free(bytes);
        if (length) *length = 0;
        return 0;
    }
    *data = bytes;
    SkipBytes(f, 4);
    return 1;
}

PngResult PngScanHeader(FILE* f, PngHeader* header, PngLog log, PngFault* fault) {
    return ScanChunks(f, header, nullptr, log, fault);
}

int ReadPngHeader(FILE* f, PngHeader* header, PngLog log) {
    PngFault fault{};
    if (PngScanHeader(f, header, log, &fault) == PNG_OK) return 1;
    // The scan refuses only for reasons of the header; the name, when the
    // caller gives one, is for the short IHDR's message.
    Report(fault, log.name ? log.name : "", log.verbose);
    return 0;
}

int UnfilterRgbRow(int filter, const uint8_t* src, const Rgba* prev, Rgba* out, int width) {
    return UnfilterWords(filter, src, prev, out, width, 3, RgbWord, Opaque);
}

int UnfilterRgbaRow(int filter, const uint8_t* src, const Rgba* prev, Rgba* out, int width) {
    return UnfilterWords(filter, src, prev, out, width, 4, RgbaWord, [](uint32_t v) { return v; });
}

int UnfilterByteRow(int filter, const uint8_t* src, const uint8_t* prev, uint8_t* out, int count) {
    return UnfilterBytes(filter, src, prev, out, count, 1);
}

namespace {

// Runs a started decode to its end in one go.
int RunToEnd(Decoder& d, int r) {
    if (r != PNG_OK) return r;
    do r = d.Resume(SIZE_MAX);
    while (r == kMore);
    return r;
}

}  // namespace

struct PngTagDecode::State {
    std::unique_ptr<Decoder> decoder;
    int result = kMore;
    PngFault fault{};
    int width = 0, height = 0;

    // The decode has ended with r: what End gives is kept and everything
    // else goes, the row writer ended while the tag is still there.
    void Ended(int r) {
        result = r;
        if (r == PNG_OK) {
            PngImage img = decoder->TakeImage();
            width = img.width;
            height = img.height;
            FreePngImage(&img);
        } else {
            fault = decoder->Fault();
        }
        decoder.reset();
    }
};

PngTagDecode::PngTagDecode() : state_(std::make_unique<State>()) {}
PngTagDecode::~PngTagDecode() = default;
PngTagDecode::PngTagDecode(PngTagDecode&&) noexcept = default;
PngTagDecode& PngTagDecode::operator=(PngTagDecode&&) noexcept = default;

void PngTagDecode::Begin(const char* path, Tag* tag, PngLog log) {
    state_ = std::make_unique<State>();
    state_->decoder = std::make_unique<Decoder>();
    const PngResult r = state_->decoder->Start(path, tag, log);
    if (r != PNG_OK) state_->Ended(r);
}

bool PngTagDecode::Step(size_t pixels) {
    if (!state_ || !state_->decoder) return false;
    State& s = *state_;
    const size_t width = size_t(s.decoder->Width());
    const int r = s.decoder->Resume(std::max<size_t>(1, pixels / width));
    if (r == kMore) return true;
    s.Ended(r);
    return false;
}

PngResult PngTagDecode::End(int* width, int* height, PngFault* fault) {
    const State& s = *state_;
    *width = s.width;
    *height = s.height;
    if (s.result != PNG_OK && fault) *fault = s.fault;
    return PngResult(s.result);
}

PngResult PngDecodeFile(const char* path, PngImage* image, PngLog log, PngFault* fault) {
    *image = PngImage{};
    Decoder d;
    const int r = RunToEnd(d, d.Start(path, nullptr, log));
    if (r != PNG_OK) {
        if (fault) *fault = d.Fault();
        return PngResult(r);
    }
    *image = d.TakeImage();
    return PNG_OK;
}

PngResult PngDecodeToTag(const char* path, Tag* tag, int* width, int* height, PngLog log, PngFault* fault) {
    PngTagDecode d;
    d.Begin(path, tag, log);
    while (d.Step(SIZE_MAX)) {
    }
    return d.End(width, height, fault);
}

bool LoadPngImage(const char* path, PngImage* image, PngLog log) {
    PngFault fault{};
    const PngResult r = PngDecodeFile(path, image, log, &fault);
    if (r == PNG_OK) return true;
    PngReportFailure(r, fault, path, log.verbose);
    return false;
}

void PngReportFailure(PngResult r, const PngFault& fault, const char* path, int verbose) {
    Report(fault, path, verbose);
    if (r == PNG_NOT_PNG || r == PNG_BAD_SIZE) fprintf(stderr, "%s is not a PNG file!\n", path);
}

void FreePngImage(PngImage* image) {
    free(image->pixels);
    free(image->rows);
    free(image->palette);
    *image = PngImage{};
}
