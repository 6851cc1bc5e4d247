// Reading a 100 MB movie of many tags, plainly and compressed, next to the
// floor of the same I/O by hand: one read per tag (header and data together)
// from a file descriptor, and for the compressed file zlib's inflate of the
// same stream on top.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <tagwright/movie_read.h>
#include <tagwright/movie_write.h>

namespace {

constexpr size_t kMovieBytes = 100u << 20;

std::string ScratchPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/" + name;
}

// Many tags, mostly short: sizes spread over 0..2047 bytes with a frame every
// few tags, contents that compress like image data (runs with noise).
struct Files {
    std::vector<uint32_t> tagSizes;  // written size of every tag, header included
    uint32_t headerSize = 0;
    std::string plain = ScratchPath("bench-reader.swf"), packed = ScratchPath("bench-reader-z.swf");
    std::vector<uint8_t> packedBody;  // the compressed file after its 8 plain bytes

    Files() {
        Movie m{};
        m.fileVersion = 6;
        m.movieSize = Rect{0, 0, 640 * 20, 480 * 20};
        m.frameRate = 25 << 8;
        std::mt19937 rng(7);
        Tag* last = nullptr;
        size_t total = 0;
        std::vector<uint8_t> chunk;
        uint8_t level = 0;
        while (total < kMovieBytes) {
            uint16_t id = rng() % 5 ? uint16_t(ST_DEFINEBITSJPEG2) : uint16_t(ST_SHOWFRAME);
            last = swf_AddTag(last, id);
            if (!m.firstTag) m.firstTag = last;
            if (id != ST_SHOWFRAME) {
                chunk.resize(rng() % 2048);
                for (auto& b : chunk) {
                    if ((rng() & 31) == 0) level = uint8_t(rng());
                    b = uint8_t(level + (rng() & 7));
                }
                SetBlock(last, chunk.data(), int(chunk.size()));
            }
            total += last->length + 6;
        }
        swf_AddTag(last, ST_END);
        Save(m, plain, false);
        Save(m, packed, true);
        for (Tag* t = m.firstTag; t; t = t->next) tagSizes.push_back(uint32_t(WriteTag(nullptr, t)));
        uint32_t tags = 0;
        for (uint32_t s : tagSizes) tags += s;
        headerSize = m.fileSize - tags;
        swf_FreeTags(&m);
        std::vector<uint8_t> file = Slurp(packed);
        packedBody.assign(file.begin() + 8, file.end());
    }

    static void Save(Movie& m, const std::string& path, bool compressed) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || (compressed ? swf_WriteMovieCompressed(fd, &m) : swf_WriteMovie(fd, &m)) < 0) std::abort();
        close(fd);
    }

    static std::vector<uint8_t> Slurp(const std::string& path) {
        int fd = open(path.c_str(), O_RDONLY);
        std::vector<uint8_t> out(size_t(lseek(fd, 0, SEEK_END)));
        if (pread(fd, out.data(), out.size(), 0) != ssize_t(out.size())) std::abort();
        close(fd);
        return out;
    }
};

Files& Shared() {
    static Files f;
    return f;
}

void ReadMovieFile(benchmark::State& state, const std::string& path) {
    Files& f = Shared();
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY);
        Movie m;
        if (swf_ReadMovie(fd, &m) < 0) state.SkipWithError("read failed");
        close(fd);
        state.PauseTiming();
        swf_FreeTags(&m);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMovieBytes));
    (void)f;
}

void BM_ReadPlain(benchmark::State& state) { ReadMovieFile(state, Shared().plain); }
BENCHMARK(BM_ReadPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

void BM_ReadCompressed(benchmark::State& state) { ReadMovieFile(state, Shared().packed); }
BENCHMARK(BM_ReadCompressed)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

// The floor of plain reading: the file header in one read, then one read per
// tag of its header and data together.
void BM_FloorOneReadPerTag(benchmark::State& state) {
    Files& f = Shared();
    std::vector<uint8_t> buf(1 << 20);
    for (auto _ : state) {
        int fd = open(f.plain.c_str(), O_RDONLY);
        if (read(fd, buf.data(), f.headerSize) != ssize_t(f.headerSize)) state.SkipWithError("read failed");
        for (uint32_t size : f.tagSizes)
            if (read(fd, buf.data(), size) != ssize_t(size)) state.SkipWithError("read failed");
        close(fd);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMovieBytes));
}
BENCHMARK(BM_FloorOneReadPerTag)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

// What compressed input adds to the floor: zlib's inflate of the same stream
// in one call.
void BM_FloorInflate(benchmark::State& state) {
    Files& f = Shared();
    std::vector<uint8_t> out(kMovieBytes + (1 << 20));
    for (auto _ : state) {
        z_stream zs{};
        inflateInit(&zs);
        zs.next_in = f.packedBody.data();
        zs.avail_in = uInt(f.packedBody.size());
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        if (inflate(&zs, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
        inflateEnd(&zs);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMovieBytes));
}
BENCHMARK(BM_FloorInflate)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
