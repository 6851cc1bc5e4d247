// Paints, sampled at pixel centres unless said otherwise. Choices made here:
// - A gradient is a ramp of 1024 colours (ratio r at r / 255 of the way:
//   four entries a ratio step, so that steep stops stay within a level or
//   two of exact interpolation), built once per paint: interpolated between
//   stops unpremultiplied (in linear light for linear RGB gradients), then
//   put through the colour transform as a pixel of that colour would be,
//   then premultiplied.
// - Focal gradients keep the focal point inside the circle (|focal| at most
//   0.998) so that the ramp stays defined everywhere.
// - Unsmoothed bitmaps, and any bitmap drawn texel for texel (no scale, no
//   rotation), take the texel under the pixel's top-left corner: the
//   converters shift their fills half a pixel for that, and their movies
//   come out texel for texel. Smoothed bitmaps otherwise filter bilinearly
//   between texel centres at the pixel's centre. Clipped fills repeat their
//   edge texels outside, tiled fills wrap.
// - Bitmap texels are premultiplied and filtered so; a colour transform is
//   applied to the filtered colour unpremultiplied (as to a pixel of that
//   colour) and the result premultiplied again.
#include "paint.h"

#include <algorithm>
#include <cmath>

namespace tagwright::render {

Affine Compose(const Affine& first, const Affine& second) {
    return Affine{second.a * first.a + second.b * first.d, second.a * first.b + second.b * first.e,
                  second.a * first.c + second.b * first.f + second.c, second.d * first.a + second.e * first.d,
                  second.d * first.b + second.e * first.e, second.d * first.c + second.e * first.f + second.f};
}

Affine FromMatrix(const Matrix& m) {
    return Affine{m.sx / 65536.0, m.r1 / 65536.0, double(m.tx), m.r0 / 65536.0, m.sy / 65536.0, double(m.ty)};
}

bool Invert(const Affine& m, Affine* inverse) {
    const double det = m.a * m.e - m.b * m.d;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
    Affine r{m.e / det, -m.b / det, 0, -m.d / det, m.a / det, 0};
    r.c = -(r.a * m.c + r.b * m.f);
    r.f = -(r.d * m.c + r.e * m.f);
    if (!std::isfinite(r.a + r.b + r.c + r.d + r.e + r.f)) return false;
    *inverse = r;
    return true;
}

namespace {

constexpr double kTexelFar = 1e9;  // keeps texel coordinates within int

uint8_t Transformed(uint8_t v, int16_t mul, int16_t add) {
    return uint8_t(std::clamp((int(v) * mul >> 8) + add, 0, 255));
}

inline uint8_t Div255(uint32_t v) {
    return uint8_t((v + 128 + ((v + 128) >> 8)) >> 8);
}

bool IsIdentity(const ColorTransform* cx) {
    return !cx || (cx->aMul == 256 && cx->rMul == 256 && cx->gMul == 256 && cx->bMul == 256 && cx->aAdd == 0 &&
                   cx->rAdd == 0 && cx->gAdd == 0 && cx->bAdd == 0);
}

// Linear light of each 8-bit level.
const std::array<double, 256>& LinearLevels() {
    static const std::array<double, 256> levels = [] {
        std::array<double, 256> l{};
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            l[size_t(i)] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return l;
    }();
    return levels;
}

// sRGB levels (times 255) of linear light in 1/4096 steps: within a tenth
// of a level of the curve where it is steepest, near black.
constexpr int kLightSteps = 4096;
const std::array<float, kLightSteps + 1>& SrgbOfLight() {
    static const std::array<float, kLightSteps + 1> levels = [] {
        std::array<float, kLightSteps + 1> l{};
        for (int i = 0; i <= kLightSteps; ++i) {
            const double v = double(i) / kLightSteps;
            l[size_t(i)] = float(255 * (v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055));
        }
        return l;
    }();
    return levels;
}

double FromLinear(double v) {
    const std::array<float, kLightSteps + 1>& l = SrgbOfLight();
    const double at = std::clamp(v, 0.0, 1.0) * kLightSteps;
    const int i = std::min(int(at), kLightSteps - 1);
    return l[size_t(i)] + (l[size_t(i) + 1] - l[size_t(i)]) * (at - i);
}

Rgba Mix(Rgba a, Rgba b, double t, bool linearRgb) {
    auto ch = [&](uint8_t x, uint8_t y) {
        if (!linearRgb) return x + (y - x) * t;
        const std::array<double, 256>& l = LinearLevels();
        return FromLinear(l[x] + (l[y] - l[x]) * t);
    };
    auto byte = [](double v) { return uint8_t(std::clamp(v, 0.0, 255.0) + 0.5); };
    return Rgba{byte(a.a + (b.a - a.a) * t), byte(ch(a.r, b.r)), byte(ch(a.g, b.g)), byte(ch(a.b, b.b))};
}

// Position along the ramp, 0..255, after the spread.
inline int RampIndex(double t, Spread spread) {
    if (spread == Spread::Repeat) {
        t -= std::floor(t);
    } else if (spread == Spread::Reflect) {
        t = std::fabs(t);
        t -= 2 * std::floor(t / 2);
        if (t > 1) t = 2 - t;
    }
    if (!(t > 0)) return 0;
    if (t >= 1) return kRampSize - 1;
    return int(t * (kRampSize - 1) + 0.5);
}

inline int Wrap(int v, int n) {
    v %= n;
    return v < 0 ? v + n : v;
}

}  // namespace

Rgba ApplyColourTransform(Rgba c, const ColorTransform* cx) {
    if (!cx) return c;
    return Rgba{Transformed(c.a, cx->aMul, cx->aAdd), Transformed(c.r, cx->rMul, cx->rAdd),
                Transformed(c.g, cx->gMul, cx->gAdd), Transformed(c.b, cx->bMul, cx->bAdd)};
}

Rgba Premultiply(Rgba c) {
    return Rgba{c.a, Div255(uint32_t(c.r) * c.a), Div255(uint32_t(c.g) * c.a), Div255(uint32_t(c.b) * c.a)};
}

Paint Paint::None() {
    return Paint{};
}

Paint Paint::Solid(Rgba colour, const ColorTransform* cx) {
    Paint p;
    p.kind_ = Kind::Solid;
    p.solid_ = Premultiply(ApplyColourTransform(colour, cx));
    return p;
}

Paint Paint::Gradient(Kind kind, const GradientStops& stops, const Affine& toRaster, const ColorTransform* cx) {
    Paint p;
    if (stops.count < 1 || !Invert(toRaster, &p.inverse_)) return p;
    p.kind_ = kind;
    p.spread_ = stops.spread;
    p.focal_ = std::clamp(stops.focal, -0.998, 0.998);
    const int n = std::min(stops.count, 15);
    p.ramp_.resize(kRampSize);
    for (int i = 0, j = 0; i < kRampSize; ++i) {
        const double r = i * 255.0 / (kRampSize - 1);  // the ratio at this entry
        while (j < n && stops.ratios[size_t(j)] < r) ++j;
        Rgba c;
        if (j == 0)
            c = stops.colours[0];
        else if (j >= n)
            c = stops.colours[size_t(n - 1)];
        else {
            const int r0 = stops.ratios[size_t(j - 1)], r1 = stops.ratios[size_t(j)];
            c = r1 <= r0 ? stops.colours[size_t(j)]
                         : Mix(stops.colours[size_t(j - 1)], stops.colours[size_t(j)], (r - r0) / (r1 - r0), stops.linearRgb);
        }
        p.ramp_[size_t(i)] = Premultiply(ApplyColourTransform(c, cx));
    }
    return p;
}

Paint Paint::Bitmap(const BitmapSource& bitmap, const Affine& toRaster, bool tiled, bool smoothed,
                    const ColorTransform* cx) {
    Paint p;
    if (!bitmap.pixels || bitmap.width <= 0 || bitmap.height <= 0 || !Invert(toRaster, &p.inverse_)) return p;
    p.kind_ = Kind::Bitmap;
    p.bitmap_ = bitmap;
    p.tiled_ = tiled;
    constexpr double kExact = 1e-9;
    const bool texelForTexel = std::fabs(std::fabs(toRaster.a) - 1) < kExact && std::fabs(toRaster.b) < kExact &&
                               std::fabs(toRaster.d) < kExact && std::fabs(std::fabs(toRaster.e) - 1) < kExact;
    p.smoothed_ = smoothed && !texelForTexel;
    p.transformed_ = !IsIdentity(cx);
    if (cx) p.cx_ = *cx;
    return p;
}

void Paint::Row(int y, int x0, int x1, Rgba* out) const {
    switch (kind_) {
        case Kind::None:
            std::fill(out, out + (x1 - x0), Rgba{0, 0, 0, 0});
            return;
        case Kind::Solid:
            std::fill(out, out + (x1 - x0), solid_);
            return;
        case Kind::Bitmap:
            BitmapRow(y, x0, x1, out);
            return;
        default:
            GradientRow(y, x0, x1, out);
            return;
    }
}

void Paint::GradientRow(int y, int x0, int x1, Rgba* out) const {
    const Affine& m = inverse_;
    const int n = x1 - x0;
    // In units of the gradient square's half side.
    constexpr double kSquare = 16384;
    const double cy = y + 0.5;
    const double gx = (m.a * (x0 + 0.5) + m.b * cy + m.c) / kSquare, gy = (m.d * (x0 + 0.5) + m.e * cy + m.f) / kSquare;
    const double dx = m.a / kSquare, dy = m.d / kSquare;
    if (kind_ == Kind::Linear && spread_ == Spread::Pad) {
        // t = (gx + 1) / 2, in 1/65536 of a ramp step.
        constexpr double kUnit = (kRampSize - 1) * 65536.0;
        const double t0 = std::clamp((gx + 1) / 2 * kUnit, -1e15, 1e15), step = std::clamp(dx / 2 * kUnit, -1e15, 1e15);
        if (std::fabs(t0) < 1e12 && std::fabs(step * n) < 1e12) {
            int64_t t = int64_t(t0 + 32768), st = int64_t(step);
            for (int i = 0; i < n; ++i, t += st) out[i] = ramp_[size_t(std::clamp<int64_t>(t >> 16, 0, kRampSize - 1))];
            return;
        }
    }
    float px = float(gx), py = float(gy);
    const float sx = float(dx), sy = float(dy);
    switch (kind_) {
        case Kind::Linear:
            for (int i = 0; i < n; ++i) out[i] = ramp_[size_t(RampIndex((gx + i * dx + 1) / 2, spread_))];
            return;
        case Kind::Radial:
            for (int i = 0; i < n; ++i, px += sx, py += sy)
                out[i] = ramp_[size_t(RampIndex(std::sqrt(px * px + py * py), spread_))];
            return;
        default: {
            // The point lies at t of the way from the focal point to the
            // circle along the ray through it.
            const float f = float(focal_), inv = 1 / (1 - f * f);
            for (int i = 0; i < n; ++i, px += sx, py += sy) {
                const float ex = px - f;
                const float t = (f * ex + std::sqrt(f * f * ex * ex + (1 - f * f) * (ex * ex + py * py))) * inv;
                out[i] = ramp_[size_t(RampIndex(t, spread_))];
            }
            return;
        }
    }
}

Rgba Paint::Texel(int u, int v) const {
    return bitmap_.pixels[size_t(v) * size_t(bitmap_.width) + size_t(u)];
}

Rgba Paint::Transform(Rgba p) const {
    if (!transformed_) return p;
    if (p.a != 0) {
        auto un = [&](uint8_t c) { return uint8_t(std::min(255, (c * 255 + p.a / 2) / p.a)); };
        p = Rgba{p.a, un(p.r), un(p.g), un(p.b)};
    }
    return Premultiply(ApplyColourTransform(p, &cx_));
}

// The texels on either side of t (in texels from the first centre) among n,
// and the weight of the second in 256ths.
uint32_t Paint::Between(double t, int n, int* first, int* second) const {
    t = std::clamp(t, -kTexelFar, kTexelFar);
    const double ft = std::floor(t);
    const int i = int(ft);
    *first = tiled_ ? Wrap(i, n) : std::clamp(i, 0, n - 1);
    *second = tiled_ ? Wrap(i + 1, n) : std::clamp(i + 1, 0, n - 1);
    return uint32_t((t - ft) * 256);
}

// A stretched picture, not rotated: the two texel rows and their weight are
// the row's, found once; each pixel works out only its columns (the same
// sums as the general case, whose terms in b and d are zero here).
void Paint::SmoothedScaledRow(int y, int x0, int x1, Rgba* out) const {
    const Affine& m = inverse_;
    const int w = bitmap_.width, h = bitmap_.height;
    int v0 = 0, v1 = 0;
    const uint32_t wv = Between(m.e * (y + 0.5) + m.f - 0.5, h, &v0, &v1);
    const Rgba* row0 = bitmap_.pixels + size_t(v0) * size_t(w);
    const Rgba* row1 = bitmap_.pixels + size_t(v1) * size_t(w);
    for (int x = x0; x < x1; ++x) {
        int u0 = 0, u1 = 0;
        const uint32_t wu = Between(m.a * (x + 0.5) + m.c - 0.5, w, &u0, &u1);
        const Rgba p00 = row0[u0], p10 = row0[u1], p01 = row1[u0], p11 = row1[u1];
        const uint32_t w00 = (256 - wu) * (256 - wv), w10 = wu * (256 - wv), w01 = (256 - wu) * wv, w11 = wu * wv;
        auto ch = [&](uint8_t Rgba::*c) {
            return uint8_t((p00.*c * w00 + p10.*c * w10 + p01.*c * w01 + p11.*c * w11 + 32768) >> 16);
        };
        const Rgba p{ch(&Rgba::a), ch(&Rgba::r), ch(&Rgba::g), ch(&Rgba::b)};
        out[x - x0] = transformed_ ? Transform(p) : p;
    }
}

// The row of texels and the column under pixel x0 when a clipped bitmap is
// drawn texel for texel along its rows, unrotated and untransformed.
bool Paint::TexelForTexel(int y, int x0, const Rgba** row, int64_t* first) const {
    const Affine& m = inverse_;
    if (kind_ != Kind::Bitmap || smoothed_ || m.b != 0 || m.d != 0 || transformed_ || m.a != 1 || tiled_)
        return false;
    const double v = std::clamp(m.e * (y + 1e-6) + m.f, -kTexelFar, kTexelFar);
    const int iv = std::clamp(int(std::floor(v)), 0, bitmap_.height - 1);
    *row = bitmap_.pixels + size_t(iv) * size_t(bitmap_.width);
    *first = int64_t(std::floor(std::clamp(x0 + 1e-6 + m.c, -kTexelFar, kTexelFar)));
    return true;
}

const Rgba* Paint::Texels(int y, int x0, int x1) const {
    const Rgba* row = nullptr;
    int64_t first = 0;
    if (!TexelForTexel(y, x0, &row, &first) || first < 0 || first + (x1 - x0) > bitmap_.width) return nullptr;
    return row + first;
}

void Paint::BitmapRow(int y, int x0, int x1, Rgba* out) const {
    const Affine& m = inverse_;
    const int w = bitmap_.width, h = bitmap_.height;
    const Rgba* src = nullptr;
    int64_t first = 0;
    if (TexelForTexel(y, x0, &src, &first)) {
        // A run of the row, its ends clamped.
        const int64_t n = x1 - x0, inFrom = std::clamp<int64_t>(-first, 0, n), inTo = std::clamp<int64_t>(w - first, inFrom, n);
        std::fill(out, out + inFrom, src[0]);
        if (inTo > inFrom) std::copy(src + first + inFrom, src + first + inTo, out + inFrom);
        std::fill(out + inTo, out + n, src[w - 1]);
        return;
    }
    if (!smoothed_ && m.b == 0 && m.d == 0 && !transformed_) {
        // Not rotated: one texel row, columns stepping along it.
        const double v = std::clamp(m.e * (y + 1e-6) + m.f, -kTexelFar, kTexelFar);
        int iv = int(std::floor(v));
        iv = tiled_ ? Wrap(iv, h) : std::clamp(iv, 0, h - 1);
        src = bitmap_.pixels + size_t(iv) * size_t(w);
        for (int x = x0; x < x1; ++x) {
            const double u = std::clamp(m.a * (x + 1e-6) + m.c, -kTexelFar, kTexelFar);
            const int iu = int(std::floor(u));
            out[x - x0] = src[tiled_ ? Wrap(iu, w) : std::clamp(iu, 0, w - 1)];
        }
        return;
    }
    if (!smoothed_) {
        // The nudge keeps exact texel boundaries from rounding down.
        const double cy = y + 1e-6;
        for (int x = x0; x < x1; ++x) {
            const double cxp = x + 1e-6;
            const double u = std::clamp(m.a * cxp + m.b * cy + m.c, -kTexelFar, kTexelFar);
            const double v = std::clamp(m.d * cxp + m.e * cy + m.f, -kTexelFar, kTexelFar);
            int iu = int(std::floor(u)), iv = int(std::floor(v));
            iu = tiled_ ? Wrap(iu, w) : std::clamp(iu, 0, w - 1);
            iv = tiled_ ? Wrap(iv, h) : std::clamp(iv, 0, h - 1);
            out[x - x0] = Transform(Texel(iu, iv));
        }
        return;
    }
    const double cy = y + 0.5;
    if (m.b == 0 && m.d == 0) {
        SmoothedScaledRow(y, x0, x1, out);
        return;
    }
    for (int x = x0; x < x1; ++x) {
        const double cxp = x + 0.5;
        const double u = std::clamp(m.a * cxp + m.b * cy + m.c - 0.5, -kTexelFar, kTexelFar);
        const double v = std::clamp(m.d * cxp + m.e * cy + m.f - 0.5, -kTexelFar, kTexelFar);
        const double fu = std::floor(u), fv = std::floor(v);
        const uint32_t wu = uint32_t((u - fu) * 256), wv = uint32_t((v - fv) * 256);
        int u0 = int(fu), v0 = int(fv), u1 = u0 + 1, v1 = v0 + 1;
        if (tiled_) {
            u0 = Wrap(u0, w), u1 = Wrap(u1, w), v0 = Wrap(v0, h), v1 = Wrap(v1, h);
        } else {
            u0 = std::clamp(u0, 0, w - 1), u1 = std::clamp(u1, 0, w - 1);
            v0 = std::clamp(v0, 0, h - 1), v1 = std::clamp(v1, 0, h - 1);
        }
        const Rgba p00 = Texel(u0, v0), p10 = Texel(u1, v0), p01 = Texel(u0, v1), p11 = Texel(u1, v1);
        const uint32_t w00 = (256 - wu) * (256 - wv), w10 = wu * (256 - wv), w01 = (256 - wu) * wv, w11 = wu * wv;
        auto ch = [&](uint8_t Rgba::*c) {
            return uint8_t((p00.*c * w00 + p10.*c * w10 + p01.*c * w01 + p11.*c * w11 + 32768) >> 16);
        };
        out[x - x0] = Transform(Rgba{ch(&Rgba::a), ch(&Rgba::r), ch(&Rgba::g), ch(&Rgba::b)});
    }
}

}  // namespace tagwright::render
