// Writes the display-list test movies that display_test.js plays in Ruffle
// and renders with stillreel at chosen frames: moves, replacements and
// removals, sprites playing their own timelines (looping, nested, moved,
// replaced), clip layers of shapes and sprites, nested clips, buttons,
// colour transforms down the tree, PLACEOBJECT3, layers, morph shapes and
// scaling grids. Each movie has a 160 x 120 stage over grey; the library
// writes every tag except PLACEOBJECT3 and DEFINEMORPHSHAPE, written byte by
// byte here.
//
// Usage: player_display_movies FOLDER   (writes FOLDER/<case>.swf)
//
// Sprite instances are named so that the test can stop every timeline at
// the frame it compares. Areas are kept 10 px across or more, so that the
// comparison away from edges has something to compare.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <tagwright/modules/button.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/movie.h>
#include <tagwright/movie_read.h>
#include <tagwright/movie_write.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>

#include "filter_bytes.h"

namespace {

constexpr int32_t kPx = 20;

const Rgba kRed{255, 220, 30, 30};
const Rgba kBlue{255, 30, 60, 200};
const Rgba kGreen{255, 40, 170, 60};
const Rgba kYellow{255, 240, 210, 40};
const Rgba kGrey{255, 200, 200, 200};

// Shape ids every movie defines (Palette).
enum : uint16_t { kRedSquare = 1, kBlueSquare, kGreenSquare, kYellowCircle, kGreenField, kBlueBand };

Matrix At(int x, int y) { return Matrix{0x10000, 0, x * kPx, 0, 0x10000, y * kPx}; }

class Builder {
public:
    Builder() {
        movie_.fileVersion = 8;
        movie_.movieSize = Rect{0, 0, 160 * kPx, 120 * kPx};
        movie_.frameRate = 12 << 8;
        movie_.firstTag = last_ = swf_AddTag(nullptr, ST_SETBACKGROUNDCOLOR);
        swf_SetRGB(last_, &kGrey);
        Palette();
    }
    ~Builder() { swf_FreeTags(&movie_); }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    Tag* Add(uint16_t id) { return last_ = swf_AddTag(last_, id); }

    // A shape of one solid fill whose edges `path` draws (in pixels), its
    // bounds the stage unless given.
    void Filled(uint16_t id, Rgba colour, const std::function<void(Tag*, Shape*)>& path,
                const Rect& bounds = Rect{0, 0, 160 * kPx, 120 * kPx}) {
        Add(ST_DEFINESHAPE3);
        Shape* s = nullptr;
        swf_ShapeCreate(&s);
        FillStyle f{};
        f.kind = FILL_SOLID;
        f.color = colour;
        swf_ShapeAppendFillRecord(s, &f);
        SetU16(last_, id);
        swf_SetRect(last_, &bounds);
        swf_WriteShapePrelude(last_, s);
        path(last_, s);
        swf_ShapeEndRecords(last_);
        swf_ShapeDestroy(s);
    }
    void Box(uint16_t id, Rgba colour, int x, int y, int w, int h) {
        Filled(id, colour, [=](Tag* t, Shape* s) {
            swf_ShapeMoveAndUseStyles(t, s, x * kPx, y * kPx, 0, 1, 0);
            swf_ShapeStraightEdge(t, s, w * kPx, 0);
            swf_ShapeStraightEdge(t, s, 0, h * kPx);
            swf_ShapeStraightEdge(t, s, -w * kPx, 0);
            swf_ShapeStraightEdge(t, s, 0, -h * kPx);
        });
    }

    void Place(uint16_t id, uint16_t depth, const Matrix& m, const char* name = nullptr, uint16_t clipDepth = 0,
               const ColorTransform* cx = nullptr) {
        swf_PlaceCharacterClipped(Add(ST_PLACEOBJECT2), id, depth, &m, cx, name, clipDepth);
    }
    void Move(uint16_t depth, const Matrix& m) { swf_MovePlacedCharacter(Add(ST_PLACEOBJECT2), depth, &m, nullptr); }
    // A new character at an occupied depth, nothing else given.
    void Replace(uint16_t id, uint16_t depth) {
        Placement p;
        swf_ReadPlacement(nullptr, &p);
        p.id = id;
        p.depth = depth;
        p.move = 1;
        swf_WritePlacement(Add(ST_PLACEOBJECT2), &p);
    }
    void Remove(uint16_t depth) { SetU16(Add(ST_REMOVEOBJECT2), depth); }
    void Frame() { Add(ST_SHOWFRAME); }
    // Tags up to EndSprite are the sprite's own; its frame count is the
    // SHOWFRAMEs it holds.
    void BeginSprite(uint16_t id) {
        SetU16(Add(ST_DEFINESPRITE), id);
        SetU16(last_, 0);
    }
    void EndSprite() { Add(ST_END); }

    bool Write(const std::string& path) {
        Add(ST_END);
        swf_FoldAll(&movie_);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const bool ok = fd >= 0 && swf_WriteMovie(fd, &movie_) > 0;
        if (!ok) perror(path.c_str());
        return (fd < 0 || close(fd) == 0) && ok;
    }

private:
    // 30 px squares at the origin, a 20 px circle round it, a field over
    // most of the stage and a band over its lower half.
    void Palette() {
        Box(kRedSquare, kRed, 0, 0, 30, 30);
        Box(kBlueSquare, kBlue, 0, 0, 30, 30);
        Box(kGreenSquare, kGreen, 0, 0, 30, 30);
        Filled(kYellowCircle, kYellow, [](Tag* t, Shape* s) {
            swf_ShapeUseStyles(t, s, 0, 1, 0);
            swf_ShapeEllipse(t, s, 0, 0, 20 * kPx, 20 * kPx);
        });
        Box(kGreenField, kGreen, 5, 5, 150, 110);
        Box(kBlueBand, kBlue, 0, 60, 160, 60);
    }

    Movie movie_{};
    Tag* last_ = nullptr;
};

// Frame 1: red and blue; 2: red moved, green placed by PLACEOBJECT; 3: blue
// removed by REMOVEOBJECT2, green by REMOVEOBJECT, yellow placed.
void Moves(Builder& b) {
    b.Place(kRedSquare, 1, At(10, 10));
    b.Place(kBlueSquare, 2, At(60, 10));
    b.Frame();
    b.Move(1, At(10, 60));
    Tag* t = b.Add(ST_PLACEOBJECT);
    SetU16(t, kGreenSquare);
    SetU16(t, 3);
    const Matrix m = At(110, 10);
    swf_SetMatrix(t, &m);
    b.Frame();
    b.Remove(2);
    t = b.Add(ST_REMOVEOBJECT);
    SetU16(t, kGreenSquare);
    SetU16(t, 3);
    b.Place(kYellowCircle, 4, At(120, 80));
    b.Frame();
}

// Frame 2: a new shape at depth 1 with the move flag takes the place of the
// old one, keeping its matrix and colour transform; a placement without the
// move flag at depth 2 is left out.
void Replacements(Builder& b) {
    const ColorTransform bluer{256, 0, 128, 0, 256, 0, 256, 90};
    b.Place(kRedSquare, 1, At(20, 20), nullptr, 0, &bluer);
    b.Place(kGreenSquare, 2, At(90, 20));
    b.Frame();
    b.Replace(kYellowCircle, 1);
    b.Place(kBlueSquare, 2, At(100, 70));
    b.Frame();
}

// A sprite of three frames: red at the origin; red moved right; blue
// placed below. Placed at frame 1 (a) and at frame 3 (b).
void ThreeFrameSprite(Builder& b, uint16_t id) {
    b.BeginSprite(id);
    b.Place(kRedSquare, 1, At(0, 0));
    b.Frame();
    b.Move(1, At(30, 0));
    b.Frame();
    b.Place(kBlueSquare, 2, At(0, 30));
    b.Frame();
    b.EndSprite();
}

void SpriteTimeline(Builder& b) {
    ThreeFrameSprite(b, 20);
    b.Place(20, 1, At(10, 10), "a");
    b.Frame();
    b.Frame();
    b.Place(20, 2, At(80, 50), "b");
    for (int f = 3; f <= 7; ++f) b.Frame();
}

// The sprite moved at frame 2 plays on, and so it does after a move that
// names another sprite at frame 4; placed after a removal at frame 5 that
// sprite starts at its own frame 1.
void SpriteMovedAndReplaced(Builder& b) {
    ThreeFrameSprite(b, 20);
    b.BeginSprite(21);
    b.Place(kYellowCircle, 1, At(20, 20));
    b.Frame();
    b.Place(kGreenSquare, 2, At(40, 0));
    b.Frame();
    b.EndSprite();
    b.Place(20, 1, At(10, 10), "a");
    b.Frame();
    b.Move(1, At(50, 40));
    b.Frame();
    b.Frame();
    b.Replace(21, 1);
    b.Frame();
    b.Remove(1);
    b.Place(21, 1, At(50, 40), "c");
    b.Frame();
    b.Frame();
}

// An inner sprite of two frames (red, then blue in its place) inside an
// outer one of three that moves it and places a second copy.
void NestedSprites(Builder& b) {
    b.BeginSprite(30);
    b.Place(kRedSquare, 1, At(0, 0));
    b.Frame();
    b.Replace(kBlueSquare, 1);
    b.Frame();
    b.EndSprite();
    b.BeginSprite(31);
    b.Place(30, 1, At(0, 0), "i");
    b.Frame();
    b.Move(1, At(40, 0));
    b.Frame();
    b.Place(30, 2, At(0, 40), "j");
    b.Frame();
    b.EndSprite();
    b.Place(31, 1, At(10, 10), "o");
    for (int f = 1; f <= 6; ++f) b.Frame();
}

// A sprite of two squares masks the field at depth 2 and not the blue
// square at depth 4; a circle masks depth 6 on its own.
void ClipSprite(Builder& b) {
    b.BeginSprite(40);
    b.Place(kRedSquare, 1, At(0, 0));
    b.Place(kRedSquare, 2, At(50, 10));
    b.Frame();
    b.EndSprite();
    b.Place(40, 1, At(20, 20), nullptr, 3);
    b.Place(kGreenField, 2, At(0, 0));
    b.Place(kBlueSquare, 4, At(60, 60));
    b.Place(kYellowCircle, 5, At(130, 90), nullptr, 6);
    b.Place(kBlueBand, 6, At(0, 0));
    b.Frame();
}

// Clips inside sprites and sprites as clips that play: a two-frame sprite
// mask (a square moving right) over the band at the root; a sprite holding
// its own clip layer (the circle, up to 2, over the field at 2, not over
// the blue square at 3), placed inside a root clip that keeps it to a
// square.
void ClipsThatPlay(Builder& b) {
    b.BeginSprite(41);
    b.Place(kRedSquare, 1, Matrix{0x20000, 0, 0, 0, 0x20000, 0});
    b.Frame();
    b.Move(1, Matrix{0x20000, 0, 40 * kPx, 0, 0x20000, 0});
    b.Frame();
    b.EndSprite();
    b.BeginSprite(42);
    b.Place(kYellowCircle, 1, Matrix{0x18000, 0, 30 * kPx, 0, 0x18000, 30 * kPx}, nullptr, 2);
    b.Place(kGreenField, 2, At(-5, -5));
    b.Place(kBlueSquare, 3, At(40, 30));
    b.Frame();
    b.EndSprite();
    b.Place(41, 1, At(10, 60), "m", 2);
    b.Place(kBlueBand, 2, At(0, 0));
    b.Place(kRedSquare, 3, Matrix{0x20000, 0, 80 * kPx, 0, 0x20000, 0}, nullptr, 4);
    b.Place(42, 4, At(70, 0));
    b.Frame();
    b.Frame();
    b.Frame();
}

// A circle clip (up to 6) holding a square clip (up to 4): the field at 3 is
// inside both, the band at 5 inside the circle only, yellow at 7 in none.
void NestedClips(Builder& b) {
    b.Place(kYellowCircle, 1, Matrix{0x28000, 0, 70 * kPx, 0, 0x28000, 60 * kPx}, nullptr, 6);
    b.Place(kRedSquare, 2, Matrix{0x20000, 0, 30 * kPx, 0, 0x20000, 20 * kPx}, nullptr, 4);
    b.Place(kGreenField, 3, At(0, 0));
    b.Place(kBlueBand, 5, At(0, 0));
    b.Place(kYellowCircle, 7, At(140, 20));
    b.Frame();
}

// DEFINEBUTTON2 with up, over and hit records (only up is shown, one with a
// colour transform) and a DEFINEBUTTON with an up-and-down record.
void Buttons(Builder& b) {
    const ColorTransform warmer{256, 0, 256, 0, 128, 60, 256, 0};
    Matrix m = At(10, 10);
    Tag* t = b.Add(ST_DEFINEBUTTON2);
    SetU16(t, 50);
    swf_WriteButtonHeader(t, 0);
    swf_WriteButtonRecord(t, BUTTON_UP, kRedSquare, 1, &m, &warmer);
    m = At(10, 50);
    swf_WriteButtonRecord(t, BUTTON_OVER, kBlueSquare, 2, &m, nullptr);
    swf_WriteButtonRecord(t, BUTTON_HIT, kGreenField, 3, nullptr, nullptr);
    m = At(60, 30);
    swf_WriteButtonRecord(t, BUTTON_UP | BUTTON_OVER, kYellowCircle, 4, &m, nullptr);
    SetU8(t, 0);  // no condition entries: the action offset stays 0
    t = b.Add(ST_DEFINEBUTTON);
    SetU16(t, 51);
    m = At(0, 0);
    swf_WriteButtonRecord(t, BUTTON_UP | BUTTON_DOWN, kGreenSquare, 1, &m, nullptr);
    SetU8(t, 0);
    SetU8(t, 0);  // no actions
    b.Place(50, 1, At(10, 10));
    b.Place(51, 2, At(110, 70));
    b.Frame();
}

// A sprite with a colour transform over a shape with its own, half
// transparent over the blue band; the same sprite without one beside it.
void ColourTree(Builder& b) {
    const ColorTransform inner{256, 0, 128, 0, 256, 100, 256, 0};
    const ColorTransform outer{128, 0, 256, 0, 256, 0, 200, 40};
    b.BeginSprite(60);
    b.Place(kRedSquare, 1, Matrix{0x18000, 0, 0, 0, 0x18000, 0}, nullptr, 0, &inner);
    b.Frame();
    b.EndSprite();
    b.Place(kBlueBand, 1, At(0, 0));
    b.Place(60, 2, At(20, 45), nullptr, 0, &outer);
    b.Place(60, 3, At(100, 45));
    b.Frame();
}

// PLACEOBJECT3 bodies: flags, second flags, depth, the fields they name.
void PlaceObject3(Tag* t, uint8_t flags, uint8_t flags3, uint16_t depth, uint16_t id, const Matrix* m) {
    SetU8(t, flags);
    SetU8(t, flags3);
    SetU16(t, depth);
    if (flags & PF_CHAR) SetU16(t, id);
    if (flags & PF_MATRIX) swf_SetMatrix(t, m);
}

// Frame 1: red with blend mode normal and bitmap caching off, blue with a
// visible byte of 0 (which a version 8 movie does not heed), green with a
// class name; frame 2: red moved.
void PlaceObject3Tags(Builder& b) {
    const Matrix red = At(20, 20), blue = At(70, 20), moved = At(20, 70);
    Tag* t = b.Add(ST_PLACEOBJECT3);
    PlaceObject3(t, PF_CHAR | PF_MATRIX, PF3_BLENDMODE | PF3_CACHE, 1, kRedSquare, &red);
    SetU8(t, 1);
    SetU8(t, 0);
    t = b.Add(ST_PLACEOBJECT3);
    PlaceObject3(t, PF_CHAR | PF_MATRIX, PF3_VISIBLE, 2, kBlueSquare, &blue);
    SetU8(t, 0);
    t = b.Add(ST_PLACEOBJECT3);
    SetU8(t, PF_CHAR | PF_MATRIX);
    SetU8(t, PF3_CLASSNAME);
    SetU16(t, 3);
    SetBlock(t, reinterpret_cast<const uint8_t*>("Square"), 7);
    SetU16(t, kGreenSquare);
    const Matrix green = At(120, 20);
    swf_SetMatrix(t, &green);
    b.Frame();
    PlaceObject3(b.Add(ST_PLACEOBJECT3), PF_MOVE | PF_MATRIX, 0, 1, 0, &moved);
    b.Frame();
}

// A DEFINEMORPHSHAPE (the library reads them but writes none) from a red
// square at (10, 10) 40 px across to a blue one at (90, 50) 60 px across,
// placed at ratio 0, then moved to ratios 1/2 and 1.
void Morph(Builder& b) {
    Tag* t = b.Add(ST_DEFINEMORPHSHAPE);
    SetU16(t, 80);
    const Rect start{10 * kPx, 10 * kPx, 50 * kPx, 50 * kPx}, end{90 * kPx, 50 * kPx, 150 * kPx, 110 * kPx};
    swf_SetRect(t, &start);
    swf_TagEndBitRun(t);  // each rectangle starts on a byte
    swf_SetRect(t, &end);
    const uint32_t offsetAt = t->length;
    SetU32(t, 0);  // to the end edges, filled in below
    SetU8(t, 1);   // one fill: solid, start and end colours
    SetU8(t, FILL_SOLID);
    swf_SetRGBA(t, &kRed);
    swf_SetRGBA(t, &kBlue);
    SetU8(t, 0);  // no lines
    // Both edge lists as shapes of their own: the start's with the fill, the
    // end's only moves and edges, one for one.
    auto square = [&](bool styled, int x, int y, int side) {
        Shape* s = nullptr;
        swf_ShapeCreate(&s);
        if (styled) swf_ShapeAppendSolidFill(s, &kRed);
        swf_ShapeComputeIndexBits(s, nullptr, nullptr);
        swf_WriteShapeIndexBits(t, s);
        if (styled) swf_ShapeMoveAndUseStyles(t, s, x * kPx, y * kPx, 0, 1, 0);
        else swf_ShapeMoveTo(t, s, x * kPx, y * kPx);
        swf_ShapeStraightEdge(t, s, side * kPx, 0);
        swf_ShapeStraightEdge(t, s, 0, side * kPx);
        swf_ShapeStraightEdge(t, s, -side * kPx, 0);
        swf_ShapeStraightEdge(t, s, 0, -side * kPx);
        swf_ShapeEndRecords(t);
        swf_ShapeDestroy(s);
    };
    square(true, 10, 10, 40);
    const uint32_t offset = t->length - (offsetAt + 4);
    for (int k = 0; k < 4; ++k) t->data[offsetAt + uint32_t(k)] = uint8_t(offset >> (8 * k));
    square(false, 90, 50, 60);
    b.Place(80, 1, At(0, 0));
    b.Frame();
    for (uint16_t ratio : {uint16_t(32768), uint16_t(65535)}) {
        Placement p;
        swf_ReadPlacement(nullptr, &p);
        p.depth = 1;
        p.move = 1;
        p.ratio = ratio;
        swf_WritePlacement(b.Add(ST_PLACEOBJECT2), &p);
        b.Frame();
    }
}

// A sprite of two overlapping squares, half transparent, over the band:
// by PLACEOBJECT3 with blend mode layer its overlap is as transparent as
// the rest; without one (beside it) the overlap shows darker.
void LayerBlend(Builder& b) {
    b.BeginSprite(70);
    b.Place(kRedSquare, 1, At(0, 0));
    b.Place(kGreenSquare, 2, At(15, 15));
    b.Frame();
    b.EndSprite();
    b.Place(kBlueBand, 1, At(0, 0));
    const ColorTransform half{128, 0, 256, 0, 256, 0, 256, 0};
    const Matrix left = At(20, 40), right = At(100, 40);
    Tag* t = b.Add(ST_PLACEOBJECT3);
    PlaceObject3(t, PF_CHAR | PF_MATRIX | PF_CXFORM, PF3_BLENDMODE, 2, 70, &left);
    ColorTransform cx = half;
    swf_SetCXForm(t, &cx, true);
    SetU8(t, 2);
    b.Place(70, 3, right, nullptr, 0, &half);
    b.Frame();
}

// A DEFINESCALINGGRID for the character, the grid given in pixels.
void Grid(Builder& b, uint16_t id, int x0, int y0, int x1, int y1) {
    Tag* t = b.Add(ST_DEFINESCALINGGRID);
    SetU16(t, id);
    const Rect grid{x0 * kPx, y0 * kPx, x1 * kPx, y1 * kPx};
    swf_SetRect(t, &grid);
}

// A closed polygon of one solid fill through the points (twips), its
// bounds theirs.
void Polygon(Builder& b, uint16_t id, Rgba colour, const std::vector<std::pair<int32_t, int32_t>>& points) {
    Rect bounds{points[0].first, points[0].second, points[0].first, points[0].second};
    for (const auto& [x, y] : points) {
        bounds.xmin = std::min(bounds.xmin, x), bounds.xmax = std::max(bounds.xmax, x);
        bounds.ymin = std::min(bounds.ymin, y), bounds.ymax = std::max(bounds.ymax, y);
    }
    b.Filled(
        id, colour,
        [&](Tag* t, Shape* s) {
            swf_ShapeMoveAndUseStyles(t, s, points[0].first, points[0].second, 0, 1, 0);
            for (size_t i = 1; i <= points.size(); ++i) {
                const auto& from = points[i - 1];
                const auto& to = points[i % points.size()];
                swf_ShapeStraightEdge(t, s, to.first - from.first, to.second - from.second);
            }
        },
        bounds);
}

// An octagon: the square (x, y, x + side, y + side) in pixels with its
// corners cut `cut` px along each side.
void Octagon(Builder& b, uint16_t id, Rgba colour, double x, double y, double w, double h, double cut) {
    auto tw = [](double px) { return int32_t(px * kPx); };
    Polygon(b, id, colour,
            {{tw(x + cut), tw(y)}, {tw(x + w - cut), tw(y)}, {tw(x + w), tw(y + cut)}, {tw(x + w), tw(y + h - cut)},
             {tw(x + w - cut), tw(y + h)}, {tw(x + cut), tw(y + h)}, {tw(x), tw(y + h - cut)}, {tw(x), tw(y + cut)}});
}

void Rectangle(Builder& b, uint16_t id, Rgba colour, double x0, double y0, double x1, double y1) {
    auto tw = [](double px) { return int32_t(px * kPx); };
    Polygon(b, id, colour, {{tw(x0), tw(y0)}, {tw(x1), tw(y0)}, {tw(x1), tw(y1)}, {tw(x0), tw(y1)}});
}

// Nine-slice scaling: a sprite of an octagon 40 px across with 10 px cut
// corners and a red 20 px square at (5, 5) over it, its grid the middle
// 20 px, stretched 3 by 1.25 at (10, 10); a button of the same octagon
// round its origin with its grid, stretched 2.5 by 1 at (80, 92). The cut
// corners lie beyond the grid and keep their 10 px; the square's part
// beyond it keeps its 5 px, its part inside stretches with the centre.
// The shapes' bounds are their own: the grid divides those.
void ScalingGrid(Builder& b) {
    enum : uint16_t { kOctagon = 85, kSquare, kCentred };
    Octagon(b, kOctagon, kYellow, 0, 0, 40, 40, 10);
    Rectangle(b, kSquare, kRed, 5, 5, 25, 25);
    Octagon(b, kCentred, kYellow, -20, -20, 40, 40, 10);
    b.BeginSprite(90);
    b.Place(kOctagon, 1, At(0, 0));
    b.Place(kSquare, 2, At(0, 0));
    b.Frame();
    b.EndSprite();
    Grid(b, 90, 10, 10, 30, 30);
    Tag* t = b.Add(ST_DEFINEBUTTON2);
    SetU16(t, 91);
    swf_WriteButtonHeader(t, 0);
    const Matrix origin = At(0, 0);
    swf_WriteButtonRecord(t, BUTTON_UP, kCentred, 1, &origin, nullptr);
    SetU8(t, 0);
    Grid(b, 91, -10, -10, 10, 10);
    b.Place(90, 1, Matrix{0x30000, 0, 10 * kPx, 0, 0x14000, 10 * kPx});
    b.Place(91, 2, Matrix{0x28000, 0, 80 * kPx, 0, 0x10000, 92 * kPx});
    b.Frame();
}

// What the grids of ScalingGrid make, drawn without grids: the stretched
// octagons keep their 10 px cuts; the square's left and top 5 px stay, the
// 15 px inside the grid stretch by 100 / 20 and 30 / 20.
void ScalingGridDrawn(Builder& b) {
    Octagon(b, 88, kYellow, 10, 10, 120, 50, 10);
    Rectangle(b, 89, kRed, 15, 15, 95, 42.5);
    Octagon(b, 90, kYellow, 30, 72, 100, 40, 10);
    for (uint16_t id = 88; id <= 90; ++id) b.Place(id, uint16_t(id - 87), At(0, 0));
    b.Frame();
}

// A button's records with filters and blend modes over the band: the red
// square with red and blue swapped, the green one multiplied onto the band
// and the grey, and beside them the red square placed by PLACEOBJECT3 with
// the same filter.
void ButtonEffects(Builder& b) {
    const FilterBytes filter = ColourMatrixList({0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0});
    Tag* t = b.Add(ST_DEFINEBUTTON2);
    SetU16(t, 95);
    swf_WriteButtonHeader(t, 0);
    const ColorTransform none{256, 0, 256, 0, 256, 0, 256, 0};
    auto record = [&](uint16_t id, uint16_t layer, const Matrix& m, const FilterBytes* filters, uint8_t blend) {
        SetU8(t, uint8_t(BUTTON_UP | (filters ? 0x10 : 0) | (blend ? 0x20 : 0)));
        SetU16(t, id);
        SetU16(t, layer);
        swf_SetMatrix(t, &m);
        ColorTransform cx = none;
        swf_SetCXForm(t, &cx, true);
        if (filters) SetBlock(t, filters->b.data(), int(filters->b.size()));
        if (blend) SetU8(t, blend);
    };
    record(kRedSquare, 1, At(0, 0), &filter, 0);
    record(kGreenSquare, 2, At(50, 35), nullptr, 3);
    SetU8(t, 0);
    b.Place(kBlueBand, 1, At(0, 0));
    b.Place(95, 2, At(10, 10));
    const Matrix right = At(110, 10);
    Tag* p = b.Add(ST_PLACEOBJECT3);
    PlaceObject3(p, PF_CHAR | PF_MATRIX, PF3_FILTERS, 3, kRedSquare, &right);
    SetBlock(p, filter.b.data(), int(filter.b.size()));
    b.Frame();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::pair<const char*, void (*)(Builder&)> cases[] = {
        {"moves", Moves},
        {"replace", Replacements},
        {"sprite-timeline", SpriteTimeline},
        {"sprite-moved-replaced", SpriteMovedAndReplaced},
        {"nested-sprites", NestedSprites},
        {"clip-sprite", ClipSprite},
        {"nested-clips", NestedClips},
        {"clips-that-play", ClipsThatPlay},
        {"buttons", Buttons},
        {"colour-tree", ColourTree},
        {"placeobject3", PlaceObject3Tags},
        {"blend-layer", LayerBlend},
        {"morph", Morph},
        {"scaling-grid", ScalingGrid},
        {"scaling-grid-drawn", ScalingGridDrawn},
        {"button-effects", ButtonEffects},
    };
    for (const auto& [name, build] : cases) {
        Builder b;
        build(b);
        if (!b.Write(std::string(argv[1]) + "/" + name + ".swf")) return 1;
    }
    return 0;
}
