// Fonts: DejaVu Sans loaded through the library's FreeType loader agrees
// with FreeType's own metrics once written and read back; font files keep
// the glyphs; font tags from outside are read within their bounds.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/drawer.h>
#include <tagwright/modules/font.h>
#include <tagwright/modules/text.h>
#include <tagwright/movie.h>
#include <tagwright/result.h>

#include "testutil.h"

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct FontHolder {
    Font* f;
    explicit FontHolder(Font* font) : f(font) {}
    ~FontHolder() { swf_FontFree(f); }
};

struct TagHolder {
    Tag* t;
    explicit TagHolder(uint16_t id) : t(swf_AddTag(nullptr, id)) {}
    ~TagHolder() { swf_DeleteTag(t); }
};

// A glyph: a filled square of side `side` units.
Shape* Square(int side) {
    Drawer d{};
    swf_DrawerStartFill(&d, nullptr);
    DrawerPoint a{0, 0}, b{side / 20.0f, 0}, c{side / 20.0f, -side / 20.0f};
    d.MoveTo(&d, &a);
    d.LineTo(&d, &b);
    d.LineTo(&d, &c);
    d.Finish(&d);
    Shape* s = DrawerToShape(&d);
    d.Release(&d);
    return s;
}

// A font of glyphs with the given codes, squares as shapes.
Font* MakeFont(const std::vector<uint16_t>& codes, int id = 7) {
    Font* f = swf_NewFont();
    f->id = id;
    f->glyphCount = static_cast<uint16_t>(codes.size());
    f->glyphs = static_cast<FontGlyph*>(swf_AllocZero(sizeof(FontGlyph) * codes.size()));
    f->glyphCodes = static_cast<uint16_t*>(swf_AllocZero(sizeof(uint16_t) * codes.size()));
    uint32_t size = 256;
    for (size_t i = 0; i < codes.size(); ++i) {
        f->glyphCodes[i] = codes[i];
        f->glyphs[i].advance = static_cast<int16_t>(100 + i);
        f->glyphs[i].shape = Square(50 + 10 * static_cast<int>(i));
        size = std::max<uint32_t>(size, codes[i] + 1u);
    }
    f->codeMap = static_cast<int32_t*>(swf_Alloc(sizeof(int32_t) * size));
    std::fill(f->codeMap, f->codeMap + size, -1);
    f->codeMapSize = size;
    for (size_t i = 0; i < codes.size(); ++i) f->codeMap[codes[i]] = static_cast<int32_t>(i);
    return f;
}

TEST(FontFreeType, DefineFont2AgreesWithFreeTypeMetrics) {
    ASSERT_TRUE(std::filesystem::exists(kDejaVu)) << "fonts-dejavu-core is not installed";
    FontHolder loaded(swf_LoadFont(kDejaVu));
    ASSERT_NE(loaded.f, nullptr);
    loaded.f->id = 3;
    TagHolder tag(ST_DEFINEFONT2);
    ASSERT_EQ(swf_WriteDefineFont2(tag.t, loaded.f), 0);
    FontHolder back(swf_NewFont());
    ASSERT_EQ(swf_ReadDefineFont2(0, back.f, tag.t), 3);
    Font* f = back.f;
    ASSERT_NE(f->layout, nullptr);
    EXPECT_STREQ(f->name, "DejaVu Sans Book");

    FT_Library lib;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    ASSERT_EQ(FT_New_Face(lib, kDejaVu, 0, &face), 0);
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    double scale = 1024.0 / face->units_per_EM;
    std::vector<std::pair<FT_ULong, FT_UInt>> chars;
    FT_UInt index = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &index); index; c = FT_Get_Next_Char(face, c, &index))
        if (c <= 0xFFFF) chars.push_back({c, index});
    ASSERT_EQ(f->glyphCount, chars.size());
    EXPECT_GT(f->glyphCount, 3000);
    EXPECT_EQ(f->layout->ascent, std::lround(face->ascender * scale));
    EXPECT_EQ(f->layout->descent, std::lround(-face->descender * scale));
    int checkedBounds = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        SCOPED_TRACE("code " + std::to_string(chars[i].first));
        ASSERT_EQ(f->glyphCodes[i], chars[i].first);
        ASSERT_EQ(f->codeMap[chars[i].first], static_cast<int>(i));
        ASSERT_EQ(FT_Load_Glyph(face, chars[i].second, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
        EXPECT_EQ(f->glyphs[i].advance, std::lround(face->glyph->metrics.horiAdvance * scale));
        if (face->glyph->outline.n_points == 0) continue;
        FT_BBox box;
        FT_Outline_Get_CBox(&face->glyph->outline, &box);
        // Em units in twips truncated toward zero: within two units; y is down.
        const Rect& b = f->layout->bounds[i];
        EXPECT_NEAR(b.xmin, box.xMin * scale, 2.0);
        EXPECT_NEAR(b.xmax, box.xMax * scale, 2.0);
        EXPECT_NEAR(b.ymin, -box.yMax * scale, 2.0);
        EXPECT_NEAR(b.ymax, -box.yMin * scale, 2.0);
        checkedBounds++;
    }
    EXPECT_GT(checkedBounds, 3000);
    // DejaVu Sans has a kerning table: "AV" closes up.
    bool av = false;
    for (int k = 0; k < f->layout->kerningCount; ++k)
        if (f->layout->kerning[k].first == 'A' && f->layout->kerning[k].second == 'V')
            av = f->layout->kerning[k].adjustment < 0;
    if (FT_HAS_KERNING(face)) {
        EXPECT_TRUE(av);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

TEST(FontFreeType, FontFileGivesBackTheSameGlyphs) {
    testutil::ScratchDir dir;
    FontHolder loaded(swf_LoadFont(kDejaVu));
    ASSERT_NE(loaded.f, nullptr);
    Font* f = loaded.f;
    swf_FontUseUTF8(f, reinterpret_cast<const uint8_t*>("Hello, Wörld €"));
    int count = swf_FontReduce(f);
    EXPECT_EQ(count, f->glyphCount);
    EXPECT_EQ(swf_FontCompact(f), 11);  // H e l o , space W ö r d €
    testing::internal::CaptureStderr();
    swf_FontComputeLayout(f);
    writeFont(f, (dir / "font.swf").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    FontHolder back(swf_LoadFont((dir / "font.swf").c_str()));
    ASSERT_NE(back.f, nullptr);
    ASSERT_EQ(back.f->glyphCount, f->glyphCount);
    for (int i = 0; i < f->glyphCount; ++i) {
        EXPECT_EQ(back.f->glyphCodes[i], f->glyphCodes[i]);
        EXPECT_EQ(back.f->glyphs[i].advance, f->glyphs[i].advance);
        Shape* a = f->glyphs[i].shape;
        Shape* b = back.f->glyphs[i].shape;
        ASSERT_EQ(a == nullptr, b == nullptr);
        if (!a) continue;
        ASSERT_EQ((a->bitlen + 7) / 8, (b->bitlen + 7) / 8);
        EXPECT_EQ(memcmp(a->data, b->data, (a->bitlen + 7) / 8), 0);
    }
}

TEST(FontFreeType, FilesThatAreNoFontsGiveNone) {
    testutil::ScratchDir dir;
    testutil::WriteFile(dir / "junk.ttf", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'});
    testutil::WriteFile(dir / "bad.swf", {'F', 'W', 'S', 4, 8, 0, 0, 0});
    testing::internal::CaptureStderr();
    EXPECT_EQ(swf_LoadFont((dir / "junk.ttf").c_str()), nullptr);
    EXPECT_EQ(swf_LoadFont((dir / "bad.swf").c_str()), nullptr);
    EXPECT_EQ(swf_LoadFont((dir / "missing.ttf").c_str()), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bad.swf is not a valid SWF font file or contains errors.\n"), std::string::npos);
    EXPECT_NE(err.find("missing.ttf: No such file or directory"), std::string::npos);
    EXPECT_EQ(swf_LoadT1Font("x.pfb"), nullptr);
}

TEST(FontTags, DefineFontOffsetsAndInfoFlags) {
    FontHolder font(MakeFont({65, 66, 300}));
    TagHolder tag(ST_DEFINEFONT);
    ASSERT_EQ(swf_WriteDefineFont(tag.t, font.f), 0);
    SetTagPos(tag.t, 2);
    int s0 = swf_SetBareShape(nullptr, font.f->glyphs[0].shape), s1 = swf_SetBareShape(nullptr, font.f->glyphs[1].shape);
    EXPECT_EQ(GetU16(tag.t), 6);
    EXPECT_EQ(GetU16(tag.t), 6 + s0);
    EXPECT_EQ(GetU16(tag.t), 6 + s0 + s1);
    // A code above 255 needs wide codes, however few glyphs there are.
    TagHolder info(ST_DEFINEFONTINFO);
    swf_WriteFontInfo(info.t, font.f);
    EXPECT_EQ(info.t->data[3] & 0x01, 0x01);
    FontHolder back(swf_NewFont());
    EXPECT_EQ(swf_ReadDefineFont(0, back.f, tag.t), 7);
    EXPECT_EQ(swf_ReadFontInfo(7, back.f, info.t), 7);
    ASSERT_EQ(back.f->glyphCount, 3);
    EXPECT_EQ(back.f->glyphCodes[2], 300);
    EXPECT_EQ(back.f->codeMapSize, 301u);
}

TEST(FontTags, DefineFontThatWouldPassSixteenBitOffsetsFails) {
    std::vector<uint16_t> codes;
    for (int i = 0; i < 5000; ++i) codes.push_back(static_cast<uint16_t>(i));
    FontHolder font(MakeFont(codes));
    TagHolder tag(ST_DEFINEFONT);
    testing::internal::CaptureStderr();
    EXPECT_EQ(swf_WriteDefineFont(tag.t, font.f), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(tag.t->length, 0u);
    // The font file falls back on DEFINEFONT2 and loads back whole.
    testutil::ScratchDir dir;
    // Its sheet has more rows than 16-bit positions reach: warnings only.
    testing::internal::CaptureStderr();
    writeFont(font.f, (dir / "big.swf").c_str());
    testing::internal::GetCapturedStderr();
    FontHolder back(swf_LoadFont((dir / "big.swf").c_str()));
    ASSERT_NE(back.f, nullptr);
    EXPECT_EQ(back.f->glyphCount, 5000);
}

TEST(FontTags, DefineFont2FlagsNamesAndLayout) {
    FontHolder font(MakeFont({65, 66}));
    font.f->style = FONT_STYLE_BOLD;
    font.f->name = static_cast<char*>(swf_Alloc(301));
    memset(font.f->name, 'n', 300);
    font.f->name[300] = 0;
    swf_FontComputeLayout(font.f);
    TagHolder tag(ST_DEFINEFONT2);
    swf_WriteDefineFont2(tag.t, font.f);
    EXPECT_EQ(tag.t->data[2], 0x8D);
    EXPECT_EQ(tag.t->data[4], 255);
    FontHolder back(swf_NewFont());
    swf_ReadDefineFont2(0, back.f, tag.t);
    EXPECT_EQ(strlen(back.f->name), 255u);
    ASSERT_EQ(back.f->glyphCount, 2);
    EXPECT_EQ(back.f->glyphCodes[1], 66);
    EXPECT_EQ(back.f->codeMapSize, 256u);
    EXPECT_EQ(back.f->layout->bounds[1].xmax, font.f->layout->bounds[1].xmax);
    // A DEFINEFONTINFO for a DEFINEFONT2 font changes nothing.
    TagHolder info(ST_DEFINEFONTINFO);
    SetU16(info.t, 7);
    SetU8(info.t, 1);
    SetU8(info.t, 'x');
    SetU8(info.t, 0x04);
    SetU8(info.t, 'Z');
    SetU8(info.t, 'Z');
    swf_ReadFontInfo(7, back.f, info.t);
    EXPECT_EQ(back.f->glyphCodes[0], 65);
    EXPECT_EQ(strlen(back.f->name), 255u);
}

TEST(FontTags, CountsFromTagsStayWithinTheGlyphs) {
    // A DEFINEFONT2 claiming 60000 glyphs in a few bytes.
    TagHolder big(ST_DEFINEFONT2);
    for (int b : {7, 0, 0x84, 0, 0, 0x60, 0xEA, 1, 0, 2, 0}) SetU8(big.t, static_cast<uint8_t>(b));
    FontHolder f(swf_NewFont());
    testing::internal::CaptureStderr();
    swf_ReadDefineFont2(0, f.f, big.t);
    EXPECT_LE(f.f->glyphCount, 3);
    // Glyph names and font info codes beyond the glyphs are not stored.
    TagHolder names(ST_GLYPHNAMES);
    SetU16(names.t, 7);
    SetU16(names.t, 500);
    for (int i = 0; i < 10; ++i) SetBlock(names.t, reinterpret_cast<const uint8_t*>("abc"), 4);
    swf_ReadGlyphNames(7, f.f, names.t);
    // A text record naming glyph 200 of this font.
    TagHolder text(ST_DEFINETEXT);
    SetU16(text.t, 1);
    Rect r{};
    swf_SetRect(text.t, &r);
    swf_SetMatrix(text.t, nullptr);
    SetU8(text.t, 8);
    SetU8(text.t, 8);
    for (int b : {0x88, 7, 0, 100, 0, 1, 200, 5, 0}) SetU8(text.t, static_cast<uint8_t>(b));
    swf_TextRecordsIntoFont(7, f.f, text.t, TEXT_WALK_ADVANCES);
    testing::internal::GetCapturedStderr();
}

// A DEFINEFONT3 is laid out as a DEFINEFONT2 at 20 times the resolution:
// the same body read under both ids keeps every field, only the em differs.
TEST(FontTags, DefineFont3ReadsLayoutKerningAndItsEm) {
    FontHolder font(MakeFont({65, 86, 300}));
    swf_FontCreateLayout(font.f, 18000, 4000, 600);
    font.f->layout->bounds[1] = Rect{-20, -14000, 13000, 20};
    font.f->layout->kerning[0] = KerningPair{65, 86, -1500};
    font.f->layout->kerningCount = 1;
    font.f->glyphs[1].advance = 13660;
    TagHolder tag(ST_DEFINEFONT2);
    swf_WriteDefineFont2(tag.t, font.f);
    tag.t->id = ST_DEFINEFONT3;
    Font* read = nullptr;
    ASSERT_EQ(swf_ReadFontTag(tag.t, &read), SWF_OK);
    FontHolder back(read);
    EXPECT_EQ(back.f->version, 3);
    EXPECT_EQ(swf_FontEmSize(back.f), 20480);
    ASSERT_EQ(back.f->glyphCount, 3);
    EXPECT_EQ(back.f->codeMap[300], 2);
    EXPECT_EQ(back.f->glyphs[1].advance, 13660);
    EXPECT_EQ(back.f->layout->ascent, 18000);
    EXPECT_EQ(back.f->layout->descent, 4000);
    EXPECT_EQ(back.f->layout->leading, 600);
    EXPECT_EQ(back.f->layout->bounds[1].ymin, -14000);
    ASSERT_EQ(back.f->layout->kerningCount, 1);
    EXPECT_EQ(back.f->layout->kerning[0].adjustment, -1500);
    for (int i = 0; i < 3; ++i) EXPECT_NE(back.f->glyphs[i].shape, nullptr);
    tag.t->id = ST_DEFINEFONT2;
    Font* two = nullptr;
    ASSERT_EQ(swf_ReadFontTag(tag.t, &two), SWF_OK);
    EXPECT_EQ(swf_FontEmSize(two), 1024);
    swf_FontFree(two);
}

// Glyphs are taken where the offsets point: a table naming the shapes in
// the reverse of their order gives the glyphs back reversed, and a repeated
// offset is a blank glyph.
TEST(FontTags, GlyphsAreReadWhereTheOffsetsPoint) {
    FontHolder font(MakeFont({65, 66, 67}));
    TagHolder tag(ST_DEFINEFONT2);
    swf_WriteDefineFont2(tag.t, font.f);
    // id 2, flags, language, name length 0, count 2: the table at 7.
    auto offset = [&](int i) {
        const uint8_t* p = tag.t->data + 7 + 4 * i;
        return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
    };
    auto setOffset = [&](int i, uint32_t v) {
        for (int b = 0; b < 4; ++b) tag.t->data[7 + 4 * i + b] = uint8_t(v >> (8 * b));
    };
    const uint32_t first = offset(0), second = offset(1);
    Font* plain = nullptr;
    ASSERT_EQ(swf_ReadFontTag(tag.t, &plain), SWF_OK);
    FontHolder inOrder(plain);
    // Glyph 1 pointing at glyph 0's shape and glyph 0 at glyph 1's is out
    // of order: read one after the other, and told.
    setOffset(0, second);
    setOffset(1, first);
    Font* swapped = nullptr;
    EXPECT_EQ(swf_ReadFontTag(tag.t, &swapped), SWF_EDATA);
    ASSERT_NE(swapped, nullptr);
    EXPECT_EQ(swapped->glyphCount, 3);
    EXPECT_EQ(swapped->glyphCodes[2], 67);
    swf_FontFree(swapped);
    // Glyph 0 blank: its offset equals glyph 1's.
    setOffset(0, second);
    setOffset(1, second);
    Font* blank = nullptr;
    ASSERT_EQ(swf_ReadFontTag(tag.t, &blank), SWF_OK);
    FontHolder withBlank(blank);
    EXPECT_EQ(withBlank.f->glyphs[0].shape, nullptr);
    ASSERT_NE(withBlank.f->glyphs[1].shape, nullptr);
    EXPECT_EQ(withBlank.f->glyphs[1].shape->bitlen, inOrder.f->glyphs[1].shape->bitlen);
    EXPECT_EQ(withBlank.f->glyphCodes[1], 66);
    // A glyph without shape is written as one zero byte and read back blank,
    // without a message.
    FontHolder holed(MakeFont({65, 66}));
    swf_ShapeDestroy(holed.f->glyphs[0].shape);
    holed.f->glyphs[0].shape = nullptr;
    TagHolder written(ST_DEFINEFONT2);
    swf_WriteDefineFont2(written.t, holed.f);
    Font* back = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(swf_ReadFontTag(written.t, &back), SWF_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    FontHolder holedBack(back);
    EXPECT_EQ(back->glyphs[0].shape, nullptr);
    EXPECT_NE(back->glyphs[1].shape, nullptr);
}

// Damaged tags come back as codes, with what could be read: cut at every
// length, and an offset beyond the tag.
TEST(FontTags, DamagedFontTagsGiveTheirFault) {
    FontHolder font(MakeFont({65, 66}));
    swf_FontComputeLayout(font.f);
    TagHolder tag(ST_DEFINEFONT3);
    swf_WriteDefineFont2(tag.t, font.f);
    const uint32_t whole = tag.t->length;
    for (uint32_t cut = 0; cut < whole; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        tag.t->length = cut;
        Font* f = nullptr;
        testing::internal::CaptureStderr();
        const int got = swf_ReadFontTag(tag.t, &f);
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(got == SWF_ETRUNCATED || got == SWF_EDATA) << got;
        swf_FontFree(f);
    }
    tag.t->length = whole;
    tag.t->data[7] = 0xFF;
    tag.t->data[8] = 0xFF;
    Font* f = nullptr;
    EXPECT_EQ(swf_ReadFontTag(tag.t, &f), SWF_EDATA);
    swf_FontFree(f);
    TagHolder other(ST_DEFINETEXT);
    SetU16(other.t, 1);
    EXPECT_EQ(swf_ReadFontTag(other.t, &f), SWF_EARGUMENT);
    EXPECT_EQ(f, nullptr);
}

TEST(FontTags, UnparsableGlyphGetsEmptyBoundsAndTheFontGoesOn) {
    FontHolder font(MakeFont({65, 66}));
    // A style change selecting fill 1 with a fill index width of 0 bits in a
    // record that ends before its end record.
    Shape* bad = font.f->glyphs[0].shape;
    bad->data[0] = 0xFF;
    bad->bitlen = 6;
    testing::internal::CaptureStderr();
    swf_FontComputeLayout(font.f);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.ends_with("Shape parse error\n")) << err;
    ASSERT_NE(font.f->layout, nullptr);
    EXPECT_EQ(font.f->layout->bounds[0].xmax, 0);
    EXPECT_GT(font.f->layout->bounds[1].xmax, 0);
}

TEST(FontUsage, SortingCarriesTheUsageMarks) {
    FontHolder font(MakeFont({90, 65, 77}));
    swf_FontUseText(font.f, reinterpret_cast<const uint8_t*>("Z"));
    EXPECT_EQ(swf_FontInitUsage(font.f), -1);
    EXPECT_EQ(swf_FontUseGlyph(font.f, 3), -1);
    swf_FontSortGlyphs(font.f);
    EXPECT_EQ(font.f->glyphCodes[0], 65);
    EXPECT_EQ(font.f->glyphCodes[2], 90);
    EXPECT_EQ(font.f->codeMap[90], 2);
    swf_FontReduce(font.f);
    EXPECT_NE(font.f->glyphs[2].shape, nullptr);
    EXPECT_EQ(font.f->glyphs[0].shape, nullptr);
    EXPECT_EQ(font.f->codeMapSize, 91u);
    EXPECT_EQ(font.f->codeMap[65], -1);
}

TEST(FontLayout, AdvancesFollowWideGlyphs) {
    // A square of side 50: xmax 50 beyond 1.5 or below 0.5 advances wins.
    struct Case {
        int16_t advance;
        int16_t expected;
    } cases[] = {{102, 50}, {30, 50}, {40, 40}, {33, 50}};
    for (const Case& c : cases) {
        FontHolder font(MakeFont({65}));
        font.f->glyphs[0].advance = c.advance;
        swf_FontComputeLayout(font.f);
        EXPECT_EQ(font.f->glyphs[0].advance, c.expected) << c.advance;
    }
}

TEST(FontMovie, EnumerateAndGatherFromMovie) {
    FontHolder font(MakeFont({65, 66}, 9));
    Movie movie{};
    movie.firstTag = swf_AddTag(nullptr, ST_DEFINEFONT);
    swf_WriteDefineFont(movie.firstTag, font.f);
    Tag* info = swf_AddTag(movie.firstTag, ST_DEFINEFONTINFO);
    font.f->name = static_cast<char*>(swf_Alloc(5));
    strcpy(font.f->name, "Sans");
    swf_WriteFontInfo(info, font.f);
    std::vector<int> ids;
    EXPECT_EQ(swf_FontEnumerate(&movie, [](void* u, int id, const char*) { static_cast<std::vector<int>*>(u)->push_back(id); },
                                &ids),
              1);
    EXPECT_EQ(ids, std::vector<int>{9});
    Font* got = nullptr;
    EXPECT_EQ(swf_FontFromMovie(&movie, 0, &got), 0);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->name, "Sans");
    EXPECT_EQ(got->codeMap[66], 1);
    swf_FontFree(got);
    EXPECT_EQ(swf_FontFromMovie(&movie, 4, &got), 0);
    EXPECT_EQ(got, nullptr);
    swf_FreeTags(&movie);
}

}  // namespace
