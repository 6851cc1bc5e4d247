// The seven programs' command lines through their option tables: the usage
// texts against golden copies, long and short forms (and the other ways of
// saying the same thing: aliases, "=" values, "-" and "-o -", "--") giving
// the same run, and the refusals of unknown options.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::RunResult;
using testutil::ScratchDir;

// The paths come from macros set at build time. RunIn looks names up with at(), so a program
// missing here throws instead of running an empty command.
const std::map<std::string, std::string> kBinaries = {
    {"photoreel", PHOTOREEL_BIN}, {"pixelreel", PIXELREEL_BIN}, {"indexreel", INDEXREEL_BIN},
    {"scanreel", SCANREEL_BIN},   {"stillreel", STILLREEL_BIN}, {"clickreel", CLICKREEL_BIN},
    {"letterreel", LETTERREEL_BIN},
};

// Only the letterreel rows of kSame use this font; they are skipped where it is not installed.
const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Runs a program from inside the scratch directory, so the tables can name files without a path.
// args reaches the shell unquoted, which is what makes redirections such as "- < a.jpg" work.
RunResult RunIn(const ScratchDir& dir, const std::string& program, const std::string& args) {
    return testutil::Run("cd " + dir.path().string() + " && " + kBinaries.at(program) + " " + args, dir);
}

// Inputs made once for every test: images by ImageMagick, a movie by
// pixelreel, a file whose name begins with a dash.
class ProgramsTest : public testing::Test {
protected:
    // The order matters: the directory first, then the images, then the movie made from one of
    // them. The directory is static because googletest makes a new fixture object for each test.
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        const std::string d = dir_->path().string();
        // Joined by &&, the commands give a nonzero status as soon as one fails. The "./" keeps cp
        // from reading -dash.jpg as options. That file is a copy of a.jpg, so a kSame row can use
        // it in place of a.jpg and expect the same movie.
        ASSERT_EQ(std::system(("cd " + d +
                               " && convert -size 24x16 gradient:red-blue a.jpg"
                               " && cp a.jpg ./-dash.jpg"
                               " && convert -size 20x12 xc:'#336699' -fill yellow -draw 'rectangle 2,2 9,9' a.png"
                               " && convert -size 10x8 xc:red b.gif"
                               " && convert -delay 10 -size 10x8 xc:red xc:blue xc:green anim.gif")
                                  .c_str()),
                  0);
        // a.png given twice makes two frames, which the check of the frame range relies on.
        ASSERT_EQ(RunIn(*dir_, "pixelreel", "-o m.swf a.png a.png").status, 0);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static ScratchDir* dir_;
};
ScratchDir* ProgramsTest::dir_ = nullptr;

TEST_F(ProgramsTest, UsageTextsAreTheGoldenCopies) {
    for (const auto& [program, binary] : kBinaries) {
        std::string golden = testutil::ReadText(std::string(USAGE_DIR) + "/" + program + ".txt");
        ASSERT_FALSE(golden.empty()) << program;
        // PROGRAM stands where the usage text prints the path the program was started by. Only the
        // first one is replaced, and it has to be there: replace() throws when find() returns
        // npos.
        golden.replace(golden.find("PROGRAM"), 7, binary);
        // No words at all ask for the usage too. In the last form x must be taken as the value of
        // -o before -h is seen.
        for (const char* words : {"", "-h", "-?", "--help", "-o x -h"}) {
            SCOPED_TRACE(program + " " + words);
            RunResult r = testutil::Run(binary + " " + words, *dir_);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, golden);
            EXPECT_EQ(r.err, "");
        }
    }
}

// Command lines that must make the same run: the same status, messages and
// result (the output file when one is written, else standard output).
struct Same {
    const char* program;
    // When a variant leaves no such file, its standard output is compared instead.
    const char* output;  // the file a variant may write
    std::vector<std::string> variants;
};

// Rows set a run that writes the file against runs that send the same bytes to standard output. In
// "-zq50" the flag z is followed by q with its value in the same word. "nothing" is a file that
// does not exist, so the messages show how quiet a run is; in "-v 0 -v5 --quiet" the last setting
// has to win. After "--", "-Hi" and "-" are plain words.
const Same kSame[] = {
    {"photoreel", "o.swf",
     {"-o o.swf -q 50 -r 2 -X 40 -Y 30 -z -v 1 a.jpg", "--output o.swf --quality=50 --rate 2 --width 40 --height=30 --zlib --verbose=1 a.jpg",
      "-zq50 -r2 -X40 -Y 30 -o o.swf a.jpg", "-o - -q 50 -r 2 -X 40 -Y 30 -z a.jpg", "-q 50 -r 2 -X 40 -Y 30 -z - < a.jpg"}},
    {"photoreel", "o.swf", {"-m -o o.swf a.jpg a.jpg", "--mx --output=- a.jpg - < a.jpg", "-mo - a.jpg -- -dash.jpg"}},
    {"photoreel", "o.swf", {"--quiet nothing a.jpg", "-v 0 nothing a.jpg", "-v 0 -v5 --quiet nothing a.jpg"}},
    {"pixelreel", "o.swf",
     {"-X 30 -Y 20 -r 4 -o o.swf a.png", "--width 30 --height 20 --rate=4 --output o.swf a.png",
      "--pixel 30 -Y 20 -r 4 -o - a.png", "--width=30 --height=20 -r 4 - < a.png"}},
    {"pixelreel", "o.swf", {"-q nothing a.png", "--quiet nothing a.png", "-v 0 nothing a.png"}},
    {"pixelreel", "o.swf", {"-C a.png", "--cgi - < a.png", "-Co - a.png"}},
    {"indexreel", "o.swf",
     {"-X 30 -Y 20 -d -o o.swf anim.gif", "--width 30 --height=20 --delays -o - anim.gif",
      "--pixel=30 -Y20 -d - < anim.gif", "-dX 30 -Y 20 -- anim.gif"}},
    {"indexreel", "o.swf", {"-q nothing b.gif", "--quiet nothing b.gif", "-v 0 nothing b.gif"}},
    {"scanreel", "o.swf", {"m.swf", "- < m.swf", "-- m.swf"}},
    {"scanreel", "o.swf", {"-z -o o.swf m.swf", "--zlib --output=- m.swf", "-zo - - < m.swf"}},
    {"scanreel", "o.swf", {"-x 2 m.swf", "--hex=2 - < m.swf"}},
    {"stillreel", "f.png", {"-s 2 -a -o f.png m.swf", "--scale 2 --antialias --output=- m.swf", "-as2 -o - - < m.swf"}},
    {"clickreel", "o.swf",
     {"-c 112233 -l -o o.swf m.swf", "--colour 112233 --loop -o - m.swf", "--color=112233 -lo - - < m.swf"}},
    {"letterreel", "o.swf",
     {std::string("-F ") + kFont + " -c FF0000 -X 200 -o o.swf Hi", std::string("--font ") + kFont +
                                                                       " --colour FF0000 --width 200 --output=- Hi",
      std::string("--font=") + kFont + " --color=FF0000 -X200 -o - Hi",
      std::string("-F - -c FF0000 -X 200 -o - Hi < ") + kFont}},
    {"letterreel", "o.swf",
     {std::string("-F ") + kFont + " -o - -- -Hi -", std::string("-o - -F ") + kFont + " -- -Hi -",
      std::string("--output - --font ") + kFont + " -- -Hi -"}},
};

TEST_F(ProgramsTest, EveryWayOfSayingItMakesTheSameRun) {
    for (const Same& c : kSame) {
        if (std::string(c.program) == "letterreel" && !std::filesystem::exists(kFont)) continue;
        RunResult first;
        std::vector<unsigned char> firstResult;
        for (size_t i = 0; i < c.variants.size(); ++i) {
            SCOPED_TRACE(std::string(c.program) + " " + c.variants[i]);
            const std::string file = *dir_ / c.output;
            // A file left by the previous variant would otherwise be taken for the result of one
            // that writes to standard output.
            std::filesystem::remove(file);
            RunResult r = RunIn(*dir_, c.program, c.variants[i]);
            std::vector<unsigned char> result = std::filesystem::exists(file)
                                                    ? testutil::ReadFile(file)
                                                    : std::vector<unsigned char>(r.out.begin(), r.out.end());
            // The reference run must succeed and give more than 20 bytes, or variants that all
            // fail alike would pass.
            if (i == 0) {
                first = r;
                firstResult = result;
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_GT(result.size(), 20u);
                continue;
            }
            EXPECT_EQ(r.status, first.status);
            EXPECT_EQ(r.err, first.err);
            // Compared as a bool, so a mismatch prints the two sizes and not every byte.
            EXPECT_TRUE(result == firstResult) << result.size() << " bytes against " << firstResult.size();
        }
        std::filesystem::remove(*dir_ / c.output);
    }
}

// What some of those runs must be besides being alike.
TEST_F(ProgramsTest, StandardStreamsAndQuietRuns) {
    // A movie made from standard input read back from standard input.
    RunResult r = testutil::Run("cd " + dir_->path().string() + " && " + kBinaries.at("photoreel") +
                                    " - -o - < a.jpg | " + kBinaries.at("scanreel") + " -",
                                *dir_);
    // The shell reports the status of the last program in a pipeline, here scanreel. The tag in
    // its listing shows that the movie came through.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("DEFINEBITSJPEG2"), std::string::npos) << r.out;
    r = testutil::Run("cd " + dir_->path().string() + " && " + kBinaries.at("indexreel") + " -o - - < anim.gif | " +
                          kBinaries.at("clickreel") + " -o - - | " + kBinaries.at("scanreel") + " -",
                      *dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("DEFINEBUTTON2"), std::string::npos) << r.out;

    // A range of frames on standard output: the PNGs one after another.
    r = RunIn(*dir_, "stillreel", "-f all -o - m.swf");
    EXPECT_EQ(r.status, 0) << r.err;
    // The eight bytes a PNG file starts with. None is zero, so the string made from the literal
    // keeps them all.
    const std::string signature = "\x89PNG\r\n\x1a\n";
    EXPECT_EQ(r.out.rfind(signature, 0), 0u);
    // Searching from 1 passes over the first signature, so a match means a second image.
    EXPECT_NE(r.out.find(signature, 1), std::string::npos) << "one PNG for each of the two frames";

    // Quiet runs print nothing where the default run warns.
    EXPECT_EQ(RunIn(*dir_, "pixelreel", "nothing a.png").err,
              "Couldn't open nothing!\nError opening input file: nothing\n");
    EXPECT_EQ(RunIn(*dir_, "pixelreel", "--quiet nothing a.png").err, "Couldn't open nothing!\n");

    // Messages name standard input as such.
    r = RunIn(*dir_, "scanreel", "- < a.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "scanreel: (standard input) is not a SWF movie\n");
}

struct Refusal {
    const char* program;
    const char* args;
    // The beginning of the expected error text; empty means nothing may be printed there.
    const char* err;
};

TEST_F(ProgramsTest, UnknownOptionsAndFileWordsAfterTheDashes) {
    // An option one program takes may be refused by another: indexreel knows -d and --delays,
    // pixelreel does not. "-v 0" before "-k" silences the message, but the status is still 1.
    // After "--", "-k" is a file name and the failure is about opening it.
    const Refusal cases[] = {
        {"photoreel", "-k a.jpg", "Unknown option: -k\n"},
        {"photoreel", "--pixel 3 a.jpg", "Unknown option: --pixel\n"},
        {"photoreel", "-v 0 -k a.jpg", ""},
        {"pixelreel", "-k a.png", "Unknown option: -k\n"},
        {"pixelreel", "-d a.png", "Unknown option: -d\n"},
        {"pixelreel", "--delays a.png", "Unknown option: --delays\n"},
        {"pixelreel", "-- -k", "Couldn't open -k!\n"},
        {"indexreel", "--colour 1 b.gif", "Unknown option: --colour\n"},
        {"scanreel", "-k m.swf", "Unknown option: -k\n"},
        {"scanreel", "-- -q", "scanreel: Couldn't open -q\n"},
        {"stillreel", "--nope m.swf", "Unknown option: --nope\n"},
        {"clickreel", "-k m.swf", "Unknown option: -k\n"},
        {"letterreel", "-k Hi", "letterreel: Unknown option: -k\n"},
        {"letterreel", "-F", "letterreel: -F needs a value\n"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args);
        RunResult r = RunIn(*dir_, c.program, c.args);
        EXPECT_EQ(r.status, 1);
        // Only the beginning is compared, so a program may print more after the message.
        EXPECT_EQ(r.err.substr(0, std::string(c.err).size()), c.err);
        // An empty beginning matches any text, so silence needs its own check.
        if (!*c.err) {
            EXPECT_EQ(r.err, "");
        }
    }
}

}  // namespace
