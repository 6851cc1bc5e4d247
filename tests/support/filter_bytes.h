// Filter list bytes as a movie holds them (little-endian fixed and float
// fields, colours red, green, blue, alpha), for tests that write them.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

struct FilterBytes {
    std::vector<uint8_t> b;
    FilterBytes& U8(int v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    FilterBytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    FilterBytes& Fixed(double v) { return U32(uint32_t(int32_t(std::lround(v * 65536)))); }
    FilterBytes& Fixed8(double v) {
        const uint16_t u = uint16_t(int16_t(std::lround(v * 256)));
        return U8(u & 0xFF).U8(u >> 8);
    }
    FilterBytes& Float(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return U32(u);
    }
    // 0xAARRGGBB
    FilterBytes& Colour(uint32_t argb) { return U8(argb >> 16).U8(argb >> 8).U8(argb).U8(argb >> 24); }
    FilterBytes& Append(const FilterBytes& more) {
        b.insert(b.end(), more.b.begin(), more.b.end());
        return *this;
    }
};

// A list of one filter.
inline FilterBytes OneFilter(const FilterBytes& filter) {
    FilterBytes list;
    list.U8(1).Append(filter);
    return list;
}

// A list of one colour matrix filter, its 20 values row by row.
inline FilterBytes ColourMatrixList(const float (&m)[20]) {
    FilterBytes f;
    f.U8(6);
    for (float v : m) f.Float(v);
    return OneFilter(f);
}
