#include <tagwright/modules/jpegbits.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include <tagwright/mem.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/movie.h>
#include "hold.h"
#include "jpeghold.h"

constexpr int kOutputBlock = 32768;

// The destination manager comes first, so libjpeg's pointer to it is a
// pointer to the whole record (which stays standard-layout for that).
struct JpegTagEncoder {
    jpeg_destination_mgr mgr;
    Tag* tag;
    JOCTET* buffer;  // present while a datastream is being written
    JpegCompressor compressor;
    bool failed;  // libjpeg refused a step: only swf_JpegTagEnd is left
};

namespace {

JpegTagEncoder* EncoderOf(j_compress_ptr cinfo) { return reinterpret_cast<JpegTagEncoder*>(cinfo->dest); }

void InitDestination(j_compress_ptr cinfo) {
    JpegTagEncoder* e = EncoderOf(cinfo);
    e->buffer = static_cast<JOCTET*>(swf_Alloc(kOutputBlock));
    e->mgr.next_output_byte = e->buffer;
    e->mgr.free_in_buffer = kOutputBlock;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    JpegTagEncoder* e = EncoderOf(cinfo);
    SetBlock(e->tag, e->buffer, kOutputBlock);
    e->mgr.next_output_byte = e->buffer;
    e->mgr.free_in_buffer = kOutputBlock;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    JpegTagEncoder* e = EncoderOf(cinfo);
    SetBlock(e->tag, e->buffer, kOutputBlock - static_cast<int>(e->mgr.free_in_buffer));
    swf_Free(e->buffer);
    e->buffer = nullptr;
    e->mgr.free_in_buffer = 0;
}

// The file taken over, or none after the open error's message.
StdioFile HoldJpeg(FILE* file) {
    StdioFile f(file);
    if (!f) fprintf(swf_MessageStream(), "tagwright: file open error\n");
    return f;
}

StdioFile OpenJpeg(const char* path) { return HoldJpeg(path ? fopen(path, "rb") : nullptr); }

// The colour spaces libjpeg's default output gives for the files read here.
bool ConvertibleToRgb(J_COLOR_SPACE space) {
    return space == JCS_GRAYSCALE || space == JCS_RGB || space == JCS_CMYK;
}

// One decoded row of a convertible colour space to RGB in place, in the
// first width * 3 bytes. Grey runs from the last pixel down and CMYK from the
// first pixel up, so nothing is overwritten before it is read. CMYK files
// with an Adobe marker store the inks inverted (255 = no ink), as the
// programs that write CMYK JPEGs do; others store 0 = no ink.
void RowToRgb(uint8_t* row, int width, J_COLOR_SPACE space, bool adobe) {
    if (space == JCS_GRAYSCALE) {
        for (int j = width - 1; j >= 0; --j) {
            uint8_t v = row[j];
            row[3 * j] = row[3 * j + 1] = row[3 * j + 2] = v;
        }
    } else if (space == JCS_CMYK) {
        const int flip = adobe ? 255 : 0;
        for (int j = 0; j < width; ++j) {
            const uint8_t* p = row + 4 * j;
            int c = p[0] ^ flip, m = p[1] ^ flip, y = p[2] ^ flip, k = p[3] ^ flip;
            int w = 255 - k;
            row[3 * j] = static_cast<uint8_t>(w - ((c * w) >> 8));
            row[3 * j + 1] = static_cast<uint8_t>(w - ((m * w) >> 8));
            row[3 * j + 2] = static_cast<uint8_t>(w - ((y * w) >> 8));
        }
    }
}

// 3-byte RGB pixels to 4-byte Rgba (alpha 255) in place, last pixel first.
void RgbToRgba(uint8_t* row, int width) {
    for (int j = width - 1; j >= 0; --j) {
        uint8_t r = row[3 * j], g = row[3 * j + 1], b = row[3 * j + 2];
        row[4 * j] = 255;
        row[4 * j + 1] = r;
        row[4 * j + 2] = g;
        row[4 * j + 3] = b;
    }
}

// --- JPEG data joined as players join it ---------------------------------

// JPEG data in bitmap tags comes in forms a plain decoder refuses: tables and
// image as two datastreams in one body (FF D9 FF D8 between them, or several
// such pairs), a DEFINEBITS image whose tables stand in the movie's
// JPEGTABLES, and the stray FF D9 FF D8 that early writers put before the
// first FF D8. Players take every marker segment before the first scan
// wherever it stands and pass over the start and end markers among them; the
// decoder here does the same. It reads one start-of-image marker, the
// segments of the tables and of the image up to the image's first scan
// (`head`), then the image from that scan as it stands (`scan`).
constexpr uint8_t kSoi = 0xD8, kSos = 0xDA;

struct JoinedJpeg {
    std::vector<uint8_t> head{0xFF, kSoi};
    const uint8_t* scan = nullptr;
    size_t scanSize = 0;
    int piece = 0;  // the next to hand over: 0 head, 1 scan, then the end
};

constexpr JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

// Appends the marker segments of data before its first scan to head, leaving
// out start and end markers, and returns where the walk stopped: at the first
// scan's marker, at the end, or at the first byte that does not go on with a
// marker segment (a cut segment or stray data, which the decoder then meets
// as it stands).
size_t CollectSegments(const uint8_t* d, size_t n, std::vector<uint8_t>& head) {
    size_t p = 0;
    while (p < n && d[p] == 0xFF) {
        size_t q = p;
        while (q < n && d[q] == 0xFF) ++q;  // fill bytes
        if (q == n) return n;
        const uint8_t m = d[q];
        if (m == kSoi || m == JPEG_EOI) {
            p = q + 1;
            continue;
        }
        if (m == kSos || m == 0x00) return p;  // the first scan; or a stuffed zero, not a marker
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a segment
            head.insert(head.end(), {0xFF, m});
            p = q + 1;
            continue;
        }
        if (n - q < 3) return p;
        const size_t length = size_t(d[q + 1]) << 8 | d[q + 2];
        if (length < 2 || n - (q + 1) < length) return p;
        head.push_back(0xFF);
        head.insert(head.end(), d + q, d + q + 1 + length);
        p = q + 1 + length;
    }
    return p;
}

JoinedJpeg JoinJpeg(const uint8_t* tables, size_t tablesSize, const uint8_t* image, size_t imageSize) {
    JoinedJpeg j;
    // What follows the tables' segments (a scan, stray bytes) is no part of tables.
    if (tables) CollectSegments(tables, tablesSize, j.head);
    // Data that is no JPEG at all goes to libjpeg as it stands, which names
    // what it starts with.
    if (j.head.size() == 2 && (imageSize == 0 || image[0] != 0xFF)) {
        j.head.clear();
        j.scan = image;
        j.scanSize = imageSize;
        return j;
    }
    const size_t scan = imageSize ? CollectSegments(image, imageSize, j.head) : 0;
    j.scan = image + scan;
    j.scanSize = imageSize - scan;
    return j;
}

JoinedJpeg* JoinedOf(j_decompress_ptr cinfo) { return static_cast<JoinedJpeg*>(cinfo->client_data); }

void InitSource(j_decompress_ptr cinfo) {
    JoinedOf(cinfo)->piece = 0;
    cinfo->src->bytes_in_buffer = 0;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    JoinedJpeg* j = JoinedOf(cinfo);
    jpeg_source_mgr* src = cinfo->src;
    if (j->piece == 0) {
        j->piece = 1;
        if (j->head.empty()) return FillInputBuffer(cinfo);
        src->next_input_byte = j->head.data();
        src->bytes_in_buffer = j->head.size();
        return TRUE;
    }
    if (j->piece == 1 && j->scanSize > 0) {
        j->piece = 2;
        src->next_input_byte = j->scan;
        src->bytes_in_buffer = j->scanSize;
        return TRUE;
    }
    // Ended early: like libjpeg's own file source, warn and end the image, so
    // the decoder finishes instead of waiting for data forever.
    j->piece = 2;
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->next_input_byte = kFakeEoi;
    src->bytes_in_buffer = 2;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long n) {
    if (n <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    while (static_cast<size_t>(n) > src->bytes_in_buffer) {
        if (JoinedOf(cinfo)->piece == 2) {  // nothing left to skip into
            src->bytes_in_buffer = 0;
            return;
        }
        n -= static_cast<long>(src->bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    src->next_input_byte += n;
    src->bytes_in_buffer -= static_cast<size_t>(n);
}

void TermSource(j_decompress_ptr) {}

// Frees an encoder in whatever state libjpeg left it.
void Discard(JpegTagEncoder* e) {
    swf_Free(e->buffer);  // still there when a datastream stopped part way
    e->~JpegTagEncoder();  // destroys the compressor
    swf_Free(e);
}

struct EncoderDiscarder {
    void operator()(JpegTagEncoder* e) const { Discard(e); }
};
using EncoderHold = std::unique_ptr<JpegTagEncoder, EncoderDiscarder>;

// What a refused decode leaves of a tag: the length (and write bit) it had.
struct TagMark {
    Tag* t;
    uint32_t length;
    uint8_t writeBit;
    explicit TagMark(Tag* tag) : t(tag), length(tag ? tag->length : 0), writeBit(tag ? tag->writeBit : 0) {}
    void Restore() const {
        if (!t) return;
        t->length = length;
        t->writeBit = writeBit;
        if (t->position > length) {
            t->position = length;
            t->readBit = 0;
        }
    }
};

}  // namespace

JpegTagEncoder* swf_JpegTagBegin(Tag* t, int width, int height, int quality) {
    const TagMark mark(t);
    // Value-initialised: the buffer starts null and the encoder not failed.
    EncoderHold e(new (swf_AllocZero(sizeof(JpegTagEncoder))) JpegTagEncoder());
    jpeg_compress_struct& c = e->compressor.info;
    e->mgr.init_destination = InitDestination;
    e->mgr.empty_output_buffer = EmptyOutputBuffer;
    e->mgr.term_destination = TermDestination;
    e->tag = t;
    const int started = JpegGuarded(e->compressor.errors, [&]() -> int {
        e->compressor.Create();
        c.dest = &e->mgr;
        c.image_width = static_cast<JDIMENSION>(width);
        c.image_height = static_cast<JDIMENSION>(height);
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, quality, TRUE);
        jpeg_write_tables(&c);
        jpeg_suppress_tables(&c, TRUE);
        jpeg_start_compress(&c, FALSE);
        return 0;
    });
    if (started == 0) return e.release();
    mark.Restore();  // the tables went in before libjpeg looked at the size
    return nullptr;
}

int swf_JpegTagRows(JpegTagEncoder* e, uint8_t** rows, int count) {
    if (!e) return -1;
    if (e->failed) return SWF_EJPEG;
    const int written = JpegGuarded(e->compressor.errors, [&] {
        jpeg_write_scanlines(&e->compressor.info, rows, static_cast<JDIMENSION>(count));
        return 0;
    });
    e->failed = written < 0;
    return written;
}

int swf_JpegTagRow(JpegTagEncoder* e, uint8_t* row) { return swf_JpegTagRows(e, &row, 1); }

int swf_JpegTagEnd(JpegTagEncoder* e) {
    if (!e) return -1;
    EncoderHold hold(e);
    if (e->failed) return SWF_EJPEG;
    return JpegGuarded(e->compressor.errors, [&] {
        jpeg_finish_compress(&e->compressor.info);
        return 0;
    });
}

int swf_JpegTagFromPixels(Tag* t, int width, int height, const Rgba* pixels, int quality) {
    JpegTagEncoder* e = swf_JpegTagBegin(t, width, height, quality);
    if (!e) return SWF_EJPEG;
    SwfBlock<uint8_t> row(static_cast<uint8_t*>(swf_Alloc(static_cast<size_t>(width) * 3)));
    for (int y = 0; y < height; ++y) {
        const Rgba* p = pixels + static_cast<size_t>(y) * width;
        uint8_t* out = row.get();
        for (int x = 0; x < width; ++x, out += 3) {
            out[0] = p[x].r;
            out[1] = p[x].g;
            out[2] = p[x].b;
        }
        if (swf_JpegTagRow(e, row.get()) < 0) break;  // the end gives the failure
    }
    return swf_JpegTagEnd(e);
}

int swf_JpegTagFromFile(Tag* t, const char* path, int quality) {
    JpegDecompressor d;
    StdioFile f = OpenJpeg(path);
    if (!f) return -1;
    const TagMark mark(t);
    EncoderHold e;
    SwfBlock<uint8_t> row;
    const int result = JpegGuarded(d.errors, [&]() -> int {
        d.Create();
        jpeg_stdio_src(&d.info, f.get());
        jpeg_read_header(&d.info, TRUE);
        jpeg_start_decompress(&d.info);
        J_COLOR_SPACE space = d.info.out_color_space;
        // Checked before the encoder starts, so a refused file adds nothing to the tag.
        if (space == JCS_YCCK) {
            fprintf(swf_MessageStream(), "Error: Can't convert YCCK to RGB.\n");
            return -1;
        }
        if (!ConvertibleToRgb(space)) {
            fprintf(swf_MessageStream(), "Error: Can't convert JPEG colour space %d to RGB.\n",
                    static_cast<int>(space));
            return -1;
        }
        int width = static_cast<int>(d.info.output_width);
        e.reset(swf_JpegTagBegin(t, width, static_cast<int>(d.info.output_height), quality));
        if (!e) return SWF_EJPEG;
        row.reset(static_cast<uint8_t*>(swf_Alloc(static_cast<size_t>(width) * 4)));
        JSAMPROW rows[1] = {row.get()};
        while (d.info.output_scanline < d.info.output_height) {
            jpeg_read_scanlines(&d.info, rows, 1);
            RowToRgb(row.get(), width, space, d.info.saw_Adobe_marker);
            if (swf_JpegTagRows(e.get(), rows, 1) < 0) return SWF_EJPEG;
        }
        if (swf_JpegTagEnd(e.release()) < 0) return SWF_EJPEG;
        jpeg_finish_decompress(&d.info);
        return 0;
    });
    if (result == SWF_EJPEG) mark.Restore();
    return result;
}

Rgba* swf_JpegFileToPixels(const char* path, int* width, int* height) {
    return swf_JpegStreamToPixels(path ? fopen(path, "rb") : nullptr, width, height);
}

Rgba* swf_JpegStreamToPixels(FILE* file, int* width, int* height) {
    *width = *height = 0;
    StdioFile f = HoldJpeg(file);
    if (!f) return nullptr;
    JpegDecompressor d;
    SwfBlock<uint8_t> pixels;
    SwfBlock<JSAMPLE> scratch;
    int w = 0, h = 0;
    const int result = JpegGuarded(d.errors, [&]() -> int {
        d.Create();
        jpeg_stdio_src(&d.info, f.get());
        jpeg_read_header(&d.info, TRUE);
#ifdef JCS_ALPHA_EXTENSIONS
        // Colour files straight into the Rgba layout (alpha first, set to 255):
        // the same samples as decoding to RGB and moving them, without the pass.
        const bool direct = d.info.out_color_space == JCS_RGB;
        if (direct) d.info.out_color_space = JCS_EXT_ARGB;
#else
        const bool direct = false;
#endif
        jpeg_start_decompress(&d.info);
        w = static_cast<int>(d.info.output_width);
        h = static_cast<int>(d.info.output_height);
        const J_COLOR_SPACE space = d.info.out_color_space;
        const bool convertible = direct || ConvertibleToRgb(space);
        // libjpeg keeps each side below 65536, so the sizes cannot overflow.
        const size_t stride = static_cast<size_t>(w) * 4;
        pixels.reset(static_cast<uint8_t*>(swf_Alloc(stride * h)));
        if (!direct) memset(pixels.get(), 255, stride * h);
        // A convertible row (at most 4 samples a pixel) is decoded straight into
        // its place in the image. Rows of other colour spaces stay white; their
        // samples go to a scratch row of their own width, since some libjpeg
        // builds allow up to 10 components.
        if (!convertible)
            scratch.reset(static_cast<JSAMPLE*>(swf_Alloc(static_cast<size_t>(w) * d.info.output_components)));
        while (d.info.output_scanline < d.info.output_height) {
            uint8_t* row = pixels.get() + stride * d.info.output_scanline;
            JSAMPROW rows[1] = {convertible ? row : scratch.get()};
            jpeg_read_scanlines(&d.info, rows, 1);
            if (!convertible || direct) continue;
            RowToRgb(row, w, space, d.info.saw_Adobe_marker);
            RgbToRgba(row, w);
        }
        jpeg_finish_decompress(&d.info);
        return 0;
    });
    if (result < 0) return nullptr;
    *width = w;
    *height = h;
    return reinterpret_cast<Rgba*>(pixels.release());
}

int swf_JpegStreamDimensions(FILE* f, int* width, int* height) {
    *width = *height = 0;
    JpegDecompressor d;
    return JpegGuarded(d.errors, [&] {
        d.Create();
        jpeg_stdio_src(&d.info, f);
        jpeg_read_header(&d.info, TRUE);
        *width = static_cast<int>(d.info.image_width);
        *height = static_cast<int>(d.info.image_height);
        return 0;
    });
}

void swf_JpegFileDimensions(const char* path, int* width, int* height) {
    *width = *height = 0;
    StdioFile f = OpenJpeg(path);
    if (f) swf_JpegStreamDimensions(f.get(), width, height);
}

int tagwright::JpegTagDecode(Tag* t, Rgba** pixels, int* width, int* height) {
    *pixels = nullptr;
    *width = *height = 0;
    if (!t) return SWF_EARGUMENT;
    if (t->id == ST_DEFINEBITS) {
        fprintf(swf_MessageStream(), "tagwright: extracting from definebitsjpeg not yet supported");
        return SWF_EARGUMENT;
    }
    if (t->id == ST_DEFINEBITSJPEG3) {
        fprintf(swf_MessageStream(), "tagwright: extracting from definebitsjpeg3 not yet supported");
        return SWF_EARGUMENT;
    }
    // Its image starts after an alpha offset and a deblocking field, not
    // right after the id: not to be handed to the decoder as it stands.
    if (t->id == ST_DEFINEBITSJPEG4) {
        fprintf(swf_MessageStream(), "tagwright: extracting from definebitsjpeg4 not yet supported");
        return SWF_EARGUMENT;
    }
    return tagwright::JpegDataDecode(nullptr, 0, t->length > 2 ? t->data + 2 : nullptr, t->length > 2 ? t->length - 2 : 0,
                                     pixels, width, height);
}

int tagwright::JpegDataDecode(const uint8_t* tables, size_t tablesSize, const uint8_t* image, size_t imageSize,
                              Rgba** pixels, int* width, int* height) {
    *pixels = nullptr;
    *width = *height = 0;
    JoinedJpeg joined = JoinJpeg(tables, tablesSize, image, imageSize);
    JpegDecompressor d;
    jpeg_source_mgr src{};
    src.init_source = InitSource;
    src.fill_input_buffer = FillInputBuffer;
    src.skip_input_data = SkipInputData;
    src.resync_to_restart = jpeg_resync_to_restart;
    src.term_source = TermSource;
    d.info.client_data = &joined;
    SwfBlock<uint8_t> decoded;
    int w = 0, h = 0;
    const int result = JpegGuarded(d.errors, [&]() -> int {
        d.Create();
        d.info.src = &src;
        jpeg_read_header(&d.info, TRUE);
        if (uint64_t(d.info.image_width) * d.info.image_height > SWF_BITMAP_MAX_PIXELS) {
            fprintf(swf_MessageStream(), "tagwright: JPEG image of %ux%u pixels is larger than a bitmap may be\n",
                    d.info.image_width, d.info.image_height);
            return SWF_ELIMIT;
        }
        // CMYK inks are converted here as for files; everything else libjpeg
        // turns into RGB (straight into the Rgba layout where it can).
        const bool inks = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
#ifdef JCS_ALPHA_EXTENSIONS
        const bool direct = !inks;
        d.info.out_color_space = inks ? JCS_CMYK : JCS_EXT_ARGB;
#else
        const bool direct = false;
        d.info.out_color_space = inks ? JCS_CMYK : JCS_RGB;
#endif
        jpeg_start_decompress(&d.info);
        // The output size is the one rows come in; without scaling it equals the image size.
        w = static_cast<int>(d.info.output_width);
        h = static_cast<int>(d.info.output_height);
        const size_t stride = static_cast<size_t>(w) * 4;
        decoded.reset(static_cast<uint8_t*>(swf_Alloc(stride * h)));
        while (d.info.output_scanline < d.info.output_height) {
            uint8_t* row = decoded.get() + stride * d.info.output_scanline;
            JSAMPROW rows[1] = {row};
            jpeg_read_scanlines(&d.info, rows, 1);
            if (direct) continue;
            if (inks) RowToRgb(row, w, JCS_CMYK, d.info.saw_Adobe_marker);
            RgbToRgba(row, w);
        }
        jpeg_finish_decompress(&d.info);
        return 0;
    });
    if (result < 0) return result;
    *width = w;
    *height = h;
    *pixels = reinterpret_cast<Rgba*>(decoded.release());
    return 0;
}

Rgba* swf_JpegTagToPixels(Tag* t, int* width, int* height) {
    Rgba* pixels = nullptr;
    tagwright::JpegTagDecode(t, &pixels, width, height);
    return pixels;
}
