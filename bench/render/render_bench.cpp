// Rendering frame 1 of two movies made here: 20 images of 2048 x 2048 pixels
// as pixelreel stores them (lossless bitmaps with alpha, clipped fills
// shifted half a pixel), and a 1024 x 768 stage of many ellipses (eight
// curves each) with strokes. The floor for the bitmap movie is decoding the
// frame's bitmap alone. And a gradient-heavy 1024 x 768 frame drawn through
// the renderer: a stage-wide gradient under 100 gradient-filled ellipses and
// rotated rectangles of 60 to 300 pixels (linear, radial and focal, 2 to 15
// stops, every spread and interpolation), about five times the stage in
// area.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/modules/shapeparse.h>
#include <tagwright/modules/swfrender.h>
#include <tagwright/movie.h>

#include "frame.h"
#include "reeldriver/reeldriver.h"

namespace {

// Builds each scene once in memory, then times drawing it with antialiasing off and on. The
// builders keep their results in function statics, so repetitions share one scene and building
// stays outside the timed loops. Fixed generator seeds give the same content on every run. Both
// movies go through FrameRenderer by way of Render, while the gradient shapes are handed straight
// to the swf_Render calls. The floor benchmark picks its bitmap by position in the tag list, so
// the order in which BitmapMovie adds tags matters.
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
            const uint8_t a = uint8_t(255 - (x * 64 / kSide));
            // Scaling by a / 255 premultiplies the colour, so no channel exceeds its alpha. The
            // mask wraps sums over 255, such as 190 + 255 in the last picture's red.
            auto ch = [&](int v) { return uint8_t(((v + n) & 255) * a / 255); };
            px[size_t(y) * kSide + x] = Rgba{a, ch(x / 8 + seed * 10), ch(y / 8), ch((x + y) / 16)};
        }
    return px;
}

Movie* BitmapMovie() {
    static Movie movie{};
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
    // Dropping the low 8 bits leaves 24, so the int is never negative and the result is 0 to n -
    // 1.
    auto next = [&](int n) { return int((r = r * 1664525u + 1013904223u) >> 8) % n; };
    for (int i = 0; i < 400; ++i) {
        Shape* s = nullptr;
        swf_ShapeCreate(&s);
        // Braced initialisers are evaluated left to right, so the random draws come in the same
        // order with every compiler. Alpha comes first and is at least 128.
        Rgba fill{uint8_t(128 + next(128)), uint8_t(next(256)), uint8_t(next(256)), uint8_t(next(256))};
        Rgba line{255, 0, 0, 0};
        swf_ShapeAppendSolidFill(s, &fill);
        swf_ShapeAppendLineStyle(s, 40, &line);
        t = swf_AddTag(t, ST_DEFINESHAPE3);
        SetU16(t, uint16_t(i + 1));
        const int rx = 400 + next(3000), ry = 400 + next(3000);
        // The 40-twip stroke reaches 20 twips beyond the ellipse, so a margin of 40 holds it.
        Rect bounds{-rx - 40, -ry - 40, rx + 40, ry + 40};
        swf_SetRect(t, &bounds);
        swf_WriteShapePrelude(t, s);
        swf_ShapeUseStyles(t, s, 1, 1, 0);
        swf_ShapeEllipse(t, s, 0, 0, rx, ry);
        swf_ShapeEndRecords(t);
        swf_ShapeDestroy(s);
        t = swf_AddTag(t, ST_PLACEOBJECT2);
        Matrix m{0x10000, 0, next(1024 * 20), 0, 0x10000, next(768 * 20)};
        swf_PlaceCharacter(t, uint16_t(i + 1), uint16_t(i + 1), &m, nullptr, nullptr);
    }
    t = swf_AddTag(t, ST_SHOWFRAME);
    swf_AddTag(t, ST_END);
    return &movie;
}

void Render(benchmark::State& state, Movie* movie) {
    const bool aa = state.range(0);
    int w = 0, h = 0;
    for (auto _ : state) {
        // The renderer is made anew in each iteration, so its setup and teardown are timed and
        // nothing held in the object carries over.
        FrameRenderer renderer(movie, "bench");
        Rgba* image = renderer.Render(1, 1.0, aa, &w, &h);
        benchmark::DoNotOptimize(image);
        swf_Free(image);
    }
    // w and h keep the size from the last render. The iteration-invariant flag multiplies the
    // value by the iteration count before it is divided by time: a 2048 x 2048 frame counts 4.19
    // megapixels each time.
    state.counters["MPix/s"] = benchmark::Counter(double(w) * h * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kIsIterationInvariant);
}

// The gradient frame's shapes, built as outlines.
struct GradientShape {
    std::vector<OutlineSegment> segments;
    FillStyle fill{};
    ShapeOutline outline{};
    Matrix place{};
};

std::vector<GradientShape>& GradientFrame() {
    static std::vector<GradientShape> shapes;
    if (!shapes.empty()) return shapes;
    uint32_t r = 11;
    auto next = [&](int n) { return int((r = r * 1664525u + 1013904223u) >> 8) % n; };
    shapes.resize(101);
    for (size_t i = 0; i < shapes.size(); ++i) {
        GradientShape& g = shapes[i];
        const int kinds[3] = {FILL_LINEAR, FILL_RADIAL, FILL_FOCAL};
        g.fill.kind = uint8_t(kinds[i % 3]);
        Gradient& grad = g.fill.gradient;
        grad.count = 2 + int(i % 14);
        for (int k = 0; k < grad.count; ++k) {
            // Stops are spread evenly over 0 to 255: three give 0, 127 and 255. count is at least
            // 2, so the divisor is never 0.
            grad.ratios[k] = uint8_t(k * 255 / (grad.count - 1));
            grad.colours[k] = Rgba{uint8_t(i == 0 ? 255 : 128 + next(128)), uint8_t(next(256)), uint8_t(next(256)),
                                   uint8_t(next(256))};
        }
        // Spread follows the same i % 3 as the kind, while interpolation changes every three
        // shapes, so each kind gets both values.
        grad.spread = uint8_t(i % 3);
        grad.interpolation = uint8_t(i / 3 % 2);
        grad.focal = int16_t(next(400) - 200);
        // The gradient square over the shape's middle half, rotated.
        const double a = next(628) / 100.0, scale = 0.5;
        const int side = i == 0 ? 0 : 60 + next(240);  // pixels
        // The gradient square is 32768 twips wide, so a 100-pixel side gives 100 * 20 / 32768 *
        // 0.5, about 0.0305, and a square 1000 twips or 50 pixels wide.
        const double gs = (i == 0 ? 1024 : side) * 20 / 32768.0 * scale;
        g.fill.matrix = Matrix{int32_t(std::cos(a) * gs * 65536), int32_t(-std::sin(a) * gs * 65536), 0,
                               int32_t(std::sin(a) * gs * 65536), int32_t(std::cos(a) * gs * 65536), 0};
        auto seg = [&](int kind, int x, int y, int cx = 0, int cy = 0) {
            g.segments.push_back(OutlineSegment{kind, x, y, cx, cy, 0, 1, 0, nullptr});
        };
        if (i == 0) {
            // Twice the stage each way: centred at (10240, 7680), it spans -10240 to 30720 across,
            // where the stage takes up 0 to 20480.
            seg(SEG_MOVE, -20480, -15360), seg(SEG_LINE, 20480, -15360), seg(SEG_LINE, 20480, 15360);
            seg(SEG_LINE, -20480, 15360), seg(SEG_LINE, -20480, -15360);
            g.place = Matrix{65536, 0, 10240, 0, 65536, 7680};
        } else if (i % 2) {
            const int h = side * 10;
            seg(SEG_MOVE, h, 0);
            for (int k = 1; k <= 8; ++k) {
                const double t0 = (k - 0.5) * 3.14159265358979 / 4, t1 = k * 3.14159265358979 / 4;
                // The control point of a 45-degree arc lies where the end tangents meet, at h /
                // cos(22.5 degrees): about 1082 for h = 1000.
                const double c = h / std::cos(3.14159265358979 / 8);
                seg(SEG_CURVE, int(h * std::cos(t1)), int(h * std::sin(t1)), int(c * std::cos(t0)), int(c * std::sin(t0)));
            }
        } else {
            const int h = side * 10;
            seg(SEG_MOVE, -h, -h), seg(SEG_LINE, h, -h), seg(SEG_LINE, h, h), seg(SEG_LINE, -h, h), seg(SEG_LINE, -h, -h);
        }
        if (i != 0) {
            const double pa = next(628) / 100.0;
            g.place = Matrix{int32_t(std::cos(pa) * 65536), int32_t(-std::sin(pa) * 65536), next(1024 * 20),
                             int32_t(std::sin(pa) * 65536), int32_t(std::cos(pa) * 65536), next(768 * 20)};
        }
        g.segments.front().fill1 = 0;
        // Linked only after the last push_back, since growing the vector can move the segments;
        // the last one keeps its null next.
        for (size_t k = 0; k + 1 < g.segments.size(); ++k) g.segments[k].next = &g.segments[k + 1];
        g.outline.fillStyles = &g.fill;
        g.outline.fillStyleCount = 1;
        g.outline.segments = g.segments.data();
    }
    return shapes;
}

void BM_RenderGradientFrame(benchmark::State& state) {
    std::vector<GradientShape>& shapes = GradientFrame();
    for (auto _ : state) {
        RenderBuffer buf{};
        swf_RenderInit(&buf, 0, 0, 1024, 768, state.range(0), 1);
        for (const GradientShape& g : shapes) swf_RenderDrawShape(&buf, &g.outline, &g.place, nullptr);
        Rgba* image = swf_RenderGetImage(&buf);
        benchmark::DoNotOptimize(image);
        swf_Free(image);
        swf_RenderDelete(&buf);
    }
    // Counts the stage's 0.786 megapixels per frame, however often overlapping shapes paint a
    // pixel.
    state.counters["MPix/s"] = benchmark::Counter(1024 * 768 * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kIsIterationInvariant);
}

void BM_RenderBitmapMovie(benchmark::State& state) { Render(state, BitmapMovie()); }
void BM_RenderVectorMovie(benchmark::State& state) { Render(state, VectorMovie()); }

void BM_FloorDecodeBitmap(benchmark::State& state) {
    Movie* movie = BitmapMovie();
    // The second tag, right after the background colour, is the first image's bitmap.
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
// The two Args arrive as state.range(0) and turn antialiasing off and on; UseRealTime bases the
// rates on wall-clock time, not CPU time.
BENCHMARK(BM_RenderBitmapMovie)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_RenderVectorMovie)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_RenderGradientFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
