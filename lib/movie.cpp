/*
 * Keeps a movie's tags as a doubly linked list and walks it while tracking the sprite level. A tag
 * owns its data, and deleting it frees both. An unfolded sprite is a short tag followed by its
 * content in the same list, up to an END, so the links do not show nesting: swf_TagWalkNext
 * derives it from the tags it passes.
 */
#include <tagwright/movie.h>

#include <tagwright/mem.h>

#include "tagtable.h"

namespace {

Tag* NewTag(uint16_t id) {
    Tag* t = static_cast<Tag*>(swf_AllocZero(sizeof(Tag)));
    t->id = id;
    return t;
}

void ReleaseTag(Tag* t) {
    swf_Free(t->data);
    swf_Free(t);
}

}  // namespace

Tag* swf_AddTag(Tag* after, uint16_t id) {
    Tag* t = NewTag(id);
    return after ? swf_InsertTag(after, t) : t;
}

// t may head a chain of tags, which goes in whole; its first tag is returned, so a further insert
// after the result lands inside the chain.
Tag* swf_InsertTag(Tag* after, Tag* t) {
    if (!after || !t) return t;
    Tag* tail = t;
    while (tail->next) tail = tail->next;
    tail->next = after->next;
    if (after->next) after->next->prev = tail;
    after->next = t;
    t->prev = after;
    return t;
}

Tag* swf_InsertTagBefore(Movie* movie, Tag* before, uint16_t id) {
    Tag* t = NewTag(id);
    if (before && before->prev) {
        swf_InsertTag(before->prev, t);
    } else if (before) {
        t->next = before;
        before->prev = t;
    }
    // With before null this holds only for a movie without tags, where the new tag becomes the
    // first.
    if (movie && movie->firstTag == before) movie->firstTag = t;
    return t;
}

Tag* swf_CopyTag(Tag* after, const Tag* src) {
    Tag* t = swf_AddTag(after, src->id);
    t->form = src->form;
    SetBlock(t, src->data, int(src->length));
    return t;
}

void swf_ClearTag(Tag* t) {
    swf_Free(t->data);
    t->data = nullptr;
    t->capacity = t->length = t->position = 0;
    t->readBit = t->writeBit = 0;
}

// Keeps the buffer for reuse, where swf_ClearTag frees it.
Tag* swf_ResetTag(Tag* t, uint16_t id) {
    t->length = t->position = 0;
    t->readBit = t->writeBit = 0;
    t->id = id;
    t->form = 0;
    return t;
}

int swf_DeleteTag(Tag* t) {
    if (!t) return -1;
    if (t->prev) t->prev->next = t->next;
    if (t->next) t->next->prev = t->prev;
    ReleaseTag(t);
    return 0;
}

void swf_FreeTags(Movie* movie) {
    Tag* t = movie->firstTag;
    while (t) {
        Tag* next = t->next;
        ReleaseTag(t);
        t = next;
    }
    movie->firstTag = nullptr;
}

bool swf_IsFoldedSprite(const Tag* t) { return t->id == ST_DEFINESPRITE && t->length > 4; }

int swf_SpriteLevelAfter(int level, uint16_t id, uint32_t length) {
    if (id == ST_DEFINESPRITE && length <= 4) return level + 1;
    if (id == ST_END && level > 0) return level - 1;
    return level;
}

void swf_TagWalkBegin(TagWalk* w, Tag* first) { *w = TagWalk{nullptr, 0, first, 0}; }

Tag* swf_TagWalkNext(TagWalk* w) {
    if (!w->started) {
        w->started = 1;
        w->tag = w->first;
    } else if (w->tag) {
        // The level changes on leaving a tag, so a sprite has the outer level and its END the
        // inner one, and a sprite unfolded since the last call counts as unfolded.
        w->level = swf_SpriteLevelAfter(w->level, w->tag->id, w->tag->length);
        w->tag = w->tag->next;
    }
    return w->tag;
}

Tag* swf_TagWalkSkipSprite(TagWalk* w) {
    const int outer = w->level;
    while (Tag* t = swf_TagWalkNext(w))
        if (t->id == ST_END && w->level == outer + 1) return t;
    return nullptr;
}

const char* swf_TagGetName(const Tag* t) { return swf_TagIdName(t->id); }

const char* swf_TagIdName(uint16_t id) {
    const tagwright::TagIdEntry* e = tagwright::FindTagId(id);
    return e && (e->properties & TAGPROP_NAMED) ? e->name : nullptr;
}

const char* swf_TagIdKnownName(uint16_t id) {
    const tagwright::TagIdEntry* e = tagwright::FindTagId(id);
    return e ? e->name : nullptr;
}

uint32_t swf_TagIdProperties(uint16_t id) { return tagwright::TagIdProperties(id); }
