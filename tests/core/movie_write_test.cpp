/*
 * Pins down what the SWF movie writer emits for hand-built tag lists: bytes, return codes,
 * messages, and the frame count and file size it stores back into the Movie. MovieBuilder owns a
 * list, WriteToMemory sends it through WriteSWF into a memory writer, and the bytes are compared
 * directly or read back as tag ids by FileIds. ListShot is taken before a write and compared after
 * it, because the writer adds a generator mark and missing ENDs to the output without touching the
 * caller's list. Further tests cover descriptors, CGI output, streaming and outputs that refuse
 * data.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/movie_read.h>
#include <tagwright/movie_write.h>
#include <tagwright/result.h>
#include "growmem.h"
#include "tag_cases.h"
#include "tagheader.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

using testutil::Drain;

Bytes WriteToMemory(Movie* movie, int* result = nullptr) {
    Writer w;
    writer_init_growmem(&w);
    int r = WriteSWF(&w, movie);
    if (result) *result = r;
    return Drain(w);
}

// Writes one tag without the movie around it. For an unfolded sprite that gives the header and its
// own 4 bytes, though the length in that header also counts the sprite's tags further down the
// list.
Bytes TagBytes(Tag* t) {
    Writer w;
    writer_init_growmem(&w);
    WriteTag(&w, t);
    return Drain(w);
}

// Owns the list it builds: the destructor frees it through movie.firstTag. Since add appends
// behind last, a test that deletes the final tag has to move last back first, as
// MissingFinalEndIsWrittenButNotAppendedToTheList does.
struct MovieBuilder {
    Movie movie{};
    Tag* last = nullptr;
    MovieBuilder() {
        movie.fileVersion = 4;
        // 2000 takes 12 bits with its sign, so this Rect is 5 + 4 * 12 = 53 bits, 7 bytes in the
        // file. The offsets in PlainFileLayout rest on that.
        movie.movieSize = Rect{0, 0, 2000, 1500};
        movie.frameRate = 0x0100;
    }
    ~MovieBuilder() { swf_FreeTags(&movie); }
    Tag* add(uint16_t id, int bytes = 0) {
        last = swf_AddTag(last, id);
        if (!movie.firstTag) movie.firstTag = last;
        if (bytes) SetBlock(last, nullptr, bytes);
        return last;
    }
    // The converters' shape: background, then per frame a definition, a
    // placement and SHOWFRAME, then END.
    void slideShow(int frames) {
        SetU8(add(ST_SETBACKGROUNDCOLOR), 0);
        SetU16(last, 0);
        for (int i = 0; i < frames; i++) {
            // The bodies start at 100 bytes and grow by one per frame, past the 62 bytes a short
            // header can state, so these tags take the long one.
            add(ST_DEFINEBITSJPEG2, 100 + i);
            add(ST_PLACEOBJECT2, 7);
            add(ST_SHOWFRAME);
        }
        add(ST_END);
    }
};

int CountIds(const Movie& m, uint16_t id) {
    int n = 0;
    for (Tag* t = m.firstTag; t; t = t->next) n += t->id == id;
    return n;
}

// Everything a caller can see of a list: each tag's address, links, id and
// bytes, in order.
struct ListShot {
    struct One {
        const Tag* tag;
        const Tag* prev;
        uint16_t id;
        // A copy of the body, since a pointer would show a later in-place edit on both sides of
        // the comparison.
        Bytes data;
        bool operator==(const One&) const = default;
    };
    std::vector<One> tags;
    explicit ListShot(const Movie& m) {
        for (const Tag* t = m.firstTag; t; t = t->next)
            tags.push_back({t, t->prev, t->id, t->data ? Bytes(t->data, t->data + t->length) : Bytes()});
    }
    bool operator==(const ListShot&) const = default;
};

// The tag ids a movie file holds, read back.
std::vector<uint16_t> FileIds(const Bytes& file) {
    Reader r;
    reader_init_mem(&r, file.data(), int(file.size()));
    Movie m{};
    ReadSWF(&r, &m);
    r.dispose(&r);
    std::vector<uint16_t> ids;
    for (Tag* t = m.firstTag; t; t = t->next) ids.push_back(t->id);
    swf_FreeTags(&m);
    return ids;
}

}  // namespace

// The content tags of a folded sprite body (after its id and frame count).
std::vector<std::pair<uint16_t, Bytes>> SpriteContent(const Bytes& body) {
    std::vector<std::pair<uint16_t, Bytes>> tags;
    size_t at = 4;
    while (at < body.size()) {
        tagwright::TagHeader h{};
        int size = tagwright::DecodeTagHeader(body.data() + at, body.size() - at, &h);
        // Stops at a header that does not decode or a tag reaching past the body, so the result
        // holds whole tags. An END is returned like the others; the unfolded form needs it as its
        // closing tag.
        if (size == 0 || at + size + h.length > body.size()) break;
        at += size_t(size);
        tags.push_back({h.id, Bytes(body.begin() + long(at), body.begin() + long(at + h.length))});
        at += h.length;
    }
    return tags;
}

TEST(MovieWrite, TagCasesWriteTheirBytes) {
    for (const auto& c : tagcases::Cases()) {
        Tag* t = swf_AddTag(nullptr, c.id);
        SetBlock(t, c.body.data(), int(c.body.size()));
        Bytes encoded = c.Encoded();
        EXPECT_EQ(TagBytes(t), encoded) << c.name;
        // Without an output, a null writer here and descriptor -1 below, the call still returns
        // the size the tag would take.
        EXPECT_EQ(WriteTag(nullptr, t), int(encoded.size())) << c.name;
        EXPECT_EQ(swf_WriteTagToFile(-1, t), int(encoded.size())) << c.name;
        swf_DeleteTag(t);
        if (c.id != ST_DEFINESPRITE) continue;

        // Unfolded: the sprite's own 4 bytes, then its content as tags of the list.
        MovieBuilder b;
        Tag* sprite = b.add(ST_DEFINESPRITE);
        // Just the id and frame count: a DEFINESPRITE of 4 bytes is taken as unfolded, with the
        // tags after it up to its END as content.
        SetBlock(sprite, c.body.data(), 4);
        for (const auto& [id, data] : SpriteContent(c.body)) SetBlock(b.add(id), data.data(), int(data.size()));
        Bytes unfolded;
        // Tags are written singly and joined. This equals the folded encoding because the sprite's
        // header states its own 4 bytes plus the tags that follow it.
        for (Tag* u = sprite; u; u = u->next) {
            Bytes one = TagBytes(u);
            unfolded.insert(unfolded.end(), one.begin(), one.end());
        }
        EXPECT_EQ(unfolded, encoded) << c.name << " unfolded";
    }
    EXPECT_EQ(WriteTag(nullptr, nullptr), -1);
}

// A tag read from a file is written in the form it had there.
TEST(MovieWrite, TagsKeepTheFormTheFileGaveThem) {
    const Bytes three = {1, 2, 3};
    const Bytes bitmap(7, 9), big(70, 9);
    auto with = [](const Bytes& head, const Bytes& data) {
        Bytes b = head;
        b.insert(b.end(), data.begin(), data.end());
        return b;
    };
    struct Case {
        const char* name;
        uint16_t id;
        // Flags that combine: SUPPLIED drops the END's own two bytes, TAIL writes the data after
        // it, and both together leave just the tail.
        uint8_t form;
        Bytes data;
        // A header is id * 64 + length, low byte first, with length 63 announcing a 32-bit length.
        // The background is id 9: 9 * 64 + 63 = 0x027F, so 7F 02, then 3 in four bytes. The
        // lossless bitmap is id 20: 20 * 64 + 7 = 0x0507, so 07 05.
        Bytes written;
    } cases[] = {
        {"long header on a short tag", ST_SETBACKGROUNDCOLOR, SWF_TAGFORM_LONG_HEADER, three,
         with({0x7F, 0x02, 3, 0, 0, 0}, three)},
        {"short header on a small lossless bitmap", ST_DEFINEBITSLOSSLESS, SWF_TAGFORM_SHORT_HEADER, bitmap,
         with({0x07, 0x05}, bitmap)},
        {"one grown past the short form", ST_DEFINEBITSLOSSLESS, SWF_TAGFORM_SHORT_HEADER, big,
         with({0x3F, 0x05, 70, 0, 0, 0}, big)},
        {"supplied END", ST_END, SWF_TAGFORM_SUPPLIED, {}, {}},
        {"END with a tail", ST_END, SWF_TAGFORM_TAIL, three, with({0, 0}, three)},
        {"supplied END with a tail", ST_END, SWF_TAGFORM_SUPPLIED | SWF_TAGFORM_TAIL, three, three},
    };
    for (const Case& c : cases) {
        Tag* t = swf_AddTag(nullptr, c.id);
        t->form = c.form;
        SetBlock(t, c.data.data(), int(c.data.size()));
        EXPECT_EQ(TagBytes(t), c.written) << c.name;
        EXPECT_EQ(WriteTag(nullptr, t), int(c.written.size())) << c.name;
        swf_DeleteTag(t);
    }
}

TEST(MovieWrite, TagWithLengthButNoDataWarns) {
    Tag t{};
    t.id = 9;
    t.length = 3;
    Writer w;
    writer_init_null(&w);
    testing::internal::CaptureStderr();
    // 2 header bytes plus the stated 3: the count follows t.length even though data is null.
    EXPECT_EQ(WriteTag(&w, &t), 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WriteTag(): Tag Data Error, id=9\n");
    w.finish(&w);

    // The warning belongs to the data step: a header that was not taken ends
    // the tag before it.
    uint8_t none[1];
    writer_init_mem(&w, none, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(WriteTag(&w, &t), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WriteTag() failed: Short Header.\n");
    w.finish(&w);
}

TEST(MovieWrite, PlainFileLayout) {
    MovieBuilder b;
    b.slideShow(3);
    int result = 0;
    Bytes file = WriteToMemory(&b.movie, &result);
    ASSERT_GE(file.size(), 21u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 3), "FWS");
    EXPECT_EQ(file[3], 4);
    // Bytes 4 to 7 hold the total length, low byte first. The top byte is widened before its
    // shift, because shifting it by 24 as an int could reach the sign bit.
    uint32_t stated = file[4] | file[5] << 8 | file[6] << 16 | uint32_t(file[7]) << 24;
    EXPECT_EQ(stated, file.size());
    EXPECT_EQ(result, int(file.size()));
    EXPECT_EQ(b.movie.fileSize, file.size());
    EXPECT_EQ(b.movie.frameCount, 3);
    // Rect of 7 bytes, rate 1.0, 3 frames, then the generator tag first.
    EXPECT_EQ(Bytes(file.begin() + 15, file.begin() + 19), (Bytes{0x00, 0x01, 3, 0}));
    // 0xC243 is 777 * 64 + 3: tag id 777 with a 3-byte body.
    EXPECT_EQ(Bytes(file.begin() + 19, file.begin() + 24), (Bytes{0x43, 0xC2, 'm', 't', 'k'}));
}

struct FrameCase {
    const char* name;
    std::vector<uint16_t> ids;  // after which END is not implied
    int frames;
};

// A SHOWFRAME outside sprites closes a frame, and tags still open when END comes make one more. In
// {9, 2, 26, 1, 2, 26, 0} the 1 closes the first frame and the END the second, giving 2.
TEST(MovieWrite, FrameCounting) {
    const FrameCase cases[] = {
        {"closed frames", {9, 2, 26, 1, 2, 26, 1, 0}, 2},
        {"unclosed last frame counts", {9, 2, 26, 1, 2, 26, 0}, 2},
        {"sprite frames are the sprite's", {9, 39, 1, 1, 0, 1, 0}, 1},
        {"folded sprite has no effect", {9, 1000 /*folded*/, 1, 0}, 1},
    };
    for (const auto& c : cases) {
        MovieBuilder b;
        for (uint16_t id : c.ids) {
            // 1000 is a marker, not a tag id: it asks for a sprite of 8 bytes, more than its id
            // and frame count, which the writer takes as folded. The tags after it are then the
            // movie's, and so is the next SHOWFRAME.
            if (id == 1000) {
                b.add(ST_DEFINESPRITE, 8);
            } else {
                b.add(id, id == ST_DEFINESPRITE ? 4 : 0);
            }
        }
        WriteToMemory(&b.movie);
        EXPECT_EQ(b.movie.frameCount, c.frames) << c.name;
    }
}

TEST(MovieWrite, UnfoldedSpriteLengthCoversItsTags) {
    MovieBuilder b;
    b.add(ST_SETBACKGROUNDCOLOR, 3);
    Tag* sprite = b.add(ST_DEFINESPRITE, 4);
    b.add(ST_PLACEOBJECT2, 10);  // 12 bytes written
    b.add(ST_SHOWFRAME);         // 2
    b.add(ST_END);               // 2
    b.add(ST_SHOWFRAME);
    b.add(ST_END);
    Bytes spriteBytes = TagBytes(sprite);
    ASSERT_EQ(spriteBytes.size(), 2u + 4u);  // own data only
    // The length is 20: 4 own bytes and 12 + 2 + 2 for the placement, SHOWFRAME and END. Counting
    // stops at that END, so the second SHOWFRAME is outside the sprite.
    EXPECT_EQ(spriteBytes[0] | spriteBytes[1] << 8, 39 * 64 + 4 + 16);
    WriteToMemory(&b.movie);
    EXPECT_EQ(b.movie.frameCount, 1);
}

TEST(MovieWrite, WritingTwiceGivesSameBytesOneGeneratorAndTheListAsItWas) {
    MovieBuilder b;
    b.slideShow(2);
    const ListShot before(b.movie);
    Bytes first = WriteToMemory(&b.movie);
    EXPECT_EQ(ListShot(b.movie), before);
    Bytes second = WriteToMemory(&b.movie);
    EXPECT_EQ(first, second);
    EXPECT_EQ(ListShot(b.movie), before);
    std::vector<uint16_t> ids = FileIds(first);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front(), ST_GENMARK);
    // Since the second file equals the first, this single mark also shows that writing again does
    // not stack another.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), ST_GENMARK), 1);

    // Every entry point leaves the list alone.
    b.movie.compressed = 1;
    WriteToMemory(&b.movie);
    swf_WriteMovie(-1, &b.movie);
    swf_WriteMovieCompressed(-1, &b.movie);
    EXPECT_EQ(ListShot(b.movie), before);
}

TEST(MovieWrite, SmallMoviesGetNoGenerator) {
    MovieBuilder b;
    b.add(ST_END);
    Bytes file = WriteToMemory(&b.movie);
    EXPECT_EQ(FileIds(file), std::vector<uint16_t>{ST_END});
    EXPECT_EQ(b.movie.frameCount, 0);

    MovieBuilder empty;
    empty.movie.frameCount = 9;
    empty.movie.fileSize = 1234;
    WriteToMemory(&empty.movie);
    EXPECT_EQ(empty.movie.frameCount, 9);  // no tags: stored values stay
    EXPECT_EQ(empty.movie.fileSize, 1234u);
}

TEST(MovieWrite, CompressedBodyInflatesToPlainBody) {
    MovieBuilder b;
    b.slideShow(50);
    b.movie.compressed = 0;
    Bytes plain = WriteToMemory(&b.movie);
    b.movie.compressed = 1;
    int result = -1;
    Bytes packed = WriteToMemory(&b.movie, &result);
    EXPECT_GE(result, 0);
    EXPECT_EQ(std::string(packed.begin(), packed.begin() + 3), "CWS");
    // Version and length match the plain file, so a compressed header states the inflated size,
    // not the size on disk.
    EXPECT_EQ(Bytes(packed.begin() + 3, packed.begin() + 8), Bytes(plain.begin() + 3, plain.begin() + 8));

    Bytes body(plain.size() - 8);
    // Goes in as the room in body and comes out as the bytes inflated. A stream that is too long
    // makes uncompress fail, a short one shows in size.
    uLongf size = uLongf(body.size());
    ASSERT_EQ(uncompress(body.data(), &size, packed.data() + 8, uLong(packed.size() - 8)), Z_OK);
    EXPECT_EQ(size, body.size());
    EXPECT_EQ(body, Bytes(plain.begin() + 8, plain.end()));
}

TEST(MovieWrite, HeaderlessModeStartsWithTheTail) {
    MovieBuilder b;
    b.slideShow(1);
    Bytes plain = WriteToMemory(&b.movie);
    // 8 drops the first 8 bytes (signature, version, length), so the output begins with the Rect,
    // and the result counts just the bytes written.
    b.movie.compressed = 8;
    int result = 0;
    Bytes bare = WriteToMemory(&b.movie, &result);
    EXPECT_EQ(bare, Bytes(plain.begin() + 8, plain.end()));
    EXPECT_EQ(result, int(bare.size()));
}

TEST(MovieWrite, FileDescriptorEntryPoints) {
    testutil::ScratchDir dir;
    MovieBuilder b;
    b.slideShow(2);
    // Measured while movie.compressed is still 0; swf_WriteMovieCompressed below sets it to 1 and
    // leaves it so.
    int measured = swf_WriteMovie(-1, &b.movie);
    int fd = open((dir / "a.swf").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(swf_WriteMovie(fd, &b.movie), measured);
    close(fd);
    EXPECT_EQ(testutil::ReadFile(dir / "a.swf").size(), size_t(measured));

    fd = open((dir / "b.swf").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(swf_WriteMovieCompressed(fd, &b.movie), 0);
    EXPECT_EQ(b.movie.compressed, 1);
    close(fd);
    Bytes packed = testutil::ReadFile(dir / "b.swf");
    EXPECT_EQ(packed[0], 'C');
    EXPECT_LT(packed.size(), size_t(measured));
}

// The messages go to the thread's message stream, standard error untouched.
TEST(MovieWrite, FailedOutputReportsAndReturnsMinusOne) {
    testutil::ScratchDir dir;
    testutil::WriteFile(dir / "ro", {});
    // A write to a read-only descriptor fails with EBADF even for root, which file permissions
    // alone would not ensure.
    int fd = open((dir / "ro").c_str(), O_RDONLY);
    MovieBuilder b;
    b.slideShow(1);
    char* text = nullptr;
    size_t size = 0;
    FILE* messages = open_memstream(&text, &size);
    swf_SetThreadMessages(messages, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(swf_WriteMovie(fd, &b.movie), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Detached before fclose so that the thread does not keep a closed stream. text and size are
    // final once fclose has run, which is why err is built after it.
    swf_SetThreadMessages(nullptr, nullptr);
    fclose(messages);
    std::string err(text, size);
    free(text);
    close(fd);
    EXPECT_EQ(err, "ret:-1\nwrite:: Bad file descriptor\nWriteSWF() failed: Header.\n");
    EXPECT_EQ(WriteSWF(nullptr, &b.movie), -1);
}

// A writer that refused and said why gives its code, without a message of
// the movie writer's own, plain or through the deflater.
TEST(MovieWrite, TakenMemoryWriterFailsWithItsCode) {
    MovieBuilder b;
    b.slideShow(2);
    for (int compressed : {0, 1}) {
        SCOPED_TRACE(compressed);
        Writer w;
        writer_init_growmem(&w);
        // Once its buffer is taken, the writer refuses further writes with SWF_ESTATE. The buffer
        // now belongs to the caller, so it is freed here.
        swf_Free(writer_take_buffer(&w));
        b.movie.compressed = compressed;
        testing::internal::CaptureStderr();
        EXPECT_EQ(WriteSWF(&w, &b.movie), SWF_ESTATE);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Illegal write operation: data already given away");
        w.finish(&w);
    }
}

TEST(MovieWrite, CgiContentLengthMatchesBody) {
    testutil::ScratchDir dir;
    MovieBuilder b;
    b.slideShow(4);
    // The swap below works on the descriptor, beneath stdio: text still buffered in stdout could
    // otherwise end up in the file ahead of the headers.
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int fd = open((dir / "cgi").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    int result = WriteCGI(&b.movie);
    dup2(saved, STDOUT_FILENO);
    close(fd);
    close(saved);

    std::string out = testutil::ReadText(dir / "cgi");
    const std::string head = "Content-type: application/x-shockwave-flash\nAccept-Ranges: bytes\nContent-Length: ";
    ASSERT_EQ(out.rfind(head, 0), 0u);
    size_t end = out.find("\n\n");
    ASSERT_NE(end, std::string::npos);
    std::string lengthLine = out.substr(head.size(), out.find('\n', head.size()) - head.size());
    EXPECT_NE(out.find("\nExpires: Thu, 13 Apr 2000 23:59:59 GMT\n\n"), std::string::npos);
    size_t body = out.size() - (end + 2);
    EXPECT_EQ(std::stoul(lengthLine), body);
    EXPECT_EQ(result, int(body));
    EXPECT_EQ(out.substr(end + 2, 3), "FWS");
    EXPECT_EQ(CountIds(b.movie, ST_GENMARK), 0);  // the mark is in the body, not the list
}

TEST(MovieWrite, CompressedOutputThatFillsUpFails) {
    // The device opens normally and refuses writes with ENOSPC, so it acts as a full disk.
    int fd = open("/dev/full", O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    MovieBuilder b;
    b.slideShow(20);
    testing::internal::CaptureStderr();
    EXPECT_EQ(swf_WriteMovieCompressed(fd, &b.movie), -1);
    std::string err = testing::internal::GetCapturedStderr();
    close(fd);
    EXPECT_NE(err.find("WriteSWF() failed"), std::string::npos) << err;
    fd = open("/dev/full", O_WRONLY);
    testing::internal::CaptureStderr();
    EXPECT_EQ(swf_WriteMovie(fd, &b.movie), -1);
    testing::internal::GetCapturedStderr();
    close(fd);
}

// Ids of the movie's list, in order.
std::vector<uint16_t> ListIds(const Movie& m) {
    std::vector<uint16_t> ids;
    for (Tag* t = m.firstTag; t; t = t->next) ids.push_back(t->id);
    return ids;
}

TEST(MovieWrite, MissingFinalEndIsWrittenButNotAppendedToTheList) {
    MovieBuilder closed;
    closed.slideShow(2);
    Bytes expected = WriteToMemory(&closed.movie);

    MovieBuilder open;
    open.slideShow(2);
    Tag* end = open.last;
    open.last = end->prev;
    swf_DeleteTag(end);  // drop the END the converters append
    const ListShot before(open.movie);
    int measured = swf_WriteMovie(-1, &open.movie);
    Bytes written = WriteToMemory(&open.movie);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(measured, int(written.size()));
    // A further write gives the same bytes, so the added END did not stay behind in the movie.
    EXPECT_EQ(WriteToMemory(&open.movie), written);
    EXPECT_EQ(ListShot(open.movie), before);
    EXPECT_EQ(CountIds(open.movie, ST_END), 0);
}

struct CloseCase {
    const char* name;
    std::vector<uint16_t> ids;
    std::vector<uint16_t> written;  // the tags of the file
    int frames;
};

TEST(MovieWrite, ListsAreClosedOnlyWhereTheMovieIsOpen) {
    // The mark (777) precedes the first tag unless the list is END alone. An END is added for each
    // level still open: {9, 39, 1} leaves both sprite and movie open and gets two, {9, 39, 1, 0}
    // has closed the sprite and gets one.
    const CloseCase cases[] = {
        {"one tag", {1}, {777, 1, 0}, 1},
        {"last frame unclosed", {9, 26}, {777, 9, 26, 0}, 1},
        {"closed", {9, 1, 0}, {777, 9, 1, 0}, 1},
        {"END only", {0}, {0}, 0},
        {"tags after the END", {9, 1, 0, 1}, {777, 9, 1, 0, 1, 0}, 2},
        {"sprite still open", {9, 39, 1}, {777, 9, 39, 1, 0, 0}, 1},
        {"sprite closed, movie not", {9, 39, 1, 0}, {777, 9, 39, 1, 0, 0}, 1},
        {"END first, then a tag", {0, 9}, {777, 0, 9, 0}, 2},  // the END after the mark closes a frame
        {"no tags", {}, {}, 0},
    };
    for (const auto& c : cases) {
        MovieBuilder b;
        for (uint16_t id : c.ids) b.add(id, id == ST_DEFINESPRITE ? 4 : 0);
        const ListShot before(b.movie);
        Bytes file = WriteToMemory(&b.movie);
        EXPECT_EQ(ListShot(b.movie), before) << c.name;
        EXPECT_EQ(b.movie.frameCount, c.frames) << c.name;
        if (c.written.empty()) continue;
        EXPECT_EQ(FileIds(file), c.written) << c.name;
        EXPECT_EQ(b.movie.fileSize, file.size()) << c.name;
    }
}

// An unfolded sprite that the list leaves open is closed by the first END
// the writer adds: its stored length counts that END.
TEST(MovieWrite, OpenSpriteLengthTakesTheEndTheWriterAdds) {
    MovieBuilder b;
    b.add(ST_SETBACKGROUNDCOLOR, 3);
    b.add(ST_DEFINESPRITE, 4);
    b.add(ST_SHOWFRAME);
    Bytes file = WriteToMemory(&b.movie);
    // Header (8 + tail), GENMARK 5, background 5, then the sprite's header.
    const size_t at = file.size() - (2 + 4 + 2 + 2 + 2);
    // The last 12 bytes are the sprite's header (2), its own data (4), SHOWFRAME (2), the sprite's
    // END (2) and the movie's END (2). The stored length is 4 + 2 + 2 = 8 and stops at the first
    // END, since the second closes the movie.
    EXPECT_EQ(file[at] | file[at + 1] << 8, 39 * 64 + 4 + 2 + 2);
    EXPECT_EQ(Bytes(file.end() - 4, file.end()), (Bytes{0, 0, 0, 0}));
}

TEST(MovieWrite, CompressedOutputLostInTheFinalFlushFails) {
    MovieBuilder b;
    b.slideShow(1);
    b.movie.compressed = 1;
    // Room for the 8 plain header bytes and the 2 bytes of the zlib header,
    // which deflate hands out at once; the rest of a small movie comes only
    // with the final flush, and is refused.
    uint8_t room[10];
    Writer w;
    writer_init_mem(&w, room, sizeof room);
    testing::internal::CaptureStderr();
    EXPECT_EQ(WriteSWF(&w, &b.movie), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WriteSWF() failed: Compressed data.\n");
    w.finish(&w);
}

// A compressed movie deflated while its tags come is the file
// swf_WriteMovieCompressed writes for the finished list, whether the frame
// count named ahead holds or not, however the tags are handed over.
TEST(MovieWrite, StreamedMovieIsTheCompressedFile) {
    struct Case {
        const char* name;
        // named is the count given to swf_MovieStreamBegin before a tag exists; frames is what the
        // list turns out to hold.
        int frames, named;
        bool sprite;     // an unfolded sprite with frames of its own in the middle
        bool oneByOne;   // Add after every tag (from the first, alone in the list), else after each frame
        bool closed;     // the list ends with END before the stream ends
    };
    const Case cases[] = {
        {"count named right", 30, 30, false, false, true},
        {"count named too high", 30, 31, false, false, true},
        {"count named too low", 30, 29, false, false, true},
        {"tag by tag from the first", 12, 12, false, true, true},
        {"sprite frames are not movie frames", 12, 12, true, false, true},
        {"END appended at the end", 12, 12, false, false, false},
        {"no frame", 0, 0, false, false, true},
    };
    testutil::ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same list twice: one written whole, one streamed as it grows.
        auto build = [&](MovieBuilder& b, MovieStream* s) {
            // Hands over the list as far as it goes: after each step in oneByOne cases, else when
            // a movie frame has just ended. For the movie written whole, s is null and nothing
            // happens.
            auto step = [&](bool frameEnd) {
                if (s && (c.oneByOne || frameEnd)) swf_MovieStreamAdd(s, b.last);
            };
            SetU8(b.add(ST_SETBACKGROUNDCOLOR), 0);
            step(false);
            for (int i = 0; i < c.frames; i++) {
                // The unsigned product wraps modulo 2^32, so the frames end in different words: 0,
                // 2654435761, 1013904226 and so on. Frame 1 has 200 + 37 + 4 = 241 bytes.
                SetU32(b.add(ST_DEFINEBITSJPEG2, 200 + 37 * i), uint32_t(i * 2654435761u));
                step(false);
                if (c.sprite && i == c.frames / 2) {
                    SetU16(b.add(ST_DEFINESPRITE), 999);
                    // 999 and 2 fill the 4 bytes of an unfolded sprite. The two SHOWFRAMEs and the
                    // END after it are its own and must not raise the movie's count of 12.
                    SetU16(b.last, 2);
                    b.add(ST_SHOWFRAME);
                    b.add(ST_SHOWFRAME);
                    b.add(ST_END);
                    step(false);
                }
                b.add(ST_PLACEOBJECT2, 7);
                step(false);
                b.add(ST_SHOWFRAME);
                step(true);
            }
            // Not passed to swf_MovieStreamAdd: swf_MovieStreamEnd has to pick up tags appended
            // since the last Add, and to write an END where the list has none. In the case without
            // frames Add is not called at all, and End handles the entire list.
            if (c.closed) b.add(ST_END);
        };
        MovieBuilder whole, streamed;
        whole.movie.fileVersion = streamed.movie.fileVersion = 6;
        build(whole, nullptr);
        const std::string wholePath = dir / "whole.swf", streamedPath = dir / "streamed.swf";
        int fd = open(wholePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(swf_WriteMovieCompressed(fd, &whole.movie), 0);
        close(fd);

        MovieStream s;
        swf_MovieStreamBegin(&s, &streamed.movie, uint16_t(c.named));
        build(streamed, &s);
        // Opened after the list is complete: until swf_MovieStreamEnd the stream needs no
        // descriptor.
        fd = open(streamedPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(swf_MovieStreamEnd(&s, fd), 0);
        close(fd);
        EXPECT_EQ(testutil::ReadFile(streamedPath), testutil::ReadFile(wholePath));
        EXPECT_EQ(ListIds(streamed.movie), ListIds(whole.movie));
        EXPECT_NE(streamed.movie.firstTag->id, ST_GENMARK);  // the list as built
        EXPECT_EQ(streamed.movie.frameCount, whole.movie.frameCount);
        EXPECT_EQ(streamed.movie.fileSize, whole.movie.fileSize);
    }
}

// An output that refuses the movie reports as when the movie is written whole.
TEST(MovieWrite, StreamedMovieThatCannotBeWrittenFails) {
    int fd = open("/dev/full", O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    MovieBuilder whole;
    whole.slideShow(20);
    testing::internal::CaptureStderr();
    EXPECT_EQ(swf_WriteMovieCompressed(fd, &whole.movie), -1);
    // The text of the whole write becomes the expected text for the stream, so both paths must
    // fail in the same words.
    const std::string expected = testing::internal::GetCapturedStderr();
    EXPECT_NE(expected.find("WriteSWF() failed: Header.\n"), std::string::npos) << expected;
    MovieBuilder b;
    MovieStream s;
    swf_MovieStreamBegin(&s, &b.movie, 20);
    b.slideShow(20);
    swf_MovieStreamAdd(&s, b.last);
    testing::internal::CaptureStderr();
    EXPECT_EQ(swf_MovieStreamEnd(&s, fd), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    close(fd);
    // Cancelling twice, or a stream already ended, is harmless.
    swf_MovieStreamCancel(&s);
    swf_MovieStreamBegin(&s, &b.movie, 20);
    swf_MovieStreamCancel(&s);
    swf_MovieStreamCancel(&s);
}
