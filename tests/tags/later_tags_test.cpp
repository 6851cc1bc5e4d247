// Tags of movie versions 7 to 10 (and version 8 records inside older tags)
// and the older kinds that keep ids, one table of small bodies walked by
// classification, relocation and sharing: the ids each defines, the ids it
// refers to, its depth and the character it places. Each is joined and
// shared by scanreel too, and joining's refusals are checked there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

#include <tagwright/modules/lossless.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/modules/tagutils.h>
#include <tagwright/movie_write.h>

#include "tagutils_fixtures.h"
#include "testutil.h"

namespace {

using namespace tagfix;


void Text(Tag* t, const char* s) { SetBlock(t, reinterpret_cast<const uint8_t*>(s), int(strlen(s)) + 1); }
void Box(Tag* t, int32_t side) {
    Rect r{0, 0, side, side};
    swf_TagEndBitRun(t);
    swf_SetRect(t, &r);
}
void Identity(Tag* t) { swf_SetMatrix(t, nullptr); }
// A text's id, bounds and matrix, then glyph and advance fields of one bit.
void TextHead(Tag* t, uint16_t id) {
    SetU16(t, id);
    Box(t, 100);
    Identity(t);
    SetU8(t, 1);
    SetU8(t, 1);
}

struct Case {
    const char* what;
    uint16_t id;
    Bytes body;
    std::vector<uint16_t> defines;  // swf_WalkDefinedIds
    std::vector<uint16_t> refers;   // swf_WalkIdReferences
    int depth = -1;
    uint16_t placed = 0;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"shape 4: a bitmap fill and a line filled with a bitmap", ST_DEFINESHAPE4, Body([](Tag* t) {
             SetU16(t, 1);
             Box(t, 200);  // shape bounds
             Box(t, 180);  // edge bounds
             SetU8(t, 0);  // flags
             SetU8(t, 2);  // fill styles
             SetU8(t, 0x13);  // focal gradient: matrix, one entry, focal point
             Identity(t);
             SetU8(t, 0x41);  // spread mode 1, one entry: the count is the low 4 bits
             SetU8(t, 0);
             SetU32(t, 0xFF0000FF);
             SetU16(t, 0x0080);
             SetU8(t, 0x41);
             SetU16(t, 7);
             Identity(t);
             SetU8(t, 1);     // line styles
             SetU16(t, 20);   // width
             SetU8(t, 0x28);  // miter join, has fill
             SetU8(t, 0);
             SetU16(t, 0x0300);  // miter limit
             SetU8(t, 0x42);     // a bitmap fill without smoothing
             SetU16(t, 8);
             Identity(t);
             SetU8(t, 0x22);  // fill and line index bits
             SetU8(t, 0);     // end of records
         }),
         {1}, {7, 8}},
        {"morph shape 2: focal gradient, bitmap fill, bitmap line", ST_DEFINEMORPHSHAPE2, Body([](Tag* t) {
             SetU16(t, 2);
             for (int32_t side : {100, 200, 90, 190}) Box(t, side);
             SetU8(t, 0);   // flags
             SetU32(t, 0);  // offset of the end edges
             SetU8(t, 2);
             SetU8(t, 0x13);
             Identity(t);
             Identity(t);
             SetU8(t, 1);  // one entry: ratio, colour, ratio, colour
             SetU8(t, 0);
             SetU32(t, 0);
             SetU8(t, 255);
             SetU32(t, 0);
             SetU16(t, 0x40);  // start and end focal points
             SetU16(t, 0x40);
             SetU8(t, 0x40);
             SetU16(t, 6);
             Identity(t);
             Identity(t);
             SetU8(t, 1);
             SetU16(t, 20);
             SetU16(t, 40);
             SetU8(t, 0x08);  // has fill
             SetU8(t, 0);
             SetU8(t, 0x41);
             SetU16(t, 9);
             Identity(t);
             Identity(t);
             SetU8(t, 0x11);  // start edges: index bits, end record
             SetU8(t, 0);
             SetU8(t, 0x11);  // end edges
             SetU8(t, 0);
         }),
         {2}, {6, 9}},
        {"placement 3 with class name, character and name", ST_PLACEOBJECT3, Body([](Tag* t) {
             SetU8(t, PF_CHAR | PF_NAME);
             SetU8(t, PF3_CLASSNAME);
             SetU16(t, 5);
             Text(t, "Ball");
             SetU16(t, 12);
             Text(t, "n");
         }),
         {}, {12}, 5, 12},
        {"placement 3 of an image: its class name before the character", ST_PLACEOBJECT3, Body([](Tag* t) {
             SetU8(t, PF_CHAR);
             SetU8(t, PF3_IMAGE);
             SetU16(t, 4);
             Text(t, "Bm");
             SetU16(t, 13);
         }),
         {}, {13}, 4, 13},
        {"placement 3 moving what is there, with blend mode", ST_PLACEOBJECT3, Body([](Tag* t) {
             SetU8(t, PF_MOVE | PF_MATRIX);
             SetU8(t, PF3_BLENDMODE);
             SetU16(t, 3);
             Identity(t);
             SetU8(t, 2);
         }),
         {}, {}, 3, 0},
        {"font 3", ST_DEFINEFONT3, {20, 0, 0x80, 0, 1, 'f', 0, 0}, {20}, {}},
        {"font 4", ST_DEFINEFONT4, {21, 0, 0, 'g', 0, 1, 2, 3}, {21}, {}},
        {"jpeg 4: alpha offset, deblocking", ST_DEFINEBITSJPEG4, {22, 0, 2, 0, 0, 0, 0, 1, 0xFF, 0xD8, 9, 9}, {22}, {}},
        {"binary data", ST_DEFINEBINARYDATA, {23, 0, 0, 0, 0, 0, 'x', 'y'}, {23}, {}},
        {"scaling grid of a sprite", ST_DEFINESCALINGGRID, Body([](Tag* t) {
             SetU16(t, 30);
             Box(t, 100);
         }),
         {}, {30}},
        {"font align zones", ST_DEFINEFONTALIGNZONES, {20, 0, 0x40, 2, 0, 0, 0, 0, 0, 0, 0, 0, 3}, {}, {20}},
        {"font name", ST_DEFINEFONTNAME, {20, 0, 'F', 0, 'c', 0}, {}, {20}},
        {"text settings", ST_CSMTEXTSETTINGS, {31, 0, 0x48, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, {31}},
        {"symbol classes: the main timeline's id 0 is no character", ST_SYMBOLCLASS, Body([](Tag* t) {
             SetU16(t, 2);
             SetU16(t, 0);
             Text(t, "Main");
             SetU16(t, 23);
             Text(t, "Data");
         }),
         {}, {23}},
        {"imports define the ids they list", ST_IMPORTASSETS2, Body([](Tag* t) {
             Text(t, "lib.swf");
             SetU8(t, 1);
             SetU8(t, 0);
             SetU16(t, 2);
             SetU16(t, 40);
             Text(t, "a");
             SetU16(t, 41);
             Text(t, "b");
         }),
         {40, 41}, {}},
        {"version 6 imports", ST_IMPORTASSETS, Body([](Tag* t) {
             Text(t, "lib.swf");
             SetU16(t, 1);
             SetU16(t, 42);
             Text(t, "c");
         }),
         {42}, {}},
        {"button 2 records with filters and blend mode", ST_DEFINEBUTTON2, Body([](Tag* t) {
             SetU16(t, 50);
             SetU8(t, 0);
             SetU16(t, 0);
             SetU8(t, 0x08 | 0x10 | 0x20);
             SetU16(t, 51);
             SetU16(t, 1);
             Identity(t);
             swf_SetCXForm(t, nullptr, true);
             SetU8(t, 2);  // filters: a blur and a convolution of 2 x 1
             SetU8(t, 1);
             SetBlock(t, nullptr, 9);
             SetU8(t, 5);
             SetU8(t, 2);
             SetU8(t, 1);
             SetBlock(t, nullptr, 13 + 8);
             SetU8(t, 3);  // blend mode
             SetU8(t, 0x08);
             SetU16(t, 52);
             SetU16(t, 2);
             Identity(t);
             swf_SetCXForm(t, nullptr, true);
             SetU8(t, 0);
         }),
         {50}, {51, 52}},
        // Kinds of versions 1 to 6 that keep ids, as a join meets them in
        // movies of any version.
        {"button: records without colour transforms", ST_DEFINEBUTTON, Body([](Tag* t) {
             SetU16(t, 60);
             SetU8(t, 0x08);
             SetU16(t, 61);
             SetU16(t, 1);
             Identity(t);
             SetU8(t, 0x01);
             SetU16(t, 63);
             SetU16(t, 2);
             Identity(t);
             SetU8(t, 0);  // end of records
             SetU8(t, 0);  // no actions
         }),
         {60}, {61, 63}},
        {"button colours", ST_DEFINEBUTTONCXFORM, {60, 0, 0x80, 0x0C, 0x84, 0x84}, {}, {60}},
        {"button sounds: two states of four", ST_DEFINEBUTTONSOUND, Body([](Tag* t) {
             SetU16(t, 60);
             SetU16(t, 62);
             SetU8(t, 0x04);  // a loop count
             SetU16(t, 2);
             SetU16(t, 0);  // no sound, no sound info
             SetU16(t, 64);
             SetU8(t, 0x08);  // an envelope of one point
             SetU8(t, 1);
             SetBlock(t, nullptr, 8);
             SetU16(t, 0);
         }),
         {}, {60, 62, 64}},
        {"font info", ST_DEFINEFONTINFO, {20, 0, 1, 'f', 0, 'a', 'b'}, {}, {20}},
        {"font info 2", ST_DEFINEFONTINFO2, {20, 0, 1, 'f', 0x01, 1, 'a', 0}, {}, {20}},
        {"edit text with a font", ST_DEFINEEDITTEXT, Body([](Tag* t) {
             SetU16(t, 70);
             Box(t, 100);
             SetU8(t, 0x01);  // has font
             SetU8(t, 0);
             SetU16(t, 20);
             SetU16(t, 240);
         }),
         {70}, {20}},
        {"text: a style record selecting a font, one glyph", ST_DEFINETEXT, Body([](Tag* t) {
             TextHead(t, 71);
             SetU8(t, 0x88);  // font
             SetU16(t, 20);
             SetU16(t, 240);
             SetU8(t, 1);
             SetBits(t, 1, 1);
             SetBits(t, 1, 1);
             swf_TagEndBitRun(t);
             SetU8(t, 0);
         }),
         {71}, {20}},
        // After a style record the glyph count always follows: 130 glyphs
        // are a count of 0x82, not a style record moving the pen.
        {"text 2: 130 glyphs in one record, then another font", ST_DEFINETEXT2, Body([](Tag* t) {
             TextHead(t, 72);
             SetU8(t, 0x8C);  // font and colour
             SetU16(t, 20);
             SetU32(t, 0xFF0000FF);
             SetU16(t, 240);
             SetU8(t, 130);
             for (int i = 0; i < 130; i++) {
                 SetBits(t, 1, 1);
                 SetBits(t, 1, 1);
             }
             swf_TagEndBitRun(t);
             SetU8(t, 0x88);
             SetU16(t, 21);
             SetU16(t, 240);
             SetU8(t, 0);  // a style record without glyphs
             SetU8(t, 0);
         }),
         {72}, {20, 21}},
        {"exports", ST_EXPORTASSETS, Body([](Tag* t) {
             SetU16(t, 2);
             SetU16(t, 23);
             Text(t, "Data");
             SetU16(t, 24);
             Text(t, "More");
         }),
         {}, {23, 24}},
        {"sound start", ST_STARTSOUND, {62, 0, 0}, {}, {62}, -1, 62},
        {"sound start by class: no id", ST_STARTSOUND2, {'S', 'n', 'd', 0, 0}, {}, {}},
        {"video stream", ST_DEFINEVIDEOSTREAM, {80, 0, 2, 0, 16, 0, 16, 0, 0, 2}, {80}, {}},
        {"video frame", ST_VIDEOFRAME, {80, 0, 0, 0, 0, 0, 0x84, 0}, {}, {80}},
        {"init actions of a sprite", ST_DOINITACTION, {92, 0, 0x07, 0}, {}, {92}},
        {"sprite placing a character", ST_DEFINESPRITE, Body([](Tag* t) {
             SetU16(t, 91);
             SetU16(t, 1);
             SetU16(t, uint16_t(ST_PLACEOBJECT2 << 6 | 5));
             SetU8(t, PF_CHAR);
             SetU16(t, 1);
             SetU16(t, 12);
             SetU16(t, uint16_t(ST_SHOWFRAME << 6));
             SetU16(t, 0);
         }),
         {91}, {12}},
        {"script block", ST_DOABC, {1, 0, 0, 0, 'm', 0, 0x10, 0, 0x2E, 0}, {}, {}},
        {"file attributes", ST_FILEATTRIBUTES, {0x08, 0, 0, 0}, {}, {}},
    };
    return cases;
}

std::vector<uint16_t> Defined(Tag* t) {
    std::vector<int> positions;
    swf_WalkDefinedIds(
        t, [](Tag*, int position, void* user) { static_cast<std::vector<int>*>(user)->push_back(position); },
        &positions);
    std::vector<uint16_t> ids;
    for (int p : positions) ids.push_back(U16At(t, size_t(p)));
    return ids;
}

std::vector<uint16_t> Referred(Tag* t) {
    std::vector<int> positions(size_t(swf_CountIdReferences(t)));
    swf_GetIdReferences(t, positions.data());
    std::vector<uint16_t> ids;
    for (int p : positions) ids.push_back(U16At(t, size_t(p)));
    return ids;
}

// The first case of a tag id.
const Case& CaseOf(uint16_t id) {
    for (const Case& c : Cases())
        if (c.id == id) return c;
    throw std::logic_error("no case");
}

TEST(LaterTags, FieldsAndReferences) {
    for (const Case& c : Cases()) {
        TagBox box(c.id, c.body);
        std::string err = StderrOf([&] {
            EXPECT_EQ(Defined(&box.t), c.defines) << c.what;
            EXPECT_EQ(Referred(&box.t), c.refers) << c.what;
            EXPECT_EQ(swf_ReadDepth(&box.t), c.depth) << c.what;
            EXPECT_EQ(swf_ReadPlacedId(&box.t), c.placed) << c.what;
        });
        EXPECT_EQ(err, "") << c.what;
        // The read cursor stays where the caller left it.
        EXPECT_EQ(GetTagPos(&box.t), 0u) << c.what;
    }
}

TEST(LaterTags, PlaceObject3NameAndDepthWrite) {
    TagBox named(ST_PLACEOBJECT3, CaseOf(ST_PLACEOBJECT3).body);
    ASSERT_NE(swf_FindPlacementName(&named.t), nullptr);
    EXPECT_STREQ(swf_FindPlacementName(&named.t), "n");
    ASSERT_EQ(swf_WriteDepth(&named.t, 0x0102), 0);
    EXPECT_EQ(named.t.data[2], 0x02);
    EXPECT_EQ(named.t.data[3], 0x01);
    EXPECT_EQ(swf_ReadPlacedId(&named.t), 12);  // the character stays

    // The placement reader steps over the class name.
    Placement p;
    swf_ReadPlacement(&named.t, &p);
    EXPECT_EQ(p.depth, 0x0102);
    EXPECT_EQ(p.id, 12);
    EXPECT_STREQ(p.name, "n");
    swf_ReleasePlacement(&p);

    // A class name without its zero names no character.
    TagBox cut(ST_PLACEOBJECT3, {PF_CHAR, PF3_CLASSNAME, 1, 0, 'B', 'a'});
    EXPECT_EQ(swf_ReadPlacedId(&cut.t), 0);
    EXPECT_EQ(swf_FindPlacementName(&cut.t), nullptr);
}

TEST(LaterTags, ShapeFourBounds) {
    TagBox shape(ST_DEFINESHAPE4, CaseOf(ST_DEFINESHAPE4).body);
    Rect r = swf_ReadDefinedBounds(&shape.t);
    EXPECT_EQ(r.xmax, 200);
    ASSERT_EQ(swf_WriteDefinedBounds(&shape.t, 0, 0, 4000, 4000), 0);
    EXPECT_EQ(swf_ReadDefinedBounds(&shape.t).xmax, 4000);
    EXPECT_EQ(Referred(&shape.t), (std::vector<uint16_t>{7, 8}));  // the edge bounds and styles stay
    TagBox morph(ST_DEFINEMORPHSHAPE2, CaseOf(ST_DEFINEMORPHSHAPE2).body);
    EXPECT_EQ(swf_ReadDefinedBounds(&morph.t).xmax, 200);  // start and end bounds, not the edge bounds
}

// A movie with a definition for every id a case refers to (each its own
// bitmap, so none is shared), then the case's tag, then END.
struct CaseMovie {
    Movie m{};
    Tag* last = nullptr;
    Tag* subject = nullptr;
    std::vector<uint16_t> dependencies;
    explicit CaseMovie(const Case& c) {
        m.fileVersion = 10;
        m.movieSize = Rect{0, 0, 2000, 2000};
        for (uint16_t id : c.refers) {
            if (std::find(dependencies.begin(), dependencies.end(), id) != dependencies.end()) continue;
            dependencies.push_back(id);
            Tag* t = Add(ST_DEFINEBITS);
            SetU16(t, id);
            SetU32(t, 0xAB000000u | id);
        }
        subject = Add(c.id);
        SetBlock(subject, c.body.data(), int(c.body.size()));
    }
    ~CaseMovie() { swf_FreeTags(&m); }
    Tag* Add(uint16_t id) {
        last = swf_AddTag(last, id);
        if (!m.firstTag) m.firstTag = last;
        return last;
    }
};

TEST(LaterTags, RelocationMovesWhatEachDefinesAndRefersTo) {
    for (const Case& c : Cases()) {
        CaseMovie mv(c);
        // Ids 1 to 99 taken: every id moves, in list order, to 100 and up.
        std::vector<uint8_t> taken(65536);
        for (int id = 1; id < 100; id++) taken[size_t(id)] = 1;
        std::map<uint16_t, uint16_t> moved;
        uint16_t next = 100;
        for (uint16_t id : mv.dependencies) moved[id] = next++;
        for (uint16_t id : c.defines) moved[id] = next++;
        ASSERT_EQ(swf_Relocate(&mv.m, taken.data()), 0) << c.what;
        std::vector<uint16_t> defines, refers;
        for (uint16_t id : c.defines) defines.push_back(moved[id]);
        for (uint16_t id : c.refers) refers.push_back(moved.count(id) ? moved[id] : id);
        EXPECT_EQ(Defined(mv.subject), defines) << c.what;
        EXPECT_EQ(Referred(mv.subject), refers) << c.what;
        EXPECT_EQ(mv.subject->length, c.body.size()) << c.what;
    }
}

TEST(LaterTags, SharingMergesEqualDefinitionsOfEveryShareableKind) {
    for (const Case& c : Cases()) {
        if (!(swf_TagIdProperties(c.id) & TAGPROP_SHAREABLE)) continue;
        CaseMovie mv(c);
        // The same definition again under another id, and a placement of it.
        Tag* again = mv.Add(c.id);
        SetBlock(again, c.body.data(), int(c.body.size()));
        swf_WriteDefinedId(again, 90);
        Tag* place = mv.Add(ST_PLACEOBJECT2);
        swf_PlaceCharacter(place, 90, 1, nullptr, nullptr, nullptr);
        mv.Add(ST_END);
        ASSERT_EQ(swf_ShareDefinitions(&mv.m), 1) << c.what;
        EXPECT_EQ(swf_ReadPlacedId(place), c.defines[0]) << c.what;
    }
    // A video stream's frames are tags of their own: equal streams stay two.
    Case video{"video", ST_DEFINEVIDEOSTREAM, {1, 0, 2, 0, 16, 0, 16, 0, 0, 2}, {1}, {}};
    CaseMovie mv(video);
    Tag* again = mv.Add(ST_DEFINEVIDEOSTREAM);
    SetBlock(again, video.body.data(), int(video.body.size()));
    swf_WriteDefinedId(again, 2);
    mv.Add(ST_END);
    EXPECT_EQ(swf_ShareDefinitions(&mv.m), 0);

    // Nor do two characters bound to different classes.
    const Case& data = CaseOf(ST_DEFINEBINARYDATA);  // id 23
    CaseMovie bound(data);
    Tag* twin = bound.Add(ST_DEFINEBINARYDATA);
    SetBlock(twin, data.body.data(), int(data.body.size()));
    swf_WriteDefinedId(twin, 24);
    SetBlock(bound.Add(ST_SYMBOLCLASS), Bytes{2, 0, 23, 0, 'A', 0, 24, 0, 'B', 0}.data(), 10);
    bound.Add(ST_END);
    EXPECT_EQ(swf_ShareDefinitions(&bound.m), 0);
}

void WriteMovieFile(Movie& m, const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_GT(swf_WriteMovie(fd, &m), 0);
    close(fd);
}

testutil::RunResult CheckRefs(const testutil::ScratchDir& dir, const std::string& path) {
    return testutil::Run("/usr/bin/python3 " CHECK_REFS_PY " " + path, dir);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Each case's movie joined with itself by scanreel: every id of the second
// copy moves, and the independent parser finds each id defined once and
// every reference defined before it; sharing the joined movie then folds the
// copy's shareable definitions into the first's. Bytecode in both copies, a
// class bound to the second's main timeline and export names in both are
// refused, with no output.
TEST(LaterTags, EveryKindJoinsWithItselfAndSharesThroughScanreel) {
    testutil::ScratchDir dir;
    const std::string movie = dir / "case.swf", joined = dir / "joined.swf", shared = dir / "shared.swf";
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        CaseMovie mv(c);
        mv.Add(ST_SHOWFRAME);
        mv.Add(ST_END);
        WriteMovieFile(mv.m, movie);
        unlink(joined.c_str());
        testutil::RunResult r =
            testutil::Run(std::string(SCANREEL_BIN) + " " + movie + " -J " + movie + " -o " + joined, dir);
        if (c.id == ST_DOABC || c.id == ST_SYMBOLCLASS || c.id == ST_EXPORTASSETS) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("Couldn't join " + movie + ": "), std::string::npos) << r.err;
            EXPECT_FALSE(Exists(joined));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        testutil::RunResult refs = CheckRefs(dir, joined);
        EXPECT_EQ(refs.status, 0) << refs.out << refs.err;

        r = testutil::Run(std::string(SCANREEL_BIN) + " " + movie + " -J " + movie + " -s -o " + shared, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        refs = CheckRefs(dir, shared);
        EXPECT_EQ(refs.status, 0) << refs.out << refs.err;
        // The copy of a shareable definition goes; other kinds stay twice.
        r = testutil::Run(std::string(SCANREEL_BIN) + " " + shared, dir);
        std::istringstream listing(r.out);
        int copies = 0;
        for (std::string line; std::getline(listing, line);) {
            std::istringstream fields(line);
            std::string number, offset, name;
            fields >> number >> offset >> name;
            copies += name == swf_TagIdKnownName(c.id);
        }
        // B's FILEATTRIBUTES goes: the first movie's stands at the head.
        EXPECT_EQ(copies, swf_TagIdProperties(c.id) & TAGPROP_SHAREABLE || c.id == ST_FILEATTRIBUTES ? 1 : 2) << r.out;
    }
}

// Two movies of version 8 shapes and placements joined, then read by the
// independent parser: every reference names a character defined before it.
TEST(LaterTags, JoinedMovieReadsBackWithTheIndependentParser) {
    auto build = [](Movie& m, uint8_t shade) {
        m.fileVersion = 8;
        m.movieSize = Rect{0, 0, 4000, 4000};
        m.frameRate = 12 << 8;
        Tag* t = m.firstTag = swf_AddTag(nullptr, ST_SETBACKGROUNDCOLOR);
        Rgba white{255, 255, 255, 255};
        swf_SetRGB(t, &white);
        for (uint16_t id : {7, 8}) {
            t = swf_AddTag(t, ST_DEFINEBITSLOSSLESS);
            SetU16(t, id);
            const Rgba pixel{255, shade, uint8_t(id), 0};
            swf_WriteLosslessPixels(t, 1, 1, &pixel, BMF_32BIT);
        }
        const Bytes& shape = CaseOf(ST_DEFINESHAPE4).body;
        t = swf_AddTag(t, ST_DEFINESHAPE4);
        SetBlock(t, shape.data(), int(shape.size()));
        t = swf_AddTag(t, ST_PLACEOBJECT3);
        SetBlock(t, Bytes{PF_CHAR, 0, 1, 0, 1, 0}.data(), 6);
        t = swf_AddTag(t, ST_SHOWFRAME);
        swf_AddTag(t, ST_END);
    };
    Movie a{}, b{};
    build(a, 1);
    build(b, 2);
    Tag* joined = swf_CombineTagLists(a.firstTag, b.firstTag);
    ASSERT_EQ(joined, a.firstTag);
    b.firstTag = nullptr;
    std::vector<std::pair<uint16_t, int>> placements;
    for (Tag* t = a.firstTag; t; t = t->next)
        if (t->id == ST_PLACEOBJECT3) placements.push_back({swf_ReadPlacedId(t), swf_ReadDepth(t)});
    // The second movie's ids past the first's (7, 8, 1), its depth above
    // the first's: depth + highest in use + 1.
    EXPECT_EQ(placements, (std::vector<std::pair<uint16_t, int>>{{1, 1}, {4, 3}}));

    testutil::ScratchDir dir;
    const std::string path = dir / "joined.swf";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_GT(swf_WriteMovie(fd, &a), 0);
    close(fd);
    swf_FreeTags(&a);
    testutil::RunResult r = testutil::Run("/usr/bin/python3 " CHECK_REFS_PY " " + path, dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("DefineShape4 id=4 refs=[2, 3]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PlaceObject3 id=None refs=[4] depth=3"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// A list of tags given by id and body, ending with END.
struct TagList {
    Movie m{};
    TagList(std::initializer_list<std::pair<uint16_t, Bytes>> tags) {
        m.fileVersion = 10;
        m.movieSize = Rect{0, 0, 2000, 2000};
        Tag* last = nullptr;
        for (const auto& [id, body] : tags) {
            last = swf_AddTag(last, id);
            if (!m.firstTag) m.firstTag = last;
            SetBlock(last, body.data(), int(body.size()));
        }
        last = swf_AddTag(last, ST_END);
        if (!m.firstTag) m.firstTag = last;
    }
    ~TagList() { swf_FreeTags(&m); }
    std::vector<std::pair<uint16_t, Bytes>> Tags() const {
        std::vector<std::pair<uint16_t, Bytes>> tags;
        for (Tag* t = m.firstTag; t; t = t->next) tags.push_back({t->id, Bytes(t->data, t->data + t->length)});
        return tags;
    }
};

const Bytes kData{1, 0, 0, 0, 0, 0};  // DEFINEBINARYDATA of id 1
const Bytes kScript{1, 0, 0, 0, 'm', 0, 0x10, 0, 0x2E, 0};
const Bytes kAs3{0x08, 0, 0, 0}, kAs2{0, 0, 0, 0};
Bytes Bind(uint16_t id, const char* name) {
    Bytes b{1, 0, uint8_t(id), uint8_t(id >> 8)};
    b.insert(b.end(), name, name + strlen(name) + 1);
    return b;
}

}  // namespace

// What cannot be renumbered is refused with its reason, by the library and
// by scanreel (exit status 1, no output), both lists left as they were.
TEST(Join, RefusesWhatItCannotRenumber) {
    struct Refusal {
        const char* what;
        TagList a, b;
        int code;
        const char* reason;
    };
    Refusal cases[] = {
        {"a class bound to the second's main timeline", {{ST_FILEATTRIBUTES, kAs3}},
         {{ST_FILEATTRIBUTES, kAs3}, {ST_DOABC, kScript}, {ST_SYMBOLCLASS, Bind(0, "Main")}}, SWF_JOIN_ETIMELINECLASS,
         "its main timeline is bound to an ActionScript 3 class, which cannot move into another movie's timeline"},
        {"bytecode in both", {{ST_FILEATTRIBUTES, kAs3}, {ST_DOABC, kScript}}, {{ST_DOABC, kScript}},
         SWF_JOIN_EBYTECODE, "both movies hold ActionScript 3 bytecode, whose class names cannot be renamed apart"},
        {"bytecode for a first movie that runs none", {{ST_FILEATTRIBUTES, kAs2}, {ST_DEFINEBINARYDATA, kData}},
         {{ST_DOABC, kScript}}, SWF_JOIN_ENOTAS3,
         "its ActionScript 3 bytecode would not run in the first movie, which is no ActionScript 3 movie"},
        {"one class name in both", {{ST_DEFINEBINARYDATA, kData}, {ST_SYMBOLCLASS, Bind(1, "Data")}},
         {{ST_DEFINEBINARYDATA, kData}, {ST_SYMBOLCLASS, Bind(1, "Data")}}, SWF_JOIN_ECLASSNAME,
         "both movies bind a character to the same ActionScript 3 class name, which cannot be renamed"},
        {"one export name in both", {{ST_DEFINEBINARYDATA, kData}, {ST_EXPORTASSETS, Bind(1, "clip")}},
         {{ST_DEFINEBINARYDATA, kData}, {ST_EXPORTASSETS, Bind(1, "clip")}}, SWF_JOIN_EEXPORTNAME,
         "both movies export a character under the same name, which cannot be renamed"},
        {"depths that would pass the last one", {{ST_DEFINEBINARYDATA, kData}, {ST_PLACEOBJECT2, {0x02, 0xFF, 0xFF, 1, 0}}},
         {{ST_DEFINEBINARYDATA, kData}, {ST_PLACEOBJECT2, {0x02, 0x01, 0x00, 1, 0}}}, SWF_JOIN_EDEPTHS,
         "its depths moved above the first movie's would pass the last depth (65535)"},
        {"a reference to an id never defined", {{ST_DEFINEBINARYDATA, kData}},
         {{ST_PLACEOBJECT, {5, 0, 1, 0, 0}}}, SWF_JOIN_EUNDEFINED, "it refers to characters it does not define"},
    };
    testutil::ScratchDir dir;
    const std::string first = dir / "a.swf", second = dir / "b.swf", out = dir / "out.swf";
    for (Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        WriteMovieFile(c.a.m, first);
        WriteMovieFile(c.b.m, second);
        const auto a = c.a.Tags(), b = c.b.Tags();
        Tag* joined = c.a.m.firstTag;
        StderrOf([&] { EXPECT_EQ(swf_JoinTagLists(c.a.m.firstTag, c.b.m.firstTag, &joined), c.code); });
        EXPECT_EQ(joined, nullptr);
        EXPECT_EQ(c.a.Tags(), a);
        EXPECT_EQ(c.b.Tags(), b);

        testutil::RunResult r =
            testutil::Run(std::string(SCANREEL_BIN) + " " + first + " -J " + second + " -o " + out, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("scanreel: Couldn't join " + second + ": " + c.reason + "\n"), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(out));
    }
}

// Bytecode joins a movie that runs it when no class name is bound twice:
// its class binding (and its export, under a name of its own) follows its
// renumbered character, and one FILEATTRIBUTES (the first movie's) heads the
// joined movie.
TEST(Join, BytecodeJoinsAnActionScript3MovieWithoutItsOwn) {
    TagList a{{ST_FILEATTRIBUTES, kAs3}, {ST_DEFINEBINARYDATA, kData}, {ST_SYMBOLCLASS, Bind(1, "A")}};
    TagList b{{ST_FILEATTRIBUTES, kAs3}, {ST_DEFINEBINARYDATA, kData}, {ST_DOABC, kScript},
              {ST_SYMBOLCLASS, Bind(1, "B")}, {ST_EXPORTASSETS, Bind(1, "b")}};
    Tag* joined = nullptr;
    ASSERT_EQ(swf_JoinTagLists(a.m.firstTag, b.m.firstTag, &joined), 0);
    ASSERT_EQ(joined, a.m.firstTag);
    b.m.firstTag = nullptr;
    std::vector<uint16_t> ids;
    std::vector<Bytes> bindings;
    for (Tag* t = joined; t; t = t->next) {
        ids.push_back(t->id);
        if (t->id == ST_SYMBOLCLASS || t->id == ST_EXPORTASSETS) bindings.push_back(Bytes(t->data, t->data + t->length));
    }
    EXPECT_EQ(ids, (std::vector<uint16_t>{ST_FILEATTRIBUTES, ST_DEFINEBINARYDATA, ST_SYMBOLCLASS, ST_DEFINEBINARYDATA,
                                          ST_DOABC, ST_SYMBOLCLASS, ST_EXPORTASSETS, ST_END}));
    EXPECT_EQ(bindings, (std::vector<Bytes>{Bind(1, "A"), Bind(2, "B"), Bind(2, "b")}));
}

// Ids run from 1 to 65535: a second movie that needs one more is refused
// whole, one that fits takes the last id.
TEST(Join, IdsBeyond65535AreRefused) {
    Movie full{};
    full.fileVersion = 10;
    full.movieSize = Rect{0, 0, 2000, 2000};
    Tag* last = nullptr;
    for (uint32_t id = 1; id <= 65534; id++) {
        last = swf_AddTag(last, ST_DEFINEBINARYDATA);
        if (!full.firstTag) full.firstTag = last;
        SetU16(last, uint16_t(id));
        SetU32(last, 0);
    }
    swf_AddTag(last, ST_END);
    testutil::ScratchDir dir;
    const std::string first = dir / "full.swf", one = dir / "one.swf", two = dir / "two.swf", out = dir / "out.swf";
    WriteMovieFile(full, first);
    TagList oneDefinition{{ST_DEFINEBINARYDATA, kData}};
    TagList twoDefinitions{{ST_DEFINEBINARYDATA, kData}, {ST_DEFINEBINARYDATA, {2, 0, 0, 0, 0, 0}}};
    WriteMovieFile(oneDefinition.m, one);
    WriteMovieFile(twoDefinitions.m, two);

    // The relocation alone: nothing changes when the ids run out.
    std::vector<uint8_t> taken(65536, 1);
    taken[0] = 0;
    taken[65535] = 0;
    EXPECT_EQ(swf_Relocate(&twoDefinitions.m, taken.data()), SWF_ELIMIT);
    EXPECT_EQ(taken[65535], 0);
    EXPECT_EQ(U16At(twoDefinitions.m.firstTag, 0), 1);

    testutil::RunResult r = testutil::Run(std::string(SCANREEL_BIN) + " " + first + " -J " + two + " -o " + out, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "scanreel: Couldn't join " + two +
                         ": the two movies define more characters than there are ids (65535)\n");
    EXPECT_FALSE(Exists(out));

    r = testutil::Run(std::string(SCANREEL_BIN) + " " + first + " -J " + one + " -o " + out, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    r = testutil::Run(std::string(SCANREEL_BIN) + " " + out, dir);
    EXPECT_NE(r.out.find("defines 65535"), std::string::npos);
    swf_FreeTags(&full);
}

// Movies ffmpeg writes (a video stream of id 0, its frames and placements)
// joined: the second's stream takes a fresh id and its own frames, which
// ffmpeg decodes from the joined movie as a second stream, picture for
// picture.
TEST(Join, TwoMoviesOfAnotherGeneratorKeepTheirVideoStreamsApart) {
    testutil::ScratchDir dir;
    const std::string a = dir / "a.swf", b = dir / "b.swf", joined = dir / "ab.swf";
    auto make = [&](const std::string& path, const char* seconds, const char* filter) {
        testutil::RunResult r = testutil::Run(
            std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=5 -t ") + seconds + " -vf " +
                filter + " -c:v flv1 " + path,
            dir);
        ASSERT_EQ(r.status, 0) << r.err;
    };
    make(a, "1", "null");
    make(b, "0.6", "negate");
    // Per stream, the pictures' checksums in order.
    auto pictures = [&](const std::string& path) {
        testutil::RunResult r = testutil::Run("ffmpeg -nostdin -v error -i " + path + " -map 0 -f framemd5 -", dir);
        EXPECT_EQ(r.status, 0) << r.err;
        std::map<int, std::vector<std::string>> streams;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line[0] == '#') continue;
            streams[std::stoi(line)].push_back(line.substr(line.rfind(' ') + 1));
        }
        return streams;
    };
    testutil::RunResult r = testutil::Run(std::string(SCANREEL_BIN) + " " + a + " -J " + b + " -o " + joined, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    testutil::RunResult refs = CheckRefs(dir, joined);
    EXPECT_EQ(refs.status, 0) << refs.out << refs.err;
    auto first = pictures(a), second = pictures(b), both = pictures(joined);
    ASSERT_EQ(first[0].size(), 5u);
    ASSERT_EQ(second[0].size(), 3u);
    EXPECT_EQ(both[0], first[0]);
    EXPECT_EQ(both[1], second[0]);
}
