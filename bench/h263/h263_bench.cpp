// Encoder throughput on the generated 640x480 sequence and its hot steps.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <tagwright/h.263/swfvideo.h>
#include "h.263/transform.h"
#include <tagwright/movie.h>
#include "sequence.h"
#include "vector_level.h"

namespace {

// The whole-sequence benchmark drives the encoder through its public calls, and the others time
// single transform steps on small synthetic blocks made by fixed formulas, so every run sees the
// same input. Frames are generated once and kept in memory, outside the timing. main picks the
// vector level before any benchmark runs, so all results of one process belong to the level it
// prints.
constexpr int kWidth = 640, kHeight = 480, kFrames = 300, kQuant = 13;

const std::vector<std::vector<uint8_t>>& Frames() {
    static std::vector<std::vector<uint8_t>> frames = [] {
        std::vector<std::vector<uint8_t>> f(kFrames);
        for (int i = 0; i < kFrames; i++) videoseq::MakeFrame(f[i], kWidth, kHeight, i);
        return f;
    }();
    return frames;
}

void BM_EncodeSequence(benchmark::State& state) {
    const auto& frames = Frames();
    size_t bytes = 0;
    for (auto _ : state) {
        // The definition and the frame tag are separate one-tag lists, hence the two deletes
        // below. Each iteration starts a new stream, since predicted frames build on the state
        // left by earlier ones.
        Tag* def = swf_AddTag(nullptr, ST_DEFINEVIDEOSTREAM);
        SetU16(def, 0xF00D);
        VideoStream stream;
        swf_BeginVideoStream(def, &stream, 65535, kWidth, kHeight);
        bytes = 0;
        Tag* t = swf_AddTag(nullptr, ST_VIDEOFRAME);
        for (int i = 0; i < kFrames; i++) {
            // One tag is reused for all frames, so memory does not grow with the sequence.
            swf_ResetTag(t, ST_VIDEOFRAME);
            SetU16(t, 0xF00D);
            // Frames 0, 20, up to 280 are intra: 15 of the 300, leaving 285 predicted.
            if (i % 20 == 0) swf_WriteIntraFrame(t, &stream, frames[i].data(), kQuant);
            else swf_WritePredictedFrame(t, &stream, frames[i].data(), kQuant);
            bytes += GetDataSize(t);
        }
        swf_DeleteTag(t);
        swf_DeleteTag(def);
        swf_FreeVideoStream(&stream);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations(),
                                               benchmark::Counter::kIsRate);
    // bytes restarts at zero in each iteration, so this is the average of one sequence. It
    // includes the tag id and frame number, which h263_compare subtracts as 4 bytes a frame.
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / kFrames;
}
BENCHMARK(BM_EncodeSequence)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ForwardDct(benchmark::State& state) {
    int32_t block[64];
    for (auto _ : state) {
        // The transform works in place, so the block is refilled each time; otherwise one pass's
        // output would feed the next. The refill is part of the measured time.
        for (int i = 0; i < 64; i++) block[i] = (i * 37) & 255;
        ForwardDct(block);
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_ForwardDct);

void BM_InverseDct(benchmark::State& state) {
    int32_t block[64];
    for (auto _ : state) {
        // Only the first ten coefficients are nonzero, from -150 to 141; the other 54 are zero.
        for (int i = 0; i < 64; i++) block[i] = i < 10 ? (i * 97) % 300 - 150 : 0;
        InverseDct(block);
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_InverseDct);

void BM_ForwardDctQuantize(benchmark::State& state) {
    int32_t block[64], out[64];
    for (int i = 0; i < 64; i++) block[i] = (i * 37) % 41 - 20;
    // The quantiser is not an argument of ForwardDctQuantize, so it has to be set before the loop.
    SetQuantScale(kQuant);
    for (auto _ : state) {
        ForwardDctQuantize(block, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ForwardDctQuantize);

// One macroblock's block set through the intra and the inter path (camera-
// like samples: a gradient with grain; residuals: small noise).
void BlockSet(int32_t* set, bool residual) {
    for (int i = 0; i < 384; i++)
        set[i] = residual ? (i * 37) % 23 - 11 : 40 + (i & 63) + (i * 7919) % 29;
}

// Argument 1: intra samples, 0: inter residuals.
void BM_TransformSet(benchmark::State& state) {
    const bool intra = state.range(0) != 0;
    int32_t source[384], blocks[384], levels[384];
    BlockSet(source, !intra);
    for (auto _ : state) {
        // Gives every pass the same input in a fresh working copy. This copy of 1536 bytes is
        // timed too, while BM_IntraLevels passes its source directly.
        std::memcpy(blocks, source, sizeof blocks);
        TransformAndQuantize(blocks, levels, intra, kQuant);
        benchmark::DoNotOptimize(levels);
    }
}
BENCHMARK(BM_TransformSet)->ArgName("intra")->Arg(1)->Arg(0);

// The intra candidate's levels through the estimate (the same levels as
// BM_TransformSet/intra:1 gives).
void BM_IntraLevels(benchmark::State& state) {
    int32_t source[384], levels[384];
    BlockSet(source, false);
    for (auto _ : state) {
        IntraLevels(source, levels, kQuant);
        benchmark::DoNotOptimize(levels);
    }
}
BENCHMARK(BM_IntraLevels);

// The inverse of a block set of the sparse values a coded inter macroblock
// rebuilds (scan order, a few levels per block, dequantised at kQuant):
// the single-precision estimate's path.
void BM_InverseTransformBlocks(benchmark::State& state) {
    int32_t source[384], blocks[384];
    for (int i = 0; i < 384; i++) {
        const int pos = i % 64;
        source[i] = pos < 6 && (i * 7) % 3 ? ((i * 13) % 2 ? 1 : -1) * (kQuant * (2 * (1 + pos % 2) + 1) - 1) : 0;
    }
    for (auto _ : state) {
        std::memcpy(blocks, source, sizeof blocks);
        InverseTransformBlocks(blocks);
        benchmark::DoNotOptimize(blocks);
    }
}
BENCHMARK(BM_InverseTransformBlocks);

// The search's residual coder's coefficients at quantiser 1, exact beyond
// 14 (the least that gives a level at kQuant there).
void BM_ResidualHalves(benchmark::State& state) {
    int32_t block[64], out[64];
    for (int i = 0; i < 64; i++) block[i] = (i * 37) % 41 - 20;
    for (auto _ : state) {
        ResidualHalves(block, out, 14);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ResidualHalves);

}  // namespace

int main(int argc, char** argv) {
    std::printf("encoder vector level %d (H263_LEVEL: 0 SSE2, 1 AVX2, 2 AVX-512)\n", videobench::ApplyVectorLevel());
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv, so whatever remains is a mistyped option
    // and ends the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
