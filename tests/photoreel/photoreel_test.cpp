// photoreel end to end: real JPEG files in, movies read back with our own
// reader (tags, shapes, placements, bitmaps) and with ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "jpegfiles.h"
#include <tagwright/mem.h>
#include <tagwright/modules/jpegbits.h>
#include <tagwright/modules/placement.h>
#include <tagwright/movie.h>
#include "shape_records.h"
#include "swffile.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using jpegtest::JpegSpec;
using swftest::SwfFile;
using testutil::HaveTool;
using testutil::RunResult;
using testutil::ScratchDir;

// Shell pastes this path unquoted into commands that run after a change of directory, so it has to
// resolve from the scratch folder and hold no spaces. UsageText also expects the program to print
// exactly this string as its name.
const std::string kBin = PHOTOREEL_BIN;

// Runs a shell command inside the scratch folder.
RunResult Shell(const ScratchDir& dir, const std::string& command) {
    // The folder is changed inside the command, not in the test process, so relative names in a
    // command and the files a run leaves behind stay in the scratch folder.
    return testutil::Run("cd " + dir.path().string() + " && " + command, dir);
}

// The arguments go through a shell, so one string can hold several options and files. An empty
// string runs the program bare.
RunResult Photoreel(const ScratchDir& dir, const std::string& args) { return Shell(dir, kBin + " " + args); }

// A failed ASSERT returns from this helper alone. The calling test carries on with its image
// missing and fails again further down, so read the first failure.
void Convert(const ScratchDir& dir, const std::string& args) {
    ASSERT_TRUE(HaveTool("convert")) << "ImageMagick's convert is needed to make the test images";
    RunResult r = Shell(dir, "convert " + args);
    ASSERT_EQ(r.status, 0) << args << ": " << r.err;
}

// The component count picks the kind of file: 3 is the default, 1 gives a grey image, and 2 gives
// one that UnconvertibleFileLeavesItsFrameOut needs because it cannot be re-encoded.
void MakeJpeg(const ScratchDir& dir, const std::string& name, int w, int h, int components = 3, int quality = 90) {
    ASSERT_TRUE(jpegtest::WriteJpeg(dir / name, JpegSpec{w, h, components, quality}, jpegtest::Pattern));
}

// Owns the pixels of one decoded bitmap tag and releases them with swf_Free. Do not copy an
// instance: the implicit copy would share the pointer and free it twice. Check p before reading
// pixels.
struct Decoded {
    Rgba* p = nullptr;
    int w = 0, h = 0;
    explicit Decoded(Tag* t) { p = swf_JpegTagToPixels(t, &w, &h); }
    ~Decoded() { swf_Free(p); }
};

// Both calls fill the same Placement, the one with the real tag last, so what the tag holds wins
// over whatever the first call put there.
Placement ReadPlace(Tag* t) {
    Placement p;
    swf_ReadPlacement(nullptr, &p);
    swf_ReadPlacement(t, &p);
    return p;
}

// The shape of one frame: id, bounds, its one bitmap fill and its outline.
void ExpectBitmapRectangle(Tag* t, uint16_t shapeId, uint16_t bitmapId, int w, int h) {
    // The remaining reads follow the layout of a shape tag field by field, so they mean nothing
    // for another kind of tag; hence a stop here and not just a noted failure.
    ASSERT_EQ(t->id, ST_DEFINESHAPE);
    // Reads move the tag's position forward, so it is rewound first. From here the order of the
    // Get calls is the order of the fields, and leaving one out would shift those after it.
    SetTagPos(t, 0);
    EXPECT_EQ(GetU16(t), shapeId);
    Rect r{};
    swf_GetRect(t, &r);
    EXPECT_EQ(r.xmin, 0);
    EXPECT_EQ(r.ymin, 0);
    // Shape coordinates are in twips, 20 to a pixel: an image 100 pixels wide must give 2000.
    EXPECT_EQ(r.xmax, w * 20);
    EXPECT_EQ(r.ymax, h * 20);
    EXPECT_EQ(GetU8(t), 1);
    EXPECT_EQ(GetU8(t), 0x40);
    EXPECT_EQ(GetU16(t), bitmapId);
    Matrix m{};
    swf_GetMatrix(t, &m);
    // Scales are 16.16 fixed point, so 0x140000 is 20.0: one bitmap pixel covers 20 twips, which
    // is one pixel of the stage.
    EXPECT_EQ(m.sx, 0x140000);
    EXPECT_EQ(m.sy, 0x140000);
    // The bitmap is shifted by 10 twips, half a pixel, up and to the left.
    EXPECT_EQ(m.tx, -10);
    EXPECT_EQ(m.ty, -10);
    // No line styles. The next byte gives the index widths in its two halves, 1 bit for fills and
    // 0 for lines, and the same two numbers go to ReadRecords.
    EXPECT_EQ(GetU8(t), 0);
    EXPECT_EQ(GetU8(t), 0x10);
    auto rec = shapetest::ReadRecords(t, 1, 0);
    // One record that sets position and fill, four edges and the end mark. The loop below indexes
    // up to 5, so a different count has to stop here.
    ASSERT_EQ(rec.size(), 6u);
    EXPECT_EQ(rec[0].flags, 0x03u);
    EXPECT_EQ(rec[0].x, 0);
    EXPECT_EQ(rec[0].fill0, 1u);
    // The edges are relative, so they are summed. After two of them the pen must be at the corner
    // opposite the start and after four back at it, which holds whichever way round the outline is
    // drawn.
    int32_t x = 0, y = 0;
    for (int i = 1; i <= 4; ++i) {
        x += rec[i].dx;
        y += rec[i].dy;
        if (i == 2) {
            EXPECT_EQ(x, w * 20);
            EXPECT_EQ(y, h * 20);
        }
    }
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(rec[5].kind, shapetest::Record::kEnd);
}

// Largest channel difference between a decoded bitmap and a file's pixels.
int WorstDifference(const Decoded& got, const jpegtest::Decoded& want) {
    // Walks the size of the file's image but steps through the bitmap by the bitmap's own width,
    // so the bitmap must be at least as large as the file. Alpha is not compared.
    int worst = 0;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
            const Rgba& g = got.p[y * got.w + x];
            const uint8_t* s = &want.samples[(static_cast<size_t>(y) * want.width + x) * want.components];
            for (int c = 0; c < 3; ++c) {
                // A grey file has one sample per pixel, which is held against red, green and blue
                // alike.
                int v = want.components == 1 ? s[0] : s[c];
                int gv = c == 0 ? g.r : c == 1 ? g.g : g.b;
                worst = std::max(worst, std::abs(gv - v));
            }
        }
    return worst;
}

TEST(PhotoreelOptions, MessagesAndExitStatuses) {
    // The cases share one folder and one valid image, so a failure can only come from the options
    // of that case.
    ScratchDir dir;
    MakeJpeg(dir, "a.jpg", 8, 8);
    struct Case {
        std::string args;
        int status;
        std::string err;  // standard error
    };
    const std::string quality = "Error: You must specify a valid quality between 1 and 100.\n";
    const std::string rate = "Error: You must specify a valid framerate between 1 and 10000.\n";
    // Options act in the order given: "-v 0" silences the error of an option behind it while the
    // exit status stays 1. The rate 0.00390625 is 1/256, the smallest step of a rate kept in
    // 256ths, so it is accepted where 0 is not.
    const Case cases[] = {
        {"-q 0 a.jpg", 1, quality},
        {"-q 101 a.jpg", 1, quality},
        {"-q x a.jpg", 1, quality},
        {"-v 0 -q 0 a.jpg", 1, ""},  // the exit happens, silently
        {"-r 0 a.jpg", 1, rate},
        {"-r 256 a.jpg", 1, rate},
        {"-r nan a.jpg", 1, rate},
        {"-r 0.00390625 -o m.swf a.jpg", 0, ""},
        {"-X 2000000000 a.jpg", 1, "Error: You must specify a valid movie width between 1 and 65535.\n"},
        // atoi would wrap this to 100 and accept it.
        {"-X 4294967396 a.jpg", 1, "Error: You must specify a valid movie width between 1 and 65535.\n"},
        {"-Y -5 a.jpg", 1, "Error: You must specify a valid movie height between 1 and 65535.\n"},
        {"-v 0 -Y 65536 a.jpg", 1, ""},
        {"-X 65535 -Y 65535 -o m.swf a.jpg", 0, ""},
        {"-k a.jpg", 1, "Unknown option: -k\n"},
        {"-v0 -k a.jpg", 1, ""},
        {"--bogus a.jpg", 1, "Unknown option: --bogus\n"},
        {"--output=m.swf --quality=5 --rate 2 a.jpg", 0, ""},
        {"-o m.swf nothing.jpg a.jpg", 0, "Unable to open input file: nothing.jpg\n"},
        {"-v 0 -o m.swf nothing a.jpg", 0, ""},
    };
    // Standard error is compared whole, so an extra line fails a case as much as a missing one.
    for (const Case& c : cases) {
        RunResult r = Photoreel(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
    // The version request needs no input file and counts as success, unlike the help text, which
    // exits with 1.
    RunResult v = Photoreel(dir, "-V");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "photoreel - part of mottlekit 0.6.3\n");
}

TEST(PhotoreelOptions, UsageText) {
    ScratchDir dir;
    // The text holds the program's name as it was called, which is why kBin is spliced in.
    const std::string usage =
        "\nUsage: " + kBin +
        " [-options [value]] imagefiles[.jpg]|[.jpeg] [...]\n\n"
        "-o , --output <outputfile>     Explicitly specify output file. (otherwise, output.swf will be used)\n"
        "-m , --mx                      Use Flash MX H.263 compression (use for correlated images)\n"
        "-M , --motion                  Like -m, with motion search (for panning or moving scenes)\n"
        "-q , --quality <quality>       Set compression quality (1-100, 1=worst, 100=best)\n"
        "-r , --rate <framerate>         Set movie framerate (frames per second)\n"
        "-z , --zlib <zlib>             Enable Flash 6 (MX) Zlib Compression\n"
        "-X , --width <width>           Force movie width to <width> (default: autodetect)\n"
        "-Y , --height <height>         Force movie height to <height> (default: autodetect)\n"
        "-v , --verbose <level>         Set verbose level to <level> (0=quiet, 1=default, 2=debug)\n"
        "-V , --version                 Print version information and exit\n"
        "-j , --jobs <jobs>             Convert with <jobs> threads (default: one per processor)\n"
        "-P , --max-pixels <pixels>     Refuse images of more than <pixels> pixels (default: 134217728, -m: 33554432, 0: no limit)\n"
        "     --quiet                   Quiet, the same as -v 0 (no progress, file or option messages)\n"
        "     --no-autorotate           Keep pictures as stored, not turned as their EXIF orientation says\n\n";
    // No arguments at all and an explicit request for help give the same text on standard output
    // and the same status 1.
    for (const char* args : {"", "-h", "--help"}) {
        RunResult r = Photoreel(dir, args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.out, usage) << args;
    }
}

// Suffix lookup, quality per file in command-line order, the per-image lines.
TEST(PhotoreelInputs, LookupQualityAndProgressLines) {
    ScratchDir dir;
    // The four names differ in suffix, so the bare names on the command line have to be completed
    // to .jpg, .jpeg, .JPG and .JPEG in turn.
    Convert(dir, "-size 64x48 gradient:red-blue photo.jpg");
    MakeJpeg(dir, "b.jpeg", 30, 20);
    MakeJpeg(dir, "c.JPG", 30, 20, 1);
    MakeJpeg(dir, "d.JPEG", 30, 20);
    // A quality counts for the files behind it: the first four files get the default 60, the next
    // photo 95, the last one 20. The closing "-q 50" has no file behind it and changes nothing.
    RunResult r = Photoreel(dir, "-v 3 -o m.swf photo b c d missing -q 95 photo -q 20 photo -q 50");
    ASSERT_EQ(r.status, 0) << r.err;
    // The missing file is reported before processing starts and is not counted, so there are 6
    // files and the numbering has no gap.
    EXPECT_EQ(r.err,
              "Unable to open input file: missing\n"
              "Processing 6 file(s)...\n"
              "[000] photo.jpg (60%, 1/6)\n"
              "[001] b.jpeg (60%, 1/6)\n"
              "[002] c.JPG (60%, 1/6)\n"
              "[003] d.JPEG (60%, 1/6)\n"
              "[004] photo.jpg (95%, 1/6)\n"
              "[005] photo.jpg (20%, 1/6)\n");
    SwfFile f;
    swftest::Load(dir / "m.swf", f);
    ASSERT_TRUE(f.ok);
    std::vector<Tag*> bitmaps;
    for (Tag* t : f.tags)
        if (t->id == ST_DEFINEBITSJPEG2) bitmaps.push_back(t);
    // The checks below pick bitmaps by position, which works because they stand in command-line
    // order: 4 is the photo at quality 95, 0 at 60 and 5 at 20.
    ASSERT_EQ(bitmaps.size(), 6u);
    // The same picture at 95, 60 and 20.
    EXPECT_GT(bitmaps[4]->length, bitmaps[0]->length);
    EXPECT_GT(bitmaps[0]->length, bitmaps[5]->length);
}

TEST(PhotoreelMovie, TagsShapesPlacementsAndBitmaps) {
    ScratchDir dir;
    // The second image is smaller and grey, so one run covers the stage size, the centring and the
    // one-component path.
    Convert(dir, "-size 100x80 gradient:yellow-navy a.jpg");
    MakeJpeg(dir, "b.jpg", 50, 40, 1);
    RunResult r = Photoreel(dir, "-o m.swf a.jpg b.jpg");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    SwfFile f;
    swftest::Load(dir / "m.swf", f);
    ASSERT_TRUE(f.ok);
    EXPECT_FALSE(f.compressed);
    EXPECT_EQ(f.version, 4);
    // The stage takes the size of the larger image: 100 x 80 pixels times 20 is 2000 x 1600 twips.
    EXPECT_EQ(f.size.xmax, 2000);
    EXPECT_EQ(f.size.ymax, 1600);
    // The rate is kept in 256ths of a frame per second, so 256 is the default of one frame per
    // second.
    EXPECT_EQ(f.frameRate, 256);
    EXPECT_EQ(f.frameCount, 2);
    // The first frame has nothing to remove. The second removes its predecessor before placing its
    // own shape, because both use depth 1.
    const std::vector<uint16_t> ids = {ST_GENMARK,      ST_SETBACKGROUNDCOLOR, ST_DEFINEBITSJPEG2, ST_DEFINESHAPE,
                                       ST_PLACEOBJECT2, ST_SHOWFRAME,          ST_DEFINEBITSJPEG2, ST_DEFINESHAPE,
                                       ST_REMOVEOBJECT2, ST_PLACEOBJECT2,      ST_SHOWFRAME,       ST_END};
    // The tags are picked by fixed positions from here on, so a differing list has to end the
    // test.
    ASSERT_EQ(f.ids(), ids);
    auto& t = f.tags;
    EXPECT_EQ(std::vector<uint8_t>(t[1]->data, t[1]->data + t[1]->length), (std::vector<uint8_t>{0, 0, 0}));
    // The body is the depth as a 16-bit number, low byte first: 1, 0 is depth 1.
    EXPECT_EQ(std::vector<uint8_t>(t[8]->data, t[8]->data + t[8]->length), (std::vector<uint8_t>{1, 0}));

    // Bitmaps 1 and 3 hold the images.
    const char* names[2] = {"a.jpg", "b.jpg"};
    // Width and height in pixels, in the order of the names.
    const int sizes[2][2] = {{100, 80}, {50, 40}};
    Tag* bitmaps[2] = {t[2], t[6]};
    // Each input takes two ids, 2i+1 for its bitmap and 2i+2 for its shape: 1 and 2 for a.jpg, 3
    // and 4 for b.jpg.
    for (int i = 0; i < 2; ++i) {
        SetTagPos(bitmaps[i], 0);
        EXPECT_EQ(GetU16(bitmaps[i]), 2 * i + 1);
        Decoded px(bitmaps[i]);
        ASSERT_NE(px.p, nullptr);
        EXPECT_EQ(px.w, sizes[i][0]);
        EXPECT_EQ(px.h, sizes[i][1]);
        // The picture is compressed a second time on its way into the movie, so the pixels cannot
        // match exactly; 40 levels is the most a single channel may be off.
        EXPECT_LE(WorstDifference(px, jpegtest::ReadJpeg(dir / names[i])), 40) << names[i];
        ExpectBitmapRectangle(i == 0 ? t[3] : t[7], static_cast<uint16_t>(2 * i + 2), static_cast<uint16_t>(2 * i + 1),
                              sizes[i][0], sizes[i][1]);
    }

    // Centred at depth 1: the big image needs no translation, the small one (500, 400).
    Placement p1 = ReadPlace(t[4]);
    // The flags byte carries the character id bit and nothing else, so no matrix is stored for an
    // image that fills the stage.
    EXPECT_EQ(t[4]->data[0], 0x02);
    EXPECT_EQ(p1.id, 2);
    EXPECT_EQ(p1.depth, 1);
    Placement p2 = ReadPlace(t[9]);
    EXPECT_EQ(p2.id, 4);
    EXPECT_EQ(p2.depth, 1);
    // Half of the space left over: (2000 - 50 * 20) / 2 = 500 and, downwards, (1600 - 40 * 20) / 2
    // = 400.
    EXPECT_EQ(p2.matrix.tx, 500);
    EXPECT_EQ(p2.matrix.ty, 400);
    EXPECT_EQ(p2.matrix.sx, 0x10000);
}

TEST(PhotoreelMovie, StageRateCompressionAndEmptyMovies) {
    ScratchDir dir;
    MakeJpeg(dir, "odd.jpg", 99, 100);
    {
        // The image is one pixel narrower than the forced stage, which leaves 20 twips; half of
        // that is the offset of 10 expected below, with 0 downwards. The rate 12.5 becomes 12.5 *
        // 256 = 3200.
        RunResult r = Photoreel(dir, "-X 100 -Y 100 -r 12.5 -z -o m.swf odd");
        ASSERT_EQ(r.status, 0) << r.err;
        SwfFile f;
        swftest::Load(dir / "m.swf", f);
        ASSERT_TRUE(f.ok);
        EXPECT_TRUE(f.compressed);
        // Compression raises the version to 6, where the uncompressed movie above has 4.
        EXPECT_EQ(f.version, 6);
        EXPECT_EQ(f.frameRate, 3200);
        EXPECT_EQ(f.size.xmax, 2000);
        Tag* place = nullptr;
        for (Tag* t : f.tags)
            if (t->id == ST_PLACEOBJECT2) place = t;
        ASSERT_NE(place, nullptr);
        Placement p = ReadPlace(place);
        EXPECT_EQ(p.matrix.tx, 10);
        EXPECT_EQ(p.matrix.ty, 0);
    }
    {
        // Nothing to convert is a failure, not an empty movie.
        RunResult r = Photoreel(dir, "-q 50 -o empty.swf");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "No jpeg files found in arguments\n");
        EXPECT_FALSE(fs::exists(dir / "empty.swf"));
    }
}

TEST(PhotoreelOutput, StandardOutputWhenRedirected) {
    ScratchDir dir;
    MakeJpeg(dir, "a.jpg", 16, 16);
    RunResult r = Shell(dir, kBin + " a.jpg > movie.bin");
    ASSERT_EQ(r.status, 0) << r.err;
    // With standard output redirected and no -o, the movie must go there and the default file must
    // not appear as well.
    EXPECT_FALSE(fs::exists(dir / "output.swf"));
    SwfFile f;
    swftest::Load(dir / "movie.bin", f);
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.frameCount, 1);
}

// On a terminal the movie goes to "output.swf" (script gives the run a pty).
TEST(PhotoreelOutput, OutputSwfWhenStandardOutputIsATerminal) {
    ASSERT_TRUE(HaveTool("script")) << "script (bsdutils) is needed to run with a terminal";
    ScratchDir dir;
    MakeJpeg(dir, "a.jpg", 16, 16);
    // The -e option makes script return the program's own exit status, which the next line relies
    // on; /dev/null takes the session log.
    RunResult r = Shell(dir, "script -qec '" + kBin + " a.jpg' /dev/null");
    ASSERT_EQ(r.status, 0) << r.err;
    SwfFile f;
    swftest::Load(dir / "output.swf", f);
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.frameCount, 1);
}

TEST(PhotoreelOutput, WriteFailuresExitNonZero) {
    ScratchDir dir;
    // Noise hardly compresses, which makes the movie outgrow the 4 KiB limit used below. The
    // generator starts from a fixed seed, so the file is the same in each run. It takes the top
    // byte because the low bits of such a generator repeat quickly.
    uint32_t seed = 7;
    ASSERT_TRUE(jpegtest::WriteJpeg(dir / "noise.jpg", JpegSpec{200, 200, 3, 95}, [&seed](int, int, int) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 24);
    }));
    struct Case {
        std::string command;
        std::string err;
        std::string leftover;  // a file that must not exist afterwards
    };
    // /dev/full opens normally and fails on writing. The trap makes the program ignore the
    // size-limit signal, so the write returns an error it can report instead of the signal killing
    // it.
    const Case cases[] = {
        {kBin + " -o no/such/dir/m.swf noise.jpg", "Unable to write output file: no/such/dir/m.swf\n", ""},
        {kBin + " noise.jpg > /dev/full", "Unable to write output file: (standard output)\n", ""},
        {kBin + " -z noise.jpg > /dev/full", "Unable to write output file: (standard output)\n", ""},
        // A file size limit of 4 KiB cuts the movie short: no broken movie stays behind.
        {"trap '' XFSZ; ulimit -f 4; " + kBin + " -o big.swf noise.jpg", "Unable to write output file: big.swf\n",
         "big.swf"},
    };
    for (const Case& c : cases) {
        RunResult r = Shell(dir, c.command);
        EXPECT_EQ(r.status, 1) << c.command;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.command << "\n" << r.err;
        // An empty name means that the case leaves no named file to look for.
        if (!c.leftover.empty()) {
            EXPECT_FALSE(fs::exists(dir / c.leftover)) << c.command;
        }
    }
}

// The output may be an input under any spelling: as typed, through the
// suffix lookup, ./, a hard link, a symbolic link, or standard output
// appending to it. The run is refused before anything is written.
TEST(PhotoreelOutput, OutputThatIsAnInputIsRefused) {
    ASSERT_TRUE(HaveTool("script")) << "script (bsdutils) is needed to run with a terminal";
    ScratchDir dir;
    MakeJpeg(dir, "a.jpg", 16, 16);
    MakeJpeg(dir, "b.jpg", 8, 8);
    fs::create_hard_link(dir / "a.jpg", dir / "hard.jpg");
    fs::create_symlink("a.jpg", dir / "soft.jpg");
    // This file is a JPEG in spite of its name. It can therefore be an input and, on a terminal,
    // also the default output.
    fs::copy_file(dir / "b.jpg", dir / "output.swf");
    const auto original = testutil::ReadFile(dir / "a.jpg");
    // The case with standard output uses ">>" because ">" would make the shell empty a.jpg before
    // the program starts.
    struct Case {
        std::string command, name;
    } cases[] = {
        {kBin + " b.jpg a.jpg -o a.jpg", "a.jpg"},
        {kBin + " -o a.jpg b a", "a.jpg"},
        {kBin + " -o ./a.jpg a.jpg", "./a.jpg"},
        {kBin + " -m -o hard.jpg a.jpg", "hard.jpg"},
        {kBin + " -v 0 -o a.jpg soft.jpg", "a.jpg"},
        {kBin + " a.jpg >> a.jpg", "(standard output)"},
        // On a terminal the output is output.swf, here also the name of an input.
        {"script -qec '" + kBin + " output.swf' /dev/null", "output.swf"},
    };
    for (const Case& c : cases) {
        RunResult r = Shell(dir, c.command);
        EXPECT_EQ(r.status, 1) << c.command;
        // (no line end: script's terminal turns it into CR LF)
        const std::string message = "Output file " + c.name + " is one of the input files.";
        // Both streams are searched since script's terminal merges the program's messages into
        // standard output. The message is expected under "-v 0" too.
        EXPECT_NE((r.err + r.out).find(message), std::string::npos) << c.command << "\n" << r.err << r.out;
        EXPECT_EQ(testutil::ReadFile(dir / "a.jpg"), original) << c.command;
    }
    // The terminal case must have left its input alone as well.
    EXPECT_EQ(testutil::ReadFile(dir / "output.swf"), testutil::ReadFile(dir / "b.jpg"));
    // A different file of the same name elsewhere is no clash.
    fs::create_directory(dir / "sub");
    RunResult r = Shell(dir, kBin + " a.jpg -o sub/a.jpg");
    EXPECT_EQ(r.status, 0) << r.err;
    SwfFile f;
    swftest::Load(dir / "sub/a.jpg", f);
    EXPECT_TRUE(f.ok);
}

// Files libjpeg cannot parse end the run with its message and status 1,
// before any output exists.
TEST(PhotoreelInputs, UnparsableFilesEndTheRunCleanly) {
    ScratchDir dir;
    MakeJpeg(dir, "good.jpg", 160, 120);
    auto good = testutil::ReadFile(dir / "good.jpg");
    testutil::WriteFile(dir / "empty.jpg", {});
    testutil::WriteFile(dir / "text.jpg", {'h', 'e', 'l', 'l', 'o', '\n'});
    testutil::WriteFile(dir / "soi.jpg", {0xFF, 0xD8, 0xFF});
    testutil::WriteFile(dir / "head.jpg", std::vector<uint8_t>(good.begin(), good.begin() + 30));
    // A baseline frame header turned into a lossless one, which libjpeg refuses.
    std::vector<uint8_t> lossless = good;
    // The two bytes that begin the baseline frame header. Changing the second one alone turns it
    // into another frame type while all lengths stay right.
    const uint8_t sof0[2] = {0xFF, 0xC0};
    auto sof = std::search(lossless.begin(), lossless.end(), sof0, sof0 + 2);
    // The result is written through below, so not finding the marker has to end the test.
    ASSERT_NE(sof, lossless.end());
    sof[1] = 0xC3;
    testutil::WriteFile(dir / "lossless.jpg", lossless);
    for (const char* bad : {"empty.jpg", "text.jpg", "soi.jpg", "head.jpg", "lossless.jpg"}) {
        // A movie left by an earlier round would otherwise look like output of this one.
        fs::remove(dir / "m.swf");
        // The bad file stands between two good ones, so the run must fail although it had
        // something to convert.
        RunResult r = Photoreel(dir, std::string("-o m.swf good.jpg ") + bad + " good.jpg");
        EXPECT_EQ(r.status, 1) << bad << "\n" << r.err;
        EXPECT_FALSE(r.err.empty()) << bad;
        EXPECT_FALSE(fs::exists(dir / "m.swf")) << bad;
    }
    // Image data that ends early is a warning: the movie is made.
    testutil::WriteFile(dir / "short.jpg", std::vector<uint8_t>(good.begin(), good.end() - 200));
    RunResult r = Photoreel(dir, "-o m.swf short.jpg");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Premature end of JPEG file"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "m.swf"));
}

// A file whose header reads but whose image data libjpeg refuses ends the
// run when its turn comes, on any number of threads and in video mode too:
// the messages of the files before it, then libjpeg's, then status 1, and
// nothing of the file after it.
TEST(PhotoreelInputs, DataRefusedAfterTheHeaderEndsTheRunInOrder) {
    ScratchDir dir;
    MakeJpeg(dir, "good.jpg", 64, 48);
    testutil::WriteFile(dir / "bad.jpg", jpegtest::WithBadMarker(testutil::ReadFile(dir / "good.jpg")));
    // Verbosity 3 gives the line for each file. The second good.jpg has no line here, so a worker
    // thread that got ahead must not let its message out.
    const std::string expected = "Processing 3 file(s)...\n"
                                 "[000] good.jpg (60%, 1/3)\n"
                                 "[001] bad.jpg (60%, 1/3)\n"
                                 "Corrupt JPEG data: premature end of data segment\n"
                                 "Unsupported marker type 0x02\n"
                                 "Unable to read input file: bad.jpg\n";
    // One and three threads must give the same text in the same order, for bitmaps, for video and
    // for compressed output.
    for (const char* mode : {"-j 1", "-j 3", "-m -j 1", "-m -j 3", "-z -j 3"}) {
        SCOPED_TRACE(mode);
        fs::remove(dir / "m.swf");
        RunResult r = Photoreel(dir, std::string("-v 3 ") + mode + " -o m.swf good.jpg bad.jpg good.jpg");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, expected);
        EXPECT_FALSE(fs::exists(dir / "m.swf"));
    }
}

// A file that cannot be re-encoded leaves its frame out; the ids of the
// other frames stay those of their input index.
TEST(PhotoreelInputs, UnconvertibleFileLeavesItsFrameOut) {
    ScratchDir dir;
    MakeJpeg(dir, "two.jpg", 16, 16, 2);
    MakeJpeg(dir, "good.jpg", 16, 16);
    // The files that cannot be converted have indices 0 and 2, the good ones 1 and 3.
    RunResult r = Photoreel(dir, "-o m.swf two.jpg good.jpg two.jpg good.jpg");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Unable to convert input file: two.jpg\n"), std::string::npos) << r.err;
    SwfFile f;
    swftest::Load(dir / "m.swf", f);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.frameCount, 2);
    // The first frame that is made has no removal before it, although its input index is 1.
    const std::vector<uint16_t> ids = {ST_GENMARK,    ST_SETBACKGROUNDCOLOR, ST_DEFINEBITSJPEG2, ST_DEFINESHAPE,
                                       ST_PLACEOBJECT2, ST_SHOWFRAME,       ST_DEFINEBITSJPEG2, ST_DEFINESHAPE,
                                       ST_REMOVEOBJECT2, ST_PLACEOBJECT2,   ST_SHOWFRAME,       ST_END};
    ASSERT_EQ(f.ids(), ids);
    SetTagPos(f.tags[2], 0);
    // Ids follow the input index: index 1 gives bitmap 2 * 1 + 1 = 3, index 3 gives bitmap 7 and
    // shape 8.
    EXPECT_EQ(GetU16(f.tags[2]), 3);
    SetTagPos(f.tags[6], 0);
    EXPECT_EQ(GetU16(f.tags[6]), 7);
    EXPECT_EQ(ReadPlace(f.tags[9]).id, 8);
    for (Tag* t : {f.tags[2], f.tags[6]}) {
        Decoded px(t);
        EXPECT_EQ(px.w, 16);
    }
}

TEST(PhotoreelInputs, AtMost1023Files) {
    ScratchDir dir;
    MakeJpeg(dir, "p.jpg", 1, 1);
    std::string many;
    // Names may repeat, so one tiny file is enough to reach the limit of 1023, which still has to
    // work. One more is refused before a movie is written.
    for (int i = 0; i < 1023; ++i) many += " p.jpg";
    RunResult ok = Photoreel(dir, "-o m.swf" + many);
    ASSERT_EQ(ok.status, 0) << ok.err;
    SwfFile f;
    swftest::Load(dir / "m.swf", f);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.frameCount, 1023);
    RunResult over = Photoreel(dir, "-o n.swf" + many + " p.jpg");
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(over.err, "Error: Too many input files.\n");
    EXPECT_FALSE(fs::exists(dir / "n.swf"));
}

// An independent decoder shows every frame: ffmpeg reads the bitmaps of an
// uncompressed copy of the movie as one MJPEG stream, in file order.
TEST(PhotoreelFfmpeg, EveryFrameDecodesToItsImage) {
    ASSERT_TRUE(HaveTool("ffmpeg")) << "ffmpeg is needed to check movies independently";
    ScratchDir dir;
    Convert(dir, "-size 37x23 gradient:orange-teal rgb.jpg");
    Convert(dir, "-size 37x23 gradient:white-black -colorspace Gray grey.jpg");
    Convert(dir, "-size 37x23 gradient:red-lime -colorspace CMYK cmyk.jpg");
    // The movie is compressed here, so the uncompressed copy made for ffmpeg below also passes
    // through the test's own reader.
    RunResult r = Photoreel(dir, "-z -o m.swf rgb grey cmyk");
    ASSERT_EQ(r.status, 0) << r.err;
    SwfFile f;
    swftest::Load(dir / "m.swf", f);
    ASSERT_TRUE(f.ok);
    swftest::SavePlain(f, dir / "plain.swf");
    RunResult dec = Shell(dir, "ffmpeg -v error -i plain.swf -f rawvideo -pix_fmt rgb24 frames.rgb");
    ASSERT_EQ(dec.status, 0) << dec.err;
    auto frames = testutil::ReadFile(dir / "frames.rgb");
    // The three images share one size because the raw frames come in a single file and are told
    // apart by offset alone: 37 * 23 * 3 = 2553 bytes each.
    const size_t frameBytes = 37 * 23 * 3;
    ASSERT_EQ(frames.size(), 3 * frameBytes);
    const char* names[3] = {"rgb.jpg", "grey.jpg", "cmyk.jpg"};
    for (int i = 0; i < 3; ++i) {
        // The source is turned into sRGB first, so that the grey and the CMYK file can be compared
        // byte by byte with ffmpeg's RGB frames.
        RunResult src =
            Shell(dir, std::string("convert ") + names[i] + " -colorspace sRGB -depth 8 rgb:" + names[i] + ".rgb");
        ASSERT_EQ(src.status, 0) << src.err;
        auto want = testutil::ReadFile(dir / (std::string(names[i]) + ".rgb"));
        ASSERT_EQ(want.size(), frameBytes);
        double sum = 0;
        // The mean difference is used here, not the worst one: two decoders and a second
        // compression may miss single pixels, but a wrong colour conversion would shift the whole
        // picture.
        for (size_t k = 0; k < frameBytes; ++k) sum += std::abs(int(frames[i * frameBytes + k]) - int(want[k]));
        EXPECT_LT(sum / frameBytes, 6.0) << names[i];
    }
}

}  // namespace
