// pixelreel: PNG files to a movie of lossless bitmaps, one frame per file.
#include <cstdio>
#include <cstdlib>

#include <tagwright/modules/lossless.h>
#include <tagwright/movie.h>
#include <tagwright/tag.h>

#include "pixelreel/png.h"
#include "reeldriver/output.h"
#include "reeldriver/progress.h"
#include "reeldriver/reeldriver.h"

namespace {

constexpr uint16_t kDepth = 50;

// The decoder's traces (-v 2) go to standard error when the movie goes to
// standard output (CGI mode, or the output path chooses it), so that they
// never mix with it; else to standard output.
FILE* TraceStream() {
    const bool movieOnStdout = settings.cgi || !ReelOutputFileName(settings.outputName);
    return movieOnStdout ? stderr : stdout;
}

// The scan's traces are held until the whole command line is read: a -C or -o
// after a file name still decides where the movie goes. They are let out
// after the command line, or at an exit during it.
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
    int ok = ReadPngHeader(f, &h, PngLog{settings.verbose, ScanTraceStream()});
    fclose(f);
    if (!ok) {
        fprintf(stderr, "%s is not a PNG file!\n", name);
        return -1;
    }
    if (h.width > settings.largestWidth) settings.largestWidth = h.width;
    if (h.height > settings.largestHeight) settings.largestHeight = h.height;
    return 1;
}

Tag* AddPngFrame(Movie* movie, Tag* last, const char* name, int bitmapId) {
    PngImage img;
    if (!LoadPngImage(name, &img, PngLog{settings.verbose, TraceStream()})) return last;
    Tag* t = swf_AddTag(last, img.tagId);
    SetU16(t, static_cast<uint16_t>(bitmapId));
    if (img.indexed)
        swf_WriteLosslessIndexed(t, img.width, img.height, img.rows, img.palette, img.paletteSize);
    else
        swf_WriteLosslessPixels(t, img.width, img.height, img.pixels, BMF_32BIT);
    static constexpr ReelFrameStyle kStyle{ST_DEFINESHAPE3, true, -10, kDepth};
    t = ReelAddImageFrame(movie, t, kStyle, bitmapId, img.width, img.height);
    FreePngImage(&img);
    return t;
}

const ReelProgram kProgram{"pixelreel", "file1.png [file2.png...]", FindPngFile};

}  // namespace

int main(int argc, char** argv) {
    ReelCommandLine(&kProgram, "png", argc, argv);
    ReleaseScanTraces();
    Movie movie;
    Tag* t = StartMovie(&movie, ReelMovieWidth(), ReelMovieHeight(), settings.frameRate);
    int frames = 0;
    for (size_t i = 0; i < settings.inputs.size(); i++) {
        ReelInput& in = settings.inputs[i];
        if (settings.verbose >= 3) fprintf(stderr, "[%03i] %s\n", static_cast<int>(i), in.name.get());
        ProgressFile(static_cast<int>(i), in.name.get(), frames);
        Tag* before = t;
        t = AddPngFrame(&movie, t, in.name.get(), static_cast<int>(2 * i + 1));
        frames += ProgressFramesAdded(before, t);
        in.name.reset();
    }
    return ReelFinish(&movie, t, frames);
}
