/*
 * Checks the doubly linked list of tags that a movie owns, the table of names and properties per
 * tag id, and the walk that tracks sprite nesting. The list tests build their tags by hand and
 * hang them on the movie's first tag, from where the fixture frees them. The table tests run
 * through whole ranges of ids and compare complete sets, so an id gained or lost fails as surely
 * as a wrong one. The walk reads the same list and tells a sprite whose content follows as tags
 * from one that holds it in its data, by length.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <tagwright/movie.h>

namespace {

struct MovieFixture : testing::Test {
    Movie movie{};
    // Frees what hangs on firstTag, even when an assertion ends a test early; a tag not linked
    // from there would leak.
    ~MovieFixture() override { swf_FreeTags(&movie); }
};

}  // namespace

TEST_F(MovieFixture, AddTagLinksAfterGivenTag) {
    Tag* a = swf_AddTag(nullptr, 1);
    // swf_AddTag is given no movie, so the caller has to record the first tag itself.
    movie.firstTag = a;
    Tag* c = swf_AddTag(a, 3);
    EXPECT_EQ(c->next, nullptr);
    // Adding after a tag that already has a successor must mend four links: a to b, b to a, b to c
    // and c to b.
    Tag* b = swf_AddTag(a, 2);  // between a and c
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->prev, b);
}

TEST_F(MovieFixture, InsertTagLinksATagOrAWholeListAfterAnother) {
    Tag* a = movie.firstTag = swf_AddTag(nullptr, 1);
    Tag* d = swf_AddTag(a, 4);
    Tag* lone = swf_AddTag(nullptr, 2);
    EXPECT_EQ(swf_InsertTag(a, lone), lone);
    // A list of its own, between lone and d.
    Tag* b = swf_AddTag(nullptr, 3);
    // Makes b and c a separate list, which the next call links in whole: c, not b, must end up
    // pointing to d.
    Tag* c = swf_AddTag(b, 3);
    swf_InsertTag(lone, b);
    std::vector<Tag*> order;
    for (Tag* t = movie.firstTag; t; t = t->next) {
        // Checks the backward links along with the order; a wrong prev would not show in a walk
        // that only goes forward.
        EXPECT_EQ(t->prev, order.empty() ? nullptr : order.back());
        order.push_back(t);
    }
    EXPECT_EQ(order, (std::vector<Tag*>{a, lone, b, c, d}));
    EXPECT_EQ(swf_InsertTag(nullptr, b), b);  // nothing to link after
}

// Takes the movie as well as the tag, because a tag put before the first one must become firstTag.
// Before any other tag, firstTag stays as it is.
TEST_F(MovieFixture, InsertTagBeforeMaintainsFirstTag) {
    Tag* x = swf_InsertTagBefore(&movie, nullptr, 5);
    EXPECT_EQ(movie.firstTag, x);  // empty movie: the new tag is the first
    Tag* y = swf_AddTag(x, 6);
    Tag* w = swf_InsertTagBefore(&movie, x, 4);
    EXPECT_EQ(movie.firstTag, w);
    EXPECT_EQ(w->next, x);
    EXPECT_EQ(x->prev, w);
    Tag* mid = swf_InsertTagBefore(&movie, y, 7);
    EXPECT_EQ(movie.firstTag, w);
    EXPECT_EQ(x->next, mid);
    EXPECT_EQ(mid->next, y);
}

TEST_F(MovieFixture, CopyClearResetDelete) {
    Tag* a = swf_AddTag(nullptr, 9);
    movie.firstTag = a;
    // A null source still extends the tag by 300 bytes. The capacity runs ahead of the length,
    // here 384.
    SetBlock(a, nullptr, 300);
    EXPECT_EQ(a->capacity, 384u);
    // The tag serves both as the place to link after and as the source of the copy.
    Tag* copy = swf_CopyTag(a, a);
    EXPECT_EQ(copy->id, 9);
    EXPECT_EQ(copy->length, 300u);
    EXPECT_EQ(a->next, copy);

    // Resetting empties the tag under a new id but keeps its memory for reuse; clearing, below,
    // gives up the memory and keeps the id.
    swf_ResetTag(a, 12);
    EXPECT_EQ(a->length, 0u);
    EXPECT_EQ(a->capacity, 384u);
    EXPECT_EQ(a->id, 12);

    swf_ClearTag(copy);
    EXPECT_EQ(copy->data, nullptr);
    EXPECT_EQ(copy->capacity, 0u);
    EXPECT_EQ(copy->id, 9);

    Tag* last = swf_AddTag(copy, 1);
    // The neighbours are joined to each other, and copy must not be used from here on.
    EXPECT_EQ(swf_DeleteTag(copy), 0);
    EXPECT_EQ(a->next, last);
    EXPECT_EQ(last->prev, a);
    EXPECT_EQ(swf_DeleteTag(nullptr), -1);
}

// Freeing sets firstTag to null, so the fixture's own call afterwards finds nothing left to free.
TEST_F(MovieFixture, FreeTagsKeepsHeaderFields) {
    movie.frameRate = 256;
    swf_FreeTags(&movie);  // no tags: nothing changes
    movie.firstTag = swf_AddTag(nullptr, 1);
    swf_AddTag(movie.firstTag, 0);
    swf_FreeTags(&movie);
    EXPECT_EQ(movie.firstTag, nullptr);
    EXPECT_EQ(movie.frameRate, 256);
}

TEST(TagNames, TableHoldsExactlyTheNamedIds) {
    Tag t{};
    std::set<int> named;
    // A tag header in SWF has ten bits for the id, so 1024 covers whatever a file can hold.
    for (int id = 0; id < 1024; id++) {
        t.id = uint16_t(id);
        if (swf_TagGetName(&t)) named.insert(id);
    }
    // A new named id has to be counted here and in the property test below.
    EXPECT_EQ(named.size(), 57u);
    for (int unnamed : {16, 25, 27, 29, 30, 44, 47, 50, 53, 54, 55, 64, 67, 776, 779}) EXPECT_FALSE(named.count(unnamed)) << unnamed;
    t.id = 26;
    EXPECT_STREQ(swf_TagGetName(&t), "PLACEOBJECT2");
    t.id = 777;
    EXPECT_STREQ(swf_TagGetName(&t), "GENMARK");
    t.id = 778;
    EXPECT_STREQ(swf_TagGetName(&t), "GLYPHNAMES");
}

// Which ids carry a property, as a set, for comparison with the classes the
// tag utilities are built on: among the 57 named ids, and among the ids of
// later versions that the table knows without naming them.
std::set<int> IdsWith(uint32_t property, bool named) {
    std::set<int> ids;
    // Covers every 16-bit id, also those no file can hold. The counter is an int because a
    // uint16_t would wrap before reaching 0x10000.
    for (int id = 0; id < 0x10000; id++) {
        const uint32_t props = swf_TagIdProperties(uint16_t(id));
        // The cast to bool matters: the masked value is the flag's own bit, which need not equal
        // 1.
        if ((props & property) && bool(props & TAGPROP_NAMED) == named) ids.insert(id);
    }
    return ids;
}

TEST(TagNames, PropertiesClassifyTheIds) {
    struct Case {
        const char* what;
        uint32_t property;
        std::set<int> named, later;
    };
    // The classes overlap: id 26 has a depth, places and fits in a sprite. They also differ in
    // small ways: id 60 defines but is not shareable.
    const Case cases[] = {
        {"defines", TAGPROP_DEFINES,
         {2, 6, 7, 10, 11, 14, 20, 21, 22, 32, 33, 34, 35, 36, 37, 38, 39, 46, 48, 60}, {75, 83, 84, 87, 90, 91}},
        {"shareable", TAGPROP_SHAREABLE,
         {2, 6, 7, 10, 11, 14, 20, 21, 22, 32, 33, 34, 35, 36, 37, 38, 39, 46, 48}, {75, 83, 84, 87, 90, 91}},
        {"attaches", TAGPROP_ATTACHES, {13, 17, 23, 40, 59, 61, 62, 778}, {73, 74, 78, 88}},
        {"fits in sprite", TAGPROP_FITS_IN_SPRITE, {0, 1, 4, 5, 12, 15, 18, 19, 26, 28, 43, 45}, {70, 89}},
        {"shape", TAGPROP_SHAPE, {2, 22, 32}, {83}},
        {"morph", TAGPROP_MORPH, {46}, {84}},
        {"bitmap", TAGPROP_BITMAP, {6, 20, 21, 35, 36}, {90}},
        {"long header", TAGPROP_LONG_HEADER, {20, 36}, {}},
        {"depth", TAGPROP_HAS_DEPTH, {4, 5, 26, 28, 66}, {70}},
        {"bounds", TAGPROP_HAS_BOUNDS, {2, 11, 22, 32, 33, 37}, {83}},
        {"places", TAGPROP_PLACES, {4, 26}, {70}},
        {"sprite", TAGPROP_SPRITE, {39}, {}},
        {"refers at 0", TAGPROP_REFERS_AT_0, {3, 4, 5, 13, 15, 23, 40, 42, 59, 61, 62, 778}, {73, 74, 78, 88}},
        {"listed references", TAGPROP_REFERS_LISTED, {56}, {76}},
        {"imports", TAGPROP_IMPORTS, {57}, {71}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IdsWith(c.property, true), c.named) << c.what;
        EXPECT_EQ(IdsWith(c.property, false), c.later) << c.what;
    }
    EXPECT_EQ(IdsWith(TAGPROP_NAMED, true).size(), 57u);
    // The later ids in the cases above all come from this set; some of it, such as 25 and 64,
    // appears in none of those cases.
    EXPECT_EQ(IdsWith(TAGPROP_KNOWN, false),
              (std::set<int>{25, 64, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 82, 83, 84, 86, 87, 88, 89, 90, 91, 93}));
    EXPECT_STREQ(swf_TagIdName(ST_SETTABINDEX), "SETTABINDEX");
    EXPECT_EQ(swf_TagIdName(0xFFFF), nullptr);
}

TEST(TagNames, LaterIdsAreKnownButKeepNoName) {
    // The two lookups differ on purpose: swf_TagIdName gives null for these ids,
    // swf_TagIdKnownName gives their text.
    for (uint16_t id : {ST_PLACEOBJECT3, ST_DEFINESHAPE4, ST_FILEATTRIBUTES, ST_DOABC, ST_ENABLETELEMETRY}) {
        EXPECT_EQ(swf_TagIdName(id), nullptr) << id;
        EXPECT_NE(swf_TagIdKnownName(id), nullptr) << id;
    }
    EXPECT_STREQ(swf_TagIdKnownName(ST_DEFINEMORPHSHAPE2), "DEFINEMORPHSHAPE2");
    EXPECT_STREQ(swf_TagIdKnownName(ST_DEFINESCENEANDFRAMELABELDATA), "DEFINESCENEANDFRAMELABELDATA");
    // Ids that later versions reuse keep their specified names.
    EXPECT_STREQ(swf_TagIdKnownName(ST_SERIALNUMBER), "SERIALNUMBER");
    EXPECT_STREQ(swf_TagIdKnownName(ST_MX4), "MX4");
    EXPECT_EQ(swf_TagIdKnownName(16), nullptr);
    EXPECT_EQ(swf_TagIdKnownName(94), nullptr);
}

// Levels of a walk over nested unfolded sprites, a folded one (whose
// content is in its data) and a cut one (no END before the list ends).
TEST_F(MovieFixture, WalkGivesEachTagItsSpriteLevel) {
    struct Step {
        uint16_t id;
        uint32_t length;
        int level;
    };
    // A sprite of 4 bytes is unfolded, so the tags after it up to its END are one level deeper.
    // One of 8 bytes has content of its own and opens no level.
    const Step steps[] = {
        {ST_SETBACKGROUNDCOLOR, 3, 0},
        {ST_DEFINESPRITE, 4, 0},  // outer
        {ST_PLACEOBJECT2, 5, 1},
        {ST_DEFINESPRITE, 4, 1},  // inner
        {ST_SHOWFRAME, 0, 2},
        {ST_END, 0, 2},
        {ST_SHOWFRAME, 0, 1},
        {ST_END, 0, 1},
        {ST_DEFINESPRITE, 8, 0},  // folded
        {ST_SHOWFRAME, 0, 0},
        {ST_END, 0, 0},
        {ST_END, 0, 0},  // an END on level 0 closes nothing
        {ST_DEFINESPRITE, 4, 0},  // cut
        {ST_SHOWFRAME, 0, 1},
    };
    std::vector<Tag*> tags;
    Tag* last = nullptr;
    for (const Step& s : steps) {
        last = swf_AddTag(last, s.id);
        if (s.length) SetBlock(last, nullptr, int(s.length));
        if (!movie.firstTag) movie.firstTag = last;
        tags.push_back(last);
    }
    TagWalk w;
    swf_TagWalkBegin(&w, movie.firstTag);
    size_t i = 0;
    for (Tag* t; (t = swf_TagWalkNext(&w)); i++) {
        ASSERT_LT(i, tags.size());
        EXPECT_EQ(t, tags[i]);
        // The level belongs to the tag just returned. An END still counts as inside its sprite:
        // the inner END has level 2, the SHOWFRAME after it level 1.
        EXPECT_EQ(w.level, steps[i].level) << i;
    }
    EXPECT_EQ(i, tags.size());
    EXPECT_EQ(swf_TagWalkNext(&w), nullptr);  // stays at the end

    // Skipping the outer sprite lands on its own END, past the inner one's.
    swf_TagWalkBegin(&w, tags[1]);
    // The skip acts on the sprite returned last, so the walk has to step onto it first.
    swf_TagWalkNext(&w);
    EXPECT_EQ(swf_TagWalkSkipSprite(&w), tags[7]);
    EXPECT_EQ(swf_TagWalkNext(&w), tags[8]);
    EXPECT_EQ(w.level, 0);
    // The cut sprite has no END: the walk ends.
    swf_TagWalkBegin(&w, tags[12]);
    swf_TagWalkNext(&w);
    EXPECT_EQ(swf_TagWalkSkipSprite(&w), nullptr);
    EXPECT_EQ(swf_TagWalkNext(&w), nullptr);
}

TEST(Sprites, FoldedOnlyWithContent) {
    Tag t{};
    t.id = ST_DEFINESPRITE;
    // Four bytes are just the sprite's id and frame count; a fifth is the first byte of content.
    t.length = 4;
    EXPECT_FALSE(swf_IsFoldedSprite(&t));
    t.length = 5;
    EXPECT_TRUE(swf_IsFoldedSprite(&t));
    // Length alone is not enough: a shape of 5 bytes is no sprite.
    t.id = 2;
    EXPECT_FALSE(swf_IsFoldedSprite(&t));
}
