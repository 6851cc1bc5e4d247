// scanreel's JSON form of a 100 MB movie of many tags, written and read back,
// in bytes of movie per second. The movie mixes bitmap definitions of 0..2047
// bytes (bytes only, with their character field), placements with matrices,
// short action lists and frames, as the converters' movies do.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <tagwright/movie.h>
#include <tagwright/movie_write.h>
#include <tagwright/tag.h>

#include "json.h"

namespace {

// Builds one pseudo-random movie in memory, has it written to a file and read back as bytes, then
// times turning those bytes into JSON and the JSON back into bytes. Both benchmarks share the same
// movie through function-local statics, and the JSON text is derived from it, so the first use of
// either pays for building it.
constexpr size_t kMovieBytes = 100u << 20;

// Written by the library's writer to a scratch file and read back whole.
std::vector<uint8_t> MakeMovie() {
    ::Movie m{};
    m.fileVersion = 6;
    m.movieSize = Rect{0, 0, 640 * 20, 480 * 20};
    m.frameRate = 25 << 8;
    // The fixed seed makes the sequence of tags and their contents repeat from run to run, which
    // keeps timings comparable.
    std::mt19937 rng(7);
    std::vector<uint8_t> chunk;
    unsigned id = 1;
    Tag* last = nullptr;
    // Counts 6 header bytes for every tag, though a short tag's header takes 2 in the file, so the
    // total is an estimate. The body must set last on every path, since the step reads its length.
    for (size_t total = 0; total < kMovieBytes; total += last->length + 6) {
        unsigned kind = rng() % 8;
        chunk.clear();
        if (kind < 4) {
            // Gives 2 to 2047 bytes, so there is always room for the two id bytes stored below.
            chunk.resize(2 + rng() % 2046);
            for (auto& b : chunk) b = uint8_t(rng());
            // Low byte first: id 300 is stored as 44, 1. Only the low 16 bits are kept.
            chunk[0] = uint8_t(id), chunk[1] = uint8_t(id++ >> 8);
            last = swf_AddTag(last, ST_DEFINEBITSJPEG2);
        } else if (kind < 6) {
            // PLACEOBJECT2: character, depth, a translation.
            chunk = {0x06, uint8_t(rng()), 0, uint8_t(rng()), 0, 0x0e, 0x51, 0x40};
            last = swf_AddTag(last, ST_PLACEOBJECT2);
        } else if (kind == 6) {
            chunk = {0x06, 0x81, 0x02, 0x00, uint8_t(rng()), 0x00, 0x00};
            last = swf_AddTag(last, ST_DOACTION);
        } else {
            last = swf_AddTag(last, ST_SHOWFRAME);
        }
        if (!m.firstTag) m.firstTag = last;
        // A frame tag leaves chunk empty and so gets no data.
        if (!chunk.empty()) SetBlock(last, chunk.data(), int(chunk.size()));
    }
    swf_AddTag(last, ST_END);
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir ? dir : "/tmp") + "/bench-json.swf";
    // Opened for reading too, because the bytes are read back through the same descriptor.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || swf_WriteMovie(fd, &m) < 0) std::abort();
    swf_FreeTags(&m);
    std::vector<uint8_t> bytes(size_t(lseek(fd, 0, SEEK_END)));
    // Reads from offset 0 whatever the file position, which lseek has just left at the end.
    if (pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) std::abort();
    close(fd);
    unlink(path.c_str());
    return bytes;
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
    // Fetched before the loop so that building the movie and its text is not timed.
    const std::string& text = Json();
    for (auto _ : state) {
        std::vector<uint8_t> movie;
        std::string error;
        // The result must equal the original movie byte for byte; this comparison is part of the
        // timed pass.
        if (!JsonToMovieBytes(text, movie, error) || movie != Movie()) std::abort();
        benchmark::DoNotOptimize(movie.data());
    }
    // Counts movie bytes, not JSON characters, so the reading and writing rates share one unit.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Movie().size()));
}

}  // namespace

// Each repetition is a single pass, and only the statistics over the five are reported.
BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_JsonRead)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
