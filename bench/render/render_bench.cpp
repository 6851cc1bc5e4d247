// Rendering frame 1 of two movies made here: 20 images of 2048 x 2048 pixels
// as pixelreel stores them (lossless bitmaps with alpha, clipped fills
// shifted half a pixel), and a 1024 x 768 stage of many ellipses (eight
// curves each) with strokes. The floor for the bitmap movie is decoding the
// frame's bitmap alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/movie.h>

#include "frame.h"
#include "reeldriver/reeldriver.h"

namespace {

constexpr int kSide = 2048, kImages = 20;

// Smooth colours with a little noise, alpha varying across: about as
// compressible as a photograph with a soft mask.
std::vector<Rgba> Picture(int seed) {
    std::vector<Rgba> px(size_t(kSide) * kSide);
    uint32_t r = 2654435761u * uint32_t(seed + 1);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            r = r * 1664525u + 1013904223u;
            const int n = int(r >> 29);
            // Alpha falls from 255 at the left edge to 192 at the right, since 2047 * 64 / 2048 is
            // 63.
            const uint8_t a = uint8_t(255 - (x * 64 / kSide));
            // Colours are premultiplied, so none exceeds its alpha. With seed 0, x = 1024 and n =
            // 0, a is 223 and the first colour is 128 * 223 / 255 = 111. The mask wraps sums above
            // 255 instead of clamping them.
            auto ch = [&](int v) { return uint8_t(((v + n) & 255) * a / 255); };
            px[size_t(y) * kSide + x] = Rgba{a, ch(x / 8 + seed * 10), ch(y / 8), ch((x + y) / 16)};
        }
    return px;
}

Movie* BitmapMovie() {
    static Movie movie{};
    // A set firstTag marks the movie as built, so its pictures are made and compressed once per
    // process. Callers share this one object and must not free its tags.
    if (movie.firstTag) return &movie;
    movie.fileVersion = 4;
    movie.movieSize = Rect{0, 0, kSide * 20, kSide * 20};
    Tag* t = swf_AddTag(nullptr, ST_SETBACKGROUNDCOLOR);
    movie.firstTag = t;
    Rgba black{255, 0, 0, 0};
    swf_SetRGB(t, &black);
    for (int i = 0; i < kImages; ++i) {
        std::vector<Rgba> px = Picture(i);
        t = swf_AddTag(t, ST_DEFINEBITSLOSSLESS2);
        // Bitmaps take the odd ids 1 to 39, and the frame added below is given the same number to
        // find its bitmap.
        SetU16(t, uint16_t(2 * i + 1));
        swf_WriteLosslessPixels(t, kSide, kSide, px.data(), BMF_32BIT);
        static constexpr ReelFrameStyle kStyle{ST_DEFINESHAPE3, true, -10, 50};
        t = ReelAddImageFrame(&movie, t, kStyle, 2 * i + 1, kSide, kSide);
    }
    swf_AddTag(t, ST_END);
    return &movie;
}

Movie* VectorMovie() {
    static Movie movie{};
    if (movie.firstTag) return &movie;
    movie.fileVersion = 6;
    movie.movieSize = Rect{0, 0, 1024 * 20, 768 * 20};
    Tag* t = swf_AddTag(nullptr, ST_SETBACKGROUNDCOLOR);
    movie.firstTag = t;
    Rgba white{255, 255, 255, 255};
    swf_SetRGB(t, &white);
    uint32_t r = 7;
    // Dropping the low eight bits leaves a 24-bit value, so the int is never negative and the
    // result lies in 0 to n - 1. The fixed start value makes the same movie on every run.
    auto next = [&](int n) { return int((r = r * 1664525u + 1013904223u) >> 8) % n; };
    for (int i = 0; i < 400; ++i) {
        Shape* s = nullptr;
        swf_ShapeCreate(&s);
        Rgba fill{uint8_t(128 + next(128)), uint8_t(next(256)), uint8_t(next(256)), uint8_t(next(256))};
        Rgba line{255, 0, 0, 0};
        swf_ShapeAppendSolidFill(s, &fill);
        swf_ShapeAppendLineStyle(s, 40, &line);
        t = swf_AddTag(t, ST_DEFINESHAPE3);
        SetU16(t, uint16_t(i + 1));
        const int rx = 400 + next(3000), ry = 400 + next(3000);
        // The margin of 40 is the full line width, while a centred stroke reaches 20 beyond the
        // outline. The bounds must be written after the id and before the styles.
        Rect bounds{-rx - 40, -ry - 40, rx + 40, ry + 40};
        swf_SetRect(t, &bounds);
        swf_WriteShapePrelude(t, s);
        swf_ShapeUseStyles(t, s, 1, 1, 0);
        swf_ShapeEllipse(t, s, 0, 0, rx, ry);
        swf_ShapeEndRecords(t);
        swf_ShapeDestroy(s);
        t = swf_AddTag(t, ST_PLACEOBJECT2);
        // 0x10000 is 1.0 in 16.16 fixed point, so shapes are only moved. The offsets are in twips,
        // 20 to a pixel, and keep each origin on the stage though edges may hang over.
        Matrix m{0x10000, 0, next(1024 * 20), 0, 0x10000, next(768 * 20)};
        swf_PlaceCharacter(t, uint16_t(i + 1), uint16_t(i + 1), &m, nullptr, nullptr);
    }
    // The single frame ends after all 400 placements, so rendering frame 1 draws every ellipse.
    t = swf_AddTag(t, ST_SHOWFRAME);
    swf_AddTag(t, ST_END);
    return &movie;
}

void Render(benchmark::State& state, Movie* movie) {
    const bool aa = state.range(0);
    int w = 0, h = 0;
    for (auto _ : state) {
        // A new renderer for each pass puts its setup and teardown into the measured time and
        // carries no state of its own over.
        FrameRenderer renderer(movie, "bench");
        Rgba* image = renderer.Render(1, 1.0, aa, &w, &h);
        benchmark::DoNotOptimize(image);
        swf_Free(image);
    }
    state.counters["MPix/s"] = benchmark::Counter(double(w) * h * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kIsIterationInvariant);
}

// The movie is built as an argument, before the timed loop starts.
void BM_RenderBitmapMovie(benchmark::State& state) { Render(state, BitmapMovie()); }
void BM_RenderVectorMovie(benchmark::State& state) { Render(state, VectorMovie()); }

void BM_FloorDecodeBitmap(benchmark::State& state) {
    Movie* movie = BitmapMovie();
    // This relies on BitmapMovie adding the first bitmap straight after the background colour.
    Tag* bitmap = movie->firstTag->next;
    for (auto _ : state) {
        int w = 0, h = 0;
        Rgba* px = swf_ReadBitmapPixels(bitmap, &w, &h);
        benchmark::DoNotOptimize(px);
        swf_Free(px);
    }
    state.counters["MPix/s"] = benchmark::Counter(double(kSide) * kSide * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kIsIterationInvariant);
}

BENCHMARK(BM_FloorDecodeBitmap)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_RenderBitmapMovie)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_RenderVectorMovie)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
