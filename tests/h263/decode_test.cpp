// Movies from the encoder decoded by an independent H.263 decoder (ffmpeg's
// SWF demuxer and FLV1 decoder): every frame must be accepted and must track
// the encoder's own reconstruction, so that the player sees what the encoder
// predicted from.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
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
    int width = 0, height = 0;  // padded
    std::vector<std::vector<uint8_t>> recon;   // refpic after each frame
    std::vector<std::vector<uint8_t>> source;  // the source planes
};

// Encodes `frames` images of the generated sequence into an uncompressed
// movie (ffmpeg 5.1 drops the tail of compressed ones) and keeps the
// reconstruction and the source of every frame.
Encoded EncodeMovie(const std::string& path, int w, int h, int frames, int quant) {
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
    Encoded e;
    e.width = stream.width;
    e.height = stream.height;
    std::vector<uint8_t> rgba;
    const size_t planeBytes = static_cast<size_t>(stream.width) * stream.height * 3;
    for (int f = 0; f < frames; f++) {
        videoseq::MakeFrame(rgba, w, h, f);
        t = swf_AddTag(t, ST_VIDEOFRAME);
        SetU16(t, 0xF00D);
        if (f % 20 == 0) swf_WriteIntraFrame(t, &stream, rgba.data(), quant);
        else swf_WritePredictedFrame(t, &stream, rgba.data(), quant);
        e.recon.emplace_back(stream.refpic, stream.refpic + planeBytes);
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

// PSNR of the luma and both chroma planes (4:2:0, as decoded) of one frame,
// the plane given with full-resolution chroma constant over 2x2 groups.
double Psnr(const uint8_t* yuv420, const std::vector<uint8_t>& plane, int w, int h, bool subsample) {
    double se = 0;
    long n = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++, n++) {
            const double d = yuv420[y * w + x] - plane[(static_cast<size_t>(y) * w + x) * 3];
            se += d * d;
        }
    const uint8_t* u = yuv420 + w * h;
    const uint8_t* v = u + (w / 2) * (h / 2);
    for (int y = 0; y < h / 2; y++)
        for (int x = 0; x < w / 2; x++) {
            for (int k = 1; k <= 2; k++) {
                const uint8_t* p = &plane[(static_cast<size_t>(2 * y) * w + 2 * x) * 3 + k];
                // The source has full-resolution chroma: compare with its 2x2 mean.
                const double ref =
                    subsample ? (p[0] + p[3] + p[w * 3] + p[w * 3 + 3]) / 4.0 : static_cast<double>(p[0]);
                const double d = (k == 1 ? u : v)[y * (w / 2) + x] - ref;
                se += d * d;
                n++;
            }
        }
    if (se == 0) return 99.0;
    return 10 * std::log10(255.0 * 255.0 * n / se);
}

struct DecodeCase {
    int width, height, frames, quant;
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
    const Encoded e = EncodeMovie(dir / "movie.swf", c.width, c.height, c.frames, c.quant);
    auto r = testutil::Run("ffmpeg -nostdin -v error -i " + dir / "movie.swf" +
                               " -f rawvideo -pix_fmt yuv420p -fps_mode passthrough " + dir / "out.yuv",
                           dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "the decoder complained";
    const std::vector<unsigned char> yuv = testutil::ReadFile(dir / "out.yuv");
    const size_t frameBytes = static_cast<size_t>(e.width) * e.height * 3 / 2;
    ASSERT_EQ(yuv.size(), frameBytes * c.frames) << "decoded frame count or size differs";
    double worstRecon = 99, worstSource = 99;
    for (int f = 0; f < c.frames; f++) {
        const uint8_t* frame = yuv.data() + frameBytes * f;
        const double pr = Psnr(frame, e.recon[f], e.width, e.height, false);
        const double ps = Psnr(frame, e.source[f], e.width, e.height, true);
        worstRecon = std::min(worstRecon, pr);
        worstSource = std::min(worstSource, ps);
        EXPECT_GT(pr, c.minRecon) << "frame " << f << " drifts from the reconstruction";
        EXPECT_GT(ps, 30.0) << "frame " << f << " is far from its source";
    }
    std::printf("%dx%d q%d: worst PSNR decoded vs reconstruction %.2f dB, vs source %.2f dB\n", c.width,
                c.height, c.quant, worstRecon, worstSource);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DecodeTest,
                         ::testing::Values(DecodeCase{100, 75, 30, 13, 60},  // padded, custom 8-bit size
                                           DecodeCase{320, 240, 24, 4, 60},  // size code 5, fine quantiser
                                           DecodeCase{400, 304, 8, 31, 70},  // custom 16-bit size
                                           DecodeCase{176, 144, 22, 1, 50}   // size code 3, escapes
                                           ),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) {
                             const DecodeCase& c = info.param;
                             return std::to_string(c.width) + "x" + std::to_string(c.height) + "_q" +
                                    std::to_string(c.quant);
                         });

}  // namespace
