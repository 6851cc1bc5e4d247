// Bit-field throughput, growing one tag to 32 MB, and the cost of writing a
// 100 MB movie plainly and compressed next to the floor of doing the same I/O
// or compression by hand.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/movie_write.h>

namespace {

// Two groups of benchmarks share the scratch helpers here. The bit-field pair works on a small
// local tag, while the writers all use one large movie that Shared() builds on first use and keeps
// until the process exits. Each writer fetches that movie ahead of its timed loop, so generating
// it is not measured, then truncates and rewrites the same scratch file in every iteration. The
// two floors take their input from the same tags, one straight from the list and one through
// body(), so their rates can be set beside the library's.
constexpr size_t kMovieBytes = 100u << 20;

// A movie of many tags of mixed sizes whose contents compress like real
// bitmap data: smooth runs with noise.
struct BigMovie {
    Movie movie{};
    BigMovie() {
        // The fixed seed makes every run build the same tags, so results from different runs
        // compare.
        std::mt19937 rng(1);
        movie.fileVersion = 6;
        movie.movieSize = Rect{0, 0, 640 * 20, 480 * 20};
        movie.frameRate = 25 << 8;
        Tag* last = nullptr;
        size_t total = 0;
        std::vector<uint8_t> chunk;
        uint8_t level = 0;
        while (total < kMovieBytes) {
            // Three ids in four carry data on average; the rest are empty tags that add only 6 to
            // the total.
            uint16_t id = (rng() & 3) ? ST_DEFINEBITSJPEG2 : ST_SHOWFRAME;
            last = swf_AddTag(last, id);
            if (!movie.firstTag) movie.firstTag = last;
            if (id != ST_SHOWFRAME) {
                chunk.resize(1 + rng() % 4000);
                for (auto& b : chunk) {
                    // The level changes at about one byte in 16 and carries over from chunk to
                    // chunk. Noise of 0 to 3 is added modulo 256, so level 254 plus 3 gives 1.
                    if ((rng() & 15) == 0) level = uint8_t(rng());
                    b = uint8_t(level + (rng() & 3));
                }
                SetBlock(last, chunk.data(), int(chunk.size()));
            }
            total += last->length + 6;
        }
        last = swf_AddTag(last, ST_END);
        swf_WriteMovie(-1, &movie);  // stamps the generator tag once, up front
    }
    ~BigMovie() { swf_FreeTags(&movie); }

    // The body exactly as the writer emits it after the 8-byte file header.
    std::vector<uint8_t> body() {
        Writer w;
        writer_init_growmem(&w);
        // Cleared on the shared movie itself, so the bytes come out plain whichever benchmark used
        // it before.
        movie.compressed = 0;
        WriteSWF(&w, &movie);
        int size = w.pos;
        auto* data = static_cast<uint8_t*>(writer_take_buffer(&w));
        std::vector<uint8_t> out(data + 8, data + size);
        // Once taken, the buffer belongs to this method, which frees it after copying all but the
        // first 8 bytes.
        swf_Free(data);
        w.finish(&w);
        return out;
    }
};

BigMovie& Shared() {
    static BigMovie m;
    return m;
}

std::string ScratchPath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/bench-core.swf";
}

int OpenOut() {
    int fd = open(ScratchPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    return fd;
}

void BM_SetBits(benchmark::State& state) {
    Tag t{};
    for (auto _ : state) {
        // Without the reset every iteration would append to the last one's bits and the tag would
        // keep growing.
        swf_ResetTag(&t, 2);
        // Widths cycle through 1 to 24, so i = 23 writes 24 bits and i = 24 writes 1. A full cycle
        // is 300 bits, and the 100000 fields come to 1249936 bits, or 156242 bytes.
        for (int i = 0; i < 100000; i++) SetBits(&t, uint32_t(i), 1 + i % 24);
        benchmark::DoNotOptimize(t.data);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
    swf_ClearTag(&t);
}
BENCHMARK(BM_SetBits);

void BM_GetBits(benchmark::State& state) {
    Tag t{};
    // Written once, outside the timing. The reading loop must repeat this exact sequence of
    // widths, or its fields would no longer line up with those written.
    for (int i = 0; i < 100000; i++) SetBits(&t, uint32_t(i), 1 + i % 24);
    for (auto _ : state) {
        SetTagPos(&t, 0);
        // Rewinding takes both the byte position and the bit position within the byte.
        t.readBit = 0;
        uint32_t sum = 0;
        for (int i = 0; i < 100000; i++) sum += GetBits(&t, 1 + i % 24);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
    swf_ClearTag(&t);
}
BENCHMARK(BM_GetBits);

// 32 MB into one fresh tag, in pieces of range(0) bytes (4: the byte
// writers, as a video frame's bit fields grow a tag; 1024: blocks), so the
// cost of growing the buffer shows.
void BM_GrowOneTag(benchmark::State& state) {
    constexpr size_t kTotal = 32u << 20;
    const int piece = int(state.range(0));
    std::vector<uint8_t> block(size_t(piece), 0x5A);
    for (auto _ : state) {
        Tag t{};
        if (piece == 4) {
            for (size_t n = 0; n < kTotal; n += 4) SetU32(&t, uint32_t(n));
        } else {
            for (size_t n = 0; n < kTotal; n += size_t(piece)) SetBlock(&t, block.data(), piece);
        }
        benchmark::DoNotOptimize(t.data);
        swf_ClearTag(&t);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}
BENCHMARK(BM_GrowOneTag)->Arg(4)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_WriteMoviePlain(benchmark::State& state) {
    BigMovie& m = Shared();
    for (auto _ : state) {
        int fd = OpenOut();
        if (swf_WriteMovie(fd, &m.movie) < 0) state.SkipWithError("write failed");
        close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.movie.fileSize));
}
BENCHMARK(BM_WriteMoviePlain)->Unit(benchmark::kMillisecond);

// The floor: the same bytes, one write per tag (header and data together).
void BM_WriteFloorOneWritePerTag(benchmark::State& state) {
    BigMovie& m = Shared();
    // Kept across iterations so that its capacity is reused and allocation soon drops out of the
    // timing.
    std::vector<uint8_t> buf;
    for (auto _ : state) {
        int fd = OpenOut();
        uint8_t head[32];
        std::snprintf(reinterpret_cast<char*>(head), sizeof head, "FWS");
        if (write(fd, head, 21) != 21) state.SkipWithError("write failed");
        for (Tag* t = m.movie.firstTag; t; t = t->next) {
            buf.resize(6 + t->length);
            // The low six bits set to 63 mark a long SWF tag header, with the id above them: id 21
            // gives 0x7F here and 5 in the next byte. The data starts after the 6 header bytes.
            buf[0] = uint8_t(t->id << 6 | 63);
            buf[1] = uint8_t(t->id >> 2);
            std::copy(t->data, t->data + t->length, buf.begin() + 6);
            if (write(fd, buf.data(), buf.size()) != ssize_t(buf.size())) state.SkipWithError("write failed");
        }
        close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.movie.fileSize));
}
BENCHMARK(BM_WriteFloorOneWritePerTag)->Unit(benchmark::kMillisecond);

void BM_WriteMovieCompressed(benchmark::State& state) {
    BigMovie& m = Shared();
    for (auto _ : state) {
        int fd = OpenOut();
        if (swf_WriteMovieCompressed(fd, &m.movie) < 0) state.SkipWithError("write failed");
        close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.movie.fileSize));
}
BENCHMARK(BM_WriteMovieCompressed)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor: zlib's deflate at level 9 over the same body in one call.
void BM_DeflateFloor(benchmark::State& state) {
    std::vector<uint8_t> body = Shared().body();
    // With no stream given, deflateBound returns a conservative bound for any settings, so the
    // single Z_FINISH call has room to reach Z_STREAM_END.
    std::vector<uint8_t> out(deflateBound(nullptr, uLong(body.size())) + 1024);
    for (auto _ : state) {
        z_stream zs{};
        deflateInit(&zs, 9);
        zs.next_in = body.data();
        zs.avail_in = uInt(body.size());
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        if (deflate(&zs, Z_FINISH) != Z_STREAM_END) state.SkipWithError("deflate failed");
        int fd = OpenOut();
        if (write(fd, out.data(), zs.total_out) != ssize_t(zs.total_out)) state.SkipWithError("write failed");
        close(fd);
        deflateEnd(&zs);
    }
    // Counts the uncompressed body, so the rate is input consumed and not file bytes produced.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_DeflateFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
