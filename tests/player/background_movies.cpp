// The opaque background test movies: shapes and sprites placed by
// PLACEOBJECT3 with a background colour (SWF 11), at fractional positions,
// scaled, rotated, under a colour transform and with a translucent colour,
// one case a movie. The shapes are triangles, so that the background shows
// around them in their bounds.
//
// Usage: player_background_movies FOLDER. 0, or 1 after a message.
#include <cstdio>
#include <string>

#include "movie_builder.h"

namespace {

enum : uint16_t { kTriangle = 1, kSmall, kSprite = 10 };

// A right triangle of w x h px in bounds whose corner is (x, y) twips.
void Triangle(MovieBuilder& m, uint16_t id, int w, int h, Rgba colour, int32_t x, int32_t y) {
    FillStyle fill{};
    fill.kind = FILL_SOLID;
    fill.color = colour;
    m.DefineShape(id, Rect{x, y, x + w * kPx, y + h * kPx}, {fill}, {}, [&](Tag* t, Shape* s) {
        swf_ShapeMoveAndUseStyles(t, s, x, y, 0, 1, 0);
        swf_ShapeStraightEdge(t, s, w * kPx, h * kPx);
        swf_ShapeStraightEdge(t, s, -w * kPx, 0);
        swf_ShapeStraightEdge(t, s, 0, -h * kPx);
    });
}

// A sprite of two small triangles apart, so that its bounds are their union.
void Sprite(MovieBuilder& m) {
    Tag* sprite = m.AddTag(ST_DEFINESPRITE);
    SetU16(sprite, kSprite);
    SetU16(sprite, 1);
    const Matrix at[2] = {Scale(1, 1), Scale(1, 1, 22 * kPx + 7, 9 * kPx + 3)};
    for (int i = 0; i < 2; ++i) {
        Tag* place = swf_AddTag(nullptr, ST_PLACEOBJECT2);
        swf_PlaceCharacterClipped(place, kSmall, uint16_t(i + 1), &at[i], nullptr, nullptr, 0);
        NestTag(sprite, ST_PLACEOBJECT2, place);
        swf_DeleteTag(place);
    }
    NestTag(sprite, ST_SHOWFRAME, nullptr);
    NestTag(sprite, ST_END, nullptr);
}

// A PLACEOBJECT3 of id at depth with the background colour (r, g, b, a) and
// a colour transform when given.
void Place3(MovieBuilder& m, uint16_t id, uint16_t depth, const Matrix& at, const uint8_t (&rgba)[4],
            ColorTransform* cx = nullptr) {
    Tag* t = m.AddTag(ST_PLACEOBJECT3);
    SetU8(t, PF_CHAR | PF_MATRIX | (cx ? PF_CXFORM : 0));
    SetU8(t, PF3_BACKGROUND);
    SetU16(t, depth);
    SetU16(t, id);
    swf_SetMatrix(t, &at);
    if (cx) swf_SetCXForm(t, cx, 1);
    for (uint8_t c : rgba) SetU8(t, c);
}

constexpr uint8_t kBlue[4] = {40, 70, 200, 255};

struct Case {
    const char* name;
    void (*build)(MovieBuilder&);
};

const Case kCases[] = {
    {"background-shape", [](MovieBuilder& m) {
         Place3(m, kTriangle, 1, Scale(1, 1, 10 * kPx + 8, 12 * kPx + 13), kBlue);
         Place3(m, kTriangle, 2, Scale(1, 1, 80 * kPx, 60 * kPx), kBlue);
     }},
    {"background-scaled", [](MovieBuilder& m) {
         Place3(m, kTriangle, 1, Scale(1.375, 0.75, 10 * kPx + 5, 12 * kPx + 9), kBlue);
     }},
    {"background-rotated", [](MovieBuilder& m) {
         Place3(m, kTriangle, 1, Rotate(30, 60 * kPx + 4, 20 * kPx + 11), kBlue);
     }},
    {"background-sprite", [](MovieBuilder& m) {
         Sprite(m);
         Place3(m, kSprite, 1, Scale(1.25, 1.125, 12 * kPx + 6, 30 * kPx + 15), kBlue);
     }},
    {"background-cxform", [](MovieBuilder& m) {
         ColorTransform half{128, 0, 256, 40, 128, 0, 256, 0};
         Place3(m, kTriangle, 1, Scale(1, 1, 20 * kPx + 8, 22 * kPx + 13), kBlue, &half);
     }},
    {"background-translucent", [](MovieBuilder& m) {
         const uint8_t translucent[4] = {40, 70, 200, 128};
         Place3(m, kTriangle, 1, Scale(1, 1, 20 * kPx + 8, 22 * kPx + 13), translucent);
     }},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "Usage: %s FOLDER\n", argv[0]);
        return 1;
    }
    for (const Case& c : kCases) {
        MovieBuilder m(Rgba{255, 200, 200, 200});
        m.Version(11);
        Triangle(m, kTriangle, 40, 28, Rgba{255, 220, 30, 30}, 3 * kPx + 7, 2 * kPx + 13);
        Triangle(m, kSmall, 12, 10, Rgba{255, 40, 170, 60}, 0, 0);
        c.build(m);
        if (!m.Write(std::string(argv[1]) + "/" + c.name + ".swf")) {
            fprintf(stderr, "%s: could not write %s.swf\n", argv[0], c.name);
            return 1;
        }
    }
    return 0;
}
