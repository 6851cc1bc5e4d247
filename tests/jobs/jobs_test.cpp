// -j through the real programs: the movie, standard output, standard error
// and the exit status are those of -j 1 for every number of workers, also
// when a file in the middle is refused or ends the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "testutil.h"

using testutil::ScratchDir;

namespace {

void Magick(const ScratchDir& dir, const std::string& args) {
    ASSERT_EQ(std::system(("cd " + dir.path().string() + " && convert " + args).c_str()), 0) << args;
}

std::vector<unsigned char> Bytes(const std::string& path) { return testutil::ReadFile(path); }

// A JPEG whose header reads well but whose decoding ends the run: a second
// frame header after the scan.
void WriteTwoSofJpeg(const std::string& from, const std::string& to) {
    std::vector<unsigned char> d = Bytes(from);
    size_t sof = 0;
    for (size_t i = 0; i + 1 < d.size(); i++)
        if (d[i] == 0xFF && (d[i + 1] == 0xC0 || d[i + 1] == 0xC2)) {
            sof = i;
            break;
        }
    size_t len = size_t(d[sof + 2]) << 8 | d[sof + 3];
    std::vector<unsigned char> out(d.begin(), d.end() - 2);
    out.insert(out.end(), d.begin() + long(sof), d.begin() + long(sof + 2 + len));
    out.push_back(0xFF);
    out.push_back(0xD9);
    testutil::WriteFile(to, out);
}

// A palette PNG with its PLTE chunk taken out: the header passes, decoding
// ends the run.
void WriteNoPalettePng(const std::string& from, const std::string& to) {
    std::vector<unsigned char> d = Bytes(from), out(d.begin(), d.begin() + 8);
    for (size_t p = 8; p + 12 <= d.size();) {
        uint32_t n = uint32_t(d[p]) << 24 | uint32_t(d[p + 1]) << 16 | uint32_t(d[p + 2]) << 8 | d[p + 3];
        if (std::string(d.begin() + long(p + 4), d.begin() + long(p + 8)) != "PLTE")
            out.insert(out.end(), d.begin() + long(p), d.begin() + long(p + 12 + n));
        p += 12 + n;
    }
    testutil::WriteFile(to, out);
}

class Jobs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ScratchDir;
        for (int k = 0; k < 24; k++) {
            const std::string n = std::to_string(k);
            Magick(*dir, "-size 64x48 plasma:fractal -seed " + n + " -quality 80 a" + n + ".jpg");
        }
        for (int k = 0; k < 5; k++)
            Magick(*dir, "-size 40x30 gradient:red-blue -rotate " + std::to_string(30 * k) + " -crop 40x30+0+0 b" +
                             std::to_string(k) + ".png");
        Magick(*dir, "-size 40x30 gradient:red-blue -colors 8 PNG8:pal.png");
        Magick(*dir, "-size 30x20 xc:red xc:blue xc:green -loop 0 anim.gif");
        Magick(*dir, "-size 30x20 xc:white still.gif");
        WriteTwoSofJpeg(*dir / "a0.jpg", *dir / "twosof.jpg");
        WriteNoPalettePng(*dir / "pal.png", *dir / "nopal.png");
        // Animations whose frames depend on the last: rectangles, disposal
        // and transparency from ImageMagick's optimiser.
        Magick(*dir, "-size 48x36 xc:navy \\( +clone -fill yellow -draw 'circle 10,10 16,16' \\) "
                     "\\( +clone -fill red -draw 'rectangle 20,5 40,30' \\) \\( +clone -fill lime -draw 'circle 30,25 35,30' \\) "
                     "\\( -clone 0 -fill white -draw 'rectangle 2,2 8,30' \\) -loop 0 -layers optimize opt.gif");
        Magick(*dir, "-size 40x30 plasma:fractal -seed 3 \\( +clone -rotate 90 -crop 40x30+0+0 \\) "
                     "\\( +clone -flip \\) -colors 200 plasma.gif");
        // Sixteen frames of a moving sprite, each disposed to the background
        // or to the previous frame, so that copies of earlier frames are
        // brought up to date by the areas that changed.
        std::string frames = "-size 40x30";
        for (int k = 0; k < 16; k++)
            frames += std::string(" -dispose ") + (k % 3 ? "background" : "previous") + " \\( xc:none -fill red -draw 'circle " +
                      std::to_string(4 + 2 * k) + "," + std::to_string(5 + k) + " " + std::to_string(8 + 2 * k) + "," +
                      std::to_string(9 + k) + "' \\)";
        Magick(*dir, frames + " -loop 0 sprite.gif");
        // An animation whose last image's data is damaged: found only when
        // its frames are composed, so its earlier frames are dropped again.
        std::vector<unsigned char> broken = Bytes(*dir / "opt.gif");
        for (size_t i = broken.size() - 10; i < broken.size() - 3; i++) broken[i] = 0xff;
        testutil::WriteFile(*dir / "broken.gif", broken);
        std::ofstream(*dir / "garbage.png") << "not a picture";
    }
    static void TearDownTestSuite() { delete dir; }
    static ScratchDir* dir;
};
ScratchDir* Jobs::dir = nullptr;

struct Case {
    const char* name;
    const char* program;
    std::string args;      // inputs and options, run in the fixture folder
    const char* expected;  // a message that must be on standard error, so the case tests what it says
    int status;
};

std::string Inputs(const char* prefix, int n) {
    std::string s;
    for (int k = 0; k < n; k++) s += std::string(" ") + prefix + std::to_string(k);
    return s;
}

TEST_F(Jobs, SameMovieMessagesAndStatusForEveryNumberOfWorkers) {
    const std::vector<Case> cases = {
        {"photoreel, a missing file", PHOTOREEL_BIN, "-v 3" + Inputs("a", 6) + " missing a7 a8", "missing", 0},
        {"photoreel, a file that ends the run", PHOTOREEL_BIN, "-v 3 a0 a1 a2 twosof a3 a4 a5",
         "two SOF markers", 1},
        {"photoreel -m, more than 20 frames", PHOTOREEL_BIN, "-m -v 3" + Inputs("a", 24), "[023]", 0},
        {"pixelreel, a refused file", PIXELREEL_BIN, "-v 3 b0 garbage.png b1 b2 b3 b4", "not a PNG", 0},
        {"pixelreel, a file that ends the run", PIXELREEL_BIN, "-v 3 b0 b1 b2 nopal b3 b4",
         "No palette found", 1},
        {"pixelreel, traces", PIXELREEL_BIN, "-v 2 b0 b1 pal b2 b3", "IHDR", 0},
        {"indexreel", INDEXREEL_BIN, "-v 3 still anim still anim", "[003]", 0},
        {"indexreel, animations and a file that fails part way", INDEXREEL_BIN,
         "-v 3 opt anim broken plasma missing opt still sprite", "GIF-LIB error", 0},
        {"indexreel -d, a refused file", INDEXREEL_BIN, "-d -v 3 -B 5000 opt plasma anim opt", "--max-composed", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> movie1;
        testutil::RunResult first;
        for (int jobs : {1, 2, 7}) {
            SCOPED_TRACE("-j " + std::to_string(jobs));
            const std::string movie = *dir / ("out" + std::to_string(jobs) + ".swf");
            std::remove(movie.c_str());
            const std::string cmd = "cd " + dir->path().string() + " && " + c.program + " -j " +
                                    std::to_string(jobs) + " -o " + movie + " " + c.args;
            testutil::RunResult r = testutil::Run(cmd, *dir);
            if (jobs == 1) {
                first = r;
                movie1 = Bytes(movie);
                EXPECT_EQ(r.status, c.status) << r.err;
                const bool shown = r.err.find(c.expected) != std::string::npos ||
                                   r.out.find(c.expected) != std::string::npos;
                EXPECT_TRUE(shown) << r.err;
                continue;
            }
            EXPECT_EQ(r.status, first.status);
            EXPECT_EQ(r.err, first.err);
            EXPECT_EQ(r.out, first.out);
            EXPECT_TRUE(Bytes(movie) == movie1);
        }
    }
}

TEST_F(Jobs, RefusesABadNumber) {
    for (const char* value : {"0", "-3", "x", "1025", "2x"}) {
        testutil::RunResult r =
            testutil::Run(std::string(PIXELREEL_BIN) + " -j " + value + " " + (*dir / "b0.png"), *dir);
        EXPECT_EQ(r.status, 1) << value;
        EXPECT_EQ(r.err, "Error: You must specify a valid number of jobs between 1 and 1024.\n") << value;
    }
}

}  // namespace
