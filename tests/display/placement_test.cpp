/*
 * Checks how placement tags are written and read back, for PLACEOBJECT, PLACEOBJECT2 and
 * PLACEOBJECT3. Records start from Reset, get a few fields changed, pass through a writer into an
 * OwnedTag, and are compared with exact bytes or with what a reader returns. swf_ReadPlacement
 * covers the two older tags, while swf_ReadPlacementDetails also takes PLACEOBJECT3 and answers
 * with a result code. Records filled by a reader may hold a name and are handed to the matching
 * release function after use.
 */
#include <tagwright/modules/placement.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/movie.h>
#include <tagwright/result.h>
#include "tagholder.h"

namespace {

using testutil::OwnedTag;

// Reading from a null tag only puts the defaults into the record. Tests start here because a plain
// Placement p would hold indeterminate fields wherever its type sets none itself.
Placement Reset() {
    Placement p;
    swf_ReadPlacement(nullptr, &p);
    return p;
}

// Compares raw bytes, so every field must match exactly. Padding would count too if the struct
// ever gained some, and equal matrices could then differ.
bool SameMatrix(const Matrix& a, const Matrix& b) { return memcmp(&a, &b, sizeof a) == 0; }
bool SameCX(const ColorTransform& a, const ColorTransform& b) { return memcmp(&a, &b, sizeof a) == 0; }

const Matrix kIdentity{0x10000, 0, 0, 0, 0x10000, 0};
const Matrix kShift{0x10000, 0, 500, 0, 0x10000, 400};
const ColorTransform kZeroCX{};

TEST(PlaceCharacter, FlagsAndBytes) {
    struct Case {
        const char* what;
        uint16_t id;
        const Matrix* m;
        const ColorTransform* cx;
        uint8_t flags;
        size_t size;  // whole body
    };
    // The fixed part is 5 bytes: flags, depth and id, or 3 without an id. An identity matrix is
    // left out. The shift adds 4 bytes: 500 and 400 need 10 signed bits each, and with 7 bits of
    // header that makes 27. Unlike swf_WritePlacement, swf_PlaceCharacter writes an all-zero
    // colour transform.
    const Case cases[] = {
        {"identity, nothing else", 5, &kIdentity, nullptr, 0x02, 5},
        {"translation", 5, &kShift, nullptr, 0x06, 5 + 4},
        {"no id, nothing", 0, nullptr, nullptr, 0x00, 3},
        {"all-zero colour transform is written", 5, nullptr, &kZeroCX, 0x0A, 5 + 1},
    };
    for (const Case& c : cases) {
        OwnedTag box(ST_PLACEOBJECT2);
        ASSERT_EQ(swf_PlaceCharacter(&box, c.id, 1, c.m, c.cx, nullptr), 0) << c.what;
        auto b = box.bytes();
        // The size is asserted first because the lines below index the first three bytes.
        ASSERT_EQ(b.size(), c.size) << c.what;
        EXPECT_EQ(b[0], c.flags) << c.what;
        EXPECT_EQ(b[1], 1);
        EXPECT_EQ(b[2], 0);
    }
    OwnedTag exact(ST_PLACEOBJECT2);
    swf_PlaceCharacter(&exact, 5, 1, &kIdentity, nullptr, nullptr);
    EXPECT_EQ(exact.bytes(), (std::vector<uint8_t>{0x02, 0x01, 0x00, 0x05, 0x00}));
    EXPECT_EQ(swf_PlaceCharacter(nullptr, 5, 1, nullptr, nullptr, nullptr), -1);
}

TEST(PlaceCharacter, MoveNameAndClipDepth) {
    OwnedTag move(ST_PLACEOBJECT2);
    swf_MovePlacedCharacter(&move, 1, &kShift, nullptr);
    ASSERT_GE(move.length, 3u);
    // 0x05 is the move bit 0x01 plus the matrix bit 0x04. The character bit 0x02 is clear, so the
    // body holds no id and the reader returns 0 for it.
    EXPECT_EQ(move.data[0], 0x05);
    Placement p = Reset();
    swf_ReadPlacement(&move, &p);
    EXPECT_EQ(p.id, 0);
    EXPECT_TRUE(p.move);
    EXPECT_TRUE(SameMatrix(p.matrix, kShift));

    OwnedTag named(ST_PLACEOBJECT2);
    swf_PlaceCharacterClipped(&named, 9, 3, nullptr, nullptr, "ab", 0x0102);
    // The flags add up as 0x02 for the id, 0x20 for the name and 0x40 for the clip depth. The
    // optional fields follow in that order, the name with its zero byte and 0x0102 low byte first.
    EXPECT_EQ(named.bytes(), (std::vector<uint8_t>{0x62, 0x03, 0x00, 0x09, 0x00, 'a', 'b', 0, 0x02, 0x01}));
}

TEST(WritePlacement, LeavesOutNeutralFields) {
    struct Case {
        const char* what;
        Placement p;
        std::vector<uint8_t> body;
    };
    Placement video = Reset();
    video.id = 0xF00D;
    video.depth = 1;
    Placement next = Reset();
    next.depth = 1;
    next.move = 1;
    next.ratio = 3;
    Placement zero = Reset();
    zero.depth = 2;
    // Here a zero colour transform means absent, so this record shrinks to a zero flag byte and
    // the depth.
    zero.cxform = kZeroCX;
    zero.matrix = Matrix{};  // all zero counts as absent too
    // 0x11 joins the move bit 0x01 and the ratio bit 0x10. Without an id, the ratio comes straight
    // after the depth.
    const Case cases[] = {
        {"stream placement", video, {0x02, 0x01, 0x00, 0x0D, 0xF0}},
        {"moved with ratio", next, {0x11, 0x01, 0x00, 0x03, 0x00}},
        {"all-zero records", zero, {0x00, 0x02, 0x00}},
    };
    for (const Case& c : cases) {
        OwnedTag box(ST_PLACEOBJECT2);
        swf_WritePlacement(&box, &c.p);
        EXPECT_EQ(box.bytes(), c.body) << c.what;
    }
    swf_WritePlacement(nullptr, &video);  // nothing happens
}

TEST(WritePlacement, RecordsRoundTripThroughBothTagKinds) {
    std::vector<Placement> records;
    Placement full = Reset();
    full.depth = 7;
    full.id = 300;
    full.matrix = Matrix{0x20000, 0x100, -40, -0x100, 0x8000, 1000};
    full.cxform = ColorTransform{128, -5, 256, 10, 300, 0, 0, 255};
    full.ratio = 65535;
    // The name is a string literal, so full and its copies must not reach swf_ReleasePlacement;
    // the loop releases only the record it read back.
    full.name = const_cast<char*>("instance");
    full.clipDepth = 9;
    records.push_back(full);
    Placement moved = Reset();
    moved.depth = 1;
    moved.move = 1;
    moved.matrix = kShift;
    records.push_back(moved);
    records.push_back(Reset());

    for (const Placement& p : records) {
        OwnedTag box(ST_PLACEOBJECT2);
        swf_WritePlacement(&box, &p);
        Placement back = Reset();
        swf_ReadPlacement(&box, &back);
        EXPECT_EQ(back.depth, p.depth);
        EXPECT_EQ(back.id, p.id);
        EXPECT_EQ(back.move, p.move);
        EXPECT_TRUE(SameMatrix(back.matrix, p.matrix));
        EXPECT_TRUE(SameCX(back.cxform, p.cxform));
        EXPECT_EQ(back.ratio, p.ratio);
        EXPECT_EQ(back.clipDepth, p.clipDepth);
        // Building a std::string from null is undefined, so "-" takes its place. No record uses
        // that name, so a lost name would still show up.
        EXPECT_EQ(std::string(back.name ? back.name : "-"), std::string(p.name ? p.name : "-"));
        swf_ReleasePlacement(&back);
        EXPECT_EQ(back.name, nullptr);
    }

    // PLACEOBJECT: id, depth, matrix and a colour transform without alpha, always.
    OwnedTag old(ST_PLACEOBJECT);
    Placement reset = Reset();
    swf_WritePlacement(&old, &reset);
    // There is no flag byte to mark fields as absent, so even a default record takes two bytes
    // each for id and depth and one byte each for matrix and colour transform.
    EXPECT_EQ(old.bytes(), (std::vector<uint8_t>{0, 0, 0, 0, 0x00, 0x00}));
    OwnedTag old2(ST_PLACEOBJECT);
    Placement p = full;
    p.name = nullptr;
    swf_WritePlacement(&old2, &p);
    Placement back = Reset();
    swf_ReadPlacement(&old2, &back);
    EXPECT_EQ(back.id, 300);
    EXPECT_EQ(back.depth, 7);
    EXPECT_TRUE(SameMatrix(back.matrix, full.matrix));
    // The alpha pair 128 and -5 has no place in this tag, so it comes back as the neutral 256 and
    // 0 while the colour channels survive.
    ColorTransform noAlpha = full.cxform;
    noAlpha.aMul = 256;
    noAlpha.aAdd = 0;
    EXPECT_TRUE(SameCX(back.cxform, noAlpha));
}

TEST(ReadPlacement, ShortAndForeignTags) {
    // A PLACEOBJECT that ends after its matrix keeps the identity transform.
    OwnedTag old(ST_PLACEOBJECT);
    SetU16(&old, 4);
    SetU16(&old, 2);
    swf_SetMatrix(&old, &kShift);
    Placement p = Reset();
    swf_ReadPlacement(&old, &p);
    EXPECT_EQ(p.id, 4);
    EXPECT_TRUE(SameMatrix(p.matrix, kShift));
    EXPECT_TRUE(SameCX(p.cxform, Reset().cxform));

    // A name without its zero byte ends with the data.
    OwnedTag name(ST_PLACEOBJECT2);
    // 0x20 announces a name and nothing else, so the text follows the depth directly. The length 3
    // leaves out the literal's own zero byte.
    SetU8(&name, 0x20);
    SetU16(&name, 1);
    SetBlock(&name, reinterpret_cast<const uint8_t*>("xyz"), 3);
    swf_ReadPlacement(&name, &p);
    ASSERT_NE(p.name, nullptr);
    EXPECT_STREQ(p.name, "xyz");
    swf_ReleasePlacement(&p);

    // Not a placement: reported, record unchanged.
    OwnedTag other(ST_SHOWFRAME);
    // The body would pass as a PLACEOBJECT2 flag byte, so the refusal must come from the tag's id.
    // The depth of 42 shows that the record is not even reset to its defaults.
    SetU8(&other, 0x02);
    Placement keep = Reset();
    keep.depth = 42;
    testing::internal::CaptureStderr();
    swf_ReadPlacement(&other, &keep);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tagwright: Bad Tag: 1 not a placeobject\n");
    EXPECT_EQ(keep.depth, 42);
}

TEST(Neutral, MatrixAndColourTransform) {
    EXPECT_TRUE(swf_MatrixIsNeutral(&kIdentity));
    Matrix zero{};
    EXPECT_TRUE(swf_MatrixIsNeutral(&zero));
    // Being neutral takes the whole identity or all zeros. A single unit scale, a shear of
    // 1/65536, an offset of -1 or a uniform scale of 2 each rule it out.
    for (Matrix m : {Matrix{0x10000, 0, 0, 0, 0, 0}, Matrix{0x10000, 1, 0, 0, 0x10000, 0},
                     Matrix{0x10000, 0, 0, 0, 0x10000, -1}, Matrix{0x20000, 0, 0, 0, 0x20000, 0}})
        EXPECT_FALSE(swf_MatrixIsNeutral(&m));
    ColorTransform id{256, 0, 256, 0, 256, 0, 256, 0};
    EXPECT_TRUE(swf_ColorTransformIsNeutral(&id));
    EXPECT_TRUE(swf_ColorTransformIsNeutral(&kZeroCX));
    ColorTransform half = id;
    half.rMul = 128;
    EXPECT_FALSE(swf_ColorTransformIsNeutral(&half));
}

// A PLACEOBJECT3 body with every field, the clip actions last.
void WriteFullPlaceObject3(Tag* t) {
    const Matrix m{0x20000, 0x100, -300, -0x100, 0x18000, 700};
    ColorTransform cx{128, -10, 200, 5, 256, 0, 64, 30};
    // Both flag bytes come first and decide which fields follow. The reader has only this order to
    // go by, so each write below must stay in its place and match its flag.
    SetU8(t, 0xFF);  // every PLACEOBJECT2 flag, clip actions and move included
    SetU8(t, PF3_FILTERS | PF3_BLENDMODE | PF3_CACHE | PF3_CLASSNAME | PF3_VISIBLE | PF3_BACKGROUND);
    SetU16(t, 7);
    SetBlock(t, reinterpret_cast<const uint8_t*>("Ball"), 5);
    SetU16(t, 3);
    swf_SetMatrix(t, &m);
    swf_SetCXForm(t, &cx, true);
    SetU16(t, 9);
    SetBlock(t, reinterpret_cast<const uint8_t*>("n"), 2);
    SetU16(t, 12);
    // The count byte is not part of the filter bytes. The blur takes 1 + 9 = 10. The gradient glow
    // takes its kind, its colour count, 5 bytes for each of two colours and 19 more, 31 in all.
    SetU8(t, 2);  // filters: a blur and a gradient glow of two colours
    SetU8(t, 1);
    SetBlock(t, nullptr, 9);
    SetU8(t, 4);
    SetU8(t, 2);
    SetBlock(t, nullptr, 10 + 19);
    SetU8(t, 3);  // blend mode
    SetU8(t, 1);  // cache as bitmap
    SetU8(t, 0);  // not visible
    const uint8_t background[4] = {10, 20, 30, 40};
    SetBlock(t, background, 4);
    SetU16(t, 0);  // clip actions: reserved, all events, one record, end
    SetU32(t, 1);
    SetU32(t, 1);
    // This is the length of the record's actions and must equal the three bytes written next; the
    // zero after them ends the list.
    SetU32(t, 3);
    SetBlock(t, nullptr, 3);
    SetU32(t, 0);
}

TEST(PlacementDetails, EveryFieldOfPlaceObject3) {
    OwnedTag t(ST_PLACEOBJECT3);
    WriteFullPlaceObject3(&t);
    PlacementDetails d;
    ASSERT_EQ(swf_ReadPlacementDetails(&t, &d), 0);
    const Placement& p = d.placement;
    EXPECT_EQ(d.flags, 0xFF);
    EXPECT_EQ(p.depth, 7);
    EXPECT_STREQ(d.className, "Ball");
    EXPECT_EQ(p.id, 3);
    EXPECT_EQ(p.move, 1);
    EXPECT_TRUE(SameMatrix(p.matrix, (Matrix{0x20000, 0x100, -300, -0x100, 0x18000, 700})));
    EXPECT_TRUE(SameCX(p.cxform, (ColorTransform{128, -10, 200, 5, 256, 0, 64, 30})));
    EXPECT_EQ(p.ratio, 9);
    EXPECT_STREQ(p.name, "n");
    EXPECT_EQ(p.clipDepth, 12);
    EXPECT_EQ(d.filterCount, 2);
    // Asserted because filters[10] is read below. The blur fills bytes 0 to 9, so the second
    // filter's kind stands at 10.
    ASSERT_EQ(d.filterBytes, 10u + 31u);
    EXPECT_EQ(d.filters[0], 1);
    EXPECT_EQ(d.filters[10], 4);
    EXPECT_EQ(d.blendMode, 3);
    EXPECT_EQ(d.cacheAsBitmap, 1);
    EXPECT_EQ(d.visible, 0);
    EXPECT_EQ(d.background.r, 10);
    EXPECT_EQ(d.background.a, 40);
    swf_ReleasePlacementDetails(&d);

    // Cut anywhere, the body is refused, nothing is kept and nothing printed.
    for (uint32_t len = 0; len < t.length; ++len) {
        OwnedTag cut(ST_PLACEOBJECT3);
        SetBlock(&cut, t.data, int(len));
        testing::internal::CaptureStderr();
        EXPECT_EQ(swf_ReadPlacementDetails(&cut, &d), SWF_ETRUNCATED) << len;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << len;
        EXPECT_EQ(d.placement.name, nullptr);
        EXPECT_EQ(d.className, nullptr);
        EXPECT_EQ(d.filters, nullptr);
        EXPECT_EQ(d.visible, 1);
    }
}

TEST(PlacementDetails, FiltersOfEveryKind) {
    struct Case {
        std::vector<uint8_t> list;  // after the count byte
        int result;
        uint32_t bytes;
    };
    // The 3 and 2 are the matrix sides, so six cells of four bytes make 24, and with the 3 + 8 + 5
    // others the filter is 40 bytes long.
    std::vector<uint8_t> convolution{5, 3, 2};
    convolution.resize(3 + 8 + 4 * 6 + 5);
    // Sizes include the kind byte. The gradient bevel without colours takes 21, ten less than the
    // glow with two colours above. Kind 8 is refused as bad data however many bytes follow,
    // whereas 20 bytes of a kind that needs 81 count as truncated.
    const Case cases[] = {
        {[] { std::vector<uint8_t> v(24); v[0] = 0; return v; }(), 0, 24},  // drop shadow
        {[] { std::vector<uint8_t> v(16); v[0] = 2; return v; }(), 0, 16},  // glow
        {[] { std::vector<uint8_t> v(28); v[0] = 3; return v; }(), 0, 28},  // bevel
        {convolution, 0, uint32_t(convolution.size())},
        {[] { std::vector<uint8_t> v(81); v[0] = 6; return v; }(), 0, 81},    // colour matrix
        {[] { std::vector<uint8_t> v(21); v[0] = 7; return v; }(), 0, 21},    // gradient bevel, no colours
        {[] { std::vector<uint8_t> v(30); v[0] = 8; return v; }(), SWF_EDATA, 0},  // no such kind
        {[] { std::vector<uint8_t> v(20); v[0] = 6; return v; }(), SWF_ETRUNCATED, 0},
    };
    for (const Case& c : cases) {
        OwnedTag t(ST_PLACEOBJECT3);
        SetU8(&t, PF_CHAR);
        SetU8(&t, PF3_FILTERS);
        SetU16(&t, 1);
        SetU16(&t, 2);
        SetU8(&t, 1);
        // The list ends the body, so a size taken too large fails as truncated and one taken too
        // small shows in filterBytes.
        SetBlock(&t, c.list.data(), int(c.list.size()));
        PlacementDetails d;
        EXPECT_EQ(swf_ReadPlacementDetails(&t, &d), c.result) << int(c.list[0]);
        EXPECT_EQ(d.filterBytes, c.bytes) << int(c.list[0]);
        // Runs after refused reads as well, so a failed record must still be fit for release.
        swf_ReleasePlacementDetails(&d);
    }
}

// The older tags read through the details agree with swf_ReadPlacement and
// say which fields they hold.
TEST(PlacementDetails, OlderTagsAsSwfReadPlacement) {
    const Matrix shift{0x10000, 0, 40, 0, 0x10000, 60};
    // Only red is halved. Alpha stays neutral because PLACEOBJECT cannot store it, so the same
    // transform suits both tag kinds.
    ColorTransform half{256, 0, 128, 0, 256, 0, 256, 0};
    struct Case {
        const char* what;
        uint16_t tagId;
        std::function<void(Tag*)> write;
        uint8_t flags;
    };
    // PLACEOBJECT has no flag byte, so the reader derives the flags from what it finds: PF_CXFORM
    // is set only when data follows the matrix. The lambdas refer to shift and half, which must
    // outlive this table.
    const Case cases[] = {
        {"PLACEOBJECT without colour transform", ST_PLACEOBJECT,
         [&](Tag* t) {
             SetU16(t, 4);
             SetU16(t, 2);
             swf_SetMatrix(t, &shift);
         },
         PF_CHAR | PF_MATRIX},
        {"PLACEOBJECT with one", ST_PLACEOBJECT,
         [&](Tag* t) {
             SetU16(t, 4);
             SetU16(t, 2);
             swf_SetMatrix(t, &shift);
             swf_SetCXForm(t, &half, false);
         },
         PF_CHAR | PF_MATRIX | PF_CXFORM},
        {"PLACEOBJECT2 with name and clip depth", ST_PLACEOBJECT2,
         [&](Tag* t) { swf_PlaceCharacterClipped(t, 4, 2, &shift, &half, "abc", 9); },
         PF_CHAR | PF_MATRIX | PF_CXFORM | PF_NAME | PF_CLIPDEPTH},
    };
    for (const Case& c : cases) {
        OwnedTag t(c.tagId);
        c.write(&t);
        Placement p = Reset();
        swf_ReadPlacement(&t, &p);
        PlacementDetails d;
        // No SetTagPos comes between the two reads, so this one must not depend on where
        // swf_ReadPlacement left the cursor.
        ASSERT_EQ(swf_ReadPlacementDetails(&t, &d), 0) << c.what;
        EXPECT_EQ(d.flags, c.flags) << c.what;
        EXPECT_EQ(d.flags3, 0) << c.what;
        EXPECT_EQ(d.placement.id, p.id) << c.what;
        EXPECT_EQ(d.placement.depth, p.depth) << c.what;
        EXPECT_TRUE(SameMatrix(d.placement.matrix, p.matrix)) << c.what;
        EXPECT_TRUE(SameCX(d.placement.cxform, p.cxform)) << c.what;
        EXPECT_EQ(d.placement.clipDepth, p.clipDepth) << c.what;
        EXPECT_EQ(std::string(d.placement.name ? d.placement.name : ""), std::string(p.name ? p.name : ""));
        swf_ReleasePlacement(&p);
        swf_ReleasePlacementDetails(&d);
    }
    OwnedTag other(ST_SHOWFRAME);
    PlacementDetails d;
    // A foreign tag gives an error code here, where swf_ReadPlacement prints a message. A null tag
    // is an error too, not a request for defaults.
    EXPECT_EQ(swf_ReadPlacementDetails(&other, &d), SWF_EARGUMENT);
    EXPECT_EQ(swf_ReadPlacementDetails(nullptr, &d), SWF_EARGUMENT);
}

}  // namespace
