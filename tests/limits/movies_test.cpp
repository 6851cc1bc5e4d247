// What small hostile movies may cost the programs that read movies: files of
// at most 1 MB that inflate to gigabytes, hold millions of tags, nest sprites
// tens of thousands deep or end inside a tag. Each case checks the message,
// the exit status and what is left behind, and every run's peak resident
// memory stays under one bound (measured in the child, not timed).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "peakmemory.h"
#include "testutil.h"

namespace {

using testutil::ScratchDir;
using Bytes = std::vector<unsigned char>;

const std::string kScan = SCANREEL_BIN;
const std::string kClick = CLICKREEL_BIN;

// Under the default limits, with a sanitizer build's shadow memory and
// quarantine on top.
constexpr long kPeakBoundKb = 1024 * 1024;
constexpr size_t kFixtureBound = 1024 * 1024;

void PutLe(Bytes& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void Tag(Bytes& b, int id, const Bytes& body) {
    if (body.size() < 63) {
        PutLe(b, uint64_t(id) << 6 | body.size(), 2);
    } else {
        PutLe(b, uint64_t(id) << 6 | 63, 2);
        PutLe(b, body.size(), 4);
    }
    b.insert(b.end(), body.begin(), body.end());
}

// Stage 0..8000 twips a side (14-bit fields), 12 frames a second, one frame.
Bytes HeaderTail() { return {0x70, 0x00, 0x0F, 0xA0, 0x00, 0x00, 0x7D, 0x00, 0x00, 0x0C, 0x01, 0x00}; }

Bytes Plain(const Bytes& tags) {
    Bytes body = HeaderTail();
    body.insert(body.end(), tags.begin(), tags.end());
    Bytes file = {'F', 'W', 'S', 10};
    PutLe(file, 8 + body.size(), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// A compressed movie stating `stated` bytes whose body is the header tail,
// `prefix`, then `repeat` copies of `unit`, deflated as they are made.
Bytes Compressed(uint64_t stated, const Bytes& prefix, const Bytes& unit, uint64_t repeat) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    Bytes out = {'C', 'W', 'S', 10};
    PutLe(out, stated, 4);
    Bytes chunk(1 << 16);
    auto feed = [&](const Bytes& in, int flush) {
        z.next_in = const_cast<unsigned char*>(in.data());
        z.avail_in = uInt(in.size());
        do {
            z.next_out = chunk.data();
            z.avail_out = uInt(chunk.size());
            deflate(&z, flush);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    Bytes start = HeaderTail();
    start.insert(start.end(), prefix.begin(), prefix.end());
    feed(start, Z_NO_FLUSH);
    Bytes block;
    const uint64_t perBlock = unit.empty() ? 0 : (1u << 20) / unit.size() + 1;
    for (uint64_t i = 0; i < perBlock; ++i) block.insert(block.end(), unit.begin(), unit.end());
    for (uint64_t left = perBlock ? repeat : 0; left;) {
        const uint64_t now = left < perBlock ? left : perBlock;
        feed(now == perBlock ? block : Bytes(block.begin(), block.begin() + long(now * unit.size())), Z_NO_FLUSH);
        left -= now;
    }
    feed({}, Z_FINISH);
    deflateEnd(&z);
    return out;
}

struct Case {
    const char* name;
    Bytes movie;
    const char* args;     // before the movie
    int status;
    const char* message;  // the end of standard error, after the movie's name
    bool clickreel;       // run through clickreel too (a movie of a few frames)
};

TEST(HostileMovies, StayBoundedAndSayWhatIsWrong) {
    ScratchDir dir;
    // A gigabyte stated and held by one tag, compressed to about a megabyte.
    Bytes bigTag;
    PutLe(bigTag, uint64_t(87) << 6 | 63, 2);
    PutLe(bigTag, 1u << 30, 4);
    const Bytes bomb = Compressed((1u << 30) + 40, bigTag, Bytes(1 << 20, 0), 1024);
    // Three million SHOWFRAMEs.
    const Bytes many = Compressed(8 + 12 + 6000000, {}, {0x40, 0x00}, 3000000);
    // Sprites nested 60,000 deep, each one frame, written outside in: every
    // sprite's length is known from the innermost one outwards.
    constexpr int kDepth = 60000;
    std::vector<uint64_t> body(kDepth + 1);
    uint64_t inside = 2;  // the innermost END
    for (int level = kDepth; level >= 1; --level) {
        body[level] = 4 + inside + 2;
        inside = (body[level] < 63 ? 2 : 6) + body[level];
    }
    Bytes deep;
    for (int level = 1; level <= kDepth; ++level) {
        if (body[level] < 63) {
            PutLe(deep, uint64_t(39) << 6 | body[level], 2);
        } else {
            PutLe(deep, uint64_t(39) << 6 | 63, 2);
            PutLe(deep, body[level], 4);
        }
        PutLe(deep, uint64_t(level % 65000 + 1), 2);
        PutLe(deep, 1, 2);
    }
    for (int end = 0; end <= kDepth; ++end) Tag(deep, 0, {});
    Tag(deep, 1, {});
    Tag(deep, 0, {});
    const Bytes nested = Plain(deep);

    const std::vector<Case> cases = {
        {"bomb.swf", bomb, "", 1,
         " is larger than the limit of 268435456 bytes (raise it with --max-movie-bytes, 0 for no limit)\n", true},
        {"many.swf", many, "", 1, " holds more than the limit of 2097152 tags (raise it with --max-tags, 0 for no limit)\n", true},
        {"many.swf", many, "--max-tags 3000001", 0, "", false},
        {"bomb.swf", bomb, "--max-movie-bytes 1000", 1,
         " is larger than the limit of 1000 bytes (raise it with --max-movie-bytes, 0 for no limit)\n", true},
        {"nested.swf", nested, "", 1, " is damaged: some sprites are left as they are (--keep-going reads it anyway)\n", true},
        {"nested.swf", nested, "--keep-going", 0, "", true},
    };
    for (const Case& c : cases) {
        for (const std::string& program : {kScan, kClick}) {
            if (program == kClick && !c.clickreel) continue;
            SCOPED_TRACE(std::string(c.name) + " " + c.args + " " + program);
            ASSERT_LE(c.movie.size(), kFixtureBound);
            const std::string movie = dir / c.name, out = dir / "out.swf";
            testutil::WriteFile(movie, c.movie);
            std::filesystem::remove(out);
            const std::string line = program + " " + c.args + " " + movie + " -o " + out;
            const testutil::PeakRun r = testutil::RunMeasured(line, dir);
            EXPECT_EQ(r.run.status, c.status) << r.run.err;
            EXPECT_LT(r.peakKb, kPeakBoundKb);
            if (c.status) {
                const std::string expected = movie + c.message;
                ASSERT_GE(r.run.err.size(), expected.size()) << r.run.err;
                EXPECT_EQ(r.run.err.substr(r.run.err.size() - expected.size()), expected);
                EXPECT_FALSE(std::filesystem::exists(out));
            } else {
                EXPECT_TRUE(std::filesystem::exists(out));
            }
        }
    }
}

// Nothing of the limits' options but numbers.
TEST(HostileMovies, LimitValuesAreNumbers) {
    ScratchDir dir;
    for (const char* option : {"--max-tags", "--max-movie-bytes"}) {
        for (const char* value : {"-1", "12k", "", "99999999999999999999999", "18446744073709551616"}) {
            SCOPED_TRACE(std::string(option) + " '" + value + "'");
            const testutil::RunResult r = testutil::Run(kScan + " " + option + " '" + value + "' x.swf", dir);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("Error: You must specify a valid number of"), std::string::npos) << r.err;
        }
        // The largest count there is.
        const std::string movie = dir / "m.swf";
        Bytes tags;
        Tag(tags, 1, {});
        Tag(tags, 0, {});
        testutil::WriteFile(movie, Plain(tags));
        const testutil::RunResult r = testutil::Run(kScan + " " + option + " 18446744073709551615 " + movie, dir);
        EXPECT_EQ(r.status, 0) << option << ": " << r.err;
    }
}

}  // namespace

namespace {

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    // Less the runner's own captures.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind(".run-", 0) != 0) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Outputs appear whole or not at all: written beside the name and renamed
// when complete; a failed write leaves the old file as it was and no part
// file; what is not a regular file is written in place and never removed.
TEST(Outputs, AppearWholeOrNotAtAll) {
    ScratchDir dir;
    Bytes tags;
    Tag(tags, 87, Bytes(200000, 7));  // DEFINEBINARYDATA-sized bulk
    Tag(tags, 1, {});
    Tag(tags, 0, {});
    const std::string movie = dir / "in.swf", out = dir / "out.swf";
    testutil::WriteFile(movie, Plain(tags));

    // A write that fails part way (the file size limit) keeps the old file.
    testutil::WriteFile(out, Bytes{'o', 'l', 'd'});
    chmod(out.c_str(), 0600);
    testutil::RunResult r = testutil::Run("sh -c \"trap '' XFSZ; ulimit -f 64; exec " + kScan + " " + movie + " -o " + out + "\"", dir);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Unable to write output file: " + out), std::string::npos) << r.err;
    EXPECT_EQ(testutil::ReadFile(out), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"in.swf", "out.swf"}));

    // Complete, it replaces the file, which keeps its permissions; a link
    // to it stays a link.
    std::filesystem::create_symlink(out, dir / "link.swf");
    r = testutil::Run(kScan + " " + movie + " -o " + (dir / "link.swf"), dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testutil::ReadFile(out), Plain(tags));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.swf"));
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"in.swf", "link.swf", "out.swf"}));
    // A link to a file not there yet makes that file and stays a link.
    std::filesystem::create_symlink("new.swf", dir / "ahead.swf");
    r = testutil::Run(kScan + " " + movie + " -o " + (dir / "ahead.swf"), dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "ahead.swf"));
    EXPECT_EQ(testutil::ReadFile(dir / "new.swf"), Plain(tags));
    std::filesystem::remove(dir / "ahead.swf");
    std::filesystem::remove(dir / "new.swf");

    // A device is written in place and left where it is, through a link
    // too; a failed write of standard output is a failure.
    std::filesystem::create_symlink("/dev/full", dir / "full");
    r = testutil::Run(kScan + " " + movie + " -o " + (dir / "full"), dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "full"));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    r = testutil::Run(kScan + " " + movie + " > /dev/full", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("scanreel: write error on standard output: No space left on device"), std::string::npos)
        << r.err;
}

namespace {

const std::string kStill = STILLREEL_BIN;

Bytes Frames(int count) {
    Bytes tags;
    Tag(tags, 9, {0x20, 0x40, 0x80});  // SETBACKGROUNDCOLOR
    for (int i = 0; i < count; ++i) Tag(tags, 1, {});
    Tag(tags, 0, {});
    return Plain(tags);
}

std::string Cgi(const std::string& env, const std::string& movie) {
    return "env -i REQUEST_METHOD=GET " + env + " " + kStill + " -C " + movie;
}

}  // namespace

// stillreel holds the line: no picture over its movie, pixel and picture
// limits before anything is drawn, damaged movies refused (500 in CGI mode),
// request bodies it does not take answered, names that sort.
TEST(HostileMovies, StillreelRefusesBeforeItDraws) {
    ScratchDir dir;
    const std::string movie = dir / "m.swf", cut = dir / "cut.swf", numbered = dir / "p-0001.swf";
    testutil::WriteFile(movie, Frames(3));
    testutil::WriteFile(numbered, Frames(2));
    Bytes damaged = Frames(2);
    damaged.insert(damaged.end(), {0xBF, 0x00, 0x10});  // a long header cut inside
    damaged[4] = uint8_t(damaged.size());
    testutil::WriteFile(cut, damaged);
    std::filesystem::create_symlink(movie, dir / "link.png");
    std::filesystem::create_symlink("/dev/full", dir / "full.png");
    struct Run {
        std::string line;
        int status;
        std::string says;  // in standard output (CGI) or standard error
    };
    const std::vector<Run> runs = {
        {kStill + " " + movie + " -o " + movie, 1, "Output file " + movie + " is one of the input files."},
        {kStill + " " + movie + " -o " + (dir / "link.png"), 1, "is one of the input files."},
        {kStill + " " + numbered + " -f all -o " + (dir / "p.swf"), 1, "Output file " + numbered + " is one of"},
        {kStill + " -s 30 " + movie + " -o " + (dir / "big.png"), 1,
         "the frame would be 12000x6000 pixels, more than the limit of 67108864 (raise it with -P, 0 for no limit)"},
        {kStill + " --max-frames 2 -f all " + movie + " -o " + (dir / "f.png"), 1,
         "-f all would write 3 pictures, more than the limit of 2 (raise it with --max-frames, 0 for no limit)"},
        {kStill + " " + cut + " -o " + (dir / "cut.png"), 1, "is damaged: it ends with 3 bytes that form no whole tag"},
        {kStill + " --keep-going " + cut + " -o " + (dir / "cut.png"), 0, "warning: " + cut + " ends with 3 bytes"},
        {kStill + " " + movie + " -o " + (dir / "full.png"), 1, "Unable to write output file"},
        {Cgi("QUERY_STRING=scale=10", movie), 0, "Status: 400 Bad Request"},
        {Cgi("QUERY_STRING=scale=10", "-P 0 " + movie), 0, "Content-Type: image/png"},
        {Cgi("", cut), 1, "Status: 500 Internal Server Error"},
        {"env -i REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=2000000 " + kStill +
             " -C " + movie + " < /dev/null",
         0, "Status: 413 Payload Too Large"},
        {"env -i REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=-5 " + kStill +
             " -C " + movie + " < /dev/null",
         0, "Status: 400 Bad Request"},
        {"printf frame=2 | env -i REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=7 " +
             kStill + " -C " + movie,
         0, "Content-Type: image/png"},
        {"printf frame=2 | env -i REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=9 " +
             kStill + " -C " + movie,
         0, "Status: 400 Bad Request\r\nContent-Type: text/plain\r\n\r\nthe request body ended before its Content-Length"},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.line);
        const testutil::RunResult got = testutil::Run(r.line, dir);
        EXPECT_EQ(got.status, r.status) << got.err;
        EXPECT_NE((got.out + got.err).find(r.says), std::string::npos) << got.out << got.err;
    }
    EXPECT_EQ(testutil::ReadFile(movie), Frames(3));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    EXPECT_FALSE(std::filesystem::exists(dir / "big.png"));

    // The pictures of a range past frame 9999 have five digits, so that
    // they sort in frame order.
    const std::string longMovie = dir / "long.swf";
    testutil::WriteFile(longMovie, Frames(10001));
    const testutil::RunResult r = testutil::Run(kStill + " -f 9999-10001 " + longMovie + " -o " + (dir / "l.png"), dir);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* name : {"l-09999.png", "l-10000.png", "l-10001.png"}) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
}

// A refusal names the movie whole and ends its line, however long the path.
TEST(HostileMovies, RefusalsNameLongPathsWhole) {
    ScratchDir dir;
    const std::filesystem::path deep = dir.path() / std::string(200, 'd') / std::string(200, 'e');
    std::filesystem::create_directories(deep);
    const std::string cut = deep / "cut.swf";
    Bytes damaged = Frames(2);
    damaged.insert(damaged.end(), {0xBF, 0x00, 0x10});
    damaged[4] = uint8_t(damaged.size());
    testutil::WriteFile(cut, damaged);
    const std::string says =
        cut + " is damaged: it ends with 3 bytes that form no whole tag (--keep-going reads the tags before them)";
    for (const std::string& line : {kScan + " " + cut, kStill + " " + cut + " -o " + (dir / "cut.png")}) {
        SCOPED_TRACE(line);
        const testutil::RunResult got = testutil::Run(line, dir);
        EXPECT_EQ(got.status, 1);
        EXPECT_NE(got.err.find(says + "\n"), std::string::npos) << got.err;
    }
}
