#include "video.h"

#include <cstdio>
#include <cstdlib>

#include <tagwright/h.263/swfvideo.h>
#include <tagwright/mem.h>
#include <tagwright/modules/jpegbits.h>
#include <tagwright/modules/placement.h>
#include <tagwright/movie.h>
#include "hold.h"

namespace {

constexpr uint16_t kStreamId = 0xF00D;
constexpr uint16_t kDepth = 1;
constexpr int kIntraPeriod = 20;
// The stream's size fields are 16 bits and hold the size padded to 16.
constexpr int kMaxVideoSize = 65520;

// The one stream of the run; it lives until the process ends.
VideoStream stream;
// Its DEFINEVIDEOSTREAM tag, whose frame count (bytes 2 and 3, after the id)
// follows the frames written, so that it always holds the real count.
Tag* definition = nullptr;
bool motionSearch = false;

}  // namespace

void UseMotionSearch() { motionSearch = true; }

int LoadJpegRgba(const char* path, int* width, int* height, Rgba** image) {
    int w = 0, h = 0;
    Rgba* pixels = swf_JpegFileToPixels(path, &w, &h);
    if (!pixels) return 0;  // the file did not open; nothing else is set
    *width = w;
    *height = h;
    *image = pixels;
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
    swf_BeginVideoStream(t, &stream, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    stream.domotion = motionSearch;
    definition = t;
    return t;
}

Tag* AddVideoFrame(Tag* last, const char* path, int quality, int frame) {
    int width = 0, height = 0;
    Rgba* pixels = nullptr;
    if (!LoadJpegRgba(path, &width, &height, &pixels)) return nullptr;
    SwfBlock<Rgba> image(pixels);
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
    definition->data[2] = static_cast<uint8_t>(stream.frame);
    definition->data[3] = static_cast<uint8_t>(stream.frame >> 8);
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
