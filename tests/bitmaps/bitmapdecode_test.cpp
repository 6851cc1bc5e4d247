// Every bitmap tag decoded by swf_DecodeBitmapWithTables: JPEG data as
// ImageMagick writes it, cut into the forms movies carry it in, against
// libjpeg's and ImageMagick's decoding of the same file; the alpha plane of
// DEFINEBITSJPEG3/4; PNG and GIF data reported by kind; every lossless format
// at odd widths; damaged data refused with a reason.
#include <tagwright/modules/lossless.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jpegfiles.h"
#include <tagwright/mem.h>
#include <tagwright/modules/jpegbits.h>
#include <tagwright/movie.h>
#include <tagwright/result.h>
#include "tagholder.h"
#include "testutil.h"
#include "zbytes.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testutil::OwnedTag;
using testutil::ScratchDir;

struct Decoded {
    int result = 1;
    Rgba* pixels = nullptr;
    int w = -1, h = -1;
    std::string messages;
    ~Decoded() { swf_Free(pixels); }
    const Rgba& at(size_t i) const { return pixels[i]; }
};

// Decodes with the library's messages captured.
std::unique_ptr<Decoded> Decode(Tag* t, Tag* tables = nullptr) {
    auto d = std::make_unique<Decoded>();
    testing::internal::CaptureStderr();
    d->result = swf_DecodeBitmapWithTables(t, tables, &d->pixels, &d->w, &d->h);
    d->messages = testing::internal::GetCapturedStderr();
    return d;
}

// A tag of the id holding character 7, then the parts in order.
std::unique_ptr<OwnedTag> MakeTag(uint16_t id, std::initializer_list<Bytes> parts) {
    auto t = std::make_unique<OwnedTag>(id);
    SetU16(t.get(), 7);
    for (const Bytes& p : parts) SetBlock(t.get(), p.data(), int(p.size()));
    return t;
}

Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

using testutil::Deflate;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Each marker segment of the file's header in a datastream of its own
// (FF D8 segment FF D9), then the image: several start and end markers.
Bytes EverySegmentApart(const Bytes& file) {
    Bytes out;
    size_t p = 2;
    while (file[p + 1] != 0xDA) {
        const size_t end = p + 2 + (size_t(file[p + 2]) << 8 | file[p + 3]);
        out.insert(out.end(), {0xFF, 0xD8});
        out.insert(out.end(), file.begin() + long(p), file.begin() + long(end));
        out.insert(out.end(), {0xFF, 0xD9});
        p = end;
    }
    out.insert(out.end(), {0xFF, 0xD8});
    out.insert(out.end(), file.begin() + long(p), file.end());
    return out;
}

const Bytes kJoint{0xFF, 0xD9, 0xFF, 0xD8};

class Images : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        ASSERT_TRUE(testutil::HaveTool("convert"));
        // Odd sizes, chroma subsampled (the default below quality 90).
        Make("-size 37x23 -seed 5 plasma: -quality 80 a.jpg");
        Make("-size 37x23 -seed 5 plasma: -colorspace Gray -quality 80 grey.jpg");
        Make("-size 9x5 xc:none -fill '#3080c0' -draw 'rectangle 0,0 4,4' -fill '#c0402080' -draw 'rectangle 5,0 8,4' a.png");
        Make("-size 9x5 xc:none -fill '#3080c0' -draw 'rectangle 0,0 4,4' a.gif");
    }
    static void TearDownTestSuite() { delete dir_; }
    static void Make(const std::string& args) {
        const auto r = testutil::Run("cd " + dir_->path().string() + " && convert " + args, *dir_);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static std::string Path(const std::string& name) { return *dir_ / name; }
    static Bytes File(const std::string& name) { return testutil::ReadFile(Path(name)); }
    // libjpeg's decoding of the file, through the library's file decoder.
    static std::vector<Rgba> Libjpeg(const std::string& name) {
        int w = 0, h = 0;
        Rgba* p = swf_JpegFileToPixels(Path(name).c_str(), &w, &h);
        std::vector<Rgba> v(p, p + size_t(w) * h);
        swf_Free(p);
        return v;
    }
    // ImageMagick's decoding as red, green, blue bytes.
    static Bytes Magick(const std::string& name) {
        const auto r = testutil::Run("convert " + Path(name) + " -depth 8 rgb:" + Path(name + ".rgb"), *dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        return File(name + ".rgb");
    }
    static ScratchDir* dir_;
};
ScratchDir* Images::dir_ = nullptr;

void ExpectPixels(const Decoded& d, const std::vector<Rgba>& want) {
    ASSERT_EQ(d.result, 0) << d.messages;
    ASSERT_EQ(size_t(d.w) * d.h, want.size());
    for (size_t i = 0; i < want.size(); i++) {
        const Rgba& g = d.at(i);
        ASSERT_TRUE(g.a == want[i].a && g.r == want[i].r && g.g == want[i].g && g.b == want[i].b)
            << "pixel " << i << ": " << int(g.a) << "," << int(g.r) << "," << int(g.g) << "," << int(g.b);
    }
}

// Every form a movie holds JPEG data in decodes to the very pixels libjpeg
// gives for the file, and those agree with ImageMagick's decoding.
TEST_F(Images, JpegInEveryFormDecodesAsTheFile) {
    for (const char* name : {"a.jpg", "grey.jpg"}) {
        SCOPED_TRACE(name);
        const Bytes file = File(name);
        const jpegtest::SplitJpeg s = jpegtest::SplitTables(file);
        ASSERT_GT(s.tables.size(), 100u);
        const std::vector<Rgba> want = Libjpeg(name);
        const Bytes magick = Magick(name);
        ASSERT_EQ(magick.size(), want.size() * 3);
        for (size_t i = 0; i < want.size(); i++)
            ASSERT_TRUE(want[i].r == magick[3 * i] && want[i].g == magick[3 * i + 1] && want[i].b == magick[3 * i + 2])
                << "ImageMagick differs at " << i;

        OwnedTag tables(ST_JPEGTABLES), empty(ST_JPEGTABLES);
        SetBlock(&tables, s.tables.data(), int(s.tables.size()));
        struct Case {
            const char* what;
            uint16_t id;
            Bytes body;
            Tag* tables;
        } cases[] = {
            {"DEFINEBITS with the movie's tables", ST_DEFINEBITS, s.image, &tables},
            {"DEFINEBITS, stray FF D9 FF D8 first", ST_DEFINEBITS, Cat({kJoint, s.image}), &tables},
            {"DEFINEBITS holding it all, empty tables", ST_DEFINEBITS, file, &empty},
            {"DEFINEBITS holding it all, no tables", ST_DEFINEBITS, file, nullptr},
            {"DEFINEBITS holding it all, tables as well", ST_DEFINEBITS, file, &tables},
            {"DEFINEBITSJPEG2 as a file", ST_DEFINEBITSJPEG2, file, nullptr},
            {"DEFINEBITSJPEG2 tables then image", ST_DEFINEBITSJPEG2, Cat({s.tables, s.image}), nullptr},
            {"DEFINEBITSJPEG2 stray FF D9 FF D8 first", ST_DEFINEBITSJPEG2, Cat({kJoint, file}), nullptr},
            {"DEFINEBITSJPEG2 every segment apart", ST_DEFINEBITSJPEG2, EverySegmentApart(file), nullptr},
            {"DEFINEBITSJPEG2 ignores tables given", ST_DEFINEBITSJPEG2, file, &empty},
            {"DEFINEBITSJPEG3 without alpha", ST_DEFINEBITSJPEG3, Cat({U32(uint32_t(file.size())), file}), nullptr},
            {"DEFINEBITSJPEG4 without alpha", ST_DEFINEBITSJPEG4, Cat({U32(uint32_t(file.size())), {0x00, 0x01}, file}),
             nullptr},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            auto t = MakeTag(c.id, {c.body});
            auto d = Decode(t.get(), c.tables);
            ExpectPixels(*d, want);
            EXPECT_EQ(d->messages, "");
        }
        // The image alone has no quantisation tables to decode with.
        auto alone = MakeTag(ST_DEFINEBITS, {s.image});
        auto d = Decode(alone.get());
        EXPECT_EQ(d->result, SWF_EJPEG);
        EXPECT_EQ(d->pixels, nullptr);
        EXPECT_EQ(d->w, 0);
        EXPECT_NE(d->messages.find("Quantization table"), std::string::npos) << d->messages;
    }
}

// The alpha plane: colours held to at most the alpha; no plane, or one of
// the wrong size, gives the opaque image; a damaged or cut plane is refused.
TEST_F(Images, AlphaPlanes) {
    const Bytes file = File("a.jpg");
    const std::vector<Rgba> opaque = Libjpeg("a.jpg");
    const size_t n = opaque.size();
    Bytes plane(n);
    for (size_t i = 0; i < n; i++) plane[i] = uint8_t(i * 37 % 256);
    std::vector<Rgba> held(n);
    for (size_t i = 0; i < n; i++) {
        const uint8_t a = plane[i];
        held[i] = Rgba{a, std::min(opaque[i].r, a), std::min(opaque[i].g, a), std::min(opaque[i].b, a)};
    }
    const Bytes packed = Deflate(plane);
    Bytes corrupt = packed;
    corrupt[2] ^= 0xFF;
    const Bytes shortPlane = Deflate(Bytes(plane.begin(), plane.end() - 1));
    const Bytes longPlane = Deflate(Cat({plane, {1}}));
    struct Case {
        const char* what;
        Bytes alpha;
        int result;
        bool withAlpha;
        const char* message;
    } cases[] = {
        {"whole plane", packed, 0, true, ""},
        {"no plane", {}, 0, false, ""},
        {"one byte short", shortPlane, 0, false, "does not hold one byte a pixel"},
        {"one byte long", longPlane, 0, false, "does not hold one byte a pixel"},
        {"cut stream", Bytes(packed.begin(), packed.end() - 8), SWF_ETRUNCATED, false, "Alpha data too short (image 7)"},
        {"damaged stream", corrupt, SWF_EZLIB, false, "Zlib error"},
    };
    for (uint16_t id : {ST_DEFINEBITSJPEG3, ST_DEFINEBITSJPEG4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (id == ST_DEFINEBITSJPEG4 ? " (JPEG4)" : " (JPEG3)"));
            const Bytes deblock = id == ST_DEFINEBITSJPEG4 ? Bytes{0x80, 0x00} : Bytes{};
            auto t = MakeTag(id, {U32(uint32_t(file.size())), deblock, file, c.alpha});
            auto d = Decode(t.get());
            EXPECT_NE(d->messages.find(c.message), std::string::npos) << d->messages;
            if (c.result < 0) {
                EXPECT_EQ(d->result, c.result);
                EXPECT_EQ(d->pixels, nullptr);
                EXPECT_EQ(d->w, 0);
                continue;
            }
            ExpectPixels(*d, c.withAlpha ? held : opaque);
        }
    }
    // An offset beyond the tag, and a tag cut inside its fixed fields.
    for (const Bytes& body : {Cat({U32(uint32_t(file.size()) + 1), file}), Bytes{1, 0}}) {
        auto t = MakeTag(ST_DEFINEBITSJPEG3, {body});
        auto d = Decode(t.get());
        EXPECT_EQ(d->result, SWF_ETRUNCATED);
        EXPECT_NE(d->messages.find("Bitmap data too short (image 7)"), std::string::npos) << d->messages;
        EXPECT_EQ(swf_BitmapDataKind(t.get(), nullptr, nullptr), SWF_ETRUNCATED);
    }
}

// PNG and GIF files in the JPEG tags are told by their signatures and handed
// to the caller; the library itself reports them unsupported.
TEST_F(Images, PngAndGifDataAreReportedByKind) {
    const Bytes png = File("a.png"), gif = File("a.gif"), jpeg = File("a.jpg");
    struct Case {
        uint16_t id;
        Bytes head, image, alpha;
        int kind;
    } cases[] = {
        {ST_DEFINEBITSJPEG2, {}, png, {}, SWF_BITMAP_PNG},
        {ST_DEFINEBITSJPEG2, {}, gif, {}, SWF_BITMAP_GIF},
        {ST_DEFINEBITSJPEG3, U32(uint32_t(png.size())), png, Deflate(Bytes(45, 255)), SWF_BITMAP_PNG},
        {ST_DEFINEBITSJPEG4, Cat({U32(uint32_t(gif.size())), {0, 0}}), gif, {}, SWF_BITMAP_GIF},
        {ST_DEFINEBITSJPEG2, {}, jpeg, {}, SWF_BITMAP_JPEG},
        {ST_DEFINEBITS, {}, png, {}, SWF_BITMAP_JPEG},  // tables come first there: always JPEG
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto t = MakeTag(c.id, {c.head, c.image, c.alpha});
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(swf_BitmapDataKind(t.get(), &data, &size), c.kind);
        EXPECT_EQ(Bytes(data, data + size), c.image);
        if (c.kind == SWF_BITMAP_JPEG) continue;
        auto d = Decode(t.get());
        EXPECT_EQ(d->result, SWF_EUNSUPPORTED);
        EXPECT_NE(d->messages.find(c.kind == SWF_BITMAP_PNG ? "holds PNG data" : "holds GIF data"), std::string::npos);
    }
    OwnedTag lossless(ST_DEFINEBITSLOSSLESS), shape(ST_DEFINESHAPE);
    SetU16(&lossless, 1);
    SetU8(&lossless, 5);
    EXPECT_EQ(swf_BitmapDataKind(&lossless, nullptr, nullptr), SWF_BITMAP_LOSSLESS);
    EXPECT_EQ(swf_BitmapDataKind(&shape, nullptr, nullptr), SWF_EARGUMENT);
    EXPECT_EQ(swf_BitmapDataKind(nullptr, nullptr, nullptr), SWF_EARGUMENT);
}

// Sizes in the frame header: above libjpeg's 65500 a side it refuses; above
// the library's pixel limit the image is refused before it is allocated.
TEST_F(Images, OversizedJpegsAreRefused) {
    const Bytes file = File("a.jpg");
    auto sized = [&](uint16_t w, uint16_t h) {
        Bytes b = file;
        for (size_t p = 2; p + 9 < b.size(); p += 2 + (size_t(b[p + 2]) << 8 | b[p + 3])) {
            if (b[p + 1] != 0xC0 && b[p + 1] != 0xC2) continue;
            b[p + 5] = uint8_t(h >> 8), b[p + 6] = uint8_t(h), b[p + 7] = uint8_t(w >> 8), b[p + 8] = uint8_t(w);
            return b;
        }
        ADD_FAILURE() << "no frame header";
        return b;
    };
    auto wide = MakeTag(ST_DEFINEBITSJPEG2, {sized(65501, 2)});
    auto d = Decode(wide.get());
    EXPECT_EQ(d->result, SWF_EJPEG);
    EXPECT_NE(d->messages.find("Maximum supported image dimension is 65500 pixels"), std::string::npos) << d->messages;
    auto huge = MakeTag(ST_DEFINEBITSJPEG2, {sized(9000, 9000)});
    d = Decode(huge.get());
    EXPECT_EQ(d->result, SWF_ELIMIT);
    EXPECT_NE(d->messages.find("9000x9000 pixels is larger than a bitmap may be"), std::string::npos) << d->messages;
}

// --- Lossless ---------------------------------------------------------------

struct Lossless {
    uint16_t id;
    uint8_t format;
    uint16_t w, h;
    int colours;  // format 3: entries stored
    Bytes raw;    // what the zlib stream holds
    std::unique_ptr<OwnedTag> Tag() const {
        Bytes head{format, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8)};
        if (format == 3) head.push_back(uint8_t(colours - 1));
        return MakeTag(id, {head, Deflate(raw)});
    }
};

uint8_t Widen(unsigned v) { return uint8_t(v * 255 / 31 + (v * 255 % 31 > 15)); }  // 5 bits to 8, rounded

// Every format at odd widths (rows padded to 4 bytes), built byte by byte
// and compared with pixels worked out here from the format's layout.
TEST(LosslessDecode, EveryFormatAtOddWidths) {
    for (uint16_t w : {1, 3, 5, 7}) {
        const uint16_t h = 3;
        for (uint16_t id : {ST_DEFINEBITSLOSSLESS, ST_DEFINEBITSLOSSLESS2}) {
            const bool alpha = id == ST_DEFINEBITSLOSSLESS2;
            SCOPED_TRACE("width " + std::to_string(w) + (alpha ? " LOSSLESS2" : " LOSSLESS"));
            // Format 3: 5 stored entries, indices up to 6 (two beyond the table).
            {
                Lossless l{id, 3, w, h, 5, {}};
                std::vector<Rgba> want;
                for (int e = 0; e < 5; e++) {
                    l.raw.insert(l.raw.end(), {uint8_t(40 * e), uint8_t(200 - e), uint8_t(e * 9)});
                    if (alpha) l.raw.push_back(uint8_t(50 * e + 10));
                }
                const size_t stride = (w + 3u) & ~3u;
                for (int y = 0; y < h; y++)
                    for (size_t x = 0; x < stride; x++) {
                        const uint8_t index = uint8_t((x + 2 * y) % 7);
                        l.raw.push_back(x < w ? index : 0xEE);  // pad bytes are not pixels
                        if (x >= w) continue;
                        if (index >= 5) want.push_back(Rgba{uint8_t(alpha ? 0 : 255), 0, 0, 0});
                        else want.push_back(Rgba{uint8_t(alpha ? 50 * index + 10 : 255), uint8_t(40 * index),
                                                 uint8_t(200 - index), uint8_t(index * 9)});
                    }
                auto t = l.Tag();
                ExpectPixels(*Decode(t.get()), want);
            }
            // Format 4: big-endian pad bit and 5-bit red, green, blue.
            {
                Lossless l{id, 4, w, h, 0, {}};
                std::vector<Rgba> want;
                const size_t stride = (2u * w + 3) & ~3u;
                for (int y = 0; y < h; y++) {
                    for (unsigned x = 0; x < w; x++) {
                        const unsigned r = (x * 7 + y) % 32, g = (x * 3 + 11 * y) % 32, b = 31 - r;
                        const unsigned v = 0x8000 | r << 10 | g << 5 | b;  // the pad bit set: ignored
                        l.raw.insert(l.raw.end(), {uint8_t(v >> 8), uint8_t(v)});
                        want.push_back(Rgba{255, Widen(r), Widen(g), Widen(b)});
                    }
                    l.raw.resize(l.raw.size() + stride - 2u * w, 0xAB);
                }
                auto t = l.Tag();
                ExpectPixels(*Decode(t.get()), want);
            }
            // Format 5: the first byte is alpha in LOSSLESS2, as stored, and
            // ignored in LOSSLESS.
            {
                Lossless l{id, 5, w, h, 0, {}};
                std::vector<Rgba> want;
                for (int i = 0; i < w * h; i++) {
                    const uint8_t a = uint8_t(i * 29), r = uint8_t(i * 13), g = uint8_t(255 - i), b = uint8_t(i * 5);
                    l.raw.insert(l.raw.end(), {a, r, g, b});
                    want.push_back(Rgba{alpha ? a : uint8_t(255), r, g, b});
                }
                auto t = l.Tag();
                ExpectPixels(*Decode(t.get()), want);
            }
        }
    }
}

// Damaged lossless data gives a reason, never pixels from beyond the data.
TEST(LosslessDecode, DamagedDataIsRefused) {
    const Bytes pixels(5 * 3 * 4, 0x55);
    const Bytes packed = Deflate(pixels);
    Bytes corrupt = packed;
    corrupt[3] ^= 0xFF;
    auto raw = [](uint8_t format, uint16_t w, uint16_t h, const Bytes& rest) {
        return MakeTag(ST_DEFINEBITSLOSSLESS2, {{format, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8)}, rest});
    };
    struct Case {
        const char* what;
        std::unique_ptr<OwnedTag> tag;
        int result;
        const char* message;
    };
    Case cases[] = {
        {"cut zlib", raw(5, 5, 3, Bytes(packed.begin(), packed.end() - 6)), SWF_ETRUNCATED, "too short"},
        {"damaged zlib", raw(5, 5, 3, corrupt), SWF_EZLIB, "Zlib error"},
        {"taller than the data", raw(5, 5, 4, packed), SWF_ETRUNCATED, "too short"},
        {"claims more than zlib can hold", raw(5, 8000, 8000, packed), SWF_ETRUNCATED, "too short"},
        {"no pixels", raw(5, 0, 3, packed), SWF_EDATA, "has no pixels"},
        {"unknown format", raw(6, 5, 3, packed), SWF_EDATA, "Unknown image type 6"},
        {"cut header", MakeTag(ST_DEFINEBITSLOSSLESS, {{5, 1, 0}}), SWF_ETRUNCATED, "too short"},
        {"format 3 without its table size", raw(3, 5, 3, {}), SWF_ETRUNCATED, "too short"},
        // Data enough for zlib to hold 8193 x 8193 index bytes, one pixel more than the limit.
        {"beyond the pixel limit", raw(3, 8193, 8193, Bytes(70000, 0)), SWF_ELIMIT, "larger than a bitmap may be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = Decode(c.tag.get());
        EXPECT_EQ(d->result, c.result);
        EXPECT_EQ(d->pixels, nullptr);
        EXPECT_EQ(d->w, 0);
        EXPECT_NE(d->messages.find(c.message), std::string::npos) << d->messages;
    }
}

}  // namespace
