// scanreel and LZMA movies (ZWS): converter movies packed by Python's lzma
// are listed like their plain twins and written back plain or with -Z, which
// Python reads back; damaged and cut ones get the program's messages. The
// other programs that read movies take them too.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testutil::RunResult;
using testutil::ScratchDir;

const std::string kScan = SCANREEL_BIN;
const std::string kZws = ZWS_PY;

RunResult Shell(const std::string& command, const ScratchDir& dir) { return testutil::Run(command, dir); }

// A movie of two frames made by a converter from images ImageMagick makes.
std::string MakeMovie(const ScratchDir& dir, const std::string& program, const std::string& options,
                      const std::string& suffix, const std::string& name) {
    // The name goes into each path, so movies made in the same scratch directory don't overwrite
    // each other. ImageMagick picks the image format from the suffix.
    std::string a = dir / (name + "-a." + suffix), b = dir / (name + "-b." + suffix);
    // Failures here are recorded with EXPECT, not ASSERT: gtest's ASSERT macros return without a
    // value and so can't be used in a function that returns a string.
    EXPECT_EQ(Shell("convert -size 64x48 xc:red -fill blue -draw 'rectangle 8,8 30,40' " + a, dir).status, 0);
    EXPECT_EQ(Shell("convert -size 64x48 xc:green -fill yellow -draw 'rectangle 20,4 60,30' " + b, dir).status, 0);
    std::string movie = dir / (name + ".swf");
    RunResult r = Shell(program + " " + options + " -o " + movie + " " + a + " " + b, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return movie;
}

// Hands back the path it wrote to, so that calls can be nested, an unpack around a pack. The path
// comes back even when Python failed; the failure is only recorded.
std::string Python(const ScratchDir& dir, const std::string& mode, const std::string& from, const std::string& to) {
    RunResult r = Shell("python3 " + kZws + " " + mode + " " + from + " " + to, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return to;
}

// The tag lines of a listing: from the column heads on.
std::string TagLines(const std::string& listing) {
    // What comes before the column heads is cut off, so a plain and a packed movie can be compared
    // although their compression differs. Without heads the result is empty, and two empty results
    // would match, so callers must check for that.
    size_t heads = listing.find("\n    #");
    return heads == std::string::npos ? "" : listing.substr(heads);
}

TEST(ScanreelLzma, PythonsMovieListsAndWritesBackAsItsTwin) {
    ScratchDir dir;
    struct Case {
        std::string program, options, suffix;
    } cases[] = {{PIXELREEL_BIN, "", "png"}, {PHOTOREEL_BIN, "-z", "jpg"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + c.options);
        // The counter gives m0 and m1, which keeps the files of the two cases apart in their
        // common directory.
        const std::string name = "m" + std::to_string(n++);
        const std::string movie = MakeMovie(dir, c.program, c.options, c.suffix, name);
        // The inner call runs first and leaves the .zws file that the rest of the loop reads. The
        // byte comparisons below are made against this round trip through Python, not against the
        // converter's own file.
        const std::string plain = Python(dir, "unpack", Python(dir, "pack", movie, dir / (name + ".zws")),
                                         dir / (name + ".plain.swf"));
        const std::string zws = dir / (name + ".zws");

        RunResult twin = Shell(kScan + " " + movie, dir), listed = Shell(kScan + " " + zws, dir);
        ASSERT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.err, "");
        ASSERT_NE(TagLines(listed.out), "");
        EXPECT_EQ(TagLines(listed.out), TagLines(twin.out));
        EXPECT_NE(listed.out.find("Compression\tlzma\n"), std::string::npos) << listed.out;

        // Written back plain: the twin's bytes.
        const std::string back = dir / (name + ".back.swf");
        RunResult r = Shell(kScan + " " + zws + " -o " + back, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(testutil::ReadFile(back), testutil::ReadFile(plain));

        // With -Z: a ZWS file of version 13 (raised) that Python reads as the
        // same movie, and scanreel too.
        const std::string packed = dir / (name + ".back.zws");
        // The input is already LZMA-compressed, so this covers reading and packing in one run. The
        // long option is used here, the short -Z in the next test.
        r = Shell(kScan + " --lzma " + zws + " -o " + packed, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        Bytes file = testutil::ReadFile(packed);
        ASSERT_GT(file.size(), 17u);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), std::string("ZWS\x0d"));
        Bytes unpacked = testutil::ReadFile(Python(dir, "unpack", packed, dir / (name + ".back.plain.swf")));
        Bytes want = testutil::ReadFile(plain);
        // A difference in length stops the test here, before the contents are compared. The fourth
        // byte, the version, is then the only one allowed to differ from the plain twin.
        ASSERT_EQ(unpacked.size(), want.size());
        want[3] = 13;
        EXPECT_EQ(unpacked, want);
        RunResult again = Shell(kScan + " " + packed, dir);
        EXPECT_EQ(TagLines(again.out), TagLines(twin.out));
    }
}

TEST(ScanreelLzma, DamagedAndCutMoviesGetTheirMessages) {
    ScratchDir dir;
    const std::string movie = MakeMovie(dir, PIXELREEL_BIN, "", "png", "good");
    const Bytes zws = testutil::ReadFile(Python(dir, "pack", movie, dir / "good.zws"));
    Bytes broken = zws;
    // The first 40 bytes stay as they were, so the file is still recognized as ZWS and the failure
    // comes from the decoder.
    for (size_t i = 40; i < broken.size(); i++) broken[i] = 0xff;
    Bytes cut(zws.begin(), zws.begin() + long(zws.size() / 2));
    Bytes lookalike = zws;
    // Turns ZWS into ZWT and leaves all else intact, so the signature alone causes the refusal.
    lookalike[2] = 'T';

    struct Case {
        const char* name;
        Bytes bytes;
        std::string message;  // after the file's path
    } cases[] = {
        {"broken.swf", broken, " is damaged\n"},
        {"cut.swf", cut, " is truncated\n"},
        {"lookalike.swf", lookalike, " is not a SWF movie\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        testutil::WriteFile(path, c.bytes);
        RunResult r = Shell(kScan + " " + path, dir);
        EXPECT_EQ(r.status, 1);
        std::string want = "scanreel: " + path + c.message;
        // The decoder's own line is expected ahead of the program's message.
        if (c.bytes == broken) want = "bitio:lzma_decode: lzma error (9): data is corrupt\n" + want;
        // For the cut movie the first line of the output is dropped and not compared. If there is
        // no newline, npos + 1 wraps to 0 and the whole text is compared.
        if (c.bytes == cut) EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), want);
        else EXPECT_EQ(r.err, want);
        const std::string out = dir / (std::string(c.name) + ".out");
        // Writing must fail like listing does, and must leave no output file behind.
        EXPECT_EQ(Shell(kScan + " -Z " + path + " -o " + out, dir).status, 1);
        EXPECT_FALSE(std::filesystem::exists(out));
    }

    // The movie is a good one, so only the pair of options can cause the error.
    RunResult both = Shell(kScan + " -z -Z " + movie + " -o " + (dir / "both.swf"), dir);
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.err, "scanreel: -z and -Z exclude each other\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "both.swf"));
}

// stillreel renders a ZWS movie as its plain twin; letterreel takes a font
// from one as from the plain movie; clickreel writes its interactive movie
// LZMA-compressed again, the plain one's body.
TEST(ScanreelLzma, OtherReadersTakeItAsItsTwin) {
    ScratchDir dir;
    const std::string movie = MakeMovie(dir, PIXELREEL_BIN, "", "png", "pix");
    const std::string zws = Python(dir, "pack", movie, dir / "pix.zws");
    for (const std::string& m : {movie, zws}) {
        RunResult r = Shell(std::string(STILLREEL_BIN) + " -f 2 " + m + " -o " + m + ".png", dir);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(testutil::ReadFile(zws + ".png"), testutil::ReadFile(movie + ".png"));
    // Two empty pictures would pass the comparison above.
    EXPECT_FALSE(testutil::ReadFile(movie + ".png").empty());

    const std::string click = std::string(CLICKREEL_BIN) + " ";
    ASSERT_EQ(Shell(click + movie + " -o " + (dir / "click.swf"), dir).status, 0);
    RunResult clicked = Shell(click + zws + " -o " + (dir / "click.zws"), dir);
    ASSERT_EQ(clicked.status, 0) << clicked.err;
    Bytes body = testutil::ReadFile(Python(dir, "unpack", dir / "click.zws", dir / "click.plain.swf"));
    Bytes want = testutil::ReadFile(dir / "click.swf");
    ASSERT_GT(body.size(), 8u);
    // Signature and version are left out, since packing may raise the version, as the first test
    // shows. The rest must match to the last byte, length included.
    EXPECT_EQ(Bytes(body.begin() + 4, body.end()), Bytes(want.begin() + 4, want.end()));

    const std::string titles = dir / "titles.swf";
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // The movie made here from a TrueType font becomes the font source for the runs below, which
    // set the same text, so the letters they need are in it.
    ASSERT_EQ(Shell(std::string(LETTERREEL_BIN) + " -F " + font + " -o " + titles + " Ab", dir).status, 0);
    const std::string packed = Python(dir, "pack", titles, dir / "titles.zws");
    for (const std::string& f : {titles, packed}) {
        RunResult r = Shell(std::string(LETTERREEL_BIN) + " -F " + f + " -o " + f + ".again.swf Ab", dir);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // Whole files are compared, headers included: unlike clickreel's, this output doesn't depend
    // on how the input was compressed.
    EXPECT_EQ(testutil::ReadFile(packed + ".again.swf"), testutil::ReadFile(titles + ".again.swf"));
}

}  // namespace
