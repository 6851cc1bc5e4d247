// H.263 video encoder: turns equally sized RGBA images into one video stream
// (a DEFINEVIDEOSTREAM tag followed by one VIDEOFRAME tag per image).
//
// The caller creates each tag and writes the stream's 16-bit character id into
// it before handing it over. Frames must be written in order: a predicted
// frame is coded against `refpic`, the reconstruction the previous frame left.
// Only starting a stream of a size beyond the limit fails (a result, as
// stated there); running out of memory ends the program (mem.h).
// The environment variable H263_LEVEL (0 SSE2, 1 AVX2, 2 AVX-512, the
// default) caps the vector instructions the encoder uses, as far as the
// processor has them; the coded bytes are the same at every level.
#pragma once

#include <stdint.h>

#include <tagwright/export.h>
#include <tagwright/tag.h>

TAGWRIGHT_BEGIN_DECLS

typedef struct VideoStream {
    int32_t width;   // srcwidth rounded up to a multiple of 16
    int32_t height;  // srcheight rounded up to a multiple of 16
    int32_t stride;  // pixels per plane row, always width
    int32_t srcwidth;
    int32_t srcheight;
    int32_t srcstride;  // pixels per RGBA row, always srcwidth
    int32_t frame;      // frames written so far
    // Planes of width * height pixels, 3 bytes each (Y, U, V), chroma at full
    // resolution. refpic: reconstruction of the last frame, as a decoder sees
    // it. curpic: the new source, overwritten macroblock by macroblock with its
    // reconstruction; at the end of a frame the two are exchanged, so between
    // frames curpic holds no picture of use.
    uint8_t* refpic;
    uint8_t* curpic;
    int32_t bbx;  // macroblocks per row
    int32_t bby;  // macroblocks per column
    // Motion vectors (half pixels) of the predicted frame being coded, bbx * bby
    // entries, row-major.
    int32_t* mvx;
    int32_t* mvy;
    int32_t quant;     // 1..31, the quantiser of the frame being coded
    int32_t domotion;  // non-zero enables the motion search
    // The motion search's own state (a packed copy of refpic's luma and the
    // previous frame's vectors); null until a predicted frame searches.
    // Owned by the stream, freed by swf_FreeVideoStream.
    uint8_t* motion;
} VideoStream;

// Initialises the stream for images of width x height pixels (each 1..65520),
// allocates its planes and appends frame count, the image's size (pictures
// are coded padded to 16 and the decoder crops them), flags 0 and codec 2 to
// the DEFINEVIDEOSTREAM tag; 0. A larger size does not fit the 16-bit
// fields: "tagwright: video size %ux%u is above 65520\n" on the message
// stream, SWF_ELIMIT, the tag untouched and the stream zeroed.
int swf_BeginVideoStream(Tag* tag, VideoStream* stream, int frames, unsigned width, unsigned height);
// Frees the planes and vector arrays; freeing twice does nothing.
void swf_FreeVideoStream(VideoStream* stream);

// Append one coded picture of an RGBA image (alpha, red, green, blue; srcwidth
// x srcheight, no padding) to a VIDEOFRAME tag. The quantiser is clamped to
// 1..31.
void swf_WriteIntraFrame(Tag* tag, VideoStream* stream, const uint8_t* rgba, int quant);
void swf_WritePredictedFrame(Tag* tag, VideoStream* stream, const uint8_t* rgba, int quant);

// A picture of srcwidth x srcheight pixels as planes of full-range YCbCr, as
// JPEG files code it: y one sample a pixel, ystride bytes a row; u (Cb) and
// v (Cr) one sample for each block of 2^chromaShift x 2^chromaShift pixels
// (chromaShift 0 or 1), cstride bytes a row.
typedef struct VideoPlanes {
    const uint8_t* y;
    const uint8_t* u;
    const uint8_t* v;
    int ystride, cstride, chromaShift;
} VideoPlanes;
// swf_WriteIntraFrame and swf_WritePredictedFrame for such a picture: its
// samples are only scaled into the studio range that RGBA images are
// converted to, with no trip through RGB.
void swf_WriteIntraFramePlanes(Tag* tag, VideoStream* stream, const VideoPlanes* picture, int quant);
void swf_WritePredictedFramePlanes(Tag* tag, VideoStream* stream, const VideoPlanes* picture, int quant);

// An intra picture of a black image with a grey top-left macroblock, quantiser 31.
void swf_WriteTestFrame(Tag* tag, VideoStream* stream);
// A predicted picture built from caller-given vectors (bbx * bby signed bytes
// each, half pixels, clamped to -32..31) and optional 16x16 RGBA macroblock
// images (`pictures` may be null, and so may each entry). A macroblock with a
// zero vector and no picture is skipped, one with a zero vector is intra, any
// other inter. Neither plane changes.
void swf_WriteVectorFrame(Tag* tag, VideoStream* stream, const int8_t* vx, const int8_t* vy,
                          const uint8_t* const* pictures, int quant);
// Self-test of the macroblock access and the difference measures; a failure
// ends the program with an assertion message.
void swf_CheckVideoMetrics(void);

TAGWRIGHT_END_DECLS
