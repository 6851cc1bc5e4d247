// indexreel (one worker) against its floor on an optimised animation: 300
// frames of 480x270, the first full, the others the changed rectangle with
// unchanged pixels transparent (as animation optimisers write them).
//
// Floor: decode the file once with giflib and deflate every frame's index
// rows at zlib's default level, which any converter of this kind must do.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kW = 480, kH = 270, kFrames = 300;
constexpr int kClear = 255;  // transparent index, never a visible colour

void WriteAnimation(const std::string& p) {
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 256; i++)
        colours[i] = GifColorType{uint8_t(i), uint8_t((i * 5) & 255), uint8_t(255 - i)};
    int err = 0;
    GifFileType* gif = EGifOpenFileName(p.c_str(), false, &err);
    if (!gif) abort();
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    EGifPutScreenDesc(gif, kW, kH, 8, 0, map);
    GifFreeMapObject(map);

    // The scene: a textured background and a few sprites moving over it.
    auto scene = [](int t, std::vector<uint8_t>& px) {
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) px[y * kW + x] = uint8_t(((x / 4) + (y / 6) * 3 + ((x ^ y) & 7)) % 200);
        for (int s = 0; s < 5; s++) {
            int cx = (37 * s + t * (2 + s)) % (kW - 60), cy = (53 * s + t * (1 + s % 3)) % (kH - 50);
            for (int y = 0; y < 40 + 3 * s; y++)
                for (int x = 0; x < 50; x++)
                    px[(cy + y) * kW + cx + x] = uint8_t(200 + ((x * y + s * 7 + t) % 54));
        }
    };
    std::vector<uint8_t> prev(kW * kH), cur(kW * kH);
    for (int t = 0; t < kFrames; t++) {
        scene(t, cur);
        int x0 = 0, y0 = 0, x1 = kW, y1 = kH;
        if (t > 0) {
            x0 = kW, y0 = kH, x1 = 0, y1 = 0;
            for (int y = 0; y < kH; y++)
                for (int x = 0; x < kW; x++)
                    if (cur[y * kW + x] != prev[y * kW + x])
                        x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
            if (x1 <= x0) x0 = y0 = 0, x1 = y1 = 1;
        }
        GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, 4, t > 0 ? kClear : NO_TRANSPARENT_COLOR};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        EGifPutImageDesc(gif, x0, y0, x1 - x0, y1 - y0, false, nullptr);
        std::vector<GifPixelType> row(x1 - x0);
        for (int y = y0; y < y1; y++) {
            for (int x = x0; x < x1; x++) {
                uint8_t v = cur[y * kW + x];
                row[x - x0] = (t > 0 && v == prev[y * kW + x]) ? kClear : v;
            }
            EGifPutLine(gif, row.data(), x1 - x0);
        }
        prev = cur;
    }
    if (EGifCloseFile(gif, &err) != GIF_OK) abort();
}

// The cost that only the screen's size makes: one-pixel images on a 4096x4096
// screen, each a whole frame to deflate (200 of them in 3 KB).
void WriteSpecks(const std::string& p, int count) {
    int err = 0;
    GifFileType* gif = EGifOpenFileName(p.c_str(), false, &err);
    if (!gif) abort();
    GifColorType two[2] = {{0, 0, 0}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(2, two);
    EGifPutScreenDesc(gif, 4096, 4096, 1, 0, map);
    GifFreeMapObject(map);
    for (int k = 0; k < count; k++) {
        EGifPutImageDesc(gif, (k * 37) % 4096, (k * 91) % 4096, 1, 1, false, nullptr);
        GifPixelType p = 1;
        EGifPutLine(gif, &p, 1);
    }
    if (EGifCloseFile(gif, &err) != GIF_OK) abort();
}

const std::string& AnimationPath() {
    static const std::string path = [] {
        std::string p = (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + std::string("/indexreel-bench.gif");
        WriteAnimation(p);
        return p;
    }();
    return path;
}

void BM_Floor(benchmark::State& state) {
    const std::string& path = AnimationPath();
    size_t out = 0;
    for (auto _ : state) {
        int err = 0;
        GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
        if (!gif || DGifSlurp(gif) != GIF_OK) abort();
        const int stride = (kW + 3) & ~3;
        std::vector<uint8_t> rows(stride * kH, 0);
        std::vector<uint8_t> packed(compressBound(rows.size()));
        for (int k = 0; k < gif->ImageCount; k++) {
            const SavedImage& im = gif->SavedImages[k];
            const GifImageDesc& d = im.ImageDesc;
            // The least composing there is: draw the opaque pixels over the last frame.
            for (int y = 0; y < d.Height; y++) {
                const uint8_t* src = im.RasterBits + y * d.Width;
                uint8_t* dst = &rows[(d.Top + y) * stride + d.Left];
                for (int x = 0; x < d.Width; x++)
                    if (src[x] != kClear || k == 0) dst[x] = src[x];
            }
            uLongf n = packed.size();
            compress2(packed.data(), &n, rows.data(), rows.size(), Z_DEFAULT_COMPRESSION);
            out += n;
        }
        DGifCloseFile(gif, &err);
    }
    benchmark::DoNotOptimize(out);
}

void BM_Indexreel(benchmark::State& state) {
    const std::string& path = AnimationPath();
    std::string swf = path + ".swf";
    for (auto _ : state) {
        // One worker, as the floor has.
        std::string bin = INDEXREEL_BIN, o = "-o", j = "-j1";
        char* argv[] = {bin.data(), j.data(), o.data(), swf.data(), const_cast<char*>(path.c_str()), nullptr};
        pid_t pid;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) abort();
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) abort();
    }
    std::remove(swf.c_str());
}

}  // namespace

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Indexreel)->Unit(benchmark::kMillisecond);

// --write-animation PATH and --write-specks PATH write the inputs for other
// benchmarks (bench/jobs) and exit.
int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-animation") return WriteAnimation(argv[2]), 0;
    if (argc == 3 && std::string(argv[1]) == "--write-specks") return WriteSpecks(argv[2], 200), 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
