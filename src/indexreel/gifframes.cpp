// The GIF converter's driver pieces.
#include "gifframes.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "compose.h"
#include "gifsource.h"
#include <tagwright/modules/action.h>
#include <tagwright/modules/lossless.h>
#include "reeldriver/reeldriver.h"

namespace {

[[noreturn]] void OutOfMemory() {
    fputs("Failed to allocate memory required, aborted.", stderr);
    exit(2);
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

std::vector<std::vector<uint16_t>> scannedDelays;
std::vector<int> scannedLoops;

}  // namespace

const std::vector<std::vector<uint16_t>>& ScannedGifDelays() { return scannedDelays; }
const std::vector<int>& ScannedGifLoopCounts() { return scannedLoops; }

bool GifPlaysOnce(int loopCount) { return loopCount == -1 || loopCount == 1; }

Tag* AddStopBeforeLastFrame(Movie* movie, Tag* last) {
    if (!last || last->id != ST_SHOWFRAME) return last;
    Tag* t = swf_InsertTagBefore(movie, last, ST_DOACTION);
    Action* a = action_End(action_Stop(nullptr));
    swf_ActionWriteTag(t, a);
    swf_ActionFree(a);
    return last;
}

int FindGifFile(const char* word, char** resolved) {
    static const char* const suffixes[3] = {".gif", ".GIF", ".Gif"};
    FILE* f = ReelOpenInput(word, suffixes, resolved);
    if (!f) return -1;
    fclose(f);

    GifSource s;
    if (GifSourceOpen(s, *resolved, word) < 0) return -1;
    int images = 0, r;
    GifImageInfo info;
    std::vector<uint16_t> delays;
    while ((r = GifNextImage(s, info)) == 1) {
        if (GifSkipImage(s) < 0) return -1;
        delays.push_back(info.delay);
        images++;
    }
    if (r < 0) return -1;
    if (images == 0) {
        fprintf(stderr, "%s holds no image\n", word);
        return -1;
    }
    if (s.gif->SWidth > settings.largestWidth) settings.largestWidth = s.gif->SWidth;
    if (s.gif->SHeight > settings.largestHeight) settings.largestHeight = s.gif->SHeight;
    scannedDelays.push_back(std::move(delays));
    scannedLoops.push_back(s.loopCount);
    return images;
}

Tag* AddGifFrames(Movie* movie, Tag* last, const char* name, int firstId, int images, const uint32_t* frames) {
    if (FILE* f = fopen(name, "rb")) {
        fclose(f);
    } else {
        if (settings.verbose > 0) fprintf(stderr, "Read access failed: %s\n", name);
        return last;
    }
    GifSource s;
    if (GifSourceOpen(s, name, name) < 0) return last;
    const int width = s.gif->SWidth, height = s.gif->SHeight;
    static constexpr ReelFrameStyle kStyle{ST_DEFINESHAPE, false, 0, 1};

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
            last = ReelAddImageFrame(movie, t, kStyle, id, width, height);
            for (uint32_t more = 1; frames && more < frames[k]; more++) last = swf_AddTag(last, ST_SHOWFRAME);
        }
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    }
    return last;
}

