// The tests' one tag holder: a Tag that releases its buffer with its scope.
// It is a Tag, so `&holder` goes wherever the library wants a Tag*; it is
// never linked into a tag list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tagwright/movie.h>
#include <tagwright/tag.h>

namespace testutil {

struct OwnedTag : Tag {
    explicit OwnedTag(uint16_t tagId = 0) : Tag{} { id = tagId; }
    ~OwnedTag() { swf_ClearTag(this); }
    OwnedTag(const OwnedTag&) = delete;
    OwnedTag& operator=(const OwnedTag&) = delete;

    // The data from byte `from` on.
    std::vector<uint8_t> bytes(size_t from = 0) const { return {data + from, data + length}; }
    // The same as '0'/'1' text, most significant bit first.
    std::string bits(size_t from = 0) const {
        std::string s;
        for (size_t i = from; i < length; i++)
            for (int b = 7; b >= 0; b--) s += (data[i] >> b & 1) ? '1' : '0';
        return s;
    }
};

}  // namespace testutil
