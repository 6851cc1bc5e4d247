// Picture planes and macroblock access of the video encoder.
//
// A plane holds 3 bytes per pixel (Y, U, V) at full resolution. A block set is
// one macroblock as six 8x8 blocks of int32_t (384 values): luma top-left,
// top-right, bottom-left, bottom-right, then U and V subsampled 2:1 both ways.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tagwright/h.263/swfvideo.h>

constexpr int kBlockSetSize = 384;

// Fills the top-left srcwidth x srcheight pixels of the plane from an RGBA
// image; every other pixel of the plane stays as it was.
void ConvertRgbaToYuv(uint8_t* plane, const uint8_t* rgba, int stride, int srcstride, int srcwidth,
                      int srcheight);
// Fills `rows` rows of the plane (from its first) with the first srcwidth
// pixels of the picture's rows firstRow on, scaled into the studio range of
// ConvertRgbaToYuv; each chroma sample of a 4:2:0 picture fills its 2x2 group.
void ConvertPlanesToYuv(uint8_t* plane, const VideoPlanes* picture, int firstRow, int rows, int stride,
                        int srcwidth);
// Reads macroblock (mbx, mby); chroma is the 2x2 average, rounded down.
void FetchMacroblock(int32_t* blocks, const uint8_t* plane, int mbx, int mby, int stride);
// FetchMacroblock of a plane whose chroma fills each 2x2 group (one the
// stores and copies below wrote, such as the reference picture): the same
// blocks, one chroma sample read per group.
void FetchReferenceMacroblock(int32_t* blocks, const uint8_t* plane, int mbx, int mby, int stride);
// Writes a block set, each value clamped to 0..255; each chroma value fills
// its 2x2 group.
void StoreMacroblock(const VideoStream* stream, uint8_t* plane, const int32_t* blocks, int mbx, int mby);
// The same at a macroblock's first byte, its rows rowBytes apart.
void StoreMacroblockAt(uint8_t* base, size_t rowBytes, const int32_t* blocks);
// a[i] + b[i] clamped to 0..255, laid out as 16 rows of 48 plane bytes as
// StoreMacroblockAt lays out a block set.
void LayOutSum(uint8_t* pixels, const int32_t* a, const int32_t* b);
// Writes macroblock (mbx, mby) of the plane from 16 rows of 48 bytes.
void CopyPixels(const VideoStream* stream, uint8_t* plane, const uint8_t* pixels, int mbx, int mby);
// Copies macroblock (mbx, mby) from src to dst.
void CopyMacroblock(const VideoStream* stream, uint8_t* dst, const uint8_t* src, int mbx, int mby);
// For tests: the instruction sets the plane operations may use, 0 (SSE2), 1
// (SSSE3) or 2 (AVX2); by default the most the processor has. Every level
// gives the same results.
void UseVectorPlanes(int level);
// The level in force, for the other plane work of the encoder (the motion
// search's packed luma and chroma), so that one setting governs all of it.
int VectorPlanesLevel();
