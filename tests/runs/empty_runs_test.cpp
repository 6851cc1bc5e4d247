// Runs of the converters in which some or all input files cannot be used:
// a run that makes no frame fails and leaves no movie behind, one that makes
// some goes on and says which files it left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using testutil::RunResult;
using testutil::ScratchDir;

// Runs the three converters through a shell on missing, garbage and cut inputs, and compares exit
// status, the exact error text and what is left at the output path. Each test makes its own
// scratch directory, fills it through MakeInputs and then walks a table of cases, which share
// those inputs. Shell changes into the directory first, so arguments, redirections and expected
// messages use bare file names.
RunResult Shell(const ScratchDir& dir, const std::string& command) {
    return testutil::Run("cd " + dir.path().string() + " && " + command, dir);
}

// Good and broken inputs of each kind: a.*, garbage (bad.*) and files cut
// short after their header (cut.*), which pass the scan and fail when their
// frame is made (PNG) or when they are read (JPEG, GIF).
void MakeInputs(const ScratchDir& dir) {
    // gtest's fatal assertions compile only in a function returning void, so this helper must keep
    // that return type.
    ASSERT_TRUE(testutil::HaveTool("convert")) << "ImageMagick's convert makes the test images";
    for (const char* ext : {"jpg", "png", "gif"}) {
        const std::string a = std::string("a.") + ext;
        ASSERT_EQ(Shell(dir, "convert -size 20x10 gradient:red-blue " + a).status, 0);
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // converter runs. Its first letters, "ga", are the 0x67 0x61 in the JPEG messages.
        std::ofstream(dir / (std::string("bad.") + ext)) << "garbage\n";
        // A PNG's signature and IHDR chunk take 33 bytes, so 60 keeps the header and cuts what
        // follows. A GIF's header and screen descriptor take 13, so 30 ends beyond them.
        const std::string cut = std::string(ext) == "gif" ? "30" : std::string(ext) == "png" ? "60" : "200";
        ASSERT_EQ(Shell(dir, "head -c " + cut + " " + a + " > cut." + ext).status, 0);
    }
}

TEST(EmptyRuns, NoFrameMeansFailureAndNoMovie) {
    ScratchDir dir;
    MakeInputs(dir);
    // Also expected for a.jpg with cut.jpg under -m: there one cut file fails the whole run, good
    // neighbour or not.
    const std::string jpegCut =
        "Premature end of JPEG file\nInvalid JPEG file structure: missing SOS marker\n"
        "Unable to read input file: cut.jpg\n";
    // Follows when files passed the scan but no frame came of them; if the scan itself leaves
    // nothing, the "No png files found" message is expected instead.
    const std::string none = "No input file could be converted, no movie written\n";
    struct Case {
        std::string program, args, err;
    };
    const Case cases[] = {
        {PHOTOREEL_BIN, "missing.jpg", "Unable to open input file: missing.jpg\nNo jpeg files found in arguments\n"},
        {PHOTOREEL_BIN, "-v 0 -m missing", "No jpeg files found in arguments\n"},
        {PHOTOREEL_BIN, "-z -j 2 missing.jpg", "Unable to open input file: missing.jpg\nNo jpeg files found in arguments\n"},
        {PHOTOREEL_BIN, "bad.jpg", "Not a JPEG file: starts with 0x67 0x61\nUnable to read input file: bad.jpg\n"},
        {PHOTOREEL_BIN, "cut.jpg", jpegCut},
        {PHOTOREEL_BIN, "- < bad.jpg",
         "Not a JPEG file: starts with 0x67 0x61\nUnable to read input file: (standard input)\n"},
        {PHOTOREEL_BIN, "-m -j 2 a.jpg cut.jpg", jpegCut},
        {PIXELREEL_BIN, "missing.png",
         "Couldn't open missing.png!\nError opening input file: missing.png\nNo png files found in arguments\n"},
        {PIXELREEL_BIN, "cut.png", "cut.png is truncated!\n" + none},
        {PIXELREEL_BIN, "-j 3 cut.png cut.png", "cut.png is truncated!\ncut.png is truncated!\n" + none},
        {PIXELREEL_BIN, "-z -v 0 cut.png", "cut.png is truncated!\n" + none},
        {INDEXREEL_BIN, "bad.gif", "bad.gif is not a GIF file!\nError opening input file: bad.gif\nNo gif files found in arguments\n"},
        {INDEXREEL_BIN, "-j 2 cut.gif",
         "cut.gif is not a GIF file!\nError opening input file: cut.gif\n"
         "No gif files found in arguments\n"},
    };
    for (const Case& c : cases) {
        // An output file from before stays as it was.
        std::ofstream(dir / "old.swf") << "old";
        RunResult r = Shell(dir, c.program + " -o old.swf " + c.args);
        EXPECT_EQ(r.status, 1) << c.program << " " << c.args;
        EXPECT_EQ(r.err, c.err) << c.program << " " << c.args;
        // Three bytes is the length of "old", rewritten before each case.
        EXPECT_EQ(fs::file_size(dir / "old.swf"), 3u) << c.program << " " << c.args;
        r = Shell(dir, c.program + " -o new.swf " + c.args);
        EXPECT_FALSE(fs::exists(dir / "new.swf")) << c.program << " " << c.args;
    }
}

TEST(EmptyRuns, SomeFramesMeanSuccessNamingTheFilesLeftOut) {
    ScratchDir dir;
    MakeInputs(dir);
    struct Case {
        std::string program, args, err;
    };
    // Messages come in order of stage, not of argument: bad.png is named last but reported first,
    // because the scan rejects it before cut.png fails at its frame.
    const Case cases[] = {
        {PHOTOREEL_BIN, "missing.jpg a.jpg", "Unable to open input file: missing.jpg\n"},
        {PHOTOREEL_BIN, "-j 2 -m missing a", "Unable to open input file: missing\n"},
        {PIXELREEL_BIN, "cut.png a.png bad.png",
         "bad.png is not a PNG file!\nError opening input file: bad.png\ncut.png is truncated!\n"},
        {PIXELREEL_BIN, "-j 2 -z cut.png a.png", "cut.png is truncated!\n"},
        {INDEXREEL_BIN, "cut.gif a.gif",
         "cut.gif is not a GIF file!\nError opening input file: cut.gif\n"},
    };
    for (const Case& c : cases) {
        // Without this, the movie of the previous case would satisfy the existence check below.
        fs::remove(dir / "m.swf");
        RunResult r = Shell(dir, c.program + " -o m.swf " + c.args);
        EXPECT_EQ(r.status, 0) << c.program << " " << c.args;
        EXPECT_EQ(r.err, c.err) << c.program << " " << c.args;
        // The existence test must come first, as file_size throws for a missing file.
        EXPECT_TRUE(fs::exists(dir / "m.swf") && fs::file_size(dir / "m.swf") > 40) << c.program << " " << c.args;
    }
}

}  // namespace
