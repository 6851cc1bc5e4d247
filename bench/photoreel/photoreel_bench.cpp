// Re-encoding one photo-sized JPEG into a bitmap tag against the floor of the
// same libjpeg work into memory. The image is made here: gradients plus
// noise at quality 90, 1920x1080.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "floor.h"
#include <tagwright/modules/jpegbits.h>
#include <tagwright/movie.h>

namespace {

// The static local runs the lambda on the first call alone, so both benchmarks read the same file
// and later calls just return its path. The process id in the name keeps simultaneous runs from
// writing to one file.
const std::string& SourcePath() {
    static const std::string path = [] {
        std::string p = std::string(P_tmpdir) + "/photoreel-bench-" + std::to_string(getpid()) + ".jpg";
        FILE* f = fopen(p.c_str(), "wb");
        if (!f) abort();
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, f);
        c.image_width = 1920;
        c.image_height = 1080;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        // The defaults depend on in_color_space, so they come after it, and the quality follows
        // because the defaults would reset it.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 90, TRUE);
        jpeg_start_compress(&c, TRUE);
        std::vector<unsigned char> row(1920 * 3);
        uint32_t seed = 1;
        for (int y = 0; y < 1080; ++y) {
            for (int x = 0; x < 1920; ++x)
                for (int k = 0; k < 3; ++k) {
                    seed = seed * 1103515245u + 12345u;
                    // The gradient gives 0 to 199 and the top five bits of seed add 0 to 31, so v
                    // is at most 230 and fits a byte. For the very first sample seed is
                    // 1103527590, which gives 0 + 8 = 8.
                    int v = (x * (k + 1) / 16 + y / (k + 2)) % 200 + static_cast<int>(seed >> 27);
                    row[x * 3 + k] = static_cast<unsigned char>(v);
                }
            JSAMPROW r = row.data();
            jpeg_write_scanlines(&c, &r, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        fclose(f);
        atexit([] { remove(SourcePath().c_str()); });
        return p;
    }();
    return path;
}

void BM_JpegTagFromFile(benchmark::State& state) {
    for (auto _ : state) {
        Tag* t = swf_AddTag(nullptr, ST_DEFINEBITSJPEG2);
        // The tag's body begins with its character id, so this precedes the image data.
        SetU16(t, 1);
        swf_JpegTagFromFile(t, SourcePath().c_str(), 60);
        benchmark::DoNotOptimize(t->length);
        swf_DeleteTag(t);
    }
}
BENCHMARK(BM_JpegTagFromFile)->Unit(benchmark::kMillisecond);

void BM_FloorReencode(benchmark::State& state) {
    for (auto _ : state) {
        FILE* in = fopen(SourcePath().c_str(), "rb");
        jpeg_decompress_struct d;
        jpeg_compress_struct c;
        jpeg_error_mgr derr, cerr;
        d.err = jpeg_std_error(&derr);
        c.err = jpeg_std_error(&cerr);
        jpeg_create_decompress(&d);
        jpeg_create_compress(&c);
        unsigned char* buf = nullptr;
        unsigned long size = 0;
        // Given a null buffer, libjpeg allocates the output itself and stores the final pointer
        // and size when compression finishes, inside FloorReencode. The buffer stays the caller's
        // to free.
        jpeg_mem_dest(&c, &buf, &size);
        FloorReencode(in, &d, &c, 60);
        jpeg_destroy_compress(&c);
        jpeg_destroy_decompress(&d);
        fclose(in);
        benchmark::DoNotOptimize(size);
        free(buf);
    }
}
BENCHMARK(BM_FloorReencode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
