#include "tagheader.h"

namespace tagwright {

uint32_t TagStoredLength(const Tag* t) {
    uint32_t length = t->length;
    if (t->id != ST_DEFINESPRITE || t->length > 4) return length;
    for (const Tag* c = t->next; c && c->id != ST_DEFINESPRITE; c = c->next) {
        length += TagWrittenSize(c);
        if (c->id == ST_END) break;
    }
    return length;
}

}  // namespace tagwright
