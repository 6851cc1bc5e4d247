/*
 * Checks tag headers against a shared table of cases, both ways: an id and body length must encode
 * to the listed bytes, and the encoded tag must decode to the same id, length and header size. A
 * decoder result of 0 means more input is needed. The last test covers sprites, whose stored
 * length also counts tags that follow them in the list.
 */
#include <gtest/gtest.h>

#include "tag_cases.h"
#include "tagheader.h"

using tagcases::Bytes;

TEST(TagHeader, EncodesAndDecodesEveryCase) {
    for (const auto& c : tagcases::Cases()) {
        uint32_t length = uint32_t(c.body.size());
        uint8_t out[tagwright::kMaxTagHeader];
        int size = tagwright::EncodeTagHeader(c.id, length, out);
        EXPECT_EQ(Bytes(out, out + size), c.header) << c.name;
        EXPECT_EQ(tagwright::TagHeaderSize(c.id, length), size) << c.name;

        Bytes encoded = c.Encoded();
        tagwright::TagHeader h{};
        ASSERT_EQ(tagwright::DecodeTagHeader(encoded.data(), encoded.size(), &h), size) << c.name;
        EXPECT_EQ(h.id, c.id) << c.name;
        EXPECT_EQ(h.length, length) << c.name;
        EXPECT_EQ(h.size, size) << c.name;
        // One byte short of the header: the decoder asks for more.
        EXPECT_EQ(tagwright::DecodeTagHeader(encoded.data(), size_t(size - 1), &h), 0) << c.name;
    }
}

TEST(TagHeader, SpriteStoredLengthStopsAtTheNextSprite) {
    Tag* sprite = swf_AddTag(nullptr, ST_DEFINESPRITE);
    SetBlock(sprite, nullptr, 4);
    Tag* place = swf_AddTag(sprite, ST_PLACEOBJECT2);
    SetBlock(place, nullptr, 10);
    Tag* inner = swf_AddTag(place, ST_DEFINESPRITE);
    SetBlock(inner, nullptr, 4);
    swf_AddTag(inner, ST_END);
    // The placement adds its 10 bytes plus a 2-byte short header; for the inner sprite, the END
    // tag adds just its 2-byte header.
    EXPECT_EQ(tagwright::TagStoredLength(sprite), 4u + 12u);  // the inner sprite is not counted
    EXPECT_EQ(tagwright::TagStoredLength(inner), 4u + 2u);
    EXPECT_EQ(tagwright::TagStoredLength(place), 10u);
    while (sprite) {
        Tag* next = sprite->next;
        swf_DeleteTag(sprite);
        sprite = next;
    }
}
