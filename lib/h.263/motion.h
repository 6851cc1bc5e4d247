// Motion search of the video encoder: a predictor-based diamond search on
// whole pixels, then a half-pixel refinement, both by the sum of absolute
// luma differences plus a vector-bits penalty. It runs on a packed copy of
// the reference luma, made row by row as the frame's search moves down;
// the copy and the previous frame's vectors live in the stream's `motion`
// buffer, allocated by the first frame that searches and freed with the
// stream. Vectors are in half pixels; half positions are interpolated as
// decoders do (rounding halves up), so the search sees the prediction that
// FetchPrediction forms.
#pragma once

#include <cstdint>

#include <tagwright/h.263/swfvideo.h>

// The search window of macroblock (mbx, mby) in half pixels: every vector in
// it keeps all reads of the prediction inside the picture.
struct MotionWindow {
    int x0, x1, y0, y1;
};
MotionWindow SearchWindow(const VideoStream* stream, int mbx, int mby);

// Before the first macroblock of a predicted frame that searches: starts
// the packed copy of refpic's luma anew and keeps the vectors of the frame before (mvx, mvy, which
// the frame is about to clear) as temporal candidates.
void BeginMotionFrame(VideoStream* stream);

// The vector for macroblock (mbx, mby) whose source block set is `source`
// (blocks 0..3 are read), given the median predictor (px, py). The result
// lies in SearchWindow. Returns the luma SAD of the prediction with it.
int SearchMotion(const VideoStream* stream, const int32_t* source, int mbx, int mby, int px, int py, int* vx,
                  int* vy);

// FetchPrediction from refpic for a frame that searches, with the same
// result, its luma taken from the packed copy.
void FetchSearchedPrediction(const VideoStream* stream, int32_t* blocks, int mbx, int mby, int vx, int vy);

// Sum of |Y - mean Y| over the luma of a block set: how much an intra
// macroblock has to code, the measure real encoders weigh against the
// residual's SAD before they try intra at all.
int LumaSpread(const int32_t* blocks);

// TransformAndQuantize of a residual block set (inter rule) with a dead
// zone: levels round |coefficient| / (2 quant) down after taking a fraction
// of a step off, as real H.263 encoders quantise inter blocks, and a block
// whose levels remove less squared error than their bits are worth is sent
// as no levels. Both cost less than they lose in quality; the decoder
// needs no change, it only sees levels.
// masks receives NonZeroMask of each of the six level blocks.
void QuantizeResidual(int32_t* blocks, int32_t* levels, int quant, uint64_t* masks);

