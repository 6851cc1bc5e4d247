// pixelreel as a program: options, messages, exit statuses, the tags of each
// frame, the output rules, CGI behind a real web server, and lossless
// round trips checked against ImageMagick and ffmpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include <tagwright/mem.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/movie.h>
#include "cgiserver.h"
#include "pngwriter.h"
#include <tagwright/records.h>
#include "swfwalk.h"
#include "tagholder.h"
#include <tagwright/tag.h>
#include "testutil.h"


namespace {

using pngw::Bytes;
using testutil::RunResult;
using testutil::ScratchDir;

// The path goes unquoted into shell commands that first change directory, and the usage test
// expects the program to print it back unchanged as its name.
const std::string kBin = PIXELREEL_BIN;

// Gives each test a scratch folder of its own, since the test framework builds a new fixture
// object per test. Png writes an input, Reel runs the program inside the folder, and Movie parses
// what it left there. File names are relative to that folder throughout.
class PixelreelTest : public testing::Test {
protected:
    RunResult Reel(const std::string& args) { return testutil::Run("cd " + dir.path().string() + " && " + kBin + " " + args, dir); }
    void Png(const std::string& name, int w, int h, int colour = 6) {
        pngw::Image im;
        im.w = w, im.h = h, im.colour = colour;
        // One flat value, 200, for every sample. For RGBA the alpha is then raised to 255, so
        // these images are opaque and their frames carry tag 20, not 36.
        im.samples.assign(size_t(w) * h * pngw::Channels(colour), 200);
        if (colour == 6)
            for (size_t i = 3; i < im.samples.size(); i += 4) im.samples[i] = 255;
        testutil::WriteFile(dir / name, pngw::Encode(im));
    }
    // Parsing does not stop a test by itself: callers check ok before they rely on the tags.
    swfw::Movie Movie(const std::string& name) { return swfw::Parse(testutil::ReadFile(dir / name)); }
    ScratchDir dir;
};

std::vector<int> Ids(const swfw::Movie& m) {
    std::vector<int> ids;
    for (auto& t : m.tags) ids.push_back(t.id);
    return ids;
}

// Movie fields are stored low byte first: the bytes 50, 0 give 50. The caller makes sure that two
// bytes exist at the offset.
uint16_t U16(const Bytes& d, size_t at = 0) { return uint16_t(d[at] | d[at + 1] << 8); }

// Translation of a PLACEOBJECT2 body (read with the library's field readers).
void PlacedAt(const Bytes& body, int* id, int* depth, int* tx, int* ty) {
    // The body is copied into a tag of its own so that the library's readers can walk it. The
    // fields have to be read in stored order: flags, depth, then the id and the matrix where their
    // flags say so.
    testutil::OwnedTag t(ST_PLACEOBJECT2);
    SetBlock(&t, body.data(), int(body.size()));
    int flags = GetU8(&t);
    *depth = GetU16(&t);
    *id = (flags & 2) ? GetU16(&t) : -1;
    // Starts at zero, so a placement without a matrix reports a translation of 0, 0. A missing id
    // is reported as -1.
    Matrix m{};
    if (flags & 4) swf_GetMatrix(&t, &m);
    *tx = m.tx, *ty = m.ty;
}

// This is a printf format whose %s takes the program's name; a literal percent sign added here
// would have to be doubled.
const char kUsage[] =
    "\nUsage: %s [-X width] [-Y height] [-o file.swf] [-r rate] file1.png [file2.png...]\n\n"
    "-r , --rate <framerate>        Set movie framerate (frames per second)\n"
    "-o , --output <filename>       Set name for SWF output file.\n"
    "-z , --zlib <zlib>             Enable Flash 6 (MX) Zlib Compression\n"
    "-X , --pixel <width>           Force movie width to <width> (default: autodetect)\n"
    "     --width <width>           Same as -X\n"
    "-Y , --pixel <height>          Force movie height to <height> (default: autodetect)\n"
    "     --height <height>         Same as -Y\n"
    "-v , --verbose <level>         Set verbose level (0=quiet, 1=default, 2=debug)\n"
    "-C , --cgi                     For use as CGI- prepend http header, write to stdout\n"
    "-V , --version                 Print version information and exit\n"
    "-j , --jobs <jobs>             Convert with <jobs> threads (default: one per processor)\n"
    "-P , --max-pixels <pixels>     Refuse images of more than <pixels> pixels (default: 134217728, 0: no limit)\n"
    "-q , --quiet                   Quiet, the same as -v 0 (no progress, file or option messages)\n\n";

TEST_F(PixelreelTest, UsageVersionAndOptionErrors) {
    RunResult r = Reel("");
    EXPECT_EQ(r.status, 1);
    // The buffer must hold the text with the program's path filled in; snprintf would cut a longer
    // one and the comparison would fail.
    char usage[2048];
    snprintf(usage, sizeof usage, kUsage, kBin.c_str());
    EXPECT_EQ(r.out, usage);
    r = Reel("-V");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "pixelreel - part of mottlekit 0.6.3\n");

    Png("a.png", 2, 2);
    const char* rateMsg = "Error: You must specify a valid framerate between 1/256 and 255.\n";
    const char* widthMsg = "Error: You must specify a valid movie width between 1 and 65535.\n";
    const char* heightMsg = "Error: You must specify a valid movie height between 1 and 65535.\n";
    // Each case must exit with 1, print just the given text on standard error and nothing on
    // standard output. The rate 0.0039 is refused because 0.0039 * 256 is just under 1, the
    // smallest rate a movie can store. 4294967396 is 2^32 + 100, which 32 bits would turn into a
    // valid 100.
    struct Case {
        std::string args, err;
    } cases[] = {
        {"-k 5 a.png", "Unknown option: -k\n"},
        {"-d a.png", "Unknown option: -d\n"},  // indexreel's option only
        {"--delays a.png", "Unknown option: --delays\n"},
        {"-r 256 a.png", rateMsg},
        {"-r 0 a.png", rateMsg},
        {"-r abc a.png", rateMsg},
        {"-r 0.0039 a.png", rateMsg},
        {"-v 0 -r 0 a.png", ""},
        {"-v 0 -k a.png", ""},
        {"-o x.swf", "No png files found in arguments\n"},
        // Stage sizes that went into the header negative or wrapped.
        {"-X -5 a.png", widthMsg},
        {"-X 3000000000 a.png", widthMsg},
        {"--pixel 65536 a.png", widthMsg},
        {"-Y -1 a.png", heightMsg},
        {"-v 0 -Y 4294967396 a.png", ""},
        {"-o a.png a.png", "Output file a.png is one of the input files.\n"},
        {"-o ./a.png a", "Output file ./a.png is one of the input files.\n"},
        {"-C a.png >> a.png", "Output file (standard output) is one of the input files.\n"},
    };
    // Kept because the last cases name the input as the output: a refusal must come before the
    // file is touched.
    const Bytes original = testutil::ReadFile(dir / "a.png");
    for (const Case& c : cases) {
        r = Reel(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
    EXPECT_EQ(testutil::ReadFile(dir / "a.png"), original);
    // The largest stage, and 0, which leaves the size to the images.
    r = Reel("-X 65535 -Y 65535 -o m.swf a.png");
    ASSERT_EQ(r.status, 0) << r.err;
    // The header holds twips, 20 to a pixel, so the largest stage is 1310700 on each side.
    EXPECT_EQ(Movie("m.swf").xmax, 65535 * 20);
    EXPECT_EQ(Movie("m.swf").ymax, 65535 * 20);
    ASSERT_EQ(Reel("-X 0 -Y 0 -o m.swf a.png").status, 0);
    // With 0 for both sizes the 2-pixel image decides: 2 * 20 = 40.
    EXPECT_EQ(Movie("m.swf").xmax, 40);
}

TEST_F(PixelreelTest, FramesStageAndPlacement) {
    // The widest and the tallest image are different files, so the stage must take each side from
    // its own maximum: 100 * 20 = 2000 and 120 * 20 = 2400.
    Png("a.png", 100, 50);
    Png("b.png", 80, 120, 2);
    Png("c.png", 10, 10);
    RunResult r = Reel("-o m.swf -r 0.5 a.png b.png c.png");
    ASSERT_EQ(r.status, 0) << r.err;
    swfw::Movie m = Movie("m.swf");
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.signature, "FWS");
    EXPECT_EQ(m.version, 4);
    // Rates are stored in 256ths, so 0.5 becomes 128.
    EXPECT_EQ(m.rate, 128);
    EXPECT_EQ(m.frames, 3);
    EXPECT_EQ(m.xmax, 2000);
    EXPECT_EQ(m.ymax, 2400);
    // Two tags for the movie as a whole, five for each frame (bitmap, shape, removal, placement,
    // show) and the end tag.
    const std::vector<int> want = {777, 9, 20, 32, 28, 26, 1, 20, 32, 28, 26, 1, 20, 32, 28, 26, 1, 0};
    ASSERT_EQ(Ids(m), want);
    // Half of the space left on the 2000 x 2400 stage. For a.png that is (2400 - 50 * 20) / 2 =
    // 700 downwards; for c.png it is (2000 - 200) / 2 = 900 and (2400 - 200) / 2 = 1100.
    const int offsets[3][2] = {{0, 700}, {200, 0}, {900, 1100}};
    for (int i = 0; i < 3; i++) {
        // Skips the two leading tags and five for each earlier frame, so frame 1 starts at tag 7.
        const auto* f = &m.tags[2 + 5 * i];
        EXPECT_EQ(U16(f[0].data), 2 * i + 1);       // bitmap id
        EXPECT_EQ(U16(f[1].data), 2 * i + 2);       // shape id
        EXPECT_EQ(f[2].data, (Bytes{50, 0}));       // REMOVEOBJECT2 of depth 50, first frame too
        int id, depth, tx, ty;
        PlacedAt(f[3].data, &id, &depth, &tx, &ty);
        EXPECT_EQ(id, 2 * i + 2);
        EXPECT_EQ(depth, 50);
        EXPECT_EQ(tx, offsets[i][0]) << "frame " << i;
        EXPECT_EQ(ty, offsets[i][1]) << "frame " << i;
    }

    // Forced sizes; the long name "pixel" only reaches the width.
    ASSERT_EQ(Reel("-o f.swf -X 50 a.png").status, 0);
    m = Movie("f.swf");
    int id, depth, tx, ty;
    PlacedAt(m.tags[5].data, &id, &depth, &tx, &ty);
    // An image wider than the forced stage is centred as well, so it sticks out on both sides: (50
    // - 100) * 20 / 2 = -500.
    EXPECT_EQ(tx, -500);
    ASSERT_EQ(Reel("-o p.swf --pixel 300 -r 255.9 -z a.png").status, 0);
    m = Movie("p.swf");
    EXPECT_EQ(m.signature, "CWS");
    EXPECT_EQ(m.version, 6);
    EXPECT_EQ(m.xmax, 6000);
    EXPECT_EQ(m.ymax, 1000);
    // 255.9 * 256 is 65510.4, of which the whole part is kept.
    EXPECT_EQ(m.rate, 65510);

    // The other long names of the table.
    r = Reel("--rate=2 --output=l.swf --zlib --verbose 0 a.png");
    ASSERT_EQ(r.status, 0) << r.err;
    m = Movie("l.swf");
    EXPECT_EQ(m.rate, 512);
    EXPECT_EQ(m.signature, "CWS");
    EXPECT_EQ(Reel("--version").out, "pixelreel - part of mottlekit 0.6.3\n");
    r = Reel("--cgi a.png");
    // The HTTP header has to be the very first thing on standard output, hence position 0 and not
    // just a match somewhere.
    EXPECT_EQ(r.out.find("Content-type: application/x-shockwave-flash\n"), 0u);
}

TEST_F(PixelreelTest, InputLookupAndSkippedFiles) {
    // Two spellings of the suffix with different sizes show which one the lookup takes: a stage of
    // 3 * 20 = 60 twips means photo.PNG.
    Png("photo.PNG", 3, 3);
    Png("photo.Png", 4, 4);
    testutil::WriteFile(dir / "x.txt", {'h', 'i'});
    RunResult r = Reel("-v 3 -o m.swf photo nope x.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    // Inputs are checked while the command line is read, so these messages come before the
    // processing line, and the one file that is left becomes number 000.
    EXPECT_EQ(r.err,
              "Couldn't open nope!\nError opening input file: nope\n"
              "x.txt is not a PNG file!\nError opening input file: x.txt\n"
              "Processing 1 file(s)...\n[000] photo.PNG\n");
    EXPECT_EQ(Movie("m.swf").xmax, 60);

    r = Reel("-v 0 nope");
    EXPECT_EQ(r.status, 1);
    // Even with "-v 0" these two lines are printed, unlike the option errors.
    EXPECT_EQ(r.err, "Couldn't open nope!\nNo png files found in arguments\n");

    // A file that passes the scan but does not decode leaves no tags; the
    // next file keeps its own ids.
    Png("a.png", 2, 2);
    pngw::Image im;
    im.w = 2, im.h = 2, im.colour = 2, im.samples.assign(12, 1);
    auto chunks = pngw::Chunks(im);
    // For an RGB image the second chunk is IDAT. Without it the header still satisfies the scan,
    // and the failure comes up when the frame is built.
    chunks.erase(chunks.begin() + 1);
    testutil::WriteFile(dir / "noidat.png", pngw::Serialise(chunks));
    r = Reel("-o s.swf a.png noidat.png a.png");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Couldn't uncompress noidat.png!\n");
    swfw::Movie m = Movie("s.swf");
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(Ids(m), (std::vector<int>{777, 9, 20, 32, 28, 26, 1, 20, 32, 28, 26, 1, 0}));
    // Inputs keep their index although the middle one gives no frame: index 2 has bitmap 2 * 2 + 1
    // = 5.
    EXPECT_EQ(U16(m.tags[7].data), 5);
}

TEST_F(PixelreelTest, UnsupportedImagesEndTheRun) {
    Png("a.png", 2, 2);
    // These files hold nothing but IHDR and IEND, so the refusal must come from the header alone.
    // The numbers in each message are the depth and colour type, or the method, that the IHDR
    // carries.
    struct Case {
        const char* name;
        std::vector<pngw::Chunk> chunks;
        std::string err;
    } cases[] = {
        {"c5.png", {{"IHDR", pngw::Ihdr(2, 2, 8, 5)}}, "Image mode 5 not supported!\n"},
        {"c7.png", {{"IHDR", pngw::Ihdr(2, 2, 8, 7)}}, "Image mode 7 not supported!\n"},
        {"rgb4.png", {{"IHDR", pngw::Ihdr(2, 2, 4, 2)}}, "Bpp 4 in mode 2 not supported!\n"},
        {"ga2.png", {{"IHDR", pngw::Ihdr(2, 2, 2, 4)}}, "Bpp 2 in mode 4 not supported!\n"},
        {"pal16.png", {{"IHDR", pngw::Ihdr(2, 2, 16, 3)}}, "Bpp 16 in mode 3 not supported!\n"},
        {"grey3.png", {{"IHDR", pngw::Ihdr(2, 2, 3, 0)}}, "Bpp 3 in mode 0 not supported!\n"},
        {"comp.png", {{"IHDR", pngw::Ihdr(2, 2, 8, 2, 1)}}, "Compression mode 1 not supported!\n"},
        {"filt.png", {{"IHDR", pngw::Ihdr(2, 2, 8, 2, 0, 1)}}, "Filter mode 1 not supported!\n"},
        {"lace.png", {{"IHDR", pngw::Ihdr(2, 2, 8, 2, 0, 0, 2)}}, "Interlace mode 2 not supported!\n"},
        {"short.png", {{"IHDR", Bytes(12, 1)}}, "The IHDR of short.png is 12 bytes long, not 13!\n"},
    };
    for (const Case& c : cases) {
        auto chunks = c.chunks;
        chunks.push_back({"IEND", {}});
        testutil::WriteFile(dir / c.name, pngw::Serialise(chunks));
        // Good files stand on both sides of the refused one. Here the run has to end, unlike with
        // the files that are merely skipped.
        RunResult r = Reel(std::string("-o m.swf a.png ") + c.name + " a.png");
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
    // From standard input the message names it, not the copy read from.
    RunResult piped = testutil::Run("cd " + dir.path().string() + " && " + kBin + " -o m.swf -", dir,
                                    dir / "short.png");
    // This run reads short.png, which the last round of the loop above wrote; moving or renaming
    // that case breaks it.
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "The IHDR of (standard input) is 12 bytes long, not 13!\n");
    // A palette image without PLTE passes the scan and ends the run when its
    // frame is built.
    pngw::Image im;
    // The two samples are palette indices, but no palette is set.
    im.w = 2, im.h = 1, im.colour = 3, im.samples = {0, 0};
    testutil::WriteFile(dir / "nopal.png", pngw::Encode(im));
    RunResult r = Reel("-o m.swf a.png nopal.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: No palette found!\n");
    // Image data that does not inflate is reported first, as for any image:
    // that frame is left out and the run goes on.
    auto chunks = pngw::Chunks(im);
    // The palette is still missing. That the run now goes on shows that the image data is unpacked
    // before the palette is asked for.
    for (auto& c : chunks)
        if (c.type == "IDAT") c.data = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0x00, 0x11};
    testutil::WriteFile(dir / "nopal.png", pngw::Serialise(chunks));
    r = Reel("-o m.swf a.png nopal.png");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Couldn't uncompress nopal.png!\n");
    EXPECT_EQ(Movie("m.swf").frames, 1);
}

TEST_F(PixelreelTest, TracesAtVerbosityTwo) {
    pngw::Image im;
    // Two palette colours but a single tRNS entry, which accounts for the lengths 6 and 1 and for
    // the "1 alpha colors" in the traces below.
    im.w = 3, im.h = 2, im.colour = 3, im.plte = {1, 2, 3, 4, 5, 6}, im.trns = {7}, im.samples = {0, 1, 0, 1, 0, 1};
    testutil::WriteFile(dir / "p.png", pngw::Encode(im));
    RunResult r = Reel("-v 2 -o m.swf p.png");
    ASSERT_EQ(r.status, 0) << r.err;
    // Stops before the length of the IDAT chunk, since that depends on how well the data
    // compressed.
    const std::string header =
        "IHDR 13\nimage mode:3\nbpp: 8\ncompression: 0\nfilter: 0\ninterlace: 0\n3x2 8 3 0 0 0\n"
        "PLTE 6\ntRNS 1\nIDAT ";
    // Once while scanning, once while decoding, which adds the palette lines.
    EXPECT_EQ(r.out.find(header), 0u) << r.out;
    EXPECT_NE(r.out.find("IEND 0\n" + header), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("IEND 0\n2 colors in palette\nfound 1 alpha colors\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "Processing 1 file(s)...\n");

    // The traces never mix with the movie: when it goes to standard output
    // (redirected without -o, or CGI) they go to standard error, else they
    // stay on standard output. A -C or -o after the file names still counts
    // for the traces of the scan, which wait for the whole command line.
    const std::string traces = r.out;  // the scan's, then the frame's
    const Bytes file = testutil::ReadFile(dir / "m.swf");
    // Held as a string so that header, movie and traces can be joined and compared with captured
    // output; the movie's zero bytes survive because the length comes from the iterators.
    const std::string movie(file.begin(), file.end());
    // Content-Length is the size of the movie alone, without this header.
    const std::string http = "Content-type: application/x-shockwave-flash\nAccept-Ranges: bytes\nContent-Length: " +
                             std::to_string(movie.size()) + "\nExpires: Thu, 13 Apr 2000 23:59:59 GMT\n\n";
    const std::string processing = "Processing 1 file(s)...\n";
    // Where the movie goes to standard output, the traces must follow the processing line on
    // standard error. With a file name they stay on standard output, even if that name comes last
    // on the command line.
    struct Case {
        std::string args, out, err;
    } cases[] = {
        {"-v 2 p.png", movie, processing + traces},
        {"-v 2 -C p.png", http + movie, processing + traces},
        {"-v 2 p.png -C", http + movie, processing + traces},
        {"-v 2 -o x.swf -C p.png", http + movie, processing + traces},
        {"-v 2 p.png -o late.swf", traces, processing},
        {"-v 2 -z -o z.swf p.png", traces, processing},
    };
    for (const Case& c : cases) {
        r = Reel(c.args);
        EXPECT_EQ(r.status, 0) << c.args;
        // Compared inside EXPECT_TRUE so that a failure prints the size and not the binary movie.
        EXPECT_TRUE(r.out == c.out) << c.args << ": standard output of " << r.out.size() << " bytes";
        EXPECT_EQ(r.err, c.err) << c.args;
    }
    // The place of an option on the command line must not change the movie either.
    EXPECT_EQ(testutil::ReadFile(dir / "late.swf"), file);

    // An exit during the command line still lets the held traces out, where
    // the options read so far send them.
    testutil::WriteFile(dir / "ga.png", pngw::Serialise({{"IHDR", pngw::Ihdr(2, 2, 8, 5)}, {"IEND", {}}}));
    // Cuts off the part of the scan: "IEND 0" and its line end are 7 characters, so the substring
    // ends just behind the first of them.
    const std::string scan = traces.substr(0, traces.find("IEND 0\n") + 7);
    // The scan of the refused file breaks off at the colour type, so its trace lacks the summary
    // line with the image size that a good file gets.
    const std::string refused = "IHDR 13\nimage mode:5\nbpp: 8\ncompression: 0\nfilter: 0\ninterlace: 0\n";
    const std::string message = "Image mode 5 not supported!\n";
    r = Reel("-v 2 -o m.swf p.png ga.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, scan + refused);
    EXPECT_EQ(r.err, message);
    r = Reel("-v 2 p.png ga.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The error message comes out first because the traces are held back until the program exits.
    EXPECT_EQ(r.err, message + scan + refused);
}

// A file that stops right after its IDAT (no IEND) gives its frame, the same
// bitmap as the whole file; one cut inside its IDAT data reports that it
// cannot be uncompressed and leaves no frame; the run goes on.
TEST_F(PixelreelTest, FilesThatEndEarly) {
    pngw::Image im;
    im.w = 3, im.h = 2, im.colour = 6;
    // The 24 samples are 3 * 2 pixels of four channels with values from 0 to 230. No alpha reaches
    // 255, which is why the frames below use tag 36.
    for (int i = 0; i < 24; i++) im.samples.push_back(uint16_t(i * 10));
    const Bytes whole = pngw::Encode(im);
    testutil::WriteFile(dir / "whole.png", whole);
    // An IEND chunk is 12 bytes, made of length, type and checksum without data, so this cut falls
    // exactly behind the IDAT chunk.
    testutil::WriteFile(dir / "noiend.png", Bytes(whole.begin(), whole.end() - 12));
    // Seven more bytes remove the checksum of the IDAT chunk, which is 4 bytes, and the last 3
    // bytes of its data.
    testutil::WriteFile(dir / "cut.png", Bytes(whole.begin(), whole.end() - 12 - 7));
    RunResult r = Reel("-o m.swf whole.png noiend.png cut.png whole.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Couldn't uncompress cut.png!\n");
    swfw::Movie m = Movie("m.swf");
    ASSERT_TRUE(m.ok);
    // Four files give three frames: the one cut inside its data drops out.
    EXPECT_EQ(m.frames, 3);
    ASSERT_EQ(Ids(m), (std::vector<int>{777, 9, 36, 32, 28, 26, 1, 36, 32, 28, 26, 1, 36, 32, 28, 26, 1, 0}));
    // Bitmap ids 1, 3 and 7; the pixels of the file without IEND are the whole file's.
    EXPECT_EQ(U16(m.tags[7].data), 3);
    EXPECT_EQ(U16(m.tags[12].data), 7);
    // The first two bytes are the bitmap id, which differs from frame to frame; everything behind
    // it must be equal.
    EXPECT_EQ(Bytes(m.tags[7].data.begin() + 2, m.tags[7].data.end()),
              Bytes(m.tags[2].data.begin() + 2, m.tags[2].data.end()));
}

TEST_F(PixelreelTest, OutputRulesAndWriteFailures) {
    Png("a.png", 2, 2);
    // Standard output redirected and no name: the movie goes there.
    RunResult r = Reel("a.png > out.bin");
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(Movie("out.bin").ok);
    // The default name is for terminals, so a redirected run must not create it.
    EXPECT_FALSE(std::filesystem::exists(dir / "output.swf"));
    // On a terminal: output.swf, also in CGI mode, where it stays empty.
    if (testutil::HaveTool("script")) {
        r = testutil::Run("cd " + dir.path().string() + " && script -qec '" + kBin + " a.png' /dev/null", dir);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(Movie("output.swf").ok);
        r = testutil::Run("cd " + dir.path().string() + " && script -qec '" + kBin + " -C a.png' /dev/null", dir);
        EXPECT_EQ(r.status, 0);
        // The movie itself goes to the terminal in CGI mode. The size of 0 also shows that the
        // file left by the run before was emptied.
        EXPECT_EQ(std::filesystem::file_size(dir / "output.swf"), 0u);
        EXPECT_NE(r.out.find("Content-type: application/x-shockwave-flash"), std::string::npos);
    } else {
        // A missing tool is a failure, not a silent skip, so the terminal cases cannot go untested
        // unnoticed.
        ADD_FAILURE() << "script (util-linux) is needed for the terminal cases";
    }

    struct Case {
        std::string args, err;
        // These run in the same shell as the program, which inherits their limits and ignored
        // signals. With the signals ignored, a write past the limit or into a closed pipe returns
        // an error that the program can report.
        std::string before = "";  // shell commands run first
    } cases[] = {
        {"-o /dev/full a.png", "Unable to write output file: /dev/full\n"},
        {"-o no/such/dir.swf a.png", "Unable to write output file: no/such/dir.swf\n"},
        {"a.png > /dev/full", "Unable to write output file: (standard output)\n"},
        {"-z a.png > /dev/full", "Unable to write output file: (standard output)\n"},
        {"-C a.png > /dev/full", "WriteCGI() failed.\n"},
        // Cut short by a 4 KiB file size limit: the broken movie is removed.
        {"-o big.swf noise.png", "Unable to write output file: big.swf\n", "trap '' XFSZ; ulimit -f 4; "},
        // A FIFO whose reader leaves early fails the write; it is not ours to remove.
        {"-o pipe noise.png", "Unable to write output file: pipe\n", "trap '' PIPE; (head -c 10 pipe >/dev/null &); "},
    };
    pngw::Image noise;
    // Random samples hardly compress, so the 160000 of them make a movie far larger than the 4 KiB
    // limit and than what a pipe takes in after its reader has left.
    noise.w = noise.h = 200, noise.colour = 6;
    std::mt19937 random(5);
    for (int i = 0; i < 200 * 200 * 4; i++) noise.samples.push_back(uint8_t(random()));
    testutil::WriteFile(dir / "noise.png", pngw::Encode(noise));
    // The named pipe has to exist before the loop, since the last case opens it at both ends.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (const Case& c : cases) {
        r = testutil::Run("cd " + dir.path().string() + " && " + c.before + kBin + " " + c.args, dir);
        EXPECT_NE(r.status, 0) << c.args;
        // Looks for the message within the output because the shell or the tools may add lines of
        // their own.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << ": " << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "big.swf"));
    // Cleaning up after a failed write must remove the cut-off file but leave the pipe in place.
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe"));
}

TEST_F(PixelreelTest, AtMost1023Files) {
    Png("a.png", 1, 1);
    std::string many;
    // The same one-pixel file is named 1023 times, the largest number that has to work; one name
    // more must be refused.
    for (int i = 0; i < 1023; i++) many += " a.png";
    RunResult r = Reel("-o m.swf" + many);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Movie("m.swf").frames, 1023);
    r = Reel("-o m.swf" + many + " a.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Too many input files.\n");
}

// ---- lossless round trips -------------------------------------------------

std::string Hex(const Rgba& p) {
    // Eight digits and the end mark fit easily. Comparing text makes a failure show the two
    // colours as alpha, red, green, blue.
    char b[16];
    snprintf(b, sizeof b, "%02x%02x%02x%02x", p.a, p.r, p.g, p.b);
    return b;
}

TEST_F(PixelreelTest, LosslessAgainstImageMagickAndFfmpeg) {
    ASSERT_TRUE(testutil::HaveTool("convert")) << "ImageMagick is needed";
    ASSERT_TRUE(testutil::HaveTool("ffmpeg")) << "ffmpeg is needed";
    // The tag number is 36 where some pixel is translucent and 20 otherwise. opaque.png has an
    // alpha channel without any translucency and must still get 20. Grey files count as indexed,
    // like those with a palette.
    struct Case {
        const char* name;
        std::string make;  // ImageMagick arguments producing the file
        int tag;
        bool indexed;
    } cases[] = {
        {"rgba.png", "-size 37x23 plasma:fractal -seed 4 -alpha set -channel A -fx 'i/w' +channel -depth 8 PNG32:", 36,
         false},
        {"rgb.png", "-size 33x17 plasma:fractal -depth 8 PNG24:", 20, false},
        {"opaque.png", "-size 5x3 xc:orange -alpha set -depth 8 PNG32:", 20, false},
        {"pal.png",
         "-size 21x9 plasma:fractal -alpha set -channel A -fx 'j/h>0.5?1:0.4' +channel -colors 12 "
         "-define png:format=png8 PNG8:",
         36, true},
        {"palopaque.png", "-size 7x5 plasma:fractal -colors 5 PNG8:", 20, true},
        {"grey8.png", "-size 9x4 gradient: -colorspace gray -define png:color-type=0 -depth 8 PNG:", 20, true},
        {"grey4.png", "-size 6x3 gradient: -colorspace gray -define png:color-type=0 -define png:bit-depth=4 PNG:",
         20, true},
        {"grey2.png", "-size 5x2 gradient: -colorspace gray -define png:color-type=0 -define png:bit-depth=2 PNG:",
         20, true},
        {"grey1.png", "-size 3x2 pattern:checkerboard -colorspace gray -define png:color-type=0 -define png:bit-depth=1 PNG:",
         20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = testutil::Run("cd " + dir.path().string() + " && convert " + c.make + c.name, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        // ImageMagick decodes the file to plain RGBA bytes, which serve as the reference for the
        // decoders below.
        r = testutil::Run("cd " + dir.path().string() + " && convert " + c.name + " -depth 8 rgba:src.raw", dir);
        ASSERT_EQ(r.status, 0) << r.err;
        Bytes src = testutil::ReadFile(dir / "src.raw");
        r = Reel(std::string("-o m.swf ") + c.name);
        ASSERT_EQ(r.status, 0) << r.err;
        swfw::Movie m = Movie("m.swf");
        ASSERT_TRUE(m.ok);
        const auto& bits = m.tags[2];
        ASSERT_EQ(bits.id, c.tag);
        // The byte behind the 16-bit id is the bitmap's format: 3 for colour-mapped pixels, 5 for
        // 32-bit ones.
        EXPECT_EQ(bits.data[2], c.indexed ? 3 : 5);

        // The source pixels, premultiplied as the decoder does.
        std::vector<Rgba> want;
        for (size_t i = 0; i + 3 < src.size(); i += 4) {
            // The division drops the remainder, and the expected values have to round the same
            // way: a red of 200 at alpha 128 gives 200 * 128 / 255 = 100.
            unsigned a = src[i + 3];
            want.push_back(Rgba{uint8_t(a), uint8_t(src[i] * a / 255), uint8_t(src[i + 1] * a / 255),
                                uint8_t(src[i + 2] * a / 255)});
        }
        int w, h;
        // The test's own decoder is used next to the library's, so that an error shared by the
        // library's writer and reader cannot hide.
        std::vector<Rgba> independent = swfw::DecodeLossless(bits.id, bits.data, &w, &h);
        ASSERT_EQ(independent.size(), want.size());
        // A free-standing tag without a movie around it, which this loop therefore deletes itself
        // once the pixels are compared.
        Tag* t = swf_AddTag(nullptr, uint16_t(bits.id));
        SetBlock(t, bits.data.data(), int(bits.data.size()));
        int rw = 0, rh = 0;
        Rgba* back = swf_ReadLosslessPixels(t, &rw, &rh);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(rw, w);
        EXPECT_EQ(rh, h);
        for (size_t i = 0; i < want.size(); i++) {
            ASSERT_EQ(Hex(independent[i]), Hex(want[i])) << "pixel " << i;
            ASSERT_EQ(Hex(back[i]), Hex(want[i])) << "pixel " << i;
        }
        swf_Free(back);
        swf_DeleteTag(t);

        // ffmpeg reads 32-bit bitmaps correctly (not colour-mapped ones).
        if (!c.indexed) {
            // The pixel format follows the tag: the opaque bitmap has a filler byte where the
            // translucent one has its alpha.
            r = testutil::Run("cd " + dir.path().string() + " && ffmpeg -v error -y -i m.swf -frames:v 1 -f rawvideo -pix_fmt " +
                                  (c.tag == 36 ? "argb" : "0rgb") + " ff.raw",
                              dir);
            ASSERT_EQ(r.status, 0) << r.err;
            Bytes ff = testutil::ReadFile(dir / "ff.raw");
            ASSERT_EQ(ff.size(), want.size() * 4);
            for (size_t i = 0; i < want.size(); i++) {
                // The filler byte is replaced by 255 so that it compares equal to an opaque source
                // pixel.
                Rgba p{c.tag == 36 ? ff[4 * i] : uint8_t(255), ff[4 * i + 1], ff[4 * i + 2], ff[4 * i + 3]};
                ASSERT_EQ(Hex(p), Hex(want[i])) << "ffmpeg pixel " << i;
            }
        }
    }
}

// What a bitmap must show for an image of the test's encoder: its samples as
// Rgba, colour premultiplied by alpha.
std::vector<Rgba> Expected(const pngw::Image& im) {
    std::vector<Rgba> out;
    const size_t n = size_t(im.w) * im.h;
    for (size_t i = 0; i < n; i++) {
        // Alpha starts out opaque and is lowered only by an RGBA sample or a tRNS entry.
        unsigned r, g, b, a = 255;
        if (im.colour == 2 || im.colour == 6) {
            const size_t k = i * pngw::Channels(im.colour);
            r = im.samples[k], g = im.samples[k + 1], b = im.samples[k + 2];
            if (im.colour == 6) a = im.samples[k + 3];
        } else if (im.colour == 0) {
            // Of a 16-bit sample the high byte counts, and it is then treated like an 8-bit one:
            // 0xABCD becomes 0xAB.
            const int depth = im.depth == 16 ? 8 : im.depth;
            unsigned v = im.depth == 16 ? im.samples[i] >> 8 : im.samples[i];
            // Stretches the range of the depth to 0..255: at depth 2 a sample of 1 gives 1 * 255 /
            // 3 = 85 and 3 gives 255.
            r = g = b = v * 255 / ((1u << depth) - 1);
        } else {
            const unsigned idx = im.samples[i];
            r = im.plte[3 * idx], g = im.plte[3 * idx + 1], b = im.plte[3 * idx + 2];
            // A tRNS chunk may be shorter than the palette; colours beyond its end stay opaque.
            if (idx < im.trns.size()) a = im.trns[idx];
        }
        out.push_back(Rgba{uint8_t(a), uint8_t(r * a / 255), uint8_t(g * a / 255), uint8_t(b * a / 255)});
    }
    return out;
}

// Every colour type and depth at widths 1 to 5 through one movie; both the
// library's read-back and the test's own decoding must give the source pixels.
TEST_F(PixelreelTest, LosslessForEveryKindAndWidth) {
    struct Kind {
        int colour, depth;
    } kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {3, 1}, {3, 2}, {3, 4}, {3, 8}, {6, 8}};
    // A fixed seed keeps the files the same from run to run, so a failure can be repeated.
    std::mt19937 rng(11);
    std::vector<pngw::Image> images;
    std::string names;
    for (const Kind& k : kinds) {
        // Small depths pack several samples into a byte, so widths 1 to 5 cover rows that end
        // inside a byte and different amounts of row padding.
        for (int w = 1; w <= 5; w++) {
            pngw::Image im;
            im.w = w, im.h = 3, im.colour = k.colour, im.depth = k.depth;
            // The largest sample of the depth, such as 15 at depth 4. It also serves as the mask
            // that keeps random samples in range.
            const unsigned top = (1u << k.depth) - 1;
            for (int i = 0; i < w * 3 * pngw::Channels(k.colour); i++) im.samples.push_back(uint16_t(rng() & top));
            if (k.colour == 3) {
                // One colour for each possible index, top + 1 in all, so that no random sample
                // points past the palette.
                for (unsigned i = 0; i <= top; i++) im.plte.insert(im.plte.end(), {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
                // A tRNS shorter than the palette, entry 0 fully transparent.
                im.trns = {0, 77, 255, 128};
                // Keeps the table shorter than the palette: one entry at depth 1, three at depth
                // 2, four at the larger depths.
                im.trns.resize(std::min<size_t>(top, 4));
            }
            auto chunks = pngw::Chunks(im);
            // Damages the checksum of whichever chunk follows the IHDR.
            if (w == 3) chunks[1].badCrc = true;  // CRCs are not checked
            std::string name = "k" + std::to_string(images.size()) + ".png";
            testutil::WriteFile(dir / name, pngw::Serialise(chunks));
            names += " " + name;
            images.push_back(im);
        }
    }
    RunResult r = Reel("-o m.swf" + names);
    ASSERT_EQ(r.status, 0) << r.err;
    swfw::Movie m = Movie("m.swf");
    ASSERT_TRUE(m.ok);
    // Eleven kinds at five widths are 55 images, so 2 + 5 * 55 + 1 = 278 tags. The offsets in the
    // loop below rely on none being missing.
    ASSERT_EQ(m.tags.size(), 2 + 5 * images.size() + 1);
    for (size_t f = 0; f < images.size(); f++) {
        const pngw::Image& im = images[f];
        SCOPED_TRACE("colour " + std::to_string(im.colour) + " depth " + std::to_string(im.depth) + " width " +
                     std::to_string(im.w));
        const auto& bits = m.tags[2 + 5 * f];
        // The palette images here have a fully transparent tRNS entry and the RGBA ones random
        // alpha, so both need the bitmap tag that stores alpha.
        const bool translucent = im.colour == 3 || im.colour == 6;
        EXPECT_EQ(bits.id, translucent ? 36 : 20);
        EXPECT_EQ(bits.data[2], (im.colour == 0 || im.colour == 3) ? 3 : 5);
        const std::vector<Rgba> want = Expected(im);
        int w, h;
        const std::vector<Rgba> independent = swfw::DecodeLossless(bits.id, bits.data, &w, &h);
        Tag* t = swf_AddTag(nullptr, uint16_t(bits.id));
        SetBlock(t, bits.data.data(), int(bits.data.size()));
        Rgba* back = swf_ReadLosslessPixels(t, &w, &h);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(independent.size(), want.size());
        for (size_t i = 0; i < want.size(); i++) {
            ASSERT_EQ(Hex(independent[i]), Hex(want[i])) << "pixel " << i;
            ASSERT_EQ(Hex(back[i]), Hex(want[i])) << "pixel " << i;
        }
        // Pixels and tag are allocated anew for each image, so both are released before the next
        // round.
        swf_Free(back);
        swf_DeleteTag(t);
    }
}

// A plain file streams its rows into the bitmap; an interlaced one is decoded
// whole and then written. The same pixels give the same frame either way,
// byte for byte.
TEST_F(PixelreelTest, InterlacedAndPlainFilesGiveTheSameFrame) {
    // The trns bytes are the raw chunk: one alpha per colour for a palette, but for grey and RGB
    // one transparent colour as 16-bit numbers, high byte first, so 0, 3 is the grey value 3.
    struct Kind {
        const char* what;
        int colour, depth;
        Bytes trns;
    } kinds[] = {{"grey 8", 0, 8, {}},        {"grey 2", 0, 2, {}},     {"grey 16", 0, 16, {}},
                 {"grey key used", 0, 8, {0, 3}}, {"grey key unused", 0, 8, {0, 250}},
                 {"rgb", 2, 8, {}},           {"rgb key", 2, 8, {0, 1, 0, 2, 0, 3}},
                 {"rgba", 6, 8, {}},          {"palette", 3, 4, {0, 128}}, {"grey alpha", 4, 8, {}}};
    std::mt19937 rng(21);
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        pngw::Image im;
        // Neither side is a multiple of 8, so the interlace pattern is cut off at the right and at
        // the bottom.
        im.w = 37, im.h = 29, im.colour = k.colour, im.depth = k.depth, im.trns = k.trns;
        // 8-bit grey stays at or below 200, so the key 250 never occurs in the image and remains
        // unused.
        const unsigned top = k.colour == 0 && k.depth == 8 ? 200 : (1u << k.depth) - 1;
        for (int i = 0; i < im.w * im.h * pngw::Channels(k.colour); i++) im.samples.push_back(uint16_t(rng() % (top + 1)));
        // Random pixels might miss the transparent colour, so the first pixel is set to 1, 2, 3,
        // the RGB key. The next line does the same for the grey key 3.
        if (k.colour == 2) im.samples[0] = 1, im.samples[1] = 2, im.samples[2] = 3;
        if (k.colour == 0 && k.depth == 8) im.samples[5] = 3;
        if (k.colour == 3)
            for (unsigned i = 0; i <= top; i++) im.plte.insert(im.plte.end(), {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
        testutil::WriteFile(dir / "plain.png", pngw::Encode(im));
        // Nothing but the order of the rows in the file changes; the samples are the same object
        // as before.
        im.interlace = true;
        testutil::WriteFile(dir / "inter.png", pngw::Encode(im));
        ASSERT_EQ(Reel("-o plain.swf plain.png").status, 0);
        ASSERT_EQ(Reel("-o inter.swf inter.png").status, 0);
        const std::vector<unsigned char> plain = testutil::ReadFile(dir / "plain.swf");
        // Two empty results would be equal as well, so the file has to have some size first.
        EXPECT_GT(plain.size(), 100u);
        EXPECT_EQ(plain, testutil::ReadFile(dir / "inter.swf"));
    }
}

// ---- CGI behind a web server ---------------------------------------------

TEST_F(PixelreelTest, CgiBehindBusyboxHttpd) {
    ASSERT_TRUE(testutil::HaveTool("busybox")) << "busybox (httpd) is needed";
    pngw::Image im;
    im.w = 40, im.h = 30, im.colour = 6;
    std::mt19937 rng(1);
    for (int i = 0; i < 40 * 30 * 4; i++) im.samples.push_back(uint16_t(rng() & 255));
    testutil::WriteFile(dir / "a.png", pngw::Encode(im));
    // The same image converted straight to a file is the reference for what comes through the web
    // server.
    ASSERT_EQ(Reel("-o direct.swf a.png").status, 0);
    const Bytes direct = testutil::ReadFile(dir / "direct.swf");

    // Declared outside the block because the server object lives only inside it, while the answer
    // is examined afterwards.
    std::string answer;
    {
        // The input is named with its full path, so the script does not depend on the directory
        // the server starts it in.
        testutil::CgiServer server(dir, "movie.cgi", kBin + " -C " + (dir / "a.png"));
        ASSERT_TRUE(server.started());
        answer = server.FirstAnswer(testutil::HttpGet(server.path()));
    }

    // An empty line ends the header. The lines are expected to end in a bare line feed, as the
    // program writes them.
    const size_t split = answer.find("\n\n");
    ASSERT_NE(split, std::string::npos) << answer.substr(0, 200);
    // The header keeps its last line end, so that each search below can include one and match a
    // whole line. The body starts behind the empty line.
    const std::string head = answer.substr(0, split + 1), body = answer.substr(split + 2);
    EXPECT_EQ(head.find("HTTP/1.1 200 OK"), 0u) << head;
    EXPECT_NE(head.find("Content-type: application/x-shockwave-flash\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Expires: Thu, 13 Apr 2000 23:59:59 GMT\n"), std::string::npos) << head;
    // The announced length must be that of the bytes that arrived, or a client would cut the movie
    // or wait for more.
    EXPECT_NE(head.find("Content-Length: " + std::to_string(body.size()) + "\n"), std::string::npos) << head;
    EXPECT_EQ(Bytes(body.begin(), body.end()), direct);
}

}  // namespace
