// JPEG files for the tests, written and read with libjpeg directly, so the
// fixtures need no tool and their raw sample values are known exactly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace jpegtest {

// Sample value of component c at (x, y).
using SampleFn = std::function<uint8_t(int x, int y, int c)>;

struct JpegSpec {
    int width = 1, height = 1;
    int components = 3;  // 1 grey, 3 RGB, 4 CMYK, anything else: unknown colour space
    int quality = 95;
    bool adobeMarker = true;  // CMYK only: libjpeg writes one unless told not to
};

inline bool WriteJpeg(const std::string& path, const JpegSpec& spec, const SampleFn& sample) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = spec.width;
    c.image_height = spec.height;
    c.input_components = spec.components;
    c.in_color_space = spec.components == 1   ? JCS_GRAYSCALE
                       : spec.components == 3 ? JCS_RGB
                       : spec.components == 4 ? JCS_CMYK
                                              : JCS_UNKNOWN;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, spec.quality, TRUE);
    if (spec.components == 4) c.write_Adobe_marker = spec.adobeMarker;
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(spec.width) * spec.components);
    for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x)
            for (int k = 0; k < spec.components; ++k) row[x * spec.components + k] = sample(x, y, k);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return fclose(f) == 0;
}

struct Decoded {
    int width = 0, height = 0, components = 0;
    std::vector<uint8_t> samples;  // rows of width * components
};

// libjpeg's default output for the file (RGB for colour, grey, CMYK).
inline Decoded ReadJpeg(const std::string& path) {
    Decoded d;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return d;
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    jpeg_start_decompress(&c);
    d.width = c.output_width;
    d.height = c.output_height;
    d.components = c.output_components;
    d.samples.resize(static_cast<size_t>(d.width) * d.height * d.components);
    while (c.output_scanline < c.output_height) {
        JSAMPROW r = d.samples.data() + static_cast<size_t>(c.output_scanline) * d.width * d.components;
        jpeg_read_scanlines(&c, &r, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    fclose(f);
    return d;
}

// A smooth test pattern (triangle waves, no jumps) that differs per channel.
inline uint8_t Pattern(int x, int y, int c) {
    int v = (x * (2 + c) + y * 3 + 50 * c) % 400;
    return static_cast<uint8_t>(28 + (v < 200 ? v : 400 - v));
}

// The datastream with an unknown marker (FF 02) put into the middle of the
// entropy-coded data of its last scan: libjpeg reads the headers, then
// refuses the data when it reaches the marker. For a bitmap tag's body the
// last scan is the image's.
inline std::vector<uint8_t> WithBadMarker(std::vector<uint8_t> jpeg) {
    size_t sos = std::string::npos;
    for (size_t i = 0; i + 4 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) sos = i;
    if (sos == std::string::npos) return {};
    const size_t start = sos + 2 + (size_t(jpeg[sos + 2]) << 8 | jpeg[sos + 3]);
    size_t mid = start + (jpeg.size() - 2 - start) / 2;
    while (jpeg[mid - 1] == 0xFF) ++mid;  // not inside a stuffed FF 00
    const uint8_t marker[2] = {0xFF, 0x02};
    jpeg.insert(jpeg.begin() + long(mid), marker, marker + 2);
    return jpeg;
}

// A JPEG file cut at its markers as movies carry it: the tables-only
// datastream (its DQT and DHT segments between FF D8 and FF D9) and the
// image datastream without them.
struct SplitJpeg {
    std::vector<uint8_t> tables{0xFF, 0xD8}, image{0xFF, 0xD8};
};

inline SplitJpeg SplitTables(const std::vector<uint8_t>& file) {
    SplitJpeg s;
    size_t p = 2;
    while (p + 4 <= file.size() && file[p] == 0xFF && file[p + 1] != 0xDA) {
        const size_t end = p + 2 + (size_t(file[p + 2]) << 8 | file[p + 3]);
        std::vector<uint8_t>& to = file[p + 1] == 0xDB || file[p + 1] == 0xC4 ? s.tables : s.image;
        to.insert(to.end(), file.begin() + long(p), file.begin() + long(end));
        p = end;
    }
    s.tables.insert(s.tables.end(), {0xFF, 0xD9});
    s.image.insert(s.image.end(), file.begin() + long(p), file.end());
    return s;
}

}  // namespace jpegtest
