// Shape renderer: a scan-line rasteriser that paints parsed shapes (solid,
// gradient and bitmap fills, strokes, clip layers, masks and layers) into an
// image of Rgba pixels, stacked by depth or in the order drawn. Without
// antialiasing a pixel is covered by its centre; with it, by the part of it
// inside the shape (4 lines a row, each covered exactly).
//
// Ownership: the caller owns the RenderBuffer record; swf_RenderInit builds
// its state and swf_RenderDelete releases it. Outlines given to
// swf_RenderAddShape are copied (the caller may release them right after);
// bitmap pixels given to swf_RenderAddBitmap are referenced and must outlive
// the last swf_RenderGetImage. Images from swf_RenderGetImage and
// swf_RenderTakeImage are the caller's, released with swf_Free.
//
// Coordinates: shapes and matrices in twips (20 per pixel); the output is
// width x height pixels, both already multiplied by the multiplier. Pixels are
// premultiplied, alpha first; the stage starts transparent black unless a
// background is set.
//
// Bounds: width and height are clamped to 1..16384 after the multiplier (so
// pixel counts fit 32 bits); a multiplier below 1 counts as 1. Style indices are
// checked against the outline's style counts before use; edges are clipped
// to the raster before their rows are walked.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <tagwright/export.h>
#include <tagwright/records.h>
#include <tagwright/result.h>

TAGWRIGHT_BEGIN_DECLS

typedef struct ShapeOutline ShapeOutline;
typedef struct SwfFilterList SwfFilterList;

typedef struct RenderBuffer {
    int width, height;       // output size in pixels, set by swf_RenderInit
    int originX, originY;    // pixels; shapes are shifted by -origin
    void* state;             // the renderer's; none after swf_RenderDelete
} RenderBuffer;

// Limits: masks and layers nested at once (each holds a frame of coverage or
// of pixels), and per image, counted from swf_RenderInit or
// swf_RenderClear, edges and rows crossed by edges (so that a hostile shape
// costs bounded memory and time; a shape that would pass them is not drawn,
// with a note, and later shapes that fit are), and pixels worked on by
// filters (each pixel of a filtered area once a blur pass along each axis,
// once a kernel value of a convolution, once for the rest; a layer whose
// filters would pass the limit is composited unfiltered, with a note).
enum {
    SWF_RENDER_MAX_SIDE = 16384,
    SWF_RENDER_MAX_MASKS = 32,
    SWF_RENDER_MAX_LAYERS = 16,
    SWF_RENDER_MAX_EDGES = 1 << 22,
    SWF_RENDER_MAX_EDGE_ROWS = 1 << 27,
    SWF_RENDER_MAX_FILTER_WORK = 1 << 30,
};

void swf_RenderInit(RenderBuffer* buf, int originX, int originY, int width, int height, bool antialias,
                    int multiplier);
// The pixels are copied; they are scaled to the raster by nearest sampling.
// Set it before drawing: what is drawn in paint order starts again on it.
void swf_RenderSetBackground(RenderBuffer* buf, const Rgba* pixels, int width, int height);
// A 1 x 1 background of the pixel 0xAARRGGBB.
void swf_RenderSetBackgroundColour(RenderBuffer* buf, uint32_t pixel);
// Registers bitmap character id for bitmap fills; the pixels are referenced.
void swf_RenderAddBitmap(RenderBuffer* buf, int id, const Rgba* pixels, int width, int height);
// Adds the outline placed by m (none: identity) at depth; a clip depth above 0
// makes it a clip shape that masks depth + 1 .. clip depth. The colour
// transform is applied to the fills' and strokes' colours (none: identity).
void swf_RenderAddShape(RenderBuffer* buf, const ShapeOutline* outline, const Matrix* m, const ColorTransform* cx,
                        int depth, int clipDepth);
// A new width x height image (release with swf_Free); none without state.
Rgba* swf_RenderGetImage(RenderBuffer* buf);
// The same image as swf_RenderGetImage, then swf_RenderClear: what is drawn
// is handed over rather than copied, so the last image of a frame costs no
// copy of its pixels. None without state.
Rgba* swf_RenderTakeImage(RenderBuffer* buf);
// Drops every shape added so far and everything drawn; bitmaps and background
// stay.
void swf_RenderClear(RenderBuffer* buf);
void swf_RenderDelete(RenderBuffer* buf);

// Paint order. Beside the shapes kept by depth above, shapes can be drawn at
// once, each over what is drawn so far; swf_RenderGetImage shows what is
// drawn, with the kept shapes over it. Bitmap fills use the bitmaps
// registered when the shape is drawn.
//
// Draws the outline placed by m (none: identity) with the colour transform
// cx (none: identity) over what is drawn, limited by the masks in force.
void swf_RenderDrawShape(RenderBuffer* buf, const ShapeOutline* outline, const Matrix* m, const ColorTransform* cx);
// Shapes drawn from BeginMask to EndMask paint nothing: the union of their
// coverage (colours ignored) becomes a mask. From EndMask on, every draw is
// limited by it, intersected with the masks already in force, until the
// matching PopMask. Masks nest up to SWF_RENDER_MAX_MASKS deep; a mask beyond
// that is noted once and limits nothing.
void swf_RenderBeginMask(RenderBuffer* buf);
void swf_RenderEndMask(RenderBuffer* buf);
void swf_RenderPopMask(RenderBuffer* buf);
// Draws go to a new transparent layer until the matching PopLayer, which
// composites the layer through the colour transform cx (none: identity) onto
// what is below it (draws into the layer were limited by the masks in force
// when they were drawn). Blend modes are PLACEOBJECT3's blend byte, on
// premultiplied colour: 0, 1 normal, 2 layer (the same here: the layer is
// the group), 3 multiply, 4 screen, 5 lighten, 6 darken, 7 difference,
// 8 add, 9 subtract, 10 invert, 11 alpha, 12 erase, 13 overlay, 14
// hardlight. Alpha and erase act on what is below: the enclosing layer, or
// the stage outside any (a display list pushes a layer for a parent whose
// mode is layer). Pixels the layer leaves transparent change nothing in any
// mode. Modes above 14 composite as normal and give SWF_EDATA. Layers nest
// up to SWF_RENDER_MAX_LAYERS deep; draws in a layer beyond that go to the
// layer below, and its PopLayer gives SWF_ELIMIT. A PopLayer without a layer
// gives SWF_ESTATE. Layers still open at swf_RenderGetImage are not shown.
void swf_RenderPushLayer(RenderBuffer* buf);
int swf_RenderPopLayer(RenderBuffer* buf, int blendMode, const ColorTransform* cx);
// As swf_RenderPopLayer, with the filters (none: no filters) drawn on the
// layer first, in list order, each on what the one before left; then the
// colour transform, then the blend. Filter sizes (blur, distance) are in
// stage pixels: they scale with the multiplier and with m (none: identity;
// the lengths of its axes), the matrix they scale with. Players do not
// scale them with the filtered object's own placement, so a display list
// passes none for an object on the main timeline. The area drawn grows by
// what the filters spread (blur and offset) within the raster.
int swf_RenderPopLayerFiltered(RenderBuffer* buf, int blendMode, const ColorTransform* cx,
                               const SwfFilterList* filters, const Matrix* m);
// Content drawn as a cached bitmap (cacheAsBitmap, or any filter) sits on
// whole raster pixels: rounds m's translation so that the placed object's
// origin falls on a pixel corner of this buffer.
void swf_RenderSnapMatrix(const RenderBuffer* buf, Matrix* m);

TAGWRIGHT_END_DECLS
