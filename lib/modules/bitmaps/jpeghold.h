// libjpeg objects held with their error manager beside them and destroyed
// (jpeg_destroy_*) with their holder. The error manager is libjpeg's standard
// one, so a fatal libjpeg error prints libjpeg's message and ends the program;
// the holders only matter on the ways out that return. The message goes to
// the thread's message stream and the exit through its fatal handler
// (mem.h), so that a program running decoders on several threads can hand
// both over in its own order.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>

#include <jpeglib.h>

#include <tagwright/mem.h>

// libjpeg's standard error manager with its printer and its exit redirected.
inline jpeg_error_mgr* JpegThreadErrors(jpeg_error_mgr* err) {
    jpeg_std_error(err);
    err->output_message = [](j_common_ptr cinfo) {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        fprintf(swf_MessageStream(), "%s\n", text);
    };
    err->error_exit = [](j_common_ptr cinfo) {
        (*cinfo->err->output_message)(cinfo);
        jpeg_destroy(cinfo);
        swf_Exit(EXIT_FAILURE);
    };
    return err;
}

struct JpegDecompressor {
    jpeg_decompress_struct info{};
    jpeg_error_mgr err{};
    JpegDecompressor() {
        info.err = JpegThreadErrors(&err);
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
        info.err = JpegThreadErrors(&err);
        jpeg_create_compress(&info);
    }
    ~JpegCompressor() { jpeg_destroy_compress(&info); }
    JpegCompressor(const JpegCompressor&) = delete;
    JpegCompressor& operator=(const JpegCompressor&) = delete;
};
