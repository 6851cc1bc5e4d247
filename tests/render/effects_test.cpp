// Filters and blend modes: the filter list read from bytes, box blurs, every
// blend mode on premultiplied pixels and every filter on a small layer,
// against values worked out by hand; then through the renderer's layers.
#include <gtest/gtest.h>
#include <tagwright/mem.h>
#include <tagwright/modules/filters.h>
#include <tagwright/modules/scalinggrid.h>
#include <tagwright/modules/shapeparse.h>
#include <tagwright/modules/swfrender.h>
#include <tagwright/movie.h>
#include <tagwright/result.h>
#include <tagwright/tag.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "filter_bytes.h"
#include "modules/render/blend.h"
#include "modules/render/filters.h"

namespace {

using tagwright::render::Blend;
using tagwright::render::FilterLayer;

// Filter bytes as a movie holds them.
using Bytes = FilterBytes;

uint32_t Px(Rgba p) {
    return uint32_t(p.a) << 24 | uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
}

Rgba FromPx(uint32_t v) {
    return Rgba{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// A list read from bytes, released at the end of the test.
struct List {
    SwfFilterList list{};
    int used = 0;
    explicit List(const Bytes& b) { used = swf_ReadFilterList(b.b.data(), b.b.size(), &list); }
    ~List() { swf_ReleaseFilterList(&list); }
    const SwfFilter& operator[](int i) const { return list.filters[i]; }
};

Bytes DropShadow(uint32_t colour, double blur, double angle, double distance, double strength, int flags) {
    Bytes b;
    b.U8(0).Colour(colour).Fixed(blur).Fixed(blur).Fixed(angle).Fixed(distance).Fixed8(strength).U8(flags);
    return b;
}

TEST(FilterList, ReadsEveryKindsFields) {
    Bytes b;
    b.U8(8).Append(DropShadow(0x80112233, 4.5, 0.785, 6, 1.5, 0x80 | 0x20 | 3));
    b.U8(1).Fixed(10).Fixed(2.25).U8(3 << 3);                                        // blur
    b.U8(2).Colour(0xFF00FF00).Fixed(5).Fixed(6).Fixed8(2).U8(0x40 | 1);             // glow
    b.U8(3).Colour(0xFFFFFFFF).Colour(0xFF000000).Fixed(1).Fixed(1).Fixed(-1).Fixed(4).Fixed8(1).U8(0x10 | 2);  // bevel
    b.U8(4).U8(2).Colour(0x00FF0000).Colour(0xFF0000FF).U8(0).U8(255);               // gradient glow
    b.Fixed(3).Fixed(3).Fixed(0).Fixed(0).Fixed8(1).U8(0x80 | 0x20 | 1);
    b.U8(5).U8(3).U8(2).Float(2).Float(-1);                                          // convolution
    for (int i = 0; i < 6; ++i) b.Float(float(i));
    b.Colour(0x7F010203).U8(0x03);
    b.U8(6);                                                                         // colour matrix
    for (int i = 0; i < 20; ++i) b.Float(i * 0.5f);
    b.U8(7).U8(1).Colour(0xFFABCDEF).U8(128);                                        // gradient bevel
    b.Fixed(2).Fixed(3).Fixed(1).Fixed(2).Fixed8(0.5).U8(0x40 | 0x10 | 15);
    b.U8(0xEE);  // after the list
    List l(b);
    ASSERT_EQ(l.used, int(b.b.size()) - 1);
    ASSERT_EQ(l.list.count, 8);

    const SwfFilter& s = l[0];
    EXPECT_EQ(s.kind, SWF_FILTER_DROPSHADOW);
    EXPECT_EQ(Px(s.colour), 0x80112233u);
    EXPECT_DOUBLE_EQ(s.blurX, 4.5);
    EXPECT_NEAR(s.angle, 0.785, 1e-4);
    EXPECT_DOUBLE_EQ(s.distance, 6);
    EXPECT_DOUBLE_EQ(s.strength, 1.5);
    EXPECT_TRUE(s.inner && s.compositeSource && !s.knockout);
    EXPECT_EQ(s.passes, 3);

    EXPECT_EQ(l[1].kind, SWF_FILTER_BLUR);
    EXPECT_DOUBLE_EQ(l[1].blurY, 2.25);
    EXPECT_EQ(l[1].passes, 3);

    EXPECT_EQ(l[2].kind, SWF_FILTER_GLOW);
    EXPECT_EQ(Px(l[2].colour), 0xFF00FF00u);
    EXPECT_DOUBLE_EQ(l[2].blurY, 6);
    EXPECT_TRUE(l[2].knockout && !l[2].inner && !l[2].compositeSource);

    const SwfFilter& bevel = l[3];
    EXPECT_EQ(Px(bevel.highlight), 0xFFFFFFFFu);
    EXPECT_EQ(Px(bevel.colour), 0xFF000000u);
    EXPECT_DOUBLE_EQ(bevel.angle, -1);
    EXPECT_TRUE(bevel.onTop);
    EXPECT_EQ(bevel.passes, 2);

    EXPECT_EQ(l[4].colourCount, 2);
    EXPECT_EQ(Px(l[4].colours[1]), 0xFF0000FFu);
    EXPECT_EQ(l[4].ratios[1], 255);
    EXPECT_TRUE(l[4].inner);

    const SwfFilter& conv = l[5];
    EXPECT_EQ(conv.matrixX, 3);
    EXPECT_EQ(conv.matrixY, 2);
    EXPECT_EQ(conv.divisor, 2.0f);
    EXPECT_EQ(conv.bias, -1.0f);
    EXPECT_EQ(conv.matrix[5], 5.0f);
    EXPECT_EQ(Px(conv.defaultColour), 0x7F010203u);
    EXPECT_TRUE(conv.clamp && conv.preserveAlpha);

    EXPECT_EQ(l[6].colourMatrix[19], 9.5f);

    EXPECT_EQ(l[7].kind, SWF_FILTER_GRADIENTBEVEL);
    EXPECT_EQ(l[7].passes, 15);
    EXPECT_TRUE(l[7].knockout && l[7].onTop);
    EXPECT_DOUBLE_EQ(l[7].strength, 0.5);
}

// Cut anywhere inside, the list reads as truncated and holds nothing.
TEST(FilterList, RefusesCutUnknownAndOversizedLists) {
    Bytes b;
    b.U8(2).Append(DropShadow(0xFF000000, 4, 0, 4, 1, 0x21));
    b.U8(5).U8(2).U8(2).Float(1).Float(0).Float(1).Float(1).Float(1).Float(1).Colour(0).U8(0);
    for (size_t n = 0; n < b.b.size(); ++n) {
        SwfFilterList list{};
        EXPECT_EQ(swf_ReadFilterList(b.b.data(), n, &list), SWF_ETRUNCATED) << n;
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(list.filters, nullptr);
    }
    EXPECT_EQ(List(b).used, int(b.b.size()));
    EXPECT_EQ(List(Bytes().U8(1).U8(8)).used, SWF_EDATA);
    EXPECT_EQ(List(Bytes().U8(1).U8(4).U8(17)).used, SWF_ELIMIT);
    EXPECT_EQ(List(Bytes().U8(0)).used, 1);
    SwfFilterList list;
    EXPECT_EQ(swf_ReadFilterList(nullptr, 3, &list), SWF_EARGUMENT);
    EXPECT_EQ(list.count, 0);
}

// One bright pixel, box blurred: a whole box of 3 spreads it in thirds, a
// box of 2 weighs its end pixels by half, two passes make a triangle.
TEST(BoxBlur, SpreadsByTheBoxAndItsPasses) {
    struct Case {
        double box;
        int passes;
        std::vector<uint8_t> expected;
    } cases[] = {
        {3, 1, {0, 0, 85, 85, 85, 0, 0}},
        {2, 1, {0, 0, 64, 128, 64, 0, 0}},
        {3, 2, {0, 28, 57, 85, 57, 28, 0}},
        {1, 3, {0, 0, 0, 255, 0, 0, 0}},
        {5, 0, {0, 0, 0, 255, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> row{0, 0, 0, 255, 0, 0, 0};
        tagwright::render::BoxBlur(row.data(), 7, 1, 1, c.box, 1, c.passes);
        EXPECT_EQ(row, c.expected) << c.box << " x" << c.passes;
        // The same along y, on a column.
        std::vector<uint8_t> column{0, 0, 0, 255, 0, 0, 0};
        tagwright::render::BoxBlur(column.data(), 1, 7, 1, 1, c.box, c.passes);
        EXPECT_EQ(column, c.expected) << c.box << " x" << c.passes;
    }
}

// Opaque grey 0x80 below, opaque grey 0x40 (or half transparent colours) on
// top, worked out on straight colour and premultiplied.
TEST(BlendModes, ComputeEachModeOnPremultipliedColour) {
    struct Case {
        int mode;
        uint32_t below, top, expected;
    } cases[] = {
        {0, 0xFF808080, 0x80400000, 0xFF804040},   // normal: top over below
        {2, 0xFF808080, 0x80400000, 0xFF804040},   // layer
        {3, 0xFF808080, 0xFF404040, 0xFF202020},   // multiply
        {3, 0x00000000, 0x80400000, 0x80400000},   // multiply onto nothing: the top
        {4, 0xFF808080, 0xFF404040, 0xFFA0A0A0},   // screen
        {5, 0xFF808080, 0xFF404040, 0xFF808080},   // lighten
        {6, 0xFF808080, 0xFF404040, 0xFF404040},   // darken
        {7, 0xFF808080, 0xFF404040, 0xFF404040},   // difference
        {7, 0xFF404040, 0xFF808080, 0xFF404040},
        {8, 0xFF808080, 0xFF404040, 0xFFC0C0C0},   // add
        {8, 0xFFC0C0C0, 0xFF808080, 0xFFFFFFFF},   // add saturates
        {9, 0xFF808080, 0xFF404040, 0xFF404040},   // subtract
        {9, 0xFF404040, 0xFF808080, 0xFF000000},   // subtract stops at black
        {10, 0xFF808080, 0xFF123456, 0xFF7F7F7F},  // invert: the top's colour does not count
        {10, 0xFF808080, 0x80000000, 0xFF808080},  // half inverted: 128*127/255 + 127*128/255
        {11, 0xFF808080, 0x80202020, 0x80404040},  // alpha: below keeps the top's alpha
        {12, 0xFF808080, 0x80202020, 0x7F404040},  // erase: below loses it
        {13, 0xFF808080, 0xFF404040, 0xFF414141},  // overlay: 1 - 2(1 - .502)(1 - .251)
        {14, 0xFF808080, 0xFF404040, 0xFF404040},  // hardlight: 2 * .251 * .502
        {14, 0xFF808080, 0xFFC0C0C0, 0xFFC0C0C0},  // hardlight, light top: 1 - 2(1 - .753)(1 - .502)
    };
    for (const Case& c : cases) EXPECT_EQ(Px(Blend(FromPx(c.below), FromPx(c.top), c.mode)), c.expected) << c.mode;
    // A transparent top changes nothing in any mode.
    for (int mode = 0; mode <= 14; ++mode) EXPECT_EQ(Px(Blend(FromPx(0xFF808080), Rgba{}, mode)), 0xFF808080u) << mode;
}

// Premultiplied results never hold a colour above their alpha.
TEST(BlendModes, KeepColoursWithinAlpha) {
    const uint32_t samples[] = {0x00000000, 0x40102030, 0x80808080, 0xC0C00040, 0xFFFFFFFF, 0xFF000000, 0x20202020};
    for (int mode = 0; mode <= 14; ++mode)
        for (uint32_t d : samples)
            for (uint32_t s : samples) {
                const Rgba r = Blend(FromPx(d), FromPx(s), mode);
                EXPECT_TRUE(r.r <= r.a && r.g <= r.a && r.b <= r.a) << mode << " " << std::hex << d << " " << s;
            }
}

// A 12 x 12 layer holding an opaque red 2 x 2 square at (5, 5).
struct Layer {
    static constexpr int kSide = 12;
    std::vector<Rgba> px = std::vector<Rgba>(kSide * kSide, Rgba{});
    Layer() {
        for (int y = 5; y < 7; ++y)
            for (int x = 5; x < 7; ++x) px[size_t(y * kSide + x)] = FromPx(0xFFFF0000);
    }
    void Apply(const Bytes& filter, double scale = 1) {
        List l(OneFilter(filter));
        ASSERT_GT(l.used, 0);
        uint64_t budget = uint64_t(1) << 30;
        FilterLayer(l.list, {scale, scale}, px.data(), kSide, kSide, budget);
    }
    uint32_t At(int x, int y) const { return Px(px[size_t(y * kSide + x)]); }
};

Bytes Blur(double box, int passes) {
    Bytes b;
    b.U8(1).Fixed(box).Fixed(box).U8(passes << 3);
    return b;
}

Bytes Glow(uint32_t colour, double blur, int flags) {
    Bytes b;
    b.U8(2).Colour(colour).Fixed(blur).Fixed(blur).Fixed8(1).U8(flags);
    return b;
}

Bytes Bevel(int flags) {
    Bytes b;
    b.U8(3).Colour(0xFFFFFFFF).Colour(0xFF000000).Fixed(0).Fixed(0).Fixed(0).Fixed(1).Fixed8(1).U8(flags);
    return b;
}

constexpr int kComposite = 0x20, kKnockout = 0x40, kInner = 0x80, kOnTop = 0x10;

// A box of 3 once: 1/3 along x beside the square, then (0 + 85 + 85) / 3
// along y.
TEST(Filters, BlurSpreadsTheWholeLayerBeyondItsDrawnArea) {
    Layer l;
    l.Apply(Blur(3, 1));
    EXPECT_EQ(l.At(4, 5), 0x39390000u);
    EXPECT_EQ(l.At(5, 5), 0x71710000u);  // (85 + 170 + 170) / 3 after (0 + 255 + 255) / 3
    EXPECT_EQ(l.At(3, 5), 0u);
}

TEST(Filters, DropShadowMovesByItsDistanceAndHonoursItsFlags) {
    struct Case {
        int flags;
        double distance, scale;
        uint32_t at5, at6, at7, at9;
    } cases[] = {
        {kComposite | 1, 3, 1, 0xFFFF0000, 0xFFFF0000, 0, 0xFF000000},             // beside the square
        {kComposite | 1, 1, 1, 0xFFFF0000, 0xFFFF0000, 0xFF000000, 0},             // under it, object on top
        {kComposite | kKnockout | 1, 1, 1, 0, 0, 0xFF000000, 0},                   // knocked out
        {1, 1, 1, 0, 0xFF000000, 0xFF000000, 0},                                   // object hidden, shadow whole
        {kComposite | 1, 1.5, 2, 0xFFFF0000, 0xFFFF0000, 0, 0xFF000000},           // offset scaled: 3 pixels
        {kComposite | kInner | 1, 1, 1, 0xFF000000, 0xFFFF0000, 0, 0},             // inside, from the left edge
        {kInner | 1, 1, 1, 0xFF000000, 0, 0, 0},                                    // inner, object hidden
    };
    for (const Case& c : cases) {
        Layer l;
        l.Apply(DropShadow(0xFF000000, 0, 0, c.distance, 1, c.flags), c.scale);
        EXPECT_EQ(l.At(5, 5), c.at5) << c.flags;
        EXPECT_EQ(l.At(6, 5), c.at6) << c.flags;
        EXPECT_EQ(l.At(7, 5), c.at7) << c.flags;
        EXPECT_EQ(l.At(9, 5), c.at9) << c.flags;
    }
}

// The glow's alpha is the blurred square's: 57 beside it.
TEST(Filters, GlowAndGradientGlowColourTheBlurredAlpha) {
    Layer l;
    l.Apply(Glow(0xFF00FF00, 3, kComposite | 1));
    EXPECT_EQ(l.At(4, 5), 0x39003900u);
    EXPECT_EQ(l.At(5, 5), 0xFFFF0000u);

    // A ramp of one colour from transparent to opaque: the same alpha.
    Bytes g;
    g.U8(4).U8(2).Colour(0x000000FF).Colour(0xFF0000FF).U8(0).U8(255);
    g.Fixed(3).Fixed(3).Fixed(0).Fixed(0).Fixed8(1).U8(kComposite | 1);
    Layer gl;
    gl.Apply(g);
    EXPECT_EQ(gl.At(4, 5), 0x39000039u);
    EXPECT_EQ(gl.At(5, 5), 0xFFFF0000u);
    // Strength 2 doubles the alpha; knockout keeps the glow outside only.
    Layer strong;
    Bytes s;
    s.U8(2).Colour(0xFF00FF00).Fixed(3).Fixed(3).Fixed8(2).U8(kComposite | kKnockout | 1);
    strong.Apply(s);
    EXPECT_EQ(strong.At(4, 5), 0x72007200u);  // 57 doubled
    EXPECT_EQ(strong.At(5, 5), 0u);
}

// Light from the left (angle 0): the highlight where the alpha rises along
// the light, the shadow where it falls; inner bevels keep to the square
// (lit left column, shaded right one), outer ones to what is around it.
TEST(Filters, BevelLightsOneSideAndShadesTheOther) {
    struct Case {
        int flags;
        uint32_t at4, at5, at6, at7;
    } cases[] = {
        {kComposite | kInner | 1, 0, 0xFFFFFFFF, 0xFF000000, 0},
        {kComposite | 1, 0xFFFFFFFF, 0xFFFF0000, 0xFFFF0000, 0xFF000000},
        {kComposite | kOnTop | 1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000},
        {kComposite | kKnockout | 1, 0xFFFFFFFF, 0, 0, 0xFF000000},
    };
    for (const Case& c : cases) {
        Layer l;
        l.Apply(Bevel(c.flags));
        EXPECT_EQ(l.At(4, 5), c.at4) << c.flags;
        EXPECT_EQ(l.At(5, 5), c.at5) << c.flags;
        EXPECT_EQ(l.At(6, 5), c.at6) << c.flags;
        EXPECT_EQ(l.At(7, 5), c.at7) << c.flags;
    }

    // Gradient bevel: white for the highlight, black for the shadow.
    Bytes g;
    g.U8(7).U8(3).Colour(0xFFFFFFFF).Colour(0x00808080).Colour(0xFF000000).U8(0).U8(128).U8(255);
    g.Fixed(0).Fixed(0).Fixed(0).Fixed(1).Fixed8(1).U8(kComposite | kInner | 1);
    Layer gb;
    gb.Apply(g);
    const Rgba lit = gb.px[5 * 12 + 5], dark = gb.px[5 * 12 + 6];
    EXPECT_GE(lit.r, 250);
    EXPECT_GE(lit.a, 250);
    EXPECT_LE(dark.r, 5);
    EXPECT_GE(dark.a, 250);
}

TEST(Filters, ColourMatrixAndConvolutionWorkOnStraightColour) {
    Bytes swap;
    swap.U8(6);
    const float m[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0};
    for (float v : m) swap.Float(v);
    Layer l;
    l.Apply(swap);
    EXPECT_EQ(l.At(5, 5), 0x80000080u);  // blue at half alpha, premultiplied
    EXPECT_EQ(l.At(4, 4), 0u);

    // The identity kernel and a bias of 16 on green and blue.
    Bytes conv;
    conv.U8(5).U8(3).U8(3).Float(1).Float(16);
    for (int i = 0; i < 9; ++i) conv.Float(i == 4 ? 1.0f : 0.0f);
    conv.Colour(0).U8(0x01);
    Layer c;
    c.Apply(conv);
    EXPECT_EQ(c.At(5, 5), 0xFFFF1010u);
    EXPECT_EQ(c.At(4, 5), 0u);  // beyond the drawn area: untouched
    // A kernel that averages the row with the default colour beyond the area.
    Bytes edge;
    edge.U8(5).U8(2).U8(1).Float(2).Float(0).Float(1).Float(1).Colour(0xFF0000FF).U8(0);
    Layer e;
    e.Apply(edge);
    EXPECT_EQ(e.At(5, 5), 0xFF800080u);  // half red, half the default blue beyond the area
    EXPECT_EQ(e.At(6, 5), 0xFFFF0000u);
    // A kernel of 16 columns is read but not drawn.
    Bytes wide;
    wide.U8(5).U8(16).U8(1).Float(1).Float(100);
    for (int i = 0; i < 16; ++i) wide.Float(1);
    wide.Colour(0).U8(0);
    Layer w;
    w.Apply(wide);
    EXPECT_EQ(w.At(5, 5), 0xFFFF0000u);
}

// A blur of 3 once reaches 2 pixels: 6 x 6 pixels, each worked on 3 times
// (a pass each way, then the rest).
TEST(Filters, WorkBeyondTheBudgetDrawsNoFilter) {
    List l(OneFilter(Blur(3, 1)));
    Layer layer;
    uint64_t budget = 107;
    EXPECT_FALSE(FilterLayer(l.list, {1, 1}, layer.px.data(), Layer::kSide, Layer::kSide, budget));
    EXPECT_EQ(budget, 107u);
    EXPECT_EQ(layer.At(4, 5), 0u);
    budget = 108;
    EXPECT_TRUE(FilterLayer(l.list, {1, 1}, layer.px.data(), Layer::kSide, Layer::kSide, budget));
    EXPECT_EQ(budget, 0u);
    EXPECT_EQ(layer.At(4, 5), 0x39390000u);
}

TEST(Filters, ReachGrowsByBlurPassesAndOffset) {
    List l(OneFilter(Blur(10, 3)));
    const tagwright::render::PixelRect r = tagwright::render::FilterReach(l[0], {1, 2});
    EXPECT_EQ(r.x0, 15);
    EXPECT_EQ(r.x1, 15);
    EXPECT_EQ(r.y0, 30);

    List l2(OneFilter(DropShadow(0xFF000000, 0, 0, 4, 1, kComposite | 1)));
    const tagwright::render::PixelRect r2 = tagwright::render::FilterReach(l2[0], {1, 1});
    EXPECT_EQ(r2.x0, 0);
    EXPECT_EQ(r2.x1, 4);
}

// Through the renderer: a square in a layer, a filter, a colour transform
// that halves alpha (fading the shadow with the object) and a blend mode.
struct Square {
    FillStyle fill{};
    OutlineSegment segs[5];
    ShapeOutline outline{};
    Square(int x, int y, int side, uint32_t argb) {
        fill.kind = FILL_SOLID;
        fill.color = FromPx(argb);
        const int32_t px[5][2] = {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}, {x, y}};
        for (int i = 0; i < 5; ++i)
            segs[i] = OutlineSegment{i ? SEG_LINE : SEG_MOVE, px[i][0] * 20, px[i][1] * 20, 0, 0, 1, 0, 0,
                                     i < 4 ? &segs[i + 1] : nullptr};
        outline.fillStyles = &fill;
        outline.fillStyleCount = 1;
        outline.segments = segs;
    }
};

TEST(RenderEffects, LayersTakeFiltersThenColourTransformThenBlend) {
    RenderBuffer buf{};
    swf_RenderInit(&buf, 0, 0, 16, 8, false, 1);
    swf_RenderSetBackgroundColour(&buf, 0xFF808080);
    List l(OneFilter(DropShadow(0xFF000000, 0, 0, 2, 1, kComposite | 1)));
    Square sq(2, 2, 2, 0xFFFFFFFF);
    swf_RenderPushLayer(&buf);
    swf_RenderDrawShape(&buf, &sq.outline, nullptr, nullptr);
    const ColorTransform half{128, 0, 256, 0, 256, 0, 256, 0};
    const Matrix twice{2 << 16, 0, 0, 0, 2 << 16, 0};
    // Scaled twice, the shadow moves 4 pixels: from x 6 to 7.
    EXPECT_EQ(swf_RenderPopLayerFiltered(&buf, 0, &half, &l.list, &twice), SWF_OK);

    Square top(10, 2, 2, 0xFF404040);
    swf_RenderPushLayer(&buf);
    swf_RenderDrawShape(&buf, &top.outline, nullptr, nullptr);
    EXPECT_EQ(swf_RenderPopLayer(&buf, 3, nullptr), SWF_OK);  // multiply
    swf_RenderPushLayer(&buf);
    EXPECT_EQ(swf_RenderPopLayer(&buf, 15, nullptr), SWF_EDATA);

    Rgba* image = swf_RenderGetImage(&buf);
    auto at = [&](int x, int y) { return Px(image[y * 16 + x]); };
    EXPECT_EQ(at(2, 2), 0xFFBFBFBFu);  // white at alpha 127 over grey
    EXPECT_EQ(at(6, 2), 0xFF404040u);  // black at alpha 127 over grey
    EXPECT_EQ(at(5, 2), 0xFF808080u);
    EXPECT_EQ(at(10, 2), 0xFF202020u);
    swf_Free(image);
    swf_RenderDelete(&buf);
}

// Alpha and erase take from the layer that encloses them; on the stage they
// draw nothing.
TEST(RenderEffects, AlphaAndEraseActOnTheEnclosingLayer) {
    for (int mode : {11, 12}) {
        RenderBuffer buf{};
        swf_RenderInit(&buf, 0, 0, 8, 4, false, 1);
        swf_RenderSetBackgroundColour(&buf, 0xFF808080);
        Square under(0, 0, 8, 0xFFFF0000), cut(0, 0, 2, 0x80000000);
        swf_RenderPushLayer(&buf);
        swf_RenderDrawShape(&buf, &under.outline, nullptr, nullptr);
        swf_RenderPushLayer(&buf);
        swf_RenderDrawShape(&buf, &cut.outline, nullptr, nullptr);
        EXPECT_EQ(swf_RenderPopLayer(&buf, mode, nullptr), SWF_OK);
        EXPECT_EQ(swf_RenderPopLayer(&buf, 2, nullptr), SWF_OK);
        swf_RenderPushLayer(&buf);
        swf_RenderDrawShape(&buf, &cut.outline, nullptr, nullptr);
        EXPECT_EQ(swf_RenderPopLayer(&buf, mode, nullptr), SWF_OK);
        Rgba* image = swf_RenderGetImage(&buf);
        // Half alpha kept (alpha) or lost (erase) from the red layer, over grey.
        EXPECT_EQ(Px(image[0]), mode == 11 ? 0xFFC04040u : 0xFFBF4040u) << mode;
        EXPECT_EQ(Px(image[4]), 0xFFFF0000u) << mode;
        swf_Free(image);
        swf_RenderDelete(&buf);
    }
}

TEST(RenderEffects, SnapMatrixPutsTheOriginOnAPixelCorner) {
    RenderBuffer buf{};
    swf_RenderInit(&buf, 3, 0, 16, 8, false, 2);
    Matrix m{65536, 0, 27, 0, 65536, -14};
    swf_RenderSnapMatrix(&buf, &m);
    // Pixels of 10 twips from the raster's corner at x 60 twips.
    EXPECT_EQ(m.tx, 30);
    EXPECT_EQ(m.ty, -10);
    swf_RenderDelete(&buf);
}

}  // namespace

namespace {

TEST(ScalingGrid, ReadsTheGridAndRefusesCutOrEmptyOnes) {
    Tag t{};
    t.id = ST_DEFINESCALINGGRID;
    SetU16(&t, 7);
    const Rect r{200, 300, 1800, 1700};
    swf_SetRect(&t, &r);
    uint16_t id = 0;
    Rect grid{};
    ASSERT_EQ(swf_ReadScalingGrid(&t, &id, &grid), SWF_OK);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(grid.xmin, 200);
    EXPECT_EQ(grid.ymax, 1700);
    const uint32_t whole = t.length;
    for (uint32_t n = 0; n < whole; ++n) {
        t.length = n;
        EXPECT_EQ(swf_ReadScalingGrid(&t, &id, &grid), SWF_ETRUNCATED) << n;
    }
    t.length = whole;
    swf_ClearTag(&t);

    Tag empty{};
    SetU16(&empty, 7);
    const Rect inverted{200, 300, 100, 1700};
    swf_SetRect(&empty, &inverted);
    EXPECT_EQ(swf_ReadScalingGrid(&empty, &id, &grid), SWF_EDATA);
    swf_ClearTag(&empty);
}

// A character 2000 twips wide with corners of 200: scaled 3 times the
// corners map to 200/3 (600 / 3 twips placed, their own size); scaled by a
// tenth they would pass the width, so they share it: 1000 each side.
TEST(ScalingGrid, KeepsTheCornersAtTheirSize) {
    struct Case {
        double scale;
        int32_t x, expected;
    } cases[] = {
        {3, 0, 0},       {3, 200, 67},     {3, 1000, 1000}, {3, 1800, 1933}, {3, 2000, 2000},
        {3, 100, 33},    {0.1, 200, 1000}, {0.1, 1800, 1000}, {0.1, 100, 500}, {1, 150, 150},
        {-3, 200, 67},  // mirrored: the length of the axis counts
    };
    for (const Case& c : cases) {
        OutlineSegment seg{SEG_CURVE, c.x, c.x, c.x, 1000, 1, 0, 0, nullptr};
        ShapeOutline o{};
        o.segments = &seg;
        const Rect bounds{0, 0, 2000, 2000}, grid{200, 200, 1800, 1800};
        const Matrix m{int32_t(c.scale * 65536), 0, 0, 0, 65536, 0};
        ASSERT_EQ(swf_ScalingGridOutline(&o, &grid, &bounds, &m), SWF_OK);
        EXPECT_EQ(seg.x, c.expected) << c.scale << " " << c.x;
        EXPECT_EQ(seg.cx, c.expected) << c.scale << " " << c.x;
        EXPECT_EQ(seg.y, c.x) << "y is not scaled";
        EXPECT_EQ(seg.cy, 1000);
    }
    OutlineSegment seg{SEG_LINE, 5, 5, 0, 0, 1, 0, 0, nullptr};
    ShapeOutline o{};
    o.segments = &seg;
    const Rect bounds{0, 0, 2000, 2000}, outside{3000, 0, 4000, 2000};
    const Matrix singular{0, 0, 0, 0, 65536, 0};
    EXPECT_EQ(swf_ScalingGridOutline(&o, &outside, &bounds, nullptr), SWF_EARGUMENT);
    EXPECT_EQ(swf_ScalingGridOutline(&o, &bounds, &bounds, &singular), SWF_EARGUMENT);
    EXPECT_EQ(seg.x, 5);
}

}  // namespace
