// libjpeg objects held with their error manager beside them and destroyed
// (jpeg_destroy_*) with their holder. The error manager is libjpeg's standard
// one, so a fatal libjpeg error prints libjpeg's message and ends the program;
// the holders only matter on the ways out that return.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>

struct JpegDecompressor {
    jpeg_decompress_struct info{};
    jpeg_error_mgr err{};
    JpegDecompressor() {
        info.err = jpeg_std_error(&err);
        jpeg_create_decompress(&info);
    }
    ~JpegDecompressor() { jpeg_destroy_decompress(&info); }
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;
};

struct JpegCompressor {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    JpegCompressor() {
        info.err = jpeg_std_error(&err);
        jpeg_create_compress(&info);
    }
    ~JpegCompressor() { jpeg_destroy_compress(&info); }
    JpegCompressor(const JpegCompressor&) = delete;
    JpegCompressor& operator=(const JpegCompressor&) = delete;
};
