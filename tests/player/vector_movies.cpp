// Writes the vector test movies that render_test.js shows in Ruffle and
// renders with stillreel: one frame each on a 160 x 120 stage over a grey
// background, built with the library's shape, placement and lossless bitmap
// writers.
//
// Usage: player_vector_movies FOLDER   (writes FOLDER/<case>.swf)
//
// Areas of one colour are kept at least 5 px across wherever a case means to
// compare them: the comparison leaves out pixels within 2 px of an edge of
// the rendered picture, so a smaller area would not be compared at all.

#include <cmath>

#include "movie_builder.h"

namespace {

const Rgba kRed{255, 220, 30, 30};
const Rgba kBlue{255, 30, 60, 200};
const Rgba kGreen{255, 40, 170, 60};
const Rgba kYellow{255, 240, 210, 40};
const Rgba kBlack{255, 0, 0, 0};
const Rgba kHalfGreen{128, 0, 200, 0};

FillStyle Solid(Rgba c) {
    FillStyle f{};
    f.kind = FILL_SOLID;
    f.color = c;
    return f;
}

// The bitmap fills are of the kinds without smoothing (version 8 movies):
// stillreel always takes the nearest texel, while Ruffle smooths the kinds
// 0x40 and 0x41 bilinearly whenever the fill scales or turns the bitmap,
// whatever its quality setting.
constexpr uint8_t kTiledUnsmoothed = 0x42;
constexpr uint8_t kClippedUnsmoothed = 0x43;

FillStyle BitmapFill(uint16_t id, bool clipped, const Matrix& m) {
    FillStyle f{};
    f.kind = clipped ? kClippedUnsmoothed : kTiledUnsmoothed;
    f.bitmapId = id;
    f.matrix = m;
    return f;
}

// A w x h twips rectangle with its top left corner at (x, y) in fill 0.
void Rectangle(Tag* t, Shape* s, int fill, int line, int32_t x, int32_t y, int32_t w, int32_t h) {
    swf_ShapeMoveAndUseStyles(t, s, x, y, line, fill, 0);
    swf_ShapeStraightEdge(t, s, w, 0);
    swf_ShapeStraightEdge(t, s, 0, h);
    swf_ShapeStraightEdge(t, s, -w, 0);
    swf_ShapeStraightEdge(t, s, 0, -h);
}

void Ellipse(Tag* t, Shape* s, int fill, int line, int32_t x, int32_t y, int32_t rx, int32_t ry) {
    swf_ShapeUseStyles(t, s, line, fill, 0);
    swf_ShapeEllipse(t, s, x, y, rx, ry);
}

// 4 x 4 texels in quadrants of red, blue, green and yellow: at 5 px a texel
// every quadrant is 10 px square, so its middle 6 x 6 px are compared.
std::vector<Rgba> Quadrants() {
    std::vector<Rgba> px(16);
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) px[size_t(y * 4 + x)] = y < 2 ? (x < 2 ? kRed : kBlue) : (x < 2 ? kGreen : kYellow);
    }
    return px;
}

const Rect kStage{0, 0, 160 * kPx, 120 * kPx};

// Rectangles and ellipses, overlapping, one of them half transparent.
void SolidShapes(MovieBuilder& m) {
    m.DefineShape(1, kStage, {Solid(kRed)}, {}, [](Tag* t, Shape* s) { Rectangle(t, s, 1, 0, 200, 200, 1400, 1000); });
    m.DefineShape(2, kStage, {Solid(kBlue)}, {},
                  [](Tag* t, Shape* s) { Ellipse(t, s, 1, 0, 1800, 1200, 900, 600); });
    m.DefineShape(3, kStage, {Solid(kHalfGreen), Solid(kYellow)}, {}, [](Tag* t, Shape* s) {
        Rectangle(t, s, 1, 0, 1000, 1400, 1800, 800);
        Ellipse(t, s, 2, 0, 2700, 400, 300, 300);
    });
    m.Place(1, 1, Scale(1, 1));
    m.Place(2, 2, Scale(1, 1));
    m.Place(3, 3, Scale(1, 1));
}

// A tiled bitmap fill wider and higher than the bitmap, its tiles starting
// off the shape's corner.
void BitmapTiled(MovieBuilder& m) {
    m.Bitmap(1, 4, 4, Quadrants());
    m.DefineShape(2, kStage, {BitmapFill(1, false, Scale(5 * kPx, 5 * kPx, 7 * kPx, 3 * kPx))}, {},
                  [](Tag* t, Shape* s) { Rectangle(t, s, 1, 0, 10 * kPx, 10 * kPx, 140 * kPx, 100 * kPx); });
    m.Place(2, 1, Scale(1, 1));
}

// A clipped bitmap fill on a shape larger than the bitmap: beyond the
// bitmap the edge texels go on.
void BitmapClipped(MovieBuilder& m) {
    m.Bitmap(1, 4, 4, Quadrants());
    m.DefineShape(2, kStage, {BitmapFill(1, true, Scale(5 * kPx, 5 * kPx, 60 * kPx, 40 * kPx))}, {},
                  [](Tag* t, Shape* s) { Rectangle(t, s, 1, 0, 20 * kPx, 10 * kPx, 120 * kPx, 100 * kPx); });
    m.Place(2, 1, Scale(1, 1));
}

// A shape with a bitmap fill and a solid part, placed twice: scaled by
// (2, 1.5), and by (0.75, 2.5).
void Scaled(MovieBuilder& m) {
    m.Bitmap(1, 4, 4, Quadrants());
    m.DefineShape(2, kStage, {BitmapFill(1, true, Scale(4 * kPx, 4 * kPx)), Solid(kBlue)}, {}, [](Tag* t, Shape* s) {
        Rectangle(t, s, 1, 0, 0, 0, 16 * kPx, 16 * kPx);
        Rectangle(t, s, 2, 0, 20 * kPx, 0, 12 * kPx, 16 * kPx);
    });
    m.Place(2, 1, Scale(2, 1.5, 10 * kPx, 10 * kPx));
    m.Place(2, 2, Scale(0.75, 2.5, 90 * kPx, 60 * kPx));
}

// The same kind of shape turned by 30 degrees, and a solid one by 45.
void Rotated(MovieBuilder& m) {
    m.Bitmap(1, 4, 4, Quadrants());
    m.DefineShape(2, kStage, {BitmapFill(1, false, Scale(10 * kPx, 10 * kPx))}, {},
                  [](Tag* t, Shape* s) { Rectangle(t, s, 1, 0, 0, 0, 40 * kPx, 40 * kPx); });
    m.DefineShape(3, kStage, {Solid(kGreen)}, {},
                  [](Tag* t, Shape* s) { Rectangle(t, s, 1, 0, -15 * kPx, -15 * kPx, 30 * kPx, 30 * kPx); });
    m.Place(2, 1, Rotate(30, 40 * kPx, 10 * kPx));
    m.Place(3, 2, Rotate(45, 125 * kPx, 60 * kPx));
}

// A clip layer: an ellipse at depth 1 clipping depths 2 and 3 (its clip
// depth, the last one it masks); depth 4 is not clipped.
void ClipLayer(MovieBuilder& m) {
    m.DefineShape(1, kStage, {Solid(kBlack)}, {}, [](Tag* t, Shape* s) { Ellipse(t, s, 1, 0, 1600, 1200, 1200, 900); });
    m.DefineShape(2, kStage, {Solid(kRed)}, {}, [](Tag* t, Shape* s) { Rectangle(t, s, 1, 0, 0, 0, 1600, 2400); });
    m.DefineShape(3, kStage, {Solid(kBlue)}, {}, [](Tag* t, Shape* s) { Rectangle(t, s, 1, 0, 1600, 0, 1600, 1200); });
    m.DefineShape(4, kStage, {Solid(kGreen)}, {}, [](Tag* t, Shape* s) { Rectangle(t, s, 1, 0, 2400, 1400, 800, 1000); });
    m.Place(1, 1, Scale(1, 1), 3);
    m.Place(2, 2, Scale(1, 1));
    m.Place(3, 3, Scale(1, 1));
    m.Place(4, 4, Scale(1, 1));
}

// Strokes of 1, 3, 6 and 12 px, straight and curved, over a fill and alone.
void Strokes(MovieBuilder& m) {
    m.DefineShape(1, kStage, {Solid(kYellow)}, {{20, kBlack}, {60, kRed}, {120, kBlue}, {240, kGreen}},
                  [](Tag* t, Shape* s) {
                      // A style index of 0 leaves the fill as it was, so the
                      // lines come before the filled rectangle.
                      swf_ShapeMoveAndUseStyles(t, s, 90 * kPx, 15 * kPx, 3, 0, 0);
                      swf_ShapeStraightEdge(t, s, 60 * kPx, 0);
                      swf_ShapeStraightEdge(t, s, 0, 30 * kPx);
                      swf_ShapeMoveAndUseStyles(t, s, 10 * kPx, 100 * kPx, 2, 0, 0);
                      swf_ShapeStraightEdge(t, s, 60 * kPx, -10 * kPx);
                      swf_ShapeMoveAndUseStyles(t, s, 10 * kPx, 110 * kPx, 1, 0, 0);
                      swf_ShapeStraightEdge(t, s, 60 * kPx, 0);
                      swf_ShapeUseStyles(t, s, 4, 0, 0);
                      swf_ShapeEllipse(t, s, 120 * kPx, 85 * kPx, 25 * kPx, 20 * kPx);
                      Rectangle(t, s, 1, 4, 20 * kPx, 20 * kPx, 50 * kPx, 40 * kPx);
                  });
    m.Place(1, 1, Scale(1, 1));
}

}  // namespace

int main(int argc, char** argv) {
    return WriteMovies(argc, argv,
                       {
                           {"solid", SolidShapes},
                           {"bitmap-tiled", BitmapTiled},
                           {"bitmap-clipped", BitmapClipped},
                           {"scaled", Scaled},
                           {"rotated", Rotated},
                           {"clip-layer", ClipLayer},
                           {"strokes", Strokes},
                       });
}
