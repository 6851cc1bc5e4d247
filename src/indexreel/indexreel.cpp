// indexreel: GIF files, animated ones included, to one movie; every image of
// every file becomes one frame showing the image as a browser composes it.
#include <cstdio>
#include <cstdlib>

#include <tagwright/movie.h>

#include "gifdelays.h"
#include "gifframes.h"
#include "reeldriver/jobs.h"
#include "reeldriver/progress.h"
#include "reeldriver/reeldriver.h"
#include "reeldriver/outfile.h"

int main(int argc, char** argv) {
    ReelCheckStandardOutputAtExit("indexreel");
    static const ReelProgram program{
        "indexreel", "Usage: %s [-X width] [-Y height] [-o file.swf] [-r rate] file1.gif [file2.gif...]\n", FindGifFile,
        true, true};
    ReelCommandLine(&program, "gif", argc, argv);
    // An animation as the last file plays at 12 frames a second unless -r
    // names a rate (a user who gives one means it); with -d the images' own
    // delays set the pace, and a -r beside it is said to go unused.
    if (settings.inputs.back().images > 1 && !settings.rateGiven) settings.frameRate = 12.0f;
    DelayPlan plan;
    if (settings.delays) {
        if (settings.rateGiven && settings.verbose > 0)
            fprintf(stderr, "Warning: -r is not used: -d plays every image for its own delay\n");
        std::vector<uint16_t> delays;
        for (const std::vector<uint16_t>& file : ScannedGifDelays()) delays.insert(delays.end(), file.begin(), file.end());
        if (delays.size() > size_t(kMaxGifFrames)) delays.resize(size_t(kMaxGifFrames));
        plan = PlanDelays(delays);
        settings.frameRate = plan.rate / 256.0f;
    }

    // Images beyond the frame limit are left out; the warning comes with the
    // first file that loses some.
    std::vector<GifRunFile> files;
    int n = 0, cutFile = -1;
    for (size_t i = 0; i < settings.inputs.size(); i++) {
        const ReelInput& in = settings.inputs[i];
        int images = in.images;
        if (n + images > kMaxGifFrames) {
            images = n < kMaxGifFrames ? kMaxGifFrames - n : 0;
            if (cutFile < 0) cutFile = int(i);
        }
        files.push_back(GifRunFile{in.name.get(), images, 2 * n + 1,
                                  settings.delays && images > 0 ? plan.frames.data() + n : nullptr,
                                  i < ScannedGifIndexes().size() ? &ScannedGifIndexes()[i] : nullptr});
        n += in.images;
    }

    // Frame copies and deflate buffers of a few hundred KB come and go with
    // every frame: kept in the process, they are not faulted in anew.
    ReelReuseFreedMemory();
    Movie movie;
    Tag* last = StartMovie(&movie, ReelMovieWidth(), ReelMovieHeight(), settings.frameRate);
    int frames = 0;
    last = AddGifRun(
        &movie, last, files, settings.jobs,
        [&](int i) {
            const char* name = files[size_t(i)].name;
            if (settings.verbose >= 3) fprintf(stderr, "[%03i] %s\n", i, name);
            if (i == cutFile) fprintf(stderr, "Too many images: frames beyond %d left out\n", kMaxGifFrames);
            ProgressFile(i, name, frames);
        },
        [&](int i, Tag* before, Tag* end) {
            frames += ProgressFramesAdded(before, end);
            // An animation as the last file that plays once leaves the movie
            // on its last image instead of starting over.
            ReelInput& in = settings.inputs[size_t(i)];
            if (size_t(i) + 1 == settings.inputs.size() && in.images > 1 && end != before &&
                size_t(i) < ScannedGifLoopCounts().size() && GifPlaysOnce(ScannedGifLoopCounts()[size_t(i)]))
                AddStopBeforeLastFrame(&movie, end);
            in.name.reset();
        });
    return ReelFinish(&movie, last, frames);
}
