// The movie reader against the library's writer, an independent parser and
// hostile files; sprite folding; the text dumps.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "growmem.h"
#include "jpegfiles.h"
#include <tagwright/mem.h>
#include <tagwright/movie_dump.h>
#include <tagwright/movie_read.h>
#include <tagwright/movie_write.h>
#include <tagwright/result.h>
#include "movieholder.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using testutil::AddTag;
using testutil::ExpectSameTags;
using testutil::OwnedMovie;
using testutil::ScratchDir;

// Its short tag header is 16 << 6 | length, so two data bytes give 0x0402, stored as 02 04. The
// long form is 0x043F, stored as 3F 04 and followed by four length bytes.
constexpr uint16_t kUnnamed = 16;  // an id without a name (and without a parser in yaswfp)

// Gives null for a movie without tags, so callers that follow the result need at least one tag in
// the list.
Tag* Last(const Movie& m) {
    Tag* t = m.firstTag;
    while (t && t->next) t = t->next;
    return t;
}

// A converter-like movie with a long tag (above 64 KiB) and an unfolded
// sprite of two frames whose stored frame count is 7.
void BuildMovie(Movie& m, int version) {
    m.fileVersion = uint8_t(version);
    m.movieSize = Rect{0, 0, 2000, 1600};
    m.frameRate = 12 << 8 | 128;
    Tag* t = AddTag(m, nullptr, ST_SETBACKGROUNDCOLOR, {1, 2, 3});
    Bytes big(70000);
    for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t(i * 7 + i / 300);
    t = AddTag(m, t, kUnnamed, big);
    t = AddTag(m, t, ST_DEFINESPRITE, {5, 0, 7, 0});
    t = AddTag(m, t, ST_PLACEOBJECT2, {2, 1, 0, 3, 0});
    t = AddTag(m, t, ST_SHOWFRAME);
    t = AddTag(m, t, ST_SHOWFRAME);
    t = AddTag(m, t, ST_END);
    t = AddTag(m, t, ST_PLACEOBJECT2, {2, 1, 0, 5, 0});
    t = AddTag(m, t, ST_SHOWFRAME);
    AddTag(m, t, ST_END);
}

Bytes Write(Movie& m, bool compressed) { return testutil::WriteToMemory(m, compressed); }
constexpr auto Read = testutil::ReadFromMemory;

// Lists the flat chain in order. Unfolded sprite content appears among the movie's own tags, while
// the content of a folded sprite does not appear because it is inside that sprite's data.
std::vector<int> Ids(const Movie& m) {
    std::vector<int> ids;
    for (Tag* t = m.firstTag; t; t = t->next) ids.push_back(t->id);
    return ids;
}

// What a file written from m holds: the generator tag the writer puts
// before the list, then the list.
std::vector<int> WrittenIds(const Movie& m) {
    std::vector<int> ids = Ids(m);
    ids.insert(ids.begin(), ST_GENMARK);
    return ids;
}

// Low byte first, as the file format wants it. Bits above the sixteenth are dropped, so a tag id
// has to stay below 1024 to survive the shift by 6.
void AppendU16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void AppendU32(Bytes& b, uint32_t v) {
    AppendU16(b, v & 0xFFFF);
    AppendU16(b, v >> 16);
}

// A plain file header with a 1-bit rectangle (one byte), rate and count.
Bytes Header(uint32_t fileSize, char signature = 'F') {
    // Thirteen bytes in all: three of signature, one of version, four of file size, one of
    // rectangle, two of rate and two of frame count. Tests that place bytes by offset count on
    // this length.
    Bytes b = {uint8_t(signature), 'W', 'S', 6};
    AppendU32(b, fileSize);
    // The top five bits give the width of the four coordinates. Zero means that they take no bits,
    // so the rectangle ends within this byte.
    b.push_back(0);
    AppendU16(b, 12 << 8);
    AppendU16(b, 1);
    return b;
}

// The low six bits of the header hold the length, and 63 there announces a 32-bit length instead.
// Data of 63 bytes or more therefore has to use the long form; `longForm` forces it on shorter
// data, which is equally valid in a file.
void AppendTag(Bytes& b, unsigned id, const Bytes& data, bool longForm = false) {
    if (longForm || data.size() >= 63) {
        AppendU16(b, id << 6 | 63);
        AppendU32(b, uint32_t(data.size()));
    } else {
        AppendU16(b, id << 6 | unsigned(data.size()));
    }
    b.insert(b.end(), data.begin(), data.end());
}

// Makes a zlib stream of the body followed by `zeros` zero bytes. The zeros are fed from one 1 MiB
// block, so a huge inflated size costs little memory here. The eight plain bytes of a file header
// are not part of the result.
Bytes Deflate(const Bytes& plainBody, size_t zeros = 0) {
    z_stream z{};
    deflateInit(&z, 1);
    Bytes out, chunk(1 << 20);
    auto run = [&](const uint8_t* in, size_t n, int flush) {
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = uInt(n);
        int ret;
        // Without a flush it is enough that the input is used up, as zlib may keep output back for
        // a later call. Finishing has no input to watch and must go on until zlib reports the end
        // of the stream.
        do {
            z.next_out = chunk.data();
            z.avail_out = uInt(chunk.size());
            ret = deflate(&z, flush);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        } while (z.avail_in || (flush == Z_FINISH && ret != Z_STREAM_END));
    };
    run(plainBody.data(), plainBody.size(), Z_NO_FLUSH);
    Bytes zero(1 << 20);
    // The step subtracts the same amount as the body feeds, the smaller of 1 MiB and the
    // remainder, so the unsigned counter reaches exactly zero and cannot wrap.
    for (; zeros; zeros -= zero.size() < zeros ? zero.size() : zeros)
        run(zero.data(), zero.size() < zeros ? zero.size() : zeros, Z_NO_FLUSH);
    run(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// ---- round trip ------------------------------------------------------------

TEST(ReadSWF, GivesBackWhatTheWriterWroteAndWritesTheSameBytes) {
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        OwnedMovie built;
        BuildMovie(built.m, compressed ? 6 : 4);
        Bytes file = Write(built.m, compressed);
        OwnedMovie read;
        int result = Read(file, read.m);
        EXPECT_EQ(result, compressed ? int(built.m.fileSize) - 8 : int(file.size()));
        EXPECT_EQ(read.m.fileVersion, built.m.fileVersion);
        EXPECT_EQ(read.m.compressed, compressed ? 1 : 0);
        EXPECT_EQ(read.m.fileSize, built.m.fileSize);
        EXPECT_EQ(std::memcmp(&read.m.movieSize, &built.m.movieSize, sizeof(Rect)), 0);
        EXPECT_EQ(read.m.frameRate, built.m.frameRate);
        EXPECT_EQ(read.m.frameCount, built.m.frameCount);
        // The generator tag the writer put before the list, then the list.
        ASSERT_EQ(read.m.firstTag->id, ST_GENMARK);
        EXPECT_EQ(read.m.firstTag->prev, nullptr);
        Movie afterMark{};
        afterMark.firstTag = read.m.firstTag->next;
        ExpectSameTags(built.m, afterMark);
        EXPECT_EQ(Write(read.m, compressed), file);
    }
}

TEST(ReadSWF, SpriteComesUnfoldedAndFoldsBackToItsFileData) {
    OwnedMovie built;
    BuildMovie(built.m, 4);
    Bytes file = Write(built.m, false);
    OwnedMovie read;
    Read(file, read.m);
    Tag* sprite = read.m.firstTag;
    while (sprite->id != ST_DEFINESPRITE) sprite = sprite->next;
    EXPECT_EQ(sprite->length, 4u);
    std::vector<int> content;
    for (Tag* t = sprite->next; t && content.size() < 4; t = t->next) content.push_back(t->id);
    EXPECT_EQ(content, (std::vector<int>{ST_PLACEOBJECT2, ST_SHOWFRAME, ST_SHOWFRAME, ST_END}));

    swf_FoldSprite(sprite);
    // The sprite's bytes in the file, with the frame count it stated (7,
    // though it holds two SHOWFRAMEs): a sprite built here is counted.
    Bytes expected = {5, 0, 7, 0, 0x85, 0x06, 2, 1, 0, 3, 0, 0x40, 0, 0x40, 0, 0, 0};
    ASSERT_EQ(sprite->length, expected.size());
    EXPECT_EQ(Bytes(sprite->data, sprite->data + sprite->length), expected);
    EXPECT_EQ(sprite->next->id, ST_PLACEOBJECT2);
    EXPECT_EQ(sprite->next->next->id, ST_SHOWFRAME);
    EXPECT_EQ(sprite->next->next->next->id, ST_END);
    EXPECT_EQ(sprite->next->next->next->next, nullptr);

    swf_UnfoldSprite(sprite);
    EXPECT_EQ(Bytes(sprite->data, sprite->data + sprite->length), (Bytes{5, 0, 7, 0}));
    EXPECT_EQ(Ids(read.m), WrittenIds(built.m));
}

// Unfolded content inside folded content: folding innermost first gives a
// file whose sprites nest properly, and reading it flattens it again.
void BuildNested(Movie& m) {
    m.fileVersion = 6;
    m.movieSize = Rect{0, 0, 400, 400};
    Tag* t = AddTag(m, nullptr, ST_SETBACKGROUNDCOLOR, {0, 0, 0});
    t = AddTag(m, t, ST_DEFINESPRITE, {1, 0, 0, 0});
    t = AddTag(m, t, ST_DEFINESPRITE, {2, 0, 0, 0});
    t = AddTag(m, t, ST_SHOWFRAME);
    t = AddTag(m, t, ST_SHOWFRAME);
    t = AddTag(m, t, ST_END);
    t = AddTag(m, t, ST_PLACEOBJECT2, {2, 1, 0, 2, 0});
    t = AddTag(m, t, ST_SHOWFRAME);
    t = AddTag(m, t, ST_END);
    t = AddTag(m, t, ST_SHOWFRAME);
    AddTag(m, t, ST_END);
}

TEST(FoldAll, FoldsInnerSpritesIntoTheirOwnDataFirst) {
    OwnedMovie flat;
    BuildNested(flat.m);
    std::vector<int> flatIds = Ids(flat.m);
    swf_FoldAll(&flat.m);
    EXPECT_EQ(Ids(flat.m), (std::vector<int>{ST_SETBACKGROUNDCOLOR, ST_DEFINESPRITE, ST_SHOWFRAME, ST_END}));
    Tag* outer = flat.m.firstTag->next;
    // Offsets in the outer data: 0 is its id, 2 its frame count, 4 the inner tag's header, 6 the
    // inner id and 8 the inner frame count. They hold because the inner data is ten bytes long and
    // so has a two-byte header.
    EXPECT_EQ(outer->data[2], 1);  // the outer sprite's own frame only
    EXPECT_EQ(outer->data[6], 2);  // inner id, the inner sprite's two frames
    EXPECT_EQ(outer->data[8], 2);

    OwnedMovie read;
    Read(Write(flat.m, false), read.m);
    std::vector<int> readIds = Ids(read.m);
    readIds.erase(readIds.begin());  // the generator tag
    EXPECT_EQ(readIds, flatIds);

    swf_FreeTags(&flat.m);
    // The destructor of `flat` frees whatever the movie still points to, so the pointer has to be
    // cleared after the tags are freed by hand.
    flat.m.firstTag = nullptr;
    Movie* copy = swf_CopyMovie(&read.m);
    swf_UnfoldAll(copy);  // nothing folded: unchanged
    ExpectSameTags(read.m, *copy);
    swf_FoldAll(copy);
    swf_UnfoldAll(copy);
    ExpectSameTags(read.m, *copy);
    // A copied movie is a separate allocation: first its tags are freed, then the struct itself.
    swf_FreeTags(copy);
    swf_Free(copy);
}

// A movie as other tools write it: a stage rectangle in more bits than its
// values need, header and sprite frame counts that are not the SHOWFRAME
// counts, a file length stated wrong, long headers on short tags, a short
// one on a lossless bitmap, a sprite without its END and one with bytes
// after it. Read and written back as read, folded or not, it keeps its bytes.
TEST(ReadSWF, MovieWrittenBackAsReadKeepsItsBytes) {
    Bytes file = {'F', 'W', 'S', 10};
    AppendU32(file, 999);
    Tag stage{};
    const Rect r{-40, -20, 8000, 6000};
    swf_SetRectWidth(&stage, &r, 20);
    stage.data[stage.length - 1] |= 0x05;  // 85 bits: 3 bits of pad, not all zero
    file.insert(file.end(), stage.data, stage.data + stage.length);
    swf_ClearTag(&stage);
    AppendU16(file, 0x0080);  // half a frame per second
    AppendU16(file, 9);
    AppendTag(file, ST_SETBACKGROUNDCOLOR, {1, 2, 3}, true);
    AppendU16(file, ST_DEFINEBITSLOSSLESS << 6 | 7);
    file.insert(file.end(), {7, 0, 3, 1, 0, 1, 0});
    Bytes noEnd = {1, 0, 5, 0};
    AppendTag(noEnd, ST_SHOWFRAME, {});
    AppendTag(file, ST_DEFINESPRITE, noEnd);
    Bytes after = {2, 0, 1, 0};
    AppendTag(after, ST_SHOWFRAME, {}, true);
    AppendTag(after, ST_END, {});
    after.insert(after.end(), {0xAA, 0xBB, 0xCC});
    AppendTag(file, ST_DEFINESPRITE, after, true);
    AppendTag(file, ST_SHOWFRAME, {});
    AppendTag(file, ST_END, {});

    OwnedMovie m;
    CaptureStderr();
    EXPECT_EQ(Read(file, m.m), int(file.size()));
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(m.m.stageBits, 20);
    EXPECT_EQ(m.m.stagePad, 5);
    EXPECT_EQ(m.m.movieSize.xmin, -40);
    EXPECT_EQ(Ids(m.m), (std::vector<int>{ST_SETBACKGROUNDCOLOR, ST_DEFINEBITSLOSSLESS, ST_DEFINESPRITE, ST_SHOWFRAME,
                                          ST_END, ST_DEFINESPRITE, ST_SHOWFRAME, ST_END, ST_SHOWFRAME, ST_END}));
    m.m.form = SWF_MOVIEFORM_AS_READ;
    EXPECT_EQ(Write(m.m, false), file);
    swf_FoldAll(&m.m);
    EXPECT_EQ(Ids(m.m), (std::vector<int>{ST_SETBACKGROUNDCOLOR, ST_DEFINEBITSLOSSLESS, ST_DEFINESPRITE,
                                          ST_DEFINESPRITE, ST_SHOWFRAME, ST_END}));
    EXPECT_EQ(Write(m.m, false), file);

    // Without the flag the writer counts and stamps as for a movie made
    // here, still in the forms the file gave its tags.
    m.m.form = 0;
    const Bytes rewritten = Write(m.m, false);
    EXPECT_EQ(m.m.frameCount, 1);
    EXPECT_EQ(m.m.fileSize, rewritten.size());
    EXPECT_NE(rewritten, file);
    EXPECT_EQ(rewritten[8 + 10] & 7, 0) << "the stage's pad bits are zeros then";
    // As read again, but with a stage wider than the width read: pad bits
    // of the new width are zeros.
    m.m.form = SWF_MOVIEFORM_AS_READ;
    m.m.movieSize.xmax = 1 << 20;
    const Bytes wider = Write(m.m, false);
    EXPECT_EQ(wider[8] >> 3, 22);
    EXPECT_EQ(wider[8 + 11] & 7, 0);
}

// ---- the edges of the input ---------------------------------------------------

// The cut bytes, header included, stay as the tail of an END the file
// lacks, so that the movie written back keeps them.
TEST(ReadSWF, ShortReadWarnsAndKeepsTheCutBytes) {
    OwnedMovie built;
    BuildMovie(built.m, 4);
    Bytes file = Write(built.m, false);
    struct Case {
        size_t cut;  // bytes kept after the GENMARK and SETBACKGROUNDCOLOR tags
        const char* message;
    } cases[] = {
        {1, ""},                                                                 // inside a tag header
        {4, ""},                                                                 // inside a long length
        {6 + 1000, "tagwright: Warning: Short read (tagid 16). File truncated?\n"},  // inside its data
    };
    size_t before = 19 + 5 + 5;  // header, GENMARK, SETBACKGROUNDCOLOR
    ASSERT_EQ(file[before], 0x3F);  // the long header of the unnamed tag
    ASSERT_EQ(file[before + 1], kUnnamed >> 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        Bytes cut(file.begin(), file.begin() + long(before + c.cut));
        OwnedMovie read;
        CaptureStderr();
        EXPECT_EQ(Read(cut, read.m), int(cut.size()));
        EXPECT_EQ(GetCapturedStderr(), c.message);
        EXPECT_EQ(Ids(read.m), (std::vector<int>{ST_GENMARK, ST_SETBACKGROUNDCOLOR, ST_END}));
        const Tag* tail = Last(read.m);
        EXPECT_EQ(tail->form, SWF_TAGFORM_SUPPLIED | SWF_TAGFORM_TAIL);
        EXPECT_EQ(Bytes(tail->data, tail->data + tail->length), Bytes(cut.begin() + long(before), cut.end()));
        read.m.form = SWF_MOVIEFORM_AS_READ;
        EXPECT_EQ(Write(read.m, false), cut);
    }
}

TEST(ReadSWF, ReadsOnPastEnd) {
    OwnedMovie built;
    BuildMovie(built.m, 4);
    Bytes file = Write(built.m, false);
    // The size in the file header is left as it was, so the two added tags lie beyond it. For a
    // plain file the reader goes by the data and not by the stated size.
    AppendTag(file, ST_SHOWFRAME, {});
    AppendTag(file, kUnnamed, {9, 9}, true);
    OwnedMovie read;
    EXPECT_EQ(Read(file, read.m), int(file.size()));
    std::vector<int> ids = Ids(read.m);
    EXPECT_EQ(std::vector<int>(ids.end() - 3, ids.end()), (std::vector<int>{ST_END, ST_SHOWFRAME, kUnnamed}));
    EXPECT_EQ(Last(read.m)->length, 2u);
}

TEST(ReadSWF, RefusesWhatIsNotAMovie) {
    // In order: nothing at all, one byte less than the fixed header of eight, and a wrong first,
    // second and third signature letter. The explicit lengths keep the zero bytes, at which a
    // plain string literal would end.
    const std::string inputs[] = {
        "", std::string("FWS\6\0\0\0", 7), std::string("GWS\6\0\0\0\0\0", 10),
        std::string("FXS\6\0\0\0\0\0", 10), std::string("CWZ\6\0\0\0\0\0", 10)};
    for (const std::string& in : inputs) {
        OwnedMovie read;
        // A value set beforehand shows that the movie is cleared even when the file is refused, so
        // the caller finds no leftovers in it.
        read.m.fileVersion = 99;
        EXPECT_EQ(Read(Bytes(in.begin(), in.end()), read.m), -1) << in;
        EXPECT_EQ(read.m.fileVersion, 0);
    }
    Reader r;
    reader_init_zero(&r);
    EXPECT_EQ(ReadSWF(&r, nullptr), -1);
}

// ---- hostile input ------------------------------------------------------------------

// Delivers a fixed block and records the largest request.
struct WatchState {
    const Bytes* data;
    size_t at = 0, largest = 0;
};
// Takes the place of a reader's own read function. The request is recorded before it is limited to
// what is left, so `largest` shows what the caller asked for and not what it got. A return below
// `count` marks the end of the data.
int WatchRead(Reader* r, void* dest, int count) {
    auto* s = static_cast<WatchState*>(r->internal);
    if (size_t(count) > s->largest) s->largest = size_t(count);
    size_t n = std::min(size_t(count), s->data->size() - s->at);
    std::memcpy(dest, s->data->data() + s->at, n);
    s->at += n;
    return int(n);
}

TEST(ReadTag, BufferGrowsOnlyAsTheDataArrives) {
    Bytes claim;
    AppendTag(claim, kUnnamed, {}, true);
    claim[2] = claim[3] = claim[4] = claim[5] = 0xFF;  // 4 GiB - 1
    claim.resize(20, 0xAB);
    WatchState s{&claim};
    Reader r{};
    r.read = WatchRead;
    r.internal = &s;
    CaptureStderr();
    EXPECT_EQ(ReadTag(&r, nullptr), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "tagwright: Warning: Short read (tagid 16). File truncated?\n");
    // The buffer is sized by what it is asked to hold.
    EXPECT_LE(s.largest, 64u << 10);

    Bytes full;
    AppendTag(full, kUnnamed, Bytes(200000, 7));
    WatchState f{&full};
    r.internal = &f;
    Tag* t = ReadTag(&r, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->length, 200000u);
    EXPECT_EQ(t->capacity, 200000u);
    EXPECT_EQ(t->data[199999], 7);
    swf_DeleteTag(t);

    Bytes file = Header(0xFFFFFFFF);  // 11 bytes, then a tag claiming 4 GiB
    AppendU16(file, kUnnamed << 6 | 63);
    AppendU32(file, 0xFFFFFFFF);
    file.resize(20, 1);
    OwnedMovie m;
    CaptureStderr();
    EXPECT_EQ(Read(file, m.m), 20);
    EXPECT_EQ(GetCapturedStderr(), "tagwright: Warning: Short read (tagid 16). File truncated?\n");
    ASSERT_NE(m.m.firstTag, nullptr);
    EXPECT_EQ(m.m.firstTag->form, SWF_TAGFORM_SUPPLIED | SWF_TAGFORM_TAIL);
    EXPECT_EQ(m.m.firstTag->length, 7u);  // its 6 header bytes and the one byte of data there
}

TEST(ReadSWF, InflatesNoFurtherThanTheStatedLength) {
    // 128 bytes stated, 64 MiB inside: one tag that claims them all.
    Bytes body = {0};
    AppendU16(body, 12 << 8);
    AppendU16(body, 1);
    AppendTag(body, ST_SHOWFRAME, {});
    AppendU16(body, kUnnamed << 6 | 63);
    AppendU32(body, 64u << 20);
    Bytes file = Header(128, 'C');
    file.resize(8);
    Bytes z = Deflate(body, 64u << 20);
    file.insert(file.end(), z.begin(), z.end());
    OwnedMovie m;
    CaptureStderr();
    int result = Read(file, m.m);
    EXPECT_EQ(GetCapturedStderr(), "tagwright: Warning: Short read (tagid 16). File truncated?\n");
    EXPECT_EQ(result, 128 - 8 + (64 << 10));
    // The inflated part of the cut tag is kept as a tail.
    EXPECT_EQ(Ids(m.m), (std::vector<int>{ST_SHOWFRAME, ST_END}));
    EXPECT_EQ(m.m.firstTag->next->length, uint32_t(result) - 7u);  // after the header tail and SHOWFRAME
}

// A compressed file cut short reads as a cut file: the tags before the cut,
// then the end, as a plain file does.
TEST(ReadSWF, TruncatedCompressedBodyReadsTheTagsBeforeTheCut) {
    OwnedMovie built;
    BuildMovie(built.m, 6);
    Bytes file = Write(built.m, true);
    file.resize(file.size() / 2);
    OwnedMovie m;
    CaptureStderr();
    EXPECT_GT(Read(file, m.m), 0);
    GetCapturedStderr();
    std::vector<int> all = WrittenIds(built.m), got = Ids(m.m);
    ASSERT_EQ(Last(m.m)->form, SWF_TAGFORM_SUPPLIED | SWF_TAGFORM_TAIL);  // the cut tag's bytes
    got.pop_back();
    ASSERT_LT(got.size(), all.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
}

// Data that does not inflate gives SWF_EZLIB after zlib's message and
// errno's line alone (no short-read warning for the tag it cut) and leaves
// the movie cleared, wherever the damage starts: at the zlib header, inside
// the long tag, or only in the checksum after the last tag.
TEST(ReadSWF, CorruptCompressedBodyFailsWithZlibsMessage) {
    OwnedMovie built;
    BuildMovie(built.m, 6);
    const Bytes file = Write(built.m, true);
    const std::string prefix = "bitio:inflate_inflate: zlib error (-3): last zlib error: ";
    struct Case {
        size_t from;
        std::string reason;  // empty: whatever zlib finds first
    } cases[] = {{8, "incorrect header check"}, {file.size() / 2, ""}, {file.size() - 4, "incorrect data check"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        Bytes damaged = file;
        for (size_t i = c.from; i < damaged.size(); i++) damaged[i] ^= 0x5A;
        OwnedMovie m;
        CaptureStderr();
        EXPECT_EQ(Read(damaged, m.m), SWF_EZLIB);
        const std::string err = GetCapturedStderr();
        const size_t firstLine = err.find('\n') + 1;
        EXPECT_EQ(err.rfind(prefix + c.reason, 0), 0u) << err;
        EXPECT_EQ(err.find("errno:: ", firstLine), firstLine) << err;
        EXPECT_EQ(err.find('\n', firstLine), err.size() - 1) << err;
        EXPECT_EQ(m.m.firstTag, nullptr);
        EXPECT_EQ(m.m.fileSize, 0u);
    }
}

// A sprite stating at most 4 bytes is empty: an END the file lacks closes
// it at once, and the movie is written back as it was.
TEST(ReadSWF, SpriteHeaderBelowFourBytesKeepsStep) {
    for (unsigned n = 0; n <= 5; n++) {
        bool longForm = n == 5;
        unsigned size = longForm ? 2 : n;
        SCOPED_TRACE(n);
        Bytes file = Header(0);
        AppendTag(file, ST_SETBACKGROUNDCOLOR, {1, 2, 3});
        AppendTag(file, ST_DEFINESPRITE, Bytes(size, 1), longForm);
        AppendTag(file, ST_SHOWFRAME, {});
        AppendTag(file, ST_END, {});
        OwnedMovie m;
        EXPECT_EQ(Read(file, m.m), int(file.size()));
        const std::vector<int> ids{ST_SETBACKGROUNDCOLOR, ST_DEFINESPRITE, ST_END, ST_SHOWFRAME, ST_END};
        EXPECT_EQ(Ids(m.m), ids);
        Tag* sprite = m.m.firstTag->next;
        EXPECT_EQ(sprite->length, size);
        EXPECT_EQ(sprite->next->form, SWF_TAGFORM_SUPPLIED);
        CaptureStderr();
        swf_FoldAll(&m.m);
        EXPECT_EQ(GetCapturedStderr(), size == 0 ? "Error: Sprite has no ID!" : "");
        EXPECT_EQ(Ids(m.m), ids);
        m.m.form = SWF_MOVIEFORM_AS_READ;
        EXPECT_EQ(Write(m.m, false), file);
    }
}

// Bytes with a tag header around them.
Bytes TagBytes(uint16_t id, const Bytes& data) {
    Bytes b;
    AppendTag(b, id, data);
    return b;
}

// A sprite's content is exactly its data: an END it lacks is supplied (not
// written), bytes after its END or that form no whole tag are the END's
// tail; folding gives back the data byte for byte.
TEST(UnfoldSprite, TakesExactlyTheSpritesData) {
    Bytes deep = {1, 0, 1, 0};  // folded sprites nested past the limit
    for (int i = 0; i < SWF_MAX_SPRITE_NESTING + 1; i++) {
        Bytes outer = {uint8_t(i + 2), 0, 1, 0};
        Bytes t = TagBytes(ST_DEFINESPRITE, deep);
        outer.insert(outer.end(), t.begin(), t.end());
        deep = outer;
    }
    deep.erase(deep.begin(), deep.begin() + 4);
    struct Case {
        const char* name;
        Bytes content;  // after the sprite id and frame count
        std::vector<int> ids;  // of the list after unfolding everything
        uint8_t lastForm;     // the form of the END that closes the sprite
        size_t tail;          // bytes of it
        const char* message;
    } cases[] = {
        {"half a header", {0x40}, {ST_END}, SWF_TAGFORM_SUPPLIED | SWF_TAGFORM_TAIL, 1, ""},
        {"cut long length", {0x3F, 0x06, 1, 0, 0}, {ST_END}, SWF_TAGFORM_SUPPLIED | SWF_TAGFORM_TAIL, 5, ""},
        {"length past the end", {0x05, 0x06, 2, 1, 0}, {ST_END}, SWF_TAGFORM_SUPPLIED | SWF_TAGFORM_TAIL, 5, ""},
        {"no END", {0x40, 0x00, 0x40, 0x00}, {ST_SHOWFRAME, ST_SHOWFRAME, ST_END}, SWF_TAGFORM_SUPPLIED, 0, ""},
        {"bytes after the END", {0x40, 0x00, 0x00, 0x00, 0x40, 0x00, 0xAA}, {ST_SHOWFRAME, ST_END}, SWF_TAGFORM_TAIL,
         3, ""},
        {"long header of a short tag", {0x7F, 0x00, 0, 0, 0, 0, 0, 0}, {ST_SHOWFRAME, ST_END}, 0, 0, ""},
        {"an empty sprite inside", {0xC4, 0x09, 9, 0, 1, 0, 0, 0}, {ST_DEFINESPRITE, ST_END, ST_END}, 0, 0, ""},
        {"END with data, then more", {0x01, 0x00, 7, 0xAA}, {}, 0, 0,
         "tagwright error: sprite 5: data after an END that holds data\n"},
        {"nested too deep", deep, {}, 0, 0, "sprites nested more than 16 deep\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedMovie m;
        Bytes data = {5, 0, 1, 0};
        data.insert(data.end(), c.content.begin(), c.content.end());
        Tag* sprite = AddTag(m.m, nullptr, ST_DEFINESPRITE, data);
        Tag* end = AddTag(m.m, sprite, ST_END);
        CaptureStderr();
        swf_UnfoldAll(&m.m);
        const std::string err = GetCapturedStderr();
        if (*c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
            std::vector<int> ids = Ids(m.m);
            EXPECT_EQ(std::vector<int>(ids.begin() + 1, ids.end() - 1), c.ids);
            EXPECT_EQ(end->prev->form, c.lastForm);
            EXPECT_EQ(end->prev->length, c.tail);
        }
        swf_FoldAll(&m.m);
        EXPECT_EQ(Bytes(sprite->data, sprite->data + sprite->length), data);
        EXPECT_EQ(Ids(m.m), (std::vector<int>{ST_DEFINESPRITE, ST_END}));
    }
}

TEST(FoldAll, SpritesNestedTooDeepStayUnfolded) {
    OwnedMovie m;
    Tag* t = nullptr;
    constexpr int kLevels = 2 * SWF_MAX_SPRITE_NESTING + 8;
    for (int i = 0; i < kLevels; i++) t = AddTag(m.m, t, ST_DEFINESPRITE, {uint8_t(i), 0, 0, 0});
    for (int i = 0; i < kLevels; i++) {
        t = AddTag(m.m, t, ST_SHOWFRAME);
        t = AddTag(m.m, t, ST_END);
    }
    std::vector<int> before = Ids(m.m);
    CaptureStderr();
    swf_FoldAll(&m.m);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("sprites nested more than 16 deep\n"), std::string::npos) << err;
    EXPECT_EQ(Ids(m.m), before);
}

TEST(FoldSprite, ContentWithoutEndIsTakenToTheEndOfTheList) {
    OwnedMovie m;
    Tag* sprite = AddTag(m.m, nullptr, ST_DEFINESPRITE, {5, 0, 0, 0});
    AddTag(m.m, AddTag(m.m, sprite, ST_SHOWFRAME), kUnnamed, {1, 2});
    CaptureStderr();
    swf_FoldSprite(sprite);
    EXPECT_EQ(GetCapturedStderr(), "tagwright error: sprite doesn't end(1)\ntagwright error: sprite doesn't end(2)\n");
    EXPECT_EQ(Bytes(sprite->data, sprite->data + sprite->length), (Bytes{5, 0, 1, 0, 0x40, 0, 0x02, 0x04, 1, 2}));
    EXPECT_EQ(sprite->next, nullptr);
}

TEST(CopyMovie, CopiesHeaderAndEveryTagApart) {
    OwnedMovie built;
    BuildMovie(built.m, 4);
    built.m.fileSize = 1234;
    Movie* copy = swf_CopyMovie(&built.m);
    EXPECT_EQ(copy->fileSize, 1234u);
    EXPECT_EQ(copy->frameRate, built.m.frameRate);
    ExpectSameTags(built.m, *copy);
    // Writing to the copy must not show in the original, which proves that the two do not share
    // tag data.
    copy->firstTag->data[0] = 99;
    EXPECT_EQ(built.m.firstTag->data[0], 1);
    swf_FreeTags(copy);
    swf_Free(copy);
    EXPECT_EQ(swf_CopyMovie(nullptr), nullptr);
}

// ---- dumps ----------------------------------------------------------------------------

template <typename F>
std::string Printed(F dump) {
    // The dump functions write to a FILE, so they get a temporary one. The position after dumping
    // is the length of the text, and the rewind is also what C requires between writing to a
    // stream and reading from it.
    FILE* f = std::tmpfile();
    dump(f);
    std::string s(size_t(std::ftell(f)), '\0');
    std::rewind(f);
    EXPECT_EQ(std::fread(s.data(), 1, s.size(), f), s.size());
    std::fclose(f);
    return s;
}

TEST(Dump, TagBytesSixteenToALine) {
    Tag t{};
    EXPECT_EQ(Printed([&](FILE* f) { swf_DumpTag(f, &t); }), "\n");
    // Gives 0x01, 0x11 and so on up to 0xf1; the seventeenth value, 257, wraps to 0x01 and lands
    // alone on the second line.
    for (int i = 0; i < 17; i++) SetU8(&t, uint8_t(i * 16 + 1));
    EXPECT_EQ(Printed([&](FILE* f) { swf_DumpTag(f, &t); }),
              "\n01 11 21 31 41 51 61 71 81 91 a1 b1 c1 d1 e1 f1 \n01 \n");
    swf_ClearTag(&t);
}

TEST(Dump, HeaderAndMatrix) {
    Movie m{};
    m.fileSize = 4321;
    m.movieSize = Rect{0, 0, 2000, 1600};
    // The two bytes of the rate are printed as separate numbers, hence 12.128 and not 12.5. Width
    // and height are in twips, 20 to the pixel: 2000 / 20 = 100.
    m.frameRate = 12 << 8 | 128;
    m.frameCount = 3;
    EXPECT_EQ(Printed([&](FILE* f) { swf_DumpHeader(f, &m); }),
              "File size\t4321\nMovie width\t100\nMovie height\t80\nFrame rate\t12.128\nFrame count\t3\n");
    // The third and sixth values are the translation, printed as the last row. Negative numbers
    // appear in two's complement, so -20 becomes ffffffec.
    Matrix x{0x10000, 2, -20, 3, 0x140000, 40};
    EXPECT_EQ(Printed([&](FILE* f) { swf_DumpMatrix(f, &x); }),
              "[00010000][00000002]\n[00000003][00140000]\n ffffffec, 00000028\n");
}

TEST(Dump, TagListGoesWhollyToTheGivenStream) {
    OwnedMovie m;
    Tag* t = AddTag(m.m, nullptr, ST_SETBACKGROUNDCOLOR, {1, 2, 3});
    t = AddTag(m.m, t, kUnnamed, Bytes(300));
    AddTag(m.m, t, ST_END);
    const std::string listing =
        "vvvvvvvvvvvvvvvvvvvvv\n"
        "       3 SETBACKGROUNDCOLOR\n"
        "     300 UNKNOWN(16)\n"
        "       0 END\n"
        "^^^^^^^^^^^^^^^^^^^^^\n";
    testing::internal::CaptureStdout();
    EXPECT_EQ(Printed([&](FILE* f) { swf_DumpTags(f, &m.m); }), listing);
    CaptureStderr();
    swf_DumpTags(nullptr, &m.m);
    EXPECT_EQ(GetCapturedStderr(), listing);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// ---- an independent parser --------------------------------------------------------------

const char* kPython = "/usr/bin/python3";

// The ids the independent parser lists against the reader's list up to the
// movie's first END (where that parser stops).
void ExpectParserAgrees(const ScratchDir& dir, const std::string& path) {
    testutil::RunResult r = testutil::Run(std::string(kPython) + " " + LIST_TAGS_PY + " " + path, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string word;
    int version, length, rate, frames;
    // The parser first prints a word and four numbers, then one id after another. The loop over
    // the ids ends when nothing more can be read as a number.
    lines >> word >> version >> length >> rate >> frames;
    std::vector<int> theirs;
    for (int id; lines >> id;) theirs.push_back(id);

    OwnedMovie m;
    Bytes file = testutil::ReadFile(path);
    ASSERT_GT(Read(file, m.m), 0);
    EXPECT_EQ(version, m.m.fileVersion);
    EXPECT_EQ(uint32_t(length), m.m.fileSize);
    EXPECT_EQ(rate, m.m.frameRate);
    EXPECT_EQ(frames, m.m.frameCount);
    std::vector<int> ours;
    // Counts the open sprites, since the reader's list is flat and their ENDs are in it too. A
    // sprite raises the depth to 1, its END sees 1 and lowers it to 0, and the next END sees 0 and
    // ends the list.
    int depth = 0;
    for (Tag* t = m.m.firstTag; t; t = t->next) {
        ours.push_back(t->id);
        if (t->id == ST_DEFINESPRITE) depth++;
        if (t->id == ST_END && depth-- == 0) break;
    }
    EXPECT_EQ(ours, theirs) << path;
}

TEST(IndependentParser, ListsTheSameTags) {
    ScratchDir dir;
    OwnedMovie plain, packed, nested;
    BuildMovie(plain.m, 4);
    BuildMovie(packed.m, 6);
    BuildNested(nested.m);
    // The inner sprite has to be inside the outer one's data before writing, so that the file
    // really holds nested sprites.
    swf_FoldAll(&nested.m);
    testutil::WriteFile(dir / "plain.swf", Write(plain.m, false));
    testutil::WriteFile(dir / "packed.swf", Write(packed.m, true));
    testutil::WriteFile(dir / "nested.swf", Write(nested.m, false));
    // Long headers on short tags, a sprite among them, and data after END.
    Bytes longHeads = Header(0);
    AppendTag(longHeads, ST_SETBACKGROUNDCOLOR, {9, 8, 7}, true);
    AppendTag(longHeads, ST_DEFINESPRITE, {3, 0, 1, 0, 0x40, 0, 0, 0}, true);
    AppendTag(longHeads, ST_REMOVEOBJECT2, {1, 0}, true);
    AppendTag(longHeads, ST_SHOWFRAME, {}, true);
    AppendTag(longHeads, ST_END, {});
    AppendTag(longHeads, ST_SHOWFRAME, {});
    uint32_t size = uint32_t(longHeads.size());
    // The size is known only now and goes to offset 4, behind signature and version. Copying the
    // integer as it stands gives the right byte order on a little-endian machine.
    std::memcpy(&longHeads[4], &size, 4);
    testutil::WriteFile(dir / "long.swf", longHeads);
    for (const char* name : {"plain.swf", "packed.swf", "nested.swf", "long.swf"}) {
        SCOPED_TRACE(name);
        ExpectParserAgrees(dir, dir / name);
    }
}

TEST(IndependentParser, ListsTheSameTagsOfPhotoreelMovies) {
    ScratchDir dir;
    ASSERT_TRUE(jpegtest::WriteJpeg(dir / "a.jpg", jpegtest::JpegSpec{40, 30, 3, 80}, jpegtest::Pattern));
    ASSERT_TRUE(jpegtest::WriteJpeg(dir / "b.jpg", jpegtest::JpegSpec{32, 36, 3, 80}, jpegtest::Pattern));
    for (const char* opts : {"", "-z"}) {
        SCOPED_TRACE(opts);
        std::string out = dir / "reel.swf";
        testutil::RunResult r =
            testutil::Run(std::string(PHOTOREEL_BIN) + " " + std::string(opts) + " -o " + out + " " + (dir / "a.jpg") + " " +
                              (dir / "b.jpg"),
                          dir);
        ASSERT_EQ(r.status, 0) << r.err;
        ExpectParserAgrees(dir, out);
        OwnedMovie m;
        Bytes file = testutil::ReadFile(out);
        Read(file, m.m);
        // The flag found in the file selects how it is written again, so one comparison serves
        // both option strings.
        EXPECT_EQ(Write(m.m, m.m.compressed), file);
    }
}

}  // namespace
