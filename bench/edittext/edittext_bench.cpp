// Laying out one edit text field of 60 words, word-wrapped in a 400 px
// field at 16 px per em: in DejaVu Sans embedded as a DEFINEFONT2 (its
// glyphs parsed anew in every layout, as for every frame drawn), and in the
// device font (DejaVu Sans through fontconfig, loaded once per process).
// Loading the device font is measured on its own.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "edittext.h"
#include "edittext_fixture.h"

namespace {

using namespace edittext_fixture;

std::string Words() {
    std::string text;
    for (int i = 0; i < 60; ++i) text += (i ? " " : "") + std::string(i % 3 ? "layout" : "wrapping");
    return text;
}

void Layout(benchmark::State& state, bool device) {
    Font* f = SubsetFont(kDejaVu, Words(), 1, false);
    Tag* font = AddFontTag(nullptr, f);
    FieldSpec spec;
    spec.bounds = Rect{0, 0, 400 * 20, 400 * 20};
    spec.text = Words();
    spec.height = 16 * 20;
    spec.flags = uint16_t(ET_WORDWRAP | ET_MULTILINE | (device ? 0 : ET_USEOUTLINES));
    Tag* field = AddEditText(nullptr, 2, spec);
    auto definition = [font](int id) { return id == 1 ? font : nullptr; };
    for (auto _ : state) {
        std::vector<ShapeOutline> outlines;
        std::string note;
        LayoutEditText(field, definition, &outlines, &note);
        benchmark::DoNotOptimize(outlines.data());
        ReleaseOutlines(&outlines);
    }
    swf_DeleteTag(field);
    swf_DeleteTag(font);
    swf_FontFree(f);
}

void BM_LayoutEmbedded(benchmark::State& state) { Layout(state, false); }
void BM_LayoutDevice(benchmark::State& state) { Layout(state, true); }

void BM_LoadDeviceFont(benchmark::State& state) {
    for (auto _ : state) swf_FontFree(swf_LoadTrueTypeFont(kDejaVu));
}

BENCHMARK(BM_LayoutEmbedded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutDevice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadDeviceFont)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
