// letterreel end to end: the movie's font holds exactly the glyphs of the
// texts with FreeType's metrics, the text records (read by python3-yaswfp)
// place them as FreeType lays the string out, the ink sits where
// ImageMagick draws the same string, the saved font file loads back, and bad
// input ends with a message naming it.
#include <fcntl.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <tagwright/modules/font.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/text.h>
#include <tagwright/movie.h>
#include <tagwright/movie_read.h>

#include "testutil.h"

namespace {

using testutil::RunResult;
using testutil::ScratchDir;

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

RunResult Letterreel(const std::string& args, const ScratchDir& dir) {
    return testutil::Run(std::string(LETTERREEL_BIN) + " " + args, dir);
}

std::vector<uint32_t> Codes(const std::string& text) {
    std::vector<uint32_t> codes;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.c_str());
    while (*p) codes.push_back(swf_DecodeUtf8(&p));
    return codes;
}

// The movie's tags and its font (id 1), read with the library.
struct ReadBack {
    Movie movie{};
    Font* font = nullptr;
    explicit ReadBack(const std::string& path) {
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0 || swf_ReadMovie(fd, &movie) < 0) ADD_FAILURE() << "unreadable " << path;
        if (fd >= 0) close(fd);
        swf_FontFromMovie(&movie, 1, &font);
    }
    ~ReadBack() {
        swf_FreeTags(&movie);
        swf_FontFree(font);
    }
    std::vector<Tag*> Tags(uint16_t id) const {
        std::vector<Tag*> found;
        for (Tag* t = movie.firstTag; t; t = t->next)
            if (t->id == id) found.push_back(t);
        return found;
    }
};

// FreeType's own view of DejaVu Sans, in the 1024 units per em of the movie.
struct Face {
    FT_Library library{};
    FT_Face face{};
    Face() {
        FT_Init_FreeType(&library);
        FT_New_Face(library, kDejaVu, 0, &face);
    }
    ~Face() {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    long Em(long v) const { return std::lround(double(v) * 1024 / face->units_per_EM); }
    long Advance(uint32_t code) const {
        FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_NO_SCALE);
        return Em(face->glyph->metrics.horiAdvance);
    }
    long Kerning(uint32_t left, uint32_t right) const {
        FT_Vector k{};
        FT_Get_Kerning(face, FT_Get_Char_Index(face, left), FT_Get_Char_Index(face, right), FT_KERNING_UNSCALED, &k);
        return Em(k.x);
    }
    // Where a hinting renderer (ImageMagick's) puts the last glyph's origin,
    // in pixels: advances and kerning grid-fitted at `size` pixels per em.
    double HintedLastOrigin(const std::vector<uint32_t>& codes, int size) const {
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
        long pen = 0;  // 26.6
        for (size_t i = 0; i + 1 < codes.size(); ++i) {
            FT_Load_Glyph(face, FT_Get_Char_Index(face, codes[i]), FT_LOAD_DEFAULT);
            pen += face->glyph->advance.x;
            FT_Vector k{};
            FT_Get_Kerning(face, FT_Get_Char_Index(face, codes[i]), FT_Get_Char_Index(face, codes[i + 1]),
                           FT_KERNING_DEFAULT, &k);
            pen += k.x;
        }
        return pen / 64.0;
    }
    // The twips advances of the glyphs at `height` twips per em: the origins
    // rounded from the exact pen positions.
    std::vector<long> Advances(const std::vector<uint32_t>& codes, int height) const {
        std::vector<long> origins;
        long pen = 0;
        for (size_t i = 0; i < codes.size(); ++i) {
            if (i) pen += Kerning(codes[i - 1], codes[i]);
            origins.push_back(std::lround(double(pen) * height / 1024));
            pen += Advance(codes[i]);
        }
        origins.push_back(std::lround(double(pen) * height / 1024));
        std::vector<long> advances;
        for (size_t i = 0; i + 1 < origins.size(); ++i) advances.push_back(origins[i + 1] - origins[i]);
        return advances;
    }
};

struct Record {
    std::string style;
    std::vector<std::pair<int, long>> glyphs;
};

// The text records as python3-yaswfp reads them, one list per DEFINETEXT.
std::vector<std::vector<Record>> TextRecords(const std::string& path, const ScratchDir& dir) {
    RunResult run = testutil::Run("/usr/bin/python3 " TEXT_RECORDS_PY " " + path, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::vector<Record>> texts;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "text") texts.emplace_back();
        if (kind == "style") texts.back().push_back({line.substr(6), {}});
        if (kind != "glyphs") continue;
        for (std::string entry; words >> entry;) {
            size_t colon = entry.find(':');
            texts.back().back().glyphs.push_back({std::stoi(entry.substr(0, colon)), std::stol(entry.substr(colon + 1))});
        }
    }
    return texts;
}

TEST(Letterreel, FontAndTextRecordsAgreeWithFreeType) {
    ScratchDir dir;
    // Kerned pairs (AV, Te), Latin-1 and Greek letters, a repeated glyph,
    // and a text beyond one record of 127 glyphs.
    const std::vector<std::string> texts = {"AVATAR Tea", "Grüße, Ελλάδα", std::string(140, 'x') + "y"};
    std::string args = "-F " + std::string(kDejaVu) + " -s 36 -c 102030 -b F0E0D0 -r 12.5 -o " + dir / "t.swf";
    for (const std::string& t : texts) args += " " + Quote(t);
    RunResult run = Letterreel(args, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    ReadBack movie(dir / "t.swf");
    ASSERT_TRUE(movie.font);
    EXPECT_EQ(movie.movie.frameRate, 12.5 * 256);
    EXPECT_EQ(movie.Tags(ST_SHOWFRAME).size(), texts.size());
    EXPECT_EQ(movie.Tags(ST_DEFINETEXT).size(), texts.size());
    ASSERT_EQ(movie.Tags(ST_SETBACKGROUNDCOLOR).size(), 1u);
    const uint8_t background[] = {0xF0, 0xE0, 0xD0};
    EXPECT_EQ(memcmp(movie.Tags(ST_SETBACKGROUNDCOLOR)[0]->data, background, 3), 0);

    // Exactly the characters of the texts, each with FreeType's advance.
    Face face;
    std::set<uint32_t> used;
    for (const std::string& t : texts)
        for (uint32_t c : Codes(t)) used.insert(c);
    const Font* f = movie.font;
    std::set<uint32_t> inFont(f->glyphCodes, f->glyphCodes + f->glyphCount);
    EXPECT_EQ(inFont, used);
    ASSERT_TRUE(f->layout);
    for (int i = 0; i < f->glyphCount; ++i) {
        EXPECT_EQ(f->glyphs[i].advance, face.Advance(f->glyphCodes[i])) << "U+" << std::hex << f->glyphCodes[i];
        EXPECT_NE(f->glyphs[i].shape, nullptr);
    }
    EXPECT_EQ(f->layout->ascent, face.Em(face.face->ascender));
    EXPECT_EQ(f->layout->descent, -face.Em(face.face->descender));

    // Per text: one style record with font 1, the colour and 36 pixels, then
    // the glyphs of the string in order with FreeType's kerned advances.
    std::vector<std::vector<Record>> records = TextRecords(dir / "t.swf", dir);
    ASSERT_EQ(records.size(), texts.size());
    for (size_t n = 0; n < texts.size(); ++n) {
        std::vector<uint32_t> codes = Codes(texts[n]);
        std::vector<long> advances = face.Advances(codes, 36 * 20);
        ASSERT_FALSE(records[n].empty());
        EXPECT_EQ(records[n][0].style, "1 16 32 48 0 0 720");
        size_t k = 0;
        for (const Record& r : records[n]) {
            if (&r != &records[n][0]) {
                EXPECT_EQ(r.style, "- - - - - - -");
            }
            EXPECT_LE(r.glyphs.size(), 127u);
            for (const auto& [index, advance] : r.glyphs) {
                ASSERT_LT(k, codes.size());
                ASSERT_LT(index, f->glyphCount);
                EXPECT_EQ(f->glyphCodes[index], codes[k]) << texts[n] << " glyph " << k;
                EXPECT_EQ(advance, advances[k]) << texts[n] << " glyph " << k;
                k++;
            }
        }
        EXPECT_EQ(k, codes.size()) << texts[n];
    }
    EXPECT_EQ(records[2].size(), 2u) << "141 glyphs take two records";
}

TEST(Letterreel, CharactersWithoutGlyphsAreReportedAndSkipped) {
    ScratchDir dir;
    RunResult run = Letterreel("-F " + std::string(kDejaVu) + " -o " + dir / "t.swf" + " 'Tokyo 東京'", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("no glyph for U+6771 in " + std::string(kDejaVu)), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("U+4EAC"), std::string::npos) << run.err;
    std::vector<std::vector<Record>> records = TextRecords(dir / "t.swf", dir);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].size(), 1u);
    EXPECT_EQ(records[0][0].glyphs.size(), 6u) << "Tokyo and the space";
}

// The text's ink in stage pixels: the DEFINETEXT bounds moved by its
// placement.
Rect InkOnStage(const ReadBack& movie, size_t frame) {
    Tag* text = movie.Tags(ST_DEFINETEXT).at(frame);
    SetTagPos(text, 2);
    Rect bounds{};
    swf_GetRect(text, &bounds);
    Placement p{};
    swf_ReadPlacement(movie.Tags(ST_PLACEOBJECT2).at(frame), &p);
    swf_ReleasePlacement(&p);
    return Rect{bounds.xmin + p.matrix.tx, bounds.ymin + p.matrix.ty, bounds.xmax + p.matrix.tx, bounds.ymax + p.matrix.ty};
}

// The box ImageMagick's trimming command prints: x, y, width, height.
std::vector<int> TrimBox(const std::string& command, const ScratchDir& dir) {
    RunResult run = testutil::Run(command, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    std::istringstream in(run.out);
    std::vector<int> box(4);
    char sign;
    in >> sign >> box[0] >> sign >> box[1] >> box[2] >> box[3];
    return box;
}

// ImageMagick's ink box of the string drawn with its origin at (x, y):
// x, y, width, height in pixels.
std::vector<int> ImageMagickInk(const std::string& text, int size, int x, int y, const ScratchDir& dir) {
    std::string command = "convert -size 2000x400 xc:black -font " + std::string(kDejaVu) + " -pointsize " +
                          std::to_string(size) + " -fill white -annotate +" + std::to_string(x) + "+" +
                          std::to_string(y) + " " + Quote(text) + " -trim -format '%X %Y %w %h' info:";
    return TrimBox(command, dir);
}

TEST(Letterreel, TextIsCentredWithItsInkWhereImageMagickDrawsIt) {
    if (!testutil::HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is missing";
    ScratchDir dir;
    Face face;
    const std::vector<std::string> texts = {"Hello, World", "AVATAR", "Grüße"};
    for (int size : {24, 64, 100}) {
        std::string args = "-F " + std::string(kDejaVu) + " -s " + std::to_string(size) + " -o " + dir / "t.swf";
        for (const std::string& t : texts) args += " " + Quote(t);
        ASSERT_EQ(Letterreel(args, dir).status, 0);
        ReadBack movie(dir / "t.swf");
        const int stageWidth = movie.movie.movieSize.xmax / 20, stageHeight = movie.movie.movieSize.ymax / 20;
        for (size_t n = 0; n < texts.size(); ++n) {
            Placement p{};
            swf_ReadPlacement(movie.Tags(ST_PLACEOBJECT2).at(n), &p);
            swf_ReleasePlacement(&p);
            // The origin on a whole pixel, so ImageMagick can draw from the same one.
            ASSERT_EQ(p.matrix.tx % 20, 0);
            ASSERT_EQ(p.matrix.ty % 20, 0);
            Rect ink = InkOnStage(movie, n);
            std::vector<int> im = ImageMagickInk(texts[n], size, p.matrix.tx / 20, p.matrix.ty / 20, dir);
            const std::string what = texts[n] + " at " + std::to_string(size);
            // ImageMagick hints: its advances and kerning are whole pixels,
            // ours exact to a twip. Its right edge is compared after moving
            // it by the difference that makes at the last glyph.
            std::vector<uint32_t> codes = Codes(texts[n]);
            std::vector<long> advances = face.Advances(codes, size * 20);
            double exactLast = 0;
            for (size_t k = 0; k + 1 < advances.size(); ++k) exactLast += advances[k] / 20.0;
            const double drift = face.HintedLastOrigin(codes, size) - exactLast;
            EXPECT_NEAR(ink.xmin / 20.0, im[0], 1.0) << what;
            // Hinting also snaps cap heights to the pixel grid, raising a
            // top edge by up to a pixel and a half at these sizes.
            EXPECT_NEAR(ink.ymin / 20.0, im[1], 1.5) << what;
            EXPECT_NEAR(ink.xmax / 20.0 + drift, im[0] + im[2], 1.0) << what << ", hinting drift " << drift;
            EXPECT_NEAR(ink.ymax / 20.0, im[1] + im[3], 1.0) << what;
            // Centred: as much room left as right of the ink, within the
            // side bearings' difference (a few pixels at these sizes).
            EXPECT_NEAR(ink.xmin / 20.0, stageWidth - ink.xmax / 20.0, size / 8.0) << what;
            EXPECT_GT(ink.ymin, 0);
            EXPECT_LT(ink.ymax, stageHeight * 20);
        }
    }
}

// The ink box of a picture on a plain background: x, y, width, height.
std::vector<int> PictureInk(const std::string& path, const ScratchDir& dir) {
    return TrimBox("convert " + path + " -trim -format '%X %Y %w %h' info:", dir);
}

TEST(Letterreel, StillreelDrawsTheTextWhereImageMagickDoes) {
    if (!testutil::HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is missing";
    ScratchDir dir;
    Face face;
    const std::vector<std::string> texts = {"Hello", "AVATAR Tea", "Grüße"};
    for (int size : {24, 72}) {
        std::string args = "-F " + std::string(kDejaVu) + " -s " + std::to_string(size) + " -o " + dir / "t.swf";
        for (const std::string& t : texts) args += " " + Quote(t);
        ASSERT_EQ(Letterreel(args, dir).status, 0);
        ReadBack movie(dir / "t.swf");
        RunResult still = testutil::Run(std::string(STILLREEL_BIN) + " " + dir / "t.swf" + " -f 1-" +
                                            std::to_string(texts.size()) + " -o " + dir / "x.png",
                                        dir);
        ASSERT_EQ(still.status, 0) << still.err;
        EXPECT_EQ(still.err, "");
        for (size_t n = 0; n < texts.size(); ++n) {
            const std::string what = texts[n] + " at " + std::to_string(size);
            char name[32];
            snprintf(name, sizeof name, "x-%04zu.png", n + 1);
            std::vector<int> drawn = PictureInk(dir / name, dir);
            // Against the text's own bounds (the glyph outlines, unhinted):
            // the drawing covers them to the pixel, antialiased edges
            // reaching at most one pixel out.
            Rect ink = InkOnStage(movie, n);
            EXPECT_NEAR(drawn[0], ink.xmin / 20.0, 1.0) << what;
            EXPECT_NEAR(drawn[1], ink.ymin / 20.0, 1.0) << what;
            EXPECT_NEAR(drawn[0] + drawn[2], ink.xmax / 20.0, 1.0) << what;
            EXPECT_NEAR(drawn[1] + drawn[3], ink.ymax / 20.0, 1.0) << what;
            // Against ImageMagick, with the allowances for its hinting of
            // the test above; its right edge half a pixel wider still, as
            // the drift is a fraction and both edges are whole pixels.
            Placement p{};
            swf_ReadPlacement(movie.Tags(ST_PLACEOBJECT2).at(n), &p);
            swf_ReleasePlacement(&p);
            std::vector<int> im = ImageMagickInk(texts[n], size, p.matrix.tx / 20, p.matrix.ty / 20, dir);
            std::vector<uint32_t> codes = Codes(texts[n]);
            std::vector<long> advances = face.Advances(codes, size * 20);
            double exactLast = 0;
            for (size_t k = 0; k + 1 < advances.size(); ++k) exactLast += advances[k] / 20.0;
            const double drift = face.HintedLastOrigin(codes, size) - exactLast;
            EXPECT_NEAR(drawn[0], im[0], 1.0) << what;
            EXPECT_NEAR(drawn[1], im[1], 1.5) << what;
            EXPECT_NEAR(drawn[0] + drawn[2] + drift, im[0] + im[2], 1.5) << what << ", hinting drift " << drift;
            EXPECT_NEAR(drawn[1] + drawn[3], im[1] + im[3], 1.0) << what;
        }
    }
}

TEST(Letterreel, SavedFontFileLoadsBackWithTheSameGlyphs) {
    ScratchDir dir;
    RunResult run = Letterreel("-F " + std::string(kDejaVu) + " -o " + dir / "t.swf" + " -S " + dir / "font.swf" +
                                   " Wave 'Ünïcode Ω'",
                               dir);
    ASSERT_EQ(run.status, 0) << run.err;
    ReadBack movie(dir / "t.swf");
    ASSERT_TRUE(movie.font);
    Font* saved = swf_LoadFont((dir / "font.swf").c_str());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->id, FONT_FILE_ID);
    ASSERT_EQ(saved->glyphCount, movie.font->glyphCount);
    ASSERT_TRUE(saved->layout);
    EXPECT_EQ(saved->layout->ascent, movie.font->layout->ascent);
    EXPECT_EQ(saved->layout->descent, movie.font->layout->descent);
    for (int i = 0; i < saved->glyphCount; ++i) {
        EXPECT_EQ(saved->glyphCodes[i], movie.font->glyphCodes[i]);
        EXPECT_EQ(saved->glyphs[i].advance, movie.font->glyphs[i].advance);
        const Shape* a = saved->glyphs[i].shape;
        const Shape* b = movie.font->glyphs[i].shape;
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->bitlen, b->bitlen);
        EXPECT_EQ(memcmp(a->data, b->data, (a->bitlen + 7) / 8), 0) << "glyph " << i;
    }
    ASSERT_TRUE(movie.font->name);
    EXPECT_STREQ(saved->name, movie.font->name);
    swf_FontFree(saved);

    // Both the font file and the movie serve as fonts for a new movie.
    for (const char* source : {"font.swf", "t.swf"}) {
        RunResult again = Letterreel("-F " + dir / source + " -o " + dir / "again.swf" + " evaW", dir);
        ASSERT_EQ(again.status, 0) << source << ": " << again.err;
        ReadBack back(dir / "again.swf");
        ASSERT_TRUE(back.font) << source;
        EXPECT_EQ(back.font->glyphCount, 4) << source;
    }
}

TEST(Letterreel, BadInputEndsWithAMessageNamingIt) {
    ScratchDir dir;
    const std::string font = "-F " + std::string(kDejaVu) + " -o " + dir / "out.swf";
    testutil::WriteFile(dir / "notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    std::vector<unsigned char> ttf = testutil::ReadFile(kDejaVu);
    ttf.resize(2000);
    testutil::WriteFile(dir / "cut.ttf", ttf);
    testutil::WriteFile(dir / "empty.ttf", {});
    // A movie without any font: a converter's.
    testutil::WriteFile(dir / "dot.png", {});
    ASSERT_EQ(testutil::Run("convert -size 4x4 xc:red " + dir / "dot.png", dir).status, 0);
    ASSERT_EQ(testutil::Run(std::string(PIXELREEL_BIN) + " -o " + dir / "plain.swf " + dir / "dot.png", dir).status, 0);
    std::vector<unsigned char> swf = testutil::ReadFile(dir / "plain.swf");
    swf.resize(swf.size() / 2);
    testutil::WriteFile(dir / "cut.swf", swf);
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"-F " + dir / "missing.ttf" + " -o " + dir / "out.swf" + " Hi", dir / "missing.ttf"},
        {"-F " + dir / "notes.txt" + " -o " + dir / "out.swf" + " Hi", dir / "notes.txt"},
        {"-F " + dir / "cut.ttf" + " -o " + dir / "out.swf" + " Hi", dir / "cut.ttf"},
        {"-F " + dir / "empty.ttf" + " -o " + dir / "out.swf" + " Hi", dir / "empty.ttf"},
        {"-F " + dir / "plain.swf" + " -o " + dir / "out.swf" + " Hi", dir / "plain.swf"},
        {"-F " + dir / "cut.swf" + " -o " + dir / "out.swf" + " Hi", dir / "cut.swf"},
        {"-F " + dir / "out.swf" + " -o " + dir / "out.swf" + " Hi", dir / "out.swf"},
        {"-o " + dir / "out.swf" + " Hi", "no font given"},
        {font, "no texts given for " + std::string(kDejaVu)},
        {font + " ''", "empty text"},
        {font + " 東京", "none of the texts' characters"},
        {font + " -s 0 Hi", "bad size 0"},
        {font + " -s 1001 Hi", "bad size 1001"},
        {font + " -s 12pt Hi", "bad size 12pt"},
        {font + " -c red Hi", "bad colour red for -c"},
        {font + " -b 1234567 Hi", "bad colour 1234567 for -b"},
        {font + " -r 0 Hi", "bad frame rate 0"},
        {font + " -r 256 Hi", "bad frame rate 256"},
        {font + " -X 0 Hi", "bad width 0"},
        {font + " -Y 70000 Hi", "bad height 70000"},
        {font + " -k Hi", "Unknown option: -k"},
        {font + " --size", "-s needs a value"},
        {font + " -S /nonexistent/font.swf Hi", "/nonexistent/font.swf"},
        {font + " -S " + dir / "out.swf" + " Hi", dir / "out.swf"},
        {font + " -S " + kDejaVu + " Hi", kDejaVu},
        {font + " -s 1000 " + std::string(100, 'W'), "too wide"},
        {font + " -s 1000 -X 640 " + std::string(100, 'W'), "too wide"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir / "out.swf");
        if (c.args.find("-F " + dir / "out.swf") == 0) testutil::WriteFile(dir / "out.swf", {'F', 'W', 'S'});
        RunResult run = Letterreel(c.args, dir);
        EXPECT_EQ(run.status, 1) << c.args << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
        EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
    }
}

// The style record's x and y offsets (fields 4 and 5 of text_records.py).
std::pair<long, long> Origin(const Record& r) {
    std::istringstream words(r.style);
    std::vector<std::string> f;
    for (std::string w; words >> w;) f.push_back(w);
    return {std::stol(f.at(4)), std::stol(f.at(5))};
}

TEST(Letterreel, LinesOfATextAreCentredAtTheFontsLineSpacing) {
    ScratchDir dir;
    const std::string wide = "Wide line one", narrow = "Two";
    ASSERT_EQ(Letterreel("-F " + std::string(kDejaVu) + " -s 40 -o " + dir / "t.swf " + Quote(wide + "\n" + narrow) +
                             " " + Quote("a\r\nb\n\nc"),
                         dir)
                  .status,
              0);
    std::vector<std::vector<Record>> records = TextRecords(dir / "t.swf", dir);
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(records[0].size(), 2u);
    Face face;
    long wideWidth = 0, narrowWidth = 0;
    for (long a : face.Advances(Codes(wide), 800)) wideWidth += a;
    for (long a : face.Advances(Codes(narrow), 800)) narrowWidth += a;
    // The first line at the origin, the second one line spacing down, its
    // middle under the first's to within a pixel (origins on whole pixels).
    EXPECT_EQ(Origin(records[0][0]), std::make_pair(0L, 0L));
    const auto [x, y] = Origin(records[0][1]);
    EXPECT_NEAR(x + narrowWidth / 2.0, wideWidth / 2.0, 20);
    EXPECT_EQ(x % 20, 0);
    // The spacing: FreeType's line height (ascent, descent and line gap),
    // to the whole pixel.
    const double spacing = double(face.face->height) * 800 / face.face->units_per_EM;
    EXPECT_NEAR(y, spacing, 10);
    EXPECT_EQ(y % 20, 0);
    // "\r\n" is one line break; an empty line keeps its place: "c" lies
    // three spacings below "a".
    ASSERT_EQ(records[1].size(), 3u);
    EXPECT_EQ(Origin(records[1][1]).second, y);
    EXPECT_EQ(Origin(records[1][2]).second, 3 * y);
    // The stage holds both lines' boxes and half an em around them.
    ReadBack movie(dir / "t.swf");
    const long line = face.Em(face.face->ascender) - face.Em(face.face->descender);
    EXPECT_EQ(movie.movie.movieSize.ymax, ((3 * y + line * 800 / 1024 + 19) / 20 + 40) * 20);
}

TEST(Letterreel, FontFamiliesAreFoundThroughFontconfig) {
    ScratchDir dir;
    struct Case {
        const char* family;
        const char* name;
    } cases[] = {{"DejaVu Sans", "DejaVu Sans Book"}, {"DejaVu Sans:bold", "DejaVu Sans Bold"}};
    for (const Case& c : cases) {
        RunResult run = Letterreel("-F " + Quote(c.family) + " -o " + dir / "t.swf Hi", dir);
        ASSERT_EQ(run.status, 0) << c.family << "\n" << run.err;
        ReadBack movie(dir / "t.swf");
        ASSERT_TRUE(movie.font);
        EXPECT_STREQ(movie.font->name, c.name);
    }
    // A file that exists wins over a family of that name; a name that
    // matches no installed family is refused, named.
    testutil::WriteFile(dir / "DejaVu Sans", testutil::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
    RunResult file = testutil::Run("cd " + Quote(dir / ".") + " && " + LETTERREEL_BIN + " -F 'DejaVu Sans' -o t.swf Hi", dir);
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_STREQ(ReadBack(dir / "t.swf").font->name, "DejaVu Sans Bold");
    RunResult bad = Letterreel("-F 'Nowhere Grotesk' -o " + dir / "t.swf Hi", dir);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "letterreel: no font file or installed font family matches Nowhere Grotesk\n");
}

TEST(Letterreel, StageFitsTheWidestTextUnlessForced) {
    ScratchDir dir;
    const std::string font = "-F " + std::string(kDejaVu) + " -s 40 -o " + dir / "t.swf";
    ASSERT_EQ(Letterreel(font + " i 'A much longer title'", dir).status, 0);
    Face face;
    long width = 0;
    for (long a : face.Advances(Codes("A much longer title"), 800)) width += a;
    {
        ReadBack movie(dir / "t.swf");
        // The widest text and half an em on either side, in whole pixels.
        EXPECT_EQ(movie.movie.movieSize.xmax, ((width + 19) / 20 + 40) * 20);
        const long line = face.Em(face.face->ascender) - face.Em(face.face->descender);
        EXPECT_EQ(movie.movie.movieSize.ymax, ((line * 800 / 1024 + 19) / 20 + 40) * 20);
    }
    ASSERT_EQ(Letterreel(font + " -X 640 -Y 480 Hi", dir).status, 0);
    ReadBack movie(dir / "t.swf");
    EXPECT_EQ(movie.movie.movieSize.xmax, 640 * 20);
    EXPECT_EQ(movie.movie.movieSize.ymax, 480 * 20);
}

}  // namespace
