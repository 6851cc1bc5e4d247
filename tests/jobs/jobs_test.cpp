// -j through the real programs: the movie, standard output, standard error
// and the exit status are those of -j 1 for every number of workers, also
// when a file in the middle is refused or ends the run.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../pixelreel/pngwriter.h"
#include "swfwalk.h"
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

// A PNG of 100 x 1000 RGB pixels that pixelreel decodes in several steps,
// the last of which finds an unknown filter type in row 900.
void WriteLateFailingPng(const std::string& to) {
    pngw::Image im;
    im.w = 100, im.h = 1000, im.colour = 2;
    for (int i = 0; i < im.w * im.h * 3; i++) im.samples.push_back(uint16_t(i * 7 % 251));
    pngw::Bytes lines = pngw::Scanlines(im.w, im.h, 8, 2, im.samples, im.filters);
    lines[900 * (lines.size() / 1000)] = 7;
    std::vector<pngw::Chunk> chunks = pngw::Chunks(im);
    chunks[1].data = pngw::Deflate(lines);
    testutil::WriteFile(to, pngw::Serialise(chunks));
}

// Runs a program with standard error on a full pipe, so that it stops at its
// first message ("Processing N file(s)..." of -v 2 and up, printed right
// after the command line is read), then runs `change` (say, removing a file
// found while reading the command line, which then cannot be opened when the
// frames are built) and lets it go on.
testutil::RunResult RunChangingAfterScan(const std::vector<std::string>& argv, const std::string& dir,
                                         const std::function<void()>& change) {
    testutil::RunResult r;
    int p[2];
    if (pipe(p) != 0) return r;
    const int flags = fcntl(p[1], F_GETFL);
    fcntl(p[1], F_SETFL, flags | O_NONBLOCK);
    size_t filler = 0;
    for (size_t chunk = 4096; chunk > 0; chunk /= 2) {
        const std::string bytes(chunk, '.');
        while (write(p[1], bytes.data(), chunk) == ssize_t(chunk)) filler += chunk;
    }
    fcntl(p[1], F_SETFL, flags);
    const std::string outPath = dir + "/.run-out";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(p[1], 2);
        close(p[0]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(p[1]);
    // Blocked in write(2, ...) on the full pipe: /proc gives the system call
    // (1, write on x86-64) and its first argument.
    const std::string syscallPath = "/proc/" + std::to_string(pid) + "/syscall";
    for (int tries = 0; tries < 30000; tries++) {
        std::ifstream in(syscallPath);
        std::string call, fd;
        in >> call >> fd;
        if (call == "1" && fd == "0x2") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    change();
    char buf[4096];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) r.err.append(buf, size_t(n));
    close(p[0]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    r.err.erase(0, filler);
    r.out = testutil::ReadText(outPath);
    return r;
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
        // Files that take pixelreel several steps each, of every kind it
        // streams.
        const char* const kTall[] = {"PNG24:c0.png", "-alpha set -channel A -fx 'j/h' +channel PNG32:c1.png",
                                     "-colors 200 PNG8:c2.png", "-colorspace gray -depth 8 c3.png", "-depth 16 PNG48:c4.png",
                                     "-colorspace gray -depth 16 -alpha set -channel A -fx 'i/w' +channel c5.png"};
        for (int k = 0; k < 6; k++)
            Magick(*dir, "-size 100x1000 plasma:fractal -seed " + std::to_string(k) + " " + kTall[k]);
        WriteLateFailingPng(*dir / "late.png");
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
        // 150 frames of a bar sweeping to and fro, optimised to the areas
        // that change: more frames than one job takes, so that copies come
        // back and are brought up to date over many frames at once.
        std::string sweep = "-size 40x30 xc:navy";
        for (int k = 1; k < 150; k++) {
            const int x = k % 60 < 30 ? k % 60 : 60 - k % 60;
            sweep += " \\( -clone 0 -fill yellow -draw 'rectangle " + std::to_string(x) + ",4 " +
                     std::to_string(x + 8) + "," + std::to_string(10 + k % 17) + "' \\)";
        }
        Magick(*dir, sweep + " -loop 0 -layers optimize sweep.gif");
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
        {"photoreel -M, motion search across groups", PHOTOREEL_BIN, "-M -v 3" + Inputs("a", 24) + Inputs("a", 21), "[044]", 0},
        {"photoreel -m, a file that ends the run", PHOTOREEL_BIN, "-m -v 3" + Inputs("a", 22) + " twosof a22 a23",
         "two SOF markers", 1},
        {"pixelreel, a refused file", PIXELREEL_BIN, "-v 3 b0 garbage.png b1 b2 b3 b4", "not a PNG", 0},
        {"pixelreel, a file that ends the run", PIXELREEL_BIN, "-v 3 b0 b1 b2 nopal b3 b4",
         "No palette found", 1},
        {"pixelreel, traces", PIXELREEL_BIN, "-v 2 b0 b1 pal b2 b3", "IHDR", 0},
        {"pixelreel, more files of several steps than the workers take, one failing in a late step",
         PIXELREEL_BIN, "-v 3" + Inputs("c", 6) + " late" + Inputs("c", 6) + Inputs("c", 6) + " b0",
         "Unknown filter type 7 in row 900 of late.png", 0},
        {"pixelreel, files of several steps and one that ends the run", PIXELREEL_BIN,
         "-v 3" + Inputs("c", 6) + " late nopal" + Inputs("c", 6), "No palette found", 1},
        {"indexreel", INDEXREEL_BIN, "-v 3 still anim still anim", "[003]", 0},
        {"indexreel, animations and a file that fails part way", INDEXREEL_BIN,
         "-v 3 opt anim broken plasma missing opt still sprite", "GIF-LIB error", 0},
        {"indexreel, a long animation", INDEXREEL_BIN, "-v 3 sweep opt", "[001]", 0},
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

// 44 frames in three groups (0-19, 20-39, 40-43) from 45 files, one of
// which is gone when its frame is built: it is left out and the next file
// takes its place, so the groups after it start one file later. The movie
// is that of the 44 files without it. Gone as the first frame, as the last
// of the first group and inside the second.
TEST_F(Jobs, VideoFrameLeftOutShiftsTheGroupsAsWithOneWorker) {
    const std::string d = dir->path().string();
    for (int gone : {0, 19, 21}) {
        SCOPED_TRACE("file " + std::to_string(gone) + " gone");
        std::vector<std::string> argv = {PHOTOREEL_BIN, "-m", "-v", "3", "-o", "", "-j", ""};
        std::string others;
        for (int k = 0; k < 45; k++) {
            argv.push_back(k == gone ? "gone.jpg" : "a" + std::to_string(k % 24) + ".jpg");
            if (k != gone) others += " " + argv.back();
        }
        const std::string without = *dir / "without.swf";
        ASSERT_EQ(testutil::Run("cd " + d + " && " + PHOTOREEL_BIN + " -m -j 1 -o " + without + others, *dir).status,
                  0);
        char shown[96];
        snprintf(shown, sizeof shown, "[%03d] gone.jpg (60%%, 1/45)\ntagwright: file open error\n[%03d]", gone,
                 gone + 1);
        testutil::RunResult first;
        for (int jobs : {1, 2, 7}) {
            SCOPED_TRACE("-j " + std::to_string(jobs));
            std::filesystem::copy_file(*dir / "a5.jpg", *dir / "gone.jpg",
                                       std::filesystem::copy_options::overwrite_existing);
            const std::string movie = *dir / ("video" + std::to_string(jobs) + ".swf");
            argv[5] = movie;
            argv[7] = std::to_string(jobs);
            testutil::RunResult r = RunChangingAfterScan(argv, d, [&] { std::filesystem::remove(*dir / "gone.jpg"); });
            EXPECT_TRUE(Bytes(movie) == Bytes(without));
            if (jobs == 1) {
                first = r;
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_NE(r.err.find(shown), std::string::npos) << r.err;
                EXPECT_EQ(swfw::Parse(Bytes(movie)).frames, 44);
                continue;
            }
            EXPECT_EQ(r.status, first.status);
            EXPECT_EQ(r.err, first.err);
            EXPECT_EQ(r.out, first.out);
        }
    }
}

// The run finds where a file's images begin from its scan at lookup, unless
// the file changed since: one replaced by another of as many images after the
// scan gives the movie of the new file, not frames decoded from where the
// old file's images began.
TEST_F(Jobs, GifChangedAfterTheScanIsScannedAgain) {
    const std::string d = dir->path().string();
    std::string frames = "-size 40x30";
    for (int k = 0; k < 16; k++)
        frames += " -dispose background \\( xc:none -fill blue -draw 'rectangle " + std::to_string(2 * k) + ",3 " +
                  std::to_string(2 * k + 9) + ",20' \\)";
    Magick(*dir, frames + " -loop 0 boxes.gif");
    const std::string expected = *dir / "boxes.swf";
    ASSERT_EQ(testutil::Run("cd " + d + " && " + INDEXREEL_BIN + " -j 1 -o " + expected + " boxes.gif", *dir).status,
              0);
    for (int jobs : {1, 7}) {
        SCOPED_TRACE("-j " + std::to_string(jobs));
        std::filesystem::copy_file(*dir / "sprite.gif", *dir / "swapped.gif",
                                   std::filesystem::copy_options::overwrite_existing);
        const std::string movie = *dir / "swapped.swf";
        const std::vector<std::string> argv = {INDEXREEL_BIN, "-v", "2", "-j", std::to_string(jobs), "-o", movie,
                                               "swapped.gif"};
        testutil::RunResult r = RunChangingAfterScan(argv, d, [&] {
            std::filesystem::copy_file(*dir / "boxes.gif", *dir / "swapped.gif",
                                       std::filesystem::copy_options::overwrite_existing);
        });
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Bytes(movie) == Bytes(expected)) << r.err;
    }
}

// Every group holds its files open from when its bounds are found until its
// frames are coded: under a low limit of open files the groups ahead of the
// collector must stay few enough, or files past the limit would be left out.
TEST_F(Jobs, VideoGroupsAheadStayWithinTheOpenFileLimit) {
    const std::string d = dir->path().string();
    const std::string inputs = Inputs("a", 24) + Inputs("a", 24) + Inputs("a", 24) + Inputs("a", 24);
    const std::string one = *dir / "limit1.swf", many = *dir / "limit7.swf";
    testutil::RunResult r1 =
        testutil::Run("cd " + d + " && " + PHOTOREEL_BIN + " -m -j 1 -o " + one + inputs, *dir);
    ASSERT_EQ(r1.status, 0) << r1.err;
    testutil::RunResult r7 = testutil::Run(
        "cd " + d + " && ulimit -n 100 && " + PHOTOREEL_BIN + " -m -v 3 -j 7 -o " + many + inputs, *dir);
    EXPECT_EQ(r7.status, 0) << r7.err;
    EXPECT_EQ(r7.err.find("file open error"), std::string::npos) << r7.err;
    EXPECT_TRUE(Bytes(many) == Bytes(one));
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
