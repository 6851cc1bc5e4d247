/*
 * Computes the length a tag's header states, walking the following tags for an unfolded sprite.
 */
#include "tagheader.h"

namespace tagwright {

uint32_t TagStoredLength(const Tag* t, bool endAfterList) {
    if (t->form & SWF_TAGFORM_TAIL) return 0;
    uint32_t length = t->length;
    if (t->id != ST_DEFINESPRITE || t->length > 4) return length;
    const Tag* c = t->next;
    for (; c && c->id != ST_DEFINESPRITE; c = c->next) {
        // c is never a DEFINESPRITE here, so the nested TagStoredLength call cannot walk the list
        // again.
        length += TagWrittenSize(c);
        if (c->id == ST_END) return length;
    }
    if (!c && endAfterList) length += kShortTagHeader;  // an END: header only
    return length;
}

}  // namespace tagwright
