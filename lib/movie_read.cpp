#include <tagwright/movie_read.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/records.h>
#include <tagwright/result.h>
#include <tagwright/tag.h>

#include "tagheader.h"

namespace {

// First allocation for a tag's data and the most one read asks for at once.
constexpr uint32_t kReadChunk = 64u << 10;
// A compressed body may inflate this far beyond the length its header states
// before the reading stops: room for writers that state the length a little
// short, far too little for a zlib bomb to matter.
constexpr uint64_t kInflateSlack = 64u << 10;
// The stacked reader of ReadSWF; private to this file.
constexpr int kReaderTypeBuffered = 100;


uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Asks again after a partial delivery (pipes, sockets), so that only the end
// of the input makes a read come short.
uint32_t ReadFull(Reader* r, void* dest, uint32_t count) {
    auto* p = static_cast<uint8_t*>(dest);
    uint32_t done = 0;
    while (done < count) {
        uint32_t want = count - done < uint32_t(INT_MAX) ? count - done : uint32_t(INT_MAX);
        int n = r->read(r, p + done, int(want));
        if (n <= 0) break;
        done += uint32_t(n);
    }
    return done;
}

// ---- buffered, bounded reader ------------------------------------------------
// ReadSWF reads through this: a few large reads from the source instead of
// two or three small ones per tag, and never more than `left` bytes in all
// (the inflate bound of compressed bodies).

struct BufferedState {
    Reader* source;
    uint64_t left;  // bytes the source may still deliver
    uint32_t begin, end;
    uint8_t buffer[kReadChunk];
};

uint32_t FromSource(BufferedState* s, uint8_t* dest, uint32_t count) {
    if (count > s->left) count = uint32_t(s->left);
    uint32_t n = ReadFull(s->source, dest, count);
    s->left -= n;
    return n;
}

int BufferedRead(Reader* r, void* data, int count) {
    auto* s = static_cast<BufferedState*>(r->internal);
    if (!s || count <= 0) return 0;
    auto* dest = static_cast<uint8_t*>(data);
    uint32_t done = 0, want = uint32_t(count);
    while (done < want) {
        if (s->begin == s->end) {
            // Large requests bypass the buffer.
            if (want - done >= kReadChunk) {
                uint32_t n = FromSource(s, dest + done, want - done);
                done += n;
                break;
            }
            s->begin = 0;
            s->end = FromSource(s, s->buffer, kReadChunk);
            if (!s->end) break;
        }
        uint32_t n = s->end - s->begin < want - done ? s->end - s->begin : want - done;
        std::memcpy(dest + done, s->buffer + s->begin, n);
        s->begin += n;
        done += n;
    }
    r->pos += int(done);
    return int(done);
}

void BufferedDispose(Reader* r) {
    swf_Free(r->internal);
    std::memset(r, 0, sizeof *r);
}

// The failure a reader reported, seen through ReadSWF's buffered reader too:
// a read that came short because its source failed says so already.
int Failure(const Reader* r) {
    if (r->read == BufferedRead && r->internal) return reader_error(static_cast<BufferedState*>(r->internal)->source);
    return reader_error(r);
}

void InitBuffered(Reader* r, Reader* source, uint64_t limit) {
    auto* s = static_cast<BufferedState*>(swf_Alloc(sizeof(BufferedState)));
    s->source = source;
    s->left = limit;
    s->begin = s->end = 0;
    std::memset(r, 0, sizeof *r);
    r->read = BufferedRead;
    r->dispose = BufferedDispose;
    r->internal = s;
    r->type = kReaderTypeBuffered;
    r->bitpos = 8;
}

// ---- tags ----------------------------------------------------------------------

// Fills the tag with `length` bytes as they arrive, the buffer growing with
// them; false when the input ends first (the tag then holds what came).
bool ReadData(Reader* r, Tag* t, uint32_t length) {
    uint32_t cap = length < kReadChunk ? length : kReadChunk;
    t->data = static_cast<uint8_t*>(swf_Alloc(cap));
    t->capacity = cap;
    while (t->length < length) {
        if (t->length == t->capacity) {
            uint64_t grown = uint64_t(t->capacity) * 2;
            t->capacity = grown < length ? uint32_t(grown) : length;
            t->data = static_cast<uint8_t*>(swf_Realloc(t->data, t->capacity));
        }
        uint32_t n = ReadFull(r, t->data + t->length, t->capacity - t->length);
        t->length += n;
        if (t->length < t->capacity) return false;
    }
    return true;
}

uint16_t ReadU16(Reader* r) {
    uint8_t b[2] = {0, 0};
    ReadFull(r, b, 2);
    return Le16(b);
}

void PrintTooDeep(uint16_t spriteId) {
    std::fprintf(swf_MessageStream(), "tagwright error: sprite %d: sprites nested more than %d deep\n", spriteId,
                 SWF_MAX_SPRITE_NESTING);
}

bool IsUnfoldedSprite(const Tag* t) { return t->id == ST_DEFINESPRITE && t->length <= 4; }

// Copies `count` bytes from the read cursor of `from` into the fresh tag `to`;
// the caller has checked that they lie inside `from`.
void CopyBytes(Tag* from, Tag* to, uint32_t count) {
    if (!count) return;
    to->data = static_cast<uint8_t*>(swf_Alloc(count));
    to->capacity = count;
    while (to->length < count) {
        uint32_t piece = count - to->length < (1u << 30) ? count - to->length : 1u << 30;
        to->length += uint32_t(GetBlock(from, to->data + to->length, int(piece)));
    }
}

// The header the movie writer gives a tag inside a sprite's data: the form
// follows the tag's own length, which is what it holds once folded.
uint32_t HeaderSize(const Tag* t) { return uint32_t(tagwright::TagHeaderSize(t->id, t->length)); }

void AppendWithHeader(Tag* sprite, const Tag* t) {
    uint8_t header[tagwright::kMaxTagHeader];
    SetBlock(sprite, header, tagwright::EncodeTagHeader(t->id, t->length, header));
    if (t->length) SetBlock(sprite, t->data, int(t->length));
}


}  // namespace

Tag* ReadTag(Reader* reader, Tag* prev) {
    if (!reader) return nullptr;
    uint8_t head[tagwright::kMaxTagHeader];
    tagwright::TagHeader code;
    if (ReadFull(reader, head, tagwright::kShortTagHeader) < uint32_t(tagwright::kShortTagHeader)) return nullptr;
    if (!tagwright::DecodeTagHeader(head, tagwright::kShortTagHeader, &code)) {
        constexpr uint32_t kRest = tagwright::kLongTagHeader - tagwright::kShortTagHeader;
        if (ReadFull(reader, head + tagwright::kShortTagHeader, kRest) < kRest) return nullptr;
        tagwright::DecodeTagHeader(head, tagwright::kLongTagHeader, &code);
    }
    uint32_t length = code.length;
    // Only the sprite's id and frame count: its content tags come next in the
    // input and are read as tags of the list. A header stating fewer than 4
    // bytes keeps exactly those, so the next tag starts where this one ends.
    if (code.id == ST_DEFINESPRITE && length > 4) length = 4;
    Tag* t = swf_AddTag(nullptr, code.id);
    if (length && !ReadData(reader, t, length)) {
        // Data that did not inflate has been reported; the tag is not cut.
        if (!Failure(reader))
            std::fprintf(swf_MessageStream(), "tagwright: Warning: Short read (tagid %d). File truncated?\n", code.id);
        swf_DeleteTag(t);
        return nullptr;
    }
    if (prev) swf_InsertTag(prev, t);
    return t;
}

int ReadSWF(Reader* reader, Movie* movie) {
    if (!movie) return -1;
    std::memset(movie, 0, sizeof *movie);
    if (!reader) return -1;
    uint8_t head[8];
    if (ReadFull(reader, head, 8) < 8) return reader_error(reader) ? reader_error(reader) : -1;
    if ((head[0] != 'F' && head[0] != 'C' && head[0] != 'Z') || head[1] != 'W' || head[2] != 'S') return -1;
    movie->fileVersion = head[3];
    movie->compressed = head[0] == 'C' ? SWF_FILE_ZLIB : head[0] == 'Z' ? SWF_FILE_LZMA : SWF_FILE_PLAIN;
    movie->fileSize = Le32(head + 4);
    int base = reader->pos;

    Reader inflater;
    Reader* source = reader;
    uint64_t limit = UINT64_MAX;
    if (movie->compressed) {
        limit = (movie->fileSize > 8 ? movie->fileSize - 8 : 0) + kInflateSlack;
        if (movie->compressed == SWF_FILE_LZMA) {
            // The length of the LZMA data: players do not rely on it, and
            // neither does this reader (the data ends itself, or the file).
            uint8_t packed[4];
            ReadFull(reader, packed, sizeof packed);
            reader_init_lzma(&inflater, reader, limit > UINT32_MAX ? UINT32_MAX : uint32_t(limit));
        } else {
            reader_init_zlib(&inflater, reader);
        }
        source = &inflater;
    }
    Reader in;
    InitBuffered(&in, source, limit);
    swf_GetRectFromReader(&in, &movie->movieSize);
    movie->frameRate = ReadU16(&in);
    movie->frameCount = ReadU16(&in);
    Tag* last = nullptr;
    while (Tag* t = ReadTag(&in, last)) {
        if (!movie->firstTag) movie->firstTag = t;
        last = t;
    }
    int result = movie->compressed ? in.pos : base + in.pos;
    const int failure = Failure(&in);
    in.dispose(&in);
    if (movie->compressed) inflater.dispose(&inflater);
    if (failure) {
        // Nothing read from a stream that failed is worth keeping.
        swf_FreeTags(movie);
        std::memset(movie, 0, sizeof *movie);
        return failure;
    }
    return result;
}

int swf_ReadMovie(int fd, Movie* movie) {
    Reader r;
    reader_init_fd(&r, fd);
    int result = ReadSWF(&r, movie);
    r.dispose(&r);
    return result;
}

void swf_UnfoldSprite(Tag* sprite) {
    if (!sprite || !swf_IsFoldedSprite(sprite)) return;
    SetTagPos(sprite, 0);
    uint16_t spriteId = GetU16(sprite);
    uint16_t frames = GetU16(sprite);
    Tag* last = sprite;
    // Every header and length is checked against the bytes left in the
    // sprite before it is read or sizes a tag.
    const char* overrun = nullptr;
    int nesting = 1;
    while (nesting > 0 && nesting <= SWF_MAX_SPRITE_NESTING) {
        tagwright::TagHeader code;
        int size = tagwright::DecodeTagHeader(swf_TagReadPointer(sprite), swf_TagBytesLeft(sprite), &code);
        if (!size) {
            overrun = "tag header";
            break;
        }
        GetBlock(sprite, nullptr, size);
        uint32_t length = code.length;
        if (length > swf_TagBytesLeft(sprite)) {
            overrun = "tag length";
            break;
        }
        last = swf_AddTag(last, code.id);
        CopyBytes(sprite, last, length);
        nesting = swf_SpriteLevelAfter(nesting, last->id, last->length);
    }
    if (nesting) {
        // Leave the sprite folded, as it came: nothing is half unfolded.
        while (last != sprite) {
            Tag* t = last;
            last = t->prev;
            swf_DeleteTag(t);
        }
        SetTagPos(sprite, 0);
        if (overrun) std::fprintf(swf_MessageStream(), "tagwright error: sprite %d: %s runs past its data\n", spriteId, overrun);
        else PrintTooDeep(spriteId);
        return;
    }
    swf_ClearTag(sprite);
    SetU16(sprite, spriteId);
    SetU16(sprite, frames);
}

void swf_FoldSprite(Tag* sprite) {
    if (!sprite || sprite->id != ST_DEFINESPRITE) return;
    if (!sprite->length) {
        std::fputs("Error: Sprite has no ID!", swf_MessageStream());
        return;
    }
    if (sprite->length > 4) return;

    // Count first, so that a sprite refused for its nesting stays as it is,
    // and size the data once instead of growing it per tag.
    SetTagPos(sprite, 0);
    uint16_t spriteId = GetU16(sprite);
    uint16_t frames = 0;
    uint64_t size = 4;
    size_t content = 0;
    bool ended = false;
    // The sprite on level 0, its content from level 1 down to the END that
    // brings the walk back.
    TagWalk w;
    swf_TagWalkBegin(&w, sprite);
    swf_TagWalkNext(&w);
    while (Tag* t = swf_TagWalkNext(&w)) {
        if (t->id == ST_SHOWFRAME) frames++;
        if (swf_SpriteLevelAfter(w.level, t->id, t->length) > SWF_MAX_SPRITE_NESTING) {
            PrintTooDeep(spriteId);
            return;
        }
        size += HeaderSize(t) + t->length;
        content++;
        if (t->id == ST_END && w.level == 1) {
            ended = true;
            break;
        }
    }
    if (!ended) std::fputs("tagwright error: sprite doesn't end(1)\n", swf_MessageStream());
    if (size > uint64_t(INT_MAX)) {
        std::fprintf(swf_MessageStream(), "tagwright error: sprite %d: content too large to fold\n", spriteId);
        return;
    }

    swf_ClearTag(sprite);
    sprite->data = static_cast<uint8_t*>(swf_Alloc(size_t(size)));
    sprite->capacity = uint32_t(size);
    SetU16(sprite, spriteId);
    SetU16(sprite, frames);
    // The tags counted above, as the list still holds them.
    for (; content; content--) {
        Tag* t = sprite->next;
        AppendWithHeader(sprite, t);
        swf_DeleteTag(t);
    }
    if (!ended) std::fputs("tagwright error: sprite doesn't end(2)\n", swf_MessageStream());
}

void swf_UnfoldAll(Movie* movie) {
    if (!movie) return;
    // Each unfolded level copies the data of the levels inside it once more,
    // so the depth is bounded as well as the nesting inside one sprite.
    // The walk looks at a sprite after it is unfolded: its new content comes next.
    TagWalk w;
    swf_TagWalkBegin(&w, movie->firstTag);
    while (Tag* t = swf_TagWalkNext(&w)) {
        if (!swf_IsFoldedSprite(t)) continue;
        if (w.level >= SWF_MAX_SPRITE_NESTING) {
            SetTagPos(t, 0);
            PrintTooDeep(GetU16(t));
            continue;
        }
        swf_UnfoldSprite(t);
    }
}

void swf_FoldAll(Movie* movie) {
    if (!movie) return;
    // Innermost first: folding a sprite only moves tags after it, which were
    // folded before, and an outer sprite then takes its inner ones whole.
    // Sprites deeper than the limit stay unfolded, and so then do the sprites
    // around them (their own fold finds the nesting too deep).
    std::vector<Tag*> sprites;
    TagWalk w;
    swf_TagWalkBegin(&w, movie->firstTag);
    while (Tag* t = swf_TagWalkNext(&w))
        if (IsUnfoldedSprite(t) && w.level < SWF_MAX_SPRITE_NESTING) sprites.push_back(t);
    for (auto it = sprites.rbegin(); it != sprites.rend(); ++it) swf_FoldSprite(*it);
}

Movie* swf_CopyMovie(const Movie* movie) {
    if (!movie) return nullptr;
    auto* copy = static_cast<Movie*>(swf_AllocZero(sizeof(Movie)));
    *copy = *movie;
    copy->firstTag = nullptr;
    Tag* last = nullptr;
    for (const Tag* t = movie->firstTag; t; t = t->next) {
        last = swf_CopyTag(last, t);
        if (!copy->firstTag) copy->firstTag = last;
    }
    return copy;
}
