#include <tagwright/modules/jpegbits.h>

#include <cstddef>
#include <cstring>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

#include <tagwright/mem.h>
#include <tagwright/movie.h>

constexpr int kOutputBlock = 32768;

// The destination manager comes first, so libjpeg's pointer to it is a
// pointer to the whole record.
struct JpegTagEncoder {
    jpeg_destination_mgr mgr;
    Tag* tag;
    JOCTET* buffer;  // present while a datastream is being written
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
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

// A decompressor with the standard error manager, destroyed with its scope.
struct Decompressor {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    Decompressor() {
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
    }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct BlockFree {
    void operator()(void* p) const { swf_Free(p); }
};
using Block = std::unique_ptr<uint8_t[], BlockFree>;

File OpenJpeg(const char* path) {
    File f(path ? fopen(path, "rb") : nullptr);
    if (!f) fprintf(stderr, "tagwright: file open error\n");
    return f;
}

// Grey values to RGB in place, from the last pixel down so nothing is
// overwritten before it is read.
void GreyToRgb(uint8_t* row, int width) {
    for (int j = width - 1; j >= 0; --j) {
        uint8_t v = row[j];
        row[3 * j] = row[3 * j + 1] = row[3 * j + 2] = v;
    }
}

// c, m, y, k to RGB in place, first pixel first: the output never runs ahead
// of the input. Files with an Adobe marker store the inks inverted (255 = no
// ink), as the programs that write CMYK JPEGs do; others store 0 = no ink.
void CmykToRgb(uint8_t* row, int width, bool inverted) {
    const int flip = inverted ? 255 : 0;
    for (int j = 0; j < width; ++j) {
        const uint8_t* p = row + 4 * j;
        int c = p[0] ^ flip, m = p[1] ^ flip, y = p[2] ^ flip, k = p[3] ^ flip;
        int w = 255 - k;
        row[3 * j] = static_cast<uint8_t>(w - ((c * w) >> 8));
        row[3 * j + 1] = static_cast<uint8_t>(w - ((m * w) >> 8));
        row[3 * j + 2] = static_cast<uint8_t>(w - ((y * w) >> 8));
    }
}

// --- Source manager over a tag ---------------------------------------------

constexpr uint8_t kJoint[4] = {0xFF, 0xD9, 0xFF, 0xD8};
constexpr JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

Tag* TagOf(j_decompress_ptr cinfo) { return static_cast<Tag*>(cinfo->client_data); }

bool JointAt(const Tag* t, uint32_t pos) {
    return t->length - pos >= 4 && memcmp(t->data + pos, kJoint, 4) == 0;
}

void InitSource(j_decompress_ptr cinfo) {
    SetTagPos(TagOf(cinfo), 2);  // behind the character id
    cinfo->src->bytes_in_buffer = 0;
}

// Hands over the data up to the next FF D9 FF D8, stepping over that joint
// between the tables and the image, so libjpeg sees one datastream.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
    Tag* t = TagOf(cinfo);
    uint32_t pos = t->position;
    if (JointAt(t, pos)) pos += 4;
    if (pos >= t->length) {
        // Ended early: like libjpeg's own file source, warn and end the image,
        // so the decoder finishes instead of waiting for data forever.
        t->position = t->length;
        WARNMS(cinfo, JWRN_JPEG_EOF);
        cinfo->src->next_input_byte = kFakeEoi;
        cinfo->src->bytes_in_buffer = 2;
        return TRUE;
    }
    uint32_t end = pos + 1;  // the byte at pos is data even if a second joint starts there
    while (end < t->length) {
        const void* ff = memchr(t->data + end, 0xFF, t->length - end);
        if (!ff) {
            end = t->length;
            break;
        }
        end = static_cast<uint32_t>(static_cast<const uint8_t*>(ff) - t->data);
        if (JointAt(t, end)) break;
        ++end;
    }
    cinfo->src->next_input_byte = t->data + pos;
    cinfo->src->bytes_in_buffer = end - pos;
    t->position = end;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long n) {
    if (n <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    if (static_cast<size_t>(n) <= src->bytes_in_buffer) {
        src->next_input_byte += n;
        src->bytes_in_buffer -= static_cast<size_t>(n);
        return;
    }
    Tag* t = TagOf(cinfo);
    uint64_t target = t->position + (static_cast<uint64_t>(n) - src->bytes_in_buffer);
    t->position = target < t->length ? static_cast<uint32_t>(target) : t->length;
    src->next_input_byte = nullptr;
    src->bytes_in_buffer = 0;
}

void TermSource(j_decompress_ptr) {}

}  // namespace

JpegTagEncoder* swf_JpegTagBegin(Tag* t, int width, int height, int quality) {
    auto* e = static_cast<JpegTagEncoder*>(swf_AllocZero(sizeof(JpegTagEncoder)));
    e->cinfo.err = jpeg_std_error(&e->jerr);
    jpeg_create_compress(&e->cinfo);
    e->mgr.init_destination = InitDestination;
    e->mgr.empty_output_buffer = EmptyOutputBuffer;
    e->mgr.term_destination = TermDestination;
    e->tag = t;
    e->cinfo.dest = &e->mgr;
    e->cinfo.image_width = static_cast<JDIMENSION>(width);
    e->cinfo.image_height = static_cast<JDIMENSION>(height);
    e->cinfo.input_components = 3;
    e->cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&e->cinfo);
    jpeg_set_quality(&e->cinfo, quality, TRUE);
    jpeg_write_tables(&e->cinfo);
    jpeg_suppress_tables(&e->cinfo, TRUE);
    jpeg_start_compress(&e->cinfo, FALSE);
    return e;
}

int swf_JpegTagRows(JpegTagEncoder* e, uint8_t** rows, int count) {
    if (!e) return -1;
    jpeg_write_scanlines(&e->cinfo, rows, static_cast<JDIMENSION>(count));
    return 0;
}

int swf_JpegTagRow(JpegTagEncoder* e, uint8_t* row) { return swf_JpegTagRows(e, &row, 1); }

int swf_JpegTagEnd(JpegTagEncoder* e) {
    if (!e) return -1;
    jpeg_finish_compress(&e->cinfo);
    jpeg_destroy_compress(&e->cinfo);
    swf_Free(e);
    return 0;
}

int swf_JpegTagFromPixels(Tag* t, int width, int height, const Rgba* pixels, int quality) {
    JpegTagEncoder* e = swf_JpegTagBegin(t, width, height, quality);
    Block row(static_cast<uint8_t*>(swf_Alloc(static_cast<size_t>(width) * 3)));
    for (int y = 0; y < height; ++y) {
        const Rgba* p = pixels + static_cast<size_t>(y) * width;
        uint8_t* out = row.get();
        for (int x = 0; x < width; ++x, out += 3) {
            out[0] = p[x].r;
            out[1] = p[x].g;
            out[2] = p[x].b;
        }
        swf_JpegTagRow(e, row.get());
    }
    return swf_JpegTagEnd(e);
}

int swf_JpegTagFromFile(Tag* t, const char* path, int quality) {
    Decompressor d;
    File f = OpenJpeg(path);
    if (!f) return -1;
    jpeg_stdio_src(&d.cinfo, f.get());
    jpeg_read_header(&d.cinfo, TRUE);
    jpeg_start_decompress(&d.cinfo);
    J_COLOR_SPACE space = d.cinfo.out_color_space;
    // Checked before the encoder starts, so a refused file adds nothing to the tag.
    if (space == JCS_YCCK) {
        fprintf(stderr, "Error: Can't convert YCCK to RGB.\n");
        return -1;
    }
    if (space != JCS_GRAYSCALE && space != JCS_RGB && space != JCS_CMYK) {
        fprintf(stderr, "Error: Can't convert JPEG colour space %d to RGB.\n", static_cast<int>(space));
        return -1;
    }
    int width = static_cast<int>(d.cinfo.output_width);
    JpegTagEncoder* e = swf_JpegTagBegin(t, width, static_cast<int>(d.cinfo.output_height), quality);
    Block row(static_cast<uint8_t*>(swf_Alloc(static_cast<size_t>(width) * 4)));
    JSAMPROW rows[1] = {row.get()};
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        jpeg_read_scanlines(&d.cinfo, rows, 1);
        if (space == JCS_GRAYSCALE) GreyToRgb(row.get(), width);
        else if (space == JCS_CMYK) CmykToRgb(row.get(), width, d.cinfo.saw_Adobe_marker);
        swf_JpegTagRows(e, rows, 1);
    }
    swf_JpegTagEnd(e);
    jpeg_finish_decompress(&d.cinfo);
    return 0;
}

void swf_JpegStreamDimensions(FILE* f, int* width, int* height) {
    *width = *height = 0;
    Decompressor d;
    jpeg_stdio_src(&d.cinfo, f);
    jpeg_read_header(&d.cinfo, TRUE);
    *width = static_cast<int>(d.cinfo.image_width);
    *height = static_cast<int>(d.cinfo.image_height);
}

void swf_JpegFileDimensions(const char* path, int* width, int* height) {
    *width = *height = 0;
    File f = OpenJpeg(path);
    if (f) swf_JpegStreamDimensions(f.get(), width, height);
}

Rgba* swf_JpegTagToPixels(Tag* t, int* width, int* height) {
    *width = *height = 0;
    if (!t) return nullptr;
    if (t->id == ST_DEFINEBITS) {
        fprintf(stderr, "tagwright: extracting from definebitsjpeg not yet supported");
        return nullptr;
    }
    if (t->id == ST_DEFINEBITSJPEG3) {
        fprintf(stderr, "tagwright: extracting from definebitsjpeg3 not yet supported");
        return nullptr;
    }
    Decompressor d;
    jpeg_source_mgr src{};
    src.init_source = InitSource;
    src.fill_input_buffer = FillInputBuffer;
    src.skip_input_data = SkipInputData;
    src.resync_to_restart = jpeg_resync_to_restart;
    src.term_source = TermSource;
    d.cinfo.src = &src;
    d.cinfo.client_data = t;
    jpeg_read_header(&d.cinfo, TRUE);
    d.cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d.cinfo);
    // The output size is the one rows come in; without scaling it equals the image size.
    int w = static_cast<int>(d.cinfo.output_width), h = static_cast<int>(d.cinfo.output_height);
    size_t stride = static_cast<size_t>(w) * 4;
    auto* pixels = static_cast<uint8_t*>(swf_Alloc(stride * h));
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        uint8_t* row = pixels + stride * d.cinfo.output_scanline;
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&d.cinfo, rows, 1);
        for (int j = w - 1; j >= 0; --j) {  // 3 bytes to 4, last pixel first
            uint8_t r = row[3 * j], g = row[3 * j + 1], b = row[3 * j + 2];
            row[4 * j] = 255;
            row[4 * j + 1] = r;
            row[4 * j + 2] = g;
            row[4 * j + 3] = b;
        }
    }
    jpeg_finish_decompress(&d.cinfo);
    *width = w;
    *height = h;
    return reinterpret_cast<Rgba*>(pixels);
}
