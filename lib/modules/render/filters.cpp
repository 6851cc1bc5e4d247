// Filters on premultiplied layers. How they are computed, as players do:
// - Blurs are box blurs repeated once per pass (the filter's quality), along
//   x then along y, each pass rounded to bytes. A box w pixels wide covers
//   w/2 either side of the pixel's centre, so the two end pixels of a
//   fractional width weigh the fraction; 1 pixel or less leaves the axis.
// - Shadows and glows blur the object's alpha (its complement for the inner
//   kinds), move it by the offset, multiply it by the strength and colour it;
//   bevels take the difference of the blurred alpha moved by the offset
//   either way: where it falls, the highlight, where it rises, the shadow.
//   Gradient kinds look the result up in a ramp of 256 colours instead.
// - Blur and offsets scale with the placement; offsets round to whole pixels.
// - Colour matrices and convolutions work on straight (not premultiplied)
//   colour and leave the drawn area as it is; a convolution kernel wider or
//   taller than 15 leaves the layer as it is.
#include "filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "paint.h"

namespace tagwright::render {
namespace {

// Widest box and most passes drawn, so a hostile filter costs bounded time.
constexpr double kMaxBox = 255 * 4;
constexpr int kMaxPasses = 15;
// Widest convolution kernel drawn, as players limit it; so a pixel costs at
// most 225 products a channel.
constexpr int kMaxKernel = 15;

struct Box {
    int n;         // whole pixels each side of the centre
    uint32_t edge; // weight of the pixel beyond them, in 1/256
    float scale;   // 1 / the total weight
};

Box MakeBox(double width) {
    const double half = std::clamp(width, 1.0, kMaxBox) / 2;
    int n = int(std::floor(half - 0.5));
    uint32_t edge = uint32_t(std::lround((half - 0.5 - n) * 256));
    if (edge >= 256) ++n, edge = 0;
    const uint32_t total = uint32_t(2 * n + 1) * 256 + 2 * edge;
    return Box{n, edge, 1.0f / float(total)};
}

// The weighted sum is below 2^28 (255 * the widest total), so a float holds
// it within a part in 2^24 and rounds to the same byte.
inline uint8_t Weigh(uint32_t v, const Box& b) {
    return uint8_t(std::min(255.0f, float(v) * b.scale + 0.5f));
}

template <int C>
void BlurRows(uint8_t* data, int width, int height, const Box& b) {
    const size_t pad = size_t(b.n) + 1;
    std::vector<uint8_t> line((size_t(width) + 2 * pad) * C, 0);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = data + size_t(y) * size_t(width) * C;
        std::memcpy(line.data() + pad * C, row, size_t(width) * C);
        uint32_t sum[C] = {};
        for (size_t i = 1; i <= size_t(2 * b.n + 1); ++i)
            for (int k = 0; k < C; ++k) sum[k] += line[i * C + size_t(k)];
        for (size_t x = 0; x < size_t(width); ++x) {
            const uint8_t* lo = &line[x * C];
            const uint8_t* hi = &line[(x + 2 * pad) * C];
            const uint8_t* leaving = &line[(x + 1) * C];
            for (int k = 0; k < C; ++k) {
                row[x * C + size_t(k)] = Weigh(sum[k] * 256 + b.edge * (uint32_t(lo[k]) + hi[k]), b);
                sum[k] += uint32_t(hi[k]) - leaving[k];
            }
        }
    }
}

void BlurColumns(uint8_t* data, int width, int height, int channels, const Box& b) {
    const size_t span = size_t(width) * size_t(channels);
    const std::vector<uint8_t> zero(span, 0);
    std::vector<uint8_t> source(data, data + span * size_t(height));
    auto row = [&](int y) { return y < 0 || y >= height ? zero.data() : source.data() + size_t(y) * span; };
    std::vector<uint32_t> sum(span, 0);
    for (int y = -b.n; y <= b.n; ++y) {
        const uint8_t* r = row(y);
        for (size_t i = 0; i < span; ++i) sum[i] += r[i];
    }
    for (int y = 0; y < height; ++y) {
        const uint8_t *lo = row(y - b.n - 1), *hi = row(y + b.n + 1), *first = row(y - b.n);
        uint8_t* out = data + size_t(y) * span;
        for (size_t i = 0; i < span; ++i) {
            out[i] = Weigh(sum[i] * 256 + b.edge * (uint32_t(lo[i]) + hi[i]), b);
            sum[i] += uint32_t(hi[i]) - first[i];
        }
    }
}

// The object's alpha, one byte a pixel.
std::vector<uint8_t> AlphaOf(const FilterImage& image, bool complement) {
    std::vector<uint8_t> a(image.pixels.size());
    for (size_t i = 0; i < a.size(); ++i) a[i] = complement ? 255 - image.pixels[i].a : image.pixels[i].a;
    return a;
}

// plane moved by (dx, dy); what comes in from beyond is `fill`.
std::vector<uint8_t> Moved(const std::vector<uint8_t>& plane, int width, int height, int dx, int dy, uint8_t fill) {
    if (!dx && !dy) return plane;
    std::vector<uint8_t> out(plane.size(), fill);
    for (int y = 0; y < height; ++y) {
        const int sy = y - dy;
        if (sy < 0 || sy >= height) continue;
        const int x0 = std::max(0, dx), x1 = std::min(width, width + dx);
        if (x1 > x0)
            std::memcpy(&out[size_t(y) * size_t(width) + size_t(x0)], &plane[size_t(sy) * size_t(width) + size_t(x0 - dx)],
                        size_t(x1 - x0));
    }
    return out;
}

struct Offset {
    int dx, dy;
};

Offset OffsetOf(const SwfFilter& f, FilterScale scale) {
    const double d = std::clamp(f.distance, -kMaxBox, kMaxBox);
    const double dx = std::cos(f.angle) * d * scale.x, dy = std::sin(f.angle) * d * scale.y;
    if (!std::isfinite(dx) || !std::isfinite(dy)) return Offset{0, 0};
    return Offset{int(std::lround(dx)), int(std::lround(dy))};
}

int PassesOf(const SwfFilter& f) {
    return std::clamp(f.passes, 0, kMaxPasses);
}

double BoxOf(double blur, double scale) {
    const double b = blur * scale;
    return std::isfinite(b) ? std::clamp(b, 0.0, kMaxBox) : 0.0;
}

// Strength in 1/256, bounded so that products stay in 32 bits.
uint32_t StrengthOf(const SwfFilter& f) {
    return uint32_t(std::lround(std::clamp(std::isfinite(f.strength) ? f.strength : 0.0, 0.0, 255.0) * 256));
}

inline uint8_t Strong(uint32_t v, uint32_t strength) {
    return uint8_t(std::min<uint32_t>(255, (v * strength + 128) >> 8));
}

inline uint32_t Div255(uint32_t v) {
    return (v + 128 + ((v + 128) >> 8)) >> 8;
}

inline Rgba Scaled(Rgba p, uint32_t k) {
    return Rgba{uint8_t(Div255(p.a * k)), uint8_t(Div255(p.r * k)), uint8_t(Div255(p.g * k)), uint8_t(Div255(p.b * k))};
}

inline Rgba Over(Rgba top, Rgba below) {
    const uint32_t keep = 255 - top.a;
    return Rgba{uint8_t(top.a + Div255(below.a * keep)), uint8_t(std::min<uint32_t>(255, top.r + Div255(below.r * keep))),
                uint8_t(std::min<uint32_t>(255, top.g + Div255(below.g * keep))),
                uint8_t(std::min<uint32_t>(255, top.b + Div255(below.b * keep)))};
}

// How an effect (shadow, glow, bevel) and the object make the result.
enum class Place { Outer, Inner, Full };

// effect holds premultiplied pixels of the effect alone. Knocked out, the
// effect shows only where the object is not (outer) or is (inner) and the
// object goes; hidden (no composite source), the object goes and the
// effect stays whole, an inner one still within the object.
void Composite(FilterImage& image, const std::vector<Rgba>& effect, Place place, bool knockout, bool hidden) {
    for (size_t i = 0; i < effect.size(); ++i) {
        const Rgba src = image.pixels[i];
        Rgba& out = image.pixels[i];
        switch (place) {
            case Place::Outer:
                out = knockout ? Scaled(effect[i], 255 - src.a) : hidden ? effect[i] : Over(src, effect[i]);
                break;
            case Place::Inner: {
                const Rgba e = Scaled(effect[i], src.a);
                out = knockout || hidden ? e : Over(e, src);
                break;
            }
            case Place::Full:
                out = knockout ? Scaled(effect[i], 255 - src.a) : hidden ? effect[i] : Over(effect[i], src);
                break;
        }
    }
}

// 256 premultiplied colours between the filter's stops.
std::array<Rgba, 256> Ramp(const SwfFilter& f) {
    std::array<Rgba, 256> ramp{};
    const int n = std::clamp(f.colourCount, 0, int(SWF_FILTER_MAX_COLOURS));
    if (n == 0) return ramp;
    for (int i = 0; i < 256; ++i) {
        int k = 0;
        while (k < n && f.ratios[k] < i) ++k;
        Rgba c;
        if (k == 0) {
            c = f.colours[0];
        } else if (k == n) {
            c = f.colours[n - 1];
        } else {
            const int r0 = f.ratios[k - 1], r1 = f.ratios[k];
            const int t = r1 > r0 ? (i - r0) * 256 / (r1 - r0) : 256;
            const Rgba a = f.colours[k - 1], b = f.colours[k];
            auto mix = [&](uint8_t u, uint8_t v) { return uint8_t((u * (256 - t) + v * t + 128) >> 8); };
            c = Rgba{mix(a.a, b.a), mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
        }
        ramp[size_t(i)] = Premultiply(c);
    }
    return ramp;
}

void Blurred(std::vector<uint8_t>& plane, int width, int height, const SwfFilter& f, FilterScale scale) {
    BoxBlur(plane.data(), width, height, 1, BoxOf(f.blurX, scale.x), BoxOf(f.blurY, scale.y), PassesOf(f));
}

void ShadowOrGlow(const SwfFilter& f, FilterScale scale, FilterImage& image, bool gradient) {
    const int w = image.width, h = image.height;
    std::vector<uint8_t> a = AlphaOf(image, f.inner);
    Blurred(a, w, h, f, scale);
    const Offset o = f.kind == SWF_FILTER_GLOW ? Offset{0, 0} : OffsetOf(f, scale);
    // Beyond the image an inner shadow sees the outside: full complement.
    a = Moved(a, w, h, o.dx, o.dy, f.inner ? 255 : 0);
    const uint32_t strength = StrengthOf(f);
    const Rgba colour = Premultiply(f.colour);
    const std::array<Rgba, 256> ramp = gradient ? Ramp(f) : std::array<Rgba, 256>{};
    std::vector<Rgba> effect(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        const uint8_t v = Strong(a[i], strength);
        effect[i] = gradient ? ramp[v] : Scaled(colour, v);
    }
    const Place place = f.inner ? Place::Inner : f.onTop && gradient ? Place::Full : Place::Outer;
    Composite(image, effect, place, f.knockout, !f.compositeSource);
}

void Bevel(const SwfFilter& f, FilterScale scale, FilterImage& image, bool gradient) {
    const int w = image.width, h = image.height;
    std::vector<uint8_t> a = AlphaOf(image, false);
    Blurred(a, w, h, f, scale);
    const Offset o = OffsetOf(f, scale);
    const std::vector<uint8_t> lit = Moved(a, w, h, -o.dx, -o.dy, 0), dark = Moved(a, w, h, o.dx, o.dy, 0);
    const uint32_t strength = StrengthOf(f);
    const Rgba highlight = Premultiply(f.highlight), shadow = Premultiply(f.colour);
    const std::array<Rgba, 256> ramp = gradient ? Ramp(f) : std::array<Rgba, 256>{};
    std::vector<Rgba> effect(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = int(lit[i]) - int(dark[i]);
        const uint8_t v = Strong(uint32_t(std::abs(d)), strength);
        if (gradient) {
            // The highlight towards ratio 0, the shadow towards 255.
            effect[i] = ramp[size_t(std::clamp(128 + (d > 0 ? -int(v) : int(v)) / 2, 0, 255))];
        } else {
            effect[i] = d > 0 ? Scaled(highlight, v) : d < 0 ? Scaled(shadow, v) : Rgba{0, 0, 0, 0};
        }
    }
    const Place place = f.onTop ? Place::Full : f.inner ? Place::Inner : Place::Outer;
    Composite(image, effect, place, f.knockout, !f.compositeSource);
}

Rgba Straight(Rgba p) {
    if (p.a == 0) return Rgba{0, 0, 0, 0};
    auto un = [&](uint8_t v) { return uint8_t(std::min(255, (v * 255 + p.a / 2) / p.a)); };
    return Rgba{p.a, un(p.r), un(p.g), un(p.b)};
}

inline uint8_t ToByte(float v) {
    if (!(v > 0)) return 0;
    return v >= 255 ? 255 : uint8_t(std::lround(v));
}

void ColourMatrix(const SwfFilter& f, FilterImage& image) {
    const float* m = f.colourMatrix;
    for (Rgba& p : image.pixels) {
        const Rgba s = Straight(p);
        const float in[4] = {float(s.r), float(s.g), float(s.b), float(s.a)};
        float out[4];
        for (int r = 0; r < 4; ++r)
            out[r] = m[r * 5] * in[0] + m[r * 5 + 1] * in[1] + m[r * 5 + 2] * in[2] + m[r * 5 + 3] * in[3] + m[r * 5 + 4];
        p = Premultiply(Rgba{ToByte(out[3]), ToByte(out[0]), ToByte(out[1]), ToByte(out[2])});
    }
}

void Convolution(const SwfFilter& f, FilterImage& image) {
    const int mx = f.matrixX, my = f.matrixY, w = image.width, h = image.height;
    if (mx <= 0 || my <= 0 || mx > kMaxKernel || my > kMaxKernel || !f.matrix) return;
    std::vector<Rgba> straight(image.pixels.size());
    for (size_t i = 0; i < straight.size(); ++i) straight[i] = Straight(image.pixels[i]);
    const float divisor = f.divisor == 0 || !std::isfinite(f.divisor) ? 1.0f : f.divisor;
    const Rgba outside = f.defaultColour;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < my; ++j) {
                for (int i = 0; i < mx; ++i) {
                    int sx = x + i - mx / 2, sy = y + j - my / 2;
                    Rgba p;
                    if (sx >= 0 && sx < w && sy >= 0 && sy < h) {
                        p = straight[size_t(sy) * size_t(w) + size_t(sx)];
                    } else if (f.clamp) {
                        sx = std::clamp(sx, 0, w - 1), sy = std::clamp(sy, 0, h - 1);
                        p = straight[size_t(sy) * size_t(w) + size_t(sx)];
                    } else {
                        p = outside;
                    }
                    const float k = f.matrix[j * mx + i];
                    sum[0] += k * p.r, sum[1] += k * p.g, sum[2] += k * p.b, sum[3] += k * p.a;
                }
            }
            const Rgba own = straight[size_t(y) * size_t(w) + size_t(x)];
            auto channel = [&](float v) { return ToByte(v / divisor + f.bias); };
            const uint8_t a = f.preserveAlpha ? own.a : channel(sum[3]);
            image.pixels[size_t(y) * size_t(w) + size_t(x)] =
                Premultiply(Rgba{a, channel(sum[0]), channel(sum[1]), channel(sum[2])});
        }
    }
}

PixelRect DrawnArea(const Rgba* layer, int width, int height) {
    PixelRect r{width, height, 0, 0};
    for (int y = 0; y < height; ++y) {
        const Rgba* row = layer + size_t(y) * size_t(width);
        int x0 = 0;
        while (x0 < width && !(row[x0].a | row[x0].r | row[x0].g | row[x0].b)) ++x0;
        if (x0 == width) continue;
        int x1 = width;
        while (!(row[x1 - 1].a | row[x1 - 1].r | row[x1 - 1].g | row[x1 - 1].b)) --x1;
        r.x0 = std::min(r.x0, x0), r.x1 = std::max(r.x1, x1);
        r.y0 = std::min(r.y0, y), r.y1 = y + 1;
    }
    return r;
}

}  // namespace

void BoxBlur(uint8_t* data, int width, int height, int channels, double boxX, double boxY, int passes) {
    if (width <= 0 || height <= 0) return;
    const Box bx = MakeBox(boxX), by = MakeBox(boxY);
    const bool alongX = bx.n > 0 || bx.edge > 0, alongY = by.n > 0 || by.edge > 0;
    for (int p = 0; p < std::clamp(passes, 0, kMaxPasses); ++p) {
        if (alongX) {
            if (channels == 4)
                BlurRows<4>(data, width, height, bx);
            else
                BlurRows<1>(data, width, height, bx);
        }
        if (alongY) BlurColumns(data, width, height, channels, by);
    }
}

PixelRect FilterReach(const SwfFilter& f, FilterScale scale) {
    switch (f.kind) {
        case SWF_FILTER_COLORMATRIX:
        case SWF_FILTER_CONVOLUTION:
            return PixelRect{0, 0, 0, 0};
        default:
            break;
    }
    const int passes = PassesOf(f);
    const int rx = int(std::ceil(BoxOf(f.blurX, scale.x) / 2)) * passes;
    const int ry = int(std::ceil(BoxOf(f.blurY, scale.y) / 2)) * passes;
    const Offset o = f.kind == SWF_FILTER_BLUR || f.kind == SWF_FILTER_GLOW ? Offset{0, 0} : OffsetOf(f, scale);
    const int ox = std::abs(o.dx), oy = std::abs(o.dy);
    // The bevel kinds move their alpha both ways; a shadow only one.
    const bool both = f.kind == SWF_FILTER_BEVEL || f.kind == SWF_FILTER_GRADIENTBEVEL;
    return PixelRect{rx + (both || o.dx < 0 ? ox : 0), ry + (both || o.dy < 0 ? oy : 0), rx + (both || o.dx > 0 ? ox : 0),
                     ry + (both || o.dy > 0 ? oy : 0)};
}

void ApplyFilter(const SwfFilter& f, FilterScale scale, FilterImage& image) {
    switch (f.kind) {
        case SWF_FILTER_BLUR:
            BoxBlur(reinterpret_cast<uint8_t*>(image.pixels.data()), image.width, image.height, 4,
                    BoxOf(f.blurX, scale.x), BoxOf(f.blurY, scale.y), PassesOf(f));
            return;
        case SWF_FILTER_DROPSHADOW:
        case SWF_FILTER_GLOW:
            ShadowOrGlow(f, scale, image, false);
            return;
        case SWF_FILTER_GRADIENTGLOW:
            ShadowOrGlow(f, scale, image, true);
            return;
        case SWF_FILTER_BEVEL:
            Bevel(f, scale, image, false);
            return;
        case SWF_FILTER_GRADIENTBEVEL:
            Bevel(f, scale, image, true);
            return;
        case SWF_FILTER_COLORMATRIX:
            ColourMatrix(f, image);
            return;
        case SWF_FILTER_CONVOLUTION:
            Convolution(f, image);
            return;
        default:
            return;
    }
}

bool FilterLayer(const SwfFilterList& filters, FilterScale scale, Rgba* layer, int width, int height,
                 uint64_t& budget) {
    if (filters.count <= 0 || !filters.filters) return true;
    PixelRect area = DrawnArea(layer, width, height);
    if (area.Empty()) return true;
    // Each filter draws on the area the ones before it reached, grown by its
    // own reach; the area never leaves the layer.
    for (int i = 0; i < filters.count; ++i) {
        const PixelRect reach = FilterReach(filters.filters[i], scale);
        area = PixelRect{std::max(0, area.x0 - reach.x0), std::max(0, area.y0 - reach.y0),
                         std::min(width, area.x1 + reach.x1), std::min(height, area.y1 + reach.y1)};
    }
    const uint64_t pixels = uint64_t(area.x1 - area.x0) * uint64_t(area.y1 - area.y0);
    uint64_t work = 0;
    for (int i = 0; i < filters.count; ++i) {
        const SwfFilter& f = filters.filters[i];
        const uint64_t each = f.kind == SWF_FILTER_CONVOLUTION ? uint64_t(std::clamp(f.matrixX, 0, kMaxKernel)) *
                                                                    uint64_t(std::clamp(f.matrixY, 0, kMaxKernel))
                              : f.kind == SWF_FILTER_COLORMATRIX ? 1
                                                                 : 2 * uint64_t(PassesOf(f)) + 1;
        work += pixels * std::max<uint64_t>(each, 1);
    }
    if (work > budget) return false;
    budget -= work;
    FilterImage image;
    image.width = area.x1 - area.x0;
    image.height = area.y1 - area.y0;
    image.pixels.resize(size_t(pixels));
    for (int y = area.y0; y < area.y1; ++y)
        std::copy_n(layer + size_t(y) * size_t(width) + size_t(area.x0), image.width,
                    image.pixels.begin() + ptrdiff_t(size_t(y - area.y0) * size_t(image.width)));
    for (int i = 0; i < filters.count; ++i) ApplyFilter(filters.filters[i], scale, image);
    for (int y = area.y0; y < area.y1; ++y)
        std::copy_n(image.pixels.begin() + ptrdiff_t(size_t(y - area.y0) * size_t(image.width)), image.width,
                    layer + size_t(y) * size_t(width) + size_t(area.x0));
    return true;
}

}  // namespace tagwright::render
