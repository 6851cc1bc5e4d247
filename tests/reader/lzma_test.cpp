// LZMA movies (ZWS): made by Python's lzma from the library's plain files and
// read like their plain twins; written by the library and read back by it and
// by Python; damaged and cut ones; the byte streams below them.
#include <gtest/gtest.h>
#include <lzma.h>

#include <cstring>
#include <string>
#include <vector>

#include <tagwright/bitio.h>
#include <tagwright/mem.h>
#include <tagwright/movie_read.h>
#include <tagwright/movie_write.h>
#include <tagwright/result.h>

#include "growmem.h"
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

const std::string kZws = ZWS_PY;

// A movie with a long tag of varied bytes (so that the LZMA data is long
// too) and an unfolded sprite.
void BuildMovie(Movie& m) {
    m.fileVersion = 13;
    m.movieSize = Rect{0, 0, 2000, 1600};
    m.frameRate = 24 << 8;
    Tag* t = AddTag(m, nullptr, ST_SETBACKGROUNDCOLOR, {1, 2, 3});
    Bytes big(90000);
    uint32_t x = 1;
    for (auto& b : big) b = uint8_t((x = x * 1103515245 + 12345) >> 24) & 0x3f;
    t = AddTag(m, t, ST_DEFINEBINARYDATA, big);
    t = AddTag(m, t, ST_DEFINESPRITE, {5, 0, 1, 0});
    t = AddTag(m, t, ST_SHOWFRAME);
    t = AddTag(m, t, ST_END);
    t = AddTag(m, t, ST_PLACEOBJECT2, {2, 1, 0, 5, 0});
    t = AddTag(m, t, ST_SHOWFRAME);
    AddTag(m, t, ST_END);
}

constexpr auto Read = testutil::ReadFromMemory;

uint32_t Le32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }

// Python's lzma over a file: "pack" (plain to ZWS) or "unpack" (ZWS to plain).
Bytes Python(const std::string& mode, const Bytes& file) {
    ScratchDir dir;
    testutil::WriteFile(dir / "in.swf", file);
    auto r = testutil::Run("python3 " + kZws + " " + mode + " " + (dir / "in.swf") + " " + (dir / "out.swf"), dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? testutil::ReadFile(dir / "out.swf") : Bytes{};
}

// The plain twin and its ZWS form made by Python.
struct Twins {
    OwnedMovie built;
    Bytes plain, zws;
    Twins() {
        BuildMovie(built.m);
        plain = testutil::WriteToMemory(built.m, SWF_FILE_PLAIN);
        zws = Python("pack", plain);
    }
};

// The ZWS form of a plain file with raw LZMA data that has no end marker, as
// some writers leave it (players rebuild the size from the header).
Bytes WithoutEndMarker(const Bytes& plain) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    options.ext_flags = 0;
    options.ext_size_low = uint32_t(plain.size() - 8);
    options.ext_size_high = 0;
    lzma_filter chain[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes packed(plain.size() + 1024);
    size_t out = 0;
    EXPECT_EQ(lzma_raw_buffer_encode(chain, nullptr, plain.data() + 8, plain.size() - 8, packed.data(), &out,
                                     packed.size()),
              LZMA_OK);
    packed.resize(out);
    uint8_t props[5];
    lzma_filter classic[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    EXPECT_EQ(lzma_properties_encode(classic, props), LZMA_OK);
    Bytes zws{'Z', 'W', 'S'};
    zws.insert(zws.end(), plain.begin() + 3, plain.begin() + 8);
    for (int i = 0; i < 4; i++) zws.push_back(uint8_t(out >> 8 * i));
    zws.insert(zws.end(), props, props + 5);
    zws.insert(zws.end(), packed.begin(), packed.end());
    return zws;
}

TEST(Lzma, PythonsMovieReadsAsItsPlainTwin) {
    Twins twins;
    ASSERT_FALSE(twins.zws.empty());
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {{"Python's, with end marker", twins.zws}, {"without end marker", WithoutEndMarker(twins.plain)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedMovie plain, zws;
        EXPECT_EQ(Read(twins.plain, plain.m), int(twins.plain.size()));
        EXPECT_EQ(Read(c.file, zws.m), int(twins.plain.size()) - 8);
        EXPECT_EQ(zws.m.compressed, SWF_FILE_LZMA);
        EXPECT_EQ(zws.m.fileVersion, 13);
        EXPECT_EQ(zws.m.fileSize, twins.plain.size());
        EXPECT_EQ(zws.m.frameCount, plain.m.frameCount);
        EXPECT_EQ(zws.m.frameRate, plain.m.frameRate);
        EXPECT_EQ(zws.m.movieSize.xmax, 2000);
        ExpectSameTags(plain.m, zws.m);
    }
}

TEST(Lzma, WrittenMovieReadsBackHereAndInPython) {
    Twins twins;
    ScratchDir dir;
    const std::string path = dir / "out.swf";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(swf_WriteMovieLzma(fileno(f), &twins.built.m), 0);
    std::fclose(f);
    EXPECT_EQ(twins.built.m.compressed, SWF_FILE_LZMA);
    Bytes file = testutil::ReadFile(path);
    ASSERT_GT(file.size(), 17u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), std::string("ZWS\x0d"));
    EXPECT_EQ(Le32(file, 4), twins.plain.size());
    EXPECT_EQ(Le32(file, 8), file.size() - 17);
    EXPECT_LT(file.size(), twins.plain.size() * 4 / 5);  // the long tag of 6-bit bytes packs
    // Python rebuilds the classic header from ours and gets the plain file.
    EXPECT_EQ(Python("unpack", file), twins.plain);
    OwnedMovie plain, back;
    Read(twins.plain, plain.m);
    EXPECT_EQ(Read(file, back.m), int(twins.plain.size()) - 8);
    ExpectSameTags(plain.m, back.m);
    // Measuring gives the same bytes' worth of work and writes nothing.
    EXPECT_EQ(swf_WriteMovieLzma(-1, &twins.built.m), 0);
}

// A stream that fails keeps its code: the reader's result, the lzma message,
// no short-read warning, the movie left cleared.
TEST(Lzma, DamagedMovieGivesItsResultAndMessage) {
    Twins twins;
    struct Case {
        const char* name;
        size_t at, count;
        uint8_t value;
        const char* message;
    } cases[] = {
        {"impossible properties", 12, 1, 0xff, "bitio:lzma_properties: lzma error (8): unsupported options\n"},
        {"data overwritten", 400, 64, 0xff, "bitio:lzma_decode: lzma error (9): data is corrupt\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = twins.zws;
        std::memset(bad.data() + c.at, c.value, c.count);
        OwnedMovie m;
        CaptureStderr();
        EXPECT_EQ(Read(bad, m.m), SWF_ELZMA);
        EXPECT_EQ(GetCapturedStderr(), c.message);
        EXPECT_EQ(m.m.firstTag, nullptr);
        EXPECT_EQ(m.m.compressed, 0);
    }
}

// A cut file reads as one: the tags before the cut, the short-read warning
// when the cut falls in a tag, and a position that tells how far it got.
TEST(Lzma, CutMovieReadsTheTagsBeforeTheCut) {
    Twins twins;
    struct Case {
        const char* name;
        size_t keep;
        bool someTags;
    } cases[] = {
        {"inside the data", twins.zws.size() / 2, true},
        {"inside the properties", 14, false},
        {"inside the LZMA length", 10, false},
        {"after the plain header", 8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes cut(twins.zws.begin(), twins.zws.begin() + long(c.keep));
        OwnedMovie m;
        CaptureStderr();
        int result = Read(cut, m.m);
        std::string err = GetCapturedStderr();
        EXPECT_GE(result, 0);
        EXPECT_LT(uint32_t(result) + 8, m.m.fileSize);
        EXPECT_EQ(m.m.compressed, SWF_FILE_LZMA);
        if (c.someTags) {
            ASSERT_NE(m.m.firstTag, nullptr);
            EXPECT_EQ(m.m.firstTag->next->id, ST_SETBACKGROUNDCOLOR);
            EXPECT_EQ(err, "tagwright: Warning: Short read (tagid 87). File truncated?\n");
        } else {
            EXPECT_EQ(m.m.firstTag, nullptr);
        }
    }
}

TEST(Lzma, OtherSignaturesStayRefused) {
    for (const char* head : {"ZWT\x0d\x10\0\0\0", "XWS\x0d\x10\0\0\0", "zws\x0d\x10\0\0\0"}) {
        SCOPED_TRACE(head);
        Bytes file(head, head + 8);
        OwnedMovie m;
        EXPECT_EQ(Read(file, m.m), -1);
    }
}

// The byte streams alone: a writer that refuses its output, a reader that
// is asked past the end, and a dictionary stated far larger than the data.
TEST(LzmaStreams, EdgesOfTheEncoderAndDecoder) {
    // Output that takes nothing: the property bytes already fall short.
    uint8_t tiny[2];
    Writer mem, enc;
    writer_init_mem(&mem, tiny, sizeof tiny);
    writer_init_lzma(&enc, &mem, 100);
    EXPECT_EQ(enc.write(&enc, "abc", 3), 0);
    EXPECT_EQ(writer_finish_lzma(&enc), -1);
    mem.finish(&mem);

    Writer grow;
    writer_init_growmem(&grow);
    writer_init_lzma(&enc, &grow, 0);
    EXPECT_EQ(writer_finish_lzma(&grow), -1);  // not an LZMA writer
    const std::string text(5000, 'q');
    EXPECT_EQ(enc.write(&enc, text.data(), int(text.size())), int(text.size()));
    EXPECT_EQ(enc.pos, int(text.size()));
    EXPECT_EQ(writer_finish_lzma(&enc), 0);
    Bytes packed = testutil::Drain(grow);
    // A stated dictionary of 4 GiB - 1 sizes nothing: the data is 5000 bytes.
    packed[1] = packed[2] = packed[3] = packed[4] = 0xff;
    Reader in, dec;
    reader_init_mem(&in, packed.data(), int(packed.size()));
    reader_init_lzma(&dec, &in, 5000);
    std::string back(6000, '\0');
    EXPECT_EQ(dec.read(&dec, back.data(), 6000), 5000);
    EXPECT_EQ(back.substr(0, 5000), text);
    EXPECT_EQ(dec.read(&dec, back.data(), 10), 0);
    EXPECT_EQ(reader_error(&dec), 0);
    dec.dispose(&dec);
    in.dispose(&in);
}

}  // namespace
