// scanreel's JSON form of a 100 MB movie of many tags, written and read back,
// in bytes of movie per second. The movie mixes bitmap definitions of 0..2047
// bytes (bytes only, with their character field), placements with matrices,
// short action lists and frames, as the converters' movies do.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "json.h"

namespace {

constexpr size_t kMovieBytes = 100u << 20;

void U16(std::vector<uint8_t>& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void Tag(std::vector<uint8_t>& b, unsigned id, const std::vector<uint8_t>& data) {
    if (data.size() >= 63) {
        U16(b, id << 6 | 63);
        U16(b, unsigned(data.size()));
        U16(b, unsigned(data.size() >> 16));
    } else {
        U16(b, id << 6 | unsigned(data.size()));
    }
    b.insert(b.end(), data.begin(), data.end());
}

std::vector<uint8_t> MakeMovie() {
    std::vector<uint8_t> m = {'F', 'W', 'S', 6, 0, 0, 0, 0, 0x70, 0x00, 0x0f, 0xa0, 0x00, 0x00, 0x5d, 0xc0, 0, 25, 0, 0};
    std::mt19937 rng(7);
    std::vector<uint8_t> chunk;
    unsigned id = 1;
    while (m.size() < kMovieBytes) {
        unsigned kind = rng() % 8;
        chunk.clear();
        if (kind < 4) {
            U16(chunk, id++ & 0xffff);
            chunk.resize(2 + rng() % 2046);
            for (size_t i = 2; i < chunk.size(); i++) chunk[i] = uint8_t(rng());
            Tag(m, 21, chunk);
        } else if (kind < 6) {
            // PLACEOBJECT2: character, depth, a translation.
            chunk = {0x06, uint8_t(rng()), 0, uint8_t(rng()), 0, 0x0e, 0x51, 0x40};
            Tag(m, 26, chunk);
        } else if (kind == 6) {
            chunk = {0x06, 0x81, 0x02, 0x00, uint8_t(rng()), 0x00, 0x00};
            Tag(m, 12, chunk);
        } else {
            Tag(m, 1, chunk);
        }
    }
    Tag(m, 0, {});
    uint32_t length = uint32_t(m.size());
    for (int i = 0; i < 4; i++) m[4 + i] = uint8_t(length >> (8 * i));
    return m;
}

const std::vector<uint8_t>& Movie() {
    static const std::vector<uint8_t> movie = MakeMovie();
    return movie;
}

const std::string& Json() {
    static const std::string json = [] {
        std::string text, error;
        if (!MovieBytesToJson(Movie(), text, error)) std::abort();
        return text;
    }();
    return json;
}

void BM_JsonWrite(benchmark::State& state) {
    for (auto _ : state) {
        std::string text, error;
        if (!MovieBytesToJson(Movie(), text, error)) std::abort();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Movie().size()));
}

void BM_JsonRead(benchmark::State& state) {
    const std::string& text = Json();
    for (auto _ : state) {
        std::vector<uint8_t> movie;
        std::string error;
        if (!JsonToMovieBytes(text, movie, error) || movie != Movie()) std::abort();
        benchmark::DoNotOptimize(movie.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Movie().size()));
}

}  // namespace

BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_JsonRead)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
