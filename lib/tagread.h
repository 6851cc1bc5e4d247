// Scoped save and restore of a tag's read cursor for the library's parsers:
// look ahead inside a scope, and the cursor is back where it was at its end.
#pragma once

#include <tagwright/tag.h>

namespace tagwright {

class TagPosGuard {
public:
    explicit TagPosGuard(Tag* t) : t_(t), saved_(swf_TagSavePos(t)) {}
    ~TagPosGuard() { swf_TagRestorePos(t_, saved_); }
    TagPosGuard(const TagPosGuard&) = delete;
    TagPosGuard& operator=(const TagPosGuard&) = delete;

private:
    Tag* t_;
    TagReadPos saved_;
};

}  // namespace tagwright
