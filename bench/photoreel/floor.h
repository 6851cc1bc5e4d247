// The floor of photoreel's per-image work: decode a JPEG file with libjpeg
// and re-encode its scanlines, one at a time, into the compressor's
// destination (set by the caller) at the given quality.
#pragma once

#include <cstdio>
#include <vector>

#include <jpeglib.h>

inline void FloorReencode(FILE* in, j_decompress_ptr d, j_compress_ptr c, int quality) {
    jpeg_stdio_src(d, in);
    jpeg_read_header(d, TRUE);
    d->out_color_space = JCS_RGB;
    jpeg_start_decompress(d);
    c->image_width = d->output_width;
    c->image_height = d->output_height;
    c->input_components = 3;
    c->in_color_space = JCS_RGB;
    jpeg_set_defaults(c);
    jpeg_set_quality(c, quality, TRUE);
    jpeg_start_compress(c, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(d->output_width) * 3);
    JSAMPROW r = row.data();
    while (d->output_scanline < d->output_height) {
        jpeg_read_scanlines(d, &r, 1);
        jpeg_write_scanlines(c, &r, 1);
    }
    jpeg_finish_compress(c);
    jpeg_finish_decompress(d);
}
