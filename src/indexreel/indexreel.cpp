// indexreel: GIF files, animated ones included, to one movie; every image of
// every file becomes one frame showing the image as a browser composes it.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "args.h"
#include "compose.h"
#include "gifsource.h"
#include "modules/lossless.h"
#include "movie.h"
#include "reeldriver/reeldriver.h"
#include "tag.h"

namespace {

// Images per accepted file, by input position, and of the last file accepted
// (several images in the last file make the movie play at 12 frames a second).
int imageCounts[kReelMaxInputs];
int lastImageCount = 0;

// Character ids are 16 bits: frame n defines 2n + 1 and 2n + 2.
constexpr int kMaxFrames = 32767;

[[noreturn]] void OutOfMemory() {
    fputs("Failed to allocate memory required, aborted.", stderr);
    exit(2);
}

// Resolves the word, then reads the file's block structure (without
// decompressing) to learn its screen size and count its images.
int FindGifFile(const char* word, char** resolved) {
    static const char* const suffixes[3] = {".gif", ".GIF", ".Gif"};
    FILE* f = ReelOpenInput(word, suffixes, resolved);
    if (!f) return -1;
    fclose(f);

    GifSource s;
    if (GifSourceOpen(s, *resolved, word) < 0) return -1;
    int images = 0, r;
    GifImageInfo info;
    while ((r = GifNextImage(s, info)) == 1) {
        if (GifSkipImage(s) < 0) return -1;
        images++;
    }
    if (r < 0) return -1;
    if (images == 0) {
        fprintf(stderr, "%s holds no image\n", word);
        return -1;
    }
    if (s.gif->SWidth > settings.largestWidth) settings.largestWidth = s.gif->SWidth;
    if (s.gif->SHeight > settings.largestHeight) settings.largestHeight = s.gif->SHeight;
    imageCounts[settings.inputCount] = images;
    lastImageCount = images;
    return 0;
}

Tag* AddBitmapTag(Tag* last, const FrameBitmap& b, int id, int width, int height) {
    Tag* t = swf_AddTag(last, b.alpha ? ST_DEFINEBITSLOSSLESS2 : ST_DEFINEBITSLOSSLESS);
    SetU16(t, static_cast<uint16_t>(id));
    if (b.indexed)
        swf_WriteLosslessIndexed(t, width, height, b.rows, b.table.data(), 256);
    else
        swf_WriteLosslessPixels(t, width, height, b.pixels.data(), BMF_32BIT);
    return t;
}

// Removes the frames of a file that failed part way.
Tag* DiscardAfter(Tag* before) {
    while (before->next) swf_DeleteTag(before->next);
    return before;
}

// Decodes the file once and adds one frame per image, `images` of them, the
// first with bitmap id firstId. A file that fails part way leaves no frame.
Tag* AddGifFrames(Movie* movie, Tag* last, const char* name, int firstId, int images) {
    if (FILE* f = fopen(name, "rb")) {
        fclose(f);
    } else {
        if (settings.verbose > 0) fprintf(stderr, "Read access failed: %s\n", name);
        return last;
    }
    GifSource s;
    if (GifSourceOpen(s, name, name) < 0) return last;
    const int width = s.gif->SWidth, height = s.gif->SHeight;
    const ReelFrameStyle style{ST_DEFINESHAPE, false, 0, 1};

    Tag* const before = last;
    FrameComposer composer;
    FrameBitmap bitmap;
    try {
        ComposerReset(composer, width, height);
        for (int k = 0; k < images; k++) {
            GifImageInfo info;
            int r = GifNextImage(s, info);
            if (r == 0) break;  // the file lost images since the scan
            if (r < 0) return DiscardAfter(before);
            ComposerBeginImage(composer, info.image);
            if (GifDecodeImage(s, info, composer) < 0) return DiscardAfter(before);
            // Pad bytes of the rows: the background index when the file has a
            // global map, else the transparent index, else 0.
            int fill = s.gif->SColorMap ? s.gif->SBackGroundColor
                                        : (info.image.transparent >= 0 ? info.image.transparent : 0);
            ComposerBuildBitmap(composer, fill, bitmap);
            const int id = firstId + 2 * k;
            Tag* t = AddBitmapTag(last, bitmap, id, width, height);
            last = ReelAddImageFrame(movie, t, style, id, width, height);
        }
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    }
    return last;
}

}  // namespace

int main(int argc, char** argv) {
    static const ReelProgram program{"indexreel", "file1.gif [file2.gif...]", FindGifFile};
    ReelInit(&program);
    ProcessArgs(argc, argv);
    if (settings.inputCount == 0) {
        fprintf(stderr, "No gif files found in arguments\n");
        return 1;
    }
    if (settings.verbose >= 2) fprintf(stderr, "Processing %i file(s)...\n", settings.inputCount);
    if (lastImageCount > 1) settings.frameRate = 12.0f;

    Movie movie;
    Tag* last = StartMovie(&movie, ReelMovieWidth(), ReelMovieHeight(), settings.frameRate);
    int n = 0;
    bool warned = false;
    for (int i = 0; i < settings.inputCount; i++) {
        if (settings.verbose >= 3) fprintf(stderr, "[%03i] %s\n", i, settings.inputs[i]);
        int images = imageCounts[i];
        if (n + images > kMaxFrames) {
            images = n < kMaxFrames ? kMaxFrames - n : 0;
            if (!warned) fprintf(stderr, "Too many images: frames beyond %d left out\n", kMaxFrames);
            warned = true;
        }
        if (images > 0) last = AddGifFrames(&movie, last, settings.inputs[i], 2 * n + 1, images);
        n += imageCounts[i];
        free(settings.inputs[i]);
    }
    return SaveMovie(&movie, last, settings.outputName) < 0 ? 1 : 0;
}
