// Writes the bitmap test movies that render_test.js (with bitmap_cases.json)
// shows in Ruffle and renders with stillreel: every kind of bitmap tag, in
// the forms movies carry them in, each bitmap of 8 x 6 texels drawn 8 px a
// texel (unsmoothed clipped fills) in one of four places of a 160 x 120
// stage over grey. The JPEG, PNG and GIF data are ImageMagick's (`convert`
// on PATH), written into FOLDER first.
//
// Usage: player_bitmap_movies FOLDER   (writes FOLDER/<case>.swf)
//
// JPEGs are written at quality 100 without chroma subsampling, so that two
// decoders' rounding differs by little; the tolerance in bitmap_cases.json
// states how little.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <tagwright/modules/lossless.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/movie.h>
#include <tagwright/movie_write.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>

#include "jpegfiles.h"
#include "zbytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kPx = 20;
constexpr int kTexels = 8, kRows = 6, kTexel = 8;  // bitmap size and px a texel
constexpr uint8_t kClippedUnsmoothed = 0x43;
// Top left corners of the four places, in px.
constexpr int kPlaces[4][2] = {{8, 8}, {88, 8}, {8, 64}, {88, 64}};

Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

using testutil::Deflate;

const Bytes kJoint{0xFF, 0xD9, 0xFF, 0xD8};

// A movie of bitmaps: tags appended in order, each bitmap shown in the next
// free place by a shape of its own.
class BitmapMovie {
public:
    BitmapMovie() {
        movie_.fileVersion = 8;
        movie_.movieSize = Rect{0, 0, 160 * kPx, 120 * kPx};
        movie_.frameRate = 12 << 8;
        last_ = movie_.firstTag = swf_AddTag(nullptr, ST_SETBACKGROUNDCOLOR);
        const Rgba grey{255, 200, 200, 200};
        swf_SetRGB(last_, &grey);
    }
    ~BitmapMovie() { swf_FreeTags(&movie_); }
    BitmapMovie(const BitmapMovie&) = delete;
    BitmapMovie& operator=(const BitmapMovie&) = delete;

    // A tag of the id with the body as it stands.
    void Raw(uint16_t id, const Bytes& body) {
        last_ = swf_AddTag(last_, id);
        SetBlock(last_, body.data(), int(body.size()));
    }
    // A bitmap tag of character `bitmap` (its body behind the id), shown.
    void Bitmap(uint16_t id, uint16_t bitmap, const Bytes& body) {
        Raw(id, Cat({{uint8_t(bitmap), uint8_t(bitmap >> 8)}, body}));
        Show(bitmap);
    }
    // A lossless bitmap of the format, the zlib stream's content as given.
    void Lossless(uint16_t id, uint16_t bitmap, uint8_t format, int colours, const Bytes& raw) {
        Bytes head{format, kTexels, 0, kRows, 0};
        if (format == BMF_8BIT) head.push_back(uint8_t(colours - 1));
        Bitmap(id, bitmap, Cat({head, Deflate(raw)}));
    }
    // The rectangle of the next place filled with bitmap id.
    void Show(uint16_t bitmap) {
        const int place = places_++;
        const uint16_t shape = uint16_t(1000 + place);
        FillStyle fill{};
        fill.kind = kClippedUnsmoothed;
        fill.bitmapId = bitmap;
        fill.matrix = Matrix{kTexel * kPx << 16, 0, 0, 0, kTexel * kPx << 16, 0};
        last_ = swf_AddTag(last_, ST_DEFINESHAPE3);
        Shape* s = nullptr;
        swf_ShapeCreate(&s);
        swf_ShapeAppendFillRecord(s, &fill);
        SetU16(last_, shape);
        const Rect bounds{0, 0, kTexels * kTexel * kPx, kRows * kTexel * kPx};
        swf_SetRect(last_, &bounds);
        swf_WriteShapePrelude(last_, s);
        swf_ShapeRectangleRecords(last_, s, 1, bounds.xmax, bounds.ymax);
        swf_ShapeDestroy(s);
        placements_.push_back({shape, place});
    }
    bool Write(const std::string& path) {
        for (const auto& [shape, place] : placements_) {
            last_ = swf_AddTag(last_, ST_PLACEOBJECT2);
            const Matrix m{0x10000, 0, kPlaces[place][0] * kPx, 0, 0x10000, kPlaces[place][1] * kPx};
            swf_PlaceCharacter(last_, shape, uint16_t(place + 1), &m, nullptr, nullptr);
        }
        last_ = swf_AddTag(last_, ST_SHOWFRAME);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return false;
        const bool ok = swf_WriteMovie(fd, &movie_) > 0;  // the END tag comes with it
        return close(fd) == 0 && ok;
    }

private:
    Movie movie_{};
    Tag* last_ = nullptr;
    int places_ = 0;
    std::vector<std::pair<uint16_t, int>> placements_;
};

std::string gDir;

Bytes ReadAll(const std::string& name) {
    std::ifstream in(gDir + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An alpha plane for the 8 x 6 texels: columns from opaque to transparent.
Bytes Columns() {
    Bytes plane;
    for (int y = 0; y < kRows; y++)
        for (int x = 0; x < kTexels; x++) plane.push_back(uint8_t(255 - x * 36));
    return plane;
}

void JpegTables(BitmapMovie& m) {
    const jpegtest::SplitJpeg s = jpegtest::SplitTables(ReadAll("photo.jpg"));
    m.Raw(ST_JPEGTABLES, s.tables);
    m.Bitmap(ST_DEFINEBITS, 1, s.image);
    m.Bitmap(ST_DEFINEBITS, 2, ReadAll("photo.jpg"));  // tables of its own as well
}

void JpegEmptyTables(BitmapMovie& m) {
    m.Raw(ST_JPEGTABLES, {});
    m.Bitmap(ST_DEFINEBITS, 1, ReadAll("photo.jpg"));
}

// Ruffle refuses two forms the decoder takes: several start and end markers
// among the segments before the scan, and the stray FF D9 FF D8 in front of
// a DEFINEBITS image behind the movie's tables (which the format's own notes
// say players accept). Those are checked against libjpeg in tests/bitmaps.
void Jpeg2Forms(BitmapMovie& m) {
    const Bytes file = ReadAll("photo.jpg");
    const jpegtest::SplitJpeg s = jpegtest::SplitTables(file);
    m.Bitmap(ST_DEFINEBITSJPEG2, 1, file);
    m.Bitmap(ST_DEFINEBITSJPEG2, 2, Cat({s.tables, s.image}));
    m.Bitmap(ST_DEFINEBITSJPEG2, 3, Cat({kJoint, file}));
}

// Alpha planes: whole, and one byte short (drawn opaque).
void Jpeg3Alpha(BitmapMovie& m) {
    const Bytes file = ReadAll("photo.jpg");
    const Bytes plane = Columns();
    m.Bitmap(ST_DEFINEBITSJPEG3, 1, Cat({U32(uint32_t(file.size())), file, Deflate(plane)}));
    m.Bitmap(ST_DEFINEBITSJPEG3, 2, Cat({U32(uint32_t(file.size())), file, Deflate(Bytes(plane.begin(), plane.end() - 1))}));
    m.Bitmap(ST_DEFINEBITSJPEG3, 3, Cat({U32(uint32_t(file.size())), file}));
    m.Bitmap(ST_DEFINEBITSJPEG4, 4, Cat({U32(uint32_t(file.size())), {0, 0}, file, Deflate(plane)}));
}

// PNG and GIF files in the JPEG tags; the alpha data beside a PNG is not used.
void PngAndGif(BitmapMovie& m) {
    const Bytes png = ReadAll("alpha.png"), gif = ReadAll("logo.gif"), grey = ReadAll("grey.png");
    m.Bitmap(ST_DEFINEBITSJPEG2, 1, png);
    m.Bitmap(ST_DEFINEBITSJPEG3, 2, Cat({U32(uint32_t(png.size())), png, Deflate(Bytes(kTexels * kRows, 0))}));
    m.Bitmap(ST_DEFINEBITSJPEG2, 3, gif);
    m.Bitmap(ST_DEFINEBITSJPEG2, 4, grey);
}

// Lossless formats: colour-mapped (indices beyond the 5 stored entries),
// 15-bit and 32-bit, in both tags.
void LosslessFormats(BitmapMovie& m) {
    const auto indexed = [](bool alpha) {
        Bytes raw;
        for (int e = 0; e < 5; e++) {
            raw.insert(raw.end(), {uint8_t(50 * e), uint8_t(220 - 40 * e), uint8_t(30 + 45 * e)});
            if (alpha) raw.push_back(255);
        }
        for (int y = 0; y < kRows; y++)
            for (int x = 0; x < kTexels; x++) raw.push_back(uint8_t((x + y) % 7));  // 8 wide: no pad
        return raw;
    };
    Bytes rgb15, argb;
    for (int y = 0; y < kRows; y++)
        for (int x = 0; x < kTexels; x++) {
            const unsigned v = unsigned(x * 4) << 10 | unsigned(y * 6) << 5 | unsigned(31 - x * 3);
            rgb15.insert(rgb15.end(), {uint8_t(v >> 8), uint8_t(v)});
            argb.insert(argb.end(), {0x11, uint8_t(x * 30), uint8_t(200 - y * 30), uint8_t(90 + x * 10)});
        }
    m.Lossless(ST_DEFINEBITSLOSSLESS, 1, BMF_8BIT, 5, indexed(false));
    m.Lossless(ST_DEFINEBITSLOSSLESS, 2, BMF_16BIT, 0, rgb15);
    m.Lossless(ST_DEFINEBITSLOSSLESS, 3, BMF_32BIT, 0, argb);  // the first byte is no alpha here
    m.Lossless(ST_DEFINEBITSLOSSLESS2, 4, BMF_8BIT, 5, indexed(true));
}

// Premultiplied alpha as stored, in a 32-bit and a colour-mapped tag.
void LosslessAlpha(BitmapMovie& m) {
    Bytes argb, indexed;
    for (int e = 0; e < 4; e++) {
        const uint8_t a = uint8_t(255 - 80 * e);
        indexed.insert(indexed.end(), {uint8_t(a * 3 / 4), uint8_t(a / 5), uint8_t(a / 2), a});
    }
    for (int y = 0; y < kRows; y++)
        for (int x = 0; x < kTexels; x++) {
            const uint8_t a = uint8_t(255 - x * 36);
            argb.insert(argb.end(), {a, uint8_t(a * 9 / 10), uint8_t(a * (y + 1) / 7), uint8_t(a / 3)});
            indexed.push_back(uint8_t((x / 2 + y) % 4));
        }
    m.Lossless(ST_DEFINEBITSLOSSLESS2, 1, BMF_32BIT, 0, argb);
    m.Lossless(ST_DEFINEBITSLOSSLESS2, 2, BMF_8BIT, 4, indexed);
}

// A fill of bitmap 65535, the id that stands for no bitmap, beside a
// defined bitmap.
void NoBitmap(BitmapMovie& m) {
    m.Show(65535);
    Bytes argb;
    for (int i = 0; i < kTexels * kRows; i++) argb.insert(argb.end(), {255, uint8_t(i * 5), 90, 160});
    m.Lossless(ST_DEFINEBITSLOSSLESS, 1, BMF_32BIT, 0, argb);
}

bool Convert(const std::string& args) {
    return std::system(("cd '" + gDir + "' && convert " + args).c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "Usage: %s FOLDER\n", argv[0]);
        return 1;
    }
    gDir = argv[1];
    const bool made =
        Convert("-seed 7 -size 8x6 plasma: -quality 100 -sampling-factor 1x1 photo.jpg") &&
        Convert("-size 8x6 xc:none -fill 'rgba(200,40,30,0.5)' -draw 'rectangle 0,0 3,5' "
                "-fill '#2060d0' -draw 'rectangle 4,0 7,2' png32:alpha.png") &&
        Convert("-size 8x6 gradient:white-black -depth 8 png8:grey.png") &&
        Convert("-size 8x6 xc:none -fill '#20a040' -draw 'rectangle 0,0 3,5' "
                "-fill '#d0d020' -draw 'rectangle 4,3 7,5' logo.gif");
    if (!made) {
        fprintf(stderr, "%s: convert could not make the images\n", argv[0]);
        return 1;
    }
    const std::vector<std::pair<const char*, void (*)(BitmapMovie&)>> cases = {
        {"jpeg-tables", JpegTables},   {"jpeg-empty-tables", JpegEmptyTables},
        {"jpeg2-forms", Jpeg2Forms},   {"jpeg3-alpha", Jpeg3Alpha},
        {"png-gif", PngAndGif},        {"lossless-formats", LosslessFormats},
        {"lossless-alpha", LosslessAlpha}, {"no-bitmap", NoBitmap},
    };
    for (const auto& [name, build] : cases) {
        BitmapMovie m;
        build(m);
        if (!m.Write(gDir + "/" + name + ".swf")) {
            fprintf(stderr, "%s: could not write %s.swf\n", argv[0], name);
            return 1;
        }
    }
    return 0;
}
