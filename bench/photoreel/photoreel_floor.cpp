// The floor for photoreel's timing: the same JPEG work and nothing else.
// Decodes every input with libjpeg, re-encodes it at the given quality
// (streaming scanlines, as photoreel does) and appends the result to one
// output file.
//
//   photoreel_floor <quality> <output> <input.jpg>...
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s quality output input.jpg...\n", argv[0]);
        return 1;
    }
    int quality = atoi(argv[1]);
    FILE* out = fopen(argv[2], "wb");
    if (!out) return 1;
    jpeg_error_mgr derr, cerr;
    jpeg_decompress_struct d;
    jpeg_compress_struct c;
    d.err = jpeg_std_error(&derr);
    c.err = jpeg_std_error(&cerr);
    jpeg_create_decompress(&d);
    jpeg_create_compress(&c);
    std::vector<unsigned char> row;
    for (int i = 3; i < argc; ++i) {
        FILE* in = fopen(argv[i], "rb");
        if (!in) return 1;
        jpeg_stdio_src(&d, in);
        jpeg_read_header(&d, TRUE);
        d.out_color_space = JCS_RGB;
        jpeg_start_decompress(&d);
        jpeg_stdio_dest(&c, out);
        c.image_width = d.output_width;
        c.image_height = d.output_height;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, quality, TRUE);
        jpeg_start_compress(&c, TRUE);
        row.resize(static_cast<size_t>(d.output_width) * 3);
        JSAMPROW r = row.data();
        while (d.output_scanline < d.output_height) {
            jpeg_read_scanlines(&d, &r, 1);
            jpeg_write_scanlines(&c, &r, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_finish_decompress(&d);
        fclose(in);
    }
    jpeg_destroy_compress(&c);
    jpeg_destroy_decompress(&d);
    return fclose(out) == 0 ? 0 : 1;
}
