// (a) Our PNG decoder against libpng decoding the same files to RGBA.
// (b) pixelreel on the same files against the floor: decoding them plus
//     deflating the decoded pixel bytes at zlib's default level.
// The 20 files (2048 x 2048, RGBA and RGB, photographic-like and flat
// content, libpng's adaptive mix of filters) are made on the first run in the
// folder given by PIXELREEL_BENCH_DATA (default: ./pixelreel-bench-data).
#include <benchmark/benchmark.h>
#include <png.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "formats/png_read.h"

extern char** environ;

namespace {

constexpr int kSide = 2048;
constexpr int kFiles = 20;
// The program's default verbosity: no traces.
constexpr PngLog kQuiet{1, nullptr};

std::string DataDir() {
    const char* d = getenv("PIXELREEL_BENCH_DATA");
    return d ? d : "pixelreel-bench-data";
}

void WritePng(const std::string& path, const std::vector<uint8_t>& px, bool alpha) {
    FILE* f = fopen(path.c_str(), "wb");
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    png_init_io(p, f);
    png_set_IHDR(p, info, kSide, kSide, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(p, 0, PNG_ALL_FILTERS);
    png_write_info(p, info);
    const size_t stride = size_t(kSide) * (alpha ? 4 : 3);
    for (int y = 0; y < kSide; y++) png_write_row(p, px.data() + y * stride);
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    fclose(f);
}

// Even files are photographic-like (smooth fields plus grain), odd ones flat
// (large areas of one colour with hard edges); the first half has alpha.
std::vector<std::string> Files() {
    static std::vector<std::string> files;
    if (!files.empty()) return files;
    std::filesystem::create_directories(DataDir());
    for (int i = 0; i < kFiles; i++) {
        const bool alpha = i < kFiles / 2, photo = i % 2 == 0;
        std::string path = DataDir() + "/img" + std::to_string(i) + ".png";
        files.push_back(path);
        if (std::filesystem::exists(path)) continue;
        const int ch = alpha ? 4 : 3;
        std::vector<uint8_t> px(size_t(kSide) * kSide * ch);
        std::mt19937 rng{uint32_t(i)};
        for (int y = 0; y < kSide; y++) {
            for (int x = 0; x < kSide; x++) {
                uint8_t* p = px.data() + (size_t(y) * kSide + x) * ch;
                if (photo) {
                    double u = x / 97.0 + i, v = y / 131.0;
                    for (int c = 0; c < 3; c++)
                        p[c] = uint8_t(std::clamp(128 + 60 * std::sin(u + c) + 50 * std::cos(v * (c + 1) + u * 0.3) +
                                                      int(rng() % 13) - 6,
                                                  0.0, 255.0));
                    if (alpha) p[3] = uint8_t(std::clamp(200 + 80 * std::sin(v + u * 0.5), 0.0, 255.0));
                } else {
                    int cell = ((x / 173) * 7 + (y / 111) * 3 + i) % 6;
                    static const uint8_t kColours[6][4] = {{255, 255, 255, 255}, {20, 40, 200, 255}, {250, 200, 0, 255},
                                                           {0, 0, 0, 0},         {90, 90, 90, 128},  {200, 30, 30, 255}};
                    for (int c = 0; c < ch; c++) p[c] = kColours[cell][c];
                }
            }
        }
        WritePng(path, px, alpha);
    }
    return files;
}

// A fresh image per file, as our decoder returns one.
uint8_t* LibpngDecode(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    png_init_io(p, f);
    png_read_info(p, info);
    png_set_expand(p);
    png_set_strip_16(p);
    png_set_gray_to_rgb(p);
    png_set_filler(p, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(p, info);
    const png_uint_32 w = png_get_image_width(p, info), h = png_get_image_height(p, info);
    uint8_t* rgba = static_cast<uint8_t*>(malloc(size_t(w) * h * 4));
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; y++) rows[y] = rgba + size_t(y) * w * 4;
    png_read_image(p, rows.data());
    png_read_end(p, nullptr);
    png_destroy_read_struct(&p, &info, nullptr);
    fclose(f);
    return rgba;
}

void BM_DecodeOurs(benchmark::State& state) {
    auto files = Files();
    for (auto _ : state) {
        for (const auto& f : files) {
            PngImage img;
            if (!LoadPngImage(f.c_str(), &img, kQuiet)) state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(img.pixels);
            FreePngImage(&img);
        }
    }
}

void BM_DecodeLibpng(benchmark::State& state) {
    auto files = Files();
    for (auto _ : state) {
        for (const auto& f : files) {
            uint8_t* rgba = LibpngDecode(f);
            benchmark::DoNotOptimize(rgba);
            free(rgba);
        }
    }
}

void BM_FloorDecodeAndDeflate(benchmark::State& state) {
    auto files = Files();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        for (const auto& f : files) {
            PngImage img;
            if (!LoadPngImage(f.c_str(), &img, kQuiet)) state.SkipWithError("decode failed");
            const uLong n = uLong(img.width) * img.height * 4;
            uLongf size = compressBound(n);
            out.resize(size);
            compress2(out.data(), &size, reinterpret_cast<const Bytef*>(img.pixels), n, Z_DEFAULT_COMPRESSION);
            benchmark::DoNotOptimize(out.data());
            FreePngImage(&img);
        }
    }
}

void BM_Pixelreel(benchmark::State& state) {
    auto files = Files();
    const std::string out = DataDir() + "/out.swf";
    std::vector<std::string> args = {PIXELREEL_BIN, "-o", out};
    args.insert(args.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid;
        int status = 0;
        struct rusage use {};
        if (posix_spawn(&pid, PIXELREEL_BIN, nullptr, nullptr, argv.data(), environ) != 0 ||
            wait4(pid, &status, 0, &use) < 0 || status != 0)
            state.SkipWithError("pixelreel failed");
        // The child's processor time (user + system), comparable with the
        // floor's cpu_time on a machine that others share.
        state.SetIterationTime(double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                               double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6);
    }
}

}  // namespace

BENCHMARK(BM_DecodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_DecodeLibpng)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
// The machine may be shared while these run: (b) compares processor time
// (cpu_time of the floor, the child's user + system time for pixelreel) as
// medians of single passes.
BENCHMARK(BM_FloorDecodeAndDeflate)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Pixelreel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
