// Blend modes on premultiplied colour, in 0..255 integers. The separable
// modes follow one rule: the blended colour B(s, d) where both are drawn,
// the source alone where the destination is empty and the destination alone
// where the source is empty:
//   out = B + s * (1 - da) + d * (1 - sa),  outA = sa + da - sa * da,
// with B written for premultiplied values (so B <= sa * da). The others act
// on the destination (invert, alpha, erase) or add and subtract channels.
#include "blend.h"

#include <algorithm>
#include <cstdint>

namespace tagwright::render {
namespace {

inline int Mul(int a, int b) {
    const int v = a * b + 128;
    return (v + (v >> 8)) >> 8;
}

inline uint8_t Clamp(int v, int top) {
    return uint8_t(std::clamp(v, 0, top));
}

// B(s, d) of a separable mode for one channel, premultiplied.
int Mixed(int mode, int s, int sa, int d, int da) {
    switch (BlendMode(mode)) {
        case BlendMode::Multiply:
            return Mul(s, d);
        case BlendMode::Screen:
            // s*da + d*sa - s*d: screen of the straight colours, scaled by both alphas.
            return Mul(s, da) + Mul(d, sa) - Mul(s, d);
        case BlendMode::Lighten:
            return std::max(Mul(s, da), Mul(d, sa));
        case BlendMode::Darken:
            return std::min(Mul(s, da), Mul(d, sa));
        case BlendMode::Difference:
            return std::abs(Mul(s, da) - Mul(d, sa));
        case BlendMode::Overlay:
            // Hard light with source and destination exchanged.
            std::swap(s, d), std::swap(sa, da);
            [[fallthrough]];
        case BlendMode::Hardlight:
            if (2 * s <= sa) return Mul(2 * s, d);
            return Mul(sa, da) - Mul(2 * (da - d), sa - s);
        default:
            return 0;
    }
}

}  // namespace

Rgba Blend(Rgba d, Rgba s, int mode) {
    if (!(s.a | s.r | s.g | s.b)) return d;
    const int sa = s.a, da = d.a;
    switch (mode) {
        case 3: case 4: case 5: case 6: case 7: case 13: case 14: {
            const int a = sa + da - Mul(sa, da);
            auto channel = [&](int sc, int dc) {
                return Clamp(Mixed(mode, sc, sa, dc, da) + Mul(sc, 255 - da) + Mul(dc, 255 - sa), a);
            };
            return Rgba{uint8_t(a), channel(s.r, d.r), channel(s.g, d.g), channel(s.b, d.b)};
        }
        case 8: {
            const int a = std::min(255, sa + da);
            return Rgba{uint8_t(a), Clamp(s.r + d.r, a), Clamp(s.g + d.g, a), Clamp(s.b + d.b, a)};
        }
        case 9: {
            // The source taken from the destination's colour; what is
            // below keeps its coverage, the source adds its own.
            const int a = sa + da - Mul(sa, da);
            return Rgba{uint8_t(a), Clamp(d.r - s.r, a), Clamp(d.g - s.g, a), Clamp(d.b - s.b, a)};
        }
        case 10: {
            // The destination's colour inverted where the source covers it
            // (the source's colour does not count); alpha stays.
            auto channel = [&](int dc) { return Clamp(Mul(dc, 255 - sa) + Mul(da - dc, sa), da); };
            return Rgba{d.a, channel(d.r), channel(d.g), channel(d.b)};
        }
        case 11:
            // The destination keeps as much of itself as the source's alpha.
            return Rgba{uint8_t(Mul(d.a, sa)), uint8_t(Mul(d.r, sa)), uint8_t(Mul(d.g, sa)), uint8_t(Mul(d.b, sa))};
        case 12: {
            const int keep = 255 - sa;
            return Rgba{uint8_t(Mul(d.a, keep)), uint8_t(Mul(d.r, keep)), uint8_t(Mul(d.g, keep)), uint8_t(Mul(d.b, keep))};
        }
        default: {
            // Normal and layer: source over destination.
            const int keep = 255 - sa;
            return Rgba{uint8_t(sa + Mul(da, keep)), Clamp(s.r + Mul(d.r, keep), 255), Clamp(s.g + Mul(d.g, keep), 255),
                        Clamp(s.b + Mul(d.b, keep), 255)};
        }
    }
}

void BlendRun(Rgba* d, const Rgba* s, size_t n, int mode) {
    for (size_t i = 0; i < n; ++i) d[i] = Blend(d[i], s[i], mode);
}

}  // namespace tagwright::render
