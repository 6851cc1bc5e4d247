// The GIF converter's driver pieces.
#include "gifframes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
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

// Up to `count` bytes of the file from `offset` on; fewer at its end.
size_t ReadAt(int fd, uint8_t* to, size_t count, size_t offset) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = pread(fd, to + done, count - done, off_t(offset + done));
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

// Removes the frames of a file that failed part way.
Tag* DiscardAfter(Tag* before) {
    while (before->next) swf_DeleteTag(before->next);
    return before;
}

std::vector<std::vector<uint16_t>> scannedDelays;
std::vector<int> scannedLoops;
std::vector<GifScanIndex> scannedIndexes;

// The size and time of an open file; false when they cannot be had.
bool Stat(int fd, off_t& size, timespec& modified) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    size = st.st_size;
    modified = st.st_mtim;
    return true;
}

// Refuses a file once its images compose more pixels than the budget; checked
// image by image, so that a file of thousands of images is not scanned whole.
bool WithinBudget(const char* word, uint64_t images, uint64_t width, uint64_t height) {
    const uint64_t budget = GifComposedBudget();
    const uint64_t area = width * height;  // at most 2^32: GIF sides are 16 bits
    if (budget == 0 || area == 0 || images <= budget / area) return true;
    fprintf(ReelErr(), "%s: %llu %s of %llux%llu pixels compose more than the limit of %llu pixels "
            "(raise it with --max-composed, 0 for no limit)\n", word, static_cast<unsigned long long>(images),
            images == 1 ? "image" : "images",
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
const std::vector<GifScanIndex>& ScannedGifIndexes() { return scannedIndexes; }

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
    GifScanIndex index;
    index.headerEnd = s.read;
    index.width = s.gif->SWidth;
    index.height = s.gif->SHeight;
    for (size_t start = s.read; (r = GifNextImage(s, info)) == 1; start = s.read) {
        if (GifSkipImage(s) < 0) return -1;
        index.starts.push_back(start);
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
    if (!Stat(fileno(s.file), index.size, index.modified)) index.starts.clear();  // unknown: scanned again in the run
    scannedDelays.push_back(std::move(delays));
    scannedLoops.push_back(s.loopCount);
    scannedIndexes.push_back(std::move(index));
    return images;
}

namespace {

// The frames of a run. Units are the images of all files in order, plus one
// empty unit for a file with no image to convert, so that every file has its
// begin and end on the collector.
//
// A unit decodes its image on its own (from where the file's index says the
// image begins), then its image is composed over the previous frame and the
// frame copied, then it deflates the copy. Only the middle step runs one unit
// at a time, in order: whichever worker finds the next unit decoded composes
// it and goes on with the ones after it, so that the order does not cost a
// thread's wake-up per frame. The decode prints nothing: a unit whose decode
// fails decodes again in its turn, with its messages, so that a file's
// messages stop where one worker's would. Steps that may print (that, and
// opening a file at its first image) are left to the unit's own worker, so
// that messages land in its job's buffer.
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
    // Where every image of a file begins, set once by whichever unit of the
    // file comes first: from the lookup's scan when the file is as it was
    // then, else by reading it whole and scanning it without decompressing
    // (silently: the units report what is wrong).
    struct FileIndex {
        std::once_flag once;
        std::vector<uint8_t> bytes;
        size_t headerEnd = 0;
        std::vector<size_t> starts;  // the records of image k, its control block included
        int width = 0, height = 0;
        // A file as it was scanned at lookup is not held whole: each unit
        // reads its header and its own image's records from it.
        int fd = -1;
        size_t size = 0;
    };
    // A unit's image, decoded.
    struct Decoded {
        enum Kind { kImage, kEnd, kFailed } kind = kEnd;
        GifImageInfo info{};
        std::array<GifRgb, 256> colours{};
        GifArea area{};
        std::vector<uint8_t> visible;
        uint16_t background = 0;
        bool globalMap = false;
    };

    const std::vector<GifRunFile>& files;
    std::vector<Unit> units;
    std::vector<Result> results;
    std::vector<FileIndex> index;
    bool copyFrames;  // workers deflate while the next frame is composed

    // A unit on its way: decoded, waiting for its turn, composed.
    struct Slot {
        int job = 0;
        Decoded decoded;
        bool ownTurn = false;  // its composing may print: only its own job's worker does it
        bool ready = false, done = false, outOfMemory = false;
        FrameBitmap frame;      // the copy (copyFrames)
        size_t frameHeld = 0;   // its rows are a spare holding that frame, or 0
        size_t copyBytes = 0;   // the copy's share of inFlight
    };
    // A job: consecutive units of one file, enough pixels to be worth a
    // worker's turn (a frame of a large screen is a job alone). Its worker
    // decodes them all, has them composed, then deflates them all.
    struct Job {
        int first, end;  // units
        std::condition_variable wake;  // its worker waits here: for its units, or for a turn of its own
    };
    std::vector<std::unique_ptr<Job>> jobs;
    std::vector<uint64_t> areas;  // screen pixels by file (copyFrames)
    // Copies not deflated yet. Past kInFlightBytes a frame is deflated from
    // the composer by the worker of its own job while it composes, and
    // another job's frame is left to its own worker, so that frames of a
    // large screen (64 MB of 32-bit pixels at 4096 x 4096) do not pile up
    // two per worker; nobody waits for memory, so no exit can leave a
    // worker waiting.
    static constexpr size_t kInFlightBytes = size_t(256) << 20;
    std::atomic<size_t> inFlight{0};
    std::mutex m;
    std::vector<Slot*> slots;  // by unit, while its worker has it
    int turn = 0;              // the next unit to compose
    bool composing = false;
    // The composing side, touched only by the worker composing.
    bool aborted = false;  // out of memory while composing: the state is not to be trusted
    bool alive = false;    // the current file still gives frames
    FrameComposer composer;
    FrameBitmap bitmap;

    GifRun(const std::vector<GifRunFile>& f, bool copy) : files(f), index(f.size()), copyFrames(copy) {
        for (int i = 0; i < int(files.size()); i++) {
            const int n = files[size_t(i)].images;
            if (n <= 0) units.push_back(Unit{i, -1, true});
            for (int k = 0; k < n; k++) units.push_back(Unit{i, k, k + 1 == n});
        }
        results.resize(units.size());
        slots.resize(units.size());
    }

    // The logical screen's pixels from the file's first bytes, for a file
    // without a scan (1 when they cannot be read: the file's first unit
    // reports it).
    static uint64_t ScreenArea(const char* name) {
        uint8_t b[10] = {};
        FILE* f = fopen(name, "rb");
        const bool read = f && fread(b, 1, sizeof b, f) == sizeof b;
        if (f) fclose(f);
        const uint64_t area = read ? uint64_t(b[6] | b[7] << 8) * uint64_t(b[8] | b[9] << 8) : 0;
        return area ? area : 1;
    }

    // One unit a job without copies (each frame is deflated from the
    // composer before the next is composed); else up to kJobPixels pixels of
    // frames, starting anew at every file so that the file's begin comes
    // before its messages.
    void FormJobs() {
        static constexpr uint64_t kJobPixels = uint64_t(1) << 20;
        static constexpr int kJobUnits = 64;
        for (const GifRunFile& f : files) {
            const uint64_t scanned = f.scan ? uint64_t(f.scan->width) * uint64_t(f.scan->height) : 0;
            areas.push_back(!copyFrames ? 1 : scanned ? scanned : ScreenArea(f.name));
        }
        uint64_t pixels = 0;
        for (int u = 0; u < int(units.size()); u++) {
            const Unit& unit = units[size_t(u)];
            const uint64_t area = areas[size_t(unit.file)];
            const bool fresh = jobs.empty() || !copyFrames || unit.image <= 0 || pixels + area > kJobPixels ||
                               u - jobs.back()->first >= kJobUnits;
            if (fresh) {
                jobs.push_back(std::make_unique<Job>());
                jobs.back()->first = u;
                pixels = 0;
            }
            jobs.back()->end = u + 1;
            pixels += area;
        }
    }

    static void BuildIndex(FileIndex& x, const char* name, const GifScanIndex* scan) {
        const int fd = open(name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        off_t size = 0;
        timespec modified{};
        if (scan && !scan->starts.empty() && Stat(fd, size, modified) && size == scan->size &&
            modified.tv_sec == scan->modified.tv_sec && modified.tv_nsec == scan->modified.tv_nsec) {
            x.fd = fd;
            x.size = size_t(size);
            x.headerEnd = scan->headerEnd;
            x.starts = scan->starts;
            x.width = scan->width;
            x.height = scan->height;
            return;
        }
        FILE* f = fdopen(fd, "rb");
        if (!f) {
            close(fd);
            return;
        }
        uint8_t chunk[65536];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) x.bytes.insert(x.bytes.end(), chunk, chunk + n);
        fclose(f);
        GifBytes in{&x.bytes};
        GifSource s;
        s.quiet = true;
        if (GifSourceOpenBytes(s, in, name) < 0) return;
        x.headerEnd = in.headerEnd;
        x.width = s.gif->SWidth;
        x.height = s.gif->SHeight;
        for (;;) {
            const size_t start = in.position;
            GifImageInfo info;
            const int r = GifNextImage(s, info);
            if (r == 0) return;
            x.starts.push_back(start);  // a failing image is decoded by its unit, which reports it
            if (r < 0 || GifSkipImage(s) < 0) return;
        }
    }

    // Decodes image k of the file from the index; with `quiet` false its
    // failure prints as it would have in one pass over the file.
    static Decoded::Kind Decode(const FileIndex& x, int k, const char* name, bool quiet, Decoded& d) {
        if (size_t(k) >= x.starts.size()) return Decoded::kEnd;
        GifBytes in{&x.bytes, x.headerEnd, x.starts[size_t(k)]};
        std::vector<uint8_t> own;  // from the file: its header, then the image's records
        if (x.fd >= 0) {
            const size_t start = x.starts[size_t(k)];
            const size_t end = size_t(k) + 1 < x.starts.size() ? x.starts[size_t(k) + 1] : x.size;
            own.resize(x.headerEnd + (end > start ? end - start : 0));
            const size_t head = ReadAt(x.fd, own.data(), x.headerEnd, 0);
            own.resize(head < x.headerEnd ? head : head + ReadAt(x.fd, own.data() + head, own.size() - head, start));
            in = GifBytes{&own, x.headerEnd, x.headerEnd};
        }
        GifSource s;
        s.quiet = true;  // the header was read, and reported, by the first image's unit
        if (GifSourceOpenBytes(s, in, name) < 0) return Decoded::kFailed;
        s.quiet = quiet;
        const int r = GifNextImage(s, d.info);
        if (r == 0) return Decoded::kEnd;  // the file lost images since the scan
        if (r < 0) return Decoded::kFailed;
        std::copy_n(d.info.image.colours, d.info.image.colourCount, d.colours.begin());
        d.info.image.colours = d.colours.data();
        d.area = GifVisibleArea(d.info.image, x.width, x.height);
        if (GifDecodeVisible(s, d.info, d.area, d.visible) < 0) return Decoded::kFailed;
        d.background = uint16_t(s.gif->SBackGroundColor);
        d.globalMap = s.gif->SColorMap != nullptr;
        return Decoded::kImage;
    }

    // At the file's first image: the checks of a file that one pass makes
    // when it opens it, with their messages; false when it gives no frame.
    bool Open(const GifRunFile& f) {
        if (FILE* file = fopen(f.name, "rb")) {
            fclose(file);
        } else {
            if (settings.verbose > 0) fprintf(ReelErr(), "Read access failed: %s\n", f.name);
            return false;
        }
        GifSource s;
        if (GifSourceOpen(s, f.name, f.name) < 0) return false;
        ComposerReset(composer, s.gif->SWidth, s.gif->SHeight);
        return true;
    }

    // Composes the unit's image over the previous one: kFrame with `bitmap`
    // built, kNone when the file gives no more frames, kFailed after a message.
    Result::Kind Compose(const Unit& unit, Decoded& d) {
        const GifRunFile& f = files[size_t(unit.file)];
        if (unit.image == 0) alive = Open(f);
        if (!alive) return Result::kNone;
        const FileIndex& x = index[size_t(unit.file)];
        if (d.kind == Decoded::kFailed) d.kind = Decode(x, unit.image, f.name, false, d);
        if (d.kind == Decoded::kEnd) return alive = false, Result::kNone;
        if (d.kind == Decoded::kFailed || composer.width != x.width || composer.height != x.height)
            return alive = false, Result::kFailed;
        ComposerBeginImage(composer, d.info.image);
        const int w = d.area.x1 - d.area.x0;
        for (int y = d.area.y0; y < d.area.y1; y++)
            ComposerDrawScreenRow(composer, y, d.visible.data() + size_t(y - d.area.y0) * w);
        // Pad bytes of the rows: the background index when the file has a
        // global map, else the transparent index, else 0.
        const int t = d.info.image.transparent;
        const int fill = d.globalMap ? d.background : (t >= 0 ? t : 0);
        ComposerBuildBitmap(composer, fill, bitmap);
        return Result::kFrame;
    }

    // Copies of the index plane are made one frame at a time, so they are
    // kept cheap: a deflated copy comes back as a spare, and a spare of an
    // earlier frame is brought up to date by the rectangles that changed
    // since (each frame's disposed and drawn area), not copied whole.
    struct Change {
        GifArea disposed, drawn;
        bool all;
    };
    struct Spare {
        std::vector<uint8_t> rows;
        size_t frame = 0;  // the frame it holds, a count of `changes`
    };
    std::vector<Change> changes;  // by frame composed; changes[0] stands for none
    std::mutex spareLock;
    std::vector<Spare> spares;

    void NoteChange() {
        if (changes.empty()) changes.push_back(Change{{}, {}, true});
        changes.push_back(Change{composer.disposed, composer.drawn, composer.changedAll});
        composer.disposed = composer.drawn = GifArea{};
        composer.changedAll = false;
    }

    // The composer's index plane into `spare`, which holds frame spare.frame.
    // A spare many frames behind would copy the same pixels again and again:
    // when the areas add up to more than the box around them, that box goes
    // in one copy.
    void CopyPlane(Spare& spare) {
        const size_t size = composer.stride * size_t(composer.height), now = changes.size() - 1;
        bool whole = spare.rows.size() != size || spare.frame == 0;
        GifArea box{composer.width, composer.height, 0, 0};
        uint64_t areas = 0;
        for (size_t f = spare.frame + 1; !whole && f <= now; f++) {
            whole = changes[f].all;
            for (const GifArea& a : {changes[f].disposed, changes[f].drawn}) {
                if (a.x1 <= a.x0 || a.y1 <= a.y0) continue;
                areas += uint64_t(a.x1 - a.x0) * uint64_t(a.y1 - a.y0);
                box = GifArea{std::min(box.x0, a.x0), std::min(box.y0, a.y0), std::max(box.x1, a.x1),
                              std::max(box.y1, a.y1)};
            }
        }
        auto copy = [&](const GifArea& a) {
            // Outside the areas the spare already holds what the plane does,
            // so an area of more than half the width goes as its whole rows,
            // in one copy instead of one a row.
            if (2 * size_t(a.x1 - a.x0) > composer.stride) {
                const size_t from = size_t(a.y0) * composer.stride, to = size_t(a.y1) * composer.stride;
                std::copy(bitmap.rows + from, bitmap.rows + to, spare.rows.data() + from);
                return;
            }
            for (int y = a.y0; y < a.y1; y++) {
                const size_t at = size_t(y) * composer.stride + size_t(a.x0);
                std::copy_n(bitmap.rows + at, a.x1 - a.x0, spare.rows.data() + at);
            }
        };
        if (whole) {
            spare.rows.assign(bitmap.rows, bitmap.rows + size);
        } else if (box.x1 > box.x0 && areas > uint64_t(box.x1 - box.x0) * uint64_t(box.y1 - box.y0)) {
            copy(box);
        } else {
            for (size_t f = spare.frame + 1; f <= now; f++)
                for (const GifArea& a : {changes[f].disposed, changes[f].drawn}) copy(a);
        }
        spare.frame = now;
    }

    // The frame as it stands, in buffers of its own.
    FrameBitmap TakeFrame(size_t& frameHeld) {
        FrameBitmap own;
        own.indexed = bitmap.indexed;
        own.alpha = bitmap.alpha;
        own.table = bitmap.table;
        frameHeld = 0;
        if (!bitmap.indexed) {
            own.pixels = std::move(bitmap.pixels);
        } else if (bitmap.rows == bitmap.ownRows.data()) {
            own.ownRows = std::move(bitmap.ownRows);
        } else {
            Spare spare;
            {
                std::lock_guard<std::mutex> lock(spareLock);
                if (!spares.empty()) {
                    spare = std::move(spares.back());
                    spares.pop_back();
                } else {
                    sparesRanOut = true;
                }
            }
            CopyPlane(spare);
            own.ownRows = std::move(spare.rows);
            frameHeld = spare.frame;
        }
        own.rows = own.ownRows.data();
        return own;
    }

    // Once the spares have run out, a job brings spares of its own, one a
    // unit, before its turn comes: a new copy's pages are then faulted in on
    // its worker, not on the composing one, which everybody waits for.
    bool sparesRanOut = false;  // under spareLock
    void BringSpares(const Job& job) {
        const FileIndex& x = index[size_t(units[size_t(job.first)].file)];
        const size_t size = swf_IndexStride(size_t(x.width)) * size_t(x.height), want = size_t(job.end - job.first);
        if (size == 0) return;
        size_t have;
        {
            std::lock_guard<std::mutex> lock(spareLock);
            if (!sparesRanOut || spares.size() >= want) return;
            have = spares.size();
        }
        std::vector<Spare> made(want - have);
        for (Spare& spare : made) spare.rows.resize(size);
        std::lock_guard<std::mutex> lock(spareLock);
        for (Spare& spare : made) spares.push_back(std::move(spare));
    }

    // A deflated copy of the plane back among the spares.
    void GiveBack(FrameBitmap& frame, size_t frameHeld) {
        if (frameHeld == 0) return;
        std::lock_guard<std::mutex> lock(spareLock);
        spares.push_back(Spare{std::move(frame.ownRows), frameHeld});
    }

    // Composes unit v (its slot ready) over the previous frame, on the worker
    // of job `self`.
    void ComposeSlot(int v, Slot& slot, int self) {
        const Unit& unit = units[size_t(v)];
        Result& result = results[size_t(v)];
        if (unit.image < 0) return;
        try {
            result.kind = aborted ? Result::kNone : Compose(unit, slot.decoded);
            if (result.kind == Result::kFrame && copyFrames) {
                NoteChange();
                const size_t bytes = bitmap.indexed ? composer.stride * size_t(composer.height)
                                                    : 4 * size_t(composer.width) * size_t(composer.height);
                const size_t held = inFlight.load();
                if (slot.job == self && held > 0 && held + bytes > kInFlightBytes) {
                    result.tag = MakeBitmapTag(bitmap, files[size_t(unit.file)].firstId + 2 * unit.image,
                                               composer.width, composer.height);
                } else {
                    inFlight += bytes;
                    slot.copyBytes = bytes;
                    slot.frame = TakeFrame(slot.frameHeld);
                }
            }
        } catch (const std::bad_alloc&) {
            aborted = true;
            result.kind = Result::kNone;
            slot.outOfMemory = true;
        }
        result.width = composer.width;
        result.height = composer.height;
        if (unit.lastOfFile) {
            FileIndex& x = index[size_t(unit.file)];
            x.bytes = std::vector<uint8_t>();
            if (x.fd >= 0) close(x.fd);
            x.fd = -1;
        }
        slot.decoded = Decoded{};
    }

    // Composes, in order, every unit from the turn on that is ready and may
    // be composed by this worker (that of job `self`).
    void Drain(int self, std::unique_lock<std::mutex>& lock) {
        composing = true;
        while (turn < int(units.size())) {
            Slot* slot = slots[size_t(turn)];
            if (!slot || !slot->ready || (slot->ownTurn && slot->job != self)) break;
            const int v = turn;
            // What another job's frame may need (32-bit pixels) must fit
            // beside the copies in flight; else its own worker composes it.
            const size_t worst = 4 * size_t(areas[size_t(units[size_t(v)].file)]), held = inFlight.load();
            if (slot->job != self && held > 0 && held + worst > kInFlightBytes) {
                slot->ownTurn = true;
                break;
            }
            lock.unlock();
            ComposeSlot(v, *slot, self);
            lock.lock();
            slot->done = true;
            if (slot->job != self) jobs[size_t(slot->job)]->wake.notify_one();
            turn++;
        }
        composing = false;
        // A unit whose worker must compose it stopped the run: its turn has come.
        if (turn < int(units.size()) && slots[size_t(turn)] && slots[size_t(turn)]->ready)
            jobs[size_t(slots[size_t(turn)]->job)]->wake.notify_one();
    }

    void DecodeUnit(int u, Slot& slot) {
        const Unit& unit = units[size_t(u)];
        const GifRunFile& f = files[size_t(unit.file)];
        Decoded& d = slot.decoded;
        try {
            if (unit.image >= 0) {
                FileIndex& x = index[size_t(unit.file)];
                std::call_once(x.once, [&] { BuildIndex(x, f.name, f.scan); });
                d.kind = Decode(x, unit.image, f.name, true, d);
            }
        } catch (const std::bad_alloc&) {
            d.kind = Decoded::kFailed;  // decoded again, in its turn
        }
        slot.ownTurn = unit.image == 0 || d.kind == Decoded::kFailed;
    }

    void DeflateUnit(int u, Slot& slot) {
        const Unit& unit = units[size_t(u)];
        Result& result = results[size_t(u)];
        if (slot.outOfMemory) OutOfMemory();
        if (result.kind != Result::kFrame || result.tag) return;  // none, or deflated while composed
        // Without copies there is one unit a job and one worker, so nothing
        // composes before the composer's own planes are deflated.
        const FrameBitmap& frame = copyFrames ? slot.frame : bitmap;
        try {
            result.tag = MakeBitmapTag(frame, files[size_t(unit.file)].firstId + 2 * unit.image, result.width,
                                       result.height);
            GiveBack(slot.frame, slot.frameHeld);
            inFlight -= slot.copyBytes;
        } catch (const std::bad_alloc&) {
            OutOfMemory();
        }
        slot.frame = FrameBitmap{};
    }

    void Work(int j) {
        Job& job = *jobs[size_t(j)];
        const int n = job.end - job.first;
        std::vector<Slot> mine(static_cast<size_t>(n));
        for (int k = 0; k < n; k++) {
            mine[size_t(k)].job = j;
            DecodeUnit(job.first + k, mine[size_t(k)]);
        }
        if (copyFrames) {
            try {
                BringSpares(job);
            } catch (const std::bad_alloc&) {
                // The composer makes its copies itself.
            }
        }
        {
            std::unique_lock<std::mutex> lock(m);
            for (int k = 0; k < n; k++) {
                slots[size_t(job.first + k)] = &mine[size_t(k)];
                mine[size_t(k)].ready = true;
            }
            while (!mine.back().done) {
                if (!composing) Drain(j, lock);
                if (!mine.back().done) job.wake.wait(lock);
            }
            for (int k = 0; k < n; k++) slots[size_t(job.first + k)] = nullptr;
        }
        for (int k = 0; k < n; k++) DeflateUnit(job.first + k, mine[size_t(k)]);
    }
};

}  // namespace

Tag* AddGifRun(Movie* movie, Tag* last, const std::vector<GifRunFile>& files, int jobs,
               const std::function<void(int)>& beginFile, const std::function<void(int, Tag*, Tag*)>& endFile) {
    static constexpr ReelFrameStyle kStyle{ST_DEFINESHAPE, false, 0, 1};
    GifRun run(files, jobs > 1);
    if (run.units.size() <= 1) run.copyFrames = false;
    run.FormJobs();
    Tag* before = last;
    auto finishUnit = [&](int u) {
        const GifRun::Unit& unit = run.units[size_t(u)];
        GifRun::Result& r = run.results[size_t(u)];
        if (unit.image <= 0) before = last;
        if (r.kind == GifRun::Result::kFailed) last = DiscardAfter(before);
        if (r.kind == GifRun::Result::kFrame) {
            const GifRunFile& f = files[size_t(unit.file)];
            const int id = f.firstId + 2 * unit.image;
            swf_InsertTag(last, r.tag);
            last = ReelAddImageFrame(movie, r.tag, kStyle, id, r.width, r.height);
            for (uint32_t more = 1; f.frames && more < f.frames[unit.image]; more++)
                last = swf_AddTag(last, ST_SHOWFRAME);
        }
        r = GifRun::Result{};
        if (unit.lastOfFile && endFile) endFile(unit.file, before, last);
    };
    ReelRunJobs(
        int(run.jobs.size()), jobs,
        [&](int j) {
            const GifRun::Unit& unit = run.units[size_t(run.jobs[size_t(j)]->first)];
            if (unit.image <= 0 && beginFile) beginFile(unit.file);
        },
        [&](int j) { run.Work(j); },
        [&](int j) {
            for (int u = run.jobs[size_t(j)]->first; u < run.jobs[size_t(j)]->end; u++) finishUnit(u);
        });
    return last;
}

Tag* AddGifFrames(Movie* movie, Tag* last, const char* name, int firstId, int images, const uint32_t* frames) {
    const std::vector<GifRunFile> files{GifRunFile{name, images, firstId, frames}};
    return AddGifRun(movie, last, files, 1, nullptr, nullptr);
}
