// Writes the paint test movies that paint_test.js shows in Ruffle and renders
// with stillreel: gradients of every kind, spread and interpolation, smoothed
// bitmaps and colour transforms, one case a movie, each one frame on a
// 160 x 120 stage over a grey background.
//
// Usage: player_paint_movies FOLDER   (writes FOLDER/<case>.swf)
//
// Gradients are laid over large shapes so that most of the stage is compared:
// the comparison leaves out only the pixels near a sharp change of colour.

#include "movie_builder.h"

namespace {

const Rect kStage{0, 0, 160 * kPx, 120 * kPx};

// The gradient square (32768 twips a side) scaled to `px` pixels, turned by
// `degrees`, its centre at (cx, cy) pixels.
Matrix GradientSquare(double px, double degrees, int cx, int cy) {
    const double k = px * kPx / 32768.0;
    Matrix r = Rotate(degrees, cx * kPx, cy * kPx);
    r.sx = int32_t(std::lround(r.sx * k)), r.r1 = int32_t(std::lround(r.r1 * k));
    r.r0 = int32_t(std::lround(r.r0 * k)), r.sy = int32_t(std::lround(r.sy * k));
    return r;
}

struct Stop {
    uint8_t ratio;
    Rgba colour;
};

FillStyle GradientFill(uint8_t kind, const Matrix& m, std::initializer_list<Stop> stops, uint8_t spread = 0,
                       uint8_t interpolation = 0, int16_t focal = 0) {
    FillStyle f{};
    f.kind = kind;
    f.matrix = m;
    for (const Stop& s : stops) {
        f.gradient.ratios[f.gradient.count] = s.ratio;
        f.gradient.colours[f.gradient.count++] = s.colour;
    }
    f.gradient.spread = spread;
    f.gradient.interpolation = interpolation;
    f.gradient.focal = focal;
    return f;
}

// One shape of the whole stage with the fill, placed at depth 1.
void Stage(MovieBuilder& m, const FillStyle& fill, const ColorTransform* cx = nullptr) {
    m.DefineShape(1, kStage, {fill}, {}, [](Tag* t, Shape* s) {
        swf_ShapeMoveAndUseStyles(t, s, 0, 0, 0, 1, 0);
        swf_ShapeStraightEdge(t, s, 160 * kPx, 0);
        swf_ShapeStraightEdge(t, s, 0, 120 * kPx);
        swf_ShapeStraightEdge(t, s, -160 * kPx, 0);
        swf_ShapeStraightEdge(t, s, 0, -120 * kPx);
    });
    m.Place(1, 1, Scale(1, 1), 0, cx);
}

const Rgba kRed{255, 220, 30, 30}, kBlue{255, 30, 60, 200}, kYellow{255, 240, 210, 40}, kWhite{255, 255, 255, 255};
const Rgba kDark{255, 20, 20, 60}, kGreen{255, 40, 170, 60};

void Linear(MovieBuilder& m) {
    Stage(m, GradientFill(FILL_LINEAR, GradientSquare(140, 30, 80, 60), {{0, kRed}, {128, kYellow}, {255, kBlue}}));
}

void Radial(MovieBuilder& m) {
    Stage(m, GradientFill(FILL_RADIAL, GradientSquare(150, 0, 70, 55),
                          {{0, kWhite}, {60, kYellow}, {150, kRed}, {255, kDark}}));
}

void Reflect(MovieBuilder& m) {
    Stage(m, GradientFill(FILL_LINEAR, GradientSquare(50, -20, 80, 60), {{0, kBlue}, {255, kYellow}}, 1));
}

void Repeat(MovieBuilder& m) {
    Stage(m, GradientFill(FILL_RADIAL, GradientSquare(60, 0, 80, 60), {{0, kGreen}, {255, kWhite}}, 2));
}

void LinearRgb(MovieBuilder& m) {
    Stage(m, GradientFill(FILL_LINEAR, GradientSquare(150, 0, 80, 60), {{0, kRed}, {255, kBlue}}, 0, 1));
}

void Focal(MovieBuilder& m) {
    Stage(m, GradientFill(FILL_FOCAL, GradientSquare(140, 15, 80, 60), {{0, kWhite}, {255, kBlue}}, 0, 0, 160));
}

void ManyStops(MovieBuilder& m) {
    const Rgba c[3] = {kRed, kYellow, kBlue};
    FillStyle f = GradientFill(FILL_LINEAR, GradientSquare(160, 0, 80, 60), {});
    f.gradient.count = 8;  // the most a DEFINESHAPE3 holds
    for (int i = 0; i < 8; ++i) f.gradient.ratios[i] = uint8_t(i * 36), f.gradient.colours[i] = c[i % 3];
    Stage(m, f);
}

void TranslucentTransformed(MovieBuilder& m) {
    const ColorTransform cx{200, 0, 128, 60, 256, -30, 300, 0};
    Stage(m, GradientFill(FILL_LINEAR, GradientSquare(150, 60, 80, 60), {{0, Rgba{255, 200, 0, 0}}, {255, Rgba{120, 0, 0, 255}}}),
          &cx);
}

// 4 x 4 texels of four colours, smoothed, 30 px a texel: the colours run
// into each other across the middle of the stage.
void BitmapSmoothed(MovieBuilder& m) {
    std::vector<Rgba> px(16);
    for (int i = 0; i < 16; ++i) px[size_t(i)] = (i % 4 < 2) == (i < 8) ? (i < 8 ? kRed : kBlue) : (i < 8 ? kYellow : kGreen);
    m.Bitmap(2, 4, 4, px);
    FillStyle f{};
    f.kind = FILL_CLIPPED;
    f.bitmapId = 2;
    f.matrix = Scale(40 * kPx, 30 * kPx);
    const ColorTransform cx{256, 0, 256, 0, 200, 40, 256, 0};
    Stage(m, f, &cx);
}

// Edges at every slope: a square turned by 20 degrees, an ellipse, strokes
// of 1 and 2.5 px, dark on light.
void Antialiased(MovieBuilder& m) {
    const Rgba ink{255, 30, 30, 90};
    FillStyle fill{};
    fill.kind = FILL_SOLID;
    fill.color = ink;
    m.DefineShape(1, kStage, {fill}, {{20, ink}, {50, ink}}, [](Tag* t, Shape* s) {
        swf_ShapeUseStyles(t, s, 0, 1, 0);
        swf_ShapeEllipse(t, s, 120 * kPx, 40 * kPx, 30 * kPx, 22 * kPx);
        swf_ShapeMoveAndUseStyles(t, s, 10 * kPx, 100 * kPx, 1, 0, 0);
        swf_ShapeStraightEdge(t, s, 70 * kPx, -17 * kPx);
        swf_ShapeMoveAndUseStyles(t, s, 10 * kPx, 112 * kPx, 2, 0, 0);
        swf_ShapeStraightEdge(t, s, 140 * kPx, -9 * kPx);
    });
    m.DefineShape(2, kStage, {fill}, {}, [](Tag* t, Shape* s) {
        swf_ShapeMoveAndUseStyles(t, s, -25 * kPx, -25 * kPx, 0, 1, 0);
        swf_ShapeStraightEdge(t, s, 50 * kPx, 0);
        swf_ShapeStraightEdge(t, s, 0, 50 * kPx);
        swf_ShapeStraightEdge(t, s, -50 * kPx, 0);
        swf_ShapeStraightEdge(t, s, 0, -50 * kPx);
    });
    m.Place(1, 1, Scale(1, 1));
    m.Place(2, 2, Rotate(20, 45 * kPx, 45 * kPx));
}

}  // namespace

int main(int argc, char** argv) {
    return WriteMovies(argc, argv,
                       {
                           {"gradient-linear", Linear},
                           {"gradient-radial", Radial},
                           {"gradient-reflect", Reflect},
                           {"gradient-repeat", Repeat},
                           {"gradient-linear-rgb", LinearRgb},
                           {"gradient-focal", Focal},
                           {"gradient-stops", ManyStops},
                           {"gradient-transformed", TranslucentTransformed},
                           {"bitmap-smoothed", BitmapSmoothed},
                           {"antialiased", Antialiased},
                       });
}
