// Frame encoding steps of the video encoder: the macroblock candidates, the
// skip/intra/inter decision, vector prediction, motion-compensated
// prediction and the difference measures. Block sets are 384 int32_t values
// (see planes.h); vectors are in half pixels.
#pragma once

#include <cstdint>

#include "h.263/bitstream.h"
#include <tagwright/h.263/swfvideo.h>

// Sums of absolute differences over the macroblock: luma + chroma / 4; the
// luma part alone into *lumaSum where given.
int MacroblockDifference(const VideoStream* stream, const uint8_t* a, const uint8_t* b, int mbx, int mby,
                         int* lumaSum = nullptr);
// The same between a block set (chroma per 2x2 group; values clamped to
// 0..255 as StoreMacroblock writes them) and a plane.
int ReconstructionDifference(const VideoStream* stream, const int32_t* blocks, const uint8_t* plane, int mbx,
                             int mby);
// A block set as plane bytes (clamped to 0..255): 16 rows of 48, chroma
// repeated over its 2x2 groups.
void LayOutMacroblock(uint8_t* pixels, const int32_t* blocks);
// The difference of such bytes from macroblock (mbx, mby) of a plane.
int PixelsDifference(const VideoStream* stream, const uint8_t* pixels, const uint8_t* plane, int mbx, int mby);
// Prediction of macroblock (mbx, mby) displaced by (vx, vy); half positions
// average as decoders do, rounding halves up, and chroma follows the halved
// vector with H.263's chroma rounding. The vector must keep every read in
// the plane, and the plane's chroma must be constant over aligned 2x2
// groups (as every reconstruction is).
void FetchPrediction(int32_t* blocks, const uint8_t* plane, int mbx, int mby, int vx, int vy, int stride);
// Median of the left, above and above-right vectors of this frame.
void PredictVector(const VideoStream* stream, int mbx, int mby, int* px, int* py);
void TryIntra(const VideoStream* stream, IntraMacroblockData* data, int mbx, int mby, const int32_t* source,
              int iframe);
// Returns, where the stream searches, the luma SAD of the prediction found;
// otherwise -1.
int TryInter(const VideoStream* stream, InterMacroblockData* data, int mbx, int mby, const int32_t* source);
void EncodeIntraMacroblock(Tag* tag, VideoStream* stream, int mbx, int mby);
void EncodePredictedMacroblock(Tag* tag, VideoStream* stream, int mbx, int mby);
