// photoreel -m end to end: tag list, frame kinds, placements, quantiser from
// the quality, the size checks, and the movie decoded by ffmpeg; plus the
// JPEG loading of the video mode on grey, CMYK and missing files.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "h.263/planes.h"
#include "jpegfiles.h"
#include <tagwright/mem.h>
#include <tagwright/modules/jpegbits.h>
#include <tagwright/result.h>
#include <tagwright/movie.h>
#include "photoreel/video.h"
#include "sequence.h"
#include "swffile.h"
#include "testutil.h"

namespace {

using testutil::ScratchDir;

// Writes 8-bit samples with `components` per pixel as a JPEG.
void WriteJpeg(const std::string& path, const uint8_t* samples, int w, int h, int components, int quality = 95,
               bool adobeMarker = true) {
    // Samples are interleaved with rows from the top, so component c of pixel (x, y) is at (y * w
    // + x) * components + c. The cast makes the whole product size_t arithmetic.
    const auto sample = [&](int x, int y, int c) { return samples[(static_cast<size_t>(y) * w + x) * components + c]; };
    // A failed ASSERT returns from this helper only. The calling test runs on and fails again
    // where the file is first used.
    ASSERT_TRUE(jpegtest::WriteJpeg(path, jpegtest::JpegSpec{w, h, components, quality, adobeMarker}, sample));
}

// Frame n of a generated sequence as a JPEG; returns its RGBA pixels.
std::vector<uint8_t> WriteSequenceFrame(const std::string& path, int w, int h, int n,
                                        void (*make)(std::vector<uint8_t>&, int, int, int) = videoseq::MakeFrame) {
    // make sizes rgba itself; only the RGB copy needs its size up front.
    std::vector<uint8_t> rgba, rgb(static_cast<size_t>(w) * h * 3);
    make(rgba, w, h, n);
    // The generated pixels are stored alpha first, so red, green and blue are bytes 1 to 3 of each
    // four. JPEG has no alpha, and it is dropped here.
    for (size_t i = 0; i < rgb.size() / 3; i++)
        for (int k = 0; k < 3; k++) rgb[i * 3 + k] = rgba[i * 4 + 1 + k];
    WriteJpeg(path, rgb.data(), w, h, 3);
    return rgba;
}

std::string Photoreel(const std::string& args) { return std::string(PHOTOREEL_BIN) + " " + args; }

// Frames 0, step, 2 step, ... of a sequence as JPEG files f00.jpg, f01.jpg, ...
// in dir: the names without their suffix for a command line, and the pixels.
struct Sequence {
    // Each name is preceded by a space, so the string can be appended directly to an option list.
    std::string names;
    // These are the pixels from before JPEG compression, so a comparison against them measures the
    // JPEG loss as well as the video loss.
    std::vector<std::vector<uint8_t>> sources;
};
Sequence WriteSequence(const ScratchDir& dir, int w, int h, int frames, int step = 1,
                       void (*make)(std::vector<uint8_t>&, int, int, int) = videoseq::MakeFrame) {
    Sequence s;
    for (int n = 0; n < frames; n++) {
        char name[32];
        snprintf(name, sizeof name, "f%02d", n);  // found through the .jpg suffix
        // The file number counts up by one while the scene advances by step: with step 2, f03.jpg
        // holds scene frame 6.
        s.sources.push_back(WriteSequenceFrame(dir / (std::string(name) + ".jpg"), w, h, n * step, make));
        s.names += " " + dir / name;
    }
    return s;
}

// Frames of a sequence as JPEG files of a given sampling (ImageMagick's
// -sampling-factor; "grey" for grey files), from PPM files of the pixels.
Sequence WriteSampledSequence(const ScratchDir& dir, int w, int h, int frames, const std::string& sampling) {
    Sequence s;
    for (int n = 0; n < frames; n++) {
        std::vector<uint8_t> rgba;
        videoseq::MakeFrame(rgba, w, h, n * 2);
        const std::string name = dir / ("s" + std::to_string(n));
        FILE* f = fopen((name + ".ppm").c_str(), "wb");
        fprintf(f, "P6\n%d %d\n255\n", w, h);
        for (size_t i = 0; i < rgba.size() / 4; i++) fwrite(&rgba[i * 4 + 1], 1, 3, f);
        fclose(f);
        const std::string kind = sampling == "grey" ? "-colorspace Gray -type Grayscale" : "-sampling-factor " + sampling;
        EXPECT_EQ(system(("convert " + name + ".ppm " + kind + " -quality 95 " + name + ".jpg").c_str()), 0);
        if (sampling == "grey")
            for (size_t i = 0; i < rgba.size() / 4; i++) {
                // The grey file's pixels: the luma ImageMagick takes, near enough for the bound.
                const int y = (rgba[i * 4 + 1] * 54 + rgba[i * 4 + 2] * 183 + rgba[i * 4 + 3] * 19) >> 8;
                rgba[i * 4 + 1] = rgba[i * 4 + 2] = rgba[i * 4 + 3] = static_cast<uint8_t>(y);
            }
        s.sources.push_back(rgba);
        s.names += " " + name;
    }
    return s;
}

// ffmpeg decodes every frame of the movie without a complaint, and each
// frame's luma is within `minPsnr` of its source.
void ExpectDecodesNear(const swftest::SwfFile& f, const ScratchDir& dir, int w, int h, const Sequence& seq,
                       double minPsnr) {
    swftest::SavePlain(f, dir / "plain.swf");
    // Passthrough stops ffmpeg from repeating or dropping pictures to even out the rate, which the
    // byte count below relies on. At log level error a clean decode prints nothing, hence the
    // check for empty standard error.
    auto r = testutil::Run("ffmpeg -nostdin -v error -i " + dir / "plain.swf" +
                               " -f rawvideo -pix_fmt yuv420p -fps_mode passthrough " + dir / "out.yuv",
                           dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto yuv = testutil::ReadFile(dir / "out.yuv");
    // Decoded at the image's size: the coded margin is cropped away.
    const size_t frameBytes = w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    const size_t frames = seq.sources.size();
    // For 100 x 75 a frame is 7500 luma bytes and two chroma planes of 50 x 38, 11300 bytes in
    // all; 23 frames make 259900. A wrong count has to stop here, because the loop indexes yuv
    // without further checks.
    ASSERT_EQ(yuv.size(), frameBytes * frames);
    for (size_t n = 0; n < frames; n++) {
        std::vector<uint8_t> plane(static_cast<size_t>(w) * h * 3, 0);
        // The reference luma comes from the project's own conversion, which writes three bytes per
        // pixel with luma first; hence plane[i * 3] against the planar yuv[i].
        ConvertRgbaToYuv(plane.data(), seq.sources[n].data(), w, w, w, h);
        double se = 0;
        for (int i = 0; i < w * h; i++) {
            const double d = yuv[frameBytes * n + i] - plane[i * 3];
            se += d * d;
        }
        // This is the PSNR, 10 * log10(255² / mean squared error). A minimum of 28 dB allows a
        // mean squared error of about 103, or roughly 10 levels per pixel. Identical planes divide
        // by zero in floating point, giving infinity, which passes.
        EXPECT_GT(10 * std::log10(255.0 * 255.0 * w * h / se), minPsnr) << "frame " << n;
    }
}

// Picture type and quantiser from a VIDEOFRAME body of a 8-bit custom size.
void PictureFields(const Tag* t, int* type, int* quant) {
    std::string bits;
    // The first four bytes are the stream id and the frame number, 16 bits each; the picture's bit
    // stream starts after them. Twelve bytes give 96 bits, more than the header fields read below
    // need.
    for (uint32_t i = 4; i < t->length && i < 16; i++)
        for (int b = 7; b >= 0; b--) bits += (t->data[i] >> b & 1) ? '1' : '0';
    // Skips the start code (17 bits), version (5), temporal reference (8), size code (3) and a
    // width and height of 8 bits each, so the type is at bit 49. One flag bit follows it, and the
    // quantiser takes bits 52 to 56. Other size codes use a different number of size bits, and
    // this offset would then read the wrong fields.
    const size_t at = 17 + 5 + 8 + 3 + 16;
    *type = std::stoi(bits.substr(at, 2), nullptr, 2);
    *quant = std::stoi(bits.substr(at + 3, 5), nullptr, 2);
}

TEST(PhotoreelVideo, MovieLayoutFramesAndPlacements) {
    ASSERT_TRUE(testutil::HaveTool("ffmpeg")) << "ffmpeg is needed for this test (apt-get install ffmpeg)";
    ScratchDir dir;
    // Neither side is a multiple of 16, so the coded picture is larger than the image, and 23
    // frames reach past the second intra frame at 20.
    const int w = 100, h = 75, frames = 23;
    const Sequence seq = WriteSequence(dir, w, h, frames);
    auto r = testutil::Run(Photoreel("-m -r 12.5 -o " + dir / "m.swf" + seq.names), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    swftest::SwfFile f;
    swftest::Load(dir / "m.swf", f);
    ASSERT_TRUE(f.ok);
    EXPECT_TRUE(f.compressed);
    EXPECT_EQ(f.version, 6);
    EXPECT_EQ(f.frameCount, frames);
    // The rate is stored in 1/256 frame per second: 12.5 * 256 = 3200.
    EXPECT_EQ(f.frameRate, 3200);
    std::vector<uint16_t> expect = {ST_GENMARK, ST_SETBACKGROUNDCOLOR, ST_DEFINEVIDEOSTREAM};
    for (int n = 0; n < frames; n++) expect.insert(expect.end(), {ST_VIDEOFRAME, ST_PLACEOBJECT2, ST_SHOWFRAME});
    expect.push_back(ST_END);
    // Fatal on purpose: everything below finds its tags by position. After three leading tags,
    // frame n has its VIDEOFRAME at 3 + 3n and its PLACEOBJECT2 at 4 + 3n.
    ASSERT_EQ(f.ids(), expect);
    const Tag* def = f.tags[2];
    ASSERT_EQ(def->length, 10u);
    EXPECT_EQ(def->data[0] | def->data[1] << 8, 0xF00D);
    EXPECT_EQ(def->data[2] | def->data[3] << 8, frames) << "the real frame count";
    EXPECT_EQ(def->data[4] | def->data[5] << 8, w) << "the image's width, not the coded one";
    EXPECT_EQ(def->data[6] | def->data[7] << 8, h);
    for (int n = 0; n < frames; n++) {
        const Tag* v = f.tags[3 + 3 * n];
        EXPECT_EQ(v->data[0] | v->data[1] << 8, 0xF00D);
        EXPECT_EQ(v->data[2] | v->data[3] << 8, n);
        int type, quant;
        PictureFields(v, &type, &quant);
        EXPECT_EQ(type, n % 20 == 0 ? 0 : 1) << "frame " << n;
        EXPECT_EQ(quant, 13) << "quality 60";
        const Tag* p = f.tags[4 + 3 * n];
        // The first placement (flag 0x02) puts character 0xF00D at depth 1. Later ones (0x11) move
        // what is at that depth and carry a ratio, here the number of the video frame to show.
        // Ids, depths and ratios are little-endian.
        if (n == 0) EXPECT_EQ(std::vector<uint8_t>(p->data, p->data + p->length), (std::vector<uint8_t>{0x02, 1, 0, 0x0D, 0xF0}));
        else EXPECT_EQ(std::vector<uint8_t>(p->data, p->data + p->length), (std::vector<uint8_t>{0x11, 1, 0, static_cast<uint8_t>(n), 0}));
    }
    // An independent decoder accepts every frame, and it looks like its source.
    ExpectDecodesNear(f, dir, w, h, seq, 28.0);  // JPEG and H.263 losses together
}

TEST(PhotoreelVideo, QualityGivesTheQuantiser) {
    ScratchDir dir;
    WriteSequenceFrame(dir / "a.jpg", 32, 32, 0);
    WriteSequenceFrame(dir / "b.jpg", 32, 32, 1);
    struct Case {
        int quality, quant;
    } cases[] = {{100, 1}, {1, 31}, {60, 13}, {50, 16}};
    for (const Case& c : cases) {
        auto r = testutil::Run(Photoreel("-m -q " + std::to_string(c.quality) + " -o " + dir / "q.swf " + dir / "a.jpg " + dir / "b.jpg"), dir);
        ASSERT_EQ(r.status, 0) << r.err;
        swftest::SwfFile f;
        swftest::Load(dir / "q.swf", f);
        ASSERT_TRUE(f.ok);
        // Two images are enough to see both kinds of picture, intra (0) and then predicted (1),
        // and both must carry the same quantiser.
        for (int n = 0; n < 2; n++) {
            int type, quant;
            PictureFields(f.tags[3 + 3 * n], &type, &quant);
            EXPECT_EQ(quant, c.quant) << "quality " << c.quality;
            EXPECT_EQ(type, n);
        }
    }
}

// -M is -m with the motion search: the same movie layout and intra frame,
// smaller predicted frames on a pan, and a movie ffmpeg decodes.
TEST(PhotoreelVideo, MotionSearchOnAPan) {
    ASSERT_TRUE(testutil::HaveTool("ffmpeg")) << "ffmpeg is needed for this test (apt-get install ffmpeg)";
    ScratchDir dir;
    const int w = 160, h = 120, frames = 8;
    // With step 2 the view moves 3.5 pixels right and 0.75 down between movie frames, so a
    // predictor without motion search finds little that stayed in place.
    const Sequence seq = WriteSequence(dir, w, h, frames, 2, videoseq::MakePanFrame);
    swftest::SwfFile still, moving;
    // Both runs write v.swf, so each movie is loaded into its own SwfFile before the next run
    // replaces the file.
    for (auto [args, file] : {std::pair{"-m -o ", &still}, std::pair{"-M -o ", &moving}}) {
        auto r = testutil::Run(Photoreel(args + dir / "v.swf" + seq.names), dir);
        ASSERT_EQ(r.status, 0) << r.err;
        swftest::Load(dir / "v.swf", *file);
        ASSERT_TRUE(file->ok);
    }
    EXPECT_TRUE(moving.compressed);
    EXPECT_EQ(moving.version, 6);
    ASSERT_EQ(moving.ids(), still.ids());
    const Tag* a = still.tags[3];
    const Tag* b = moving.tags[3];
    EXPECT_EQ(std::vector<uint8_t>(a->data, a->data + a->length), std::vector<uint8_t>(b->data, b->data + b->length))
        << "the intra frame does not search";
    size_t stillBytes = 0, movingBytes = 0;
    // Frame 0 is left out because it is intra and the same in both movies. Eight frames stay below
    // the intra interval of 20, so the sums hold predicted frames only.
    for (int n = 1; n < frames; n++) {
        stillBytes += still.tags[3 + 3 * n]->length;
        movingBytes += moving.tags[3 + 3 * n]->length;
    }
    EXPECT_LT(movingBytes * 2, stillBytes) << "the pan is predicted from where it was";
    ExpectDecodesNear(moving, dir, w, h, seq, 28.0);
}

// H263_LEVEL runs photoreel at the SSE2, AVX2 or AVX-512 level (as far as the
// processor has it): the movie is the same at each, with and without search.
TEST(PhotoreelVideo, SameMovieAtEveryVectorLevel) {
    ScratchDir dir;
    const Sequence seq = WriteSequence(dir, 96, 64, 5, 3, videoseq::MakePanFrame);
    for (const char* mode : {"-m", "-M"}) {
        std::vector<std::vector<unsigned char>> movies;
        for (const char* level : {"0", "1", "2"}) {
            const std::string out = dir / (std::string("l") + level + ".swf");
            auto r = testutil::Run("H263_LEVEL=" + std::string(level) + " " +
                                       Photoreel(std::string(mode) + " -o " + out + seq.names),
                                   dir);
            ASSERT_EQ(r.status, 0) << r.err;
            movies.push_back(testutil::ReadFile(out));
        }
        EXPECT_EQ(movies[0], movies[1]) << mode;
        EXPECT_EQ(movies[0], movies[2]) << mode;
    }
}

TEST(PhotoreelVideo, SizeRulesAndEmptyRun) {
    ScratchDir dir;
    WriteSequenceFrame(dir / "a.jpg", 48, 32, 0);
    WriteSequenceFrame(dir / "b.jpg", 40, 32, 1);
    const std::string mismatch = "All images must have the same dimensions if using -m!";
    struct Case {
        std::string args;
        int status;
        std::string err;  // expected standard error
        bool written;     // whether the output file exists afterwards
    } cases[] = {
        {"-m " + dir / "a.jpg " + dir / "b.jpg", 1, mismatch, false},
        {"-m -X 50 " + dir / "a.jpg", 1, mismatch, false},
        {"-m -X 65530 " + dir / "a.jpg", 1, "Error: Video mode (-m) supports at most 65520 x 65520 pixels, not 65530 x 32.\n", false},
        {"-m -Y 65521 " + dir / "a.jpg", 1, "Error: Video mode (-m) supports at most 65520 x 65520 pixels, not 48 x 65521.\n", false},
    };
    for (const Case& c : cases) {
        std::remove((dir / "s.swf").c_str());
        auto r = testutil::Run(Photoreel(c.args + " -o " + dir / "s.swf"), dir);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        EXPECT_EQ(testutil::ReadFile(dir / "s.swf").empty(), !c.written) << c.args;
    }
    // No file: no stream, no movie, status 1.
    auto r = testutil::Run(Photoreel("-m -o " + dir / "e.swf"), dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "No jpeg files found in arguments\n");
    EXPECT_TRUE(testutil::ReadFile(dir / "e.swf").empty());
}

TEST(VideoMode, LoadJpegRgbaColourKinds) {
    ScratchDir dir;
    std::vector<uint8_t> grey(16 * 8), cmyk(16 * 8 * 4);
    // 128 pixels in steps of 2 run from 0 to 254, so no value wraps.
    for (size_t i = 0; i < grey.size(); i++) grey[i] = static_cast<uint8_t>(i * 2);
    for (size_t i = 0; i < cmyk.size() / 4; i++) {
        cmyk[i * 4] = 200, cmyk[i * 4 + 1] = 100, cmyk[i * 4 + 2] = 0, cmyk[i * 4 + 3] = 55;
    }
    WriteJpeg(dir / "g.jpg", grey.data(), 16, 8, 1, 100);
    // The same ink samples are written with and without the Adobe marker; only the way the loader
    // must interpret them differs. Quality 100 keeps the JPEG loss within the tolerance of 3.
    WriteJpeg(dir / "c.jpg", cmyk.data(), 16, 8, 4, 100, false);
    WriteJpeg(dir / "adobe.jpg", cmyk.data(), 16, 8, 4, 100, true);
    int w = 0, h = 0;
    Rgba* px = nullptr;
    ASSERT_EQ(LoadJpegRgba((dir / "g.jpg").c_str(), &w, &h, &px), 1);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    for (int i = 0; i < w * h; i++) {
        EXPECT_EQ(px[i].a, 255);
        EXPECT_EQ(px[i].r, px[i].g);
        EXPECT_EQ(px[i].g, px[i].b);
        EXPECT_NEAR(px[i].r, grey[i], 3);
    }
    // The pixels belong to the caller and are freed before the next load puts a new pointer in px.
    swf_Free(px);
    ASSERT_EQ(LoadJpegRgba((dir / "c.jpg").c_str(), &w, &h, &px), 1);
    // k = 255 - 55 = 200: red = 200 - (200 * 200 >> 8), green = 200 - (100 * 200 >> 8), blue = 200.
    EXPECT_NEAR(px[20].r, 44, 3);
    EXPECT_NEAR(px[20].g, 122, 3);
    EXPECT_NEAR(px[20].b, 200, 3);
    swf_Free(px);
    // With an Adobe marker the stored inks are inverted: c 55, m 155, y 255, k 200, so k' = 55.
    ASSERT_EQ(LoadJpegRgba((dir / "adobe.jpg").c_str(), &w, &h, &px), 1);
    // In numbers: red 55 - 11 = 44, green 55 - 33 = 22, blue 55 - 54 = 1. The image is one flat
    // colour, so pixel 20 stands for all of them.
    EXPECT_NEAR(px[20].r, 55 - (55 * 55 >> 8), 3);
    EXPECT_NEAR(px[20].g, 55 - (155 * 55 >> 8), 3);
    EXPECT_NEAR(px[20].b, 55 - (255 * 55 >> 8), 3);
    swf_Free(px);
}

// The video mode takes a YCbCr file's planes as they are where its sampling
// allows (4:2:0, 4:4:4) and decodes other files to pixels: either way the
// movie shows the images, odd sizes included.
TEST(PhotoreelVideo, EverySamplingOfJpegFiles) {
    ASSERT_TRUE(testutil::HaveTool("ffmpeg")) << "ffmpeg is needed for this test (apt-get install ffmpeg)";
    ASSERT_TRUE(testutil::HaveTool("convert")) << "ImageMagick is needed for this test";
    for (const char* sampling : {"2x2", "1x1", "2x1", "grey"}) {
        ScratchDir dir;
        const int w = 45, h = 29;
        const Sequence seq = WriteSampledSequence(dir, w, h, 4, sampling);
        auto r = testutil::Run(Photoreel("-m -o " + dir / "v.swf" + seq.names), dir);
        ASSERT_EQ(r.status, 0) << r.err;
        swftest::SwfFile f;
        swftest::Load(dir / "v.swf", f);
        ASSERT_TRUE(f.ok) << sampling;
        SCOPED_TRACE(sampling);
        ExpectDecodesNear(f, dir, w, h, seq, 30.0);
    }
}

// The planes of a YCbCr JPEG file: the luma as libjpeg decodes it, chroma
// at the file's own sampling; other kinds are left to the pixel decoder.
TEST(VideoMode, JpegPlanesOfEachKind) {
    ASSERT_TRUE(testutil::HaveTool("convert")) << "ImageMagick is needed for this test";
    ScratchDir dir;
    struct Case {
        const char* sampling;
        int result, shift;
    } cases[] = {{"2x2", 1, 1}, {"1x1", 1, 0}, {"2x1", 0, 0}, {"grey", 0, 0}};
    for (const Case& c : cases) {
        const Sequence seq = WriteSampledSequence(dir, 37, 21, 1, c.sampling);
        const auto data = testutil::ReadFile(dir / "s0.jpg");
        JpegPlanes p;
        ASSERT_EQ(swf_JpegMemoryToPlanes(data.data(), data.size(), &p), c.result) << c.sampling;
        if (c.result == 0) {
            EXPECT_EQ(p.y, nullptr);
            continue;
        }
        EXPECT_EQ(p.width, 37);
        EXPECT_EQ(p.height, 21);
        EXPECT_EQ(p.chromaShift, c.shift);
        // Luma against the RGB pixels libjpeg gives: BT.601 full range.
        int w = 0, h = 0;
        Rgba* px = swf_JpegFileToPixels((dir / "s0.jpg").c_str(), &w, &h);
        ASSERT_NE(px, nullptr);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const Rgba& q = px[y * w + x];
                const double luma = 0.299 * q.r + 0.587 * q.g + 0.114 * q.b;
                ASSERT_NEAR(p.y[y * p.ystride + x], luma, c.shift ? 12 : 2) << c.sampling << " " << x << "," << y;
            }
        swf_Free(px);
        swf_FreeJpegPlanes(&p);
        swf_FreeJpegPlanes(&p);
        EXPECT_EQ(p.u, nullptr);
    }
    testing::internal::CaptureStderr();
    const uint8_t broken[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x03};
    JpegPlanes p;
    EXPECT_EQ(swf_JpegMemoryToPlanes(broken, sizeof broken, &p), SWF_EJPEG);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(p.y, nullptr);
}

TEST(VideoMode, MissingFileLeavesTheFrameOut) {
    ScratchDir dir;
    WriteSequenceFrame(dir / "a.jpg", 32, 16, 0);
    int w = 0, h = 0;
    Rgba* px = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadJpegRgba((dir / "gone.jpg").c_str(), &w, &h, &px), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tagwright: file open error\n");
    // A failed load leaves px as it was, so there is nothing to free.
    EXPECT_EQ(px, nullptr);
    Movie movie{};
    movie.firstTag = swf_AddTag(nullptr, ST_SETBACKGROUNDCOLOR);
    Tag* last = StartVideo(movie.firstTag, 32, 16);
    testing::internal::CaptureStderr();
    EXPECT_EQ(AddVideoFrame(last, (dir / "gone.jpg").c_str(), 60, 0), nullptr);
    // The text is not needed, but the call is: it ends the capture and restores standard error.
    testing::internal::GetCapturedStderr();
    // After a failure last is still the end of the list, so the caller can append the next image
    // to the same tag, as the following call does.
    EXPECT_EQ(last->next, nullptr) << "nothing appended";
    Tag* t = AddVideoFrame(last, (dir / "a.jpg").c_str(), 60, 0);
    ASSERT_NE(t, nullptr);
    // On success two tags are added after last, the VIDEOFRAME and then its placement, and the
    // returned placement is the new end to append to.
    EXPECT_EQ(t->id, ST_PLACEOBJECT2);
    EXPECT_EQ(last->next->id, ST_VIDEOFRAME);
    // Frees the whole list from firstTag, including the tags that last and t point to.
    swf_FreeTags(&movie);
}

}  // namespace
