#include <tagwright/movie_write.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <tagwright/mem.h>
#include <tagwright/result.h>

#include "tagheader.h"

namespace {

constexpr uint8_t kGenerator[3] = {'m', 't', 'k'};

// Tags up to this size are handed to the writer together with their header.
constexpr int kJoinLimit = 8192;

// Names the part of the tag that a short write cut off; -1. A writer that
// failed and said why (writer_error) gets no second message: its code.
int ReportShortWrite(const Writer* w, bool shortForm, int taken) {
    if (int failure = writer_error(w)) return failure;
    FILE* out = swf_MessageStream();
    if (shortForm && taken < 2) std::fputs("WriteTag() failed: Short Header.\n", out);
    else if (!shortForm && taken < 2) std::fputs("WriteTag() failed: Long Header (1).\n", out);
    else if (!shortForm && taken < 6) std::fputs("WriteTag() failed: Long Header (2).\n", out);
    else std::fputs("WriteTag() failed: Data.\n", out);
    return -1;
}

// The header tail refused: "ret:<taken>", perror's "write:" line with the
// errno of the write, "WriteSWF() failed: Header."; -1, or the code of a
// writer that failed and said why.
int ReportHeaderRefused(const Writer* w, int taken, int error) {
    if (int failure = writer_error(w)) return failure;
    FILE* out = swf_MessageStream();
    std::fprintf(out, "ret:%d\n", taken);
    std::fprintf(out, "write:: %s\n", std::strerror(error));
    std::fputs("WriteSWF() failed: Header.\n", out);
    return -1;
}

// The header tail: stage rectangle, frame rate, frame count (the movie's
// own unless one is given). The pad bits of a movie written as read follow
// the rectangle while it keeps the width they were read with.
Tag BuildHeaderTail(const Movie* movie, int frames = -1) {
    Tag tail{};
    const Rect& r = movie->movieSize;
    swf_SetRectWidth(&tail, &r, movie->stageBits);
    int width = movie->stageBits;
    for (int32_t v : {r.xmin, r.ymin, r.xmax, r.ymax}) width = swf_CountBits(v, width);
    if ((movie->form & SWF_MOVIEFORM_AS_READ) && width == movie->stageBits) {
        const int pad = (8 - (5 + 4 * width) % 8) % 8;
        SetBits(&tail, movie->stagePad, pad);
    }
    SetU16(&tail, movie->frameRate);
    SetU16(&tail, frames < 0 ? movie->frameCount : uint16_t(frames));
    return tail;
}

// What the writer writes for a movie is its list as it stands, behind the
// generator tag when the list has none at its head, and followed by the END
// tags the list lacks. Neither joins the caller's list: a list is measured
// and written the same way however often, and is left as it was found.

// The END tags a list lacks: none when it ends with the movie's own END (one
// at sprite depth 0) or is empty; else one per unfolded sprite still open,
// then the movie's own.
int MissingEnds(const Movie* movie) {
    TagWalk w;
    swf_TagWalkBegin(&w, movie->firstTag);
    const Tag* last = nullptr;
    int level = 0;
    while (const Tag* t = swf_TagWalkNext(&w)) {
        last = t;
        level = w.level;
    }
    if (!last || (last->id == ST_END && level == 0)) return 0;
    return swf_SpriteLevelAfter(level, last->id, last->length) + 1;
}

// The generator tag goes before the first two tags written (the list's, or
// its first and an END it lacks), unless one of them is one.
bool TakesMark(const Tag* first, int missingEnds) {
    if (!first || first->id == ST_GENMARK) return false;
    if (first->next) return first->next->id != ST_GENMARK;
    return missingEnds > 0;
}

Tag MarkTag() {
    Tag mark{};
    mark.id = ST_GENMARK;
    mark.data = const_cast<uint8_t*>(kGenerator);  // only read
    mark.length = mark.capacity = sizeof kGenerator;
    return mark;
}

// No tag before it.
constexpr int kNoTag = -1;

// Frames and sprite depth after one more tag: a SHOWFRAME of the movie
// itself, or its END after anything but a SHOWFRAME.
void CountFrames(const Tag* t, int prevId, int& frames, int& depth) {
    if (depth == 0 && t->id == ST_SHOWFRAME) frames++;
    if (depth == 0 && t->id == ST_END && prevId != kNoTag && prevId != ST_SHOWFRAME) frames++;
    depth = swf_SpriteLevelAfter(depth, t->id, t->length);
}

// The END tags the writer adds to the movie's list: none for a movie as
// read, which is written as it stands.
int EndsToWrite(const Movie* movie) { return movie->form & SWF_MOVIEFORM_AS_READ ? 0 : MissingEnds(movie); }

// Calls f(tag, id of the tag before it or kNoTag, stored length) for every
// tag written, in order, until f returns false; `ends` is EndsToWrite's.
template <class F>
bool EachWrittenTag(const Movie* movie, int ends, F&& f) {
    const bool asRead = movie->form & SWF_MOVIEFORM_AS_READ;
    int prevId = kNoTag;
    if (!asRead && TakesMark(movie->firstTag, ends)) {
        const Tag mark = MarkTag();
        if (!f(&mark, prevId, mark.length)) return false;
        prevId = ST_GENMARK;
    }
    for (const Tag* t = movie->firstTag; t; t = t->next) {
        if (!f(t, prevId, tagwright::TagStoredLength(t, ends > 0))) return false;
        prevId = t->id;
    }
    const Tag end{};
    for (int i = 0; i < ends; i++) {
        if (!f(&end, prevId, 0u)) return false;
        prevId = ST_END;
    }
    return true;
}

uint32_t WrittenSize(const Tag* t, uint32_t stored) { return t->length + uint32_t(tagwright::TagHeaderSizeOf(t, stored)); }

// WriteTag with the stored length the writer works out for the tag.
int WriteTagAs(Writer* w, const Tag* t, uint32_t stored) {
    uint8_t header[tagwright::kMaxTagHeader];
    const int headerSize = tagwright::EncodeTagHeaderOf(t, stored, header);
    const bool shortForm = headerSize == tagwright::kShortTagHeader;
    if (w) {
        int dataSize = t->data ? int(t->length) : 0;
        if (dataSize <= kJoinLimit) {
            // Header and data in one write: a small tag costs one system call.
            uint8_t joined[tagwright::kMaxTagHeader + kJoinLimit];
            std::memcpy(joined, header, size_t(headerSize));
            if (dataSize) std::memcpy(joined + headerSize, t->data, size_t(dataSize));
            int total = headerSize + dataSize;
            int taken = total ? w->write(w, joined, total) : 0;
            if (taken != total) return ReportShortWrite(w, shortForm, taken);
        } else {
            int taken = headerSize ? w->write(w, header, headerSize) : 0;
            if (taken != headerSize) return ReportShortWrite(w, shortForm, taken);
            if (w->write(w, t->data, dataSize) != dataSize) return ReportShortWrite(w, shortForm, headerSize);
        }
        // Only once the header is out: a refused header ends the tag first.
        if (!t->data && t->length)
            std::fprintf(swf_MessageStream(), "WriteTag(): Tag Data Error, id=%i\n", t->id);
    }
    return int(t->length) + headerSize;
}

// A compressed file whose body is ready in memory: the plain header bytes
// unchecked (as WriteSWF writes them), then the body, judged by what the
// output takes of it. 0, or -1 after the message: refused from its first
// bytes, which WriteSWF writes with the header tail and reports so, or cut
// part way.
int WritePacked(Writer* w, const uint8_t* head, int headSize, const uint8_t* body, int size) {
    w->write(w, head, headSize);
    const int taken = w->write(w, body, size);
    const int error = errno;
    if (taken <= 0) return ReportHeaderRefused(w, 0, error);
    if (taken == size) return 0;
    std::fputs("WriteSWF() failed: Compressed data.\n", swf_MessageStream());
    return -1;
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> 8 * i);
}

// The LZMA form: "ZWS", the version, the uncompressed file length, the
// length of the LZMA data after its 5 property bytes, then those bytes and
// the data, which `encoder` has put into the growing memory writer `packed`.
int FinishLzmaFile(Writer* w, const Movie* movie, Writer* encoder, Writer* packed) {
    int result = writer_finish_lzma(encoder);
    if (result == 0) {
        const int size = packed->pos;
        uint8_t head[12] = {'Z', 'W', 'S', movie->fileVersion};
        PutLe32(head + 4, movie->fileSize);
        PutLe32(head + 8, uint32_t(size - 5));
        auto* body = static_cast<uint8_t*>(writer_take_buffer(packed));
        result = WritePacked(w, head, sizeof head, body, size);
        swf_Free(body);
    }
    packed->finish(packed);
    return result;
}

int WriteMovieTo(int fd, Movie* movie) {
    Writer w;
    if (fd < 0) writer_init_null(&w);
    else writer_init_fd(&w, fd);
    int result = WriteSWF(&w, movie);
    w.finish(&w);
    return result;
}

}  // namespace

int WriteTag(Writer* w, Tag* t) {
    if (!t) return -1;
    return WriteTagAs(w, t, tagwright::TagStoredLength(t));
}

int swf_WriteTagToFile(int fd, Tag* t) {
    if (fd < 0) return WriteTag(nullptr, t);
    Writer w;
    writer_init_fd(&w, fd);
    int result = WriteTag(&w, t);
    w.finish(&w);
    return result;
}

int WriteSWF(Writer* w, Movie* movie) {
    if (!w || !movie) return -1;

    uint32_t tagBytes = 0;
    int frames = 0;
    int depth = 0;
    // Measured and written over the same list, so its missing ENDs once.
    const int ends = EndsToWrite(movie);
    EachWrittenTag(movie, ends, [&](const Tag* t, int prevId, uint32_t stored) {
        tagBytes += WrittenSize(t, stored);
        CountFrames(t, prevId, frames, depth);
        return true;
    });

    bool headerless = movie->compressed == 8;
    Tag tail = BuildHeaderTail(movie);
    uint32_t fileLength = tail.length + (headerless ? 0 : 8) + tagBytes;
    swf_ClearTag(&tail);
    if (tagBytes && !(movie->form & SWF_MOVIEFORM_AS_READ)) {
        movie->fileSize = fileLength;
        movie->frameCount = uint16_t(frames);
    }

    Writer deflater, packed;
    Writer* out = w;
    const bool lzma = movie->compressed == SWF_FILE_LZMA;
    if (lzma) {
        // Its header states the length of the LZMA data: that goes first.
        writer_init_growmem(&packed);
        writer_init_lzma(&deflater, &packed, fileLength - 8);
        out = &deflater;
    } else if (!headerless) {
        uint8_t head[8] = {uint8_t(movie->compressed ? 'C' : 'F'), 'W', 'S', movie->fileVersion,
                           uint8_t(movie->fileSize), uint8_t(movie->fileSize >> 8),
                           uint8_t(movie->fileSize >> 16), uint8_t(movie->fileSize >> 24)};
        w->write(w, head, sizeof head);
        if (movie->compressed) {
            writer_init_zlib(&deflater, w);
            out = &deflater;
        }
    }
    // A failed write has already been reported; the stream still ends.
    auto abandon = [&](int failure) {
        if (lzma) {
            writer_finish_lzma(&deflater);
            packed.finish(&packed);
        } else if (out == &deflater) {
            writer_finish_zlib(&deflater);
        }
        return failure;
    };

    tail = BuildHeaderTail(movie);
    int taken = out->write(out, tail.data, int(tail.length));
    const int error = errno;
    bool tailOk = taken == int(tail.length);
    swf_ClearTag(&tail);
    if (!tailOk) return abandon(ReportHeaderRefused(out, taken, error));

    int failure = 0;
    if (!EachWrittenTag(movie, ends, [&](const Tag* t, int, uint32_t stored) { return (failure = WriteTagAs(out, t, stored)) >= 0; }))
        return abandon(failure);

    if (lzma) return FinishLzmaFile(w, movie, &deflater, &packed);
    if (out != &deflater) return int(fileLength);
    // The end of the stream is flushed only now, so the output may refuse it here.
    int finished = writer_finish_zlib(&deflater);
    if (finished == -1) std::fputs("WriteSWF() failed: Compressed data.\n", swf_MessageStream());
    return finished < 0 ? finished : 0;
}

int swf_WriteMovie(int fd, Movie* movie) {
    if (!movie) return -1;
    movie->compressed = 0;
    return WriteMovieTo(fd, movie);
}

int swf_WriteMovieCompressed(int fd, Movie* movie) {
    if (!movie) return -1;
    movie->compressed = 1;
    return WriteMovieTo(fd, movie);
}

int swf_WriteMovieLzma(int fd, Movie* movie) {
    if (!movie) return -1;
    movie->compressed = SWF_FILE_LZMA;
    return WriteMovieTo(fd, movie);
}

namespace {

// The header tail and the generator tag, once the first two tags written
// are known (at the end, an END the list lacks may be the second).
void StartStream(MovieStream* s, int missingEnds) {
    const Tag* first = s->movie->firstTag;
    if (s->started || !first || (!first->next && !missingEnds)) return;
    Tag tail = BuildHeaderTail(s->movie, s->namedFrames);
    s->deflater.write(&s->deflater, tail.data, int(tail.length));
    swf_ClearTag(&tail);
    if (TakesMark(first, missingEnds)) {
        const Tag mark = MarkTag();
        WriteTagAs(&s->deflater, &mark, mark.length);
        s->tagBytes += WrittenSize(&mark, mark.length);
        s->stamped = 1;
    }
    s->started = 1;
}

// Deflates the list's tags after those taken, up to and including upTo.
void TakeTags(MovieStream* s, const Tag* upTo, bool endAfterList) {
    for (Tag* t = s->taken ? s->taken->next : s->movie->firstTag; t; t = t->next) {
        const uint32_t stored = tagwright::TagStoredLength(t, endAfterList);
        const int prevId = t->prev ? t->prev->id : s->stamped ? ST_GENMARK : kNoTag;
        // In memory the write cannot fall short.
        WriteTagAs(&s->deflater, t, stored);
        s->tagBytes += WrittenSize(t, stored);
        CountFrames(t, prevId, s->frames, s->depth);
        s->taken = t;
        if (t == upTo) break;
    }
}

}  // namespace

int swf_MovieStreamBegin(MovieStream* s, Movie* movie, uint16_t frames) {
    *s = MovieStream{};
    s->movie = movie;
    s->namedFrames = frames;
    writer_init_growmem(&s->compressed);
    writer_init_zlib(&s->deflater, &s->compressed);
    return writer_error(&s->deflater);
}

int swf_MovieStreamAdd(MovieStream* s, Tag* upTo) {
    StartStream(s, 0);
    if (s->started && upTo) TakeTags(s, upTo, false);
    // In memory the write cannot fall short; a deflate that failed has said
    // so, and the deflater keeps its code.
    return writer_error(&s->deflater);
}

int swf_MovieStreamEnd(MovieStream* s, int fd) {
    Movie* movie = s->movie;
    const int ends = MissingEnds(movie);
    StartStream(s, ends);
    if (s->started) {
        TakeTags(s, nullptr, ends > 0);
        const Tag end{};
        for (int i = 0; i < ends; i++) {
            const int prevId = i ? int(ST_END) : s->taken ? s->taken->id : s->stamped ? ST_GENMARK : kNoTag;
            WriteTagAs(&s->deflater, &end, 0);
            s->tagBytes += WrittenSize(&end, 0);
            CountFrames(&end, prevId, s->frames, s->depth);
        }
    }
    if (const int failure = writer_error(&s->deflater)) {
        swf_MovieStreamCancel(s);
        return failure;
    }
    if (!s->started || s->frames != s->namedFrames) {
        // Named wrong (or too short a list to stream): the whole movie anew.
        swf_MovieStreamCancel(s);
        return swf_WriteMovieCompressed(fd, movie);
    }
    if (int finished = writer_finish_zlib(&s->deflater); finished < 0) {
        s->compressed.finish(&s->compressed);
        *s = MovieStream{};
        return finished;
    }
    Tag tail = BuildHeaderTail(movie);
    movie->compressed = 1;
    movie->fileSize = tail.length + 8 + s->tagBytes;
    movie->frameCount = uint16_t(s->frames);
    swf_ClearTag(&tail);
    const int size = s->compressed.pos;
    auto* data = static_cast<uint8_t*>(writer_take_buffer(&s->compressed));
    s->compressed.finish(&s->compressed);
    *s = MovieStream{};
    int result = 0;
    if (fd >= 0) {
        uint8_t head[8] = {'C', 'W', 'S', movie->fileVersion};
        PutLe32(head + 4, movie->fileSize);
        Writer w;
        writer_init_fd(&w, fd);
        result = WritePacked(&w, head, sizeof head, data, size);
        w.finish(&w);
    }
    swf_Free(data);
    return result;
}

void swf_MovieStreamCancel(MovieStream* s) {
    if (!s->movie) return;
    writer_finish_zlib(&s->deflater);
    s->compressed.finish(&s->compressed);
    *s = MovieStream{};
}

int WriteCGI(Movie* movie) {
    int length = swf_WriteMovie(-1, movie);
    if (length < 0) return -1;
    char header[256];
    int n = std::snprintf(header, sizeof header,
                          "Content-type: application/x-shockwave-flash\n"
                          "Accept-Ranges: bytes\n"
                          "Content-Length: %lu\n"
                          "Expires: Thu, 13 Apr 2000 23:59:59 GMT\n"
                          "\n",
                          static_cast<unsigned long>(length));
    if (::write(STDOUT_FILENO, header, size_t(n)) != n) return -1;
    return swf_WriteMovie(STDOUT_FILENO, movie);
}
