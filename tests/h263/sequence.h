// Camera-like RGBA test sequences for the video encoder: a textured,
// graded background with a little sensor noise, a region whose brightness
// drifts, and a patterned object that moves across it. Deterministic: the
// same (width, height, frame) always gives the same pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace videoseq {

inline uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Alpha, red, green, blue per pixel, rows from the top.
inline void MakeFrame(std::vector<uint8_t>& rgba, int width, int height, int frame) {
    rgba.resize(static_cast<size_t>(width) * height * 4);
    const int objX = (frame * 5) % (width + 40) - 40, objY = height / 3 + (frame * 3) % (height / 3 + 1);
    const int objSize = width / 6 + 8;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const uint32_t h = Hash(static_cast<uint32_t>(y * 65536 + x));
            // Texture: gradients plus fixed grain plus a coarse checker.
            int r = x * 200 / (width + 1) + static_cast<int>(h & 15);
            int g = y * 180 / (height + 1) + static_cast<int>(h >> 4 & 15) + (((x >> 4) ^ (y >> 4)) & 1) * 24;
            int b = 90 + static_cast<int>(h >> 8 & 31);
            // The right quarter brightens slowly, as under a passing cloud.
            if (x > width * 3 / 4) {
                const int lift = (frame % 40) * 2;
                r += lift, g += lift, b += lift;
            }
            // Sensor noise on a few pixels of every frame.
            const uint32_t n = Hash(static_cast<uint32_t>(frame * 7919 + y * 4099 + x));
            if ((n & 63) == 0) {
                const int d = static_cast<int>(n >> 8 & 7) - 3;
                r += d, g += d, b += d;
            }
            // The moving object: a striped square.
            if (x >= objX && x < objX + objSize && y >= objY && y < objY + objSize) {
                const int stripe = ((x - objX) / 3 + (y - objY) / 5) & 1;
                r = stripe ? 230 : 40;
                g = stripe ? 60 : 200;
                b = stripe ? 50 : 220;
            }
            uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = 255;
            p[1] = Clamp(r);
            p[2] = Clamp(g);
            p[3] = Clamp(b);
        }
    }
}

}  // namespace videoseq
