#include <tagwright/movie_write.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kGenerator[3] = {'m', 't', 'k'};

// Tags that always take the long header, whatever their length.
inline bool NeedsLongHeader(const Tag* t) {
    return t->id == ST_DEFINEBITSLOSSLESS || t->id == ST_DEFINEBITSLOSSLESS2;
}

int WrittenSize(Tag* t);

// Tags up to this size are handed to the writer together with their header.
constexpr int kJoinLimit = 8192;

// Names the part of the tag that a short write cut off.
void ReportShortWrite(bool shortForm, int taken) {
    if (shortForm && taken < 2) std::fputs("WriteTag() failed: Short Header.\n", stderr);
    else if (!shortForm && taken < 2) std::fputs("WriteTag() failed: Long Header (1).\n", stderr);
    else if (!shortForm && taken < 6) std::fputs("WriteTag() failed: Long Header (2).\n", stderr);
    else std::fputs("WriteTag() failed: Data.\n", stderr);
}

// An unfolded sprite's stored length covers its content tags up to and
// including the END that closes it; another sprite or the list's end stops
// the count early.
uint32_t StoredLength(Tag* t) {
    uint32_t length = t->length;
    if (t->id != ST_DEFINESPRITE || t->length > 4) return length;
    for (Tag* c = t->next; c && c->id != ST_DEFINESPRITE; c = c->next) {
        length += uint32_t(WrittenSize(c));
        if (c->id == ST_END) break;
    }
    return length;
}

inline bool ShortForm(const Tag* t, uint32_t stored) { return stored <= 62 && !NeedsLongHeader(t); }

int WrittenSize(Tag* t) {
    uint32_t stored = StoredLength(t);
    return int(t->length + (ShortForm(t, stored) ? 2 : 6));
}

// The header tail: stage rectangle, frame rate, frame count.
Tag BuildHeaderTail(const Movie* movie) {
    Tag tail{};
    swf_SetRect(&tail, &movie->movieSize);
    SetU16(&tail, movie->frameRate);
    SetU16(&tail, movie->frameCount);
    return tail;
}

// Sits between the deflate writer and the real output: the deflate writer
// does not look at what its output takes, so a full disk would otherwise pass
// for a written movie.
struct CheckedOutput {
    Writer self;  // first, so the slot's Writer* is the whole record
    Writer* below;
    bool failed;
};

int CheckedWrite(Writer* w, const void* data, int count) {
    auto* c = reinterpret_cast<CheckedOutput*>(w);
    int taken = c->below->write(c->below, data, count);
    if (taken != count) c->failed = true;
    w->pos += taken > 0 ? taken : 0;
    return taken;
}

void CheckedFinish(Writer*) {}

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
    uint32_t stored = StoredLength(t);
    bool shortForm = ShortForm(t, stored);
    if (w) {
        uint8_t header[6];
        int headerSize = shortForm ? 2 : 6;
        uint16_t code = uint16_t(t->id << 6 | (shortForm ? stored : 63));
        header[0] = uint8_t(code);
        header[1] = uint8_t(code >> 8);
        header[2] = uint8_t(stored);
        header[3] = uint8_t(stored >> 8);
        header[4] = uint8_t(stored >> 16);
        header[5] = uint8_t(stored >> 24);
        int dataSize = t->data ? int(t->length) : 0;
        if (dataSize <= kJoinLimit) {
            // Header and data in one write: a small tag costs one system call.
            uint8_t joined[6 + kJoinLimit];
            std::memcpy(joined, header, size_t(headerSize));
            if (dataSize) std::memcpy(joined + headerSize, t->data, size_t(dataSize));
            int total = headerSize + dataSize;
            int taken = w->write(w, joined, total);
            if (taken != total) {
                ReportShortWrite(shortForm, taken);
                return -1;
            }
        } else {
            int taken = w->write(w, header, headerSize);
            if (taken != headerSize) {
                ReportShortWrite(shortForm, taken);
                return -1;
            }
            if (w->write(w, t->data, dataSize) != dataSize) {
                std::fputs("WriteTag() failed: Data.\n", stderr);
                return -1;
            }
        }
        // Only once the header is out: a refused header ends the tag first.
        if (!t->data && t->length) std::fprintf(stderr, "WriteTag(): Tag Data Error, id=%i\n", t->id);
    }
    return int(t->length + (shortForm ? 2 : 6));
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

    Tag* first = movie->firstTag;
    if (first && first->next && first->id != ST_GENMARK && first->next->id != ST_GENMARK) {
        Tag* mark = swf_InsertTagBefore(movie, first, ST_GENMARK);
        SetBlock(mark, kGenerator, sizeof kGenerator);
    }

    uint32_t tagBytes = 0;
    int frames = 0;
    int depth = 0;
    for (Tag* t = movie->firstTag; t; t = t->next) {
        tagBytes += uint32_t(WrittenSize(t));
        if (t->id == ST_DEFINESPRITE && !swf_IsFoldedSprite(t)) {
            depth++;
        } else if (t->id == ST_END) {
            if (depth > 0) depth--;
            else if (t->prev && t->prev->id != ST_SHOWFRAME) frames++;
        } else if (t->id == ST_SHOWFRAME && depth == 0) {
            frames++;
        }
    }

    bool headerless = movie->compressed == 8;
    Tag tail = BuildHeaderTail(movie);
    uint32_t fileLength = tail.length + (headerless ? 0 : 8) + tagBytes;
    swf_ClearTag(&tail);
    if (tagBytes) {
        movie->fileSize = fileLength;
        movie->frameCount = uint16_t(frames);
    }

    Writer deflater;
    CheckedOutput checked{};
    Writer* out = w;
    if (!headerless) {
        uint8_t head[8] = {uint8_t(movie->compressed ? 'C' : 'F'), 'W', 'S', movie->fileVersion,
                           uint8_t(movie->fileSize), uint8_t(movie->fileSize >> 8),
                           uint8_t(movie->fileSize >> 16), uint8_t(movie->fileSize >> 24)};
        w->write(w, head, sizeof head);
        if (movie->compressed) {
            checked.self.write = CheckedWrite;
            checked.self.finish = CheckedFinish;
            checked.below = w;
            writer_init_zlib(&deflater, &checked.self);
            out = &deflater;
        }
    }

    // Ends the deflate stream (when there is one); false when its output
    // did not take everything.
    auto finishDeflate = [&]() {
        if (out != &deflater) return true;
        deflater.finish(&deflater);
        if (checked.failed) std::fputs("WriteSWF() failed: Compressed data.\n", stderr);
        return !checked.failed;
    };

    tail = BuildHeaderTail(movie);
    int taken = out->write(out, tail.data, int(tail.length));
    bool tailOk = taken == int(tail.length) && !checked.failed;
    swf_ClearTag(&tail);
    if (!tailOk) {
        std::fprintf(stderr, "ret:%d\n", taken);
        std::perror("write:");
        std::fputs("WriteSWF() failed: Header.\n", stderr);
        finishDeflate();
        return -1;
    }

    for (Tag* t = movie->firstTag; t; t = t->next) {
        if (WriteTag(out, t) < 0 || checked.failed) {
            finishDeflate();
            return -1;
        }
    }

    if (out == &deflater) return finishDeflate() ? 0 : -1;
    return int(fileLength);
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
