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
    uint64_t limit;  // bytes the source may deliver in all
    uint64_t left;   // of which still
    bool capped;     // the limit is the movie's byte limit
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

// Bytes this reader can still deliver: buffered, and from its source.
uint64_t BufferedMost(const Reader* r) {
    const auto* s = static_cast<const BufferedState*>(r->internal);
    return s->left + (s->end - s->begin);
}

// True when the reader's bound, not its source, ended the data: the movie
// passed the byte limit, which the caller reports instead of a cut tag.
bool BufferedAtLimit(const Reader* r) {
    if (r->read != BufferedRead || !r->internal) return false;
    const auto* s = static_cast<const BufferedState*>(r->internal);
    return s->capped && !s->left;
}

// Bytes the source has delivered so far.
uint64_t BufferedDelivered(const Reader* r) {
    const auto* s = static_cast<const BufferedState*>(r->internal);
    return s->limit - s->left;
}

void InitBuffered(Reader* r, Reader* source, uint64_t limit) {
    auto* s = static_cast<BufferedState*>(swf_Alloc(sizeof(BufferedState)));
    s->source = source;
    s->limit = limit;
    s->left = limit;
    s->capped = false;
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
    const uint32_t stated = length;
    // Through ReadSWF's reader, no buffer grows past what its source may
    // still deliver: a tag stating a gigabyte inside a bounded movie.
    if (r->read == BufferedRead && r->internal) {
        const uint64_t most = BufferedMost(r);
        if (most < length) length = uint32_t(most);
    }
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
    return t->length == stated;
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
// follows the tag's own length, which is what it holds once folded, unless
// the file gave it another.
uint32_t HeaderSize(const Tag* t) { return uint32_t(tagwright::TagHeaderSizeOf(t, tagwright::TagStoredLength(t))); }

void AppendWithHeader(Tag* sprite, const Tag* t) {
    uint8_t header[tagwright::kMaxTagHeader];
    if (int size = tagwright::EncodeTagHeaderOf(t, tagwright::TagStoredLength(t), header)) SetBlock(sprite, header, size);
    if (t->length) SetBlock(sprite, t->data, int(t->length));
}

// An END the file lacks, after `after`: it closes the sprite level there and
// is not written.
Tag* AddSuppliedEnd(Tag* after) {
    Tag* end = swf_AddTag(after, ST_END);
    end->form = SWF_TAGFORM_SUPPLIED;
    return end;
}

// A sprite as the list holds it unfolded: an empty one (its header stated
// at most 4 bytes) is closed at once by an END the file lacks. Returns the
// last tag of it.
Tag* SettleSprite(Tag* sprite) {
    sprite->form |= SWF_TAGFORM_FRAMES;
    return sprite->length <= 4 ? AddSuppliedEnd(sprite) : sprite;
}

// One tag from the input, unlinked; none at the end of the input. A tag cut
// short by the end of the input is reported; with `keepCut` its bytes, header
// included, come back as the tail of a supplied END (so a movie written back
// keeps them), else none.
Tag* ReadOneTag(Reader* reader, bool keepCut) {
    uint8_t head[tagwright::kMaxTagHeader];
    tagwright::TagHeader code;
    uint32_t got = ReadFull(reader, head, tagwright::kShortTagHeader);
    bool cut = got < uint32_t(tagwright::kShortTagHeader);
    if (!cut && !tagwright::DecodeTagHeader(head, tagwright::kShortTagHeader, &code)) {
        constexpr uint32_t kRest = tagwright::kLongTagHeader - tagwright::kShortTagHeader;
        got += ReadFull(reader, head + tagwright::kShortTagHeader, kRest);
        cut = got < uint32_t(tagwright::kLongTagHeader);
        if (!cut) tagwright::DecodeTagHeader(head, tagwright::kLongTagHeader, &code);
    }
    if (!got) return nullptr;
    Tag* t = nullptr;
    if (!cut) {
        t = swf_AddTag(nullptr, code.id);
        t->form = tagwright::TagFormOfHeader(code);
        // A sprite's content is exactly the bytes its header states.
        if (!code.length || ReadData(reader, t, code.length)) return t;
    }
    // Data that did not inflate has been reported; the tag is not cut.
    if (Failure(reader)) {
        if (t) swf_DeleteTag(t);
        return nullptr;
    }
    if (!cut && !BufferedAtLimit(reader))
        std::fprintf(swf_MessageStream(), "tagwright: Warning: Short read (tagid %d). File truncated?\n",
                     code.id);
    if (!keepCut) {
        if (t) swf_DeleteTag(t);
        return nullptr;
    }
    Tag* tail = swf_AddTag(nullptr, ST_END);
    tail->form = SWF_TAGFORM_SUPPLIED | SWF_TAGFORM_TAIL;
    SetBlock(tail, head, int(got));
    if (t) {
        if (t->length) SetBlock(tail, t->data, int(t->length));
        swf_DeleteTag(t);
    }
    return tail;
}

}  // namespace

Tag* ReadTag(Reader* reader, Tag* prev) {
    if (!reader) return nullptr;
    Tag* t = ReadOneTag(reader, false);
    if (t && prev) swf_InsertTag(prev, t);
    return t;
}

namespace {

// Tags inside a folded sprite's data, the sprites inside it included, at
// most `budget` counted (the caller compares with it).
uint64_t CountContentTags(const uint8_t* data, uint32_t length, int level, uint64_t budget) {
    uint64_t count = 0;
    uint32_t at = 4;
    while (at < length && count <= budget) {
        tagwright::TagHeader code;
        const int size = tagwright::DecodeTagHeader(data + at, length - at, &code);
        if (!size || code.length > length - at - uint32_t(size)) return count + 1;
        // Past the budget the count is an answer already; a nested sprite
        // is then not walked with a budget that wrapped below zero.
        if (++count > budget) break;
        if (code.id == ST_DEFINESPRITE && code.length > 4 && level < SWF_MAX_SPRITE_NESTING)
            count += CountContentTags(data + at + size, code.length, level + 1, budget - count);
        at += uint32_t(size) + code.length;
        if (code.id == ST_END) break;
    }
    // Bytes after the END, and a supplied END.
    return count + 1;
}

}  // namespace

ReadLimits swf_DefaultReadLimits(void) {
    ReadLimits limits{};
    limits.maxBytes = SWF_READ_DEFAULT_MAX_BYTES;
    limits.maxTags = SWF_READ_DEFAULT_MAX_TAGS;
    return limits;
}

int ReadSWF(Reader* reader, Movie* movie) { return ReadSWFWithLimits(reader, movie, nullptr); }

int ReadSWFWithLimits(Reader* reader, Movie* movie, ReadLimits* given) {
    ReadLimits defaults = swf_DefaultReadLimits();
    ReadLimits* limits = given ? given : &defaults;
    limits->exceeded = 0;
    const uint64_t maxTags = limits->maxTags ? limits->maxTags : UINT64_MAX;
    if (!movie) return -1;
    std::memset(movie, 0, sizeof *movie);
    if (!reader) return -1;
    uint8_t head[8];
    if (ReadFull(reader, head, 8) < 8) {
        const int failure = reader_error(reader);
        return failure ? failure : -1;
    }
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
    // One byte past the limit tells a movie that passes it from one that
    // ends at it.
    const bool capped = limits->maxBytes && limits->maxBytes < limit;
    if (capped) limit = limits->maxBytes + 1;
    Reader in;
    InitBuffered(&in, source, limit);
    static_cast<BufferedState*>(in.internal)->capped = capped;
    // The stage rectangle, with the width its fields were stated in.
    const int stageBits = int(reader_read_bits(&in, 5));
    movie->stageBits = uint8_t(stageBits);
    movie->movieSize.xmin = reader_read_sbits(&in, stageBits);
    movie->movieSize.xmax = reader_read_sbits(&in, stageBits);
    movie->movieSize.ymin = reader_read_sbits(&in, stageBits);
    movie->movieSize.ymax = reader_read_sbits(&in, stageBits);
    movie->stagePad = uint8_t(reader_read_bits(&in, (8 - (5 + 4 * stageBits) % 8) % 8));
    movie->frameRate = ReadU16(&in);
    movie->frameCount = ReadU16(&in);
    Tag* last = nullptr;
    bool folded = false;
    uint64_t tags = 0;
    while (Tag* t = ReadOneTag(&in, true)) {
        if (last) swf_InsertTag(last, t);
        else movie->firstTag = t;
        last = t;
        tags++;
        if (t->id == ST_DEFINESPRITE) {
            folded |= t->length > 4;
            if (t->length > 4 && tags <= maxTags) tags += CountContentTags(t->data, t->length, 1, maxTags - tags);
            last = SettleSprite(t);
        }
        if (tags > maxTags) {
            limits->exceeded = SWF_READ_LIMIT_TAGS;
            break;
        }
        if (t->form & SWF_TAGFORM_TAIL) break;
    }
    if (!limits->exceeded && limits->maxBytes && BufferedDelivered(&in) > limits->maxBytes)
        limits->exceeded = SWF_READ_LIMIT_BYTES;
    const int failure = limits->exceeded ? SWF_ELIMIT : Failure(&in);
    // Sprites come out unfolded, each with the content its header states.
    if (folded && !failure) swf_UnfoldAll(movie);
    int result = movie->compressed ? in.pos : base + in.pos;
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

int swf_ReadMovie(int fd, Movie* movie) { return swf_ReadMovieWithLimits(fd, movie, nullptr); }

int swf_ReadMovieWithLimits(int fd, Movie* movie, ReadLimits* limits) {
    Reader r;
    reader_init_fd(&r, fd);
    int result = ReadSWFWithLimits(&r, movie, limits);
    r.dispose(&r);
    return result;
}

void swf_UnfoldSprite(Tag* sprite) {
    if (!sprite || !swf_IsFoldedSprite(sprite)) return;
    SetTagPos(sprite, 0);
    uint16_t spriteId = GetU16(sprite);
    uint16_t frames = GetU16(sprite);
    // The content is the sprite's data: tags up to its END, which a sprite
    // may lack (one is supplied, not to be written), and bytes after it or
    // bytes that form no whole tag, kept as the END's tail. A sprite inside
    // stays folded here, to be unfolded in its turn.
    Tag* last = sprite;
    bool ended = false;
    while (swf_TagBytesLeft(sprite)) {
        tagwright::TagHeader code;
        const uint32_t left = swf_TagBytesLeft(sprite);
        const int size = tagwright::DecodeTagHeader(swf_TagReadPointer(sprite), left, &code);
        if (!size || code.length > left - uint32_t(size)) break;
        if (code.id == ST_END && code.length && left > uint32_t(size) + code.length) {
            // An END with data of its own and bytes after it has no form in
            // the list: the sprite stays as it came.
            while (last != sprite) {
                Tag* t = last;
                last = t->prev;
                swf_DeleteTag(t);
            }
            SetTagPos(sprite, 0);
            std::fprintf(swf_MessageStream(), "tagwright error: sprite %d: data after an END that holds data\n", spriteId);
            return;
        }
        GetBlock(sprite, nullptr, size);
        last = swf_AddTag(last, code.id);
        last->form = tagwright::TagFormOfHeader(code);
        CopyBytes(sprite, last, code.length);
        if (last->id == ST_END) {
            ended = true;
            break;
        }
        if (last->id == ST_DEFINESPRITE) last = SettleSprite(last);
    }
    if (!ended) last = AddSuppliedEnd(last);
    if (const uint32_t rest = swf_TagBytesLeft(sprite)) {
        last->form |= SWF_TAGFORM_TAIL;
        CopyBytes(sprite, last, rest);
    }
    swf_ClearTag(sprite);
    SetU16(sprite, spriteId);
    SetU16(sprite, frames);
    sprite->form |= SWF_TAGFORM_FRAMES;
}

void swf_FoldSprite(Tag* sprite) {
    if (!sprite || sprite->id != ST_DEFINESPRITE) return;
    if (!sprite->length) {
        std::fputs("Error: Sprite has no ID!", swf_MessageStream());
        return;
    }
    if (sprite->length > 4) return;
    // An empty sprite (only an END the file lacked) has nothing to fold:
    // folded it would look unfolded.
    const Tag* first = sprite->next;
    if (first && first->id == ST_END && first->form == SWF_TAGFORM_SUPPLIED) return;

    // First the nesting, so that a sprite refused for it stays as it is;
    // then the sprites inside, innermost first, so that each is folded
    // into its own data as a file holds it.
    SetTagPos(sprite, 0);
    uint16_t spriteId = GetU16(sprite);
    uint16_t frames = sprite->length >= 4 ? GetU16(sprite) : 0;
    std::vector<Tag*> inner;
    // The sprite on level 0, its content from level 1 down to the END that
    // brings the walk back.
    TagWalk w;
    swf_TagWalkBegin(&w, sprite);
    swf_TagWalkNext(&w);
    while (Tag* t = swf_TagWalkNext(&w)) {
        if (swf_SpriteLevelAfter(w.level, t->id, t->length) > SWF_MAX_SPRITE_NESTING) {
            PrintTooDeep(spriteId);
            return;
        }
        if (IsUnfoldedSprite(t)) inner.push_back(t);
        if (t->id == ST_END && w.level == 1) break;
    }
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) swf_FoldSprite(*it);

    // Count, and size the data once instead of growing it per tag.
    uint16_t counted = 0;
    uint64_t size = 4;
    size_t content = 0;
    bool ended = false;
    // Empty sprites inside stay as they are, each with its END.
    swf_TagWalkBegin(&w, sprite);
    swf_TagWalkNext(&w);
    while (Tag* t = swf_TagWalkNext(&w)) {
        if (t->id == ST_SHOWFRAME && w.level == 1) counted++;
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
    // A sprite read from a file keeps the frame count it stated.
    if (!(sprite->form & SWF_TAGFORM_FRAMES)) frames = counted;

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
