// The player tests' movie builder: a one-frame movie on a 160 x 120 stage
// over a background colour, with lossless bitmaps, DEFINESHAPE3 shapes and
// placements, written with the library's writers.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <tagwright/bitio.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/movie.h>
#include <tagwright/movie_write.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>

constexpr int32_t kPx = 20;  // twips per pixel
constexpr int32_t kOne = 0x10000;

inline Matrix Scale(double sx, double sy, int32_t tx = 0, int32_t ty = 0) {
    return Matrix{int32_t(std::lround(sx * kOne)), 0, tx, 0, int32_t(std::lround(sy * kOne)), ty};
}

// Turns clockwise on the screen (y points down) by `degrees`.
inline Matrix Rotate(double degrees, int32_t tx, int32_t ty) {
    const double a = degrees * M_PI / 180.0;
    const int32_t c = int32_t(std::lround(std::cos(a) * kOne));
    const int32_t s = int32_t(std::lround(std::sin(a) * kOne));
    return Matrix{c, -s, tx, s, c, ty};
}

// A tag inside a sprite's body: its header in the long form, then its body.
inline void NestTag(Tag* sprite, uint16_t id, const Tag* body) {
    SetU16(sprite, uint16_t(id << 6 | 0x3F));
    SetU32(sprite, body ? body->length : 0);
    if (body && body->length) SetBlock(sprite, body->data, int(body->length));
}

class MovieBuilder {
public:
    explicit MovieBuilder(Rgba background) {
        movie_.fileVersion = 8;
        movie_.movieSize = Rect{0, 0, 160 * kPx, 120 * kPx};
        movie_.frameRate = 12 << 8;
        last_ = swf_AddTag(nullptr, ST_SETBACKGROUNDCOLOR);
        movie_.firstTag = last_;
        swf_SetRGB(last_, &background);
    }
    ~MovieBuilder() { swf_FreeTags(&movie_); }
    MovieBuilder(const MovieBuilder&) = delete;
    MovieBuilder& operator=(const MovieBuilder&) = delete;

    void Version(int version) { movie_.fileVersion = version; }

    // A 32-bit lossless bitmap of opaque pixels.
    void Bitmap(uint16_t id, int width, int height, const std::vector<Rgba>& pixels) {
        last_ = swf_AddTag(last_, ST_DEFINEBITSLOSSLESS);
        SetU16(last_, id);
        swf_WriteLosslessPixels(last_, width, height, pixels.data(), BMF_32BIT);
    }

    // A line style of the older shape tags: a width and a colour.
    struct Stroke {
        uint16_t width;
        Rgba color;
    };

    // A DEFINESHAPE3 with the given styles; `records` writes the moves, style
    // changes and edges (the end record follows).
    void DefineShape(uint16_t id, Rect bounds, const std::vector<FillStyle>& fills, const std::vector<Stroke>& lines,
                     const std::function<void(Tag*, Shape*)>& records) {
        last_ = swf_AddTag(last_, ST_DEFINESHAPE3);
        Shape* s = nullptr;
        swf_ShapeCreate(&s);
        for (const FillStyle& f : fills) swf_ShapeAppendFillRecord(s, &f);
        for (const Stroke& l : lines) swf_ShapeAppendLineStyle(s, l.width, &l.color);
        SetU16(last_, id);
        swf_SetRect(last_, &bounds);
        swf_WriteShapePrelude(last_, s);
        records(last_, s);
        swf_ShapeEndRecords(last_);
        swf_ShapeDestroy(s);
    }

    void Place(uint16_t id, uint16_t depth, const Matrix& m, uint16_t clipDepth = 0,
               const ColorTransform* cx = nullptr) {
        last_ = swf_AddTag(last_, ST_PLACEOBJECT2);
        swf_PlaceCharacterClipped(last_, id, depth, &m, cx, nullptr, clipDepth);
    }

    // A tag of the given id after the others, for the caller to fill.
    Tag* AddTag(uint16_t id) {
        last_ = swf_AddTag(last_, id);
        return last_;
    }

    bool Write(const std::string& path) {
        last_ = swf_AddTag(last_, ST_SHOWFRAME);
        last_ = swf_AddTag(last_, ST_END);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            perror(path.c_str());
            return false;
        }
        Writer w;
        writer_init_fd(&w, fd);
        const bool ok = WriteSWF(&w, &movie_) > 0;
        w.finish(&w);
        return close(fd) == 0 && ok;
    }

private:
    Movie movie_{};
    Tag* last_ = nullptr;
};

// Usage: PROGRAM FOLDER; writes FOLDER/<name>.swf for every case, each
// movie over a grey background. 0, or 1 after a message.
inline int WriteMovies(int argc, char** argv, const std::vector<std::pair<const char*, void (*)(MovieBuilder&)>>& cases) {
    if (argc != 2) {
        fprintf(stderr, "Usage: %s FOLDER\n", argv[0]);
        return 1;
    }
    const std::string dir = argv[1];
    for (const auto& [name, build] : cases) {
        MovieBuilder m(Rgba{255, 200, 200, 200});
        build(m);
        if (!m.Write(dir + "/" + name + ".swf")) {
            fprintf(stderr, "%s: could not write %s.swf\n", argv[0], name);
            return 1;
        }
    }
    return 0;
}
