// scanreel --json and --from-json: movies of every converter and hand-made
// movies with odd forms go out and back byte for byte, edits of fields give
// the edited movie, and bad documents are refused with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

// Bit fields as the format packs them, most significant bit first; byte
// fields start a new byte.
struct Bits {
    Bytes b;
    int used = 0;  // bits in the last byte
    void Put(int32_t v, int n) {
        for (int i = n - 1; i >= 0; i--) {
            if (used % 8 == 0) b.push_back(0), used = 0;
            if (uint32_t(v) >> i & 1) b.back() |= uint8_t(0x80 >> used);
            used++;
        }
    }
    void Byte(unsigned v) {
        used = 0;
        b.push_back(uint8_t(v));
    }
    void Word(unsigned v) {
        Byte(v & 0xff);
        Byte(v >> 8 & 0xff);
    }
    void Align() { used = 0; }
    void Raw(const Bytes& bytes) {
        used = 0;
        b.insert(b.end(), bytes.begin(), bytes.end());
    }
};

// The fewest bits that hold v as a signed value (0 for 0).
int SignedBits(int32_t v) {
    if (v == 0) return 0;
    int n = 1;
    while (v < -(int64_t(1) << (n - 1)) || v >= int64_t(1) << (n - 1)) n++;
    return n;
}

// A stage rectangle with `bits` bits a value (5 bits of width first, the
// values in the order xmin, xmax, ymin, ymax), padded to a byte.
Bytes Stage(int xmin, int ymin, int xmax, int ymax, int bits) {
    Bits w;
    w.Put(bits, 5);
    for (int v : {xmin, xmax, ymin, ymax}) w.Put(v, bits);
    return w.b;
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

// The bits that pad the stage rectangle to a byte, not zeros: kept by
// scanreel -o (the library's reader and writer) and by the JSON form, which
// shows them and keeps them on a rebuilt stage.
TEST(ScanreelJson, StagePadBitsComeBack) {
    Bytes stage = kStage;  // 61 bits: 3 bits of pad
    stage.back() |= 0x06;
    const Bytes movie = Movie(Cat({kShowFrame, kEnd}), stage);
    ScratchDir dir;
    testutil::WriteFile(dir / "pad.swf", movie);
    RunResult r = Shell(kScan + " -o " + dir / "out.swf " + dir / "pad.swf", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testutil::ReadFile(dir / "out.swf"), movie);
    ExpectRoundTrip(dir / "pad.swf", dir);
    ordered_json doc = JsonOf(dir / "pad.swf", dir);
    EXPECT_EQ(doc["header"]["stagePad"], 6);
    doc["header"]["stage"]["xmax"] = 8001;
    Bytes edited = Stage(0, 0, 8001, 6000, 14);
    edited.back() |= 0x06;
    EXPECT_EQ(Build(doc, dir), Movie(Cat({kShowFrame, kEnd}), edited));
    doc["header"]["stage"]["xmax"] = 1 << 20;  // 22 bits a value: 93 bits, 3 of pad again
    edited = Stage(0, 0, 1 << 20, 6000, 22);
    edited.back() |= 0x06;
    EXPECT_EQ(Build(doc, dir), Movie(Cat({kShowFrame, kEnd}), edited));
    doc["header"]["stage"]["xmax"] = 1 << 17;  // 19 bits: 81 bits, 7 of pad
    doc["header"]["stagePad"] = 0x7f;
    edited = Stage(0, 0, 1 << 17, 6000, 19);
    edited.back() |= 0x7f;
    EXPECT_EQ(Build(doc, dir), Movie(Cat({kShowFrame, kEnd}), edited));
    doc["header"]["stage"]["xmax"] = 8000;
    doc["header"]["stagePad"] = 9;
    std::string text = doc.dump();
    testutil::WriteFile(dir / "bad.json", Bytes(text.begin(), text.end()));
    r = Shell(kScan + " --from-json " + dir / "bad.json -o " + dir / "bad.swf", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("header: \"stagePad\" does not fit the 3 bits after the stage"), std::string::npos) << r.err;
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

// --- shapes ---------------------------------------------------------------------
//
// Shape bodies written here field by field with the fewest bits, as a rebuilt
// shape is; the independent parser reads them as the test means them.

void RectBits(Bits& w, int xmin, int ymin, int xmax, int ymax) {
    w.Align();
    int n = std::max({SignedBits(xmin), SignedBits(ymin), SignedBits(xmax), SignedBits(ymax)});
    w.Put(n, 5);
    for (int v : {xmin, xmax, ymin, ymax}) w.Put(v, n);
}

// A matrix without rotation.
void MatrixBits(Bits& w, int32_t sx, int32_t sy, int32_t tx, int32_t ty) {
    w.Align();
    bool scaled = sx != 0x10000 || sy != 0x10000;
    w.Put(scaled, 1);
    if (scaled) {
        int n = std::max(SignedBits(sx), SignedBits(sy));
        w.Put(n, 5), w.Put(sx, n), w.Put(sy, n);
    }
    w.Put(0, 1);
    int n = std::max(SignedBits(tx), SignedBits(ty));
    w.Put(n, 5), w.Put(tx, n), w.Put(ty, n);
}

void LineBits(Bits& w, int32_t dx, int32_t dy) {
    int n = std::max({2, SignedBits(dx), SignedBits(dy)});
    w.Put(3, 2), w.Put(n - 2, 4);
    if (dx && dy) {
        w.Put(1, 1), w.Put(dx, n), w.Put(dy, n);
    } else {
        w.Put(0, 1), w.Put(dx == 0, 1), w.Put(dx ? dx : dy, n);
    }
}

void CurveBits(Bits& w, int32_t cx, int32_t cy, int32_t ax, int32_t ay) {
    int n = std::max({2, SignedBits(cx), SignedBits(cy), SignedBits(ax), SignedBits(ay)});
    w.Put(2, 2), w.Put(n - 2, 4);
    for (int32_t v : {cx, cy, ax, ay}) w.Put(v, n);
}

// A style change moving to (x, y) (when `move`) and selecting the styles
// that are not -1.
void StyleBits(Bits& w, bool move, int32_t x, int32_t y, int fill0, int fill1, int line, int fillBits,
               int lineBits, bool newStyles = false) {
    w.Put(0, 1);
    w.Put(newStyles << 4 | (line >= 0) << 3 | (fill1 >= 0) << 2 | (fill0 >= 0) << 1 | move, 5);
    if (move) {
        int n = std::max(SignedBits(x), SignedBits(y));
        w.Put(n, 5), w.Put(x, n), w.Put(y, n);
    }
    if (fill0 >= 0) w.Put(fill0, fillBits);
    if (fill1 >= 0) w.Put(fill1, fillBits);
    if (line >= 0) w.Put(line, lineBits);
}

void WidthBits(Bits& w, int fillBits, int lineBits) {
    w.Align();
    w.Put(fillBits, 4), w.Put(lineBits, 4);
}

// DEFINESHAPE: a solid fill and a line in RGB, one straight edge.
Bytes Shape1(int32_t dx = 100) {
    Bits w;
    w.Word(4);
    RectBits(w, 0, 0, 100, 20);
    w.Raw({1, 0x00, 10, 20, 30, 1, 1, 0, 40, 50, 60});
    WidthBits(w, 1, 1);
    StyleBits(w, false, 0, 0, 1, 0, 1, 1, 1);
    LineBits(w, dx, 0);
    w.Put(0, 6);
    return Tag(2, w.b);
}

// DEFINESHAPE2: 255 solid fills, counted as 0xff and a 16-bit count.
Bytes Shape2() {
    Bits w;
    w.Word(5);
    RectBits(w, 0, 0, 10, 10);
    w.Raw({0xff, 0xff, 0x00});
    for (int i = 0; i < 255; i++) w.Raw({0x00, uint8_t(i), uint8_t(i), uint8_t(i)});
    w.Byte(0);
    WidthBits(w, 8, 0);
    StyleBits(w, true, -3, 4, 255, -1, -1, 8, 0);
    LineBits(w, -1, 0);
    w.Put(0, 6);
    return Tag(22, w.b);
}

// DEFINESHAPE3: a linear gradient, a solid fill and a clipped bitmap fill
// with alpha, a line style, every kind of edge, and new styles part way.
Bytes Shape3(const Bytes& secondStop = {0x00, 0x00, 0xff, 0x80}) {
    Bits w;
    w.Word(1);
    RectBits(w, 0, 0, 200, 100);
    w.Byte(3);
    w.Byte(0x10);
    MatrixBits(w, 0x8000, 0x8000, 10, 20);
    w.Raw({0x02, 0, 0xff, 0x00, 0x00, 0xff, 255});
    w.Raw(secondStop);
    w.Raw({0x00, 0x11, 0x22, 0x33, 0x44, 0x41, 5, 0});
    MatrixBits(w, 20 << 16, 20 << 16, 0, 0);
    w.Raw({1, 20, 0, 0x01, 0x02, 0x03, 0xff});
    WidthBits(w, 2, 1);
    // (The independent parser reads no move of width 0.)
    StyleBits(w, true, 10, 0, 1, -1, 1, 2, 1);
    LineBits(w, 200, 0);
    LineBits(w, 0, 100);
    CurveBits(w, -100, 0, -100, -100);
    StyleBits(w, false, 0, 0, -1, 3, -1, 2, 1);
    LineBits(w, 9, 3);
    // New styles: one solid fill and one line; the indices before them keep
    // the old widths. (The record ends on a byte, where the independent
    // parser reads the new widths right.)
    StyleBits(w, false, 0, 0, 1, -1, -1, 2, 1, true);
    w.Raw({1, 0x00, 0xab, 0xcd, 0xef, 0x7f, 1, 7, 0, 0x11, 0x22, 0x33, 0x44});
    WidthBits(w, 1, 1);
    StyleBits(w, false, 0, 0, -1, -1, 1, 1, 1);
    CurveBits(w, 1, 2, 3, 4);
    w.Put(0, 6);
    return Tag(32, w.b);
}

// DEFINESHAPE4: edge bounds and flags, a focal gradient, line styles with
// caps, a miter join and a fill.
Bytes Shape4(bool withCurve = true) {
    Bits w;
    w.Word(3);
    RectBits(w, -20, -20, 220, 120);
    RectBits(w, 0, 0, 200, 100);
    w.Raw({0x05, 1, 0x13});
    MatrixBits(w, 0x10000, 0x10000, 0, 0);
    w.Raw({0x52, 0, 0xff, 0, 0, 0xff, 255, 0, 0xff, 0, 0xff, 0x80, 0xff});
    w.Byte(2);
    w.Word(40);
    w.Put(1, 2), w.Put(2, 2), w.Put(1, 1), w.Put(1, 1), w.Put(0, 1), w.Put(1, 1), w.Put(0, 5), w.Put(1, 1), w.Put(2, 2);
    w.Raw({0x00, 0x03, 0x00, 0x00, 0xff, 0x00, 0xff});
    w.Word(10);
    w.Raw({0, 0, 0xff, 0xff, 0xff, 0xff});
    WidthBits(w, 1, 2);
    StyleBits(w, true, 20, -20, 1, -1, 2, 1, 2);
    LineBits(w, 0, -7);
    if (withCurve) CurveBits(w, 30, 0, 0, 30);
    w.Put(0, 6);
    return Tag(83, w.b);
}

Bytes ShapesMovie(const Bytes& s1 = Shape1(), const Bytes& s3 = Shape3(), const Bytes& s4 = Shape4()) {
    return Movie(Cat({s1, Shape2(), s3, s4, kShowFrame, kEnd}));
}

// The document with none of the bytes its fields stand for (of its fonts
// only: `fontsOnly`).
ordered_json WithoutFieldBytes(ordered_json doc, bool fontsOnly = false) {
    for (auto& t : doc["tags"])
        if (t.contains("glyphs") || t.contains("codes") ||
            (!fontsOnly && (t.contains("records") || t.contains("variableName"))))
            t.erase("data");
    return doc;
}

// The movie out and back byte for byte, and built again from its fields
// alone; its document.
ordered_json ExpectFieldsGiveBytes(const Bytes& movie, const ScratchDir& dir) {
    testutil::WriteFile(dir / "m.swf", movie);
    ExpectRoundTrip(dir / "m.swf", dir);
    ordered_json doc = JsonOf(dir / "m.swf", dir);
    EXPECT_EQ(Build(WithoutFieldBytes(doc), dir), movie) << "built from its fields alone";
    return doc;
}

// A document with one value set at a JSON pointer, and the message that
// refuses it.
struct EditCase {
    const char* pointer;
    ordered_json value;
    std::string message;
};

void ExpectRefused(const ordered_json& original, const EditCase& c, const ScratchDir& dir) {
    SCOPED_TRACE(c.pointer);
    ordered_json doc = original;
    doc[ordered_json::json_pointer(c.pointer)] = c.value;
    std::string text = doc.dump();
    testutil::WriteFile(dir / "bad.json", Bytes(text.begin(), text.end()));
    RunResult r = testutil::Run(kScan + " --from-json - -o " + dir / "out.swf", dir, dir / "bad.json");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("scanreel: (standard input): tags: " + c.message, 0), 0u) << r.err;
}

RunResult ListShapes(const Bytes& movie, const ScratchDir& dir) {
    testutil::WriteFile(dir / "shapes.swf", movie);
    return Shell("/usr/bin/python3 " LIST_GRAPHICS_PY " " + dir / "shapes.swf", dir);
}

TEST(ScanreelJson, ShapesAreTheirFieldsAndComeBackFromThemAlone) {
    ScratchDir dir;
    // The independent parser reads the hand-made shapes as meant.
    RunResult listed = ListShapes(ShapesMovie(), dir);
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::string greys;
    for (int i = 0; i < 255; i++) {
        char line[32];
        snprintf(line, sizeof line, "fill 0 #%02x%02x%02x\n", i, i, i);
        greys += line;
    }
    EXPECT_EQ(listed.out,
              "DefineShape 4\nfill 0 #0a141e\nline 1 #28323c\nstyle - 1 0 1\nedge 100 0\n"
              "DefineShape2 5\n" +
                  greys +
                  "style -3,4 255 - -\nedge -1 0\n"
                  "DefineShape3 1\nfill 16 - 0#ff0000ff 255#0000ff80\nfill 0 #11223344\nfill 65 -\nline 20 #010203ff\n"
                  "style 10,0 1 - 1\nedge 200 0\nedge 0 100\ncurve -100 0 -100 -100\nstyle - - 3 -\nedge 9 3\n"
                  "style - 1 - -\nfill 0 #abcdef7f\nline 7 #11223344\nstyle - - - 1\ncurve 1 2 3 4\n"
                  "DefineShape4 3\nfill 19 - 0#ff0000ff 255#00ff00ff\nline 40 fill0\nline 10 #ffffffff\n"
                  "style 20,-20 1 - 2\nedge 0 -7\ncurve 30 0 0 30\n");

    const ordered_json doc = ExpectFieldsGiveBytes(ShapesMovie(), dir);
    const ordered_json& s3 = doc["tags"][2];
    EXPECT_EQ(s3["fillStyles"][0]["stops"][1], (ordered_json{{"ratio", 255}, {"color", "#0000ff80"}}));
    EXPECT_EQ(s3["records"][3], (ordered_json{{"cx", -100}, {"cy", 0}, {"ax", -100}, {"ay", -100}}));
    EXPECT_EQ(s3["records"][6]["lineStyles"][0], (ordered_json{{"width", 7}, {"color", "#11223344"}}));
    const ordered_json& s4 = doc["tags"][3];
    EXPECT_EQ(s4["edgeBounds"]["xmax"], 200);
    EXPECT_EQ(s4["fillWindingRule"], true);
    EXPECT_EQ(s4["fillStyles"][0]["focal"], -128);
    EXPECT_EQ(s4["lineStyles"][0]["miterLimit"], 0x300);
    EXPECT_EQ(s4["lineStyles"][0]["fill"]["color"], "#00ff00ff");

    // The converters' shapes too.
    ASSERT_EQ(Shell("convert -size 40x30 xc:red " + dir / "r.png && convert " + dir / "r.png " + dir / "r.jpg && " +
                        "convert -delay 20 " + dir / "r.png " + dir / "r.png " + dir / "a.gif",
                    dir)
                  .status,
              0);
    for (const std::string& command : {std::string(PIXELREEL_BIN) + " -o %s " + dir / "r.png",
                                       std::string(PHOTOREEL_BIN) + " -o %s " + dir / "r.jpg",
                                       std::string(INDEXREEL_BIN) + " -o %s " + dir / "a.gif"}) {
        SCOPED_TRACE(command);
        std::string c = command;
        c.replace(c.find("%s"), 2, dir / "c.swf");
        ASSERT_EQ(Shell(c, dir).status, 0);
        ordered_json converted = JsonOf(dir / "c.swf", dir);
        EXPECT_NE(converted.dump().find("\"records\""), std::string::npos);
        EXPECT_EQ(Build(WithoutFieldBytes(converted), dir), testutil::ReadFile(dir / "c.swf"));
    }
}

TEST(ScanreelJson, ShapeOddFormsComeBackByteForByte) {
    // Wider fields than the values need, an unknown fill kind (the shape then
    // shows its character and bounds only), bytes after the end record.
    Bits wide;
    wide.Word(7);
    wide.Put(20, 5);
    for (int v : {0, 100, 0, 100}) wide.Put(v, 20);
    wide.Raw({0xff, 0x01, 0x00, 0x00, 1, 2, 3, 0});
    WidthBits(wide, 15, 15);
    wide.Put(0x03, 6), wide.Put(31, 5), wide.Put(1, 31), wide.Put(2, 31), wide.Put(1, 15);
    wide.Put(3, 2), wide.Put(15, 4), wide.Put(1, 1), wide.Put(5, 17), wide.Put(0, 17);
    wide.Put(0, 6);
    ScratchDir dir;
    const Bytes movie = Movie(Cat({Tag(22, wide.b), Tag(2, {8, 0, 0, 1, 0x37}), Tag(2, Cat({{9, 0}, kStage,
                                                                                            {0, 0, 0x00, 0, 0xee}})),
                                   kEnd}));
    testutil::WriteFile(dir / "odd.swf", movie);
    ExpectRoundTrip(dir / "odd.swf", dir);
    ordered_json doc = JsonOf(dir / "odd.swf", dir);
    EXPECT_EQ(doc["tags"][0]["records"][0], (ordered_json{{"x", 1}, {"y", 2}, {"fill0", 1}}));
    EXPECT_EQ(doc["tags"][1].contains("character") && !doc["tags"][1].contains("records"), true);
    // Rebuilt, the wide shape takes the fewest bits.
    Bits narrow;
    narrow.Word(7);
    RectBits(narrow, 0, 0, 100, 100);
    narrow.Raw({0x01, 0x00, 1, 2, 3, 0});
    WidthBits(narrow, 1, 0);
    StyleBits(narrow, true, 1, 2, 1, -1, -1, 1, 0);
    LineBits(narrow, 5, 0);
    narrow.Put(0, 6);
    doc["tags"].erase(1);
    doc["tags"][0].erase("data");
    EXPECT_EQ(Build(doc, dir), Movie(Cat({Tag(22, narrow.b), Tag(2, Cat({{9, 0}, kStage, {0, 0, 0x00, 0, 0xee}})),
                                          kEnd})));
}

TEST(ScanreelJson, EditedShapesGiveTheEditedMovie) {
    ScratchDir dir;
    testutil::WriteFile(dir / "s.swf", ShapesMovie());
    const ordered_json original = JsonOf(dir / "s.swf", dir);
    ordered_json doc = original;
    doc["tags"][2]["fillStyles"][0]["stops"][1]["color"] = "#00ff0080";  // recolour a gradient stop
    doc["tags"][0]["records"][1]["dx"] = 3000;                           // a longer edge: wider fields
    doc["tags"][3]["records"].erase(2);                                  // no curve
    const Bytes edited = ShapesMovie(Shape1(3000), Shape3({0x00, 0xff, 0x00, 0x80}), Shape4(false));
    EXPECT_EQ(Build(doc, dir), edited);
    RunResult listed = ListShapes(edited, dir);
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("style - 1 0 1\nedge 3000 0\nDefineShape2"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("fill 16 - 0#ff0000ff 255#00ff0080\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("edge 0 -7\n"), std::string::npos);
    EXPECT_EQ(listed.out.find("curve 30 0 0 30"), std::string::npos);

    const EditCase cases[] = {
        {"/tags/0/records/1/dx", 70000, "tag 0: record 1: an edge's delta does not fit 17 bits"},
        {"/tags/0/records/0", ordered_json::object(), "tag 0: record 0: a style change changes nothing"},
        {"/tags/0/records/0/fill0", 40000, "tag 0: record 0: \"fill0\" is not 0..32767"},
        {"/tags/2/fillStyles/0/stops/1/color", "#00ff00", "tag 2: fill style 0: stop 1: \"color\" is not a colour like \"#rrggbbaa\""},
        {"/tags/2/fillStyles/1/kind", 7, "tag 2: fill style 1: \"kind\" is no fill this form writes"},
        {"/tags/3/lineStyles/0/join", 4, "tag 3: line style 0: \"join\" is not 0..3"},
        {"/tags/0/fillStyles", ordered_json(std::vector<ordered_json>(256, original["tags"][0]["fillStyles"][0])),
         "tag 0: more styles than the shape can count"},
    };
    for (const EditCase& c : cases) ExpectRefused(original, c, dir);
}

// DEFINEMORPHSHAPE 20: a solid, a gradient and a bitmap fill and a line
// style, each from a start to an end value; start and end edges.
Bytes Morph1(int32_t endDx = 200) {
    Bits styles;
    styles.Raw({3, 0x00, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0x80, 0x10});
    MatrixBits(styles, 0x8000, 0x8000, 0, 0);
    MatrixBits(styles, 0x10000, 0x10000, 10, 10);
    styles.Raw({0x02, 0, 0xff, 0, 0, 0xff, 10, 0, 0xff, 0, 0xff, 255, 0, 0, 0xff, 0xff, 200, 0xff, 0xff, 0xff, 0x00});
    styles.Raw({0x41, 5, 0});
    MatrixBits(styles, 20 << 16, 20 << 16, 0, 0);
    MatrixBits(styles, 40 << 16, 40 << 16, 0, 0);
    styles.Raw({1, 20, 0, 40, 0, 1, 2, 3, 0xff, 4, 5, 6, 0x80});
    WidthBits(styles, 2, 1);
    StyleBits(styles, true, 10, 10, 1, -1, 1, 2, 1);
    LineBits(styles, 100, 0);
    LineBits(styles, 0, 100);
    CurveBits(styles, -50, 0, -50, -100);
    styles.Put(0, 6);
    Bits w;
    w.Word(20);
    RectBits(w, 0, 0, 100, 100);
    RectBits(w, 0, 0, 200, 200);
    w.Word(unsigned(styles.b.size())), w.Word(0);
    w.Raw(styles.b);
    WidthBits(w, 0, 0);
    StyleBits(w, true, 20, 20, -1, -1, -1, 0, 0);
    LineBits(w, endDx, 0);
    LineBits(w, 0, 200);
    CurveBits(w, -100, 0, -100, -200);
    w.Put(0, 6);
    return Tag(46, w.b);
}

// DEFINEMORPHSHAPE2 21: edge bounds and flags, a focal gradient, a line
// style with caps, a miter join and a fill.
Bytes Morph2(const Bytes& firstEndColour = {0x00, 0xff, 0x00, 0xff}) {
    Bits styles;
    styles.Raw({1, 0x13});
    MatrixBits(styles, 0x10000, 0x10000, 0, 0);
    MatrixBits(styles, 0x10000, 0x10000, 0, 0);
    styles.Raw({0x42, 0, 0xff, 0, 0, 0xff, 0});
    styles.Raw(firstEndColour);
    styles.Raw({255, 0, 0, 0xff, 0xff, 255, 0xff, 0, 0, 0xff});
    styles.Raw({0x80, 0x00, 0x00, 0xff, 1, 10, 0, 30, 0});
    styles.Put(2, 2), styles.Put(2, 2), styles.Put(1, 1), styles.Put(0, 1), styles.Put(1, 1), styles.Put(0, 1);
    styles.Put(0, 5), styles.Put(0, 1), styles.Put(1, 2);
    styles.Raw({0x00, 0x02, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    WidthBits(styles, 1, 1);
    StyleBits(styles, true, 5, 5, 1, -1, 1, 1, 1);
    LineBits(styles, 10, 10);
    styles.Put(0, 6);
    Bits w;
    w.Word(21);
    RectBits(w, -10, -10, 30, 30);
    RectBits(w, -20, -20, 50, 50);
    RectBits(w, 0, 0, 20, 20);
    RectBits(w, 0, 0, 40, 40);
    w.Byte(0x01);
    w.Word(unsigned(styles.b.size())), w.Word(0);
    w.Raw(styles.b);
    WidthBits(w, 0, 0);
    StyleBits(w, true, 6, 6, -1, -1, -1, 0, 0);
    LineBits(w, 20, 20);
    w.Put(0, 6);
    return Tag(84, w.b);
}

TEST(ScanreelJson, MorphShapesAreTheirFields) {
    ScratchDir dir;
    const Bytes movie = Movie(Cat({Morph1(), Morph2(), kShowFrame, kEnd}));
    RunResult listed = ListShapes(movie, dir);
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "DefineMorphShape2 21 end edges\nstyle 6,6 - - -\nedge 20 20\n");
    const ordered_json doc = ExpectFieldsGiveBytes(movie, dir);
    const ordered_json& m1 = doc["tags"][0];
    EXPECT_EQ(m1["fillStyles"][1]["stops"][1],
              (ordered_json{{"startRatio", 255}, {"startColor", "#0000ffff"}, {"endRatio", 200}, {"endColor", "#ffffff00"}}));
    EXPECT_EQ(m1["lineStyles"][0]["endColor"], "#04050680");
    EXPECT_EQ(m1["endRecords"][0], (ordered_json{{"x", 20}, {"y", 20}}));
    const ordered_json& m2 = doc["tags"][1];
    EXPECT_EQ(m2["endEdgeBounds"]["xmax"], 40);
    EXPECT_EQ(m2["fillStyles"][0]["endFocal"], -256);
    EXPECT_EQ(m2["lineStyles"][0]["fill"]["startColor"], "#11223344");

    // Edited: an end edge longer (its fields wider), a gradient stop
    // recoloured.
    ordered_json edited = doc;
    edited["tags"][0]["endRecords"][1]["dx"] = 3000;
    EXPECT_EQ(Build(edited, dir), Movie(Cat({Morph1(3000), Morph2(), kShowFrame, kEnd})));
    edited["tags"][1]["fillStyles"][0]["stops"][0]["endColor"] = "#0000ff80";
    EXPECT_EQ(Build(edited, dir), Movie(Cat({Morph1(3000), Morph2({0x00, 0x00, 0xff, 0x80}), kShowFrame, kEnd})));
    ExpectRefused(doc, {"/tags/0/endRecords/1/dx", 70000, "tag 0: endRecords: record 1: an edge's delta does not fit 17 bits"},
                  dir);
    ExpectRefused(doc, {"/tags/1/lineStyles/0/fill/kind", 3, "tag 1: line style 0: fill 0: \"kind\" is no fill this form writes"},
                  dir);
}

// --- texts and fonts ------------------------------------------------------------

// A square glyph of side `side` as a bare shape (fill index width 1).
Bytes Glyph(int side) {
    Bits w;
    WidthBits(w, 1, 0);
    StyleBits(w, true, 10, -side, 1, -1, -1, 1, 0);
    LineBits(w, side, 0);
    LineBits(w, 0, side);
    LineBits(w, -side, 0);
    LineBits(w, 0, -side);
    w.Put(0, 6);
    return w.b;
}

// DEFINEFONT 10 with two glyphs and its DEFINEFONTINFO2 (wide codes, italic).
Bytes Font1() {
    Bytes a = Glyph(300), b = Glyph(500);
    Bits w;
    w.Word(10);
    w.Word(4), w.Word(unsigned(4 + a.size()));
    return Tag(10, Cat({w.b, a, b}));
}

const Bytes kFontInfo2 = Tag(62, {10, 0, 4, 'M', 'o', 'n', 'o', 0x05, 1, 65, 0, 0x3a, 0x26});

// DEFINEFONT3 11: 16-bit offsets, wide codes, a layout with one kerning pair.
Bytes Font3(int advance = 400) {
    Bytes a = Glyph(300), b = Glyph(200);
    Bits w;
    w.Word(11);
    w.Raw({0x84, 1, 2, 'F', '3'});  // language 1: the independent parser knows no 0
    w.Word(2);
    w.Word(6), w.Word(unsigned(6 + a.size())), w.Word(unsigned(6 + a.size() + b.size()));
    w.Raw(Cat({a, b}));
    w.Word(65), w.Word(66);
    w.Word(800), w.Word(200), w.Word(10), w.Word(unsigned(advance) & 0xffff), w.Word(250);
    RectBits(w, 10, -300, 310, 0);
    RectBits(w, 10, -200, 210, 0);
    w.Word(1), w.Word(65), w.Word(66), w.Word(0xffec);
    return Tag(75, w.b);
}

// DEFINETEXT2 12 in font 11: a record with every style field and a record
// with an x offset only.
Bytes Text2(const Bytes& colour = {0xff, 0x80, 0x00, 0xc0}) {
    Bits w;
    w.Word(12);
    RectBits(w, 0, -300, 700, 0);
    MatrixBits(w, 0x10000, 0x10000, 0, 0);
    w.Raw({1, 10, 0x8f, 11, 0});
    w.Raw(colour);
    w.Word(20), w.Word(0xffd8), w.Word(480), w.Byte(2);
    w.Put(0, 1), w.Put(400, 10), w.Put(1, 1), w.Put(250, 10);
    w.Raw({0x81, 0x2c, 0x01, 1});
    w.Put(1, 1), w.Put(-3, 10);
    w.Byte(0);
    return Tag(33, w.b);
}

// DEFINEEDITTEXT 13 with a font, colour, maximum length, layout, variable
// name and initial text.
Bytes EditText() {
    Bits w;
    w.Word(13);
    RectBits(w, -40, -40, 2000, 400);
    w.Raw({0xe7, 0x2a, 11, 0, 240, 0, 1, 2, 3, 4, 64, 0, 1, 20, 0, 30, 0, 5, 0, 0xfe, 0xff});
    w.Raw({'n', 'a', 'm', 'e', 0, 'H', 'i', 0});
    return Tag(37, w.b);
}

Bytes TextsMovie(const Bytes& font3 = Font3(), const Bytes& text2 = Text2()) {
    return Movie(Cat({Font1(), kFontInfo2, font3, text2, EditText(), kShowFrame, kEnd}));
}

TEST(ScanreelJson, TextsAndFontsAreTheirFieldsAndComeBackFromThemAlone) {
    ScratchDir dir;
    RunResult listed = ListShapes(TextsMovie(), dir);
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "DefineFont3 11 F3 65 66 800 400 250\n"
                          "DefineText2 12\nrecord #ff8000c0 11 20 -40 480 0:400 1:250\nrecord - - 300 - - 1:1021\n"
                          "DefineEditText 13 11 240 #01020304 64 1 20 30 5 65534 name Hi\n");
    const ordered_json doc = ExpectFieldsGiveBytes(TextsMovie(), dir);
    const auto& tags = doc["tags"];
    EXPECT_EQ(tags[0]["glyphs"].size(), 2u);
    EXPECT_EQ(tags[0]["glyphs"][1]["shape"][1], (ordered_json{{"dx", 500}, {"dy", 0}}));
    EXPECT_EQ(tags[1]["codes"], (ordered_json{65, 0x263a}));
    EXPECT_EQ(tags[1]["italic"], true);
    EXPECT_EQ(tags[2]["fontName"], "F3");
    EXPECT_EQ(tags[2]["kerning"][0], (ordered_json{{"code1", 65}, {"code2", 66}, {"adjustment", -20}}));
    EXPECT_EQ(tags[2]["glyphs"][1]["bounds"]["ymin"], -200);
    EXPECT_EQ(tags[3]["records"][1], (ordered_json{{"x", 300}, {"glyphs", {{{"index", 1}, {"advance", -3}}}}}));
    EXPECT_EQ(tags[4]["layout"]["leading"], -2);
    EXPECT_EQ(tags[4]["initialText"], "Hi");
    EXPECT_EQ(tags[4]["html"], true);

    // letterreel's texts and fonts, its saved font file too (whose sample
    // text has wider fields than it needs: rebuilt, it would be smaller).
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_EQ(Shell(std::string(LETTERREEL_BIN) + " -F " + font + " -S " + dir / "font.swf -o " + dir / "l.swf" +
                        " 'Hello, World' Zwei",
                    dir)
                  .status,
              0);
    for (const char* name : {"l.swf", "font.swf"}) {
        SCOPED_TRACE(name);
        ordered_json converted = JsonOf(dir / name, dir);
        EXPECT_NE(converted.dump().find("\"glyphs\""), std::string::npos);
        EXPECT_EQ(Build(WithoutFieldBytes(converted, name == std::string("font.swf")), dir),
                  testutil::ReadFile(dir / name));
    }
}

TEST(ScanreelJson, EditedTextsAndFontsGiveTheEditedMovie) {
    ScratchDir dir;
    testutil::WriteFile(dir / "t.swf", TextsMovie());
    const ordered_json original = JsonOf(dir / "t.swf", dir);
    ordered_json doc = original;
    doc["tags"][3]["records"][0]["color"] = "#00ff0080";  // a text's colour
    doc["tags"][2]["glyphs"][0]["advance"] = 640;          // a font's advance
    const Bytes edited = TextsMovie(Font3(640), Text2({0x00, 0xff, 0x00, 0x80}));
    EXPECT_EQ(Build(doc, dir), edited);
    RunResult listed = ListShapes(edited, dir);
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("DefineFont3 11 F3 65 66 800 640 250\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("record #00ff0080 11 20 -40 480"), std::string::npos) << listed.out;

    const EditCase cases[] = {
        {"/tags/3/records/0/color", "#00ff00", "tag 3: record 0: \"color\" is not a colour like \"#rrggbbaa\""},
        {"/tags/3/records/0/x", 40000, "tag 3: record 0: \"x\" is not -32768..32767"},
        {"/tags/3/records/1/glyphs/0/index", -1, "tag 3: record 1: glyph 0: \"index\" is not a 16-bit value"},
        {"/tags/2/glyphs/1/code", 70000, "tag 2: glyph 1: \"code\" is not 0..65535"},
        {"/tags/2/glyphs", ordered_json::array(), "tag 2: a font holds 1 to 65535 glyphs"},
        {"/tags/1/codes/1", 0x10000, "tag 1: code 1: it does not fit the code width"},
        {"/tags/4/variableName", 7, "tag 4: \"variableName\" is not a text"},
    };
    for (const EditCase& c : cases) ExpectRefused(original, c, dir);
}

// A document of the form before shapes, texts and fonts had fields (their
// character and bounds only) still builds their bytes, and an edited
// bounds keeps the rest of them.
TEST(ScanreelJson, DocumentsOfTheEarlierFormStillBuild) {
    ScratchDir dir;
    const Bytes movie = Movie(Cat({Shape3(), Morph1(), Font3(), Text2(), EditText(), kFontInfo2, kEnd}));
    testutil::WriteFile(dir / "m.swf", movie);
    ordered_json doc = JsonOf(dir / "m.swf", dir);
    for (auto& t : doc["tags"]) {
        // What that form showed: a definition's character and bounds (a
        // morph shape's character only), nothing of a font info.
        ordered_json earlier{{"id", t["id"]}, {"length", t["length"]}, {"data", t["data"]}};
        if (t.contains("character") && t["id"] != 62) earlier["character"] = t["character"];
        if (t.contains("bounds") && t["id"] != 46) earlier["bounds"] = t["bounds"];
        t = earlier;
    }
    EXPECT_EQ(Build(doc, dir), movie);
    doc["tags"][1]["character"] = 30;  // the morph shape's id, after which its bytes follow as stored
    Bytes morph = Morph1();
    morph[6] = 30;
    EXPECT_EQ(Build(doc, dir), Movie(Cat({Shape3(), morph, Font3(), Text2(), EditText(), kFontInfo2, kEnd})));
    doc["tags"][1]["character"] = 20;
    doc["tags"][0]["bounds"]["xmax"] = 201;
    Bytes shape = Shape3();
    Bits bounds;
    RectBits(bounds, 0, 0, 201, 100);
    std::copy(bounds.b.begin(), bounds.b.end(), shape.begin() + 6 + 2);  // after the long tag header and the id
    EXPECT_EQ(Build(doc, dir), Movie(Cat({shape, Morph1(), Font3(), Text2(), EditText(), kFontInfo2, kEnd})));
}

}  // namespace
