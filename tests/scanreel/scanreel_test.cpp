// scanreel through its command line: movies of the three converters read
// back and written again byte for byte, its listing against an independent
// parser, joined and shared movies checked by that parser and by ffmpeg's
// frame checksums, and damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <tagwright/movie.h>

#include "swfwalk.h"
#include "testutil.h"

namespace {

using testutil::RunResult;
using testutil::ScratchDir;

// A command line run with its output captured (a test's own Run is gtest's).
RunResult Shell(const std::string& command, const ScratchDir& dir) { return testutil::Run(command, dir); }

const std::string kScan = SCANREEL_BIN;
const std::string kPython = "/usr/bin/python3";

// An image made by ImageMagick: a colour, optionally with a rectangle on it.
void MakeImage(const std::string& path, const std::string& size, const std::string& colour,
               const std::string& extra = "") {
    // The scratch directory serves only this one run of convert; the image goes to path, which
    // lies in the calling test's own directory.
    ScratchDir tmp;
    RunResult r = Shell("convert -size " + size + " xc:" + colour + " " + extra + " " + path, tmp);
    // A fatal gtest assertion needs a function that returns void, and it leaves only this
    // function: the calling test runs on. Helpers that return a value, such as MakeMovie, use
    // EXPECT_EQ for that reason.
    ASSERT_EQ(r.status, 0) << r.err;
}

// A movie written by one of the converters from freshly made images.
struct Fixture {
    std::string program;
    std::string options;
    std::string suffix;
    // Whether the converter writes a compressed movie with these options. It is stated apart
    // because the options don't always show it: the third fixture has no -z and still counts as
    // compressed. The byte comparison passes -z to scanreel where this is true.
    bool compressed;
};

// Tests pick fixtures by index: 3 as a plain PNG movie, 2 and 4 as compressed ones. A new entry
// belongs at the end, since one put in earlier would hand those tests another kind of movie.
const Fixture kFixtures[] = {
    {PHOTOREEL_BIN, "", "jpg", false},      {PHOTOREEL_BIN, "-z", "jpg", true},
    {PHOTOREEL_BIN, "-m -r 12", "jpg", true}, {PIXELREEL_BIN, "", "png", false},
    {PIXELREEL_BIN, "-z", "png", true},    {INDEXREEL_BIN, "", "gif", false},
    {INDEXREEL_BIN, "-z", "gif", true},
};

// Makes two different 64x48 pictures and joins them into one movie, so that frames can be told
// apart by their checksums. All three files take their names from name, so two calls with one name
// in the same directory overwrite each other's files.
std::string MakeMovie(const ScratchDir& dir, const Fixture& f, const std::string& name) {
    std::string a = dir / (name + "-a." + f.suffix), b = dir / (name + "-b." + f.suffix);
    MakeImage(a, "64x48", "red", "-fill blue -draw 'rectangle 8,8 30,40'");
    MakeImage(b, "64x48", "green", "-fill yellow -draw 'rectangle 20,4 60,30'");
    std::string movie = dir / (name + ".swf");
    RunResult r = Shell(f.program + " " + f.options + " -o " + movie + " " + a + " " + b, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return movie;
}

// The tag names of scanreel's listing, in order (sprite content included).
std::vector<std::string> ListedNames(const std::string& listing) {
    // Lines before the heading row, whose first word is "#", describe the movie and are skipped.
    // After it the third word of a line is taken as the tag's name, so "1 21 SHOWFRAME" adds
    // SHOWFRAME; a line of fewer than three words leaves name empty and adds nothing.
    std::vector<std::string> names;
    std::istringstream lines(listing);
    bool inTags = false;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string number, offset, name;
        words >> number >> offset >> name;
        if (number == "#") {
            inTags = true;
            continue;
        }
        if (inTags && !name.empty()) names.push_back(name);
    }
    return names;
}

// The tag names the independent parser lists, up to the first END.
std::vector<std::string> ParserNames(const ScratchDir& dir, const std::string& movie) {
    RunResult r = Shell(kPython + " " + LIST_TAGS_PY + " " + movie, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string header;
    // The first line holds the header's values and would stop the number loop at once, so it is
    // taken off before the ids are read.
    std::getline(lines, header);
    std::vector<std::string> names;
    for (int id; lines >> id;) {
        // The script gives only numeric ids; the names come from the library's own table. A
        // comparison with ListedNames therefore checks which tags were found and in what order,
        // not how they are spelt. An id without a name must read the same as in scanreel's
        // listing, hence the UNKNOWN(id) form.
        const char* name = swf_TagIdName(uint16_t(id));
        names.push_back(name ? name : "UNKNOWN(" + std::to_string(id) + ")");
    }
    return names;
}

// Decodes the video stream and keeps one checksum per frame, the field after the last comma. The
// timestamps before it are dropped, so the frames of a joined movie can be compared with the
// checksums of its parts simply set one after the other.
std::string FrameChecksums(const ScratchDir& dir, const std::string& movie) {
    RunResult r = Shell("ffmpeg -v error -i " + movie + " -map 0:v -f framemd5 -", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the frame lines: the comment lines name the input.
    std::string frames;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') frames += line.substr(line.rfind(',') + 1) + "\n";
    return frames;
}

TEST(Scanreel, ConverterMoviesReadBackAndWriteTheSameBytes) {
    ScratchDir dir;
    int n = 0;
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.program + " " + f.options);
        std::string movie = MakeMovie(dir, f, "m" + std::to_string(n++));
        std::string back = movie + ".back.swf";
        // Scanreel writes a plain movie unless told -z, so a compressed fixture needs the option
        // to come back with the same bytes.
        RunResult r = Shell(kScan + (f.compressed ? " -z " : " ") + movie + " -o " + back, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(testutil::ReadFile(back), testutil::ReadFile(movie));

        RunResult listing = Shell(kScan + " " + movie, dir);
        ASSERT_EQ(listing.status, 0) << listing.err;
        std::vector<std::string> ours = ListedNames(listing.out);
        ASSERT_FALSE(ours.empty());
        EXPECT_EQ(ours.front(), "GENMARK");
        EXPECT_EQ(ours.back(), "END");
        EXPECT_EQ(ours, ParserNames(dir, movie));
    }
}

TEST(Scanreel, CgiBodyReadsBackAsTheMovie) {
    ScratchDir dir;
    std::string png = dir / "a.png";
    MakeImage(png, "40x30", "orange");
    RunResult cgi = Shell(std::string(PIXELREEL_BIN) + " -C " + png, dir);
    ASSERT_EQ(cgi.status, 0) << cgi.err;
    // The CGI header ends at the first empty line and the movie starts two bytes after the match:
    // in "A: b\n\nFWS" the match is at 4 and the body at 6. Later pairs of newlines inside the
    // binary body don't matter, since find returns the first.
    size_t body = cgi.out.find("\n\n");
    ASSERT_NE(body, std::string::npos);
    std::string movie = dir / "cgi.swf", back = dir / "back.swf";
    testutil::WriteFile(movie, {cgi.out.begin() + long(body + 2), cgi.out.end()});
    ASSERT_EQ(Shell(kScan + " " + movie + " -o " + back, dir).status, 0);
    EXPECT_EQ(testutil::ReadFile(back), testutil::ReadFile(movie));
}

// The movie with its body inflated by zlib itself, for ffmpeg, which reads
// plain movies only.
std::string InflatedCopy(const std::string& movie) {
    std::vector<unsigned char> file = testutil::ReadFile(movie);
    EXPECT_EQ(file.at(0), 'C');
    std::vector<uint8_t> body;
    // The first 8 bytes of a compressed movie are signature, version and length, and are never
    // compressed themselves. The length already counts the inflated movie, so changing the first
    // letter from C to F is all the header needs.
    EXPECT_TRUE(swfw::Inflate(file.data() + 8, file.size() - 8, body));
    std::vector<unsigned char> plain(file.begin(), file.begin() + 8);
    plain[0] = 'F';
    plain.insert(plain.end(), body.begin(), body.end());
    std::string path = movie + ".inflated.swf";
    testutil::WriteFile(path, plain);
    return path;
}

TEST(Scanreel, WrittenBackPlainTheVideoAndBitmapsDecodeToTheSameFrames) {
    ScratchDir dir;
    // Both fixtures must be compressed ones, as InflatedCopy expects a file that starts with C.
    // One carries JPEG input and the other PNG, so the video and the bitmap path are both decoded.
    for (const Fixture& f : {kFixtures[2], kFixtures[4]}) {
        SCOPED_TRACE(f.options);
        std::string movie = MakeMovie(dir, f, "v" + f.suffix);
        std::string plain = movie + ".plain.swf";
        ASSERT_EQ(Shell(kScan + " " + movie + " -o " + plain, dir).status, 0);
        EXPECT_EQ(testutil::ReadFile(plain)[0], 'F');
        std::string expected = FrameChecksums(dir, InflatedCopy(movie));
        // Two failed decodes would give two empty strings and compare equal; this keeps the next
        // check from passing on nothing.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(FrameChecksums(dir, plain), expected);
    }
}

TEST(Scanreel, JoinedMovieShowsBothInOrderWithRelocatedIds) {
    ScratchDir dir;
    // Both movies come from the same converter, which numbers its characters from 1 in each, so
    // their ids collide unless the join renumbers the second movie's. The pictures share one size
    // as well, because another stage would crop frames and change their checksums.
    std::string first = MakeMovie(dir, kFixtures[3], "first");
    std::string second = dir / "second.swf";
    std::string c = dir / "c.png", d = dir / "d.png";
    MakeImage(c, "64x48", "white", "-fill black -draw 'circle 32,24 40,30'");
    MakeImage(d, "64x48", "navy");
    ASSERT_EQ(Shell(std::string(PIXELREEL_BIN) + " -o " + second + " " + c + " " + d, dir).status, 0);

    std::string joined = dir / "joined.swf";
    RunResult r = Shell(kScan + " " + first + " -J " + second + " -o " + joined, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    RunResult refs = Shell(kPython + " " + CHECK_REFS_PY + " " + joined, dir);
    EXPECT_EQ(refs.status, 0) << refs.out;
    EXPECT_EQ(FrameChecksums(dir, joined), FrameChecksums(dir, first) + FrameChecksums(dir, second));
    // One END only, at the end: a player stops at the first.
    std::vector<std::string> names = ListedNames(Shell(kScan + " " + joined, dir).out);
    EXPECT_EQ(std::count(names.begin(), names.end(), "END"), 1);
    EXPECT_EQ(names.back(), "END");
}

// A joined movie takes one stage: the first's, with a warning when the other
// is of another size (its frames are cropped), or the one --stage chooses.
TEST(Scanreel, JoinOfAnotherStageWarnsAndStageChooses) {
    ScratchDir dir;
    const std::string a = dir / "a.png", b = dir / "b.png";
    MakeImage(a, "40x30", "red");
    MakeImage(b, "64x20", "blue");
    // The slash binds before the plus, so dir / name + ".swf " is the path of a or b with the
    // suffix added to it, not a lookup of "a.swf " with its blank.
    for (const char* name : {"a", "b"})
        ASSERT_EQ(Shell(std::string(PIXELREEL_BIN) + " -o " + dir / name + ".swf " + dir / name + ".png", dir).status, 0);
    const std::string a_swf = dir / "a.swf", b_swf = dir / "b.swf";
    const std::string warning = "scanreel: " + b_swf +
                                " has a stage of 64x20, the first movie 40x30: the joined movie keeps the first's "
                                "(--stage largest or WxH chooses another)\n";
    struct Case {
        // Arguments after the program name, and the exact text expected on stderr. An empty err
        // demands silence, so it also proves that a given --stage quiets the warning.
        std::string args, err;
        int status;
        std::string width, height;  // of the joined movie, written and listed
    };
    // Largest takes each dimension by itself: 40x30 and 64x20 give 64x30, a stage neither movie
    // has, and the order of the movies makes no difference. A movie joined to itself has equal
    // stages and no warning. The last three cases are refused: a zero width, trailing letters
    // after the height, and --stage without a join.
    const Case cases[] = {
        {a_swf + " -J " + b_swf, warning, 0, "40", "30"},
        {a_swf + " -J " + a_swf, "", 0, "40", "30"},
        {a_swf + " -J " + b_swf + " --stage first", "", 0, "40", "30"},
        {a_swf + " -J " + b_swf + " --stage largest", "", 0, "64", "30"},
        {b_swf + " --stage=largest -J " + a_swf, "", 0, "64", "30"},
        {a_swf + " -J " + b_swf + " --stage 320x240", "", 0, "320", "240"},
        {a_swf + " -J " + b_swf + " --stage 0x240", "scanreel: --stage takes largest, first or WxH (1 to 65535 pixels each), not 0x240\n", 1, "", ""},
        {a_swf + " -J " + b_swf + " --stage 20x20px", "scanreel: --stage takes largest, first or WxH (1 to 65535 pixels each), not 20x20px\n", 1, "", ""},
        {a_swf + " --stage largest", "scanreel: --stage largest chooses the stage of a join: give it -J\n", 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        RunResult listed = Shell(kScan + " " + c.args, dir);
        EXPECT_EQ(listed.status, c.status);
        EXPECT_EQ(listed.err, c.err);
        // A refused command has no listing to search, and its width and height are left empty.
        if (c.status) continue;
        EXPECT_NE(listed.out.find("Movie width\t" + c.width + "\nMovie height\t" + c.height + "\n"), std::string::npos)
            << listed.out;
        // The listing above shows the stage chosen in memory. Writing the movie and listing it
        // again without --stage shows that the choice reached the file's header.
        const std::string joined = dir / "joined.swf";
        ASSERT_EQ(Shell(kScan + " " + c.args + " -o " + joined, dir).status, 0);
        RunResult back = Shell(kScan + " " + joined, dir);
        EXPECT_NE(back.out.find("Movie width\t" + c.width + "\nMovie height\t" + c.height + "\n"), std::string::npos)
            << back.out;
    }
}

TEST(Scanreel, SharingRemovesARepeatedBitmapAndKeepsReferencesValid) {
    ScratchDir dir;
    std::string a = dir / "a.png", b = dir / "b.png";
    MakeImage(a, "32x32", "purple");
    MakeImage(b, "32x32", "teal");
    std::string movie = dir / "repeat.swf", shared = dir / "shared.swf";
    // The first image is given twice, so the movie holds three bitmaps of which two are the same.
    // Sharing must leave two definitions and still show three frames, with the third pointing at
    // the definition that was kept.
    ASSERT_EQ(Shell(std::string(PIXELREEL_BIN) + " -o " + movie + " " + a + " " + b + " " + a, dir).status, 0);
    ASSERT_EQ(Shell(kScan + " -s " + movie + " -o " + shared, dir).status, 0);
    auto count = [&](const std::string& m, const std::string& name) {
        std::vector<std::string> names = ListedNames(Shell(kScan + " " + m, dir).out);
        return std::count(names.begin(), names.end(), name);
    };
    EXPECT_EQ(count(movie, "DEFINEBITSLOSSLESS"), 3);
    EXPECT_EQ(count(shared, "DEFINEBITSLOSSLESS"), 2);
    EXPECT_EQ(count(shared, "SHOWFRAME"), 3);
    RunResult refs = Shell(kPython + " " + CHECK_REFS_PY + " " + shared, dir);
    EXPECT_EQ(refs.status, 0) << refs.out;
}

TEST(Scanreel, ListingShowsFieldsAndHexDumpShowsOneTag) {
    ScratchDir dir;
    std::string movie = MakeMovie(dir, kFixtures[3], "fields");
    RunResult r = Shell(kScan + " " + movie, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Movie width\t64\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("defines 1"), std::string::npos) << r.out;
    // Shape bounds are in twips, twenty to a pixel: 64 x 20 = 1280 and 48 x 20 = 960. The movie
    // width above is already converted to pixels. Character 1 is the bitmap and 2 the shape that
    // shows it, and only 2 is placed.
    EXPECT_NE(r.out.find("defines 2  bounds (0,0)-(1280,960)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("places 2  depth 50"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frame 2"), std::string::npos) << r.out;

    RunResult hex = Shell(kScan + " -x 1 " + movie, dir);
    ASSERT_EQ(hex.status, 0) << hex.err;
    // Tags are numbered from 0, which the generator tag at the front takes, so -x 1 shows the
    // second tag. Its three bytes are the red, green and blue of a black background.
    EXPECT_EQ(hex.out, "#1 SETBACKGROUNDCOLOR, 3 bytes\n00 00 00 \n");
    RunResult missing = Shell(kScan + " -x 999 " + movie, dir);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "scanreel: no tag 999 in " + movie + "\n");
}

TEST(Scanreel, DamagedInputGetsAMessageNamingTheFile) {
    ScratchDir dir;
    std::string good = MakeMovie(dir, kFixtures[3], "good");
    std::vector<unsigned char> bytes = testutil::ReadFile(good);
    std::string zgood = MakeMovie(dir, kFixtures[4], "zgood");
    std::vector<unsigned char> zbytes = testutil::ReadFile(zgood);

    std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + long(bytes.size() / 2));
    // Eight bytes of fixed header, one for an empty stage rectangle and four for frame rate and
    // count, then a tag header of six: 19 bytes in a file that states 40. The tag's length is the
    // largest the four bytes can hold, so it reaches far past the end.
    std::vector<unsigned char> huge = {'F', 'W', 'S', 6, 40, 0, 0, 0, 0x00, 0x01, 0, 0x01, 0};
    for (unsigned char c : {0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF}) huge.push_back(c);  // id 63, length 4 GiB
    std::vector<unsigned char> zcut(zbytes.begin(), zbytes.begin() + long(zbytes.size() / 2));
    std::vector<unsigned char> zbroken = zbytes;
    // The first 8 bytes stay whole so that the file is still taken for a compressed movie. The
    // rest is spoilt from its first byte: the low half of a zlib stream's first byte is 8, the
    // deflate method, and 8 ^ 0xA makes it 2, which zlib refuses.
    for (size_t i = 8; i < zbroken.size(); i++) zbroken[i] ^= 0x5A;
    std::vector<unsigned char> text = {'h', 'e', 'l', 'l', 'o', '\n'};

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* message;
    } cases[] = {
        {"cut.swf", cut, "is truncated"},        {"huge.swf", huge, "is truncated"},
        {"zcut.swf", zcut, "is truncated"},      {"zbroken.swf", zbroken, "is damaged"},
        {"text.swf", text, "is not a SWF movie"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / c.name;
        testutil::WriteFile(path, c.bytes);
        RunResult r = Shell(kScan + " " + path, dir);
        EXPECT_EQ(r.status, 1) << r.err;
        // Only the start of the message after the path is compared here, so the cases hold for
        // whatever detail follows it.
        EXPECT_NE(r.err.find("scanreel: " + path + " " + c.message), std::string::npos) << r.err;
        if (c.bytes == zbroken) {
            EXPECT_TRUE(testutil::IsDamagedMovieMessage(r.err, "scanreel: " + path + " is damaged\n")) << r.err;
        }
        // With -o nothing is written.
        std::string out = dir / (std::string(c.name) + ".out");
        EXPECT_EQ(Shell(kScan + " " + path + " -o " + out, dir).status, 1);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    RunResult missing = Shell(kScan + " " + (dir / "absent.swf"), dir);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "scanreel: Couldn't open " + (dir / "absent.swf") + "\n");
}

// Movies as other tools write them, built byte by byte.
struct OddMovie {
    std::vector<unsigned char> bytes;
    std::vector<size_t> offsets;  // of the tags on the movie's own level

    // Adds a tag on the movie's own level and notes where it starts, before any byte is added.
    // Tags inside a sprite are built with Append in a separate buffer, so they never enter
    // offsets.
    void Tag(unsigned id, const std::vector<unsigned char>& data, bool longForm = false) {
        offsets.push_back(bytes.size());
        Append(bytes, id, data, longForm);
    }
    static void Append(std::vector<unsigned char>& to, unsigned id, const std::vector<unsigned char>& data,
                       bool longForm = false) {
        // The low six bits of the two-byte header hold the length, and 63 there means that a
        // four-byte length follows, so data of 63 bytes or more must take the long form. Tag 9
        // with 3 bytes is 9 << 6 | 3 = 0x0243, written 43 02; in the long form it is 7F 02 03 00
        // 00 00.
        if (longForm || data.size() >= 63) {
            to.push_back(uint8_t(id << 6 | 63));
            to.push_back(uint8_t(id >> 2));
            for (int i = 0; i < 4; i++) to.push_back(uint8_t(data.size() >> (8 * i)));
        } else {
            to.push_back(uint8_t(id << 6 | data.size()));
            to.push_back(uint8_t(id >> 2));
        }
        to.insert(to.end(), data.begin(), data.end());
    }
};

// Header with a stage rectangle of 20-bit fields (its values need 15) and
// the given corners, 0.5 frames per second, 9 frames stated, version 10.
OddMovie OddHeader(int32_t xmin, int32_t xmax) {
    OddMovie m;
    m.bytes = {'F', 'W', 'S', 10, 0, 0, 0, 0};
    uint64_t bits = 0;
    int n = 0;
    // Writes the low width bits of v, highest first, and adds a byte whenever eight have gathered.
    // Rectangle fields don't start on byte boundaries, so bits and n carry the remainder from one
    // call to the next.
    auto put = [&](uint32_t v, int width) {
        for (int i = width - 1; i >= 0; i--) {
            bits = bits << 1 | ((v >> i) & 1);
            if (++n == 8) {
                m.bytes.push_back(uint8_t(bits));
                bits = 0;
                n = 0;
            }
        }
    };
    put(20, 5);
    // The mask keeps a negative corner in two's complement at 20 bits: -40 becomes 0xFFFD8. With
    // the 5-bit width field this makes 85 bits, so the line below fills up 3 zero bits to end on
    // 11 whole bytes.
    for (int32_t v : {xmin, xmax, 0, 6000}) put(uint32_t(v) & 0xFFFFF, 20);
    if (n) put(0, 8 - n);
    m.bytes.insert(m.bytes.end(), {0x80, 0x00, 9, 0});
    return m;
}

// Writes the current size into bytes 4 to 7, low byte first. Call it after the last tag the header
// is to count; the cut movies call it earlier on purpose, so that what follows lies beyond the
// stated length.
void StateLength(OddMovie& m) {
    for (int i = 0; i < 4; i++) m.bytes[4 + size_t(i)] = uint8_t(m.bytes.size() >> (8 * i));
}

// Sprites without END and with bytes after it, long headers on short tags,
// a stage in wider fields than it needs: written back unchanged they keep
// their bytes, plain and through a compressed copy, and the listing's
// offsets, rate, version and compression are the file's.
TEST(Scanreel, MoviesOfOtherToolsKeepTheirBytes) {
    ScratchDir dir;
    OddMovie m = OddHeader(-40, 8000);
    m.Tag(ST_SETBACKGROUNDCOLOR, {1, 2, 3}, true);
    // Sprite 1 states five frames but holds one SHOWFRAME and no END. Writing it back must neither
    // correct the count nor add the missing tag.
    std::vector<unsigned char> noEnd = {1, 0, 5, 0};
    OddMovie::Append(noEnd, ST_SHOWFRAME, {});
    m.Tag(ST_DEFINESPRITE, noEnd);
    std::vector<unsigned char> after = {2, 0, 1, 0};
    OddMovie::Append(after, ST_SHOWFRAME, {}, true);
    OddMovie::Append(after, ST_END, {});
    after.insert(after.end(), {0xAA, 0xBB, 0xCC});
    m.Tag(ST_DEFINESPRITE, after, true);
    m.Tag(ST_SHOWFRAME, {});
    m.Tag(ST_END, {});
    StateLength(m);
    const std::string movie = dir / "odd.swf";
    testutil::WriteFile(movie, m.bytes);

    RunResult r = Shell(kScan + " " + movie, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The width is (8000 + 40) / 20 = 402 pixels, as the left edge is at -40. The frame count is
    // the header's 9, although the movie shows only one frame on its own level.
    for (const char* line : {"Movie width\t402\n", "Frame rate\t0.5\n", "Frame count\t9\n", "Version\t\t10\n",
                             "Compression\tnone\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    EXPECT_EQ(r.out.find("note:"), std::string::npos) << r.out;
    // The offsets of the movie's own tags, as they stand in the file.
    std::vector<size_t> listed;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string number, name;
        size_t offset = 0;
        // A name on the movie's own level starts in column 16, while sprite content is indented
        // and has a blank there. Heading lines fall out because their second word is no number. A
        // change to the listing's columns must be followed here.
        if (words >> number >> offset >> name && line.size() > 16 && line[16] != ' ') listed.push_back(offset);
    }
    EXPECT_EQ(listed, m.offsets) << r.out;
    // The independent parser reads the same header.
    RunResult parsed = Shell(kPython + " " + LIST_TAGS_PY + " " + movie, dir);
    // The parser prints the rate as stored, in 256ths of a frame: 0.5 is 128.
    EXPECT_EQ(parsed.out.substr(0, parsed.out.find('\n')),
              "header 10 " + std::to_string(m.bytes.size()) + " 128 9");

    const std::string back = dir / "back.swf", zipped = dir / "zipped.swf", unzipped = dir / "unzipped.swf";
    ASSERT_EQ(Shell(kScan + " " + movie + " -o " + back, dir).status, 0);
    EXPECT_EQ(testutil::ReadFile(back), m.bytes);
    ASSERT_EQ(Shell(kScan + " -z " + movie + " -o " + zipped, dir).status, 0);
    ASSERT_EQ(Shell(kScan + " " + zipped + " -o " + unzipped, dir).status, 0);
    EXPECT_EQ(testutil::ReadFile(unzipped), m.bytes);
    RunResult z = Shell(kScan + " " + zipped, dir);
    EXPECT_NE(z.out.find("Compression\tzlib\n"), std::string::npos) << z.out;

    // A stage whose right edge lies left of its left one.
    OddMovie negative = OddHeader(40, 0);
    negative.Tag(ST_END, {});
    StateLength(negative);
    testutil::WriteFile(dir / "negative.swf", negative.bytes);
    RunResult n = Shell(kScan + " " + (dir / "negative.swf"), dir);
    EXPECT_NE(n.out.find("Movie width\t-2\n"), std::string::npos) << n.out;
}

// ffmpeg writes its movies without a generator tag and states its own
// counts: written back they keep their bytes, and the parser agrees with
// the listing.
TEST(Scanreel, FfmpegMovieKeepsItsBytes) {
    ScratchDir dir;
    const std::string png = dir / "a.png", movie = dir / "ff.swf", back = dir / "back.swf";
    MakeImage(png, "64x48", "red");
    // Half a second at 4 frames per second of one looped image makes a movie of two video frames.
    RunResult made = Shell("ffmpeg -v error -y -loop 1 -i " + png + " -t 0.5 -r 4 -c:v flv -f swf " + movie, dir);
    ASSERT_EQ(made.status, 0) << made.err;
    RunResult r = Shell(kScan + " " + movie + " -o " + back, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testutil::ReadFile(back), testutil::ReadFile(movie));
    RunResult listing = Shell(kScan + " " + movie, dir);
    EXPECT_EQ(ListedNames(listing.out), ParserNames(dir, movie));
}

// A file that ends inside its last tag or its header, though not before
// the length its header states: a warning naming the file, and -o keeps the
// cut bytes.
// A cut movie stops the run unless --keep-going asks to read what is there.
TEST(Scanreel, CutLastTagIsNamedAndKept) {
    ScratchDir dir;
    OddMovie cut = OddHeader(0, 8000);
    cut.Tag(ST_SHOWFRAME, {});
    StateLength(cut);
    // The tag takes 2 bytes of header and 20 of data; cutting 12 off leaves the 10 bytes that the
    // messages name. The length was stated before it, so the file is not shorter than its header
    // says.
    cut.Tag(ST_DEFINESHAPE, std::vector<unsigned char>(20, 'x'));
    cut.bytes.resize(cut.bytes.size() - 12);
    OddMovie padded = OddHeader(0, 8000);
    padded.Tag(ST_SHOWFRAME, {});
    padded.Tag(ST_END, {});
    StateLength(padded);
    // One byte after END is too short for a tag header, and it brings out the singular wording of
    // the messages.
    padded.bytes.push_back(0);
    const struct {
        const char* name;
        const OddMovie& movie;
        const char* words;  // of the warning
        const char* listed;
        const char* refusal;
    } cases[] = {{"cut.swf", cut, "10 bytes that form no whole tag; kept as they are", "then 10 bytes that form no tag",
                  "10 bytes that form no whole tag"},
                 {"padded.swf", padded, "1 byte that forms no whole tag; kept as it is", "then 1 byte that forms no tag",
                  "1 byte that forms no whole tag"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string movie = dir / c.name, back = dir / (std::string(c.name) + ".back");
        testutil::WriteFile(movie, c.movie.bytes);
        const std::string warning = "scanreel: warning: " + movie + " ends with " + c.words + "\n";
        const std::string refusal = "scanreel: " + movie + " is damaged: it ends with " + c.refusal +
                                    " (--keep-going reads the tags before them)\n";
        // Refusal is checked both for listing and for writing. This must come before the
        // --keep-going runs, because they create the back file whose absence is tested here.
        for (const std::string& output : {std::string(), " -o " + back}) {
            RunResult r = Shell(kScan + " " + movie + output, dir);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, refusal);
            EXPECT_TRUE(r.out.empty());
            EXPECT_FALSE(std::filesystem::exists(back));
        }
        RunResult r = Shell(kScan + " --keep-going " + movie, dir);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, warning);
        EXPECT_NE(r.out.find(c.listed), std::string::npos) << r.out;
        r = Shell(kScan + " --keep-going " + movie + " -o " + back, dir);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, warning);
        EXPECT_EQ(testutil::ReadFile(back), c.movie.bytes);
    }
}

TEST(Scanreel, CommandLine) {
    ScratchDir dir;
    RunResult help = Shell(kScan + " --help", dir);
    // Help prints to stdout and yet ends with status 1, while -V ends with 0.
    EXPECT_EQ(help.status, 1);
    EXPECT_NE(help.out.find("Usage: "), std::string::npos);
    EXPECT_NE(help.out.find("--join <movie.swf>"), std::string::npos);
    RunResult version = Shell(kScan + " -V", dir);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "scanreel - part of mottlekit 0.6.3\n");
    RunResult unknown = Shell(kScan + " -k movie.swf", dir);
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "Unknown option: -k\n");
    std::string movie = MakeMovie(dir, kFixtures[3], "same");
    // Naming the input as output is refused by a message instead of overwriting the movie that is
    // being read.
    RunResult same = Shell(kScan + " " + movie + " -o " + movie, dir);
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err, "Output file " + movie + " is one of the input files.\n");
}

}  // namespace
