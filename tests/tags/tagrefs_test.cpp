// Character references, relocation, depth shifting, joining and sharing, on
// tags and movies the library's writers build; joined and shared movies are
// checked by an independent parser.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <set>

#include <tagwright/modules/lossless.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/modules/tagutils.h>
#include <tagwright/movie_write.h>

#include "tagutils_fixtures.h"
#include "testutil.h"

namespace {

using tagfix::Body;
using tagfix::Bytes;
using tagfix::StderrOf;
using tagfix::TagBox;
using tagfix::U16At;

// The ids at the reported positions, in order.
std::vector<uint16_t> ReferencedIds(Tag* t) {
    // The second call has to write as many positions as the first one counted, because the buffer
    // is sized from that count. A repeated id stays in the result once per position.
    std::vector<int> positions(size_t(swf_CountIdReferences(t)));
    EXPECT_EQ(swf_GetIdReferences(t, positions.data()), int(positions.size()));
    std::vector<uint16_t> ids;
    for (int p : positions) ids.push_back(U16At(t, size_t(p)));
    return ids;
}

// A shape of one fill style: a bitmap fill of bitmapId, or a solid fill when
// it is 0. The outline starts away from the origin, so every move has bits.
void WriteShape(Tag* t, uint16_t id, uint16_t bitmapId) {
    SetU16(t, id);
    // The bounds match the outline below: it starts at (20, 20) and its edges are 200 long, so it
    // reaches 220 both ways.
    Rect bounds{20, 20, 220, 220};
    swf_SetRect(t, &bounds);
    Shape* s = nullptr;
    swf_ShapeCreate(&s);
    // The scales are 16.16 fixed point, so 20 << 16 is a factor of 20. One bitmap pixel covers 20
    // twips, which is one pixel on screen.
    Matrix scale{20 << 16, 0, 0, 0, 20 << 16, 0};
    // Only 0 selects the solid fill. 0xFFFF still writes a bitmap fill, and the reference cases
    // use that for a fill that names no bitmap.
    if (bitmapId) {
        swf_ShapeAppendBitmapFill(s, &scale, bitmapId, false);
    } else {
        Rgba red{255, 255, 0, 0};
        swf_ShapeAppendSolidFill(s, &red);
    }
    swf_WriteShapePrelude(t, s);
    // The four edges add up to (0, 0), so the outline closes where it started. Shapes from this
    // helper differ only in id and fill, which the sharing test relies on.
    swf_ShapeMoveAndUseStyles(t, s, 20, 20, 0, 1, 0);
    swf_ShapeStraightEdge(t, s, 200, 0);
    swf_ShapeStraightEdge(t, s, 0, 200);
    swf_ShapeStraightEdge(t, s, -200, 0);
    swf_ShapeStraightEdge(t, s, 0, -200);
    swf_ShapeEndRecords(t);
    swf_ShapeDestroy(s);
}

void WriteBitmap(Tag* t, uint16_t id, uint8_t shade) {
    SetU16(t, id);
    // The pixels depend on shade alone, so two bitmaps with the same shade differ only in their
    // id, and a different shade gives different data.
    const Rgba pixels[4] = {{255, shade, 0, 0}, {255, 0, shade, 0}, {255, 0, 0, shade}, {255, shade, shade, 0}};
    swf_WriteLosslessPixels(t, 2, 2, pixels, BMF_32BIT);
}

// A movie built tag by tag; frees its tags at the end.
struct MovieBox {
    Movie m{};
    // The tail of the list. Add appends after it, and callers may keep writing into it until the
    // next Add moves it on.
    Tag* last = nullptr;
    MovieBox() {
        m.fileVersion = 6;
        m.movieSize = Rect{0, 0, 4000, 4000};
        m.frameRate = 12 << 8;
    }
    // Frees whatever hangs from m.firstTag. A test that hands the list to another owner must set
    // firstTag to null first, or the tags are freed twice.
    ~MovieBox() { swf_FreeTags(&m); }
    Tag* Add(uint16_t id) {
        last = swf_AddTag(last, id);
        // Only the first Add sets the head. Later ones reach the new tag through the links from
        // it.
        if (!m.firstTag) m.firstTag = last;
        return last;
    }
    Tag* Bitmap(uint16_t id, uint8_t shade = 200) {
        WriteBitmap(Add(ST_DEFINEBITSLOSSLESS2), id, shade);
        return last;
    }
    Tag* ShapeOf(uint16_t id, uint16_t bitmapId) {
        WriteShape(Add(ST_DEFINESHAPE3), id, bitmapId);
        return last;
    }
    Tag* Place(uint16_t id, uint16_t depth) {
        swf_PlaceCharacter(Add(ST_PLACEOBJECT2), id, depth, nullptr, nullptr, nullptr);
        return last;
    }
    Tag* Remove(uint16_t depth) {
        SetU16(Add(ST_REMOVEOBJECT2), depth);
        return last;
    }
    void Frame() { Add(ST_SHOWFRAME); }
    std::vector<Tag*> tags() const {
        std::vector<Tag*> v;
        for (Tag* t = m.firstTag; t; t = t->next) v.push_back(t);
        return v;
    }
    std::vector<Bytes> snapshot() const {
        std::vector<Bytes> v;
        for (Tag* t : tags()) {
            Bytes b(t->data, t->data + t->length);
            // The tag id goes in front of the data as two little-endian bytes, so comparing
            // snapshots also catches a changed tag type, an added tag or a changed order.
            b.insert(b.begin(), {uint8_t(t->id), uint8_t(t->id >> 8)});
            v.push_back(b);
        }
        return v;
    }
};

// A folded sprite: id, frame count, then each (id, data) behind its short header.
Bytes FoldedSprite(uint16_t id, const std::vector<std::pair<uint16_t, Bytes>>& content) {
    // The frame count is fixed at 1, whatever the content holds.
    Bytes b{uint8_t(id), uint8_t(id >> 8), 1, 0};
    for (const auto& [tagId, data] : content) {
        // The low six bits hold the length and the bits above them the tag id: SHOWFRAME, id 1
        // with no data, becomes 1 << 6 = 0x0040, stored as 40 00. Each body must stay under 63
        // bytes, since 63 announces the long header and larger sizes would run into the id bits.
        uint16_t code = uint16_t(tagId << 6 | data.size());
        b.push_back(uint8_t(code));
        b.push_back(uint8_t(code >> 8));
        b.insert(b.end(), data.begin(), data.end());
    }
    return b;
}

Bytes PlaceBody(uint16_t id, uint16_t depth) {
    TagBox p(ST_PLACEOBJECT2);
    swf_PlaceCharacter(&p.t, id, depth, nullptr, nullptr, nullptr);
    return p.bytes();
}


// Writes the same bytes as SetU16. In the bodies below it sets character ids apart from other
// 16-bit fields such as depths and heights.
void Id(Tag* t, uint16_t v) { SetU16(t, v); }
void IdentityMatrix(Tag* t) { swf_SetMatrix(t, nullptr); }

// Each row gives a body and the ids the walk should report, in the order they stand in the data.
// The bodies are mostly put together field by field, so each optional field that moves a later id
// is under the test's control.
TEST(References, EachKindOfTag) {
    struct Case {
        const char* what;
        uint16_t id;
        Bytes body;
        std::vector<uint16_t> refs;
    };
    const Bytes shapeWithNewStyles = Body([](Tag* t) {
        // A DEFINESHAPE whose records bring a second style array with a bitmap.
        t->id = ST_DEFINESHAPE;
        Id(t, 1);
        Rect r{0, 0, 100, 100};
        swf_SetRect(t, &r);
        Shape* s = nullptr;
        swf_ShapeCreate(&s);
        swf_ShapeAppendBitmapFill(s, nullptr, 5, true);
        swf_WriteShapePrelude(t, s);
        // Uses the first style set. The record after it replaces that set, so the walk has to read
        // through these bits to reach the second array.
        swf_ShapeMoveAndUseStyles(t, s, 20, 20, 0, 1, 0);
        // A style change record made by hand: type bit 0, then five flag bits with only the top
        // one set. No move and no style index follows, so the new arrays come next.
        SetBits(t, 0, 1);
        SetBits(t, 0x10, 5);  // new styles
        Shape* more = nullptr;
        swf_ShapeCreate(&more);
        Rgba c{255, 1, 2, 3};
        swf_ShapeAppendSolidFill(more, &c);
        swf_ShapeAppendBitmapFill(more, nullptr, 8, false);
        // 0xFFFF stands for no bitmap, so this fill adds nothing and the expected ids are 5 and 8
        // only.
        swf_ShapeAppendBitmapFill(more, nullptr, 0xFFFF, false);
        swf_WriteShapeStyles(t, more);
        // New index widths have to follow the new arrays. The records after this point are read
        // with them.
        swf_WriteShapeIndexBits(t, more);
        swf_ShapeStraightEdge(t, more, 100, 0);
        swf_ShapeEndRecords(t);
        swf_ShapeDestroy(more);
        swf_ShapeDestroy(s);
    });
    const Bytes morph = Body([](Tag* t) {
        Id(t, 1);
        Rect a{0, 0, 10, 10}, b{0, 0, 20, 20};
        swf_SetRect(t, &a);
        // Pads to a whole byte, because the second rectangle starts on a byte boundary.
        swf_TagEndBitRun(t);
        swf_SetRect(t, &b);
        SetU32(t, 0);
        SetU8(t, 2);     // two fill styles
        SetU8(t, 0x00);  // solid: start and end RGBA
        SetU32(t, 0);
        SetU32(t, 0);
        // A bitmap fill in a morph shape has one id followed by two matrices, for the start and
        // the end shape, so it gives one reference.
        SetU8(t, 0x41);
        Id(t, 6);
        IdentityMatrix(t);
        IdentityMatrix(t);
        SetU8(t, 0);     // no line styles
        SetU8(t, 0x20);  // start edges: fill bits 2
        SetU8(t, 0);     // end record
        SetU8(t, 0x00);  // end edges
        SetU8(t, 0);
    });
    const Bytes button2 = Body([](Tag* t) {
        Id(t, 1);
        SetU8(t, 0);
        // An action offset of 0 says that no actions follow the records.
        SetU16(t, 0);
        for (uint16_t c : {21, 22}) {
            SetU8(t, 0x08);
            Id(t, c);
            SetU16(t, 1);
            IdentityMatrix(t);
            swf_SetCXForm(t, nullptr, true);
        }
        SetU8(t, 0);
    });
    const Bytes button1 = Body([](Tag* t) {
        // Unlike the newer button, this one has no flags byte or action offset before its records,
        // and a record carries no color transform. Reading it with the other layout would misplace
        // the id.
        Id(t, 1);
        SetU8(t, 0x01);
        Id(t, 23);
        SetU16(t, 1);
        IdentityMatrix(t);
        SetU8(t, 0);
        SetU8(t, 0);  // actions: end
    });
    auto text = [](bool alpha) {
        return Body([alpha](Tag* t) {
            Id(t, 1);
            Rect r{0, 0, 100, 100};
            swf_SetRect(t, &r);
            IdentityMatrix(t);
            SetU8(t, 8);  // glyph bits
            SetU8(t, 8);  // advance bits
            // The high bit marks a style record. The low bits announce a font, a color and one
            // offset, so the id comes first and the height, present because there is a font, comes
            // last.
            SetU8(t, 0x80 | 0x08 | 0x04 | 0x01);
            Id(t, 30);
            // Text2 colors have an alpha byte, the older tag's do not. With the wrong size, all
            // later fields shift by one byte and font 31 is missed.
            SetBlock(t, nullptr, alpha ? 4 : 3);
            SetU16(t, 40);   // y
            SetU16(t, 240);  // height
            SetU8(t, 2);     // two glyphs
            // Each glyph takes 8 index bits and 8 advance bits, so two glyphs fill exactly four
            // bytes and the next record needs no padding.
            SetBits(t, 0x1234, 16);
            SetBits(t, 0x5678, 16);
            // Only a font this time, so the height follows the id directly. A second record shows
            // that the walk goes past the first run of glyphs.
            SetU8(t, 0x80 | 0x08);
            Id(t, 31);
            SetU16(t, 240);
            SetU8(t, 0);
        });
    };
    auto editText = [](uint8_t flags) {
        return Body([flags](Tag* t) {
            Id(t, 1);
            Rect r{0, 0, 100, 100};
            swf_SetRect(t, &r);
            SetU8(t, flags);
            SetU8(t, 0);
            // These bytes are written whatever the flags say. With flags 0x80 the font bit is
            // clear, so the 32 must not be reported although it is there.
            Id(t, 32);
            SetU16(t, 240);
        });
    };
    const Bytes buttonSound = Body([](Tag* t) {
        // The button's own id counts as a reference, since this tag adds sounds to a button
        // defined elsewhere. Four sound slots follow.
        Id(t, 40);
        Id(t, 41);
        // Each flag adds a field before the next slot: the in point 4 bytes, the loop count 2.
        // Skipping the wrong amount would misread the ids after it.
        SetU8(t, 0x01 | 0x04);  // in point, loops
        SetU32(t, 7);
        SetU16(t, 2);
        Id(t, 0);  // no sound, no info
        Id(t, 42);
        SetU8(t, 0x08);
        SetU8(t, 1);  // one envelope point
        // An envelope point is 8 bytes, so this slot's info is 1 + 1 + 8 = 10 bytes long before id
        // 43.
        SetBlock(t, nullptr, 8);
        Id(t, 43);
        SetU8(t, 0);
    });
    const Bytes exports = Body([](Tag* t) {
        SetU16(t, 2);
        Id(t, 50);
        // The lengths include the terminating zero. The two names differ in length, so the second
        // id can be found only by reading the first name to its end.
        SetBlock(t, reinterpret_cast<const uint8_t*>("a"), 2);
        Id(t, 51);
        SetBlock(t, reinterpret_cast<const uint8_t*>("bc"), 3);
    });
    // The placement of 99 comes after END, so it must not appear among the references.
    const Bytes sprite = FoldedSprite(2, {{ST_PLACEOBJECT2, PlaceBody(60, 1)},
                                          {ST_SHOWFRAME, {}},
                                          {ST_PLACEOBJECT2, PlaceBody(61, 2)},
                                          {ST_END, {}},
                                          {ST_PLACEOBJECT2, PlaceBody(99, 3)}});
    // A nested sprite's content lies inside its own stated length; an empty
    // one (4 bytes) takes nothing after it.
    const Bytes inner = FoldedSprite(3, {{ST_PLACEOBJECT2, PlaceBody(62, 1)}, {ST_END, {}}});
    const Bytes nested = FoldedSprite(2, {{ST_DEFINESPRITE, inner},
                                          {ST_DEFINESPRITE, {4, 0, 1, 0}},
                                          {ST_PLACEOBJECT2, PlaceBody(63, 1)},
                                          {ST_END, {}}});
    TagBox placed(ST_PLACEOBJECT2), moved(ST_PLACEOBJECT2), bitmapShape(ST_DEFINESHAPE3),
        noBitmap(ST_DEFINESHAPE3);
    swf_PlaceCharacter(&placed.t, 12, 1, nullptr, nullptr, nullptr);
    Matrix shift{0x10000, 0, 20, 0, 0x10000, 0};
    // A move names only a depth, so its flags carry no character and the expected list is empty.
    swf_MovePlacedCharacter(&moved.t, 1, &shift, nullptr);
    WriteShape(&bitmapShape.t, 1, 7);
    WriteShape(&noBitmap.t, 1, 0xFFFF);

    const Case cases[] = {
        {"placement with a character", ST_PLACEOBJECT2, placed.bytes(), {12}},
        {"placement without a character", ST_PLACEOBJECT2, moved.bytes(), {}},
        {"bitmap fill", ST_DEFINESHAPE3, bitmapShape.bytes(), {7}},
        {"bitmap fill without a bitmap", ST_DEFINESHAPE3, noBitmap.bytes(), {}},
        {"styles brought by the records", ST_DEFINESHAPE, shapeWithNewStyles, {5, 8}},
        {"morph shape", ST_DEFINEMORPHSHAPE, morph, {6}},
        {"button records", ST_DEFINEBUTTON, button1, {23}},
        {"button2 records", ST_DEFINEBUTTON2, button2, {21, 22}},
        {"text fonts", ST_DEFINETEXT, text(false), {30, 31}},
        {"text2 fonts", ST_DEFINETEXT2, text(true), {30, 31}},
        {"edit text with a font", ST_DEFINEEDITTEXT, editText(0x01), {32}},
        {"edit text without a font", ST_DEFINEEDITTEXT, editText(0x80), {}},
        {"button sounds", ST_DEFINEBUTTONSOUND, buttonSound, {40, 41, 42, 43}},
        {"exports", ST_EXPORTASSETS, exports, {50, 51}},
        {"sprite content up to its END", ST_DEFINESPRITE, sprite, {60, 61}},
        {"sprites nested in a sprite", ST_DEFINESPRITE, nested, {62, 63}},
        {"bitmap defines, refers to none", ST_DEFINEBITSLOSSLESS, {7, 0, 5, 1, 0, 1, 0}, {}},
        {"unfolded sprite", ST_DEFINESPRITE, {2, 0, 1, 0}, {}},
    };
    for (const Case& c : cases) {
        TagBox box(c.id, c.body);
        std::vector<uint16_t> got;
        // The walk must also be silent: a misread body could still give the right ids by chance,
        // but would probably print a message.
        EXPECT_EQ(StderrOf([&] { got = ReferencedIds(&box.t); }), "") << c.what;
        EXPECT_EQ(got, c.refs) << c.what;
    }
    // The tags that name a character in their first two bytes.
    for (uint16_t id : {ST_FREECHARACTER, ST_PLACEOBJECT, ST_REMOVEOBJECT, ST_DEFINEFONTINFO, ST_STARTSOUND,
                        ST_DEFINEBUTTONCXFORM, ST_NAMECHARACTER, ST_GENERATORTEXT, ST_DOINITACTION, ST_VIDEOFRAME,
                        ST_DEFINEFONTINFO2, ST_GLYPHNAMES}) {
        // Id 9 in little-endian order, then two bytes that must not be taken for a second
        // reference.
        TagBox box(id, {9, 0, 1, 2});
        EXPECT_EQ(ReferencedIds(&box.t), std::vector<uint16_t>{9}) << swf_TagIdName(id);
    }
}

TEST(References, PositionsInsideASpriteAndTheBaseOffset) {
    TagBox sprite(ST_DEFINESPRITE, FoldedSprite(2, {{ST_SHOWFRAME, {}}, {ST_PLACEOBJECT2, PlaceBody(60, 1)}}));
    // sprite id, frame count, SHOWFRAME header, PLACEOBJECT2 header, flags, depth.
    std::vector<int> positions;
    // The second argument is added to each reported position, so a caller can ask for offsets
    // relative to something other than the tag's data.
    swf_WalkIdReferences(
        &sprite.t, 100,
        [](Tag* t, int position, void* user) {
            EXPECT_EQ(t->id, ST_DEFINESPRITE);  // the outer tag, also for content
            static_cast<std::vector<int>*>(user)->push_back(position);
        },
        &positions);
    // This is 111: base 100, 4 bytes of id and frame count, two short headers of 2 bytes each,
    // then 1 flag byte and 2 depth bytes before the id.
    EXPECT_EQ(positions, std::vector<int>{100 + 4 + 2 + 2 + 3});
}

TEST(References, UnknownFillStyleIsReportedAndTheWalkGoesOn) {
    // After the id and an empty rectangle come two fills: type 0x13, then a bitmap fill of id 5.
    TagBox shape(ST_DEFINESHAPE3, {1, 0, 0, 2, 0x13, 0x41, 5, 0, 0, 0, 0});
    std::string err = StderrOf([&] { swf_CountIdReferences(&shape.t); });
    // Keeps the output up to and including its first newline, so only the first message is
    // compared.
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), "tagwright:mottlekit Unknown fillstyle:0x13\n");
}

TEST(References, HostileCountsEndWithTheData) {
    std::string nestedDeep;
    // Built from the inside out: each round wraps what exists so far in one more sprite, and only
    // the innermost content is a placement.
    Bytes deep = PlaceBody(70, 1);
    uint16_t inner = ST_PLACEOBJECT2;
    for (int level = 0; level < 20; level++) {
        Bytes s{1, 0, 1, 0};
        // A length field of 63 announces the long header, whose real length follows in 4 bytes.
        // The nested bodies outgrow the short form, since each round adds 10 bytes: 4 of sprite
        // fields and 6 of header.
        uint32_t code = uint32_t(inner) << 6 | 63;
        s.insert(s.end(), {uint8_t(code), uint8_t(code >> 8), uint8_t(deep.size()), uint8_t(deep.size() >> 8), 0, 0});
        s.insert(s.end(), deep.begin(), deep.end());
        deep = s;
        inner = ST_DEFINESPRITE;
    }
    struct Case {
        const char* what;
        uint16_t id;
        Bytes body;
    };
    // The counts or lengths promise far more than the bytes hold. In the overlong sprite, BF 06 is
    // 0x06BF, or 26 << 6 | 63: a PLACEOBJECT2 with a long header that claims 0xFFFFFFFF bytes
    // where one is left.
    const Case cases[] = {
        {"fill count 65535, no styles", ST_DEFINESHAPE2, {1, 0, 0, 0xFF, 0xFF, 0xFF}},
        {"line count 65535, no styles", ST_DEFINESHAPE, {1, 0, 0, 0, 0xFF, 0xFF, 0xFF}},
        {"gradient of 255 entries, none there", ST_DEFINESHAPE3, {1, 0, 0, 1, 0x10, 0, 0xFF}},
        {"127 glyphs of 255 bits, none there", ST_DEFINETEXT, {1, 0, 0, 0, 255, 255, 0x7F}},
        {"65535 exports, none there", ST_EXPORTASSETS, {0xFF, 0xFF}},
        {"envelope of 255 points, none there", ST_DEFINEBUTTONSOUND, {1, 0, 2, 0, 0x08, 0xFF}},
        {"button record cut short", ST_DEFINEBUTTON2, {1, 0, 0, 0, 0, 0x08, 5}},
        {"sprite content longer than the sprite", ST_DEFINESPRITE, {1, 0, 1, 0, 0xBF, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 2}},
        {"sprites nested 20 deep", ST_DEFINESPRITE, deep},
    };
    for (const Case& c : cases) {
        TagBox box(c.id, c.body);
        int n = -1;
        std::string err = StderrOf([&] { n = swf_CountIdReferences(&box.t); });
        EXPECT_GE(n, 0) << c.what;
        // Bounds the messages: a loop that ran on for thousands of missing entries and reported
        // each one would exceed 16 lines.
        EXPECT_LT(std::count(err.begin(), err.end(), '\n'), 16) << c.what << ":\n" << err;
    }
    TagBox box(ST_DEFINESPRITE, deep);
    std::string err = StderrOf([&] { swf_CountIdReferences(&box.t); });
    EXPECT_NE(err.find("nested deeper than 16"), std::string::npos) << err;
}

TEST(Relocate, DefinitionsTakeFreeIdsAndReferencesFollow) {
    MovieBox mv;
    Tag* bitmap = mv.Bitmap(2);
    Tag* shape = mv.ShapeOf(1, 2);
    Tag* place = mv.Place(1, 1);
    mv.Frame();
    mv.Add(ST_END);
    // One flag for each possible 16-bit id, so any id can index the table directly.
    std::vector<uint8_t> taken(65536);
    taken[1] = taken[2] = 1;
    ASSERT_EQ(swf_Relocate(&mv.m, taken.data()), 0);
    // New ids are given in tag order, not by old id: the bitmap, old id 2, comes first and takes
    // 3, then the shape, old id 1, takes 4.
    EXPECT_EQ(swf_ReadDefinedId(bitmap), 3);
    EXPECT_EQ(swf_ReadDefinedId(shape), 4);
    EXPECT_EQ(ReferencedIds(shape), std::vector<uint16_t>{3});
    EXPECT_EQ(swf_ReadPlacedId(place), 4);
    EXPECT_TRUE(taken[3] && taken[4]);
    // The placement only refers to the shape, so it uses up no id of its own.
    EXPECT_FALSE(taken[5]);

    // Free ids are kept; nothing else moves.
    std::vector<uint8_t> none(65536);
    auto before = mv.snapshot();
    ASSERT_EQ(swf_Relocate(&mv.m, none.data()), 0);
    EXPECT_EQ(mv.snapshot(), before);
}

TEST(Relocate, AnUndefinedReferenceLeavesTheWholeListAndTableUntouched) {
    MovieBox mv;
    mv.Bitmap(1);
    mv.ShapeOf(2, 1);
    mv.Place(2, 1);
    mv.ShapeOf(3, 9);  // bitmap 9 is defined nowhere
    mv.Place(3, 2);
    mv.Add(ST_END);
    std::vector<uint8_t> taken(65536);
    // All three defined ids are taken, so each definition would have to move. Any rewriting done
    // before the bad reference was found would show in the snapshot.
    taken[1] = taken[2] = taken[3] = 1;
    const auto before = mv.snapshot();
    const auto takenBefore = taken;
    int r = 0;
    EXPECT_EQ(StderrOf([&] { r = swf_Relocate(&mv.m, taken.data()); }),
              "swf_Relocate: Mapping id never encountered before: 9\n");
    EXPECT_EQ(r, -1);
    EXPECT_EQ(mv.snapshot(), before);
    EXPECT_EQ(taken, takenBefore);
}

TEST(ShiftDepths, AboveTheHighestDepthInUse) {
    MovieBox mv;
    mv.Bitmap(1);
    Tag* p1 = mv.Place(1, 1);
    Tag* r100 = mv.Remove(100);
    Tag* high = mv.Add(ST_PLACEOBJECT);
    // The older placement stores the id before the depth, the other way round from PLACEOBJECT2,
    // so the shift has to find the depth at another offset.
    SetU16(high, 1);
    SetU16(high, 65533);
    swf_SetMatrix(high, nullptr);
    Tag* sprite = mv.Add(ST_DEFINESPRITE);
    const Bytes spriteBody = FoldedSprite(4, {{ST_PLACEOBJECT2, PlaceBody(1, 1)}, {ST_END, {}}});
    SetBlock(sprite, spriteBody.data(), int(spriteBody.size()));
    std::vector<uint8_t> depths(65536);
    depths[1] = depths[2] = depths[3] = 1;
    // A failed ASSERT in here leaves only the lambda, and the checks after it still run.
    std::string err = StderrOf([&] { ASSERT_EQ(swf_ShiftDepths(&mv.m, depths.data()), 0); });
    EXPECT_EQ(err, "Couldn't relocate depths: too large values\n");
    // The shift is the highest used depth plus one, here 3 + 1 = 4, so 1 becomes 5 and 100 becomes
    // 104.
    EXPECT_EQ(swf_ReadDepth(p1), 5);
    EXPECT_EQ(swf_ReadDepth(r100), 104);
    // 65533 + 4 = 65537 does not fit in 16 bits, so the depth is held at 65535 and the message
    // above is printed.
    EXPECT_EQ(swf_ReadDepth(high), 65535);
    EXPECT_EQ(swf_ReadPlacedId(high), 1);
    EXPECT_EQ(Bytes(sprite->data, sprite->data + sprite->length), spriteBody);  // the sprite's own depths
}

TEST(ShiftDepths, AShortPlacementFromAFileIsNotWrittenPastItsEnd) {
    Movie m{};
    // The tag and its data come from the library's allocator because swf_FreeTags releases them at
    // the end.
    Tag* t = static_cast<Tag*>(swf_AllocZero(sizeof(Tag)));
    t->id = ST_PLACEOBJECT2;
    t->data = static_cast<uint8_t*>(swf_Alloc(1));
    // The flags promise a character, and a depth should follow them at offset 1, but the data ends
    // after this byte.
    t->data[0] = 0x02;
    // With capacity equal to length there is no slack, so a write at offset 1 would land outside
    // the allocation.
    t->length = t->capacity = 1;
    m.firstTag = t;
    std::vector<uint8_t> depths(65536);
    depths[1] = 1;
    std::string err = StderrOf([&] { swf_ShiftDepths(&m, depths.data()); });
    EXPECT_NE(err.find("no room for a field at offset 1"), std::string::npos) << err;
    EXPECT_EQ(t->length, 1u);
    swf_FreeTags(&m);
}

// yaswfp's reading of a movie file: the tag lines, and whether it found a fault.
testutil::RunResult CheckWithIndependentParser(Movie* m, const testutil::ScratchDir& dir) {
    const std::string path = dir / "m.swf";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_GT(swf_WriteMovie(fd, m), 0);
    close(fd);
    // CHECK_REFS_PY must be a string literal, as it is joined with the literals on either side.
    return testutil::Run("/usr/bin/python3 " CHECK_REFS_PY " " + path, dir);
}

// Two movies as the converters make them (background, bitmap, shape, placed
// at depth 1); the second also has a sprite that places the shape.
void ConverterMovie(MovieBox& mv, bool withSprite) {
    if (withSprite) SetBlock(mv.Add(ST_GENMARK), reinterpret_cast<const uint8_t*>("mtk"), 3);
    Rgba black{255, 0, 0, 0};
    swf_SetRGB(mv.Add(ST_SETBACKGROUNDCOLOR), &black);
    // The shades differ, so the two movies' bitmaps have different pixels although both have id 1.
    mv.Bitmap(1, withSprite ? 10 : 20);
    mv.ShapeOf(2, 1);
    mv.Place(2, 1);
    mv.Frame();
    if (withSprite) {
        SetU16(mv.Add(ST_DEFINESPRITE), 3);
        // mv.last is still the sprite here. The sprite tag holds only its id and a frame count of
        // 0; its content follows as ordinary list tags up to the next END.
        SetU16(mv.last, 0);
        mv.Place(2, 1);
        mv.Frame();
        mv.Add(ST_END);
        // After the sprite's END this belongs to the main timeline again and removes the shape
        // placed there at depth 1.
        mv.Remove(1);
        mv.Place(3, 2);
        mv.Frame();
    }
    mv.Add(ST_END);
}

TEST(Combine, SecondMovieFollowsTheFirstWithFreshIdsAndDepths) {
    MovieBox a, b;
    ConverterMovie(a, false);
    ConverterMovie(b, true);
    Tag* joined = swf_CombineTagLists(a.m.firstTag, b.m.firstTag);
    ASSERT_EQ(joined, a.m.firstTag);
    // Without this both boxes would free the second movie's tags.
    b.m.firstTag = nullptr;  // a owns the joined list now

    std::vector<uint16_t> ids;
    int ends = 0, frames = 0, backgrounds = 0;
    std::vector<std::pair<uint16_t, int>> placements;  // placed id, depth
    Tag* sprite = nullptr;
    for (Tag* t : a.tags()) {
        if (swf_TagDefinesCharacter(t)) ids.push_back(swf_ReadDefinedId(t));
        if (t->id == ST_PLACEOBJECT2) placements.push_back({swf_ReadPlacedId(t), swf_ReadDepth(t)});
        if (t->id == ST_REMOVEOBJECT2) {
            EXPECT_EQ(swf_ReadDepth(t), 3);
        }
        if (t->id == ST_DEFINESPRITE) sprite = t;
        ends += t->id == ST_END;
        frames += t->id == ST_SHOWFRAME;
        backgrounds += t->id == ST_SETBACKGROUNDCOLOR;
        EXPECT_NE(t->id, ST_GENMARK);
    }
    // The first movie keeps 1 and 2. The second one's bitmap, shape and sprite go from 1, 2 and 3
    // to 3, 4 and 5.
    EXPECT_EQ(ids, (std::vector<uint16_t>{1, 2, 3, 4, 5}));
    // Depth 1 is in use, so the second movie moves up by 2: 1 becomes 3 and 2 becomes 4. The
    // sprite's inner placement is missing because it now lies inside the sprite's data.
    EXPECT_EQ(placements, (std::vector<std::pair<uint16_t, int>>{{2, 1}, {4, 3}, {5, 4}}));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(a.tags().back()->id, ST_END);
    // One frame from the first movie and two from the second's main timeline. The sprite's own
    // frame is folded away.
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(backgrounds, 1);
    // The sprite came out folded; its content refers to the new shape id and
    // keeps its own depth.
    ASSERT_NE(sprite, nullptr);
    ASSERT_TRUE(swf_IsFoldedSprite(sprite));
    EXPECT_EQ(ReferencedIds(sprite), std::vector<uint16_t>{4});
    // The sprite was written with 0 frames, so the 1 shows that folding sets the count from the
    // content.
    EXPECT_EQ(U16At(sprite, 2), 1);  // frame count

    testutil::ScratchDir dir;
    testutil::RunResult r = CheckWithIndependentParser(&a.m, dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Both movies' frames, the second's placements above the first's depth.
    EXPECT_NE(r.out.find("PlaceObject2 id=None refs=[4] depth=3"), std::string::npos) << r.out;
    // Here the depth is still 1, which sets the sprite's own placement apart from the main
    // timeline's at depth 3.
    EXPECT_NE(r.out.find("  PlaceObject2 id=None refs=[4] depth=1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DefineShape3 id=4 refs=[3]"), std::string::npos) << r.out;
}

TEST(Combine, EdgeLists) {
    // An empty first list gives the second; an END-only first list gives the
    // second too, its END dropped.
    MovieBox b;
    ConverterMovie(b, false);
    EXPECT_EQ(swf_CombineTagLists(nullptr, b.m.firstTag), b.m.firstTag);
    Tag* end = swf_AddTag(nullptr, ST_END);
    EXPECT_EQ(swf_CombineTagLists(end, b.m.firstTag), b.m.firstTag);
    // The new head must not keep a link back to the dropped END.
    EXPECT_EQ(b.m.firstTag->prev, nullptr);

    // A second list that cannot be relocated is not joined.
    MovieBox a, bad;
    ConverterMovie(a, false);
    bad.ShapeOf(1, 77);
    bad.Add(ST_END);
    const auto aBefore = a.snapshot(), badBefore = bad.snapshot();
    // A value that is neither null nor a real tag, so the null checked below can only come from
    // the call.
    Tag* joined = reinterpret_cast<Tag*>(1);
    // The captured text is dropped; this only keeps the expected error out of the test's output.
    StderrOf([&] { joined = swf_CombineTagLists(a.m.firstTag, bad.m.firstTag); });
    EXPECT_EQ(joined, nullptr);
    EXPECT_EQ(a.snapshot(), aBefore);
    EXPECT_EQ(bad.snapshot(), badBefore);
}

TEST(Share, RepeatedDefinitionsGoAndReferencesMoveToTheFirst) {
    MovieBox mv;
    Tag* first = mv.Bitmap(1);
    mv.Bitmap(2);  // same pixels as 1
    Tag* differs = mv.Add(ST_DEFINEBITSLOSSLESS2);
    SetBlock(differs, first->data, int(first->length));
    differs->data[0] = 3;
    // Same length as the first bitmap and different only in the last bit after the id, so a
    // comparison that stops early would wrongly merge the two.
    differs->data[differs->length - 1] ^= 1;
    Tag* shape = mv.ShapeOf(4, 2);
    mv.ShapeOf(5, 3);
    mv.ShapeOf(6, 1);  // equal to shape 4 once that refers to bitmap 1
    // The temporary Bytes lives until the end of the full expression, so its data stays valid for
    // the call.
    SetBlock(mv.Add(ST_NAMECHARACTER), Bytes{6, 0, 's', 0}.data(), 4);
    mv.Place(4, 1);
    mv.Place(5, 2);
    Tag* sixth = mv.Place(6, 3);
    mv.Frame();
    mv.Add(ST_END);

    // The two are bitmap 2 and shape 6. Bitmap 2 has to go first: only when shape 4 refers to
    // bitmap 1 does shape 6 equal it.
    ASSERT_EQ(swf_ShareDefinitions(&mv.m), 2);
    std::vector<uint16_t> ids;
    int names = 0;
    for (Tag* t : mv.tags()) {
        if (swf_TagDefinesCharacter(t)) ids.push_back(swf_ReadDefinedId(t));
        names += t->id == ST_NAMECHARACTER;
    }
    EXPECT_EQ(ids, (std::vector<uint16_t>{1, 3, 4, 5}));
    EXPECT_EQ(ReferencedIds(shape), std::vector<uint16_t>{1});
    EXPECT_EQ(swf_ReadPlacedId(sixth), 4);
    EXPECT_EQ(names, 0);  // it named a definition that went

    testutil::ScratchDir dir;
    testutil::RunResult r = CheckWithIndependentParser(&mv.m, dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(Share, AFontWithItsInfoStays) {
    MovieBox mv;
    const Bytes font{0, 0, 2, 0, 4, 0, 0};  // id, one glyph's offset, empty glyph
    for (uint16_t id : {10, 11}) {
        Bytes b = font;
        // Only the low byte of the id is set, which is enough for 10 and 11. After the id the two
        // fonts are equal.
        b[0] = uint8_t(id);
        SetBlock(mv.Add(ST_DEFINEFONT), b.data(), int(b.size()));
    }
    // The info names font 11, which would otherwise go as a repeat of font 10. The four tags left
    // are both fonts, this info and END.
    SetBlock(mv.Add(ST_DEFINEFONTINFO), Bytes{11, 0, 1, 'f', 0, 'a'}.data(), 6);
    mv.Add(ST_END);
    EXPECT_EQ(swf_ShareDefinitions(&mv.m), 0);
    EXPECT_EQ(mv.tags().size(), 4u);
}

TEST(Share, MoreDistinctDefinitionsThanTheFirstTableHoldsStillEnd) {
    MovieBox mv;
    const int count = 140000;
    for (int i = 0; i < count; i++) {
        Tag* t = mv.Add(ST_DEFINEBITS);
        // Ids wrap after 65535, so tag 65536 has id 0 again. The 32-bit value after the id is what
        // keeps the definitions distinct.
        SetU16(t, uint16_t(i));
        SetU32(t, uint32_t(i));
    }
    // And one repeat at the end still finds its first.
    Tag* again = mv.Add(ST_DEFINEBITS);
    SetU16(again, 1);
    // Equal to the data of the tag made with i = 7, so this one goes and the list is back to
    // 140000 tags.
    SetU32(again, 7);
    EXPECT_EQ(swf_ShareDefinitions(&mv.m), 1);
    EXPECT_EQ(mv.tags().size(), size_t(count));
}

TEST(Share, HashOfTheDataAfterTheId) {
    // Values from an independent evaluation of the hash's formula.
    TagBox shortTag(ST_DEFINEBITS, {1, 0});
    // Nothing follows the id here, so this is the hash of empty data.
    EXPECT_EQ(swf_DefinitionHash(&shortTag.t), 0x6B973E5A);
    TagBox t(ST_DEFINEBITS, {9, 9, 1, 2, 3, 255});
    EXPECT_EQ(swf_DefinitionHash(&t.t), 0x5A4F4825);
    TagBox otherId(ST_DEFINEBITS, {4, 0, 1, 2, 3, 255});
    // The same four bytes after another id give the same hash, so equal definitions can be found
    // whatever their ids are.
    EXPECT_EQ(swf_DefinitionHash(&otherId.t), 0x5A4F4825);
}

}  // namespace
