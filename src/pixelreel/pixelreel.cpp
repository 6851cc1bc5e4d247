// pixelreel: PNG files to a movie of lossless bitmaps, one frame per file.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <tagwright/modules/lossless.h>
#include <tagwright/movie.h>
#include <tagwright/tag.h>

#include "formats/png_read.h"
#include "reeldriver/jobs.h"
#include "reeldriver/limits.h"
#include "reeldriver/output.h"
#include "reeldriver/progress.h"
#include "reeldriver/reeldriver.h"
#include "reeldriver/outfile.h"
#include "reeldriver/stdinfile.h"

namespace {

constexpr uint16_t kDepth = 50;

// The decoder's traces (-v 2) go to standard error when the movie goes to
// standard output (CGI mode, or the output path chooses it), so that they
// never mix with it; else to standard output.
FILE* TraceStream() {
    const bool movieOnStdout = settings.cgi || !ReelOutputFileName(settings.outputName);
    return movieOnStdout ? stderr : stdout;
}

// The scan's traces are held until the command line is done (the lookups run
// once every option is read, so TraceStream already knows where the movie
// goes), and let out after the "Processing" line, in the order the traces
// have always had; an exit during the lookups lets them out too.
struct HeldTraces {
    FILE* stream = nullptr;
    char* text = nullptr;
    size_t size = 0;
};
HeldTraces held;

void ReleaseScanTraces() {
    if (!held.stream) return;
    fclose(held.stream);
    held.stream = nullptr;
    fwrite(held.text, 1, held.size, TraceStream());
    free(held.text);
    held.text = nullptr;
}

FILE* ScanTraceStream() {
    if (!held.stream && settings.verbose >= 2) {
        held.stream = open_memstream(&held.text, &held.size);
        if (held.stream) atexit(ReleaseScanTraces);
    }
    return held.stream ? held.stream : TraceStream();
}

int FindPngFile(const char* name, char** resolved) {
    static const char* const kSuffixes[3] = {".png", ".PNG", ".Png"};
    FILE* f = ReelOpenInput(name, kSuffixes, resolved);
    if (!f) return -1;
    PngHeader h;
    int ok = ReadPngHeader(f, &h, PngLog{settings.verbose, ScanTraceStream(), ReelPathShownName(*resolved)});
    fclose(f);
    if (!ok) {
        fprintf(stderr, "%s is not a PNG file!\n", name);
        return -1;
    }
    // Refused from the header, before a byte of the image is decoded.
    if (!ReelPixelsAllowed(*resolved, uint64_t(h.width), uint64_t(h.height))) return -1;
    if (h.width > settings.largestWidth) settings.largestWidth = h.width;
    if (h.height > settings.largestHeight) settings.largestHeight = h.height;
    return 1;
}

// What a job made of one file: its bitmap tag on its own, or the refusal.
struct PngBitmap {
    Tag* tag = nullptr;
    int width = 0, height = 0;
    PngResult result = PNG_OK;
    PngFault fault{};
};

// Pixels a step decodes and deflates: some milliseconds of work, so that the
// workers take turns between the files in flight often enough to end them
// together, and seldom enough that taking turns costs nothing. Fixed, so that
// nothing depends on the number of workers.
constexpr size_t kStepPixels = 32 << 10;

// One file's job on the workers, step by step. The refusal's messages (some
// of which end the program) wait for the collector, as the traces do in the
// job's buffers: the decoder's traces go where TraceStream says.
struct PngJob {
    PngTagDecode decode;
    Tag* tag = nullptr;

    // False once the file is done, its bitmap or refusal in *b.
    bool Step(const char* name, int bitmapId, PngBitmap* b) {
        if (!tag) {
            FILE* trace = TraceStream() == stderr ? ReelErr() : ReelOut();
            tag = swf_AddTag(nullptr, ST_DEFINEBITSLOSSLESS);
            SetU16(tag, static_cast<uint16_t>(bitmapId));
            decode.Begin(name, tag, PngLog{settings.verbose, trace});
        }
        if (decode.Step(kStepPixels)) return true;
        b->result = decode.End(&b->width, &b->height, &b->fault);
        if (b->result == PNG_OK) b->tag = tag;
        else swf_DeleteTag(tag);
        tag = nullptr;
        decode = PngTagDecode{};
        return false;
    }
};

Tag* AddPngFrame(Movie* movie, Tag* last, const PngBitmap& b, const char* name, int bitmapId) {
    if (!b.tag) {
        PngReportFailure(b.result, b.fault, name, settings.verbose);
        return last;
    }
    swf_InsertTag(last, b.tag);
    static constexpr ReelFrameStyle kStyle{ST_DEFINESHAPE3, true, -10, kDepth};
    return ReelAddImageFrame(movie, b.tag, kStyle, bitmapId, b.width, b.height);
}

const ReelProgram kProgram{
    "pixelreel", "Usage: %s [-X width] [-Y height] [-o file.swf] [-r rate] file1.png [file2.png...]\n", FindPngFile};

}  // namespace

int main(int argc, char** argv) {
    ReelCheckStandardOutputAtExit("pixelreel");
    ReelCommandLine(&kProgram, "png", argc, argv);
    ReleaseScanTraces();
    Movie movie;
    Tag* t = StartMovie(&movie, ReelMovieWidth(), ReelMovieHeight(), settings.frameRate);
    int frames = 0;
    const int count = static_cast<int>(settings.inputs.size());
    std::vector<PngBitmap> bitmaps(static_cast<size_t>(count));
    std::vector<PngJob> pngJobs(static_cast<size_t>(count));
    ReelRunSlicedJobs(
        count, settings.jobs,
        [&](int i) {
            const char* name = settings.inputs[size_t(i)].name.get();
            if (settings.verbose >= 3) fprintf(stderr, "[%03i] %s\n", i, name);
            ProgressFile(i, name, frames);
        },
        [&](int i) {
            return pngJobs[size_t(i)].Step(settings.inputs[size_t(i)].name.get(), 2 * i + 1, &bitmaps[size_t(i)]);
        },
        [&](int i) {
            ReelInput& in = settings.inputs[size_t(i)];
            Tag* before = t;
            t = AddPngFrame(&movie, t, bitmaps[size_t(i)], in.name.get(), 2 * i + 1);
            frames += ProgressFramesAdded(before, t);
            bitmaps[size_t(i)] = PngBitmap{};
            in.name.reset();
        });
    return ReelFinish(&movie, t, frames);
}
