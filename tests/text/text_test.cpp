// Text records: what the writers put in DEFINETEXT and DEFINETEXT2 tags is
// what an independent parser (python3-yaswfp) reads, long texts go on in
// further records, advances keep their sign both ways.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/font.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/text.h>
#include <tagwright/movie.h>
#include <tagwright/movie_write.h>

#include "testutil.h"

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Three glyphs A, B, C with advances 1000, 2000, -300 and no shapes.
Font* SmallFont() {
    Font* f = swf_NewFont();
    f->id = 5;
    f->glyphCount = 3;
    f->glyphs = static_cast<FontGlyph*>(swf_AllocZero(sizeof(FontGlyph) * 3));
    f->glyphCodes = static_cast<uint16_t*>(swf_AllocZero(sizeof(uint16_t) * 3));
    f->codeMap = static_cast<int32_t*>(swf_Alloc(sizeof(int32_t) * 256));
    f->codeMapSize = 256;
    std::fill(f->codeMap, f->codeMap + 256, -1);
    const int16_t advances[] = {1000, 2000, -300};
    for (int i = 0; i < 3; ++i) {
        f->glyphCodes[i] = static_cast<uint16_t>('A' + i);
        f->glyphs[i].advance = advances[i];
        f->codeMap['A' + i] = i;
    }
    return f;
}

TEST(Text, Utf8Decoding) {
    struct Case {
        const char* bytes;
        uint32_t value;
        int length;
    } cases[] = {
        {"A", 65, 1}, {"\xc3\xa9", 233, 2}, {"\xc3", 195, 1}, {"\xe2\x82\xac", 0x20AC, 3}, {"\xf0\x9f\x98\x80", 0x1F600, 4},
        {"\x80", 0x80, 1},
    };
    for (const Case& c : cases) {
        const uint8_t* p = U(c.bytes);
        EXPECT_EQ(swf_DecodeUtf8(&p), c.value) << c.bytes;
        EXPECT_EQ(p - U(c.bytes), c.length);
    }
}

TEST(Text, StyleRecordsAndMeasures) {
    Font* f = SmallFont();
    Tag t{};
    t.id = ST_DEFINETEXT;
    swf_SetTextStyle(&t, f, 240, nullptr, TEXT_POSITION_ZERO, 0);
    const uint8_t expected[] = {0x89, 5, 0, 0, 0, 240, 0};
    ASSERT_EQ(t.length, sizeof(expected));
    EXPECT_EQ(memcmp(t.data, expected, sizeof(expected)), 0);
    swf_ClearTag(&t);
    EXPECT_EQ(swf_TextWidth(f, U("AB"), 0), 150u);
    EXPECT_EQ(swf_TextWidth(f, U("AB"), 50), 75u);
    int g = 0, a = 0;
    // 240 twips: advances 120, 240, -36 need 9 bits signed; indices up to 2 need 2.
    swf_TextCountBits(f, U("ABC"), 240, &g, &a, "iso-8859-1");
    EXPECT_EQ(g, 2);
    EXPECT_EQ(a, 9);
    t.id = ST_DEFINETEXT;
    SetU16(&t, 1);
    testing::internal::CaptureStderr();
    swf_SetDefineText(nullptr, &t, f, nullptr, U("A"), 12);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No layout information- can't compute text bbox accurately");
    // The style record's height: 12 * 1024 / 100.
    std::vector<uint8_t> body(t.data, t.data + t.length);
    EXPECT_EQ(body[body.size() - 5] | body[body.size() - 4] << 8, 122);
    swf_ClearTag(&t);
    swf_FontFree(f);
}

// Glyph entries (index, advance) seen by the walk.
struct Seen {
    std::vector<int> glyphs, positions;
};

void Collect(void* user, const int* glyphs, const int* positions, int count, int, int, int, int, Rgba) {
    auto* s = static_cast<Seen*>(user);
    s->glyphs.insert(s->glyphs.end(), glyphs, glyphs + count);
    s->positions.insert(s->positions.end(), positions, positions + count);
}

TEST(Text, NegativeAdvancesRoundTripAndLongTextsContinue) {
    Font* f = SmallFont();
    std::string text;
    for (int i = 0; i < 200; ++i) text += "ABC"[i % 3];
    Tag t{};
    t.id = ST_DEFINETEXT;
    SetU16(&t, 1);
    Rect r{};
    swf_SetRect(&t, &r);
    swf_SetMatrix(&t, nullptr);
    int g = 0, a = 0;
    swf_TextCountBits(f, U(text.c_str()), 400, &g, &a, "iso-8859-1");
    SetU8(&t, static_cast<uint8_t>(g));
    SetU8(&t, static_cast<uint8_t>(a));
    swf_SetTextStyle(&t, f, 400, nullptr, 0, 0);
    swf_SetGlyphRecord(&t, f, U(text.c_str()), 400, g, a, "iso-8859-1");
    SetU8(&t, 0);
    Seen seen;
    swf_TextRecordsToCallback(&t, Collect, &seen);
    ASSERT_EQ(seen.glyphs.size(), 200u);
    int x = 0;
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(seen.glyphs[i], i % 3);
        ASSERT_EQ(seen.positions[i], x) << i;
        x += 400 * f->glyphs[i % 3].advance / 2000;
    }
    // Advances stored into a font keep their sign.
    swf_TextRecordsIntoFont(5, f, &t, TEXT_WALK_ADVANCES);
    EXPECT_EQ(f->glyphs[2].advance, -60 * 20);
    swf_ClearTag(&t);
    swf_FontFree(f);
}

// The movie: DejaVu reduced to the text's glyphs, a DEFINETEXT written by
// swf_SetDefineText (200 glyphs) and a DEFINETEXT2 with colour and offsets.
TEST(Text, RecordsReadBackByAnIndependentParser) {
    testutil::ScratchDir dir;
    Font* f = swf_LoadFont(kDejaVu);
    ASSERT_NE(f, nullptr);
    std::string text;
    while (text.size() < 200) text += "Wörd AV! ";
    text.resize(200);
    swf_FontUseUTF8(f, U(text.c_str()));
    swf_FontReduce(f);
    swf_FontCompact(f);
    swf_FontComputeLayout(f);
    f->id = 1;
    Movie movie{};
    movie.fileVersion = 8;
    movie.frameRate = 0x0C00;
    movie.movieSize = Rect{0, 0, 8000, 2000};
    Tag* t = swf_AddTag(nullptr, ST_DEFINEFONT2);
    movie.firstTag = t;
    swf_WriteDefineFont2(t, f);
    t = swf_AddTag(t, ST_DEFINETEXT);
    SetU16(t, 2);
    Rgba red{255, 200, 10, 20};
    swf_SetDefineText(nullptr, t, f, &red, U(text.c_str()), 20);
    t = swf_AddTag(t, ST_DEFINETEXT2);
    SetU16(t, 3);
    Rect r{0, 0, 100, 100};
    swf_SetRect(t, &r);
    swf_SetMatrix(t, nullptr);
    int g = 0, a = 0;
    swf_TextCountBitsUTF8(f, U("AV"), 300, &g, &a);
    SetU8(t, static_cast<uint8_t>(g));
    SetU8(t, static_cast<uint8_t>(a));
    Rgba blue{128, 1, 2, 250};
    swf_SetTextStyle(t, f, 300, &blue, -40, 500);
    swf_SetGlyphRecordUTF8(t, f, U("AV"), 300, g, a);
    SetU8(t, 0);
    t = swf_AddTag(t, ST_SHOWFRAME);
    t = swf_AddTag(t, ST_END);
    std::string path = dir / "text.swf";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(swf_WriteMovie(fd, &movie), 0);
    close(fd);
    swf_FreeTags(&movie);

    // What was written, in the script's form.
    std::ostringstream want;
    auto glyphs = [&](const std::string& s, int size, int from, int to) {
        want << "glyphs";
        const uint8_t* p = U(s.c_str());
        int n = 0;
        while (*p) {
            int gi = f->codeMap[swf_DecodeUtf8(&p)];
            if (n >= from && n < to) want << " " << gi << ":" << size * f->glyphs[gi].advance / 2000;
            n++;
        }
        want << "\n";
    };
    swf_TextCountBitsUTF8(f, U(text.c_str()), 400, &g, &a);
    want << "text 2 " << g << " " << a << "\n";
    want << "style 1 200 10 20 - - 204\n";
    glyphs(text, 400, 0, 127);
    want << "style - - - - - - -\n";
    glyphs(text, 400, 127, 200);
    swf_TextCountBitsUTF8(f, U("AV"), 300, &g, &a);
    want << "text 3 " << g << " " << a << "\n";
    want << "style 1 1 2 250 -40 500 300\n";
    glyphs("AV", 300, 0, 2);
    auto run = testutil::Run("/usr/bin/python3 " TEXT_RECORDS_PY " " + path, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, want.str());
    swf_FontFree(f);
}

}  // namespace
