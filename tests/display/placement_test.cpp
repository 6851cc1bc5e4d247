#include <tagwright/modules/placement.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/movie.h>
#include "tagholder.h"

namespace {

using testutil::OwnedTag;

Placement Reset() {
    Placement p;
    swf_ReadPlacement(nullptr, &p);
    return p;
}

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
    EXPECT_EQ(move.data[0], 0x05);
    Placement p = Reset();
    swf_ReadPlacement(&move, &p);
    EXPECT_EQ(p.id, 0);
    EXPECT_TRUE(p.move);
    EXPECT_TRUE(SameMatrix(p.matrix, kShift));

    OwnedTag named(ST_PLACEOBJECT2);
    swf_PlaceCharacterClipped(&named, 9, 3, nullptr, nullptr, "ab", 0x0102);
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
    zero.cxform = kZeroCX;
    zero.matrix = Matrix{};  // all zero counts as absent too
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
        EXPECT_EQ(std::string(back.name ? back.name : "-"), std::string(p.name ? p.name : "-"));
        swf_ReleasePlacement(&back);
        EXPECT_EQ(back.name, nullptr);
    }

    // PLACEOBJECT: id, depth, matrix and a colour transform without alpha, always.
    OwnedTag old(ST_PLACEOBJECT);
    Placement reset = Reset();
    swf_WritePlacement(&old, &reset);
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
    SetU8(&name, 0x20);
    SetU16(&name, 1);
    SetBlock(&name, reinterpret_cast<const uint8_t*>("xyz"), 3);
    swf_ReadPlacement(&name, &p);
    ASSERT_NE(p.name, nullptr);
    EXPECT_STREQ(p.name, "xyz");
    swf_ReleasePlacement(&p);

    // Not a placement: reported, record unchanged.
    OwnedTag other(ST_SHOWFRAME);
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

}  // namespace
