/*
 * Turns a PNG or a GIF held in memory into one swf_Alloc block of premultiplied pixels. Both
 * decoders clear their outputs, read the bytes through a callback that keeps its own position,
 * check the pixel count before allocating, and hand the block over only after the last row. PNG
 * decoding is split in two because libpng reports errors by longjmp: the inner function makes the
 * reading calls, the outer one owns and releases what they use. GIF decoding goes by return codes,
 * with a closer object for the early returns.
 */
#include "bitmapdata.h"

#include <gif_lib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/result.h>

namespace {

// Adding 127 before the division rounds to the nearest value: 3 at alpha 128 is 384, plus 127 is
// 511, and 511 / 255 gives 2 where plain division gives 1.
uint8_t Premultiply(uint8_t c, uint8_t a) { return uint8_t((c * a + 127) / 255); }

// The sizes are 64-bit so that the product of two 32-bit sizes cannot wrap. A picture exactly at
// the limit passes.
bool TooLarge(uint64_t width, uint64_t height, std::string* reason) {
    if (width * height <= SWF_BITMAP_MAX_PIXELS) return false;
    *reason = "its " + std::to_string(width) + "x" + std::to_string(height) + " pixels are more than a bitmap may have";
    return true;
}

// --- PNG -------------------------------------------------------------------

// What the libpng callbacks share: the data and the first error's text. It
// holds nothing with a destructor, since libpng's errors longjmp past it.
struct PngRead {
    const uint8_t* data;
    // position never passes size, so the unsigned size - position cannot wrap.
    size_t size, position;
    char error[160];
};

// libpng requires that this handler does not return. The message is copied first, cut to 159
// characters, because it may lie in a frame the jump discards.
void PngError(png_structp png, png_const_charp message) {
    auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
    snprintf(r->error, sizeof r->error, "%s", message);
    png_longjmp(png, 1);
}

// With no handler given, libpng would print its warnings to stderr; this one drops them and
// decoding goes on.
void PngWarning(png_structp, png_const_charp) {}

// libpng has no notion of a short read: it expects all n bytes, so fewer must end in png_error,
// which does not come back.
void PngReadData(png_structp png, png_bytep out, size_t n) {
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    if (r->size - r->position < n) png_error(png, "the data ends inside the image");
    memcpy(out, r->data + r->position, n);
    r->position += n;
}

// The libpng calls, in a frame that holds no destructors (libpng's errors
// longjmp out of it). The pixels and row pointers live in the caller's frame.
int PngReadImage(png_structp png, png_infop info, PngRead& r, Rgba*& out, std::vector<png_bytep>& rows,
                 png_uint_32* w, png_uint_32* h, std::string* reason) {
    // The first pass gets 0 and goes on; an error in a call below lands here again with 1. A block
    // allocated by then is still known to the caller, since out refers to the caller's variable.
    if (setjmp(png_jmpbuf(png))) {
        *reason = r.error;
        return SWF_EDATA;
    }
    png_set_read_fn(png, &r, PngReadData);
    png_read_info(png, info);
    *w = png_get_image_width(png, info);
    *h = png_get_image_height(png, info);
    if (TooLarge(*w, *h, reason)) return SWF_ELIMIT;
    // Everything to 8-bit alpha, red, green, blue.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);  // for images without alpha
    png_set_swap_alpha(png);                      // for those with it
    png_set_interlace_handling(png);
    // Applies the conversions requested above to info. Before this call png_get_rowbytes would
    // describe the file's own layout, not the converted one.
    png_read_update_info(png, info);
    // The row pointers below are spaced four bytes per pixel, so a longer row would run into the
    // next one or past the block.
    if (png_get_rowbytes(png, info) != size_t(*w) * 4) {
        *reason = "an unexpected row layout";
        return SWF_EDATA;
    }
    out = static_cast<Rgba*>(swf_Alloc(size_t(*w) * *h * sizeof(Rgba)));
    rows.resize(*h);
    for (png_uint_32 y = 0; y < *h; y++) rows[y] = reinterpret_cast<png_bytep>(out + size_t(y) * *w);
    png_read_image(png, rows.data());
    return 0;
}

// --- GIF -------------------------------------------------------------------

struct GifMemory {
    const uint8_t* data;
    size_t size, position;
};

// A short count is no error here: giflib compares it with what it asked for and reports the
// failure itself.
int GifReadData(GifFileType* gif, GifByteType* out, int n) {
    auto* m = static_cast<GifMemory*>(gif->UserData);
    const size_t take = std::min(size_t(n), m->size - m->position);
    memcpy(out, m->data + m->position, take);
    m->position += take;
    return int(take);
}

// Row i of an interlaced image of the height: passes from rows 0, 4, 2, 1
// in steps of 8, 8, 4, 2.
int InterlacedRow(int i, int height) {
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; pass++) {
        // The rows of this pass, rounded up. Height 10 gives 2, 1, 2 and 5; i = 3 passes over the
        // first two passes, is left with 0 and yields row 2.
        const int rows = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (i < rows) return kStart[pass] + i * kStep[pass];
        i -= rows;
    }
    return 0;
}

struct GifCloser {
    GifFileType* gif;
    ~GifCloser() {
        int error = 0;
        if (gif) DGifCloseFile(gif, &error);
    }
};

}  // namespace

int DecodePngData(const uint8_t* data, size_t size, Rgba** pixels, int* width, int* height, std::string* reason) {
    *pixels = nullptr;
    *width = *height = 0;
    PngRead r{data, size, 0, "libpng refused it"};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *reason = "libpng could not start";
        return SWF_EDATA;
    }
    Rgba* out = nullptr;
    std::vector<png_bytep> rows;
    png_uint_32 w = 0, h = 0;
    const int rc = PngReadImage(png, info, r, out, rows, &w, &h, reason);
    png_destroy_read_struct(&png, &info, nullptr);
    // A failure after the allocation leaves a partly filled block, which is released here while
    // *pixels stays null.
    if (rc < 0) {
        swf_Free(out);
        return rc;
    }
    for (size_t i = 0; i < size_t(w) * h; i++) {
        Rgba& p = out[i];
        p = Rgba{p.a, Premultiply(p.r, p.a), Premultiply(p.g, p.a), Premultiply(p.b, p.a)};
    }
    *pixels = out;
    *width = int(w);
    *height = int(h);
    return 0;
}

int DecodeGifData(const uint8_t* data, size_t size, Rgba** pixels, int* width, int* height, std::string* reason) {
    *pixels = nullptr;
    *width = *height = 0;
    GifMemory m{data, size, 0};
    int error = 0;
    GifCloser gif{DGifOpen(&m, GifReadData, &error)};
    auto fail = [&](int code) {
        const char* text = GifErrorString(code);
        *reason = text ? text : "giflib refused it";
        return SWF_EDATA;
    };
    if (!gif.gif) return fail(error);
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.gif, &type) == GIF_ERROR) return fail(gif.gif->Error);
        if (type == TERMINATE_RECORD_TYPE) {
            *reason = "the GIF holds no image";
            return SWF_EDATA;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            // giflib's block starts with its byte count. In a control block, bit 0 of block[1]
            // says whether block[4] is a transparent index.
            if (DGifGetExtension(gif.gif, &code, &block) == GIF_ERROR) return fail(gif.gif->Error);
            // The control block before the image names its transparent index.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
                transparent = (block[1] & 1) ? block[4] : -1;
            // The remaining sub-blocks have to be read through to the null one before the next
            // record can be asked for.
            while (block)
                if (DGifGetExtensionNext(gif.gif, &block) == GIF_ERROR) return fail(gif.gif->Error);
            continue;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) break;
    }
    if (DGifGetImageDesc(gif.gif) == GIF_ERROR) return fail(gif.gif->Error);
    const GifImageDesc& d = gif.gif->Image;
    if (d.Width <= 0 || d.Height <= 0) {
        *reason = "the GIF's image has no pixels";
        return SWF_EDATA;
    }
    if (TooLarge(uint64_t(d.Width), uint64_t(d.Height), reason)) return SWF_ELIMIT;
    // The image's own map wins over the file's. With neither, the table below stays zero and the
    // pixels come out transparent black.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif.gif->SColorMap;
    // Indices beyond the colour map, and the transparent one, are transparent black.
    Rgba colours[256] = {};
    for (int i = 0; map && i < map->ColorCount && i < 256; i++)
        colours[i] = Rgba{255, map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
    if (transparent >= 0) colours[transparent] = Rgba{0, 0, 0, 0};
    const size_t w = size_t(d.Width), h = size_t(d.Height);
    std::vector<GifPixelType> row(w);
    Rgba* out = static_cast<Rgba*>(swf_Alloc(w * h * sizeof(Rgba)));
    for (size_t i = 0; i < h; i++) {
        if (DGifGetLine(gif.gif, row.data(), int(w)) == GIF_ERROR) {
            swf_Free(out);
            return fail(gif.gif->Error);
        }
        // giflib delivers interlaced rows in file order, so the row's place in the picture is
        // worked out here.
        const size_t y = d.Interlace ? size_t(InterlacedRow(int(i), int(h))) : i;
        for (size_t x = 0; x < w; x++) out[y * w + x] = colours[row[x]];
    }
    *pixels = out;
    *width = int(w);
    *height = int(h);
    return 0;
}
