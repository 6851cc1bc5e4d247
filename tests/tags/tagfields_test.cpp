// Tag classes and the fields the tag utilities read and patch in place.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <tagwright/h.263/swfvideo.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/modules/tagutils.h>

#include "tagutils_fixtures.h"

namespace {

using tagfix::Bytes;
using tagfix::StderrOf;
using tagfix::TagBox;

// Builds the set of ids a class test accepts, probing 0 to 1023, the full range of the 10-bit tag
// code in a SWF record header. Each probe is a zeroed tag with only its id set, so a predicate
// passed here must decide from the id alone and must not need a body. Comparing whole sets catches
// both a missing id and an extra one.
std::set<int> IdsWhere(int (*test)(const Tag*)) {
    std::set<int> ids;
    for (int id = 0; id < 1024; id++) {
        Tag t{};
        t.id = uint16_t(id);
        if (test(&t)) ids.insert(id);
    }
    return ids;
}

TEST(TagClasses, MatchTheListedIds) {
    // The specified ids, then those of later versions.
    EXPECT_EQ(IdsWhere(swf_TagFitsInSprite), (std::set<int>{0, 1, 4, 5, 12, 15, 18, 19, 26, 28, 43, 45, 70, 89}));
    EXPECT_EQ(IdsWhere(swf_TagDefinesCharacter), (std::set<int>{2, 6, 7, 10, 11, 14, 20, 21, 22, 32, 33, 34, 35, 36,
                                                                 37, 38, 39, 46, 48, 60, 75, 83, 84, 87, 90, 91}));
    // The set sorts itself, so the place of 778 in the middle of the list has no effect on the
    // comparison.
    EXPECT_EQ(IdsWhere(swf_TagAttachesToCharacter), (std::set<int>{13, 17, 23, 40, 59, 61, 62, 778, 73, 74, 78, 88}));
    EXPECT_EQ(IdsWhere(swf_TagIsShape), (std::set<int>{2, 22, 32, 83}));
    EXPECT_EQ(IdsWhere(swf_TagIsBitmap), (std::set<int>{6, 20, 21, 35, 36, 90}));
    // This list is exactly the union of the defining and the attaching ids above. An id added to
    // either of those belongs here as well.
    EXPECT_EQ(IdsWhere(swf_TagHasDefinedId),
              (std::set<int>{2,  6,  7,  10, 11, 13, 14, 17, 20, 21, 22, 23, 32, 33, 34, 35, 36, 37, 38, 39,
                             40, 46, 48, 59, 60, 61, 62, 778, 73, 74, 75, 78, 83, 84, 87, 88, 90, 91}));
    EXPECT_FALSE(swf_TagDefinesCharacter(nullptr));
}

TEST(DefinedId, ReadsTheFirstU16OrReportsTheTag) {
    // The id is stored low byte first, so 0x34, 0x12 reads as 0x1234. The bytes behind it play no
    // part.
    TagBox info(ST_DEFINEFONTINFO, {0x34, 0x12, 3, 'a', 'b', 'c'});
    EXPECT_EQ(swf_ReadDefinedId(&info.t), 0x1234);

    TagBox frame(ST_SHOWFRAME);
    // Starts at 1 so that the 0 checked below can only have come from the call.
    uint16_t id = 1;
    EXPECT_EQ(StderrOf([&] { id = swf_ReadDefinedId(&frame.t); }),
              "tagwright: Error: tag 1 (SHOWFRAME) has no id\n");
    EXPECT_EQ(id, 0);
    // The body holds two bytes that would read as id 1, yet the read is still refused: the tag's
    // class decides, not its length. An id without a known name is reported as UNKNOWN.
    TagBox unnamed(16, {1, 0});
    EXPECT_EQ(StderrOf([&] { swf_ReadDefinedId(&unnamed.t); }), "tagwright: Error: tag 16 (UNKNOWN) has no id\n");
}

TEST(DefinedId, WriteKeepsTheLengthAndStaysInsideTheTag) {
    TagBox shape(ST_DEFINESHAPE3);
    SetU16(&shape.t, 7);
    swf_SetBitmapRectShape(&shape.t, 3, 10, 10);
    // Snapshot for the comparison below: the write may change bytes 0 and 1 and nothing else,
    // neither the length nor the shape data behind the id.
    Bytes before = shape.bytes();
    ASSERT_EQ(swf_WriteDefinedId(&shape.t, 0x0102), 0);
    Bytes after = shape.bytes();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0], 0x02);
    EXPECT_EQ(after[1], 0x01);
    EXPECT_TRUE(std::equal(after.begin() + 2, after.end(), before.begin() + 2));
    // A following write still appends at the end.
    SetU8(&shape.t, 0xAB);
    EXPECT_EQ(shape.t.length, before.size() + 1);

    // The id needs two bytes and the body has one, so the write must fail as a whole. Patching
    // just the low byte would leave 5 here instead of 9.
    TagBox stub(ST_DEFINEBITS, {9});
    int r = 0;
    EXPECT_EQ(StderrOf([&] { r = swf_WriteDefinedId(&stub.t, 5); }),
              "tagwright: Error: tag 6 (DEFINEBITS): no room for a field at offset 0\n");
    EXPECT_EQ(r, -1);
    EXPECT_EQ(stub.bytes(), Bytes{9});
}

TEST(Placement, PlacedIdAndDepthFromPlaceObject2) {
    TagBox withId(ST_PLACEOBJECT2);
    Matrix shift{0x10000, 0, 40, 0, 0x10000, 20};
    swf_PlaceCharacter(&withId.t, 12, 7, &shift, nullptr, nullptr);
    // Flag 0x02 announces a character and 0x04 a matrix. With both set, the depth occupies bytes 1
    // and 2 and the id bytes 3 and 4, which is the layout the two reads below depend on.
    ASSERT_EQ(withId.t.data[0], 0x06);
    EXPECT_EQ(swf_ReadDepth(&withId.t), 7);
    EXPECT_EQ(swf_ReadPlacedId(&withId.t), 12);

    TagBox move(ST_PLACEOBJECT2);
    swf_MovePlacedCharacter(&move.t, 7, &shift, nullptr);
    // The mask leaves out the other flags and shows a matrix without a character. Bytes 3 and 4
    // are then matrix data, so the placed id must come back as 0 instead of being read from there,
    // while the depth stays at offset 1.
    ASSERT_EQ(move.t.data[0] & 0x06, 0x04);
    EXPECT_EQ(swf_ReadPlacedId(&move.t), 0);
    EXPECT_EQ(swf_ReadDepth(&move.t), 7);
}

TEST(Depth, EachDepthTagReadsAndWritesItsOwnOffset) {
    // One row per tag type. Where depth is -1 the tag has none and offset is unused. A placed id
    // of 0 means the tag places no character: DEFINESHAPE also starts with an id, but it defines
    // that character.
    struct Case {
        uint16_t id;
        Bytes body;
        int depth;        // as read
        size_t offset;    // where a write lands
        uint16_t placed;  // swf_ReadPlacedId
    };
    const Case cases[] = {
        {ST_PLACEOBJECT, {5, 0, 9, 0, 0}, 9, 2, 5},
        {ST_REMOVEOBJECT, {5, 0, 9, 0}, 9, 2, 5},
        {ST_PLACEOBJECT2, {0x02, 9, 0, 5, 0}, 9, 1, 5},
        {ST_REMOVEOBJECT2, {9, 0}, 9, 0, 0},
        {ST_SETTABINDEX, {9, 0, 1, 0}, 9, 0, 0},
        {ST_FREECHARACTER, {5, 0}, -1, 0, 5},
        {ST_STARTSOUND, {5, 0, 0}, -1, 0, 5},
        {ST_DEFINESHAPE, {5, 0, 0}, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(swf_TagIdName(c.id));
        TagBox box(c.id, c.body);
        EXPECT_EQ(swf_ReadDepth(&box.t), c.depth);
        EXPECT_EQ(swf_ReadPlacedId(&box.t), c.placed);
        // Tags without a depth must refuse the write and keep their body, even though they have
        // enough bytes to take one.
        if (c.depth < 0) {
            int r = 0;
            EXPECT_EQ(StderrOf([&] { r = swf_WriteDepth(&box.t, 300); }),
                      "tagwright: Error: tag " + std::to_string(c.id) + " has no depth\n");
            EXPECT_EQ(r, -1);
            EXPECT_EQ(box.bytes(), c.body);
            continue;
        }
        ASSERT_EQ(swf_WriteDepth(&box.t, 300), 0);
        Bytes want = c.body;
        // 300 is 0x012C, so the bytes become 0x2C, 0x01. Neither is zero, which exposes a one-byte
        // write or a swapped order. For PLACEOBJECT2 the body 2, 9, 0, 5, 0 turns into 2, 0x2C, 1,
        // 5, 0, with the id behind the depth untouched.
        want[c.offset] = 300 & 0xFF;
        want[c.offset + 1] = 300 >> 8;
        EXPECT_EQ(box.bytes(), want);
        EXPECT_EQ(swf_ReadDepth(&box.t), 300);
    }
}

TEST(Depth, ShortTagFromAFileIsNotWrittenPastItsEnd) {
    // One byte of PLACEOBJECT2, its buffer exactly that long.
    TagBox place(ST_PLACEOBJECT2, {0x02});
    int r = 0;
    // The depth would take bytes 1 and 2, but the body ends after byte 0.
    std::string err = StderrOf([&] { r = swf_WriteDepth(&place.t, 4); });
    EXPECT_EQ(err, "tagwright: Error: tag 26 (PLACEOBJECT2): no room for a field at offset 1\n");
    EXPECT_EQ(r, -1);
    EXPECT_EQ(place.bytes(), Bytes{0x02});
    // Reads report and yield 0; the placed id at offset 3 is not there either.
    EXPECT_NE(StderrOf([&] { EXPECT_EQ(swf_ReadPlacedId(&place.t), 0); }), "");
}

// Returns the body of a definition: the id, the packed rectangle, then the tail. A packed
// rectangle's size depends on its values, so the tests also call this with an empty tail and
// subtract the two id bytes to measure one.
Bytes RectBody(uint16_t id, const Rect& r, const Bytes& tail) {
    Tag t{};
    SetU16(&t, id);
    swf_SetRect(&t, &r);
    SetBlock(&t, tail.data(), int(tail.size()));
    // The bytes are copied out before the tag is cleared, because the clear releases the buffer
    // that t.data points to.
    Bytes out(t.data, t.data + t.length);
    swf_ClearTag(&t);
    return out;
}

TEST(Bounds, ReadFromEveryDefinitionThatHoldsThem) {
    // Negative and positive edges together check that the fields are read as signed numbers.
    const Rect r{-40, 20, 2000, 1500};
    for (uint16_t id : {ST_DEFINESHAPE, ST_DEFINETEXT, ST_DEFINESHAPE2, ST_DEFINESHAPE3, ST_DEFINETEXT2,
                        ST_DEFINEEDITTEXT}) {
        TagBox box(id, RectBody(3, r, {1, 2, 3}));
        Rect got = swf_ReadDefinedBounds(&box.t);
        EXPECT_EQ(memcmp(&got, &r, sizeof r), 0) << swf_TagIdName(id);
    }
    // The same id and rectangle under a bitmap tag. The bytes would decode, but this type holds no
    // bounds, so the result is the zero rectangle.
    TagBox bitmap(ST_DEFINEBITSLOSSLESS, RectBody(3, r, {}));
    Rect none = swf_ReadDefinedBounds(&bitmap.t);
    // The OR of the four edges is 0 only if each of them is 0.
    EXPECT_EQ(none.xmin | none.ymin | none.xmax | none.ymax, 0);
}

TEST(Bounds, MorphShapeGivesTheUnionOfItsTwoRects) {
    Tag t{};
    t.id = ST_DEFINEMORPHSHAPE;
    SetU16(&t, 4);
    // Neither rectangle contains the other, so returning just one of them fails: the right edge
    // 200 comes from the end shape and the bottom edge 100 from the start shape.
    Rect start{0, 0, 100, 100}, end{50, 50, 200, 80};
    swf_SetRect(&t, &start);
    // Rectangles are bit-packed but begin on a byte boundary, so the first one's last partial byte
    // has to be closed before the second is written.
    swf_TagEndBitRun(&t);
    swf_SetRect(&t, &end);
    SetU32(&t, 0);
    Rect got = swf_ReadDefinedBounds(&t);
    EXPECT_EQ(got.xmin, 0);
    EXPECT_EQ(got.ymin, 0);
    EXPECT_EQ(got.xmax, 200);
    EXPECT_EQ(got.ymax, 100);
    int r = 0;
    // Reading merges two rectangles into one, but a write is refused for this tag.
    EXPECT_EQ(StderrOf([&] { r = swf_WriteDefinedBounds(&t, 0, 0, 1, 1); }),
              "tagwright: Tag 46 (DEFINEMORPHSHAPE) has no bbox\n");
    EXPECT_EQ(r, -1);
    // This tag is a plain local, so it is cleared by hand. The checks above are all EXPECT, which
    // do not return early and skip this line.
    swf_ClearTag(&t);
}

TEST(Bounds, VideoStreamBoundsComeFromItsSizeAndItsFieldsAreNeverWritten) {
    TagBox video(ST_DEFINEVIDEOSTREAM);
    SetU16(&video.t, 0xF00D);
    VideoStream stream;
    swf_BeginVideoStream(&video.t, &stream, 30, 64, 48);
    // The stream state is released before the read, so the bounds have to come from the tag's own
    // bytes.
    swf_FreeVideoStream(&stream);
    Bytes before = video.bytes();
    Rect got = swf_ReadDefinedBounds(&video.t);
    EXPECT_EQ(got.xmin, 0);
    EXPECT_EQ(got.ymin, 0);
    // Bounds are in twips, 20 to the pixel: 64 by 48 pixels gives 1280 by 960.
    EXPECT_EQ(got.xmax, 64 * 20);
    EXPECT_EQ(got.ymax, 48 * 20);
    int r = 0;
    EXPECT_EQ(StderrOf([&] { r = swf_WriteDefinedBounds(&video.t, 0, 0, 20, 20); }),
              "tagwright: Tag 60 (DEFINEVIDEOSTREAM) has no bbox\n");
    EXPECT_EQ(r, -1);
    EXPECT_EQ(video.bytes(), before);
}

TEST(Bounds, WriteKeepsIdAndTailAndResizesByTheRectDifference) {
    TagBox shape(ST_DEFINESHAPE3);
    SetU16(&shape.t, 7);
    swf_SetBitmapRectShape(&shape.t, 3, 10, 10);  // bounds (0, 0, 200, 200)
    const Bytes before = shape.bytes();
    // Bytes taken by the original rectangle alone, the two id bytes subtracted. The tail below
    // starts right after it.
    const size_t oldRect = RectBody(0, {0, 0, 200, 200}, {}).size() - 2;
    const Bytes tail(before.begin() + 2 + long(oldRect), before.end());
    // These rectangles pack to different sizes, so the data behind them has to move when they are
    // written.
    for (const Rect& r : {Rect{0, 0, 0, 0}, Rect{-100000, -5, 300000, 1}, Rect{1, 2, 3, 4}}) {
        ASSERT_EQ(swf_WriteDefinedBounds(&shape.t, r.xmin, r.ymin, r.xmax, r.ymax), 0);
        const size_t newRect = RectBody(0, r, {}).size() - 2;
        Bytes now = shape.bytes();
        ASSERT_EQ(now.size(), before.size() - oldRect + newRect);
        EXPECT_EQ(now[0], 7);
        EXPECT_EQ(now[1], 0);
        // Compared from the end, since the tail's offset changes with the size of the rectangle
        // before it.
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), now.end() - long(tail.size())));
        Rect got = swf_ReadDefinedBounds(&shape.t);
        EXPECT_EQ(memcmp(&got, &r, sizeof r), 0);
        // The write and the read before this both have to leave the read position at the start.
        EXPECT_EQ(GetTagPos(&shape.t), 0u);
        // Put the original rectangle back for the next case.
        ASSERT_EQ(swf_WriteDefinedBounds(&shape.t, 0, 0, 200, 200), 0);
        EXPECT_EQ(shape.bytes(), before);
    }
}

TEST(Bounds, WriteRefusesARectThatRunsPastTheTag) {
    // The 5-bit width 31 announces 128 bits of rectangle; 3 bytes follow.
    TagBox cut(ST_DEFINESHAPE, {1, 0, 0xF8, 0, 0});
    int r = 0;
    // The reported offset 2 is where the rectangle begins, just after the id, not the point where
    // the data runs out.
    EXPECT_EQ(StderrOf([&] { r = swf_WriteDefinedBounds(&cut.t, 0, 0, 10, 10); }),
              "tagwright: Error: tag 2 (DEFINESHAPE): no room for a field at offset 2\n");
    EXPECT_EQ(r, -1);
    EXPECT_EQ(cut.bytes(), (Bytes{1, 0, 0xF8, 0, 0}));
    // Here not even the width field of the rectangle is present.
    TagBox idOnly(ST_DEFINESHAPE, {1, 0});
    EXPECT_EQ(swf_WriteDefinedBounds(&idOnly.t, 0, 0, 10, 10), -1);
    EXPECT_EQ(idOnly.bytes(), (Bytes{1, 0}));
}

// A placement with every field up to the name: character 4 at depth 2,
// named "wheel".
Placement Wheel() {
    Placement p;
    // Fills the whole struct first; the lines below set only some of its fields.
    swf_ReadPlacement(nullptr, &p);
    p.id = 4;
    p.depth = 2;
    p.matrix = Matrix{0x20000, 5, 100, 7, 0x10000, -100};
    p.cxform = ColorTransform{128, 1, 256, 2, 256, 3, 256, 4};
    p.ratio = 9;
    // Points at a string literal, so nothing may write through this pointer or free it.
    p.name = const_cast<char*>("wheel");
    return p;
}

TEST(PlacementName, FoundAfterTheFieldsTheFlagsAnnounce) {
    TagBox clipped(ST_PLACEOBJECT2);
    swf_PlaceCharacterClipped(&clipped.t, 12, 3, nullptr, nullptr, "door", 9);
    // 0x62 is character 0x02, name 0x20 and clip depth 0x40. The name therefore starts at 1 flag
    // byte + 2 depth + 2 id = 5. The clip depth is stored after the name and does not shift it.
    ASSERT_EQ(clipped.t.data[0], 0x62);
    const char* name = swf_FindPlacementName(&clipped.t);
    ASSERT_NE(name, nullptr);
    // The result points into the tag's own buffer and is no copy, so it is good only while that
    // buffer stays in place.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(name), clipped.t.data + 5);
    EXPECT_STREQ(name, "door");

    TagBox full(ST_PLACEOBJECT2);
    Placement p = Wheel();
    // Matrix and color transform are bit-packed with variable widths, so the name can be found
    // only by decoding past both and the ratio.
    swf_WritePlacement(&full.t, &p);
    EXPECT_STREQ(swf_FindPlacementName(&full.t), "wheel");

    // A frame label has no flags or depth ahead of it; its name starts at offset 0.
    TagBox label(ST_FRAMELABEL, {'e', 'n', 'd', 0});
    EXPECT_STREQ(swf_FindPlacementName(&label.t), "end");

    TagBox unnamed(ST_PLACEOBJECT2);
    swf_PlaceCharacter(&unnamed.t, 4, 2, nullptr, nullptr, nullptr);
    EXPECT_EQ(swf_FindPlacementName(&unnamed.t), nullptr);
    TagBox other(ST_PLACEOBJECT, {4, 0, 2, 0, 0});
    EXPECT_EQ(swf_FindPlacementName(&other.t), nullptr);
}

TEST(PlacementName, NoneWithoutATerminatingZeroInsideTheTag) {
    const Bytes cases[] = {
        {0x20, 1, 0, 'a', 'b'},  // name runs to the end
        {0x20, 1, 0},            // name flag, nothing after the depth
        {0x22, 1},               // cut inside the depth
    };
    for (const Bytes& body : cases) {
        TagBox place(ST_PLACEOBJECT2, body);
        // Starts non-null so that the check proves the call returned null. The captured stderr is
        // dropped: whether a message appears is not part of this test.
        const char* name = "";
        StderrOf([&] { name = swf_FindPlacementName(&place.t); });
        EXPECT_EQ(name, nullptr) << body.size();
    }
    TagBox label(ST_FRAMELABEL, {'e', 'n', 'd'});
    EXPECT_EQ(swf_FindPlacementName(&label.t), nullptr);
}

// The clip actions start after every field the flags announce: a whole
// placement of each field ends there (its length), one cut anywhere gives
// -1 without a message, and so does every tag that is no PLACEOBJECT2.
TEST(ClipActions, StartAfterTheFieldsTheFlagsAnnounce) {
    Placement p = Wheel();
    p.clipDepth = 8;
    TagBox full(ST_PLACEOBJECT2);
    swf_WritePlacement(&full.t, &p);
    // 0x7E sets each flag from character 0x02 to clip depth 0x40, leaving out move 0x01 and clip
    // actions 0x80.
    ASSERT_EQ(full.t.data[0], 0x7E);
    // Copied before the loop below appends two bytes to the full tag, so the cuts further down are
    // taken from the placement fields alone.
    const Bytes body = full.bytes();
    TagBox moved(ST_PLACEOBJECT2);
    swf_MovePlacedCharacter(&moved.t, 3, &p.matrix, nullptr);
    TagBox plain(ST_PLACEOBJECT2);
    swf_PlaceCharacter(&plain.t, 4, 2, nullptr, nullptr, nullptr);
    for (TagBox* box : {&full, &moved, &plain}) {
        SCOPED_TRACE(box->t.length);
        EXPECT_EQ(swf_FindClipActions(&box->t), int(box->t.length));
        // What follows the fields is not read.
        SetU16(&box->t, 0);
        // The tag grew by two bytes while the answer must stay the same, hence the subtraction.
        EXPECT_EQ(swf_FindClipActions(&box->t), int(box->t.length) - 2);
    }
    // Covers every proper prefix, from the empty body to one missing only its last byte, so each
    // field is cut at each of its bytes.
    for (size_t cut = 0; cut < body.size(); cut++) {
        SCOPED_TRACE(cut);
        TagBox place(ST_PLACEOBJECT2, Bytes(body.begin(), body.begin() + long(cut)));
        int found = 0;
        EXPECT_EQ(StderrOf([&] { found = swf_FindClipActions(&place.t); }), "");
        EXPECT_EQ(found, -1);
    }
    // The bytes are a complete, valid PLACEOBJECT2 body, so only the tag id can cause the refusal.
    TagBox other(ST_PLACEOBJECT3, body);
    EXPECT_EQ(swf_FindClipActions(&other.t), -1);
    EXPECT_EQ(swf_FindClipActions(nullptr), -1);
}

TEST(ReadPosition, EveryReadLeavesTheCursorWhereItWas) {
    TagBox place(ST_PLACEOBJECT2);
    swf_PlaceCharacterClipped(&place.t, 12, 3, nullptr, nullptr, "door", 9);
    TagBox shape(ST_DEFINESHAPE3);
    SetU16(&shape.t, 7);
    swf_SetBitmapRectShape(&shape.t, 3, 10, 10);
    const std::function<void(Tag*)> reads[] = {
        [](Tag* t) { swf_ReadDefinedId(t); },      [](Tag* t) { swf_ReadPlacedId(t); },
        [](Tag* t) { swf_ReadDepth(t); },          [](Tag* t) { swf_ReadDefinedBounds(t); },
        [](Tag* t) { swf_FindPlacementName(t); },  [](Tag* t) { swf_CountIdReferences(t); },
    };
    // Each reader runs on both tags, including those that do not apply to the type; StderrOf keeps
    // the resulting messages out of the test output.
    for (Tag* t : {&place.t, &shape.t}) {
        for (const auto& read : reads) {
            SetTagPos(t, 2);
            // The read mask starts at 0x80 and moves right one place per bit, so three bits leave
            // 0x10 with the byte still unfinished. A reader that restores only the byte position
            // would fail the readBit check.
            GetBits(t, 3);  // mid-byte: position 2, read bit 0x10
            StderrOf([&] { read(t); });
            EXPECT_EQ(GetTagPos(t), 2u);
            EXPECT_EQ(t->readBit, 0x10);
        }
    }
}

}  // namespace
