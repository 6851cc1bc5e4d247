/*
 * Encodes a premultiplied frame as a PNG held in memory: rows are converted one at a time into a
 * single buffer, and libpng hands its output to Append, which finds the result vector through the
 * I/O pointer.
 */
#include "formats/png_write.h"

#include <png.h>

#include <algorithm>

namespace {

void Append(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// Passed instead of null, for which libpng would flush the I/O pointer as a FILE*.
void NoFlush(png_structp) {}

}  // namespace

std::vector<uint8_t> EncodePng(const Rgba* pixels, int width, int height) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return out;
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> row(size_t(width) * 4);
    // libpng errors jump back here, so the bytes written so far are dropped; `out` and `row` are
    // declared above so that no jump skips their construction.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return {};
    }
    png_set_write_fn(png, &out, Append, NoFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const Rgba* src = pixels + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            const Rgba p = src[x];
            uint8_t* d = &row[size_t(x) * 4];
            // Premultiplied to straight; opaque pixels (every pixel over the
            // movie's opaque background) pass unchanged.
            auto straight = [&](uint8_t c) { return p.a == 255 || p.a == 0 ? c : uint8_t(std::min(255, c * 255 / p.a)); };
            // For example, colour 64 at alpha 128 gives 64 * 255 / 128 = 127; a colour above its
            // alpha is capped at 255, and alpha 0 skips the division.
            d[0] = straight(p.r), d[1] = straight(p.g), d[2] = straight(p.b), d[3] = p.a;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}
