/*
 * Checks how a tag's byte buffer is written and read, at byte and at bit level. The write tests
 * call the Set functions on a fresh OwnedTag and compare the resulting bytes or the buffer's
 * capacity. The read tests fill a tag first and then follow the cursor, which is position plus the
 * readBit mask and is shared by bit and byte reads. Out-of-range calls are judged by the message
 * on stderr, the value returned and where the cursor stays.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/tag.h>
#include "tagholder.h"

namespace {

using testutil::OwnedTag;

// Appends b to the tag. The size goes through int because SetBlock counts in int; an empty vector
// adds nothing, which the out-of-bounds cases rely on.
OwnedTag* WithBytes(OwnedTag& t, std::vector<uint8_t> b) {
    SetBlock(&t, b.data(), int(b.size()));
    return &t;
}

}  // namespace

struct WriteCase {
    const char* name;
    std::function<void(Tag*)> write;
    std::vector<uint8_t> bytes;
};

TEST(TagWrite, ProducesExactBytes) {
    const WriteCase cases[] = {
        {"u16 300", [](Tag* t) { SetU16(t, 300); }, {44, 1}},
        {"u32", [](Tag* t) { SetU32(t, 0x01020304); }, {4, 3, 2, 1}},
        {"s16 -2", [](Tag* t) { SetS16(t, -2); }, {0xFE, 0xFF}},
        {"bits then byte then bits",
         [](Tag* t) {
             // 5 in three bits is 101, left-aligned in its byte as 0xA0. SetU8 does not fill the
             // five spare bits but starts a new byte, and so does the next bit run, giving 0x80.
             SetBits(t, 5, 3);
             SetU8(t, 0xFF);
             SetBits(t, 1, 1);
         },
         {0xA0, 0xFF, 0x80}},
        {"bit run across bytes", [](Tag* t) { SetBits(t, 0x1FF, 9); }, {0xFF, 0x80}},
        {"32-bit field", [](Tag* t) { SetBits(t, 0x80000001u, 32); }, {0x80, 0, 0, 1}},
        {"zero block", [](Tag* t) { SetBlock(t, nullptr, 3); }, {0, 0, 0}},
        {"zero bits still take a byte", [](Tag* t) { SetBits(t, 0, 2); }, {0}},
    };
    for (const auto& c : cases) {
        OwnedTag t;
        c.write(&t);
        EXPECT_EQ(t.bytes(), c.bytes) << c.name;
    }
}

TEST(TagWrite, S16OverflowWarnsAndKeepsLowBits) {
    OwnedTag t;
    // One capture spans both calls, so it also proves that -32768, the lowest S16, stays silent.
    // 40000 is 0x9C40, stored low byte first as 40 9C.
    testing::internal::CaptureStderr();
    SetS16(&t, 40000);
    SetS16(&t, -32768);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: S16 overflow: 40000\n");
    EXPECT_EQ(t.bytes(), (std::vector<uint8_t>{0x40, 0x9C, 0x00, 0x80}));
}

// Small tags keep capacities of the next multiple of 128; larger ones grow
// by half at a time, so writing a big tag piece by piece moves it a few dozen
// times, not once every 128 bytes.
TEST(TagWrite, BufferGrowsInMultiplesOf128AndGeometrically) {
    OwnedTag t;
    SetU8(&t, 1);
    EXPECT_EQ(t.capacity, 128u);
    SetBlock(&t, nullptr, 126);
    SetU8(&t, 2);  // the 128th byte still fits
    EXPECT_EQ(t.capacity, 128u);
    SetU16(&t, 3);  // crosses the boundary
    EXPECT_EQ(t.capacity, 256u);
    EXPECT_EQ(t.length, 130u);
    SetBlock(&t, nullptr, 126);  // exactly full
    EXPECT_EQ(t.capacity, 256u);
    SetU8(&t, 4);  // 257 needed: the smallest multiple of 128 above it
    EXPECT_EQ(t.capacity, 384u);
    SetBlock(&t, nullptr, 127);
    SetU8(&t, 5);  // 385 needed: half as much again, 576, rounded up to 640
    EXPECT_EQ(t.capacity, 640u);

    OwnedTag big;
    int moves = 0;
    // Growing by half takes about 28 steps from 128 bytes to 8 MiB, as 1.5 to the 28th exceeds
    // 65536. The limit of 40 leaves room for rounding, while steps of 128 would need some 65536
    // moves.
    for (uint32_t n = 0; n < (8u << 20); n += 4) {
        const uint32_t before = big.capacity;
        SetU32(&big, n);
        if (big.capacity != before) {
            moves++;
            EXPECT_EQ(big.capacity % 128, 0u);
            EXPECT_GT(big.capacity, big.length);
        }
    }
    EXPECT_LE(moves, 40);
    EXPECT_EQ(big.length, 8u << 20);
    EXPECT_EQ(big.data[(8u << 20) - 4], 0xFC);  // the last value, 0x7FFFFC
    // A block larger than half again takes just what it needs.
    OwnedTag jump;
    // Half again of 128 is only 192, but 1001 bytes are needed, so the capacity is 1001 rounded up
    // to 8 * 128.
    SetU8(&jump, 1);
    SetBlock(&jump, nullptr, 1000);
    EXPECT_EQ(jump.capacity, 1024u);
}

TEST(TagRead, BitsAndBytesShareTheCursor) {
    OwnedTag t;
    WithBytes(t, {0xA0, 0x07, 0xE0, 0x60});
    // 0xA0 begins with 101. Position stays on a byte until its last bit is read, and readBit is
    // the mask of the next bit: after three bits, 0x10. The later 0xE0 begins with 111, which is
    // -1 as a signed field, and 0x60 with 011, which is 3.
    EXPECT_EQ(GetBits(&t, 3), 5u);
    EXPECT_EQ(t.position, 0u);
    EXPECT_EQ(t.readBit, 16);
    EXPECT_EQ(GetU8(&t), 7);  // finishes the partly read byte first
    EXPECT_EQ(GetSBits(&t, 3), -1);
    SetTagPos(&t, 3);
    EXPECT_EQ(GetSBits(&t, 3), 3);
    EXPECT_EQ(GetBits(&t, 0), 0u);
}

TEST(TagRead, FieldEndingOnByteBoundaryLeavesReadBitZero) {
    OwnedTag t;
    WithBytes(t, {0xAB, 0xCD});
    EXPECT_EQ(GetBits(&t, 8), 0xABu);
    EXPECT_EQ(t.readBit, 0);
    EXPECT_EQ(t.position, 1u);
    EXPECT_EQ(GetBits(&t, 4), 0xCu);
}

TEST(TagRead, NumbersAreLittleEndian) {
    OwnedTag t;
    WithBytes(t, {44, 1, 4, 3, 2, 1, 'h', 'i', 0, 9});
    EXPECT_EQ(GetU16(&t), 300);
    EXPECT_EQ(GetU32(&t), 0x01020304u);
    EXPECT_STREQ(GetString(&t), "hi");
    EXPECT_EQ(t.position, 9u);
    uint8_t dest[4] = {};
    // Only one of the ten bytes is left, so GetBlock copies that one and returns the count it
    // really delivered.
    EXPECT_EQ(GetBlock(&t, dest, 4), 1);
    EXPECT_EQ(dest[0], 9);
}

struct OutOfBoundsCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::function<uint32_t(Tag*)> read;
    const char* message;
    uint32_t positionAfter;
};

TEST(TagRead, ReadsBeyondTheDataReportAndYieldZero) {
    const OutOfBoundsCase cases[] = {
        {"u8", {}, [](Tag* t) { return uint32_t(GetU8(t)); }, "GetU8() out of bounds: TagID = 77\n", 0},
        {"u16", {1}, [](Tag* t) { return uint32_t(GetU16(t)); }, "GetU16() out of bounds: TagID = 77\n", 0},
        {"u32", {1, 2, 3}, [](Tag* t) { return GetU32(t); }, "GetU32() out of bounds: TagID = 77\n", 0},
        {"bits keep what they gathered", {0xFF}, [](Tag* t) { return GetBits(t, 12); },
         "GetBits() out of bounds: TagID = 77\n", 1},
        {"unterminated string", {'a', 'b'}, [](Tag* t) { return uint32_t(GetString(t)[0]); },
         "GetU8() out of bounds: TagID = 77\n", 2},
    };
    for (const auto& c : cases) {
        OwnedTag t(77);
        WithBytes(t, c.bytes);
        testing::internal::CaptureStderr();
        uint32_t v = c.read(&t);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.name;
        // The expected value hangs on the case name: one that starts with "bits" expects the eight
        // gathered bits, 0xFF, not shifted up to twelve. Renaming that case changes what is
        // checked.
        EXPECT_EQ(v, std::string(c.name).rfind("bits", 0) == 0 ? 0xFFu : 0u) << c.name;
        EXPECT_EQ(t.position, c.positionAfter) << c.name;
    }
}

TEST(TagRead, SetTagPosBounds) {
    OwnedTag t(5);
    WithBytes(t, {1, 2, 3});
    testing::internal::CaptureStderr();
    // A position equal to the length is valid and means the end of the data. Only 4 is refused,
    // and the cursor then stays at 1.
    SetTagPos(&t, 3);
    EXPECT_EQ(t.position, 3u);
    SetTagPos(&t, 1);
    SetTagPos(&t, 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "SetTagPos(4) out of bounds: TagID = 5\n");
    EXPECT_EQ(t.position, 1u);
}

TEST(TagBits, Widths) {
    struct {
        int32_t v;
        int min, expect;
    } signedCases[] = {{0, 0, 0}, {-1, 0, 1}, {1, 0, 2}, {-2, 0, 2}, {255, 0, 9}, {-32768, 0, 16},
                       {32767, 0, 16}, {0, 5, 5}, {INT32_MIN, 0, 32}, {INT32_MAX, 0, 32}};
    // Signed widths include the sign bit, so 255 needs 9 bits while -1 needs just 1. The minimum
    // only raises a width: 0 with minimum 5 gives 5.
    for (const auto& c : signedCases) EXPECT_EQ(swf_CountBits(c.v, c.min), c.expect) << c.v;
    struct {
        uint32_t v;
        int min, expect;
    } unsignedCases[] = {{0, 3, 3}, {1, 0, 1}, {255, 0, 8}, {256, 0, 9}, {0x80000000u, 0, 32}};
    for (const auto& c : unsignedCases) EXPECT_EQ(swf_CountUBits(c.v, c.min), c.expect) << c.v;
}

TEST(TagBits, SignedFieldsRoundTrip) {
    const int32_t values[] = {0, 1, -1, 2, -2, 1000, -1000, 32767, -32768, INT32_MAX, INT32_MIN};
    OwnedTag t;
    // The minimum of 1 gives the value 0 a bit of its own. Fields lie back to back without
    // padding, so one wrong width would spoil the values after it.
    for (int32_t v : values) SetBits(&t, uint32_t(v), swf_CountBits(v, 1));
    for (int32_t v : values) EXPECT_EQ(GetSBits(&t, swf_CountBits(v, 1)), v);
}

TEST(TagRead, HelpersTrackTheCursor) {
    OwnedTag t;
    SetU8(&t, 0xA5);
    SetU8(&t, 0x5A);
    SetU8(&t, 0xFF);
    EXPECT_EQ(swf_TagBitsLeft(&t), 24u);
    EXPECT_EQ(swf_TagBytesLeft(&t), 3u);

    EXPECT_EQ(GetBits(&t, 3), 5u);
    EXPECT_EQ(swf_TagBitsLeft(&t), 21u);
    EXPECT_EQ(swf_TagBytesLeft(&t), 2u);  // the partly read byte no longer counts
    EXPECT_EQ(swf_TagReadPointer(&t), t.data + 1);

    TagReadPos saved = swf_TagSavePos(&t);
    // The five bits left of 0xA5 are 00101 and the first five of 0x5A are 01011; joined they make
    // 0x0AB. Finishing the byte then drops the last three bits of 0x5A.
    EXPECT_EQ(GetBits(&t, 10), 0x0ABu);
    swf_TagFinishByte(&t);
    EXPECT_EQ(GetTagPos(&t), 2u);
    EXPECT_EQ(t.readBit, 0);
    swf_TagRestorePos(&t, saved);
    EXPECT_EQ(GetBits(&t, 5), 5u);  // the rest of the first byte again

    // A null target skips data, and asking for more than is left stops at the end.
    GetBlock(&t, nullptr, 10);
    EXPECT_EQ(swf_TagBitsLeft(&t), 0u);
    EXPECT_EQ(swf_TagBytesLeft(&t), 0u);
    EXPECT_EQ(swf_TagReadPointer(&t), t.data + t.length);

    // A cursor saved beyond what the tag now holds comes back at its end.
    t.length = 1;
    swf_TagRestorePos(&t, TagReadPos{2, 0x10});
    EXPECT_EQ(GetTagPos(&t), 1u);
    EXPECT_EQ(t.readBit, 0);
}

TEST(TagWrite, EndBitRunStartsTheNextFieldInANewByte) {
    OwnedTag t;
    SetBits(&t, 1, 1);
    swf_TagEndBitRun(&t);
    // Without the call before it, this bit would join the first byte and give the single byte
    // 0xC0.
    SetBits(&t, 1, 1);
    EXPECT_EQ(t.bytes(), (std::vector<uint8_t>{0x80, 0x80}));
}
