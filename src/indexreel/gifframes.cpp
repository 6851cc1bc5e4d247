// The GIF converter's driver pieces.
#include "gifframes.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "compose.h"
#include "gifsource.h"
#include <tagwright/modules/action.h>
#include <tagwright/modules/lossless.h>
#include "reeldriver/jobs.h"
#include "reeldriver/limits.h"
#include "reeldriver/reeldriver.h"

namespace {

[[noreturn]] void OutOfMemory() {
    fputs("Failed to allocate memory required, aborted.", ReelErr());
    ReelExit(2);
}

// A bitmap tag on its own, linked into the movie by the collector.
Tag* MakeBitmapTag(const FrameBitmap& b, int id, int width, int height) {
    Tag* t = swf_AddTag(nullptr, b.alpha ? ST_DEFINEBITSLOSSLESS2 : ST_DEFINEBITSLOSSLESS);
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

// Refuses a file once its images compose more pixels than the budget; checked
// image by image, so that a file of thousands of images is not scanned whole.
bool WithinBudget(const char* word, uint64_t images, uint64_t width, uint64_t height) {
    const uint64_t budget = GifComposedBudget();
    const uint64_t area = width * height;  // at most 2^32: GIF sides are 16 bits
    if (budget == 0 || images <= budget / area) return true;
    fprintf(ReelErr(), "%s: %llu images of %llux%llu pixels compose more than the limit of %llu pixels "
            "(raise it with --max-composed, 0 for no limit)\n", word, static_cast<unsigned long long>(images),
            static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
            static_cast<unsigned long long>(budget));
    return false;
}

}  // namespace

uint64_t GifComposedBudget() {
    if (settings.maxComposed >= 0) return uint64_t(settings.maxComposed);
    if (reelMaxPixels == 0) return 0;
    return reelMaxPixels > UINT64_MAX / 16 ? UINT64_MAX : 16 * reelMaxPixels;
}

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
        if (!WithinBudget(word, uint64_t(images), uint64_t(s.gif->SWidth), uint64_t(s.gif->SHeight))) return -1;
    }
    if (r < 0) return -1;
    if (images == 0) {
        fprintf(ReelErr(), "%s holds no image\n", word);
        return -1;
    }
    if (s.gif->SWidth > settings.largestWidth) settings.largestWidth = s.gif->SWidth;
    if (s.gif->SHeight > settings.largestHeight) settings.largestHeight = s.gif->SHeight;
    scannedDelays.push_back(std::move(delays));
    scannedLoops.push_back(s.loopCount);
    return images;
}

namespace {

// The frames of a run. Units are the images of all files in order, plus one
// empty unit for a file with no image to convert, so that every file has its
// begin and end on the collector.
struct GifRun {
    struct Unit {
        int file;
        int image;  // -1: the file converts no image
        bool lastOfFile;
    };
    struct Result {
        enum Kind { kNone, kFrame, kFailed } kind = kNone;
        Tag* tag = nullptr;
        int width = 0, height = 0;
    };

    const std::vector<GifRunFile>& files;
    std::vector<Unit> units;
    std::vector<Result> results;
    bool copyFrames;  // workers deflate while the next frame is composed

    // The composing side: one file at a time, touched only by the unit that
    // holds the turn.
    std::mutex m;
    std::condition_variable turnPassed;
    int turn = 0;
    bool aborted = false;  // out of memory while composing: the state is not to be trusted
    std::unique_ptr<GifSource> source;
    FrameComposer composer;
    FrameBitmap bitmap;
    int width = 0, height = 0;

    GifRun(const std::vector<GifRunFile>& f, bool copy) : files(f), copyFrames(copy) {
        for (int i = 0; i < int(files.size()); i++) {
            const int n = files[size_t(i)].images;
            if (n <= 0) units.push_back(Unit{i, -1, true});
            for (int k = 0; k < n; k++) units.push_back(Unit{i, k, k + 1 == n});
        }
        results.resize(units.size());
    }

    void TakeTurn(int u) {
        std::unique_lock<std::mutex> lock(m);
        turnPassed.wait(lock, [&] { return turn == u; });
    }
    void PassTurn(int u) {
        {
            std::lock_guard<std::mutex> lock(m);
            turn = u + 1;
        }
        turnPassed.notify_all();
    }

    // Opens the unit's file at its first image; false when it gives no frame.
    bool Open(const GifRunFile& f) {
        if (FILE* file = fopen(f.name, "rb")) {
            fclose(file);
        } else {
            if (settings.verbose > 0) fprintf(ReelErr(), "Read access failed: %s\n", f.name);
            return false;
        }
        source = std::make_unique<GifSource>();
        if (GifSourceOpen(*source, f.name, f.name) < 0) return false;
        width = source->gif->SWidth;
        height = source->gif->SHeight;
        ComposerReset(composer, width, height);
        return true;
    }

    // Composes the unit's image over the previous one: kFrame with `bitmap`
    // built, kNone when the file gives no more frames, kFailed after a message.
    Result::Kind Compose(const Unit& unit) {
        const GifRunFile& f = files[size_t(unit.file)];
        if (unit.image == 0 && !Open(f)) source.reset();
        if (!source) return Result::kNone;
        GifSource& s = *source;
        GifImageInfo info;
        const int r = GifNextImage(s, info);
        if (r == 0) return Result::kNone;  // the file lost images since the scan
        if (r < 0) return Result::kFailed;
        ComposerBeginImage(composer, info.image);
        if (GifDecodeImage(s, info, composer) < 0) return Result::kFailed;
        // Pad bytes of the rows: the background index when the file has a
        // global map, else the transparent index, else 0.
        const int fill = s.gif->SColorMap ? s.gif->SBackGroundColor
                                          : (info.image.transparent >= 0 ? info.image.transparent : 0);
        ComposerBuildBitmap(composer, fill, bitmap);
        return Result::kFrame;
    }

    // The frame as it stands, in buffers of its own.
    FrameBitmap TakeFrame() {
        FrameBitmap own;
        own.indexed = bitmap.indexed;
        own.alpha = bitmap.alpha;
        own.table = bitmap.table;
        if (!bitmap.indexed) {
            own.pixels = std::move(bitmap.pixels);
        } else if (bitmap.rows == bitmap.ownRows.data()) {
            own.ownRows = std::move(bitmap.ownRows);
        } else {
            own.ownRows.assign(bitmap.rows, bitmap.rows + composer.stride * size_t(height));
        }
        own.rows = own.ownRows.data();
        return own;
    }

    void Work(int u) {
        const Unit& unit = units[size_t(u)];
        Result& result = results[size_t(u)];
        TakeTurn(u);
        if (unit.image < 0) return PassTurn(u);
        FrameBitmap own;
        const FrameBitmap* frame = &bitmap;
        try {
            result.kind = aborted ? Result::kNone : Compose(unit);
            if (result.kind != Result::kFrame) source.reset();
            if (result.kind == Result::kFrame && copyFrames) {
                own = TakeFrame();
                frame = &own;
            }
        } catch (const std::bad_alloc&) {
            aborted = true;
            source.reset();
            PassTurn(u);
            OutOfMemory();
        }
        result.width = width;
        result.height = height;
        if (unit.lastOfFile) source.reset();
        // Past the turn only the unit's own data may be used: the next unit
        // changes the composer (and at a new file the size). Without copies
        // it waits for this one anyway (one worker), so the composer's own
        // planes can be deflated.
        PassTurn(u);
        if (result.kind != Result::kFrame) return;
        try {
            result.tag = MakeBitmapTag(*frame, files[size_t(unit.file)].firstId + 2 * unit.image, result.width,
                                       result.height);
        } catch (const std::bad_alloc&) {
            OutOfMemory();
        }
    }
};

}  // namespace

Tag* AddGifRun(Movie* movie, Tag* last, const std::vector<GifRunFile>& files, int jobs,
               const std::function<void(int)>& beginFile, const std::function<void(int, Tag*, Tag*)>& endFile) {
    static constexpr ReelFrameStyle kStyle{ST_DEFINESHAPE, false, 0, 1};
    GifRun run(files, jobs > 1);
    const int count = int(run.units.size());
    if (jobs > 1 && count <= 1) run.copyFrames = false;
    Tag* before = last;
    ReelRunJobs(
        count, jobs,
        [&](int u) {
            const GifRun::Unit& unit = run.units[size_t(u)];
            if (unit.image <= 0 && beginFile) beginFile(unit.file);
        },
        [&](int u) { run.Work(u); },
        [&](int u) {
            const GifRun::Unit& unit = run.units[size_t(u)];
            GifRun::Result& r = run.results[size_t(u)];
            if (unit.image <= 0) before = last;
            if (r.kind == GifRun::Result::kFailed) last = DiscardAfter(before);
            if (r.kind == GifRun::Result::kFrame) {
                const GifRunFile& f = files[size_t(unit.file)];
                const int id = f.firstId + 2 * unit.image;
                r.tag->prev = last;
                last->next = r.tag;
                last = ReelAddImageFrame(movie, r.tag, kStyle, id, r.width, r.height);
                for (uint32_t more = 1; f.frames && more < f.frames[unit.image]; more++)
                    last = swf_AddTag(last, ST_SHOWFRAME);
            }
            r = GifRun::Result{};
            if (unit.lastOfFile && endFile) endFile(unit.file, before, last);
        });
    return last;
}

Tag* AddGifFrames(Movie* movie, Tag* last, const char* name, int firstId, int images, const uint32_t* frames) {
    const std::vector<GifRunFile> files{GifRunFile{name, images, firstId, frames}};
    return AddGifRun(movie, last, files, 1, nullptr, nullptr);
}
