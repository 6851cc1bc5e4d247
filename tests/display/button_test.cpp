#include <tagwright/modules/button.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include <tagwright/movie.h>
#include <tagwright/result.h>
#include "tagholder.h"

namespace {

using testutil::OwnedTag;

constexpr int32_t kOne = 0x10000;

TEST(Button, RecordsCarryAColourTransformOnlyInDefineButton2) {
    Matrix m{kOne, 0, 20, 0, kOne, 40};
    OwnedTag plain(ST_DEFINEBUTTON), two(ST_DEFINEBUTTON2);
    ASSERT_EQ(swf_WriteButtonRecord(&plain, 0x0F, 5, 1, &m, nullptr), 0);
    ASSERT_EQ(swf_WriteButtonRecord(&two, 0x0F, 5, 1, &m, nullptr), 0);
    OwnedTag matrixOnly;
    swf_SetMatrix(&matrixOnly, &m);
    EXPECT_EQ(plain.length, 5 + matrixOnly.length);
    EXPECT_GT(two.length, plain.length);
}

// One record and two condition entries: the offsets measure what was written.
TEST(Button, OffsetsOfACompleteDefineButton2) {
    OwnedTag t(ST_DEFINEBUTTON2);
    SetU16(&t, 3);
    swf_WriteButtonHeader(&t, 0);
    uint32_t recordStart = t.length;
    swf_WriteButtonRecord(&t, 0x08, 2, 1, nullptr, nullptr);
    uint32_t recordBytes = t.length - recordStart;
    SetU8(&t, 0);
    uint32_t first = t.length;
    swf_BeginButtonCondition(&t, 0x0008);
    SetU8(&t, 0x07);  // a one-byte action
    SetU8(&t, 0x83);  // an action with data
    SetU16(&t, 3);
    SetBlock(&t, nullptr, 3);
    SetU8(&t, 0);
    uint32_t second = t.length;
    swf_BeginButtonCondition(&t, 0x0010);
    SetU8(&t, 0);
    SetTagPos(&t, 1);
    ASSERT_EQ(swf_PatchButtonOffsets(&t, 2), 0);
    EXPECT_EQ(GetTagPos(&t), 1u);
    EXPECT_EQ(t.data[3] | t.data[4] << 8, int(recordBytes + 3));
    EXPECT_EQ(t.data[first] | t.data[first + 1] << 8, int(second - first));
    EXPECT_EQ(t.data[second] | t.data[second + 1] << 8, 0);
    // A body that ends before the announced entries fails without reading past it.
    t.length = second + 2;
    testing::internal::CaptureStderr();
    EXPECT_EQ(swf_PatchButtonOffsets(&t, 2), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    OwnedTag other(ST_DEFINEBUTTON);
    EXPECT_EQ(swf_WriteButtonHeader(&other, 1), 0);
    EXPECT_EQ(other.length, 0u);
}

// Without condition entries the action offset is 0, whatever the field held
// before; a body that lacks the entries asked for keeps its fields as they were.
TEST(Button, NoConditionEntriesGiveActionOffsetZero) {
    constexpr int kPastRecords = -1;  // the record's bytes + 3: the first entry
    struct Case {
        const char* name;
        bool entry;  // a condition entry follows the records
        int asked;
        int result;
        int offset;  // the action offset afterwards
    };
    const Case cases[] = {
        {"records only, none asked", false, 0, 0, 0},
        {"an entry, none asked", true, 0, 0, 0},
        {"one asked, none there", false, 1, -1, 0x1234},
        {"one asked and there", true, 1, 0, kPastRecords},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedTag t(ST_DEFINEBUTTON2);
        SetU16(&t, 3);
        swf_WriteButtonHeader(&t, 0);
        swf_WriteButtonRecord(&t, 0x08, 2, 1, nullptr, nullptr);
        const int recordBytes = int(t.length) - 5;
        SetU8(&t, 0);
        if (c.entry) {
            swf_BeginButtonCondition(&t, 0x0008);
            SetU8(&t, 0);
        }
        t.data[3] = 0x34;  // a distance patched in before
        t.data[4] = 0x12;
        EXPECT_EQ(swf_PatchButtonOffsets(&t, c.asked), c.result);
        EXPECT_EQ(t.data[3] | t.data[4] << 8, c.offset == kPastRecords ? recordBytes + 3 : c.offset);
    }
}

// The point through both matrices, in floating point.
void Apply(const Matrix& m, double x, double y, double* ox, double* oy) {
    *ox = m.sx / 65536.0 * x + m.r1 / 65536.0 * y + m.tx;
    *oy = m.r0 / 65536.0 * x + m.sy / 65536.0 * y + m.ty;
}

TEST(MatrixComposition, IsTheAffineMapFirstThenSecond) {
    Matrix scale2{2 * kOne, 0, 0, 0, 2 * kOne, 0}, shift{kOne, 0, 100, 0, kOne, 0}, r;
    ASSERT_EQ(swf_ComposeMatrices(&r, &scale2, &shift), &r);
    EXPECT_EQ(r.sx, 2 * kOne);
    EXPECT_EQ(r.sy, 2 * kOne);
    EXPECT_EQ(r.tx, 100);
    EXPECT_EQ(swf_ComposeMatrices(&r, nullptr, nullptr), nullptr);
    ASSERT_EQ(swf_ComposeMatrices(&r, nullptr, &shift), &r);
    EXPECT_EQ(r.tx, 100);

    // Rotated, sheared, scaled and shifted pairs against the direct computation.
    const Matrix ms[] = {{kOne, 0, 0, 0, kOne, 0},
                         {int32_t(0.8 * kOne), int32_t(-0.6 * kOne), 333, int32_t(0.6 * kOne), int32_t(0.8 * kOne), -77},
                         {3 * kOne, kOne / 2, -4000, -kOne / 3, kOne / 4, 1200},
                         {20 * kOne, 0, 100, 0, 20 * kOne, 0}};
    for (const Matrix& a : ms) {
        for (const Matrix& b : ms) {
            swf_ComposeMatrices(&r, &a, &b);
            for (double x : {0.0, 10.0, -250.0}) {
                for (double y : {0.0, 35.0}) {
                    double ax, ay, bx, by, rx, ry;
                    Apply(a, x, y, &ax, &ay);
                    Apply(b, ax, ay, &bx, &by);
                    Apply(r, x, y, &rx, &ry);
                    EXPECT_NEAR(rx, bx, 2 + std::fabs(bx) * 1e-4);
                    EXPECT_NEAR(ry, by, 2 + std::fabs(by) * 1e-4);
                }
            }
        }
    }
}

// A bitmap fill scaled by 20 and shifted 5 px inside its shape, with the
// shape placed at twice its size: adding the translations puts the image
// 5 px (100 twips) off the shape's own corner; the composed map keeps it on.
TEST(MatrixComposition, BitmapFillNoLongerDriftsUnderAScaledPlacement) {
    Matrix fill{20 * kOne, 0, 100, 0, 20 * kOne, 0};        // bitmap pixel -> shape twips
    Matrix placement{2 * kOne, 0, 400, 0, 2 * kOne, 0};     // shape twips -> stage twips
    Matrix r;
    swf_ComposeMatrices(&r, &fill, &placement);
    double sx, sy;
    Apply(placement, 100, 0, &sx, &sy);  // where the fill's corner is drawn on the stage
    EXPECT_EQ(r.tx, int32_t(sx));
    int32_t added = fill.tx + placement.tx;  // the translations simply added
    EXPECT_EQ((int32_t(sx) - added) / 20, 5);
}

TEST(MatrixComposition, FixedPointHelpersAreDefinedEverywhere) {
    EXPECT_EQ(swf_FixedDivide(100, 0), 0);
    EXPECT_EQ(swf_FixedDivide(200, 100), 2 * kOne);
    EXPECT_EQ(swf_FixedDivide(40000, 2), 20000 * kOne);  // numerators of 32768 and more
    EXPECT_EQ(swf_FixedDivide(INT32_MAX, 1), INT32_MAX);
    EXPECT_EQ(swf_FixedDivide(INT32_MIN, 1), INT32_MIN);
    EXPECT_EQ(swf_FixedDivide(INT32_MIN, -1), INT32_MAX);
    EXPECT_EQ(swf_FixedDotProduct(INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN), 0);  // wraps, defined
    EXPECT_EQ(swf_FixedDotProduct(2 * kOne, 0, 3 * kOne, 0), 6 * kOne);
    Matrix r;
    ASSERT_EQ(swf_MatrixFromParallelogram(&r, 100, 50, 0, 0, 200, 0, 0, 100), &r);
    EXPECT_EQ(r.sx, 2 * kOne);
    EXPECT_EQ(r.sy, 2 * kOne);
    EXPECT_EQ(r.r0, 0);
    EXPECT_EQ(r.r1, 0);
    EXPECT_EQ(swf_MatrixFromParallelogram(&r, 0, 50, 0, 0, 1, 1, 1, 1), nullptr);
    ASSERT_EQ(swf_MatrixFromParallelogram(&r, 1, 1, INT32_MIN, 0, INT32_MAX, 0, 0, 0), &r);
}

// Both button tags read back record by record; DEFINEBUTTON2's version 8
// extras are kept: the filter list (its count, and its bytes inside the
// tag) and the blend mode byte.
TEST(Button, RecordsReadBack) {
    const Matrix m{kOne, 0, 20, 0, kOne, 40};
    const ColorTransform half{128, 0, 256, 10, 256, 0, 256, 0};
    OwnedTag two(ST_DEFINEBUTTON2);
    SetU16(&two, 9);
    swf_WriteButtonHeader(&two, 0);
    swf_WriteButtonRecord(&two, BUTTON_UP | BUTTON_HIT, 5, 3, &m, &half);
    swf_WriteButtonRecord(&two, 0x30 | BUTTON_OVER, 6, 1, nullptr, nullptr);
    SetU8(&two, 1);  // filters: one blur
    SetU8(&two, 1);
    SetBlock(&two, nullptr, 9);
    SetU8(&two, 12);  // blend mode
    SetU8(&two, 0);
    const uint32_t entry = two.length;
    swf_BeginButtonCondition(&two, 0x08);
    SetU8(&two, 0);
    // The offsets step over the filter list and the blend mode too.
    ASSERT_EQ(swf_PatchButtonOffsets(&two, 1), 0);
    EXPECT_EQ(two.data[3] | two.data[4] << 8, int(entry - 3));

    ButtonRecord r[3]{};
    ASSERT_EQ(swf_ReadButtonRecords(&two, r, 3), 2);
    EXPECT_EQ(r[0].states, BUTTON_UP | BUTTON_HIT);
    EXPECT_EQ(r[0].id, 5);
    EXPECT_EQ(r[0].layer, 3);
    EXPECT_EQ(r[0].matrix.tx, 20);
    EXPECT_EQ(r[0].matrix.ty, 40);
    EXPECT_EQ(r[0].cxform.aMul, 128);
    EXPECT_EQ(r[0].cxform.rAdd, 10);
    EXPECT_EQ(r[1].states, BUTTON_OVER);
    EXPECT_EQ(r[1].id, 6);
    EXPECT_EQ(r[1].filterCount, 1);
    // The blur kind byte, then blend mode, end, one condition of 4 bytes, end.
    EXPECT_EQ(r[1].filters, two.data + (two.length - 17));
    EXPECT_EQ(r[1].filterBytes, 10u);
    EXPECT_EQ(r[1].blendMode, 12);
    EXPECT_EQ(r[0].filters, nullptr);
    EXPECT_EQ(r[0].filterBytes, 0u);
    EXPECT_EQ(swf_ReadButtonRecords(&two, nullptr, 0), 2);

    OwnedTag plain(ST_DEFINEBUTTON);
    SetU16(&plain, 9);
    swf_WriteButtonRecord(&plain, BUTTON_UP, 7, 2, &m, nullptr);
    SetU8(&plain, 0);
    SetU8(&plain, 0);  // no actions
    ASSERT_EQ(swf_ReadButtonRecords(&plain, r, 3), 1);
    EXPECT_EQ(r[0].id, 7);
    EXPECT_EQ(r[0].cxform.rMul, 256);

    // Cut inside a record: refused without a message; cut at a record's end:
    // the records before it.
    for (uint32_t len = 0; len < 5 + 1 + 4; ++len) {
        OwnedTag cut(ST_DEFINEBUTTON2);
        SetBlock(&cut, two.data, int(len));
        testing::internal::CaptureStderr();
        EXPECT_EQ(swf_ReadButtonRecords(&cut, r, 3), len == 5 ? 0 : SWF_ETRUNCATED) << len;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << len;
    }
    OwnedTag other(ST_DEFINESPRITE);
    EXPECT_EQ(swf_ReadButtonRecords(&other, r, 3), SWF_EARGUMENT);
}

}  // namespace
