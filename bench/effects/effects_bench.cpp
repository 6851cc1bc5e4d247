// A 1024 x 768 frame with a blur filter of 10 x 10 pixels at quality 3 (three
// passes): a stage-wide opaque rectangle under an ellipse-like polygon of
// 600 x 400 pixels drawn into a layer, blurred and composited. The floor is
// the same frame without the filter; and the blur alone over a stage-wide
// layer, the worst a placement can ask at that size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/filters.h>
#include <tagwright/modules/shapeparse.h>
#include <tagwright/modules/swfrender.h>

namespace {

constexpr int kWidth = 1024, kHeight = 768;

struct Polygon {
    FillStyle fill{};
    std::vector<OutlineSegment> segs;
    ShapeOutline outline{};
    Polygon(double cx, double cy, double rx, double ry, uint32_t argb) {
        fill.kind = FILL_SOLID;
        fill.color = Rgba{uint8_t(argb >> 24), uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)};
        constexpr int kPoints = 64;
        for (int i = 0; i <= kPoints; ++i) {
            const double a = 2 * 3.14159265358979 * i / kPoints;
            segs.push_back(OutlineSegment{i ? SEG_LINE : SEG_MOVE, int32_t((cx + rx * std::cos(a)) * 20),
                                          int32_t((cy + ry * std::sin(a)) * 20), 0, 0, 1, 0, 0, nullptr});
        }
        for (size_t i = 0; i + 1 < segs.size(); ++i) segs[i].next = &segs[i + 1];
        outline.fillStyles = &fill;
        outline.fillStyleCount = 1;
        outline.segments = segs.data();
    }
};

SwfFilterList BlurList() {
    SwfFilter* f = static_cast<SwfFilter*>(swf_AllocZero(sizeof(SwfFilter)));
    f->kind = SWF_FILTER_BLUR;
    f->blurX = f->blurY = 10;
    f->passes = 3;
    return SwfFilterList{1, f};
}

void Frame(benchmark::State& state, bool filtered, double rx, double ry) {
    const Polygon stage(kWidth / 2.0, kHeight / 2.0, kWidth, kHeight, 0xFF203040);
    const Polygon shape(kWidth / 2.0, kHeight / 2.0, rx, ry, 0xFFE0A020);
    SwfFilterList list = BlurList();
    for (auto _ : state) {
        RenderBuffer buf{};
        swf_RenderInit(&buf, 0, 0, kWidth, kHeight, true, 1);
        swf_RenderDrawShape(&buf, &stage.outline, nullptr, nullptr);
        swf_RenderPushLayer(&buf);
        swf_RenderDrawShape(&buf, &shape.outline, nullptr, nullptr);
        swf_RenderPopLayerFiltered(&buf, 0, nullptr, filtered ? &list : nullptr, nullptr);
        Rgba* image = swf_RenderGetImage(&buf);
        benchmark::DoNotOptimize(image);
        swf_Free(image);
        swf_RenderDelete(&buf);
    }
    swf_ReleaseFilterList(&list);
}

void BM_BlurredShapeFrame(benchmark::State& state) {
    Frame(state, true, 300, 200);
}
void BM_FloorUnfilteredFrame(benchmark::State& state) {
    Frame(state, false, 300, 200);
}
void BM_BlurredStageWideFrame(benchmark::State& state) {
    Frame(state, true, 800, 600);
}

BENCHMARK(BM_BlurredShapeFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FloorUnfilteredFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BlurredStageWideFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
