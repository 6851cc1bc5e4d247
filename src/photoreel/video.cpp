#include "video.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <tagwright/h.263/swfvideo.h>
#include <tagwright/mem.h>
#include <tagwright/modules/jpegbits.h>
#include <tagwright/modules/placement.h>
#include <tagwright/movie.h>
#include "formats/jpeg_orientation.h"
#include "reeldriver/jobs.h"
#include "reeldriver/stdinfile.h"

namespace {

struct PixelsFreer {
    void operator()(Rgba* p) const { swf_Free(p); }
};
// Pixels from the library's JPEG decoder, freed with its allocator.
using Pixels = std::unique_ptr<Rgba, PixelsFreer>;

// An input image as the encoder takes it: the file's YCbCr planes where its
// sampling lets the encoder use them as they are (no upsampling, no trip
// through RGB and back), else its pixels.
struct Image {
    JpegPlanes planes{};
    Pixels rgba;
    int width = 0, height = 0;
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() { swf_FreeJpegPlanes(&planes); }
};

// Decodes a file opened for reading (null: it did not open) and closes it,
// turned as the EXIF orientation says (1: as stored). False, after
// "tagwright: file open error", when it did not open; data libjpeg refuses
// ends the program after libjpeg's message and one naming the file.
bool DecodeImage(FILE* file, const char* path, int orientation, Image* image) {
    if (!file) {
        swf_JpegStreamToPixels(nullptr, &image->width, &image->height);  // says why
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t chunk[1 << 16];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;) data.insert(data.end(), chunk, chunk + n);
    fclose(file);
    // A picture to be turned goes through its pixels; the planes keep the
    // stored orientation.
    if (orientation == 1) {
        const int planar = swf_JpegMemoryToPlanes(data.data(), data.size(), &image->planes);
        if (planar < 0) RefuseUnreadableJpeg(path);
        if (planar == 1) {
            image->width = image->planes.width;
            image->height = image->planes.height;
            return true;
        }
    }
    // Another kind of file (grey, CMYK, another sampling), or a turned one:
    // its pixels.
    FILE* memory = fmemopen(data.data(), data.size(), "rb");
    if (!memory) ReelExit(1);
    image->rgba.reset(swf_JpegStreamToPixels(memory, &image->width, &image->height));
    if (!image->rgba) RefuseUnreadableJpeg(path);
    if (orientation != 1) {
        image->rgba.reset(
            OrientPixels(image->rgba.get(), image->width, image->height, orientation, &image->width, &image->height));
    }
    return true;
}

constexpr uint16_t kStreamId = 0xF00D;
constexpr uint16_t kDepth = 1;
// The stream's size fields are 16 bits and hold the size padded to 16.
constexpr int kMaxVideoSize = 65520;

// The stream StartVideo begins: its size and settings are those of every
// group's stream; AddVideoFrame codes on it.
VideoStream stream;
// Its DEFINEVIDEOSTREAM tag, whose frame count (bytes 2 and 3, after the id)
// follows the frames linked, so that it always holds the real count.
Tag* definition = nullptr;
bool motionSearch = false;
int linkedFrames = 0;
int namedFrames = -1;  // a count the definition holds ahead, or -1

void SetDefinedFrames(int frames) {
    definition->data[2] = static_cast<uint8_t>(frames);
    definition->data[3] = static_cast<uint8_t>(frames >> 8);
}

// The stream a thread's last group finished with, kept for its next group:
// fresh planes for every group of 20 frames cost more in page faults than
// zeroing the old ones does.
struct SpareStream {
    VideoStream s{};
    ~SpareStream() { swf_FreeVideoStream(&s); }
};
thread_local SpareStream spare;

// A stream of the movie's size and settings, its frame counter at `frame`:
// the thread's spare one, brought to the state of a new one, or a new one.
void BeginGroupStream(VideoStream* s, int frame) {
    if (spare.s.curpic) {
        *s = spare.s;
        spare.s = VideoStream{};
        const size_t planeBytes = static_cast<size_t>(s->width) * s->height * 3;
        std::memset(s->curpic, 0, planeBytes);
        std::memset(s->refpic, 0, planeBytes);
        swf_Free(s->motion);
        s->motion = nullptr;
    } else {
        Tag* scratch = swf_AddTag(nullptr, ST_DEFINEVIDEOSTREAM);
        const int begun = swf_BeginVideoStream(scratch, s, 0, static_cast<unsigned>(stream.srcwidth),
                                               static_cast<unsigned>(stream.srcheight));
        swf_DeleteTag(scratch);
        if (begun < 0) ReelExit(1);  // the first stream began at this size; a refusal has said why
    }
    s->domotion = stream.domotion;
    s->frame = frame;
}

// A finished group's stream: kept as the spare, or freed.
void EndGroupStream(VideoStream* s) {
    if (s->curpic && !spare.s.curpic) {
        spare.s = *s;
        *s = VideoStream{};
    }
    swf_FreeVideoStream(s);
}

// The VIDEOFRAME of an image as frame `frame` of stream s, then its
// PLACEOBJECT2; the PLACEOBJECT2. An image of another size than the stream
// ends the program.
Tag* CodeFrame(Tag* last, VideoStream* s, const Image& image, int quality, int frame) {
    if (image.width != s->srcwidth || image.height != s->srcheight) {
        fprintf(ReelErr(), "All images must have the same dimensions if using -m!");
        ReelExit(1);
    }
    Tag* t = swf_AddTag(last, ST_VIDEOFRAME);
    SetU16(t, kStreamId);
    const int quant = 31 - quality * 30 / 100;
    const bool intra = frame % kVideoGroupFrames == 0;
    if (image.planes.y) {
        const JpegPlanes& p = image.planes;
        const VideoPlanes planes{p.y, p.u, p.v, p.ystride, p.cstride, p.chromaShift};
        if (intra) swf_WriteIntraFramePlanes(t, s, &planes, quant);
        else swf_WritePredictedFramePlanes(t, s, &planes, quant);
    } else {
        const auto* rgba = reinterpret_cast<const uint8_t*>(image.rgba.get());
        if (intra) swf_WriteIntraFrame(t, s, rgba, quant);
        else swf_WritePredictedFrame(t, s, rgba, quant);
    }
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

}  // namespace

void UseMotionSearch() { motionSearch = true; }

int LoadJpegRgba(const char* path, int* width, int* height, Rgba** image) {
    int w = 0, h = 0;
    FILE* file = path ? fopen(path, "rb") : nullptr;
    Rgba* pixels = swf_JpegStreamToPixels(file, &w, &h);
    if (!pixels && file) RefuseUnreadableJpeg(path);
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
    if (swf_BeginVideoStream(t, &stream, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height)) < 0)
        exit(1);  // checked above; a refusal has said why
    stream.domotion = motionSearch;
    definition = t;
    linkedFrames = 0;
    namedFrames = -1;
    return t;
}

Tag* AddVideoFrame(Tag* last, const char* path, int quality, int frame) {
    Image image;
    if (!DecodeImage(path ? fopen(path, "rb") : nullptr, path, 1, &image)) return nullptr;
    Tag* t = CodeFrame(last, &stream, image, quality, frame);
    SetDefinedFrames(stream.frame);
    return t;
}

int VideoGroupJobs(int jobs) {
    // A group holds its files open, up to kVideoGroupFrames of them.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return jobs;
    const long room = (static_cast<long>(files.rlim_cur) - 32) / kVideoGroupFrames;
    return room < 1 ? 1 : room < jobs ? static_cast<int>(room) : jobs;
}

int OpenVideoGroup(int first, int count, const char* const* paths, FILE** files) {
    int end = first;
    for (int built = 0; end < count && built < kVideoGroupFrames; end++) {
        files[end] = fopen(paths[end], "rb");
        built += files[end] != nullptr;
    }
    return end;
}

void RefuseUnreadableJpeg(const char* path) {
    fprintf(ReelErr(), "Unable to read input file: %s\n", ReelPathShownName(path));
    ReelExit(1);
}

void EncodeVideoGroup(int group, int first, int end, const char* const* paths, FILE** files, const int* qualities,
                      const int* orientations, Tag** frames) {
    VideoStream s{};
    bool begun = false;
    for (int i = first; i < end; i++) {
        if (i > first) ReelChainJob(i);
        FILE* file = files[i];
        files[i] = nullptr;
        Image image;
        if (!DecodeImage(file, paths[i], orientations[i], &image)) continue;  // left out, as it could not be opened
        if (!begun) BeginGroupStream(&s, group * kVideoGroupFrames);
        begun = true;
        frames[i] = CodeFrame(nullptr, &s, image, qualities[i], s.frame)->prev;
    }
    EndGroupStream(&s);
}

Tag* LinkVideoFrame(Tag* last, Tag* frame) {
    swf_InsertTag(last, frame);
    Tag* t = frame;
    while (t->next) t = t->next;
    linkedFrames++;
    if (namedFrames < 0) SetDefinedFrames(linkedFrames);
    return t;
}

void NameVideoFrames(int frames) {
    namedFrames = frames;
    SetDefinedFrames(frames);
}

void SettleVideoFrames() {
    if (linkedFrames != namedFrames) SetDefinedFrames(linkedFrames);
}
