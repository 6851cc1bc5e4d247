// The floor for photoreel's timing: the same JPEG work and nothing else.
// Decodes every input with libjpeg, re-encodes it at the given quality
// (streaming scanlines, as photoreel does) and appends the result to one
// output file.
//
//   photoreel_floor <quality> <output> <input.jpg>...
#include <cstdio>
#include <cstdlib>

#include "floor.h"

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
    for (int i = 3; i < argc; ++i) {
        FILE* in = fopen(argv[i], "rb");
        if (!in) return 1;
        jpeg_stdio_dest(&c, out);
        FloorReencode(in, &d, &c, quality);
        fclose(in);
    }
    jpeg_destroy_compress(&c);
    jpeg_destroy_decompress(&d);
    return fclose(out) == 0 ? 0 : 1;
}
