// Filters drawn on a layer of premultiplied pixels: the layer's drawn area
// grows by what each filter spreads, and each filter works on what the one
// before it left.
#pragma once

#include <tagwright/modules/filters.h>
#include <tagwright/records.h>

#include <cstdint>
#include <vector>

namespace tagwright::render {

// Pixels x0 <= x < x1, y0 <= y < y1.
struct PixelRect {
    int x0, y0, x1, y1;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

// A filter's sizes in raster pixels: its blur boxes and offset scaled by the
// placement (scaleX, scaleY: raster pixels per pixel of the object).
struct FilterScale {
    double x, y;
};

// How far f spreads the drawn area on each side, in whole pixels.
PixelRect FilterReach(const SwfFilter& f, FilterScale scale);

// An image of its own, w x h premultiplied pixels, for filters to work on.
struct FilterImage {
    int width = 0, height = 0;
    std::vector<Rgba> pixels;
};

// Applies f to the image in place; pixels beyond the image count as
// transparent (the caller grows the image by FilterReach first).
void ApplyFilter(const SwfFilter& f, FilterScale scale, FilterImage& image);

// n passes of a box blur `box` pixels wide (fractional widths weigh the two
// end pixels by the fraction), along x then y, on `channels` interleaved
// bytes a pixel (1 or 4); what lies beyond the w x h pixels counts as 0.
void BoxBlur(uint8_t* data, int width, int height, int channels, double boxX, double boxY, int passes);

// Filters a layer of width x height pixels in place: the area its drawn
// pixels cover, grown by each filter's reach and clipped to the layer.
// What the filters cost, in pixels worked on (a pixel once for each blur
// pass along each axis, for each kernel value of a convolution, once for the
// rest), is taken from budget first; when it passes the budget, no filter is
// drawn, the budget stays, and the result is false.
bool FilterLayer(const SwfFilterList& filters, FilterScale scale, Rgba* layer, int width, int height,
                 uint64_t& budget);

}  // namespace tagwright::render
