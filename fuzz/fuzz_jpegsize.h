// What the JPEG targets leave out: inputs that claim a large image in any
// frame header (SOF0 to SOF15). Larger images take the same paths, only
// slower and with more memory than the fuzzer allows. The joint FF D9 FF D8
// between a tag's tables and image is also taken out and the rest looked at
// again, as the decoder joins over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <tagwright/records.h>

constexpr uint64_t kMaxFuzzPixels = 1 << 22;

inline bool ClaimsLargeFrame(const std::vector<uint8_t>& d) {
    for (size_t i = 0; i + 9 <= d.size(); i++) {
        if (d[i] != 0xFF || (d[i + 1] & 0xF0) != 0xC0) continue;
        if (d[i + 1] == 0xC4 || d[i + 1] == 0xC8 || d[i + 1] == 0xCC) continue;
        const uint64_t h = d[i + 5] << 8 | d[i + 6], w = d[i + 7] << 8 | d[i + 8];
        if (w * h > kMaxFuzzPixels) return true;
    }
    return false;
}

inline bool TooLarge(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size), joined;
    for (size_t i = 0; i < size; i++) {
        if (i + 4 <= size && data[i] == 0xFF && data[i + 1] == 0xD9 && data[i + 2] == 0xFF && data[i + 3] == 0xD8) {
            i += 3;
            continue;
        }
        joined.push_back(data[i]);
    }
    return ClaimsLargeFrame(bytes) || ClaimsLargeFrame(joined);
}

// Reads every pixel a result claims, so that a short buffer shows.
inline void TouchPixels(const Rgba* pixels, int width, int height) {
    volatile uint32_t sum = 0;
    for (size_t i = 0; i < size_t(width) * size_t(height); i++) sum = sum + pixels[i].r;
}
