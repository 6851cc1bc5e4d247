// scanreel's JSON form of LZMA movies (ZWS): a stream this program or
// Python's lzma wrote at its default comes back byte for byte; one no preset
// rebuilds comes back as the same decoded movie and the document says so;
// edits give an edited ZWS movie; damaged and cut streams are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testutil.h"

namespace {

using Bytes = std::vector<unsigned char>;
using nlohmann::ordered_json;
using testutil::RunResult;
using testutil::ScratchDir;

const std::string kScan = SCANREEL_BIN;
const std::string kZws = ZWS_PY;

RunResult Shell(const std::string& command, const ScratchDir& dir) { return testutil::Run(command, dir); }

// A movie of two frames pixelreel makes from images ImageMagick makes.
std::string MakeMovie(const ScratchDir& dir) {
    std::string a = dir / "a.png", b = dir / "b.png", movie = dir / "m.swf";
    EXPECT_EQ(Shell("convert -size 64x48 xc:red -fill blue -draw 'rectangle 8,8 30,40' " + a, dir).status, 0);
    EXPECT_EQ(Shell("convert -size 64x48 xc:green -fill yellow -draw 'rectangle 20,4 60,30' " + b, dir).status, 0);
    RunResult r = Shell(std::string(PIXELREEL_BIN) + " -o " + movie + " " + a + " " + b, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return movie;
}

ordered_json JsonOf(const std::string& movie, const ScratchDir& dir) {
    RunResult r = Shell(kScan + " --json " + movie, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.status == 0 ? ordered_json::parse(r.out) : ordered_json();
}

// The movie of a JSON document (text), from standard input.
Bytes Build(const std::string& text, const ScratchDir& dir) {
    testutil::WriteFile(dir / "in.json", Bytes(text.begin(), text.end()));
    RunResult r = Shell(kScan + " --from-json - -o " + dir / "built.swf < " + dir / "in.json", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return testutil::ReadFile(dir / "built.swf");
}

// The plain movie Python decodes a ZWS file to (its own check of the
// header's lengths included).
Bytes PythonPlain(const std::string& zws, const ScratchDir& dir) {
    RunResult r = Shell("python3 " + kZws + " unpack " + zws + " " + dir / "plain.swf", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return testutil::ReadFile(dir / "plain.swf");
}

TEST(ScanreelJsonLzma, StreamsAPresetRebuildsComeBackByteForByte) {
    ScratchDir dir;
    const std::string movie = MakeMovie(dir);
    ASSERT_EQ(Shell(kScan + " -Z -o " + dir / "ours.swf " + movie, dir).status, 0);
    ASSERT_EQ(Shell("python3 " + kZws + " pack " + movie + " " + dir / "python.swf", dir).status, 0);
    // Bytes after the stream, and a data length the header misstates.
    Bytes odd = testutil::ReadFile(dir / "ours.swf");
    odd[8] ^= 1;
    odd.insert(odd.end(), {1, 2, 3});
    testutil::WriteFile(dir / "odd.swf", odd);
    for (const char* name : {"ours.swf", "python.swf", "odd.swf"}) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        ordered_json doc = JsonOf(path, dir);
        EXPECT_EQ(doc["header"]["signature"], "ZWS");
        EXPECT_EQ(doc["header"]["lzmaPreset"], 6);
        EXPECT_FALSE(doc["header"].contains("lzmaNotReproduced"));
        EXPECT_EQ(doc["tags"].back()["name"], "END");
        EXPECT_EQ(Build(doc.dump(), dir), testutil::ReadFile(path));
    }
    EXPECT_EQ(JsonOf(dir / "odd.swf", dir)["header"]["afterCompressed"], "AQID");
}

TEST(ScanreelJsonLzma, StreamNoPresetRebuildsComesBackAsTheSameMovie) {
    ScratchDir dir;
    const std::string movie = MakeMovie(dir);
    const std::string zws = dir / "odd.swf";
    ASSERT_EQ(Shell("python3 " + kZws + " pack " + movie + " " + zws + " odd", dir).status, 0);
    ordered_json doc = JsonOf(zws, dir);
    EXPECT_EQ(doc["header"]["lzmaNotReproduced"], true);
    EXPECT_FALSE(doc["header"].contains("lzmaPreset"));
    Bytes back = Build(doc.dump(), dir);
    ASSERT_EQ(std::string(back.begin(), back.begin() + 3), "ZWS");
    EXPECT_NE(back, testutil::ReadFile(zws));
    const Bytes original = PythonPlain(zws, dir);
    testutil::WriteFile(dir / "back.swf", back);
    EXPECT_EQ(PythonPlain(dir / "back.swf", dir), original);
    EXPECT_EQ(original, testutil::ReadFile(movie));
}

TEST(ScanreelJsonLzma, EditsAndHandWrittenDocumentsGiveZwsMovies) {
    ScratchDir dir;
    // A document with no LZMA settings: the library writer's are taken.
    const std::string text =
        R"({"header": {"signature": "ZWS", "version": 13, "fileLength": 0, "stage": {"xmin": 0, "ymin": 0,
            "xmax": 200, "ymax": 100}, "frameRate": 12, "frameCount": 1},
            "tags": [{"id": 9, "color": "#102030"}, {"id": 1}, {"id": 0}]})";
    testutil::WriteFile(dir / "hand.swf", Build(text, dir));
    ordered_json doc = JsonOf(dir / "hand.swf", dir);
    EXPECT_EQ(doc["header"]["lzmaPreset"], 6);
    EXPECT_EQ(doc["tags"][0]["color"], "#102030");
    Bytes plain = PythonPlain(dir / "hand.swf", dir);
    ASSERT_GT(plain.size(), 7u);
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + 3), "FWS");
    // The colour edited, the rest as it was.
    doc["tags"][0]["color"] = "#ff0000";
    testutil::WriteFile(dir / "edited.swf", Build(doc.dump(), dir));
    Bytes edited = PythonPlain(dir / "edited.swf", dir);
    ASSERT_EQ(edited.size(), plain.size());
    size_t at = plain.size() - 7;  // BACKGROUND's colour, before SHOWFRAME and END
    EXPECT_EQ(Bytes(edited.begin() + at, edited.begin() + at + 3), Bytes({0xff, 0, 0}));
    EXPECT_EQ(Bytes(plain.begin() + at, plain.begin() + at + 3), Bytes({0x10, 0x20, 0x30}));
    // Plain to LZMA: the signature alone changed.
    doc["header"]["signature"] = "FWS";
    Bytes fws = Build(doc.dump(), dir);
    EXPECT_EQ(Bytes(fws.begin() + 3, fws.end()), Bytes(edited.begin() + 3, edited.end()));
}

TEST(ScanreelJsonLzma, DamagedAndCutStreamsAreRefused) {
    ScratchDir dir;
    ASSERT_EQ(Shell(kScan + " -Z -o " + dir / "z.swf " + MakeMovie(dir), dir).status, 0);
    Bytes z = testutil::ReadFile(dir / "z.swf");
    Bytes damaged = z;
    for (size_t i = 17; i < damaged.size(); i++) damaged[i] = 0xff;
    struct Case {
        const char* what;
        Bytes movie;
        const char* message;
    } cases[] = {
        {"damaged", damaged, "is damaged"},
        {"no properties", Bytes(z.begin(), z.begin() + 14), "is truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::WriteFile(dir / "bad.swf", c.movie);
        RunResult r = Shell(kScan + " --json " + dir / "bad.swf", dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(std::string("bad.swf ") + c.message), std::string::npos) << r.err;
    }
}

}  // namespace
