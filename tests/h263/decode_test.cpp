// Movies from the encoder decoded by an independent H.263 decoder (ffmpeg's
// SWF demuxer and FLV1 decoder): every frame must be accepted and must track
// the encoder's own reconstruction, so that the player sees what the encoder
// predicted from.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "h.263/planes.h"
#include <tagwright/h.263/swfvideo.h>
#include <tagwright/movie.h>
#include <tagwright/modules/placement.h>
#include <tagwright/movie_write.h>
#include "sequence.h"
#include "testutil.h"

namespace {

using testutil::ScratchDir;

struct Encoded {
    int width = 0, height = 0;  // padded: the planes' size
    int imageWidth = 0, imageHeight = 0;  // what the decoder shows
    std::vector<std::vector<uint8_t>> recon;   // refpic after each frame
    std::vector<std::vector<uint8_t>> source;  // the source planes
    int moved = 0;  // macroblocks of predicted frames coded with a vector
};

using FrameMaker = std::function<void(std::vector<uint8_t>& rgba, int w, int h, int frame)>;

// Encodes `frames` images (by default of the generated sequence) into an
// uncompressed movie (ffmpeg 5.1 drops the tail of compressed ones) and keeps
// the reconstruction and the source of every frame.
Encoded EncodeMovie(const std::string& path, int w, int h, int frames, int quant,
                    const FrameMaker& make = videoseq::MakeFrame, bool motion = false) {
    Movie movie{};
    movie.fileVersion = 6;
    movie.movieSize = {0, 0, w * 20, h * 20};
    movie.frameRate = 25 * 256;
    movie.firstTag = swf_AddTag(nullptr, ST_SETBACKGROUNDCOLOR);
    Rgba black{255, 0, 0, 0};
    swf_SetRGB(movie.firstTag, &black);
    Tag* t = swf_AddTag(movie.firstTag, ST_DEFINEVIDEOSTREAM);
    SetU16(t, 0xF00D);
    VideoStream stream;
    swf_BeginVideoStream(t, &stream, frames, w, h);
    stream.domotion = motion;
    Encoded e;
    e.width = stream.width;
    e.height = stream.height;
    e.imageWidth = w;
    e.imageHeight = h;
    std::vector<uint8_t> rgba;
    const size_t planeBytes = static_cast<size_t>(stream.width) * stream.height * 3;
    for (int f = 0; f < frames; f++) {
        make(rgba, w, h, f);
        t = swf_AddTag(t, ST_VIDEOFRAME);
        SetU16(t, 0xF00D);
        if (f % 20 == 0) swf_WriteIntraFrame(t, &stream, rgba.data(), quant);
        else swf_WritePredictedFrame(t, &stream, rgba.data(), quant);
        e.recon.emplace_back(stream.refpic, stream.refpic + planeBytes);
        for (int i = 0; f % 20 && i < stream.bbx * stream.bby; i++) e.moved += stream.mvx[i] || stream.mvy[i];
        std::vector<uint8_t> src(planeBytes, 0);
        ConvertRgbaToYuv(src.data(), rgba.data(), stream.stride, w, w, h);
        e.source.push_back(src);
        t = swf_AddTag(t, ST_PLACEOBJECT2);
        if (f == 0) swf_PlaceCharacter(t, 0xF00D, 1, nullptr, nullptr, nullptr);
        t = swf_AddTag(t, ST_SHOWFRAME);
    }
    swf_AddTag(t, ST_END);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_GE(swf_WriteMovie(fd, &movie), 0);
    close(fd);
    swf_FreeTags(&movie);
    swf_FreeVideoStream(&stream);
    return e;
}

// PSNR of the luma and both chroma planes (4:2:0, as decoded, w x h) of one
// frame against a plane `stride` pixels wide with full-resolution chroma.
double Psnr(const uint8_t* yuv420, const std::vector<uint8_t>& plane, int w, int h, int stride, bool subsample) {
    double se = 0;
    long n = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++, n++) {
            const double d = yuv420[y * w + x] - plane[(static_cast<size_t>(y) * stride + x) * 3];
            se += d * d;
        }
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const uint8_t* u = yuv420 + w * h;
    const uint8_t* v = u + cw * ch;
    for (int y = 0; y < ch; y++)
        for (int x = 0; x < cw; x++) {
            for (int k = 1; k <= 2; k++) {
                const uint8_t* p = &plane[(static_cast<size_t>(2 * y) * stride + 2 * x) * 3 + k];
                // The source has full-resolution chroma: compare with its 2x2 mean.
                const double ref = subsample ? (p[0] + p[3] + p[stride * 3] + p[stride * 3 + 3]) / 4.0
                                             : static_cast<double>(p[0]);
                const double d = (k == 1 ? u : v)[y * cw + x] - ref;
                se += d * d;
                n++;
            }
        }
    if (se == 0) return 99.0;
    return 10 * std::log10(255.0 * 255.0 * n / se);
}

size_t DecodedFrameBytes(int w, int h) { return static_cast<size_t>(w) * h + 2 * ((w + 1) / 2) * ((h + 1) / 2); }

// ffmpeg's decode of a movie in `format` (yuv420p or rgb24); empty when the
// decoder fails or complains.
std::vector<unsigned char> Decode(const ScratchDir& dir, const std::string& movie, const std::string& format) {
    auto r = testutil::Run("ffmpeg -nostdin -v error -i " + dir / movie + " -f rawvideo -pix_fmt " + format +
                               " -fps_mode passthrough " + dir / "out.raw",
                           dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "the decoder complained";
    if (r.status != 0 || !r.err.empty()) return {};
    return testutil::ReadFile(dir / "out.raw");
}

struct DecodeCase {
    int width, height, frames, quant;
    bool motion;  // the camera pan, motion-searched; else the generated sequence
    // Lowest PSNR of a decoded frame against the reconstruction. The two
    // inverse transforms differ in rounding only, so this stays high; a
    // reference that drifts from the player's picture falls below it within
    // an intra period (truncating negative residuals towards zero gives
    // 49 dB at quantiser 13). At quantiser 1 the rounding differences of
    // the two transforms themselves add up over the period.
    double minRecon;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, FfmpegDecodesEveryFrameAsReconstructed) {
    ASSERT_TRUE(testutil::HaveTool("ffmpeg")) << "ffmpeg is needed for this test (apt-get install ffmpeg)";
    const DecodeCase c = GetParam();
    ScratchDir dir;
    const Encoded e = EncodeMovie(dir / "movie.swf", c.width, c.height, c.frames, c.quant,
                                  c.motion ? videoseq::MakePanFrame : videoseq::MakeFrame, c.motion);
    if (c.motion) {
        EXPECT_GT(e.moved, c.frames * 10) << "the pan is followed by vectors";
    }
    const std::vector<unsigned char> yuv = Decode(dir, "movie.swf", "yuv420p");
    // Decoded at the image's own size, the coded margin cropped away.
    const size_t frameBytes = DecodedFrameBytes(c.width, c.height);
    ASSERT_EQ(yuv.size(), frameBytes * c.frames) << "decoded frame count or size differs";
    double worstRecon = 99, worstSource = 99;
    for (int f = 0; f < c.frames; f++) {
        const uint8_t* frame = yuv.data() + frameBytes * f;
        const double pr = Psnr(frame, e.recon[f], c.width, c.height, e.width, false);
        const double ps = Psnr(frame, e.source[f], c.width, c.height, e.width, true);
        worstRecon = std::min(worstRecon, pr);
        worstSource = std::min(worstSource, ps);
        EXPECT_GT(pr, c.minRecon) << "frame " << f << " drifts from the reconstruction";
        EXPECT_GT(ps, 30.0) << "frame " << f << " is far from its source";
    }
    // How many luma samples of the last frame differ at all: the share the
    // two inverse transforms' rounding leaves.
    const uint8_t* last = yuv.data() + frameBytes * (c.frames - 1);
    int differ = 0;
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++)
            differ += last[y * c.width + x] != e.recon.back()[(static_cast<size_t>(y) * e.width + x) * 3];
    std::printf("%dx%d q%d%s: worst PSNR decoded vs reconstruction %.2f dB, vs source %.2f dB; last frame: %d of %d "
                "luma samples differ\n",
                c.width, c.height, c.quant, c.motion ? " motion" : "", worstRecon, worstSource, differ,
                c.width * c.height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DecodeTest,
                         ::testing::Values(DecodeCase{100, 75, 30, 13, false, 60},  // padded, custom 8-bit size
                                           DecodeCase{200, 150, 22, 13, false, 60},  // padded on both sides of 16
                                           DecodeCase{320, 240, 22, 2, false, 50},   // wide escapes
                                           DecodeCase{320, 240, 24, 4, false, 60},  // size code 5, fine quantiser
                                           DecodeCase{400, 304, 8, 31, false, 70},  // custom 16-bit size
                                           DecodeCase{176, 144, 22, 1, false, 50},  // size code 3, escapes
                                           // Motion-compensated: an intra frame and 19 predicted
                                           // ones at half-pixel vectors, then the next period.
                                           DecodeCase{320, 240, 22, 13, true, 60},
                                           DecodeCase{200, 150, 20, 4, true, 60},  // padded, wide escapes
                                           DecodeCase{176, 144, 20, 16, true, 60}),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) {
                             const DecodeCase& c = info.param;
                             return std::to_string(c.width) + "x" + std::to_string(c.height) + "_q" +
                                    std::to_string(c.quant) + (c.motion ? "_motion" : "");
                         });

void Flat(std::vector<uint8_t>& rgba, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    rgba.assign(static_cast<size_t>(w) * h * 4, 255);
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i + 1] = r, rgba[i + 2] = g, rgba[i + 3] = b;
}

// Decoders read studio-range levels: a flat image must come back as itself.
TEST(DecodedPictures, FlatColoursKeepTheirLevels) {
    ASSERT_TRUE(testutil::HaveTool("ffmpeg")) << "ffmpeg is needed for this test (apt-get install ffmpeg)";
    struct Colour {
        uint8_t r, g, b;
    } colours[] = {{16, 16, 16},  {50, 50, 50},  {128, 128, 128}, {200, 200, 200}, {235, 235, 235}, {255, 0, 0},
                   {0, 255, 0},   {0, 0, 255},   {0, 255, 255},   {255, 0, 255},   {255, 255, 0}};
    for (const Colour& c : colours) {
        ScratchDir dir;
        const int w = 48, h = 32;
        EncodeMovie(dir / "movie.swf", w, h, 2, 2,
                    [&](std::vector<uint8_t>& rgba, int, int, int) { Flat(rgba, w, h, c.r, c.g, c.b); });
        const auto rgb = Decode(dir, "movie.swf", "rgb24");
        ASSERT_EQ(rgb.size(), static_cast<size_t>(w) * h * 3 * 2);
        const uint8_t want[3] = {c.r, c.g, c.b};
        int worst = 0;
        for (size_t i = 0; i < rgb.size(); i++) worst = std::max(worst, std::abs(rgb[i] - want[i % 3]));
        EXPECT_LE(worst, 2) << "colour " << int(c.r) << "," << int(c.g) << "," << int(c.b) << " decodes "
                            << int(rgb[0]) << "," << int(rgb[1]) << "," << int(rgb[2]);
    }
}

// The margin of a size that is not a multiple of 16 repeats the edge, so
// the decoded edge rows and columns stay those of the image (a black or
// green margin would tint the last blocks).
TEST(DecodedPictures, EdgesOfAPaddedPictureKeepTheirColour) {
    ASSERT_TRUE(testutil::HaveTool("ffmpeg")) << "ffmpeg is needed for this test (apt-get install ffmpeg)";
    ScratchDir dir;
    const int w = 200, h = 150;
    EncodeMovie(dir / "movie.swf", w, h, 1, 4,
                [](std::vector<uint8_t>& rgba, int w, int h, int) { Flat(rgba, w, h, 200, 200, 200); });
    const auto rgb = Decode(dir, "movie.swf", "rgb24");
    ASSERT_EQ(rgb.size(), static_cast<size_t>(w) * h * 3) << "decoded at the image's size";
    for (size_t i = 0; i < rgb.size(); i++) ASSERT_NEAR(rgb[i], 200, 2) << "pixel " << i / 3;
}

void Checkerboard(std::vector<uint8_t>& rgba, int w, int h, int) {
    rgba.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            const uint8_t v = ((x ^ y) & 1) ? 255 : 0;
            p[0] = 255, p[1] = p[2] = p[3] = v;
        }
}

// Quality never falls as the quantiser gets finer: the qualities 90, 94, 97
// and 100 of photoreel (quantisers 4, 3, 2, 1), the last two of which need
// levels beyond 127.
TEST(DecodedPictures, QualityRisesWithFinerQuantisers) {
    ASSERT_TRUE(testutil::HaveTool("ffmpeg")) << "ffmpeg is needed for this test (apt-get install ffmpeg)";
    const struct {
        const char* name;
        FrameMaker make;
    } images[] = {{"checkerboard", Checkerboard}, {"photo-like", videoseq::MakeFrame}};
    for (const auto& image : images) {
        double previous = 0;
        for (int quant : {4, 3, 2, 1}) {
            ScratchDir dir;
            const int w = 96, h = 64, frames = 3;  // an intra frame and two predicted ones
            const Encoded e = EncodeMovie(dir / "movie.swf", w, h, frames, quant, image.make);
            const auto yuv = Decode(dir, "movie.swf", "yuv420p");
            ASSERT_EQ(yuv.size(), DecodedFrameBytes(w, h) * frames);
            double worst = 99;
            for (int f = 0; f < frames; f++)
                worst = std::min(worst, Psnr(yuv.data() + DecodedFrameBytes(w, h) * f, e.source[f], w, h, e.width, true));
            std::printf("%s quantiser %d: %.2f dB\n", image.name, quant, worst);
            EXPECT_GE(worst, previous) << image.name << " at quantiser " << quant;
            previous = worst;
        }
    }
}

}  // namespace
