// Lossless bitmap payloads (formats 3, 4, 5) and their read-back.
#include <tagwright/modules/lossless.h>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/jpegbits.h>
#include <tagwright/result.h>

#include "bitmapdecode.h"
#include "jpeghold.h"
#include "tagread.h"
#include "zstream.h"

namespace {

constexpr uInt kStaging = 32768;

// zlib's deflate never expands data by more than about 1:1032 in reverse, so a
// stream of n bytes cannot inflate to more than this; it bounds what a tag can
// claim before anything is allocated.
constexpr uint64_t kMaxInflateRatio = 1032;

using tagwright::DeflateStream;

// Hands size bytes to the stream (uInt counts at most 4 GB at a time) and
// compresses them into the tag; finishes after the last piece when asked.
int DeflateBlock(Tag* t, z_stream* zs, const uint8_t* data, size_t size, bool finish) {
    // A block of 2^30 + 5 bytes takes two passes, and just the second, which leaves size at 0, may
    // finish the stream.
    constexpr size_t kPiece = size_t(1) << 30;
    // The body runs once even for size 0, so an empty block with finish set still ends the stream.
    do {
        size_t n = size < kPiece ? size : kPiece;
        zs->next_in = const_cast<Bytef*>(data);
        zs->avail_in = static_cast<uInt>(n);
        data += n;
        size -= n;
        int rc = swf_DeflateIntoTag(t, zs, finish && size == 0);
        if (rc != 0) return rc;
    } while (size > 0);
    return 0;
}

// Bytes in a 16-bit row, rounded up to a multiple of four: width 3 takes 6 bytes and is padded to
// 8.
size_t Stride16(size_t width) { return (2 * width + 3) & ~size_t(3); }

}  // namespace

// Compresses the input already set in zs and appends the output to the tag. The result is a zlib
// code, Z_OK (0) on success, which callers here turn into their own negative codes.
int swf_DeflateIntoTag(Tag* t, z_stream* zs, bool finish) {
    uint8_t* buffer = static_cast<uint8_t*>(swf_Alloc(kStaging));
    auto intoTag = [t](const uint8_t* bytes, size_t n) { SetBlock(t, bytes, static_cast<int>(n)); };
    int rc = tagwright::DeflateDrain(*zs, Z_NO_FLUSH, buffer, kStaging, intoTag);
    // Pending input is drained before the stream is ended, and a failure in the first step skips
    // the second.
    if (rc == Z_OK && finish) rc = tagwright::DeflateDrain(*zs, Z_FINISH, buffer, kStaging, intoTag);
    swf_Free(buffer);
    if (rc != Z_OK) fprintf(swf_MessageStream(), "tagwright: zlib compression error (%i)\n", rc);
    return rc;
}

// Writes format, width, height and one zlib stream of the rows; what precedes them in the tag is
// the caller's. Returns 0, -1 for arguments it declines or -3 for a zlib failure, by which time
// the header is already in the tag.
int swf_WriteLosslessPixels(Tag* t, int width, int height, const Rgba* pixels, int format) {
    size_t stride;
    // Here pixels is not Rgba data at all: the bytes are taken as rows of grey indices, already
    // padded to swf_IndexStride.
    if (format == BMF_8BIT)
        return swf_WriteLosslessIndexed(t, width, height, reinterpret_cast<const uint8_t*>(pixels),
                                        nullptr, 256);
    if (format == BMF_16BIT)
        stride = Stride16(static_cast<size_t>(width));
    else if (format == BMF_32BIT)
        stride = 4 * static_cast<size_t>(width);
    else {
        fprintf(swf_MessageStream(), "tagwright: unknown bitmap type %d\n", format);
        return -1;
    }
    if (!t) return -1;
    SetU8(t, static_cast<uint8_t>(format));
    SetU16(t, static_cast<uint16_t>(width));
    SetU16(t, static_cast<uint16_t>(height));
    DeflateStream d(Z_DEFAULT_COMPRESSION);
    if (d.status() != Z_OK) return -3;
    size_t size = stride * static_cast<size_t>(height);
    // The pixels go out exactly as they lie in memory, so 16-bit rows must already carry their
    // padding. Rgba keeps alpha first, which is the byte order LosslessDecode reads back for
    // 32-bit data.
    if (DeflateBlock(t, &d.z(), reinterpret_cast<const uint8_t*>(pixels), size, true) != 0) return -3;
    return 0;
}

// Writes an 8-bit image whose colour table and index rows share one zlib stream. rows must hold
// height rows of swf_IndexStride(width) bytes each.
int swf_WriteLosslessIndexed(Tag* t, int width, int height, const uint8_t* rows, const Rgba* table,
                             int count) {
    std::vector<Rgba> grey;
    // Without a table, index i means grey level i; count is then replaced by 256, whatever was
    // passed.
    if (!table) {
        grey.resize(256);
        for (int i = 0; i < 256; i++) {
            uint8_t v = static_cast<uint8_t>(i);
            grey[i] = Rgba{255, v, v, v};
        }
        table = grey.data();
        count = 256;
    }
    if (count < 2 || count > 256 || !t) {
        fprintf(swf_MessageStream(), "tagwright: unsupported number of colors: %d\n", count);
        return -1;
    }
    SetU8(t, BMF_8BIT);
    SetU16(t, static_cast<uint16_t>(width));
    SetU16(t, static_cast<uint16_t>(height));
    // The count is stored less one so that 256 fits in a byte: 2 to 256 becomes 1 to 255.
    SetU8(t, static_cast<uint8_t>(count - 1));
    DeflateStream d(Z_DEFAULT_COMPRESSION);
    if (d.status() != Z_OK) return -3;

    // Table entries are r, g, b, with alpha last and just in the tag kind that has it, unlike the
    // alpha-first order of 32-bit pixels.
    const bool alpha = t->id == ST_DEFINEBITSLOSSLESS2;
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(count) * 4);
    for (int i = 0; i < count; i++) {
        bytes.push_back(table[i].r);
        bytes.push_back(table[i].g);
        bytes.push_back(table[i].b);
        if (alpha) bytes.push_back(table[i].a);
    }
    int result = 0;
    // The stream is left open after the table because the index rows continue it.
    if (DeflateBlock(t, &d.z(), bytes.data(), bytes.size(), false) != 0) result = -3;
    size_t size = swf_IndexStride(static_cast<size_t>(width)) * static_cast<size_t>(height);
    if (DeflateBlock(t, &d.z(), rows, size, true) != 0) result = -3;
    return result;
}

int swf_WriteLosslessGrey(Tag* t, int width, int height, const uint8_t* rows) {
    return swf_WriteLosslessIndexed(t, width, height, rows, nullptr, 256);
}

// The compressed bytes gather in the staging buffer and go into the tag a
// whole buffer at a time, as the whole-image writers hand them over: one
// append per row would grow the tag (and move it) once a row.
struct LosslessRows {
    // Borrowed, and it must outlive this object. Nothing else may append to the tag until
    // swf_LosslessRowsEnd, or those bytes would land in the middle of the compressed stream.
    Tag* tag;
    DeflateStream deflater{Z_DEFAULT_COMPRESSION};
    size_t rowBytes = 0, pad = 0;
    int rowsLeft = 0;
    // Sticky: once it is -3, Run refuses further work, so a failure can be noticed at a later
    // call.
    int status = 0;
    std::vector<uint8_t> staging = std::vector<uint8_t>(kStaging);
    // Bytes waiting at the front of staging; they carry over from one Run to the next.
    uInt staged = 0;

    explicit LosslessRows(Tag* t) : tag(t) {}
    // Runs deflate over the pending input (or to the stream's end), handing
    // each full staging buffer to the tag; false once zlib has failed.
    bool Run(const void* bytes, size_t n, int flush) {
        if (status != 0) return false;
        z_stream& zs = deflater.z();
        zs.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
        zs.avail_in = static_cast<uInt>(n);
        for (;;) {
            // Output resumes behind the bytes staged earlier, so many short rows share one append.
            zs.next_out = staging.data() + staged;
            zs.avail_out = kStaging - staged;
            const int rc = deflate(&zs, flush);
            staged = kStaging - zs.avail_out;
            // Z_BUF_ERROR with no input left merely means deflate had nothing to do, as when an
            // empty block is fed or the last call used up the input while exactly filling the
            // buffer.
            if (rc != Z_OK && !(flush == Z_FINISH && rc == Z_STREAM_END) && !(rc == Z_BUF_ERROR && zs.avail_in == 0)) {
                status = -3;
                return false;
            }
            if (staged == kStaging || (rc == Z_STREAM_END && staged > 0)) {
                SetBlock(tag, staging.data(), static_cast<int>(staged));
                staged = 0;
            }
            if (rc == Z_STREAM_END) return true;
            // A full output buffer may mean deflate still holds more, so the loop goes round again
            // even when the input is used up.
            if (flush == Z_NO_FLUSH && zs.avail_in == 0 && zs.avail_out > 0) return true;
        }
    }
    bool Feed(const void* bytes, size_t n) { return Run(bytes, n, Z_NO_FLUSH); }
    // Back to the least capacity, the next multiple of 128, as a tag written
    // in one block has: the tag's growth by half leaves room behind.
    void Fit() {
        // A length of 300 gives 384, and so does 256: the result is always above the length, never
        // equal to it.
        const uint64_t capacity = (uint64_t(tag->length) & ~uint64_t(127)) + 128;
        if (capacity >= tag->capacity) return;
        tag->data = static_cast<uint8_t*>(swf_Realloc(tag->data, capacity));
        tag->capacity = uint32_t(capacity);
    }
};

// Starts an image that is written row by row. The checks and the zlib setup come before the first
// SetU8, so a null result leaves the tag untouched. Otherwise the caller owns the writer and must
// hand it to swf_LosslessRowsEnd, which frees it even after a failed row.
LosslessRows* swf_LosslessRowsBegin(Tag* t, int width, int height, int format, const Rgba* table, int count) {
    if (!t || (format != BMF_8BIT && format != BMF_32BIT) || width < 0 || height < 0 ||
        (format == BMF_8BIT && (!table || count < 2 || count > 256))) {
        fprintf(swf_MessageStream(), "tagwright: unsupported row writer (format %d, %d colors)\n", format, count);
        return nullptr;
    }
    auto w = std::make_unique<LosslessRows>(t);
    if (w->deflater.status() != Z_OK) {
        fprintf(swf_MessageStream(), "tagwright: zlib compression error (%i)\n", w->deflater.status());
        return nullptr;
    }
    SetU8(t, static_cast<uint8_t>(format));
    SetU16(t, static_cast<uint16_t>(width));
    SetU16(t, static_cast<uint16_t>(height));
    const size_t wide = static_cast<size_t>(width);
    if (format == BMF_8BIT) {
        SetU8(t, static_cast<uint8_t>(count - 1));
        const bool alpha = t->id == ST_DEFINEBITSLOSSLESS2;
        std::vector<uint8_t> bytes;
        for (int i = 0; i < count; i++) {
            bytes.insert(bytes.end(), {table[i].r, table[i].g, table[i].b});
            if (alpha) bytes.push_back(table[i].a);
        }
        // The result can be ignored here: a failure stays in status and comes back from the next
        // row or from the end.
        w->Feed(bytes.data(), bytes.size());
        w->rowBytes = wide;
        // Rows arrive unpadded, width bytes each, and swf_LosslessRowsAdd supplies the difference
        // up to the stored stride.
        w->pad = swf_IndexStride(wide) - wide;
    } else {
        // Four bytes per pixel are already a multiple of four, so pad stays 0.
        w->rowBytes = 4 * wide;
    }
    w->rowsLeft = height;
    return w.release();
}

// Takes one row of rowBytes bytes, top row first. Returns -1 for a null writer or a row beyond the
// height, and -3 once compression has failed.
int swf_LosslessRowsAdd(LosslessRows* w, const void* row) {
    // pad must not exceed these four bytes, since the padding is read from here.
    static constexpr uint8_t kZeros[4] = {};
    if (!w || w->rowsLeft <= 0) return -1;
    // The row is counted before it is compressed, so a failed row uses up its place too.
    w->rowsLeft--;
    if (!w->Feed(row, w->rowBytes) || (w->pad && !w->Feed(kZeros, w->pad))) {
        fprintf(swf_MessageStream(), "tagwright: zlib compression error\n");
        return -3;
    }
    return 0;
}

int swf_LosslessRowsEnd(LosslessRows* w) {
    if (!w) return -1;
    // Takes ownership, so the writer is freed on every path below and must not be used afterwards.
    const std::unique_ptr<LosslessRows> owned(w);
    // An earlier zlib failure takes precedence over missing rows. With a height of 3 and two rows
    // added, rowsLeft is 1 and the result is -1, without the stream being finished.
    int rc = w->status != 0 ? w->status : w->rowsLeft != 0 ? -1 : 0;
    if (rc == 0 && !w->Run(nullptr, 0, Z_FINISH)) {
        fprintf(swf_MessageStream(), "tagwright: zlib compression error\n");
        rc = -3;
    }
    w->Fit();
    return rc;
}

// swf_ReadLosslessPixels with its reason; every format as players read it
// with asPlayers (swf_DecodeBitmap, lossless.h), else as specified for
// swf_ReadLosslessPixels: format 4 declined and indices beyond the table
// transparent black in both tags.
int tagwright::LosslessDecode(Tag* t, Rgba** pixels, int* width, int* height, bool asPlayers) {
    // *pixels is assigned just before success is returned, while the sizes are set as soon as they
    // are read. Either size pointer may be null.
    if (!t) return SWF_EARGUMENT;
    if (!(swf_TagIdProperties(t->id) & TAGPROP_LOSSLESS)) {
        int cid = 0;
        {
            // Names the object without moving the caller's cursor.
            tagwright::TagPosGuard keep(t);
            SetTagPos(t, 0);
            if (swf_TagBytesLeft(t) >= 2) cid = GetU16(t);
        }
        fprintf(swf_MessageStream(), "tagwright: Object %d is not a PNG picture!\n", cid);
        return SWF_EARGUMENT;
    }
    const bool alphaTag = t->id == ST_DEFINEBITSLOSSLESS2;
    SetTagPos(t, 0);
    // The fixed header is 7 bytes: id 2, format 1, width 2 and height 2.
    if (asPlayers && swf_TagBytesLeft(t) < 7) {
        fprintf(swf_MessageStream(), "tagwright: Bitmap data too short (image %d)\n",
                swf_TagBytesLeft(t) >= 2 ? GetU16(t) : 0);
        return SWF_ETRUNCATED;
    }
    const int cid = GetU16(t);
    int format = GetU8(t);
    if (format == BMF_16BIT && !asPlayers) {
        fprintf(swf_MessageStream(), "tagwright: Can't handle 16-bit palette images yet (image %d)\n", cid);
        return SWF_EARGUMENT;  // a kind not decoded, as DEFINEBITS
    }
    if (format != BMF_8BIT && format != BMF_16BIT && format != BMF_32BIT) {
        fprintf(swf_MessageStream(), "tagwright: Unknown image type %d in image %d\n", format, cid);
        return SWF_EDATA;
    }
    const size_t w = GetU16(t), h = GetU16(t);
    if (width) *width = static_cast<int>(w);
    if (height) *height = static_cast<int>(h);
    if (w == 0 || h == 0) {
        fprintf(swf_MessageStream(), "tagwright: Image %d has no pixels (%zux%zu)\n", cid, w, h);
        return SWF_EDATA;
    }
    if (asPlayers && format == BMF_8BIT && swf_TagBytesLeft(t) < 1) {
        fprintf(swf_MessageStream(), "tagwright: Bitmap data too short (image %d)\n", cid);
        return SWF_ETRUNCATED;
    }
    // The stored byte is the count less one, so this is 1 to 256, and 0 for the formats without a
    // table.
    const int colours = format == BMF_8BIT ? GetU8(t) + 1 : 0;
    const size_t entrySize = alphaTag ? 4 : 3;
    const size_t bpp = format == BMF_8BIT ? 1 : format == BMF_16BIT ? 2 : 4;
    // Rows are padded to four bytes: for width 5 the stride is 8 with 8-bit, 12 with 16-bit and 20
    // with 32-bit pixels.
    const size_t stride = (w * bpp + 3) & ~size_t(3);
    const size_t tableBytes = static_cast<size_t>(colours) * entrySize;
    // A 5x2 image with 4 colours and no alpha needs 4 * 3 + 8 * 2 = 28 bytes.
    const size_t needed = tableBytes + stride * h;

    // Only the bytes the header promises are inflated: surplus data is ignored
    // and a claim larger than the compressed data can hold is refused before
    // anything is allocated.
    const size_t available = swf_TagBytesLeft(t);
    // Ten compressed bytes allow a claim of up to 10 * 1032 + 64 = 10384 bytes.
    if (needed > available * kMaxInflateRatio + 64) {
        fprintf(swf_MessageStream(), "tagwright: Bitmap data too short (image %d)\n", cid);
        return SWF_ETRUNCATED;
    }
    if (w * h > SWF_BITMAP_MAX_PIXELS) {
        fprintf(swf_MessageStream(), "tagwright: Image %d of %zux%zu pixels is larger than a bitmap may be\n", cid, w, h);
        return SWF_ELIMIT;
    }
    std::vector<uint8_t> raw(needed);
    tagwright::InflateStream inflater;
    if (inflater.status() != Z_OK) {
        fprintf(swf_MessageStream(), "tagwright: Zlib error %d (image %d)\n", Z_MEM_ERROR, cid);
        return SWF_EZLIB;
    }
    z_stream& zs = inflater.z();
    zs.next_in = const_cast<Bytef*>(swf_TagReadPointer(t));
    zs.avail_in = static_cast<uInt>(available);
    size_t produced = 0;
    int rc = Z_OK;
    // Ends when the promised bytes are there, at the stream's end, or on an error. If the input
    // runs out early, the next inflate call can make no progress and returns Z_BUF_ERROR, so the
    // loop cannot spin.
    while (produced < needed) {
        size_t room = needed - produced;
        zs.next_out = raw.data() + produced;
        // avail_out is a uInt, so a large image is inflated in pieces of at most 1 GB.
        zs.avail_out = static_cast<uInt>(room < (size_t(1) << 30) ? room : size_t(1) << 30);
        uInt before = zs.avail_out;
        rc = inflate(&zs, Z_NO_FLUSH);
        produced += before - zs.avail_out;
        if (rc != Z_OK) break;
    }
    inflater.end();
    if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && produced == needed)) {
        if (rc == Z_BUF_ERROR) {
            fprintf(swf_MessageStream(), "tagwright: Bitmap data too short (image %d)\n", cid);
        } else {
            fprintf(swf_MessageStream(), "tagwright: Zlib error %d (image %d)\n", rc, cid);
        }
        return rc == Z_BUF_ERROR ? SWF_ETRUNCATED : SWF_EZLIB;
    }
    // Reached when the stream ended properly but held fewer bytes than the header promised.
    if (produced < needed) {
        fprintf(swf_MessageStream(), "tagwright: Bitmap data too short (image %d)\n", cid);
        return SWF_ETRUNCATED;
    }

    // Entries past the stored table: transparent black, or opaque black in
    // the tag without alpha when read as players read it.
    const Rgba beyond{uint8_t(asPlayers && !alphaTag ? 255 : 0), 0, 0, 0};
    // All 256 entries are filled, so any index byte can be looked up without a range check: with 4
    // stored colours, index 7 gives beyond.
    Rgba table[256];
    std::fill(std::begin(table), std::end(table), beyond);
    for (int i = 0; i < colours; i++) {
        const uint8_t* e = raw.data() + i * entrySize;
        table[i] = Rgba{alphaTag ? e[3] : uint8_t(255), e[0], e[1], e[2]};
    }
    Rgba* out = static_cast<Rgba*>(swf_Alloc(w * h * sizeof(Rgba)));
    const uint8_t* src = raw.data() + tableBytes;
    // Five bits scaled to eight, rounded: 0 -> 0, 31 -> 255.
    auto widen = [](unsigned v) { return uint8_t((v * 255 + 15) / 31); };
    // src moves by the padded stride while the output rows are packed, w pixels each.
    for (size_t y = 0; y < h; y++, src += stride) {
        Rgba* row = out + y * w;
        if (format == BMF_8BIT) {
            for (size_t x = 0; x < w; x++) row[x] = table[src[x]];
        } else if (format == BMF_16BIT) {
            // Big-endian: a pad bit, then red, green and blue of 5 bits each.
            for (size_t x = 0; x < w; x++) {
                // Bytes 7C 00 give 0x7C00, whose red field is 31 and the others 0: pure red, 255
                // after widening.
                const unsigned v = unsigned(src[2 * x]) << 8 | src[2 * x + 1];
                row[x] = Rgba{255, widen(v >> 10 & 31), widen(v >> 5 & 31), widen(v & 31)};
            }
        } else if (alphaTag) {
            // Stored pixels are alpha, red, green, blue, the same order as Rgba, so a row is
            // copied whole.
            memcpy(row, src, w * 4);
        } else {
            // The first byte of each pixel is skipped, since this tag kind has no alpha and the
            // pixels come out opaque.
            for (size_t x = 0; x < w; x++) row[x] = Rgba{255, src[4 * x + 1], src[4 * x + 2], src[4 * x + 3]};
        }
    }
    *pixels = out;
    return 0;
}

// The reason for a failure goes just to the message stream; the caller sees null.
Rgba* swf_ReadLosslessPixels(Tag* t, int* width, int* height) {
    Rgba* pixels = nullptr;
    tagwright::LosslessDecode(t, &pixels, width, height, false);
    return pixels;
}

// Appends a four-byte offset, the JPEG data and then the alpha plane as a zlib stream. A failure
// part way leaves what was written so far in the tag.
int swf_WriteJpegWithAlpha(Tag* t, int width, int height, const Rgba* pixels, int quality) {
    if (!t || !pixels) return -1;
    // Kept as a position and not a pointer, because t->data can move while the tag grows.
    const uint32_t mark = t->length;
    SetU32(t, 0);
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    // At least one byte, so that data() points at something for a width of 0.
    std::vector<uint8_t> row(w * 3 > 0 ? w * 3 : 1);
    JpegTagEncoder* e = swf_JpegTagBegin(t, width, height, quality);
    if (!e) return SWF_EJPEG;
    for (size_t y = 0; y < h; y++) {
        const Rgba* p = pixels + y * w;
        for (size_t x = 0; x < w; x++) {
            row[3 * x] = p[x].r;
            row[3 * x + 1] = p[x].g;
            row[3 * x + 2] = p[x].b;
        }
        if (swf_JpegTagRow(e, row.data()) < 0) break;  // the end gives the failure
    }
    if (swf_JpegTagEnd(e) < 0) return SWF_EJPEG;
    // The JPEG's length, without the four offset bytes. With mark 2 and a JPEG of 1000 bytes the
    // tag is 1006 long, and 1006 - 2 - 4 = 1000 is stored low byte first as E8 03 00 00.
    const uint32_t offset = t->length - mark - 4;
    for (int i = 0; i < 4; i++) t->data[mark + i] = static_cast<uint8_t>(offset >> (8 * i));

    DeflateStream d(Z_DEFAULT_COMPRESSION);
    if (d.status() != Z_OK) {
        fprintf(swf_MessageStream(), "tagwright: zlib compression failed");
        return -3;
    }
    std::vector<uint8_t> alpha(w > 0 ? w : 1);
    std::vector<uint8_t> staging(kStaging);
    auto intoTag = [t](const uint8_t* bytes, size_t n) { SetBlock(t, bytes, static_cast<int>(n)); };
    for (size_t y = 0; y < h; y++) {
        const Rgba* p = pixels + y * w;
        // One byte per pixel, and the rows follow each other without padding.
        for (size_t x = 0; x < w; x++) alpha[x] = p[x].a;
        d.z().next_in = alpha.data();
        d.z().avail_in = static_cast<uInt>(w);
        if (d.Drain(Z_NO_FLUSH, staging.data(), kStaging, intoTag) != Z_OK) {
            fprintf(swf_MessageStream(), "tagwright: zlib compression failed");
            return -4;
        }
    }
    // The rows were fed without finishing, so this call writes out what deflate still holds and
    // ends the stream.
    if (d.Drain(Z_FINISH, staging.data(), kStaging, intoTag) != Z_OK) {
        fprintf(swf_MessageStream(), "tagwright: zlib compression failed");
        return -5;
    }
    return 0;
}

// Turns each DEFINEBITS tag that has at least an id into a self-contained DEFINEBITSJPEG2 and
// removes the shared tables. Without a tables tag the movie is left as it is.
void swf_FoldJpegTables(Movie* movie) {
    if (!movie) return;
    Tag* tables = nullptr;
    for (Tag* t = movie->firstTag; t; t = t->next)
        if (t->id == ST_JPEGTABLES) tables = t;
    if (!tables) return;

    // Tables without their end-of-image marker, then the image without its
    // start-of-image marker: one ordinary interchange datastream that every
    // JPEG decoder reads, not only those that step over FF D9 FF D8.
    const uint8_t* tab = tables->data;
    uint32_t tabLen = tables->length;
    if (tabLen >= 2 && tab[tabLen - 2] == 0xFF && tab[tabLen - 1] == 0xD9) tabLen -= 2;
    for (Tag* t = movie->firstTag; t; t = t->next) {
        if (t->id != ST_DEFINEBITS || t->length < 2) continue;
        // A copy, because the tag is reset and rebuilt from these bytes below.
        std::vector<uint8_t> body(t->data, t->data + t->length);
        // The first two bytes are the bitmap's id, which is written back ahead of the tables.
        size_t skip = 2;
        // Some writers put a stray FF D9 before the image's FF D8.
        if (body.size() >= skip + 4 && body[2] == 0xFF && body[3] == 0xD9 && body[4] == 0xFF && body[5] == 0xD8)
            skip += 2;
        // The image's start marker is dropped just when tables come before it; with empty tables
        // it has to stay. For an id followed by FF D9 FF D8, skip goes from 2 to 4 to 6.
        if (tabLen > 0 && body.size() >= skip + 2 && body[skip] == 0xFF && body[skip + 1] == 0xD8) skip += 2;
        swf_ResetTag(t, ST_DEFINEBITSJPEG2);
        SetBlock(t, body.data(), 2);
        SetBlock(t, tab, static_cast<int>(tabLen));
        SetBlock(t, body.data() + skip, static_cast<int>(body.size() - skip));
    }
    // The list head moves on first, so the movie does not keep pointing at the deleted tag. The
    // deletion waits until here because tab points into that tag's data.
    if (movie->firstTag == tables) movie->firstTag = tables->next;
    swf_DeleteTag(tables);
}
