// The bitmap caching test movies: shapes and sprites placed by PLACEOBJECT3
// with cacheAsBitmap set, or with a filter (which caches as well), at
// fractional positions and scales, beside uncached twins, one case a movie.
// The shapes' edges lie a quarter pixel inside whole pixels of their own
// space, so that where a cached object is snapped to the pixel grid decides
// which pixels its edges take; positions and scales keep every edge, cached
// or not, at least 0.07 px from a pixel centre, where players could round
// apart.
//
// Usage: player_cache_movies FOLDER. 0, or 1 after a message.
#include <cstdio>
#include <string>
#include <vector>

#include "filter_bytes.h"
#include "movie_builder.h"

namespace {

enum : uint16_t { kRed = 1, kBlue, kGreen, kAside, kSprite = 10, kOuter };
constexpr int32_t kQuarter = kPx / 4;

// A w x h px rectangle whose top left corner lies at (x, y) twips of the
// shape's own space.
void Rectangle(MovieBuilder& m, uint16_t id, int w, int h, Rgba colour, int32_t x = kQuarter, int32_t y = kQuarter) {
    FillStyle fill{};
    fill.kind = FILL_SOLID;
    fill.color = colour;
    m.DefineShape(id, Rect{x, y, x + w * kPx, y + h * kPx}, {fill}, {}, [&](Tag* t, Shape* s) {
        swf_ShapeMoveAndUseStyles(t, s, x, y, 0, 1, 0);
        swf_ShapeStraightEdge(t, s, w * kPx, 0);
        swf_ShapeStraightEdge(t, s, 0, h * kPx);
        swf_ShapeStraightEdge(t, s, -w * kPx, 0);
        swf_ShapeStraightEdge(t, s, 0, -h * kPx);
    });
}

// A one-frame sprite of `id`: the red rectangle, and the green one over its
// lower right at a fractional offset.
void Sprite(MovieBuilder& m, uint16_t id) {
    Tag* sprite = m.AddTag(ST_DEFINESPRITE);
    SetU16(sprite, id);
    SetU16(sprite, 1);
    Tag* place = swf_AddTag(nullptr, ST_PLACEOBJECT2);
    const Matrix red = Scale(1, 1), green = Scale(1, 1, 14 * kPx + 1, 7 * kPx + 4);
    swf_PlaceCharacterClipped(place, kRed, 1, &red, nullptr, nullptr, 0);
    NestTag(sprite, ST_PLACEOBJECT2, place);
    swf_DeleteTag(place);
    place = swf_AddTag(nullptr, ST_PLACEOBJECT2);
    swf_PlaceCharacterClipped(place, kGreen, 2, &green, nullptr, nullptr, 0);
    NestTag(sprite, ST_PLACEOBJECT2, place);
    swf_DeleteTag(place);
    NestTag(sprite, ST_SHOWFRAME, nullptr);
    NestTag(sprite, ST_END, nullptr);
}

// A PLACEOBJECT3 of id at depth, cached (or not), with a filter list (or
// none).
void Place3(MovieBuilder& m, uint16_t id, uint16_t depth, const Matrix& at, bool cached,
            const FilterBytes* filters = nullptr) {
    Tag* t = m.AddTag(ST_PLACEOBJECT3);
    SetU8(t, PF_CHAR | PF_MATRIX);
    SetU8(t, (cached ? PF3_CACHE : 0) | (filters ? PF3_FILTERS : 0));
    SetU16(t, depth);
    SetU16(t, id);
    swf_SetMatrix(t, &at);
    if (filters) SetBlock(t, filters->b.data(), int(filters->b.size()));
    if (cached) SetU8(t, 1);
}

// Twips of x pixels.
int32_t Tw(double x) { return int32_t(std::lround(x * kPx)); }

struct Spot {
    double x, y;
};

// Four fractional positions, each rounding another way, on the left of
// the stage.
const Spot kSpots[] = {{4.4, 4.6}, {40.6, 4.35}, {4.05, 60.85}, {40.5, 60.5}};

void Palette(MovieBuilder& m) {
    Rectangle(m, kRed, 24, 16, Rgba{255, 220, 30, 30});
    Rectangle(m, kBlue, 24, 16, Rgba{255, 30, 60, 200});
    Rectangle(m, kGreen, 8, 8, Rgba{255, 40, 170, 60});
    Rectangle(m, kAside, 16, 12, Rgba{255, 240, 210, 40}, 6 * kPx + 7, 3 * kPx + 13);
}

// Each of `id` at the four spots, cached as asked, scaled by (sx, sy); the
// same uncached 80 px to the right, so that each movie shows both.
void Spots(MovieBuilder& m, uint16_t id, double sx, double sy, bool cached, const FilterBytes* filters = nullptr) {
    uint16_t depth = 1;
    for (const Spot& s : kSpots) Place3(m, id, depth++, Scale(sx, sy, Tw(s.x), Tw(s.y)), cached, filters);
    for (const Spot& s : kSpots) Place3(m, id, depth++, Scale(sx, sy, Tw(s.x + 80), Tw(s.y)), false);
}

// An identity colour matrix: the filter changes no colour, only caches.
FilterBytes IdentityMatrix() {
    const float m[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    return ColourMatrixList(m);
}

struct Case {
    const char* name;
    void (*build)(MovieBuilder&);
};

const Case kCases[] = {
    {"cache-shape", [](MovieBuilder& m) { Spots(m, kRed, 1, 1, true); }},
    {"cache-shape-scaled", [](MovieBuilder& m) { Spots(m, kBlue, 1.125, 1.375, true); }},
    {"cache-sprite", [](MovieBuilder& m) {
         Sprite(m, kSprite);
         Spots(m, kSprite, 1, 1, true);
     }},
    {"cache-sprite-scaled", [](MovieBuilder& m) {
         Sprite(m, kSprite);
         Spots(m, kSprite, 1.375, 0.875, true);
     }},
    {"cache-offset", [](MovieBuilder& m) { Spots(m, kAside, 1.375, 1.5, true); }},
    {"cache-nested", [](MovieBuilder& m) {
         Sprite(m, kSprite);
         Tag* outer = m.AddTag(ST_DEFINESPRITE);
         SetU16(outer, kOuter);
         SetU16(outer, 1);
         Tag* place = swf_AddTag(nullptr, ST_PLACEOBJECT3);
         SetU8(place, PF_CHAR | PF_MATRIX);
         SetU8(place, PF3_CACHE);
         SetU16(place, 1);
         SetU16(place, kSprite);
         const Matrix inner = Scale(0.91, 1.13, 3 * kPx + 9, 2 * kPx + 3);
         swf_SetMatrix(place, &inner);
         SetU8(place, 1);
         NestTag(outer, ST_PLACEOBJECT3, place);
         swf_DeleteTag(place);
         NestTag(outer, ST_SHOWFRAME, nullptr);
         NestTag(outer, ST_END, nullptr);
         Spots(m, kOuter, 1.17, 1.05, false);
     }},
    {"cache-filter", [](MovieBuilder& m) {
         const FilterBytes filter = IdentityMatrix();
         Spots(m, kRed, 1, 1, false, &filter);
     }},
    {"cache-filter-scaled", [](MovieBuilder& m) {
         const FilterBytes filter = IdentityMatrix();
         Sprite(m, kSprite);
         Spots(m, kSprite, 1.375, 0.875, false, &filter);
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
        Palette(m);
        c.build(m);
        if (!m.Write(std::string(argv[1]) + "/" + c.name + ".swf")) {
            fprintf(stderr, "%s: could not write %s.swf\n", argv[0], c.name);
            return 1;
        }
    }
    return 0;
}
