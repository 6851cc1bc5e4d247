// indexreel end to end: GIF files made here, the movie read back, every frame
// compared with what ImageMagick's -coalesce shows for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "compose.h"
#include "gifdelays.h"
#include "gifframes.h"
#include "gifkit.h"
#include "reeldriver/reeldriver.h"
#include "peakmemory.h"
#include "testutil.h"

using namespace gifkit;

using testutil::ScratchDir;

namespace {

const std::string kBin = INDEXREEL_BIN;

struct Converted {
    testutil::RunResult run;
    swfw::Movie swf;
    std::vector<Frame> frames;
};

Converted Convert(const ScratchDir& dir, const std::string& args) {
    Converted c;
    std::string out = dir / "out.swf";
    std::remove(out.c_str());
    c.run = testutil::Run(kBin + " -o " + out + " " + args, dir);
    c.swf = swfw::Parse(testutil::ReadFile(out));
    c.frames = Frames(c.swf);
    return c;
}

// Every frame as ImageMagick composes it: width * height RGBA bytes each.
std::vector<std::vector<uint8_t>> Coalesce(const ScratchDir& dir, const std::string& gif, int w, int h) {
    if (!testutil::HaveTool("convert")) {
        ADD_FAILURE() << "ImageMagick's convert is needed for this test";
        return {};
    }
    std::string raw = dir / "coalesced.rgba";
    auto r = testutil::Run("convert " + gif + " -coalesce -depth 8 rgba:" + raw, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    auto bytes = testutil::ReadFile(raw);
    std::vector<std::vector<uint8_t>> frames;
    const size_t n = size_t(w) * h * 4;
    for (size_t p = 0; p + n <= bytes.size(); p += n) frames.emplace_back(bytes.begin() + p, bytes.begin() + p + n);
    return frames;
}

// Clear pixels must be clear in both; opaque ones the same colour.
void ExpectSameFrames(const std::vector<Frame>& ours, const std::vector<std::vector<uint8_t>>& theirs, int w, int h) {
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t f = 0; f < ours.size(); f++) {
        ASSERT_EQ(ours[f].width, w);
        ASSERT_EQ(ours[f].height, h);
        ASSERT_EQ(ours[f].pixels.size(), size_t(w) * h) << "frame " << f;
        int bad = 0;
        for (int i = 0; i < w * h && bad < 5; i++) {
            const Rgba& a = ours[f].pixels[i];
            const uint8_t* b = &theirs[f][size_t(i) * 4];
            bool same = b[3] == 0 ? a.a == 0 : (a.a == 255 && a.r == b[0] && a.g == b[1] && a.b == b[2]);
            if (!same) {
                ADD_FAILURE() << "frame " << f << " pixel (" << i % w << "," << i / w << "): ours a" << int(a.a)
                              << " " << int(a.r) << "," << int(a.g) << "," << int(a.b) << " theirs a" << int(b[3])
                              << " " << int(b[0]) << "," << int(b[1]) << "," << int(b[2]);
                bad++;
            }
        }
    }
}

Image Full(const File& f, int seed, int colours) {
    Image im;
    im.width = f.width;
    im.height = f.height;
    im.pixels = Pattern(f.width, f.height, colours, seed);
    return im;
}

Image Rect(int left, int top, int w, int h, int seed, int colours) {
    Image im;
    im.left = left;
    im.top = top;
    im.width = w;
    im.height = h;
    im.pixels = Pattern(w, h, colours, seed);
    return im;
}

Image WithControl(Image im, int disposal, int transparent) {
    im.control = true;
    im.disposal = disposal;
    im.transparent = transparent;
    return im;
}

Image WithMap(Image im, std::vector<Colour> map) {
    im.localMap = std::move(map);
    return im;
}

struct Case {
    const char* name;
    File file;
};

std::vector<Case> CoalesceCases() {
    std::vector<Case> cases;
    {
        File f{12, 9, 0, Palette(16, 1), {}};
        f.images.push_back(Full(f, 0, 16));
        cases.push_back({"still", f});
    }
    {
        File f{5, 7, 3, Palette(8, 2), {}};
        for (int k = 0; k < 3; k++) f.images.push_back(Full(f, k, 8));
        cases.push_back({"full frames, screen width 5", f});
    }
    {
        // Sub-rectangles with each disposal method, transparency per image.
        File f{20, 16, 0, Palette(32, 3), {}};
        f.images.push_back(WithControl(Full(f, 0, 32), 1, -1));
        f.images.push_back(WithControl(Rect(3, 2, 8, 6, 1, 32), 1, 5));
        f.images.push_back(WithControl(Rect(10, 8, 9, 7, 2, 32), 2, 0));
        f.images.push_back(WithControl(Rect(0, 0, 6, 5, 3, 32), 3, 7));
        f.images.push_back(WithControl(Rect(4, 4, 12, 10, 4, 32), 0, 31));
        f.images.push_back(WithControl(Rect(15, 0, 5, 16, 5, 32), 3, -1));
        f.images.push_back(WithControl(Rect(1, 12, 4, 4, 6, 32), 1, 2));
        cases.push_back({"optimised", f});
    }
    {
        // Nothing covers the screen: unpainted areas stay clear; a first image
        // restoring to previous restores to clear. (ImageMagick starts from the
        // background colour, clear only when it is the first image's
        // transparent index.)
        File f{16, 12, 1, Palette(4, 4), {}};
        f.images.push_back(WithControl(Rect(2, 2, 5, 5, 0, 4), 3, 1));
        f.images.push_back(WithControl(Rect(6, 3, 7, 8, 1, 4), 2, 3));
        f.images.push_back(WithControl(Rect(0, 0, 4, 12, 2, 4), 1, 0));
        cases.push_back({"partial cover", f});
    }
    {
        File f{9, 21, 0, Palette(16, 5), {}};
        Image a = Full(f, 0, 16);
        a.interlace = true;
        Image b = Rect(1, 3, 7, 13, 1, 16);
        b.interlace = true;
        f.images.push_back(a);
        f.images.push_back(WithControl(b, 1, 4));
        cases.push_back({"interlaced", f});
    }
    {
        // Local maps: a second map drawn over the first needs both in one frame.
        File f{14, 10, 0, Palette(16, 6), {}};
        f.images.push_back(Full(f, 0, 16));
        f.images.push_back(WithMap(Rect(2, 2, 8, 6, 1, 8), Palette(8, 7)));
        f.images.push_back(WithControl(WithMap(Full(f, 2, 4), Palette(4, 8)), 1, 1));
        cases.push_back({"local maps", f});
    }
    {
        // Two full 256-colour maps in one frame: more than one table holds.
        File f{32, 32, 0, Palette(256, 9), {}};
        f.images.push_back(Full(f, 0, 256));
        f.images.push_back(WithMap(Rect(0, 0, 32, 16, 1, 256), Palette(256, 10)));
        f.images.push_back(WithControl(Rect(8, 8, 16, 16, 2, 256), 2, 0));
        f.images.push_back(Rect(0, 0, 2, 2, 3, 256));
        cases.push_back({"many colours", f});
    }
    {
        // No global map at all: every image brings its own.
        File f{6, 6, 0, {}, {}};
        f.images.push_back(WithControl(WithMap(Full(f, 0, 4), Palette(4, 11)), 2, 0));
        f.images.push_back(WithMap(Rect(1, 1, 3, 3, 1, 2), Palette(2, 12)));
        cases.push_back({"local maps only", f});
    }
    {
        // Images reaching past the screen are clipped.
        File f{10, 8, 0, Palette(8, 13), {}};
        f.images.push_back(Full(f, 0, 8));
        f.images.push_back(WithControl(Rect(6, 5, 9, 7, 1, 8), 3, 2));
        f.images.push_back(WithControl(Rect(7, 0, 4, 4, 2, 8), 2, -1));
        f.images.push_back(Rect(2, 1, 3, 3, 3, 8));
        cases.push_back({"past the screen", f});
    }
    return cases;
}

TEST(IndexreelFrames, EqualWhatImageMagickCoalesces) {
    for (const Case& c : CoalesceCases()) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::string gif = dir / "in.gif";
        ASSERT_TRUE(Write(gif, c.file));
        Converted conv = Convert(dir, gif);
        ASSERT_EQ(conv.run.status, 0) << conv.run.err;
        ASSERT_TRUE(conv.swf.ok);
        EXPECT_EQ((conv.swf.xmax - conv.swf.xmin), c.file.width * 20);
        EXPECT_EQ((conv.swf.ymax - conv.swf.ymin), c.file.height * 20);
        ExpectSameFrames(conv.frames, Coalesce(dir, gif, c.file.width, c.file.height), c.file.width, c.file.height);
    }
}

TEST(IndexreelFrames, AnimationMadeByImageMagickOptimiser) {
    ScratchDir dir;
    std::string gif = dir / "opt.gif";
    auto r = testutil::Run("convert -size 40x30 xc:white -fill red -draw 'rectangle 2,2 12,10' "
                 "\\( +clone -fill blue -draw 'circle 20,15 25,15' \\) "
                 "\\( +clone -fill green -draw 'rectangle 30,20 38,28' \\) "
                 "\\( -clone 0 -fill yellow -draw 'rectangle 5,5 30,25' \\) "
                 "-set delay 10 -layers optimize " + gif, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    Converted conv = Convert(dir, gif);
    ASSERT_EQ(conv.run.status, 0) << conv.run.err;
    ExpectSameFrames(conv.frames, Coalesce(dir, gif, 40, 30), 40, 30);
}

// Where every image covers the screen with the global map and nothing is
// transparent, each bitmap is the image's own table and rows.
TEST(IndexreelTags, FullScreenImagesKeepTheirIndicesAndTable) {
    ScratchDir dir;
    File f{5, 3, 6, Palette(16, 1), {}};
    for (int k = 0; k < 3; k++) f.images.push_back(Full(f, k, 16));
    std::string gif = dir / "anim.gif";
    ASSERT_TRUE(Write(gif, f));
    Converted conv = Convert(dir, gif);
    ASSERT_EQ(conv.run.status, 0) << conv.run.err;
    EXPECT_EQ(conv.swf.rate, 12 * 256);  // several images in the last file, no -r
    EXPECT_EQ(conv.swf.frames, 3);

    std::vector<uint16_t> ids;
    for (const swfw::TagBytes& t : conv.swf.tags) ids.push_back(uint16_t(t.id));
    std::vector<uint16_t> expect = {ST_SETBACKGROUNDCOLOR};
    for (int k = 0; k < 3; k++)
        expect.insert(expect.end(), {ST_DEFINEBITSLOSSLESS, ST_DEFINESHAPE, ST_REMOVEOBJECT2, ST_PLACEOBJECT2, ST_SHOWFRAME});
    // Without a looping extension the animation plays once: Stop in the last frame.
    expect.insert(expect.end() - 1, ST_DOACTION);
    expect.push_back(ST_END);
    // The writer's generator tag may sit after the background.
    std::erase(ids, uint16_t(ST_GENMARK));
    EXPECT_EQ(ids, expect);

    int k = 0;
    for (const swfw::TagBytes& t : conv.swf.tags) {
        if (t.id == ST_REMOVEOBJECT2) {
            EXPECT_EQ(t.data, (std::vector<uint8_t>{1, 0}));  // depth 1
        }
        if (t.id != ST_DEFINEBITSLOSSLESS) continue;
        const std::vector<uint8_t> head = {uint8_t(2 * k + 1), 0, 3, 5, 0, 3, 0, 255};
        EXPECT_EQ(std::vector<uint8_t>(t.data.begin(), t.data.begin() + 8), head);
        std::vector<uint8_t> data;
        for (int i = 0; i < 256; i++) {
            Colour c = i < 16 ? f.globalMap[i] : Colour{0, 0, 0};
            data.insert(data.end(), c.begin(), c.end());
        }
        for (int y = 0; y < 3; y++) {
            for (int x = 0; x < 5; x++) data.push_back(f.images[k].pixels[y * 5 + x]);
            data.insert(data.end(), 3, 6);  // pad bytes: the background index
        }
        EXPECT_EQ(LosslessData(t), data) << "image " << k;
        k++;
    }
    EXPECT_EQ(k, 3);
}

TEST(IndexreelTags, TransparentIndexZeroMakesColourZeroTransparent) {
    ScratchDir dir;
    File f{4, 2, 0, Palette(256, 2), {}};
    Image im = WithControl(Full(f, 0, 4), 0, 0);
    im.pixels = {0, 1, 255, 0, 2, 0, 3, 255};
    f.images.push_back(im);
    std::string gif = dir / "t0.gif";
    ASSERT_TRUE(Write(gif, f));
    Converted conv = Convert(dir, gif);
    ASSERT_EQ(conv.frames.size(), 1u);
    EXPECT_EQ(conv.frames[0].tagId, ST_DEFINEBITSLOSSLESS2);
    EXPECT_EQ(conv.frames[0].format, 3);
    std::vector<int> alpha;
    for (const Rgba& p : conv.frames[0].pixels) alpha.push_back(p.a);
    EXPECT_EQ(alpha, (std::vector<int>{0, 255, 255, 0, 255, 0, 255, 255}));
    EXPECT_EQ(conv.frames[0].pixels[2].r, f.globalMap[255][0]);
}

TEST(IndexreelTags, FormsChosenByWhatTheFrameNeeds) {
    // Opaque one-map frames stay DEFINEBITSLOSSLESS format 3; two maps with
    // more than 256 colours between them need 32 bits; clear pixels make it
    // DEFINEBITSLOSSLESS2.
    for (const Case& c : CoalesceCases()) {
        if (std::string(c.name) != "many colours") continue;
        ScratchDir dir;
        std::string gif = dir / "in.gif";
        ASSERT_TRUE(Write(gif, c.file));
        Converted conv = Convert(dir, gif);
        ASSERT_EQ(conv.frames.size(), 4u);
        EXPECT_EQ(conv.frames[0].tagId, ST_DEFINEBITSLOSSLESS);
        EXPECT_EQ(conv.frames[0].format, 3);
        EXPECT_EQ(conv.frames[1].format, 5);
        EXPECT_EQ(conv.frames[2].format, 5);
        EXPECT_EQ(conv.frames[3].tagId, ST_DEFINEBITSLOSSLESS2);
    }
}

TEST(IndexreelFiles, IdsCountImagesOverAllFilesAndRateFollowsTheLastFile) {
    ScratchDir dir;
    File anim{6, 4, 0, Palette(4, 1), {}};
    for (int k = 0; k < 3; k++) anim.images.push_back(Full(anim, k, 4));
    File still{10, 2, 0, Palette(4, 2), {}};
    still.images.push_back(Full(still, 0, 4));
    ASSERT_TRUE(Write(dir / "anim.gif", anim));
    ASSERT_TRUE(Write(dir / "still.GIF", still));

    struct {
        std::string args;
        uint16_t rate;
    } runs[] = {{dir / "anim.gif " + dir / "still", 256}, {dir / "still " + dir / "anim", 12 * 256}};
    for (const auto& r : runs) {
        Converted conv = Convert(dir, r.args);
        ASSERT_EQ(conv.run.status, 0) << conv.run.err;
        EXPECT_EQ(conv.swf.rate, r.rate);
        EXPECT_EQ((conv.swf.xmax - conv.swf.xmin), 200);
        EXPECT_EQ((conv.swf.ymax - conv.swf.ymin), 80);
        std::vector<int> ids;
        for (const Frame& f : conv.frames) ids.push_back(f.bitmapId);
        EXPECT_EQ(ids, (std::vector<int>{1, 3, 5, 7}));
    }
}

std::vector<uint8_t> Bytes(const std::string& path) { return testutil::ReadFile(path); }

TEST(IndexreelFiles, BrokenFilesGiveAMessageAndNoFrame) {
    ScratchDir dir;
    File good{4, 4, 0, Palette(4, 1), {}};
    good.images.push_back(Full(good, 0, 4));
    good.images.push_back(Full(good, 1, 4));
    ASSERT_TRUE(Write(dir / "good.gif", good));
    const std::vector<uint8_t> goodBytes = Bytes(dir / "good.gif");

    auto header = [](int w, int h, bool map) {
        // Screen descriptor, then a two-colour map (black, white) that is cut off without the map flag.
        std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h),
                                  uint8_t(h >> 8), uint8_t(map ? 0x80 : 0), 0, 0, 0, 0, 0, 255, 255, 255};
        if (!map) b.resize(13);
        return b;
    };
    // One 2x2 image without local map, its LZW data (code size 2: clear, 4 pixels, end).
    const std::vector<uint8_t> image = {',', 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 2, 0x44, 0x0a, 0, ';'};
    auto with = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<uint8_t> corrupt = goodBytes;
    // Flip the LZW data of the second image: found only when decoding.
    for (size_t i = corrupt.size() - 8; i < corrupt.size() - 3; i++) corrupt[i] = 0xff;

    struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"nomap", with(header(2, 2, false), image), "has no colour map"},
        {"zero", with(header(0, 2, true), image), "is empty or larger than"},
        {"huge", with(header(65535, 65535, true), image), "65535x65535 pixels is more than the limit of"},
        {"truncated", std::vector<uint8_t>(goodBytes.begin(), goodBytes.end() - 6), "GIF-LIB error"},
        {"noimage", with(header(2, 2, true), {';'}), "holds no image"},
        {"notgif", {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "is not a GIF file!"},
        {"corrupt", corrupt, "GIF-LIB error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / (std::string(c.name) + ".gif");
        testutil::WriteFile(path, c.bytes);
        Converted conv = Convert(dir, path + " " + dir / "good.gif");
        EXPECT_EQ(conv.run.status, 0) << conv.run.err;
        EXPECT_NE(conv.run.err.find(c.message), std::string::npos) << conv.run.err;
        ASSERT_TRUE(conv.swf.ok);
        // Only the good file's two frames; the movie has its size.
        std::vector<int> ids;
        for (const Frame& f : conv.frames) ids.push_back(f.bitmapId);
        // A file found broken only while decoding still used up its numbers.
        const bool late = std::string(c.name) == "corrupt";
        EXPECT_EQ(ids, late ? (std::vector<int>{5, 7}) : (std::vector<int>{1, 3}));
        EXPECT_EQ((conv.swf.xmax - conv.swf.xmin), 80);
    }
}

TEST(IndexreelFiles, CommandLineFailures) {
    ScratchDir dir;
    auto r = testutil::Run(kBin + " " + dir / "missing", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Couldn't open " + dir / "missing" + "!\n"), std::string::npos);
    EXPECT_NE(r.err.find("No gif files found in arguments\n"), std::string::npos);

    File f{3, 3, 0, Palette(2, 1), {}};
    f.images.push_back(Full(f, 0, 2));
    ASSERT_TRUE(Write(dir / "a.Gif", f));
    r = testutil::Run(kBin + " -o " + dir / "no/such/dir.swf " + dir / "a", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Unable to write output file: "), std::string::npos);

    // Refused before anything is written: stage sizes outside 0..65535 (they
    // went into the header negative or wrapped) and an output that is an input.
    const std::string a = dir / "a.Gif";
    const std::vector<uint8_t> original = testutil::ReadFile(a);
    struct {
        std::string args, err;
    } refused[] = {
        {"-X -5 " + a, "Error: You must specify a valid movie width between 1 and 65535.\n"},
        {"-X 3000000000 " + a, "Error: You must specify a valid movie width between 1 and 65535.\n"},
        {"-Y 65536 " + a, "Error: You must specify a valid movie height between 1 and 65535.\n"},
        {"-v 0 -Y -5 " + a, ""},
        {"-o " + a + " " + dir / "a", "Output file " + a + " is one of the input files.\n"},
        {"-o " + dir / "./a.Gif " + a, "Output file " + dir / "./a.Gif is one of the input files.\n"},
    };
    for (const auto& c : refused) {
        r = testutil::Run(kBin + " " + c.args, dir);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
    EXPECT_EQ(testutil::ReadFile(a), original);

    r = testutil::Run(kBin + " -V", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "indexreel - part of mottlekit 0.6.3\n");
    r = testutil::Run(kBin, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("[-r rate] file1.gif [file2.gif...]\n"), std::string::npos);
}

TEST(IndexreelFiles, AtMost1023Files) {
    ScratchDir dir;
    File f{2, 2, 0, Palette(2, 1), {}};
    f.images.push_back(Full(f, 0, 2));
    ASSERT_TRUE(Write(dir / "a.gif", f));
    std::string many;
    for (int i = 0; i < 1023; i++) many += " " + dir / "a.gif";
    Converted conv = Convert(dir, many);
    ASSERT_EQ(conv.run.status, 0) << conv.run.err;
    EXPECT_EQ(conv.frames.size(), 1023u);
    // The 1024th file is looked up and read before the limit ends the run.
    auto r = testutil::Run(kBin + " -o " + dir / "m.swf" + many + " " + dir / "a.gif", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Too many input files.\n");
}

// (ImageMagick refuses such files, so the composer is asked directly.)
TEST(IndexreelCompose, ImagesWhollyOffTheScreenChangeNothing) {
    const GifRgb map[2] = {{10, 20, 30}, {40, 50, 60}};
    FrameComposer c;
    ComposerReset(c, 5, 2);
    const uint8_t row[5] = {0, 1, 1, 0, 1};
    ComposerBeginImage(c, ComposeImage{0, 0, 5, 2, map, 2, -1, GIF_DISPOSE_KEEP});
    ComposerDrawRow(c, 0, row);
    ComposerDrawRow(c, 1, row);
    for (int disposal : {GIF_DISPOSE_PREVIOUS, GIF_DISPOSE_BACKGROUND, GIF_DISPOSE_KEEP}) {
        for (ComposeImage im : {ComposeImage{5, 0, 3, 2, map, 2, -1, disposal},
                                ComposeImage{0, 2, 5, 1, map, 2, -1, disposal},
                                ComposeImage{65535, 65535, 65535, 65535, map, 2, -1, disposal}}) {
            ComposerBeginImage(c, im);
            for (int y = 0; y < im.height && y < 3; y++) ComposerDrawRow(c, y, row);
            FrameBitmap b;
            ComposerBuildBitmap(c, 7, b);
            ASSERT_TRUE(b.indexed);
            EXPECT_FALSE(b.alpha);
            EXPECT_EQ(std::vector<uint8_t>(b.rows, b.rows + 16),
                      (std::vector<uint8_t>{0, 1, 1, 0, 1, 7, 7, 7, 0, 1, 1, 0, 1, 7, 7, 7}));
        }
    }
}

// Rows drawn sixteen pixels at a time leave the composer as drawing them
// pixel by pixel does: indices, the map of every pixel, the pixel counts and
// the entries marked drawn, over images that change maps part way along a
// row, with and without a transparent index.
TEST(IndexreelCompose, RowsDrawAsPixelByPixel) {
    const GifRgb maps[3][4] = {{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}},
                               {{5, 5, 5}, {6, 6, 6}, {7, 7, 7}, {8, 8, 8}},
                               {{9, 9, 9}, {10, 10, 10}, {11, 11, 11}, {12, 12, 12}}};
    uint32_t seed = 99;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    // Pixel by pixel, as the composer drew before.
    auto reference = [](FrameComposer& c, int sy, const uint8_t* src) {
        if (sy < c.y0 || sy >= c.y1) return;
        for (int x = c.x0; x < c.x1; x++) {
            const uint8_t v = src[x - c.x0];
            if (v == c.current.transparent) continue;
            uint16_t& m = c.mapOf[size_t(sy) * c.width + x];
            if (m != c.currentMap) {
                if (m == FrameComposer::kClearMap) c.clearPixels--;
                else c.mapPixels[m]--;
                c.mapPixels[c.currentMap]++;
                m = c.currentMap;
            }
            c.indices[size_t(sy) * c.stride + x] = v;
            c.maybeUsed[c.currentMap][v] = true;
        }
    };
    for (int width : {16, 37, 70}) {
        FrameComposer fast, slow;
        ComposerReset(fast, width, 4);
        ComposerReset(slow, width, 4);
        for (int k = 0; k < 40; k++) {
            const int left = int(next(uint32_t(width))) - 4, w = 1 + int(next(uint32_t(width + 8)));
            const int transparent = next(3) ? int(next(4)) : -1;
            const ComposeImage im{left, 0, w, 4, maps[next(3)], 4, transparent, GIF_DISPOSE_KEEP};
            ComposerBeginImage(fast, im);
            ComposerBeginImage(slow, im);
            const GifArea a = GifVisibleArea(im, width, 4);
            std::vector<uint8_t> row(size_t(std::max(a.x1 - a.x0, 1)));
            for (int y = a.y0; y < a.y1; y++) {
                // Runs of one value, so that whole blocks are drawn or left.
                for (size_t x = 0; x < row.size(); x++)
                    row[x] = uint8_t(x == 0 || next(6) == 0 ? next(4) : row[x - 1]);
                ComposerDrawScreenRow(fast, y, row.data());
                reference(slow, y, row.data());
            }
            ASSERT_EQ(fast.indices, slow.indices) << "width " << width << ", image " << k;
            ASSERT_EQ(fast.mapOf, slow.mapOf) << "width " << width << ", image " << k;
            ASSERT_EQ(fast.mapPixels, slow.mapPixels);
            ASSERT_EQ(fast.clearPixels, slow.clearPixels);
            ASSERT_EQ(fast.maybeUsed, slow.maybeUsed);
        }
    }
}

TEST(IndexreelCompose, InterlacedRowsTakeTheFourPasses) {
    std::vector<int> rows;
    for (int i = 0; i < 10; i++) rows.push_back(GifInterlacedRow(i, 10));
    EXPECT_EQ(rows, (std::vector<int>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
    for (int h = 1; h <= 17; h++) {
        std::vector<int> seen(h, 0);
        for (int i = 0; i < h; i++) seen[GifInterlacedRow(i, h)]++;
        EXPECT_EQ(seen, std::vector<int>(h, 1)) << "height " << h;
    }
}

}  // namespace

namespace {

// Damaged copies of a file with every feature, read in-process: whatever the
// damage, a message or frames, never a crash or a read out of bounds (the
// sanitizer build checks the latter). Frames are also built for more images
// than the file holds, as when a file changes between scan and conversion.
TEST(IndexreelRobustness, DamagedFilesNeverCrash) {
    ScratchDir dir;
    File f{24, 18, 2, Palette(16, 1), {}};
    f.images.push_back(WithControl(Full(f, 0, 16), 3, 0));
    Image b = WithControl(Rect(4, 3, 12, 9, 1, 8), 2, 3);
    b.localMap = Palette(8, 2);
    b.interlace = true;
    f.images.push_back(b);
    f.images.push_back(WithControl(Rect(10, 6, 20, 20, 2, 16), 1, 5));
    std::string path = dir / "base.gif";
    ASSERT_TRUE(Write(path, f));
    const std::vector<uint8_t> base = testutil::ReadFile(path);

    static const ReelProgram program{"indexreel", "Usage: %s file1.gif\n", FindGifFile};
    fflush(stderr);
    int saved = dup(2), null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    int accepted = 0;
    for (int round = 0; round < 1500; round++) {
        std::vector<uint8_t> bytes = base;
        if (round % 5 == 4) {
            bytes.resize(next() % bytes.size());
        } else {
            for (int k = 0, n = 1 + int(next() % 4); k < n; k++) bytes[next() % bytes.size()] = uint8_t(next());
        }
        std::string damaged = dir / "damaged.gif";
        testutil::WriteFile(damaged, bytes);
        ReelInit(&program);
        char* resolved = nullptr;
        accepted += FindGifFile(damaged.c_str(), &resolved) > 0;
        free(resolved);
        Movie movie;
        Tag* last = StartMovie(&movie, 24, 18, 1.0f);
        AddGifFrames(&movie, last, damaged.c_str(), 1, 8);
        swf_FreeTags(&movie);
    }
    dup2(saved, 2);
    close(saved);
    close(null);
    EXPECT_GT(accepted, 0);  // some damage leaves a valid file
}

}  // namespace

namespace {

// Movie frames each placed image lasts: SHOWFRAMEs from one PLACEOBJECT2 to
// the next.
std::vector<int> FramesPerImage(const swfw::Movie& m) {
    std::vector<int> out;
    for (const swfw::TagBytes& t : m.tags) {
        if (t.id == 26) out.push_back(0);
        if (t.id == 1 && !out.empty()) out.back()++;
    }
    return out;
}

TEST(IndexreelDelays, EachImageLastsItsOwnDelay) {
    ScratchDir dir;
    ASSERT_EQ(system(("convert -size 6x4 -delay 10 xc:red -delay 20 xc:lime -delay 50 xc:blue -loop 0 '" +
                      dir / "d.gif" + "'")
                         .c_str()),
              0);
    // Without -d the delays are not used: -r when given, else 12 a second.
    for (const auto& [rate, want] : {std::pair<std::string, int>{"", 12 * 256}, {"-r 3 ", 3 * 256}, {"--rate=0.5 ", 128}}) {
        Converted plain = Convert(dir, rate + dir / "d.gif");
        ASSERT_EQ(plain.run.status, 0) << plain.run.err;
        EXPECT_EQ(plain.run.err, "");
        EXPECT_EQ(plain.swf.rate, want) << rate;
        EXPECT_EQ(FramesPerImage(plain.swf), (std::vector<int>{1, 1, 1}));
    }
    for (const char* option : {"-d", "--delays"}) {
        Converted timed = Convert(dir, std::string(option) + " -r 3 " + dir / "d.gif");
        ASSERT_EQ(timed.run.status, 0) << timed.run.err;
        EXPECT_EQ(timed.run.err, "Warning: -r is not used: -d plays every image for its own delay\n");
        ASSERT_TRUE(timed.swf.ok);
        EXPECT_EQ(timed.swf.rate, 10 * 256);
        EXPECT_EQ(timed.swf.frames, 8);
        EXPECT_EQ(FramesPerImage(timed.swf), (std::vector<int>{1, 2, 5}));
    }
    // ffmpeg reads the same rate (its reader times bitmaps, not SHOWFRAMEs,
    // so the repetitions are checked above).
    const std::string probe = "ffprobe -v error -show_entries stream=r_frame_rate -of csv=p=0 '" + dir / "out.swf" + "'";
    FILE* p = popen(probe.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[64] = {};
    const bool read = fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(line), "10/1\n");
}

TEST(IndexreelDelays, RateAndRepetitionsRepresentTheDelays) {
    struct Case {
        std::vector<uint16_t> delays;
        uint16_t rate;
        std::vector<uint32_t> frames;
    } cases[] = {
        {{10, 20, 50}, 2560, {1, 2, 5}},
        {{0, 1, 10}, 2560, {1, 1, 1}},       // 0 and 1 as browsers take them
        {{3, 6}, 8533, {1, 2}},              // 33.33 per second, within 0.1%
        {{4, 8}, 6400, {1, 2}},              // 25 per second exactly
        {{30, 60}, 1706, {2, 4}},            // 30 would give 3.33 per second, 0.4% off: 15
        {{65535}, 1505, {3855}},             // 17 divides 65535
        {{25600}, 1, {1}},                   // the slowest rate, 1/256
        {{7, 700}, 3657, {1, 100}},
    };
    for (const Case& c : cases) {
        const DelayPlan plan = PlanDelays(c.delays);
        EXPECT_EQ(plan.rate, c.rate) << c.delays[0];
        EXPECT_EQ(plan.frames, c.frames) << c.delays[0];
    }
    // More than 65535 frames in all: coarser frames, each at least one.
    std::vector<uint16_t> many(3000, 2);
    many.push_back(60000);
    const DelayPlan plan = PlanDelays(many);
    uint64_t sum = 0;
    for (uint32_t f : plan.frames) {
        sum += f;
        EXPECT_GE(f, 1u);
    }
    EXPECT_LE(sum, 65535u);
    EXPECT_GE(plan.rate, 1);
    EXPECT_NEAR(plan.frames.back() * 256.0 / plan.rate, 600.0, 600.0 * 0.01);
}

TEST(IndexreelDelays, UsageListsTheOption) {
    ScratchDir dir;
    testutil::RunResult r = testutil::Run(kBin + " --help", dir);
    EXPECT_NE(r.out.find("-d , --delays"), std::string::npos) << r.out;
}

// A run whose last file is an animation that plays once ends in a DOACTION
// with Stop before the last SHOWFRAME; nothing else of the movie changes.
TEST(IndexreelLoops, AnAnimationThatPlaysOnceStopsOnItsLastFrame) {
    ScratchDir dir;
    auto make = [&](const std::string& name, const std::string& loop) {
        ASSERT_EQ(system(("convert -size 6x4 -delay 10 xc:red xc:lime xc:blue " + loop + " '" + dir / name + "'").c_str()),
                  0);
    };
    make("once.gif", "-loop 1");
    make("forever.gif", "-loop 0");
    make("thrice.gif", "-loop 3");
    File bare{6, 4, 0, Palette(4, 1), {}};  // giflib's encoder writes no looping extension
    for (int k = 0; k < 3; k++) bare.images.push_back(Full(bare, k, 4));
    ASSERT_TRUE(Write(dir / "bare.gif", bare));
    File still{6, 4, 0, Palette(4, 2), {}};
    still.images.push_back(Full(still, 0, 4));
    ASSERT_TRUE(Write(dir / "still.gif", still));

    const std::vector<uint8_t> kStop{0x07, 0x00};  // Stop, End
    struct {
        std::vector<std::string> args;
        bool stops;
    } cases[] = {
        {{"once.gif"}, true},          {{"forever.gif"}, false},        {{"thrice.gif"}, false},
        {{"bare.gif"}, true},          {{"-d", "once.gif"}, true},      {{"still.gif", "once.gif"}, true},
        {{"once.gif", "still.gif"}, false}, {{"still.gif"}, false},
    };
    for (const auto& c : cases) {
        std::string args;
        for (const std::string& a : c.args) args += " " + (a[0] == '-' ? a : dir / a);
        SCOPED_TRACE(args);
        Converted conv = Convert(dir, args);
        ASSERT_EQ(conv.run.status, 0) << conv.run.err;
        ASSERT_TRUE(conv.swf.ok);
        const std::vector<swfw::TagBytes>& tags = conv.swf.tags;
        size_t actions = 0;
        for (const swfw::TagBytes& t : tags) actions += t.id == ST_DOACTION;
        EXPECT_EQ(actions, c.stops ? 1u : 0u);
        if (!c.stops) continue;
        ASSERT_GE(tags.size(), 3u);
        const size_t n = tags.size();
        EXPECT_EQ(tags[n - 3].id, ST_DOACTION);
        EXPECT_EQ(tags[n - 3].data, kStop);
        EXPECT_EQ(tags[n - 2].id, ST_SHOWFRAME);
        EXPECT_EQ(tags[n - 1].id, ST_END);
    }
    // The same images looping forever give the same movie without the tag:
    // 2 bytes of tag header and 2 of actions before the last SHOWFRAME and
    // END (2 bytes each).
    std::vector<uint8_t> once = Convert(dir, dir / "once.gif").swf.body;
    const std::vector<uint8_t> forever = Convert(dir, dir / "forever.gif").swf.body;
    ASSERT_EQ(once.size(), forever.size() + 4);
    const auto at = once.end() - 8;
    const int header = ST_DOACTION << 6 | 2;  // little-endian: id and a length of 2
    EXPECT_EQ(std::vector<uint8_t>(at, at + 4), (std::vector<uint8_t>{uint8_t(header), uint8_t(header >> 8), 0x07, 0x00}));
    once.erase(at, at + 4);
    EXPECT_EQ(once, forever);
}

}  // namespace

namespace {

// A screen with `count` images of one pixel each, as small as GIF images
// get (about 15 bytes), scattered over it.
File Specks(int width, int height, int count) {
    File f{width, height, 0, Palette(2, 1), {}};
    for (int k = 0; k < count; k++) {
        Image im = Rect((k * 37) % width, (k * 91) % height, 1, 1, k, 2);
        f.images.push_back(im);
    }
    return f;
}

// Header-only claims: a screen descriptor and a 2-colour global map, then
// one image descriptor of the given size whose data ends at once.
std::vector<uint8_t> Claim(int screenW, int screenH, int imageW, int imageH) {
    auto le = [](std::vector<uint8_t>& b, int v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
    le(b, screenW);
    le(b, screenH);
    b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255, ','});
    le(b, 0);
    le(b, 0);
    le(b, imageW);
    le(b, imageH);
    b.insert(b.end(), {0, 2, 2, 0x44, 0x0a, 0, ';'});
    return b;
}

const std::string kRaise = " (raise it with --max-pixels, 0 for no limit)\n";

// Every refusal comes from the header scan: the file is left out with the
// message, and with no file left the run ends as for no input.
TEST(IndexreelLimits, SizesAndComposingBudgetAreCheckedFromTheHeaders) {
    ScratchDir dir;
    testutil::WriteFile(dir / "screen.gif", Claim(65535, 65535, 2, 2));
    testutil::WriteFile(dir / "image.gif", Claim(64, 64, 20000, 20000));
    ASSERT_TRUE(Write(dir / "specks.gif", Specks(4096, 4096, 200)));
    ASSERT_TRUE(Write(dir / "small.gif", Specks(64, 64, 10)));
    ASSERT_TRUE(Write(dir / "twenty.gif", Specks(64, 64, 20)));
    const std::string specks = dir / "specks.gif", small = dir / "small.gif";
    EXPECT_LT(testutil::ReadFile(specks).size(), 3200u);

    struct {
        const char* name;
        std::string args;
        std::string err;  // all of standard error; empty: the file converts
    } cases[] = {
        {"a screen beyond the default limit", dir / "screen.gif",
         dir / "screen.gif: 65535x65535 pixels is more than the limit of 134217728 pixels" + kRaise},
        {"an image beyond it on a small screen", dir / "image.gif",
         dir / "image.gif: 20000x20000 pixels is more than the limit of 134217728 pixels" + kRaise},
        {"a lowered limit", "-P 4095 " + small, small + ": 64x64 pixels is more than the limit of 4095 pixels" + kRaise},
        {"exactly the limit", "-P 4096 " + small, ""},
        {"the limit lifted, the frame's own bound stays", "-P 0 " + dir / "screen.gif",
         dir / "screen.gif: logical screen of 65535x65535 pixels is empty or larger than 536870912 pixels\n"},
        // 128 full-screen frames make the default budget (16 x 2^27), the 129th is refused.
        {"1x1 images on a large screen", specks,
         specks + ": 129 images of 4096x4096 pixels compose more than the limit of 2147483648 pixels "
                  "(raise it with --max-composed, 0 for no limit)\n"},
        {"a budget that holds the file exactly", "--max-composed 40960 " + small, ""},
        {"one pixel short", "-B 40959 " + small,
         small + ": 10 images of 64x64 pixels compose more than the limit of 40959 pixels "
                 "(raise it with --max-composed, 0 for no limit)\n"},
        {"the default budget follows the pixel limit", "-P 4096 " + dir / "twenty.gif",
         dir / "twenty.gif: 17 images of 64x64 pixels compose more than the limit of 65536 pixels "
               "(raise it with --max-composed, 0 for no limit)\n"},
        {"no budget", "-P 4096 -B 0 " + dir / "twenty.gif", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Converted conv = Convert(dir, c.args);
        if (c.err.empty()) {
            EXPECT_EQ(conv.run.status, 0);
            EXPECT_EQ(conv.run.err, "");
            EXPECT_FALSE(conv.frames.empty());
            continue;
        }
        const std::string file = c.args.substr(c.args.rfind(' ') + 1);
        EXPECT_EQ(conv.run.status, 1);
        EXPECT_EQ(conv.run.err, c.err + "Error opening input file: " + file + "\nNo gif files found in arguments\n");
    }

    // A refused file leaves the others to convert.
    Converted conv = Convert(dir, specks + " " + small);
    EXPECT_EQ(conv.run.status, 0);
    EXPECT_EQ(conv.frames.size(), 10u);

    for (const char* value : {"-1", "x", "12k", "99999999999999999999"}) {
        testutil::RunResult r = testutil::Run(kBin + " -B " + value + " " + small, dir);
        EXPECT_EQ(r.status, 1) << value;
        EXPECT_EQ(r.err, "Error: You must specify a valid number of composed pixels (0 for no limit).\n") << value;
    }
    testutil::RunResult r = testutil::Run(kBin + " --help", dir);
    EXPECT_NE(r.out.find("-B , --max-composed <pixels>"), std::string::npos) << r.out;
}

// What small files can make the program hold, measured from outside as the
// child's peak resident memory. The bound is 1 GB: the largest screen the
// default limit passes takes 3 bytes a pixel to compose (384 MB), and the
// sanitizer build adds its shadow memory and quarantine on top.
TEST(IndexreelLimits, SmallFilesStayWithinBoundedMemory) {
    ScratchDir dir;
    testutil::WriteFile(dir / "screen.gif", Claim(65535, 65535, 2, 2));
    testutil::WriteFile(dir / "image.gif", Claim(64, 64, 65535, 65535));
    testutil::WriteFile(dir / "largest.gif", Claim(16384, 8192, 1, 1));
    ASSERT_TRUE(Write(dir / "refused.gif", Specks(4096, 4096, 4000)));
    ASSERT_TRUE(Write(dir / "within.gif", Specks(4096, 4096, 48)));
    constexpr long kBoundKb = 1024 * 1024;
    struct {
        const char* file;
        int status;
    } cases[] = {
        {"screen.gif", 1}, {"image.gif", 1}, {"largest.gif", 0}, {"refused.gif", 1}, {"within.gif", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir / c.file;
        ASSERT_LE(testutil::ReadFile(path).size(), 64u * 1024);
        testutil::PeakRun r = testutil::RunMeasured(kBin + " -j 4 -o " + dir / "out.swf " + path, dir);
        EXPECT_EQ(r.run.status, c.status) << r.run.err;
        EXPECT_GT(r.peakKb, 0);
        EXPECT_LT(r.peakKb, kBoundKb);
        std::printf("%s: peak %ld KB\n", c.file, r.peakKb);
    }
}

}  // namespace
