// The effects test movies: a rectangle placed by PLACEOBJECT3 with a filter
// or a blend mode over a background of two colours, one case a movie. Beside
// each movie, NAME-expected.ppm holds the renderer's own drawing of it: the
// shape parsed back from the movie's tag, drawn into a layer and composited
// through swf_RenderPopLayerFiltered with the filter list read back from the
// placement's bytes. Filters keep their size whatever the placement's scale
// (blur-scaled), as players draw them.
//
// Usage: effects_movies FOLDER. 0, or 1 after a message.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/filters.h>
#include <tagwright/modules/shapeparse.h>
#include <tagwright/modules/swfrender.h>

#include "filter_bytes.h"
#include "movie_builder.h"

namespace {

constexpr int kWidth = 160, kHeight = 120;
// High bits of a filter's last byte. The pass count shares that byte in its low bits, so a glow of
// kComposite | 2 is written as 0x22.
constexpr int kComposite = 0x20, kKnockout = 0x40, kInner = 0x80, kOnTop = 0x10;

using Bytes = FilterBytes;

struct Case {
    // Borrowed, so the string must outlive the case.
    const char* name;
    Bytes filters;  // a filter list, or nothing
    int blend;      // 0: no blend byte
    double scale;
};

// Takes 0xAARRGGBB, and Rgba lists alpha first: 0xFFD03060 becomes {255, 208, 48, 96}.
Rgba Colour(uint32_t argb) {
    return Rgba{uint8_t(argb >> 24), uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)};
}

// Measures are in pixels and become twips here. The edges are relative moves, and their sum must
// be zero for the outline to close where it began.
void Rectangle(MovieBuilder& m, uint16_t id, int x, int y, int w, int h, uint32_t argb) {
    FillStyle fill{};
    fill.kind = FILL_SOLID;
    fill.color = Colour(argb);
    m.DefineShape(id, Rect{x * kPx, y * kPx, (x + w) * kPx, (y + h) * kPx}, {fill}, {}, [&](Tag* t, Shape* s) {
        swf_ShapeMoveAndUseStyles(t, s, x * kPx, y * kPx, 0, 1, 0);
        swf_ShapeStraightEdge(t, s, w * kPx, 0);
        swf_ShapeStraightEdge(t, s, 0, h * kPx);
        swf_ShapeStraightEdge(t, s, -w * kPx, 0);
        swf_ShapeStraightEdge(t, s, 0, -h * kPx);
    });
}

// Parses a shape tag back into an outline.
bool Outline(Tag* t, ShapeOutline* o) {
    // The tag has just been written, so parsing must be sent back to the start of its body.
    SetTagPos(t, 0);
    return swf_ParseShapeTag(t, o) >= 0;
}

bool WriteCase(const std::string& dir, const Case& c) {
    MovieBuilder m(Rgba{255, 200, 200, 200});
    // Two colours below, so that blend modes show against both.
    Rectangle(m, 1, 0, 0, kWidth / 2, kHeight, 0xFF2050A0);
    Rectangle(m, 2, kWidth / 2, 0, kWidth / 2, kHeight, 0xFFE0A040);
    // Blend cases get a translucent colour (alpha 192), so that the mode and the alpha are tested
    // together; filter cases stay opaque.
    Rectangle(m, 3, 0, 0, 50, 36, c.blend ? 0xC080C040 : 0xFFD03060);
    const Matrix identity = Scale(1, 1);
    m.Place(1, 1, identity);
    m.Place(2, 2, identity);
    // At scale 1 the rectangle covers x 55 to 105 and so straddles the colour border at 80. At 1.5
    // it reaches x 130 and y 96, still on the stage.
    const Matrix place = Scale(c.scale, c.scale, 55 * kPx, 42 * kPx);
    Tag* p = m.AddTag(ST_PLACEOBJECT3);
    SetU8(p, PF_CHAR | PF_MATRIX);
    // These bits announce the optional parts written after the matrix, filters first and then the
    // blend byte. Bits and bytes must agree, or a reader takes one part for another.
    SetU8(p, (c.filters.b.empty() ? 0 : PF3_FILTERS) | (c.blend ? PF3_BLENDMODE : 0));
    SetU16(p, 3);
    SetU16(p, 3);
    swf_SetMatrix(p, &place);
    SetBlock(p, c.filters.b.data(), int(c.filters.b.size()));
    if (c.blend) SetU8(p, uint8_t(c.blend));
    const std::string base = dir + "/" + c.name;

    // The renderer's drawing of the same placements.
    RenderBuffer buf{};
    swf_RenderInit(&buf, 0, 0, kWidth, kHeight, true, 1);
    // The same grey as the builder's background, 200 being 0xC8.
    swf_RenderSetBackgroundColour(&buf, 0xFFC8C8C8);
    SwfFilterList list{};
    // Without filters the list stays empty and is still passed on below.
    if (!c.filters.b.empty() && swf_ReadFilterList(c.filters.b.data(), c.filters.b.size(), &list) < 0) return false;
    bool ok = true;
    // The shapes again, parsed from tags of their own.
    const uint32_t colours[3] = {0xFF2050A0, 0xFFE0A040, c.blend ? 0xC080C040u : 0xFFD03060u};
    // Colours and rectangles repeat the three Rectangle calls above by index; change both places
    // together, or the drawing no longer matches the movie.
    const int rects[3][4] = {{0, 0, kWidth / 2, kHeight}, {kWidth / 2, 0, kWidth / 2, kHeight}, {0, 0, 50, 36}};
    for (int i = 0; i < 3 && ok; ++i) {
        MovieBuilder one(Rgba{255, 0, 0, 0});
        Rectangle(one, uint16_t(i + 1), rects[i][0], rects[i][1], rects[i][2], rects[i][3], colours[i]);
        // DefineShape returns no tag, so an end tag is added to reach the shape through its prev
        // link.
        Tag* end = one.AddTag(ST_END);
        ShapeOutline o{};
        ok = Outline(end->prev, &o);
        if (!ok) break;
        if (i < 2) {
            swf_RenderDrawShape(&buf, &o, &identity, nullptr);
        } else {
            // The rectangle gets a layer of its own, since filters and blending work on its
            // finished pixels. The scale is applied while drawing into the layer, before the
            // filters run at the pop.
            swf_RenderPushLayer(&buf);
            swf_RenderDrawShape(&buf, &o, &place, nullptr);
            ok = swf_RenderPopLayerFiltered(&buf, c.blend, nullptr, &list, nullptr) == 0;
        }
        swf_OutlineRelease(&o);
    }
    swf_ReleaseFilterList(&list);
    Rgba* image = swf_RenderGetImage(&buf);
    FILE* f = std::fopen((base + "-expected.ppm").c_str(), "wb");
    if (f && image) {
        // Binary PPM: after the header come three bytes a pixel, 57600 in all, with alpha dropped.
        std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
        for (int i = 0; i < kWidth * kHeight; ++i) {
            const uint8_t rgb[3] = {image[i].r, image[i].g, image[i].b};
            std::fwrite(rgb, 1, 3, f);
        }
    }
    ok = ok && f && image && std::fclose(f) == 0;
    swf_Free(image);
    swf_RenderDelete(&buf);
    // Write adds the show-frame and end tags, so it has to follow every placement. It is skipped
    // if the drawing failed.
    return ok && m.Write(base + ".swf");
}


// An angle of 45 degrees splits the distance evenly: 6 pixels give about 4.2 along each axis.
Bytes Shadow(double blur, double distance, int flags, uint32_t colour = 0xFF000000) {
    Bytes b;
    b.U8(0).Colour(colour).Fixed(blur).Fixed(blur).Fixed(M_PI / 4).Fixed(distance).Fixed8(1).U8(flags);
    return OneFilter(b);
}

Bytes Glow(double blur, double strength, int flags) {
    Bytes b;
    b.U8(2).Colour(0xFF30E040).Fixed(blur).Fixed(blur).Fixed8(strength).U8(flags);
    return OneFilter(b);
}

// The flags alone choose the kind of bevel: kInner for inside, kOnTop for full, neither for
// outside.
Bytes Bevel(int flags) {
    Bytes b;
    b.U8(3).Colour(0xFFFFFFFF).Colour(0xFF000000).Fixed(4).Fixed(4).Fixed(M_PI / 4).Fixed(3).Fixed8(1).U8(flags);
    return OneFilter(b);
}

Bytes Blur(double x, double y, int passes) {
    Bytes b;
    // The pass count sits above three unused low bits, so 3 passes are written as 24.
    b.U8(1).Fixed(x).Fixed(y).U8(passes << 3);
    return OneFilter(b);
}

Bytes ColourMatrix() {
    Bytes b;
    b.U8(6);
    // Four rows, for red, green, blue and alpha, each with four weights and an offset. Red and
    // blue swap and green gains 20: (208, 48, 96) becomes (96, 68, 208).
    const float m[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 20, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    for (float v : m) b.Float(v);
    return OneFilter(b);
}

Bytes Convolution() {
    Bytes b;
    b.U8(5).U8(3).U8(3).Float(1).Float(0);
    // The weights add up to 1, so with divisor 1 and bias 0 flat areas keep their colour and only
    // edges sharpen.
    const float k[9] = {0, -1, 0, -1, 5, -1, 0, -1, 0};
    for (float v : k) b.Float(v);
    // The default colour, then the clamp and preserve-alpha bits; clamping repeats edge pixels
    // instead of using that colour.
    b.Colour(0).U8(0x02 | 0x01);
    return OneFilter(b);
}

Bytes GradientGlow() {
    Bytes b;
    // All colours come first, then all ratios, in the same order. The glow runs from transparent
    // yellow to opaque orange.
    b.U8(4).U8(2).Colour(0x00FFFF00).Colour(0xFFFF4000).U8(0).U8(255);
    b.Fixed(8).Fixed(8).Fixed(0).Fixed(0).Fixed8(1).U8(kComposite | 2);
    return OneFilter(b);
}

Bytes GradientBevel() {
    Bytes b;
    // The middle stop is transparent, so flat parts of the rectangle show through between the
    // white and black sides.
    b.U8(7).U8(3).Colour(0xFFFFFFFF).Colour(0x00808080).Colour(0xFF000000).U8(0).U8(128).U8(255);
    b.Fixed(4).Fixed(4).Fixed(M_PI / 4).Fixed(3).Fixed8(1).U8(kComposite | kInner | 1);
    return OneFilter(b);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s FOLDER\n", argv[0]);
        return 1;
    }
    const std::vector<Case> cases = {
        {"blur-q1", Blur(8, 8, 1), 0, 1},
        {"blur-q3", Blur(10, 4, 3), 0, 1},
        {"blur-scaled", Blur(6, 6, 2), 0, 1.5},
        {"shadow", Shadow(4, 6, kComposite | 1), 0, 1},
        {"shadow-knockout", Shadow(4, 6, kComposite | kKnockout | 1), 0, 1},
        {"shadow-hidden", Shadow(4, 6, 1), 0, 1},
        {"shadow-inner", Shadow(4, 6, kComposite | kInner | 1), 0, 1},
        {"glow", Glow(8, 2, kComposite | 2), 0, 1},
        {"glow-inner", Glow(8, 2, kComposite | kInner | 2), 0, 1},
        {"glow-knockout", Glow(8, 2, kComposite | kKnockout | 2), 0, 1},
        {"bevel-inner", Bevel(kComposite | kInner | 1), 0, 1},
        {"bevel-outer", Bevel(kComposite | 1), 0, 1},
        {"bevel-full", Bevel(kComposite | kOnTop | 1), 0, 1},
        {"gradient-glow", GradientGlow(), 0, 1},
        {"gradient-bevel", GradientBevel(), 0, 1},
        {"colour-matrix", ColourMatrix(), 0, 1},
        {"convolution", Convolution(), 0, 1},
    };
    std::vector<Case> all = cases;
    const char* modes[] = {"layer", "multiply", "screen", "lighten", "darken", "difference", "add",
                           "subtract", "invert", "alpha", "erase", "overlay", "hardlight"};
    static std::vector<std::string> names;
    // Names are completed before any c_str() is taken, because a growing vector may move its
    // strings and leave earlier pointers dangling.
    for (int i = 0; i < 13; ++i) names.push_back(std::string("blend-") + modes[i]);
    // Blend codes start at 2 for layer, so the order of modes matters: "add", at index 6, gets 8.
    for (int i = 0; i < 13; ++i) all.push_back(Case{names[size_t(i)].c_str(), Bytes{}, i + 2, 1});
    for (const Case& c : all)
        if (!WriteCase(argv[1], c)) {
            std::fprintf(stderr, "%s: could not write %s\n", argv[0], c.name);
            return 1;
        }
    return 0;
}
