// libjpeg objects held with their error manager beside them and destroyed
// (jpeg_destroy_*) with their holder, and the way libjpeg's fatal errors
// come back to the caller as a result instead of ending the program.
//
// The error manager is libjpeg's standard one with two slots replaced: its
// printer writes to the thread's message stream (mem.h), in libjpeg's words,
// and its exit jumps (longjmp) back to the JpegGuarded call in force, which
// then returns SWF_EJPEG. A longjmp skips destructors, so the frames it
// leaves must hold none: every function that drives libjpeg keeps its
// holders (these objects, files, buffers, encoders) in its own frame, outside
// JpegGuarded, and does the libjpeg calls in the function it hands to
// JpegGuarded, which holds only plain values. After the jump the holders are
// destroyed the ordinary way; jpeg_destroy_* is safe on an object libjpeg
// left part way, and on one never created (its memory manager is still
// null). Creation itself (jpeg_create_*) can fail, so it is done inside the
// guard too, never in a constructor.
#pragma once

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>

#include <tagwright/mem.h>
#include <tagwright/records.h>
#include <tagwright/result.h>
#include <tagwright/tag.h>

namespace tagwright {

// swf_JpegTagToPixels with its reason: 0 and the pixels in *pixels, or
// SWF_EARGUMENT (no tag, or a kind declined with its message) or SWF_EJPEG
// (after libjpeg's message) with *pixels none and the sizes 0.
int JpegTagDecode(Tag* t, Rgba** pixels, int* width, int* height);
// Decodes JPEG data as players do: the segments of the tables (none, or a
// JPEGTABLES body) and of the image before its first scan in one header,
// whatever start and end markers stand among them, then the image's scan
// data. 0 and the pixels (alpha 255); SWF_EJPEG after libjpeg's message;
// SWF_ELIMIT after a message when the image has more than
// SWF_BITMAP_MAX_PIXELS pixels. Grey, RGB and CMYK images are read.
int JpegDataDecode(const uint8_t* tables, size_t tablesSize, const uint8_t* image, size_t imageSize, Rgba** pixels,
                   int* width, int* height);

}  // namespace tagwright

// The error manager comes first, so libjpeg's pointer to it is a pointer to
// the whole record.
struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

inline jpeg_error_mgr* JpegThreadErrors(JpegErrors* errors) {
    jpeg_error_mgr* err = jpeg_std_error(&errors->mgr);
    err->output_message = [](j_common_ptr cinfo) {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        fprintf(swf_MessageStream(), "%s\n", text);
    };
    err->error_exit = [](j_common_ptr cinfo) {
        (*cinfo->err->output_message)(cinfo);
        std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
    };
    return err;
}

// Runs work(), which calls libjpeg on objects whose error manager is
// `errors`, and returns its result, or SWF_EJPEG after libjpeg's message when
// libjpeg ended it with a fatal error. work must hold nothing with a
// destructor while it calls libjpeg (see above).
template <class Work>
int JpegGuarded(JpegErrors& errors, Work&& work) {
    if (setjmp(errors.jump)) return SWF_EJPEG;
    return work();
}

struct JpegDecompressor {
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    JpegDecompressor() { info.err = JpegThreadErrors(&errors); }
    ~JpegDecompressor() { jpeg_destroy_decompress(&info); }
    // Inside JpegGuarded only.
    void Create() { jpeg_create_decompress(&info); }
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;
};

struct JpegCompressor {
    jpeg_compress_struct info{};
    JpegErrors errors{};
    JpegCompressor() { info.err = JpegThreadErrors(&errors); }
    ~JpegCompressor() { jpeg_destroy_compress(&info); }
    // Inside JpegGuarded only.
    void Create() { jpeg_create_compress(&info); }
    JpegCompressor(const JpegCompressor&) = delete;
    JpegCompressor& operator=(const JpegCompressor&) = delete;
};
