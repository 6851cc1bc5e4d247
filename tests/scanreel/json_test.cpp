// scanreel --json and --from-json: movies of every converter and hand-made
// movies with odd forms go out and back byte for byte, edits of fields give
// the edited movie, and bad documents are refused with a message.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testutil.h"

namespace {

using nlohmann::ordered_json;
using testutil::RunResult;
using testutil::ScratchDir;
using Bytes = std::vector<unsigned char>;

const std::string kScan = SCANREEL_BIN;

RunResult Shell(const std::string& command, const ScratchDir& dir) { return testutil::Run(command, dir); }

// The movie's JSON form, parsed.
ordered_json JsonOf(const std::string& movie, const ScratchDir& dir) {
    RunResult r = Shell(kScan + " --json " + movie, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return ordered_json::parse(r.out);
}

// The movie --from-json builds of a document.
Bytes Build(const ordered_json& doc, const ScratchDir& dir) {
    std::string text = doc.dump();
    testutil::WriteFile(dir / "in.json", Bytes(text.begin(), text.end()));
    RunResult r = Shell(kScan + " --from-json " + dir / "in.json" + " -o " + dir / "built.swf", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return testutil::ReadFile(dir / "built.swf");
}

void ExpectRoundTrip(const std::string& movie, const ScratchDir& dir) {
    RunResult r = Shell(kScan + " --json " + movie + " | " + kScan + " --from-json - -o " + dir / "back.swf", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testutil::ReadFile(dir / "back.swf"), testutil::ReadFile(movie));
}

TEST(ScanreelJson, ConvertersMoviesComeBackByteForByte) {
    ScratchDir dir;
    for (const char* c : {"red", "blue", "green"}) {
        ASSERT_EQ(Shell("convert -size 40x30 xc:" + std::string(c) + " -fill white -draw 'circle 20,15 25,20' " +
                            dir / c + ".png && convert " + dir / c + ".png " + dir / c + ".jpg",
                        dir)
                      .status,
                  0);
    }
    ASSERT_EQ(Shell("convert -delay 20 " + dir / "red.png " + dir / "blue.png " + dir / "anim.gif", dir).status, 0);
    std::string images = dir / "red.png " + dir / "blue.png " + dir / "green.png";
    std::string jpegs = dir / "red.jpg " + dir / "blue.jpg " + dir / "green.jpg";
    const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::vector<std::string> commands = {
        std::string(PHOTOREEL_BIN) + " -o %s " + jpegs,
        std::string(PHOTOREEL_BIN) + " -z -o %s " + jpegs,
        std::string(PHOTOREEL_BIN) + " -m -r 12 -o %s " + jpegs,
        std::string(PIXELREEL_BIN) + " -o %s " + images,
        std::string(PIXELREEL_BIN) + " -z -o %s " + images,
        std::string(INDEXREEL_BIN) + " -o %s " + dir / "anim.gif",
        std::string(LETTERREEL_BIN) + " -F " + kDejaVu + " -o %s Hello World",
        std::string(PIXELREEL_BIN) + " -o " + dir / "show.swf " + images + " && " + CLICKREEL_BIN + " " +
            dir / "show.swf -o %s",
    };
    int n = 0;
    for (std::string command : commands) {
        SCOPED_TRACE(command);
        std::string movie = dir / ("m" + std::to_string(n++) + ".swf");
        command.replace(command.find("%s"), 2, movie);
        RunResult r = Shell(command, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        ExpectRoundTrip(movie, dir);
    }
    // -o - is standard output both ways, as for the movie itself.
    const std::string first = dir / "m0.swf";
    RunResult piped = Shell(std::string(SCANREEL_BIN) + " --json " + first + " -o - | " + SCANREEL_BIN +
                                " --from-json - -o - > " + dir / "piped.swf",
                            dir);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(testutil::ReadFile(dir / "piped.swf"), testutil::ReadFile(first));
    EXPECT_FALSE(std::filesystem::exists(dir / "-"));
}

// --- hand-made movies ---------------------------------------------------------

void U16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

Bytes Tag(unsigned id, const Bytes& data, bool longForm = false) {
    Bytes b;
    if (longForm || data.size() >= 63) {
        U16(b, id << 6 | 63);
        U16(b, unsigned(data.size()));
        U16(b, unsigned(data.size() >> 16));
    } else {
        U16(b, id << 6 | unsigned(data.size()));
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// A stage rectangle with `bits` bits a value (5 bits of width first, the
// values in the order xmin, xmax, ymin, ymax), padded to a byte.
Bytes Stage(int xmin, int ymin, int xmax, int ymax, int bits) {
    Bytes b;
    int used = 0;
    auto put = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; i--, used++) {
            if (used % 8 == 0) b.push_back(0);
            if (v >> i & 1) b.back() |= uint8_t(0x80 >> (used % 8));
        }
    };
    put(uint32_t(bits), 5);
    for (int v : {xmin, xmax, ymin, ymax}) put(uint32_t(v), bits);
    return b;
}

// 8000 and 6000 twips need 14 bits as signed values: the shortest form.
const Bytes kStage = Stage(0, 0, 8000, 6000, 14);

Bytes Movie(const Bytes& tags, const Bytes& stage = kStage, int lengthDelta = 0) {
    Bytes body = Cat({stage, {0x00, 0x0c, 0x01, 0x00}, tags});
    Bytes file = {'F', 'W', 'S', 6};
    uint32_t length = uint32_t(body.size() + 8 + lengthDelta);
    for (int i = 0; i < 4; i++) file.push_back(uint8_t(length >> (8 * i)));
    return Cat({file, body});
}

const Bytes kShowFrame = Tag(1, {}), kEnd = Tag(0, {});
// PLACEOBJECT2 of character 1 at depth 1, translated by (20, 40).
const Bytes kPlace = Tag(26, {0x06, 0x01, 0x00, 0x01, 0x00, 0x0e, 0x51, 0x40});
// DOACTION: Play, GotoFrame 2, then END.
const Bytes kActions = Tag(12, {0x06, 0x81, 0x02, 0x00, 0x02, 0x00, 0x00});

TEST(ScanreelJson, OddFormsComeBackByteForByte) {
    struct Case {
        const char* what;
        Bytes movie;
    };
    const Case cases[] = {
        {"plain", Movie(Cat({Tag(9, {1, 2, 3}), kPlace, kActions, kShowFrame, kEnd}))},
        // Names that are no UTF-8 (a cut sequence, a surrogate) stay bytes.
        {"labels not UTF-8", Movie(Cat({Tag(43, {'a', 0xc3, 0}), Tag(43, {0xed, 0xa0, 0x80, 0}),
                                        Tag(26, {0x22, 0x01, 0x00, 0x01, 0x00, 0xff, 0}), kShowFrame, kEnd}))},
        {"sprite without END", Movie(Cat({Tag(39, Cat({{1, 0, 1, 0}, kPlace, kShowFrame})), kShowFrame, kEnd}))},
        {"bytes after a sprite's END",
         Movie(Cat({Tag(39, Cat({{1, 0, 1, 0}, kShowFrame, kEnd, {0xaa, 0xbb, 0xcc}})), kShowFrame, kEnd}))},
        {"nested sprites", Movie(Cat({Tag(39, Cat({{2, 0, 1, 0}, Tag(39, Cat({{3, 0, 0, 0}, kEnd})), kShowFrame,
                                                   kEnd})),
                                      kEnd}))},
        {"long header of a short tag", Movie(Cat({Tag(9, {1, 2, 3}, true), Tag(1, {}, true), kEnd}))},
        {"stage with extra bits", Movie(Cat({kShowFrame, kEnd}), Stage(0, 0, 8000, 6000, 20))},
        {"negative stage", Movie(Cat({kShowFrame, kEnd}), Stage(-40, -20, 400, 300, 10))},
        {"file length as stored differs", Movie(Cat({kShowFrame, kEnd}), kStage, 100)},
        {"cut last tag", Movie(Cat({kShowFrame, {0x83, 0x02, 1, 2}}))},
        {"a lone byte after END", Movie(Cat({kShowFrame, kEnd, {0x42}}))},
        {"tags after END", Movie(Cat({kShowFrame, kEnd, kShowFrame, kEnd}))},
        {"label with anchor and placement with clip actions",
         Movie(Cat({Tag(43, {'a', 0, 1}), Tag(26, {0x86, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}), kEnd}))},
        {"fields that do not parse", Movie(Cat({Tag(26, {0x06, 1}), Tag(12, {0x81, 9, 0}), Tag(9, {1}), kEnd}))},
        {"a definition with bounds", Movie(Cat({Tag(2, Cat({{5, 0}, kStage, {0, 0, 0x10, 0}})), kEnd}))},
        {"unknown tag", Movie(Cat({Tag(1000, {9, 9}), kEnd}))},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::WriteFile(dir / "odd.swf", c.movie);
        ExpectRoundTrip(dir / "odd.swf", dir);
    }
}

TEST(ScanreelJson, CompressedMovieComesBackAndSpritesNest) {
    ScratchDir dir;
    testutil::WriteFile(dir / "s.swf", Movie(Cat({Tag(39, Cat({{1, 0, 1, 0}, kPlace, kShowFrame, kEnd})), kEnd})));
    ASSERT_EQ(Shell(kScan + " -z -o " + dir / "c.swf " + dir / "s.swf", dir).status, 0);
    ExpectRoundTrip(dir / "c.swf", dir);
    ordered_json doc = JsonOf(dir / "c.swf", dir);
    EXPECT_EQ(doc["header"]["signature"], "CWS");
    // Writing back adds a generator tag first.
    const ordered_json& sprite = doc["tags"][doc["tags"][0]["name"] == "GENMARK" ? 1 : 0];
    EXPECT_EQ(sprite["name"], "DEFINESPRITE");
    ASSERT_EQ(sprite["tags"].size(), 3u);
    EXPECT_EQ(sprite["tags"][0]["depth"], 1);
    EXPECT_EQ(sprite["tags"][0]["matrix"]["tx"], 20);
}

// --- edits ----------------------------------------------------------------------

TEST(ScanreelJson, EditedFieldsGiveTheEditedMovie) {
    ScratchDir dir;
    // A placement whose clip actions (flag 0x80) follow its fields: kept when
    // the matrix is edited.
    Bytes clip = {0x86, 1, 0, 1, 0, 0, 0xee, 0xdd};
    testutil::WriteFile(dir / "m.swf", Movie(Cat({Tag(9, {1, 2, 3}), kPlace, Tag(26, clip), kActions, kShowFrame,
                                                  kEnd})));
    const ordered_json original = JsonOf(dir / "m.swf", dir);

    ordered_json doc = original;
    doc["tags"][0]["color"] = "#FF8000";
    EXPECT_EQ(Build(doc, dir), Movie(Cat({Tag(9, {0xff, 0x80, 0x00}), kPlace, Tag(26, clip), kActions, kShowFrame,
                                          kEnd})));

    doc = original;
    doc["tags"][1]["matrix"]["sx"] = 0x8000;
    doc["tags"][1]["depth"] = 7;
    doc["tags"][2]["matrix"]["ty"] = -10;
    Bytes built = Build(doc, dir);
    testutil::WriteFile(dir / "e.swf", built);
    ordered_json again = JsonOf(dir / "e.swf", dir);
    EXPECT_EQ(again["tags"][1]["matrix"], doc["tags"][1]["matrix"]);
    EXPECT_EQ(again["tags"][1]["depth"], 7);
    EXPECT_EQ(again["tags"][2]["matrix"]["ty"], -10);
    EXPECT_EQ(again["tags"][2]["hasClipActions"], true);
    // The independent parser reads the rebuilt movie through to its END
    // (without the placement whose clip actions are only filler bytes).
    doc["tags"].erase(2);
    Bytes shorter = Build(doc, dir);
    testutil::WriteFile(dir / "e2.swf", shorter);
    RunResult listed = Shell("/usr/bin/python3 " LIST_TAGS_PY " " + dir / "e2.swf", dir);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "header 6 " + std::to_string(shorter.size()) + " 3072 1\n9\n26\n12\n1\n0\n");
    // DOACTION (9 bytes), SHOWFRAME and END follow the clip actions.
    EXPECT_EQ(Bytes(built.end() - 15, built.end() - 13), (Bytes{0xee, 0xdd}))
        << "the clip actions stay behind the rebuilt fields";

    doc = original;
    doc["tags"][3]["actions"][0]["code"] = 7;  // Play becomes Stop
    doc["tags"][3]["actions"][1]["args"] = "BQA=";  // GotoFrame 5
    EXPECT_EQ(Build(doc, dir), Movie(Cat({Tag(9, {1, 2, 3}), kPlace, Tag(26, clip),
                                          Tag(12, {0x07, 0x81, 0x02, 0x00, 0x05, 0x00, 0x00}), kShowFrame, kEnd})));

    doc = original;
    doc["tags"].erase(1);
    EXPECT_EQ(Build(doc, dir), Movie(Cat({Tag(9, {1, 2, 3}), Tag(26, clip), kActions, kShowFrame, kEnd})));

    // A tag without bytes is built from its fields; the stage from its values.
    doc = original;
    doc["tags"][0] = ordered_json{{"id", 9}, {"color", "#0a0b0c"}};
    doc["tags"].insert(doc["tags"].begin() + 1, ordered_json{{"id", 28}, {"depth", 3}});
    doc["header"]["stage"]["xmax"] = 20;
    EXPECT_EQ(Build(doc, dir), Movie(Cat({Tag(9, {10, 11, 12}), Tag(28, {3, 0}), kPlace, Tag(26, clip), kActions,
                                          kShowFrame, kEnd}),
                                     Stage(0, 0, 20, 6000, 14)));

    // Bytes written by hand: escapes in them, odd spacing, and "data" as a
    // text where no bytes are meant.
    const std::string text = "{\"header\": " + original["header"].dump() +
                             R"(, "tags": [{"id": 9, "data" :  "\/\/\/\/"},
                                 {"id": 43, "label": "data", "data": "ZGF0YQA="}, {"id": 0}]})";
    testutil::WriteFile(dir / "hand.json", Bytes(text.begin(), text.end()));
    RunResult r = Shell(kScan + " --from-json " + dir / "hand.json" + " -o " + dir / "hand.swf", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testutil::ReadFile(dir / "hand.swf"),
              Movie(Cat({Tag(9, {0xff, 0xff, 0xff}), Tag(43, {'d', 'a', 't', 'a', 0}), kEnd})));
}

TEST(ScanreelJson, BadDocumentsAreRefusedByName) {
    ScratchDir dir;
    testutil::WriteFile(dir / "m.swf", Movie(Cat({Tag(9, {1, 2, 3}), kPlace, kActions, kEnd})));
    const ordered_json good = JsonOf(dir / "m.swf", dir);
    struct Case {
        std::string text;
        std::string message;
    };
    auto edited = [&good](const char* pointer, ordered_json value) {
        ordered_json doc = good;
        doc[ordered_json::json_pointer(pointer)] = std::move(value);
        return doc.dump();
    };
    const Case cases[] = {
        {"{\"header\": ", "is not JSON: "},
        {"{\"header\": 1e999999}", "is not JSON: "},
        {"[]", "the document is not an object"},
        {"{\"tags\": []}", "\"header\" is missing"},
        {edited("/header/signature", "XWS"), "header: \"signature\" is not \"FWS\", \"CWS\" or \"ZWS\""},
        {edited("/header/frameCount", 70000), "header: \"frameCount\" is not a 16-bit value"},
        {edited("/tags/0/color", "red"), "tags: tag 0: \"color\" is not a colour like \"#rrggbb\""},
        {edited("/tags/1/depth", "one"), "tags: tag 1: \"depth\" is not an integer"},
        {edited("/tags/1/matrix", 5), "tags: tag 1: \"matrix\" is not an object"},
        {edited("/tags/2/actions/0/code", 300), "tags: tag 2: an action's \"code\" is missing or not 0..255"},
        {edited("/tags/2/data", "no base64!"), "tags: tag 2: \"data\" is not base64"},
        {edited("/tags/2/data", "#0"), "tags: tag 2: \"data\" is not base64"},
        {edited("/tags/3/id", 5000), "tags: tag 3: \"id\" is missing or not 0..1023"},
        {edited("/tags", "none"), "tags: \"tags\" is not a list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        testutil::WriteFile(dir / "bad.json", Bytes(c.text.begin(), c.text.end()));
        RunResult r = testutil::Run(kScan + " --from-json - -o " + dir / "out.swf", dir, dir / "bad.json");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("scanreel: (standard input): " + c.message, 0), 0u) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.swf"));
    }
    // Movies --json refuses, in the words of the listing.
    ASSERT_EQ(Shell(kScan + " -z -o " + dir / "z.swf " + dir / "m.swf", dir).status, 0);
    Bytes packed = testutil::ReadFile(dir / "z.swf");
    testutil::WriteFile(dir / "cut.swf", Bytes(packed.begin(), packed.end() - 6));
    packed[12] ^= 0xff;
    testutil::WriteFile(dir / "damaged.swf", packed);
    testutil::WriteFile(dir / "not.swf", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    for (const char* what : {"not.swf is not a SWF movie", "cut.swf is truncated", "damaged.swf is damaged"}) {
        std::string name = std::string(what).substr(0, std::string(what).find(' '));
        RunResult r = Shell(kScan + " --json " + dir / name, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "scanreel: " + dir / what + "\n");
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
