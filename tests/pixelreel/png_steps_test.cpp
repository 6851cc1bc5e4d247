// The decode into a tag in steps gives the tag, result and fault of the
// decode in one go, however the rows are cut and whichever thread takes each
// step: every colour type and depth, colour keys, interlacing, and files
// that fail late in their rows.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include <tagwright/movie.h>
#include <tagwright/tag.h>
#include "formats/png_read.h"
#include "pngwriter.h"
#include "testutil.h"

namespace {

using pngw::Bytes;

constexpr PngLog kQuiet{1, nullptr};

// The size starts at -1 and the fault numbers at 9, so if one way of decoding writes them and the
// other leaves them alone, the comparison shows it.
struct Outcome {
    PngResult result = PNG_OK;
    PngFault fault{PNG_OK, {9, 9}};
    int width = -1, height = -1;
    uint16_t id = 0;
    Bytes payload;
    int steps = 0;
};

Tag* NewTag() {
    Tag* t = swf_AddTag(nullptr, ST_DEFINEBITSLOSSLESS);
    SetU16(t, 7);
    return t;
}

// Deletes the tag, so id and data are copied first. After a failure the payload stays empty: the
// bytes a failed decode left in the tag are not compared, but the tag's id still is.
Outcome Keep(Tag* t, Outcome o) {
    o.id = t->id;
    if (o.result == PNG_OK) o.payload.assign(t->data, t->data + t->length);
    swf_DeleteTag(t);
    return o;
}

Outcome OneGo(const std::string& path) {
    Outcome o;
    Tag* t = NewTag();
    o.result = PngDecodeToTag(path.c_str(), t, &o.width, &o.height, kQuiet, &o.fault);
    return Keep(t, o);
}

// Steps of `pixels`, each on a thread of its own when `threads` is set.
Outcome Stepped(const std::string& path, size_t pixels, bool threads) {
    Outcome o;
    Tag* t = NewTag();
    PngTagDecode d;
    d.Begin(path.c_str(), t, kQuiet);
    // `more` starts true, so Step runs at least once whatever Begin found, and the count includes
    // the last call, the one that returns false.
    for (bool more = true; more; o.steps++) {
        // The join comes before the loop reads `more`, so steps never overlap and the thread's
        // write is seen.
        if (threads) std::thread([&] { more = d.Step(pixels); }).join();
        else more = d.Step(pixels);
    }
    o.result = d.End(&o.width, &o.height, &o.fault);
    return Keep(t, o);
}

std::vector<uint16_t> Samples(std::mt19937& rng, const pngw::Image& im, unsigned top) {
    std::vector<uint16_t> s(size_t(im.w) * im.h * pngw::Channels(im.colour));
    for (uint16_t& v : s) v = uint16_t(rng() % (top + 1));
    return s;
}

pngw::Image Kind(std::mt19937& rng, int colour, int depth, int w = 13, int h = 37) {
    pngw::Image im;
    im.w = w, im.h = h, im.colour = colour, im.depth = depth;
    // The palette below has six colours, so indexes stop at 5 or at what the depth can hold: 1 at
    // one bit, 3 at two, 5 at four and eight.
    const unsigned top = colour == 3 ? std::min(5u, (1u << depth) - 1) : (1u << depth) - 1;
    im.samples = Samples(rng, im, top);
    if (colour == 3)
        for (int i = 0; i < 6 * 3; i++) im.plte.push_back(uint8_t(40 * i));
    return im;
}

// A grey or RGB key on a sample that occurs (one that does not when `absent`).
void Key(pngw::Image& im, bool absent) {
    const unsigned top = (1u << im.depth) - 1;
    const int ch = pngw::Channels(im.colour);
    if (absent)
        for (uint16_t& v : im.samples) v = uint16_t(v == top ? top - 1 : v);
    for (int c = 0; c < ch; c++) {
        // Takes column 3 of row 5, so a key that occurs needs an image wider than 3 and taller
        // than 5. At 13 pixels a row this is pixel 68, samples 204 to 206 in RGB.
        const unsigned v = absent ? top : im.samples[size_t(5 * im.w + 3) * ch + size_t(c)];
        im.trns.push_back(uint8_t(v >> 8));
        im.trns.push_back(uint8_t(v));
    }
}

// The file with the filter byte of row `row` (of a plain image) made 7.
Bytes BadFilterAt(const pngw::Image& im, int row) {
    Bytes lines = pngw::Scanlines(im.w, im.h, im.depth, im.colour, im.samples, im.filters);
    // Rows of a plain image have equal lengths and start with the filter byte. RGBA of 8 bits at
    // 13 pixels takes 1 + 52 = 53 bytes a row, so row 33 starts at byte 1749.
    lines[size_t(row) * (lines.size() / size_t(im.h))] = 7;
    auto c = pngw::Chunks(im);
    for (auto& ch : c)
        if (ch.type == "IDAT") ch.data = pngw::Deflate(lines);
    return pngw::Serialise(c);
}

// The file whose rows end `cut` bytes early.
Bytes DataCut(const pngw::Image& im, size_t cut) {
    // The deflate stream around the shortened rows still ends properly, so the loss shows only in
    // the count of inflated bytes. At 13 pixels of 1 bit, a cut of 3 removes the whole last row.
    const Bytes lines = pngw::Scanlines(im.w, im.h, im.depth, im.colour, im.samples, im.filters);
    auto c = pngw::Chunks(im);
    for (auto& ch : c)
        if (ch.type == "IDAT") ch.data = pngw::Deflate(Bytes(lines.begin(), lines.end() - long(cut)));
    return pngw::Serialise(c);
}

// The file whose deflate stream is whole for `rows` rows and then broken: a
// block of the reserved type.
Bytes BrokenAfter(const pngw::Image& im, int rows) {
    const Bytes lines = pngw::Scanlines(im.w, im.h, im.depth, im.colour, im.samples, im.filters);
    z_stream zs{};
    deflateInit(&zs, 6);
    Bytes z(compressBound(uLong(lines.size())) + 16);
    zs.next_in = const_cast<uint8_t*>(lines.data());
    zs.avail_in = uInt(lines.size() / size_t(im.h) * size_t(rows));
    zs.next_out = z.data();
    zs.avail_out = uInt(z.size());
    // A full flush writes out all input so far and ends on a byte boundary, so the whole rows
    // inflate before the decoder meets the two bytes added below.
    deflate(&zs, Z_FULL_FLUSH);
    z.resize(zs.total_out);
    deflateEnd(&zs);
    z.insert(z.end(), {0xFF, 0xFF});
    auto c = pngw::Chunks(im);
    for (auto& ch : c)
        if (ch.type == "IDAT") ch.data = z;
    return pngw::Serialise(c);
}

TEST(PngSteps, SteppedDecodeGivesTheTagOfTheDecodeInOneGo) {
    std::mt19937 rng(11);
    struct Case {
        std::string name;
        Bytes file;
    };
    std::vector<Case> cases;
    const int kKinds[][2] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                             {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    for (const auto& k : kKinds) {
        const std::string kind = "colour " + std::to_string(k[0]) + " depth " + std::to_string(k[1]);
        pngw::Image im = Kind(rng, k[0], k[1]);
        cases.push_back({kind, pngw::Encode(im)});
        cases.push_back({kind + ", bad filter type in row 33", BadFilterAt(im, 33)});
        cases.push_back({kind + ", data short of the last row", DataCut(im, 3)});
        if (k[0] == 0 || k[0] == 2) {
            pngw::Image keyed = im;
            Key(keyed, false);
            cases.push_back({kind + ", a key that occurs", pngw::Encode(keyed)});
            cases.push_back({kind + ", a key that occurs, bad filter in row 30", BadFilterAt(keyed, 30)});
            // Key with `absent` set rewrites samples, so it gets an image of its own.
            im = Kind(rng, k[0], k[1]);
            Key(im, true);
            cases.push_back({kind + ", a key that does not occur", pngw::Encode(im)});
        }
        pngw::Image laced = Kind(rng, k[0], k[1], 9, 11);
        laced.interlace = true;
        cases.push_back({kind + ", interlaced", pngw::Encode(laced)});
    }
    {
        pngw::Image rgba = Kind(rng, 6, 8);
        cases.push_back({"broken stream in the last rows", BrokenAfter(rgba, 31)});
        pngw::Image pal = Kind(rng, 3, 8);
        pal.trns = {0, 128, 255};
        cases.push_back({"palette with alpha", pngw::Encode(pal)});
        // The fourth sample from the end is column 9 of row 36. Index 9 lies beyond the six
        // colours, so the rows before it are all good.
        pal.samples[pal.samples.size() - 4] = 9;
        cases.push_back({"index beyond the palette in the last row", pngw::Encode(pal)});
        pal.plte.clear();
        cases.push_back({"palette image without PLTE", pngw::Encode(pal)});
        const Bytes whole = pngw::Encode(rgba);
        // The 30 bytes are the IEND chunk (12), the CRC of the IDAT (4) and the last 14 bytes of
        // its compressed data.
        cases.push_back({"IDAT cut", Bytes(whole.begin(), whole.end() - 30)});
        cases.push_back({"not a PNG", Bytes(40, 'x')});
    }
    testutil::ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "t.png";
        testutil::WriteFile(path, c.file);
        const Outcome whole = OneGo(path);
        // 65 pixels are five rows of the 13-wide images, and 37 rows do not divide by five. Only
        // the run at one pixel a step changes threads.
        for (size_t pixels : {size_t(1), size_t(13 * 5)}) {
            SCOPED_TRACE(std::to_string(pixels) + " pixels a step");
            const Outcome o = Stepped(path, pixels, pixels == 1);
            EXPECT_EQ(o.result, whole.result);
            EXPECT_EQ(o.fault.code, whole.fault.code);
            EXPECT_EQ(o.fault.value[0], whole.fault.value[0]);
            EXPECT_EQ(o.fault.value[1], whole.fault.value[1]);
            EXPECT_EQ(o.width, whole.width);
            EXPECT_EQ(o.height, whole.height);
            EXPECT_EQ(o.id, whole.id);
            // Both payloads are empty after a failure, so this tells something only for files that
            // decode.
            EXPECT_TRUE(o.payload == whole.payload);
            // A plain image that decodes takes a step a row at one pixel.
            if (pixels == 1 && whole.result == PNG_OK && whole.height == 37) {
                EXPECT_GE(o.steps, 37);
            }
        }
    }
}

}  // namespace
