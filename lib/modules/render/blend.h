// Blend modes: a layer's premultiplied pixels composited onto the pixels
// below them by PLACEOBJECT3's blend byte.
#pragma once

#include <tagwright/records.h>

#include <cstddef>

namespace tagwright::render {

// The blend byte's values; 0 and 1 are both normal.
enum class BlendMode : int {
    Normal = 1,
    Layer = 2,
    Multiply = 3,
    Screen = 4,
    Lighten = 5,
    Darken = 6,
    Difference = 7,
    Add = 8,
    Subtract = 9,
    Invert = 10,
    Alpha = 11,
    Erase = 12,
    Overlay = 13,
    Hardlight = 14,
};

constexpr int kLastBlendMode = 14;

// One source pixel s onto destination d by mode (0..kLastBlendMode). Both
// premultiplied; the result is premultiplied (no colour above its alpha).
Rgba Blend(Rgba d, Rgba s, int mode);
// n source pixels onto n destination pixels; transparent sources leave the
// destination as it is in every mode.
void BlendRun(Rgba* d, const Rgba* s, size_t n, int mode);

}  // namespace tagwright::render
