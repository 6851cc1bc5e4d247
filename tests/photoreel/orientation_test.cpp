// photoreel and the EXIF orientation of photographs: JPEG files that
// ImageMagick marks with each of the eight orientations, converted, and the
// movie's bitmap (or -m's first video frame, through ffmpeg) compared with
// what ImageMagick's -auto-orient makes of the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/jpegbits.h>
#include <tagwright/movie.h>
#include "swffile.h"
#include "testutil.h"

namespace {

using swftest::SwfFile;
using testutil::RunResult;
using testutil::ScratchDir;

RunResult Shell(const ScratchDir& dir, const std::string& command) {
    return testutil::Run("cd " + dir.path().string() + " && " + command, dir);
}

// ImageMagick's names of orientations 1..8.
const char* const kOrient[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                               "LeftTop", "RightTop", "RightBottom", "LeftBottom"};

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // rows from the top
    // The colour at the centre of each quarter, in reading order: four
    // distinct colours tell all eight orientations apart.
    std::vector<int> Quarters() const {
        std::vector<int> v;
        for (int qy : {1, 3})
            for (int qx : {1, 3}) {
                const size_t at = (size_t(qy * height / 4) * width + qx * width / 4) * 3;
                for (int c = 0; c < 3; c++) v.push_back(rgb[at + c] > 127);
            }
        return v;
    }
};

// What ImageMagick decodes of a file, turned as its orientation says or not.
Picture Decode(const ScratchDir& dir, const std::string& file, bool turned) {
    Picture p;
    RunResult size =
        Shell(dir, "convert " + file + (turned ? " -auto-orient" : "") + " -format '%w %h' info:");
    EXPECT_EQ(sscanf(size.out.c_str(), "%d %d", &p.width, &p.height), 2) << size.err;
    EXPECT_EQ(Shell(dir, "convert " + file + (turned ? " -auto-orient" : "") + " -depth 8 rgb:pic.raw").status, 0);
    p.rgb = testutil::ReadFile(dir / "pic.raw");
    return p;
}

// The movie's first bitmap, or for a video movie its first frame as ffmpeg
// decodes it.
Picture FromMovie(const ScratchDir& dir, const std::string& movie) {
    Picture p;
    SwfFile f;
    swftest::Load(dir / movie, f);
    EXPECT_TRUE(f.ok);
    p.width = f.size.xmax / 20;
    p.height = f.size.ymax / 20;
    for (Tag* t : f.tags) {
        if (t->id != ST_DEFINEBITSJPEG2) continue;
        int w = 0, h = 0;
        Rgba* px = swf_JpegTagToPixels(t, &w, &h);
        EXPECT_EQ(w, p.width);
        EXPECT_EQ(h, p.height);
        for (int i = 0; px && i < w * h; i++) p.rgb.insert(p.rgb.end(), {px[i].r, px[i].g, px[i].b});
        swf_Free(px);
        return p;
    }
    // ffmpeg reads the uncompressed copy whole.
    swftest::SavePlain(f, dir / "plain.swf");
    RunResult r = Shell(dir, "ffmpeg -nostdin -v error -i plain.swf -frames:v 1 -f rawvideo -pix_fmt rgb24 -y frame.raw");
    EXPECT_EQ(r.status, 0) << r.err;
    p.rgb = testutil::ReadFile(dir / "frame.raw");
    EXPECT_EQ(p.rgb.size(), size_t(p.width) * p.height * 3);
    return p;
}

TEST(PhotoreelOrientation, EveryOrientationInBitmapsAndVideo) {
    ASSERT_TRUE(testutil::HaveTool("convert")) << "ImageMagick's convert is needed";
    ASSERT_TRUE(testutil::HaveTool("ffmpeg")) << "ffmpeg is needed (apt-get install ffmpeg)";
    ScratchDir dir;
    // ImageMagick sets an orientation only in EXIF data the file already
    // has: the seed gets a directory holding Orientation 1, in either byte
    // order, spliced in after SOI.
    ASSERT_EQ(Shell(dir, "convert -size 48x32 xc:white -fill red -draw 'rectangle 0,0 23,15' -fill lime -draw "
                         "'rectangle 24,0 47,15' -fill blue -draw 'rectangle 0,16 23,31' -quality 95 plain.jpg")
                  .status,
              0);
    const std::vector<uint8_t> plain = testutil::ReadFile(dir / "plain.jpg");
    for (bool bigEndian : {false, true}) {
        const std::vector<uint8_t> tiff =
            bigEndian ? std::vector<uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}
                      : std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
        std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
        app1.insert(app1.end(), tiff.begin(), tiff.end());
        std::vector<uint8_t> seed(plain.begin(), plain.begin() + 2);
        seed.insert(seed.end(), {0xFF, 0xE1, 0, uint8_t(app1.size() + 2)});
        seed.insert(seed.end(), app1.begin(), app1.end());
        seed.insert(seed.end(), plain.begin() + 2, plain.end());
        testutil::WriteFile(dir / "seed.jpg", seed);
        for (int o = 1; o <= 8; o++) {
            SCOPED_TRACE(std::string(kOrient[o - 1]) + (bigEndian ? " MM" : " II"));
            ASSERT_EQ(Shell(dir, std::string("convert seed.jpg -orient ") + kOrient[o - 1] + " o.jpg").status, 0);
            ASSERT_EQ(Shell(dir, "identify -format '%[orientation]' o.jpg").out, kOrient[o - 1]);
            const Picture seen = Decode(dir, "o.jpg", true), stored = Decode(dir, "o.jpg", false);
            struct Run {
                const char* options;
                const Picture& want;
            };
            for (const Run& run : {Run{"", seen}, Run{"-j 2 -m -q 100", seen}, Run{"--no-autorotate", stored},
                                   Run{"-m --no-autorotate", stored}}) {
                SCOPED_TRACE(run.options);
                RunResult r = Shell(dir, std::string(PHOTOREEL_BIN) + " " + run.options + " -o m.swf o.jpg");
                ASSERT_EQ(r.status, 0) << r.err;
                const Picture got = FromMovie(dir, "m.swf");
                EXPECT_EQ(got.width, run.want.width);
                EXPECT_EQ(got.height, run.want.height);
                if (got.rgb.size() == size_t(got.width) * got.height * 3 && got.width == run.want.width) {
                    EXPECT_EQ(got.Quarters(), run.want.Quarters());
                }
            }
        }
    }
}

}  // namespace
