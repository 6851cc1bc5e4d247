// Stand-in for the movie reader's swf_FoldAll (see spritefold_local.h).
#include "spritefold_local.h"

#include <cstdio>

#include "tagheader.h"

namespace tagwright {
namespace {

// A sprite whose content still follows it in the list opens a level; END
// closes one.
int NestingStep(const Tag* t) {
    if (t->id == ST_END) return -1;
    // More than 4 bytes means content already sits behind the 2-byte id and 2-byte frame count, so
    // no END of its own follows in the list.
    if (t->id == ST_DEFINESPRITE && t->length <= 4) return 1;
    return 0;
}

void FoldSprite(Tag* sprite) {
    if (!sprite->length) {
        fputs("Error: Sprite has no ID!", stderr);
        return;
    }
    if (sprite->length > 4) return;
    SetTagPos(sprite, 0);
    const uint16_t id = GetU16(sprite);
    swf_ClearTag(sprite);

    int nesting = 1;
    uint16_t frames = 0;
    // Counting needs its own pass, because the frame count is written ahead of the content.
    for (const Tag* t = sprite->next; t && nesting; t = t->next) {
        if (t->id == ST_SHOWFRAME) frames++;
        nesting += NestingStep(t);
    }
    if (nesting) fputs("tagwright error: sprite doesn't end(1)\n", stderr);
    SetU16(sprite, id);
    SetU16(sprite, frames);

    nesting = 1;
    while (nesting) {
        // Deleting each moved tag brings its successor up behind the sprite. For SHOWFRAME, END
        // the nesting goes 1, 1, 0, so the closing END moves too.
        Tag* t = sprite->next;
        if (!t) {
            fputs("tagwright error: sprite doesn't end(2)\n", stderr);
            return;
        }
        nesting += NestingStep(t);
        uint8_t header[kMaxTagHeader];
        SetBlock(sprite, header, EncodeTagHeader(t->id, t->length, header));
        if (t->length) SetBlock(sprite, t->data, int(t->length));
        swf_DeleteTag(t);
    }
}

}  // namespace

void FoldAllSpritesLocal(Movie* movie) {
    // The next pointer is read after folding, so the walk never steps onto a deleted tag.
    for (Tag* t = movie->firstTag; t; t = t->next)
        if (t->id == ST_DEFINESPRITE) FoldSprite(t);
}

}  // namespace tagwright
