// stillreel's video frames against ffmpeg's decoding of the same streams:
// photoreel's -m and -M movies, and short streams of ffmpeg's own encoders
// (Sorenson H.263 version 1, screen video 1 and 2, H.264) wrapped here into
// movies from their FLV packets. Every frame is drawn in order by the
// program, and again out of order by the renderer (from the last key frame);
// then the stream definition's size and the placement, and the streams that
// cannot be drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <tagwright/mem.h>

#include "frame.h"
#include "swffile.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testutil::RunResult;
using testutil::ScratchDir;

RunResult Shell(const ScratchDir& dir, const std::string& command) {
    return testutil::Run("cd " + dir.path().string() + " && " + command, dir);
}

// Frames of w x h packed RGB (ImageMagick's and ffmpeg's rgb24).
std::vector<Bytes> SplitFrames(const Bytes& raw, int w, int h) {
    const size_t size = size_t(w) * size_t(h) * 3;
    std::vector<Bytes> frames;
    for (size_t at = 0; at + size <= raw.size(); at += size)
        frames.emplace_back(raw.begin() + long(at), raw.begin() + long(at + size));
    return frames;
}

// 99 for identical pictures.
double Psnr(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size() || a.empty()) return -1;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// A frame drawn by stillreel's renderer at scale 1, as packed RGB.
Bytes Drawn(FrameRenderer& renderer, int frame, int* width = nullptr, int* height = nullptr) {
    int w = 0, h = 0;
    Rgba* image = renderer.Render(frame, 1.0, false, &w, &h);
    Bytes rgb;
    for (size_t i = 0; image && i < size_t(w) * size_t(h); ++i)
        rgb.insert(rgb.end(), {image[i].r, image[i].g, image[i].b});
    swf_Free(image);
    if (width) *width = w, *height = h;
    return rgb;
}

// The video packets of an FLV file, each without the FLV's own first byte
// (frame type and codec), which is what a VIDEOFRAME carries after its
// stream id and frame number.
std::vector<Bytes> FlvVideoPackets(const Bytes& flv) {
    std::vector<Bytes> packets;
    size_t at = 9 + 4;  // header, first previous-tag size
    while (at + 11 <= flv.size()) {
        const size_t size = size_t(flv[at + 1]) << 16 | size_t(flv[at + 2]) << 8 | flv[at + 3];
        if (at + 11 + size > flv.size()) break;
        if (flv[at] == 9 && size > 1) packets.emplace_back(flv.begin() + long(at + 12), flv.begin() + long(at + 11 + size));
        at += 11 + size + 4;
    }
    return packets;
}

// Fields packed most significant bit first, as movies pack rectangles and
// matrices.
struct Bits {
    Bytes bytes;
    int used = 8;
    void Put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used == 8) bytes.push_back(0), used = 0;
            if (value >> i & 1) bytes.back() |= uint8_t(0x80 >> used);
            used++;
        }
    }
};

void PutU16(Bytes& b, unsigned v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }

void PutTag(Bytes& movie, int id, const Bytes& body) {
    PutU16(movie, unsigned(id) << 6 | 0x3F);
    PutU16(movie, unsigned(body.size()));
    PutU16(movie, unsigned(body.size() >> 16));
    movie.insert(movie.end(), body.begin(), body.end());
}

struct Stream {
    int codec;
    int width, height;  // stated in the definition
    std::vector<Bytes> packets;
    int flags = 0;
    int stageWidth = 0, stageHeight = 0;  // 0: the stream's size
    int scale = 0x10000, tx = 0, ty = 0;  // the placement, twips
};

// A movie of one stream, id 1, placed at depth 1 in the first frame, one
// VIDEOFRAME a frame, over a black stage.
Bytes VideoMovie(const Stream& s) {
    Bits rect;
    rect.Put(16, 5);
    for (int v : {0, (s.stageWidth ? s.stageWidth : s.width) * 20, 0, (s.stageHeight ? s.stageHeight : s.height) * 20})
        rect.Put(uint32_t(v), 16);
    Bytes movie = {'F', 'W', 'S', 10, 0, 0, 0, 0};
    movie.insert(movie.end(), rect.bytes.begin(), rect.bytes.end());
    PutU16(movie, 12 << 8);
    PutU16(movie, unsigned(s.packets.size()));
    PutTag(movie, 9, {0, 0, 0});
    Bytes def;
    for (unsigned v : {1u, unsigned(s.packets.size()), unsigned(s.width), unsigned(s.height)}) PutU16(def, v);
    def.insert(def.end(), {uint8_t(s.flags), uint8_t(s.codec)});
    PutTag(movie, 60, def);
    for (size_t i = 0; i < s.packets.size(); ++i) {
        Bytes frame;
        PutU16(frame, 1);
        PutU16(frame, unsigned(i));
        frame.insert(frame.end(), s.packets[i].begin(), s.packets[i].end());
        PutTag(movie, 61, frame);
        if (i == 0) {
            Bytes place = {0x06};  // a character and a matrix
            PutU16(place, 1);
            PutU16(place, 1);
            Bits m;
            m.Put(1, 1), m.Put(24, 5), m.Put(uint32_t(s.scale), 24), m.Put(uint32_t(s.scale), 24);
            m.Put(0, 1), m.Put(16, 5), m.Put(uint32_t(s.tx), 16), m.Put(uint32_t(s.ty), 16);
            place.insert(place.end(), m.bytes.begin(), m.bytes.end());
            PutTag(movie, 26, place);
        }
        PutTag(movie, 1, {});
    }
    PutTag(movie, 0, {});
    const size_t length = movie.size();
    for (int k = 0; k < 4; ++k) movie[4 + size_t(k)] = uint8_t(length >> (8 * k));
    return movie;
}

class Video : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testutil::HaveTool("ffmpeg")) << "ffmpeg is needed (apt-get install ffmpeg)";
        ASSERT_TRUE(testutil::HaveTool("convert")) << "ImageMagick's convert is needed";
    }

    // Draws every frame of the movie with the program and checks each
    // against ffmpeg's decoding of the stream (ffmpeg.rgb) and the pictures
    // it was encoded from (source.rgb): close to ffmpeg's own frame, and
    // within 0.5 dB of its distance from the source. Then the renderer draws
    // the frames out of order, which goes back to key frames.
    void ExpectLikeFfmpeg(const std::string& movie, int w, int h, size_t count) {
        const std::vector<Bytes> ffmpeg = SplitFrames(testutil::ReadFile(dir / "ffmpeg.rgb"), w, h);
        const std::vector<Bytes> source = SplitFrames(testutil::ReadFile(dir / "source.rgb"), w, h);
        ASSERT_EQ(ffmpeg.size(), count);
        ASSERT_EQ(source.size(), count);
        RunResult r = Shell(dir, std::string(STILLREEL_BIN) + " -f all " + movie + " -o drawn.png");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(Shell(dir, "convert drawn-*.png -depth 8 rgb:drawn.rgb && rm drawn-*.png").status, 0);
        const std::vector<Bytes> drawn = SplitFrames(testutil::ReadFile(dir / "drawn.rgb"), w, h);
        ASSERT_EQ(drawn.size(), count);
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i + 1));
            EXPECT_GE(Psnr(drawn[i], ffmpeg[i]), 40);
            EXPECT_NEAR(Psnr(drawn[i], source[i]), Psnr(ffmpeg[i], source[i]), 0.5);
        }
        swftest::SwfFile f;
        swftest::Load(dir / movie, f);
        ASSERT_TRUE(f.ok);
        f.movie.movieSize = f.size;
        FrameRenderer renderer(&f.movie, movie.c_str());
        for (int frame : {int(count), 2, int(count) - 1, 1, int(count) / 2 + 1, int(count)}) {
            SCOPED_TRACE("out of order, frame " + std::to_string(frame));
            EXPECT_GE(Psnr(Drawn(renderer, frame), ffmpeg[size_t(frame - 1)]), 40);
        }
    }

    ScratchDir dir;
};

// Similar pictures, each the last rolled a little (as -m is meant for), in
// every quantiser's neighbourhood, at sizes with and without padding.
TEST_F(Video, PhotoreelMoviesDrawAsFfmpegDecodesThem) {
    struct Case {
        const char* options;
        int width, height, frames;
    } cases[] = {
        {"-m -q 60", 100, 75, 23},  // padded to 112 x 80; intra frames 1 and 21
        {"-m -q 100", 64, 48, 4},   // quantiser 1
        {"-m -q 1", 64, 48, 4},     // quantiser 31
        {"-m -q 30", 176, 144, 4},
        {"-M -q 75", 96, 64, 6},  // motion vectors
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options + std::string(" ") + std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        std::string make = "rm -f *.jpg && convert -size " + std::to_string(c.width * 2) + "x" +
                           std::to_string(c.height * 2) + " -seed 7 plasma:fractal base.png";
        std::string names;
        for (int i = 0; i < c.frames; ++i) {
            char name[16];
            snprintf(name, sizeof name, "f%02d.jpg", i);
            make += " && convert base.png -crop " + size + "+" + std::to_string(2 * i) + "+" + std::to_string(i) +
                    " +repage -quality 95 " + name;
            names += std::string(" ") + name;
        }
        ASSERT_EQ(Shell(dir, make).status, 0);
        ASSERT_EQ(Shell(dir, "convert" + names + " -depth 8 rgb:source.rgb").status, 0);
        RunResult r = Shell(dir, std::string(PHOTOREEL_BIN) + " " + c.options + " -o movie.swf" + names);
        ASSERT_EQ(r.status, 0) << r.err;
        // ffmpeg reads the uncompressed copy whole.
        swftest::SwfFile f;
        swftest::Load(dir / "movie.swf", f);
        swftest::SavePlain(f, dir / "plain.swf");
        r = Shell(dir, "ffmpeg -nostdin -v error -i plain.swf -vsync 0 -f rawvideo -pix_fmt rgb24 -y ffmpeg.rgb");
        ASSERT_EQ(r.status, 0) << r.err;
        ExpectLikeFfmpeg("movie.swf", c.width, c.height, size_t(c.frames));
    }
}

// ffmpeg's encoders as Debian builds them (no VP6 encoder there), on a
// moving test picture; key frames every few frames so that going back
// starts from one.
TEST_F(Video, FfmpegStreamsOfEveryCodecDrawAsFfmpegDecodesThem) {
    struct Case {
        const char* what;
        int codec;
        const char* encoder;
        int width, height;
    } cases[] = {
        {"Sorenson H.263 version 1", 2, "-c:v flv -q:v 4 -g 5", 120, 90},
        {"screen video", 3, "-c:v flashsv -g 4", 96, 64},
        {"screen video 2", 6, "-c:v flashsv2 -g 4", 96, 64},
        {"H.264", 7, "-c:v libx264 -preset ultrafast -bf 0 -g 4 -pix_fmt yuv420p", 128, 96},
    };
    const int count = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = "-f lavfi -i testsrc2=size=" + std::to_string(c.width) + "x" +
                                  std::to_string(c.height) + ":rate=12 -frames:v " + std::to_string(count);
        RunResult r = Shell(dir, "ffmpeg -nostdin -v error " + input + " -f rawvideo -pix_fmt rgb24 -y source.rgb && " +
                                     "ffmpeg -nostdin -v error " + input + " " + c.encoder + " -y stream.flv && " +
                                     "ffmpeg -nostdin -v error -i stream.flv -vsync 0 -f rawvideo -pix_fmt rgb24 " +
                                     "-y ffmpeg.rgb");
        ASSERT_EQ(r.status, 0) << r.err;
        Stream s{c.codec, c.width, c.height, FlvVideoPackets(testutil::ReadFile(dir / "stream.flv"))};
        testutil::WriteFile(dir / "movie.swf", VideoMovie(s));
        if (c.codec == 7) {
            // H.264 starts with its configuration and ends with an end of
            // sequence, packets (and here frames) of their own: the first
            // shows nothing yet (black), the last the picture before it.
            ASSERT_EQ(s.packets.size(), size_t(count) + 2);
            ASSERT_EQ(s.packets.back()[0], 2);
            for (const char* name : {"ffmpeg.rgb", "source.rgb"}) {
                const size_t size = size_t(c.width) * size_t(c.height) * 3;
                Bytes frames(size, 0);
                const Bytes pictures = testutil::ReadFile(dir / name);
                ASSERT_EQ(pictures.size(), size * count);
                frames.insert(frames.end(), pictures.begin(), pictures.end());
                frames.insert(frames.end(), pictures.end() - long(size), pictures.end());
                testutil::WriteFile(dir / name, frames);
            }
        } else {
            ASSERT_EQ(s.packets.size(), size_t(count));
        }
        ExpectLikeFfmpeg("movie.swf", c.width, c.height, s.packets.size());
    }
}

// A picture of four quadrants, drawn at the definition's size (twice as
// wide, one and a half times as high as it is coded) and moved by the
// placement; around it the stage's black.
TEST_F(Video, PictureFillsTheStatedSizeAtItsPlacement) {
    ASSERT_EQ(Shell(dir, "convert -size 32x32 xc:red -fill lime -draw 'rectangle 16,0 31,15' -fill blue -draw "
                         "'rectangle 0,16 15,31' -fill white -draw 'rectangle 16,16 31,31' q.png && ffmpeg -nostdin "
                         "-v error -i q.png -c:v flashsv -y q.flv")
                  .status,
              0);
    Stream s{3, 64, 48, FlvVideoPackets(testutil::ReadFile(dir / "q.flv"))};
    s.stageWidth = 80, s.stageHeight = 60, s.tx = 10 * 20, s.ty = 6 * 20;
    testutil::WriteFile(dir / "movie.swf", VideoMovie(s));
    swftest::SwfFile f;
    swftest::Load(dir / "movie.swf", f);
    f.movie.movieSize = f.size;
    FrameRenderer renderer(&f.movie, "movie.swf");
    int w = 0, h = 0;
    const Bytes drawn = Drawn(renderer, 1, &w, &h);
    ASSERT_EQ(w, 80);
    ASSERT_EQ(h, 60);
    struct Probe {
        int x, y;
        uint32_t rgb;
    } probes[] = {
        {11, 7, 0xFF0000}, {40, 28, 0xFF0000}, {43, 7, 0x00FF00}, {72, 28, 0x00FF00}, {11, 31, 0x0000FF},
        {40, 52, 0x0000FF}, {43, 31, 0xFFFFFF}, {72, 52, 0xFFFFFF}, {8, 20, 0}, {75, 20, 0}, {40, 4, 0}, {40, 56, 0},
    };
    for (const Probe& p : probes) {
        const size_t at = (size_t(p.y) * size_t(w) + size_t(p.x)) * 3;
        const uint32_t got = uint32_t(drawn[at]) << 16 | uint32_t(drawn[at + 1]) << 8 | drawn[at + 2];
        EXPECT_EQ(got, p.rgb) << p.x << "," << p.y;
    }
}

// A codec no build decodes is noted once and leaves the rectangle empty; a
// damaged packet spoils the frames up to the next key frame only.
TEST_F(Video, UndecodableStreamsAndDamagedPackets) {
    Stream unknown{9, 32, 16, {Bytes{1, 2, 3}, Bytes{4, 5, 6}}};
    testutil::WriteFile(dir / "unknown.swf", VideoMovie(unknown));
    RunResult r = Shell(dir, std::string(STILLREEL_BIN) + " -f all unknown.swf -o u.png");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "stillreel: note: unknown.swf: video codec 9 (unknown) cannot be decoded by this build\n"
              "stillreel: unknown.swf: video 1 is not decoded; drawn as an empty rectangle\n");

    RunResult made = Shell(dir, "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x48:rate=12 -frames:v 10 -c:v flv "
                                "-g 5 -y s.flv");
    ASSERT_EQ(made.status, 0) << made.err;
    Stream whole{2, 64, 48, FlvVideoPackets(testutil::ReadFile(dir / "s.flv"))};
    ASSERT_EQ(whole.packets.size(), 10u);
    Stream damaged = whole;
    damaged.packets[2].resize(damaged.packets[2].size() / 3);
    damaged.packets[3].assign(damaged.packets[3].size(), 0x55);
    testutil::WriteFile(dir / "whole.swf", VideoMovie(whole));
    testutil::WriteFile(dir / "damaged.swf", VideoMovie(damaged));
    swftest::SwfFile a, b;
    swftest::Load(dir / "whole.swf", a);
    swftest::Load(dir / "damaged.swf", b);
    a.movie.movieSize = a.size, b.movie.movieSize = b.size;
    FrameRenderer good(&a.movie, "whole.swf"), bad(&b.movie, "damaged.swf");
    for (int frame = 1; frame <= 10; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const Bytes want = Drawn(good, frame), got = Drawn(bad, frame);
        ASSERT_EQ(got.size(), want.size());
        if (frame < 3 || frame > 5) EXPECT_EQ(got, want);
        else EXPECT_NE(got, want);
    }
}

// The H.263 deblocking filter, where the definition's level (bits 1..3 of
// its flags) and the pictures' own flags ask for it: a blocky ffmpeg stream
// (quantiser 12, predicted frames between key frames) drawn filtered moves
// from the unfiltered drawing (which the tests above hold to ffmpeg's
// decoding), stays within 1 dB of it in its distance from the source, and
// does not drift through the predicted frames (later pictures predict from
// the unfiltered one), in order and out of it; unasked, the frames are the
// unfiltered ones exactly.
TEST_F(Video, DeblockingFilterRunsWhereAsked) {
    const std::string input = "-f lavfi -i testsrc2=size=96x64:rate=12 -frames:v 8";
    RunResult r = Shell(dir, "ffmpeg -nostdin -v error " + input + " -f rawvideo -pix_fmt rgb24 -y source.rgb && " +
                                 "ffmpeg -nostdin -v error " + input + " -c:v flv -qmin 12 -qmax 12 -g 4 -y s.flv");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Bytes> source = SplitFrames(testutil::ReadFile(dir / "source.rgb"), 96, 64);
    const std::vector<Bytes> packets = FlvVideoPackets(testutil::ReadFile(dir / "s.flv"));
    ASSERT_EQ(packets.size(), 8u);
    ASSERT_EQ(source.size(), 8u);
    // The picture header's deblocking flag (ffmpeg's encoder sets it), set
    // and cleared: after the start code, version, temporal reference, size
    // code (96 x 64 is no standard size: 8-bit width and height follow) and
    // picture type.
    std::vector<Bytes> flagged = packets, unflagged = packets;
    constexpr int kBit = 17 + 5 + 8 + 3 + 16 + 2;
    for (Bytes& p : flagged) p[kBit / 8] |= uint8_t(0x80 >> kBit % 8);
    for (Bytes& p : unflagged) p[kBit / 8] &= uint8_t(~(0x80 >> kBit % 8));
    auto draw = [&](int level, bool flags) {
        Stream st{2, 96, 64, flags ? flagged : unflagged};
        st.flags = level << 1;
        testutil::WriteFile(dir / "movie.swf", VideoMovie(st));
        swftest::SwfFile f;
        swftest::Load(dir / "movie.swf", f);
        f.movie.movieSize = f.size;
        FrameRenderer renderer(&f.movie, "movie.swf");
        std::vector<Bytes> frames;
        for (int frame : {1, 2, 3, 4, 5, 6, 7, 8, 3, 6}) frames.push_back(Drawn(renderer, frame));
        return frames;
    };
    const std::vector<Bytes> plain = draw(0, false);
    struct Case {
        const char* what;
        int level;
        bool flags;
        bool filtered;
    } cases[] = {
        {"level 0, flags", 0, true, true},
        {"level 1, flags", 1, true, false},
        {"level 2, no flags", 2, false, true},
        {"level 4, flags", 4, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Bytes> drawn = draw(c.level, c.flags);
        for (size_t k = 0; k < drawn.size(); ++k) {
            SCOPED_TRACE("drawing " + std::to_string(k + 1));
            if (!c.filtered) {
                EXPECT_EQ(drawn[k], plain[k]);
                continue;
            }
            const Bytes& from = source[k < 8 ? k : k == 8 ? 2 : 5];
            EXPECT_LT(Psnr(drawn[k], plain[k]), 60);
            EXPECT_GE(Psnr(drawn[k], plain[k]), 30);
            EXPECT_NEAR(Psnr(drawn[k], from), Psnr(plain[k], from), 1);
        }
    }
}

}  // namespace
