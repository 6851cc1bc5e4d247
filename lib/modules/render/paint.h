// Paints: the premultiplied colour of every pixel a fill or a stroke covers,
// sampled for a row at a time. Colour transforms are applied here, to the
// colour, the gradient's stops or the bitmap's texels, so every paint gets
// them.
#pragma once

#include <tagwright/records.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tagwright::render {

// x' = a*x + b*y + c, y' = d*x + e*y + f
struct Affine {
    double a, b, c, d, e, f;
};

Affine Compose(const Affine& first, const Affine& second);
Affine FromMatrix(const Matrix& m);
// False when the mapping is singular or not finite.
bool Invert(const Affine& m, Affine* inverse);

Rgba ApplyColourTransform(Rgba c, const ColorTransform* cx);
Rgba Premultiply(Rgba c);

struct BitmapSource {
    const Rgba* pixels;  // premultiplied
    int width, height;
};

enum class Spread : uint8_t { Pad = 0, Reflect = 1, Repeat = 2 };

// Gradient colours a paint holds: 4 KB, so a shape of 65535 gradient fills
// holds 256 MB at most while it is drawn.
constexpr int kRampSize = 1024;

struct GradientStops {
    int count;  // 1..15
    std::array<uint8_t, 15> ratios;
    std::array<Rgba, 15> colours;
    Spread spread;
    bool linearRgb;
    double focal;  // -1..1, for focal gradients
};

class Paint {
  public:
    enum class Kind : uint8_t { None, Solid, Linear, Radial, Focal, Bitmap };

    static Paint None();
    static Paint Solid(Rgba colour, const ColorTransform* cx);
    // toRaster maps the gradient square (-16384..16384 each way) to raster
    // pixels.
    static Paint Gradient(Kind kind, const GradientStops& stops, const Affine& toRaster, const ColorTransform* cx);
    // toRaster maps texels to raster pixels; the bitmap must outlive the paint.
    static Paint Bitmap(const BitmapSource& bitmap, const Affine& toRaster, bool tiled, bool smoothed,
                        const ColorTransform* cx);

    Kind kind() const { return kind_; }
    Rgba solid() const { return solid_; }
    // Premultiplied colours of pixels x0 .. x1 - 1 of row y.
    void Row(int y, int x0, int x1, Rgba* out) const;
    // The same colours read in place: the bitmap's own texels when the row
    // shows a run of them unchanged, else none (Row gives them).
    const Rgba* Texels(int y, int x0, int x1) const;

  private:
    void GradientRow(int y, int x0, int x1, Rgba* out) const;
    void BitmapRow(int y, int x0, int x1, Rgba* out) const;
    void SmoothedScaledRow(int y, int x0, int x1, Rgba* out) const;
    bool TexelForTexel(int y, int x0, const Rgba** row, int64_t* first) const;
    uint32_t Between(double t, int n, int* first, int* second) const;
    Rgba Texel(int u, int v) const;
    Rgba Transform(Rgba premultiplied) const;  // the colour transform, if any

    Kind kind_ = Kind::None;
    Rgba solid_{0, 0, 0, 0};
    Affine inverse_{};  // raster pixel -> gradient square or texel
    std::vector<Rgba> ramp_;  // kRampSize colours, gradients only
    Spread spread_ = Spread::Pad;
    double focal_ = 0;
    BitmapSource bitmap_{nullptr, 0, 0};
    bool tiled_ = false, smoothed_ = false, transformed_ = false;
    ColorTransform cx_{};
};

}  // namespace tagwright::render
