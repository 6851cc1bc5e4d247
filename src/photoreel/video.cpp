#include "video.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

#include <tagwright/h.263/swfvideo.h>
#include <tagwright/mem.h>
#include <tagwright/modules/placement.h>
#include <tagwright/movie.h>

namespace {

constexpr uint16_t kStreamId = 0xF00D;
constexpr uint16_t kDepth = 1;
constexpr int kIntraPeriod = 20;
// The stream's size fields are 16 bits and hold the size padded to 16.
constexpr int kMaxVideoSize = 65520;

// The one stream of the run; it lives until the process ends.
VideoStream stream;

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
struct Freer {
    void operator()(void* p) const { swf_Free(p); }
};

// A decompressor that is destroyed on every way out of the function that
// returns (libjpeg's errors exit the process).
struct Decompressor {
    jpeg_decompress_struct info{};
    jpeg_error_mgr err{};
    Decompressor() {
        info.err = jpeg_std_error(&err);
        jpeg_create_decompress(&info);
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

// CMYK files with an Adobe marker (what ImageMagick and Photoshop write) store
// their inks inverted, 255 = no ink; `flip` undoes that before the formula.
void ConvertRow(const JSAMPLE* in, Rgba* out, int width, J_COLOR_SPACE space, bool adobe) {
    const int flip = adobe ? 255 : 0;
    for (int x = 0; x < width; x++) {
        Rgba& p = out[x];
        switch (space) {
        case JCS_GRAYSCALE:
            p.r = p.g = p.b = in[x];
            break;
        case JCS_RGB:
            p.r = in[3 * x];
            p.g = in[3 * x + 1];
            p.b = in[3 * x + 2];
            break;
        case JCS_CMYK: {
            const int k = 255 - (in[4 * x + 3] ^ flip);
            p.r = static_cast<uint8_t>(k - ((in[4 * x] ^ flip) * k >> 8));
            p.g = static_cast<uint8_t>(k - ((in[4 * x + 1] ^ flip) * k >> 8));
            p.b = static_cast<uint8_t>(k - ((in[4 * x + 2] ^ flip) * k >> 8));
            break;
        }
        default:
            return;  // other colour spaces stay white
        }
    }
}

}  // namespace

int LoadJpegRgba(const char* path, int* width, int* height, Rgba** image) {
    std::unique_ptr<FILE, FileCloser> file(fopen(path, "rb"));
    if (!file) {
        fprintf(stderr, "tagwright: file open error\n");
        return 0;
    }
    Decompressor d;
    jpeg_stdio_src(&d.info, file.get());
    jpeg_read_header(&d.info, TRUE);
    jpeg_start_decompress(&d.info);
    const int w = static_cast<int>(d.info.output_width), h = static_cast<int>(d.info.output_height);
    // libjpeg keeps each side below 65536, so the sizes cannot overflow.
    const size_t pixels = static_cast<size_t>(w) * h;
    auto* out = static_cast<Rgba*>(swf_Alloc(pixels * sizeof(Rgba)));
    for (size_t i = 0; i < pixels; i++) out[i] = Rgba{255, 255, 255, 255};
    // Up to four components a pixel (CMYK).
    std::unique_ptr<JSAMPLE, Freer> row(static_cast<JSAMPLE*>(swf_Alloc(static_cast<size_t>(w) * 4)));
    while (d.info.output_scanline < d.info.output_height) {
        const size_t y = d.info.output_scanline;
        JSAMPROW rows[1] = {row.get()};
        jpeg_read_scanlines(&d.info, rows, 1);
        ConvertRow(row.get(), out + y * w, w, d.info.out_color_space, d.info.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&d.info);
    *width = w;
    *height = h;
    *image = out;
    return 1;
}

Tag* StartVideo(Tag* last, int width, int height) {
    if (width < 0 || width > kMaxVideoSize || height < 0 || height > kMaxVideoSize) {
        fprintf(stderr, "Error: Video mode (-m) supports at most %i x %i pixels, not %i x %i.\n", kMaxVideoSize,
                kMaxVideoSize, width, height);
        exit(1);
    }
    Tag* t = swf_AddTag(last, ST_DEFINEVIDEOSTREAM);
    SetU16(t, kStreamId);
    swf_BeginVideoStream(t, &stream, 65535, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    return t;
}

Tag* AddVideoFrame(Tag* last, const char* path, int quality, int frame) {
    int width = 0, height = 0;
    Rgba* pixels = nullptr;
    if (!LoadJpegRgba(path, &width, &height, &pixels)) return nullptr;
    std::unique_ptr<Rgba, Freer> image(pixels);
    if (width != stream.srcwidth || height != stream.srcheight) {
        fprintf(stderr, "All images must have the same dimensions if using -m!");
        exit(1);
    }
    Tag* t = swf_AddTag(last, ST_VIDEOFRAME);
    SetU16(t, kStreamId);
    const int quant = 31 - quality * 30 / 100;
    const auto* rgba = reinterpret_cast<const uint8_t*>(image.get());
    if (frame % kIntraPeriod == 0) swf_WriteIntraFrame(t, &stream, rgba, quant);
    else swf_WritePredictedFrame(t, &stream, rgba, quant);
    t = swf_AddTag(t, ST_PLACEOBJECT2);
    Placement p;
    swf_ReadPlacement(nullptr, &p);
    p.depth = kDepth;
    if (frame == 0) {
        p.id = kStreamId;
    } else {
        p.move = 1;
        p.ratio = static_cast<uint16_t>(frame);
    }
    swf_WritePlacement(t, &p);
    return t;
}
