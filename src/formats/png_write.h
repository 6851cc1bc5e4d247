// PNG encoding of rendered frames through libpng.
#pragma once

#include <cstdint>
#include <vector>

#include <tagwright/records.h>

// The image (premultiplied, alpha first) as an 8-bit RGBA PNG, alpha taken
// back out of the colours. Empty on a libpng failure.
std::vector<uint8_t> EncodePng(const Rgba* pixels, int width, int height);
