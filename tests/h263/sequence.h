// Camera-like RGBA test sequences for the video encoder. MakeFrame: a
// textured, graded background with a little sensor noise, a region whose
// brightness drifts, and a patterned object that moves across it.
// MakePanFrame: a camera panning across a textured scene at a fraction of a
// pixel per frame, with an object moving the other way. Deterministic: the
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

// The scene MakePanFrame pans across: smooth value noise of several scales,
// a brick pattern's mortar lines and fine grain, 3 bytes (R, G, B) a pixel.
struct PanScene {
    static constexpr int kWidth = 1536, kHeight = 768;
    std::vector<uint8_t> rgb;

    PanScene() : rgb(static_cast<size_t>(kWidth) * kHeight * 3) {
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                int n[3] = {0, 0, 0};
                for (int k = 0; k < 3; k++)
                    for (int scale = 64, amp = 64; scale >= 4; scale /= 2, amp /= 2)
                        n[k] += amp * Noise(x, y, scale, static_cast<uint32_t>(k * 7 + scale)) / 256;
                const bool mortar = y % 24 < 2 || (x + (y / 24 % 2) * 24) % 48 < 2;
                const int grain = static_cast<int>(Hash(static_cast<uint32_t>(y * kWidth + x) ^ 0x5bd1e995U) & 7);
                uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
                p[0] = Clamp(mortar ? 60 : 40 + n[0] + grain);
                p[1] = Clamp(mortar ? 55 : 30 + n[1] + n[0] / 3 + grain);
                p[2] = Clamp(mortar ? 50 : 20 + n[2] / 2 + grain);
            }
    }

private:
    // Value noise: hashed lattice values 0..255 every `scale` pixels,
    // blended bilinearly.
    static int Noise(int x, int y, int scale, uint32_t seed) {
        const int gx = x / scale, gy = y / scale, fx = x % scale * 256 / scale, fy = y % scale * 256 / scale;
        auto at = [&](int i, int j) {
            return static_cast<int>(Hash(static_cast<uint32_t>(j * 4099 + i) * 2654435761U ^ seed * 97) & 255);
        };
        const int top = at(gx, gy) * (256 - fx) + at(gx + 1, gy) * fx;
        const int bottom = at(gx, gy + 1) * (256 - fx) + at(gx + 1, gy + 1) * fx;
        return (top * (256 - fy) + bottom * fy) >> 16;
    }
};

// A camera pan: the view moves 1.75 pixels right and 0.375 down per frame
// over the scene (sampled bilinearly, so most frames sit between pixels),
// while a striped disc moves 3.25 pixels left and 1.5 up or down per frame,
// with a little sensor noise. Frames up to 300 stay inside the scene for
// sizes up to 640 x 480; the disc needs a height of at least 32.
inline void MakePanFrame(std::vector<uint8_t>& rgba, int width, int height, int frame) {
    static const PanScene scene;
    rgba.resize(static_cast<size_t>(width) * height * 4);
    // Positions in 1/256 pixel.
    const int camX = frame * 448, camY = frame * 96;
    const int radius = height / 8 + 8, span = width + 2 * radius;
    const int objX = (width + radius) * 256 - frame * 832 % (span * 256);
    const int bounce = frame * 384 % ((height - 2 * radius) * 512);
    const int objY = radius * 256 + (bounce < (height - 2 * radius) * 256 ? bounce : (height - 2 * radius) * 512 - bounce);
    for (int y = 0; y < height; y++) {
        const int sy = y * 256 + camY, ty = sy >> 8, fy = sy & 255;
        for (int x = 0; x < width; x++) {
            const int sx = x * 256 + camX, tx = sx >> 8, fx = sx & 255;
            const int tx1 = tx + 1 < PanScene::kWidth ? tx + 1 : tx, ty1 = ty + 1 < PanScene::kHeight ? ty + 1 : ty;
            const uint8_t* a = &scene.rgb[(static_cast<size_t>(ty % PanScene::kHeight) * PanScene::kWidth + tx % PanScene::kWidth) * 3];
            const uint8_t* b = &scene.rgb[(static_cast<size_t>(ty % PanScene::kHeight) * PanScene::kWidth + tx1 % PanScene::kWidth) * 3];
            const uint8_t* c = &scene.rgb[(static_cast<size_t>(ty1 % PanScene::kHeight) * PanScene::kWidth + tx % PanScene::kWidth) * 3];
            const uint8_t* d = &scene.rgb[(static_cast<size_t>(ty1 % PanScene::kHeight) * PanScene::kWidth + tx1 % PanScene::kWidth) * 3];
            int v[3];
            for (int k = 0; k < 3; k++)
                v[k] = ((a[k] * (256 - fx) + b[k] * fx) * (256 - fy) + (c[k] * (256 - fx) + d[k] * fx) * fy + 32768) >> 16;
            const int ox = x * 256 - objX, oy = y * 256 - objY;
            const long long r2 = static_cast<long long>(ox) * ox + static_cast<long long>(oy) * oy;
            if (r2 < static_cast<long long>(radius) * radius * 65536) {
                const int stripe = ((ox + oy / 2 + (1 << 20)) >> 11) & 1;
                const int shade = (oy >> 8) + radius;
                v[0] = stripe ? 220 : 40 + shade;
                v[1] = stripe ? 70 + shade / 2 : 190;
                v[2] = stripe ? 60 : 210 - shade / 2;
            }
            const uint32_t n = Hash(static_cast<uint32_t>(frame * 7919 + y * 4099 + x));
            if ((n & 31) == 0) {
                const int e = static_cast<int>(n >> 8 & 7) - 3;
                v[0] += e, v[1] += e, v[2] += e;
            }
            uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = 255;
            p[1] = Clamp(v[0]);
            p[2] = Clamp(v[1]);
            p[3] = Clamp(v[2]);
        }
    }
}

}  // namespace videoseq
