// indexreel: GIF files, animated ones included, to one movie; every image of
// every file becomes one frame showing the image as a browser composes it.
#include <cstdio>
#include <cstdlib>

#include <tagwright/movie.h>

#include "gifdelays.h"
#include "gifframes.h"
#include "reeldriver/progress.h"
#include "reeldriver/reeldriver.h"

int main(int argc, char** argv) {
    static const ReelProgram program{"indexreel", "file1.gif [file2.gif...]", FindGifFile, true};
    ReelCommandLine(&program, "gif", argc, argv);
    // An animation as the last file sets the pace, whatever -r said; with -d
    // the images' own delays do.
    if (settings.inputs.back().images > 1) settings.frameRate = 12.0f;
    DelayPlan plan;
    if (settings.delays) {
        std::vector<uint16_t> delays;
        for (const std::vector<uint16_t>& file : ScannedGifDelays()) delays.insert(delays.end(), file.begin(), file.end());
        if (delays.size() > size_t(kMaxGifFrames)) delays.resize(size_t(kMaxGifFrames));
        plan = PlanDelays(delays);
        settings.frameRate = plan.rate / 256.0f;
    }

    Movie movie;
    Tag* last = StartMovie(&movie, ReelMovieWidth(), ReelMovieHeight(), settings.frameRate);
    int n = 0, frames = 0;
    bool warned = false;
    for (size_t i = 0; i < settings.inputs.size(); i++) {
        ReelInput& in = settings.inputs[i];
        if (settings.verbose >= 3) fprintf(stderr, "[%03i] %s\n", static_cast<int>(i), in.name.get());
        int images = in.images;
        if (n + images > kMaxGifFrames) {
            images = n < kMaxGifFrames ? kMaxGifFrames - n : 0;
            if (!warned) fprintf(stderr, "Too many images: frames beyond %d left out\n", kMaxGifFrames);
            warned = true;
        }
        ProgressFile(static_cast<int>(i), in.name.get(), frames);
        Tag* before = last;
        const uint32_t* delays = settings.delays ? plan.frames.data() + n : nullptr;
        if (images > 0) last = AddGifFrames(&movie, last, in.name.get(), 2 * n + 1, images, delays);
        frames += ProgressFramesAdded(before, last);
        // An animation as the last file that plays once leaves the movie on
        // its last image instead of starting over.
        if (i + 1 == settings.inputs.size() && in.images > 1 && last != before &&
            i < ScannedGifLoopCounts().size() && GifPlaysOnce(ScannedGifLoopCounts()[i]))
            last = AddStopBeforeLastFrame(&movie, last);
        n += in.images;
        in.name.reset();
    }
    return ReelFinish(&movie, last, frames);
}
