// Tags for the tag-utility tests: built by the library's writers, or holding
// bytes the way a tag read from a file does (a buffer of exactly its length,
// so a write past the end is caught by the address sanitizer).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/movie.h>
#include <tagwright/tag.h>

namespace tagfix {

using Bytes = std::vector<uint8_t>;

struct TagBox {
    Tag t{};
    explicit TagBox(uint16_t id) { t.id = id; }
    TagBox(uint16_t id, const Bytes& body) : TagBox(id) {
        if (body.empty()) return;
        t.data = static_cast<uint8_t*>(swf_Alloc(body.size()));
        memcpy(t.data, body.data(), body.size());
        t.capacity = t.length = uint32_t(body.size());
    }
    ~TagBox() { swf_ClearTag(&t); }
    TagBox(const TagBox&) = delete;
    TagBox& operator=(const TagBox&) = delete;
    Bytes bytes() const { return t.data ? Bytes(t.data, t.data + t.length) : Bytes(); }
};

// The bytes a writer puts into a fresh tag.
template <class F>
Bytes Body(F&& write) {
    Tag t{};
    write(&t);
    Bytes b(t.data, t.data + t.length);
    swf_ClearTag(&t);
    return b;
}

inline uint16_t U16At(const Tag* t, size_t offset) {
    return uint16_t(t->data[offset] | t->data[offset + 1] << 8);
}

// Standard error of f(), for the specified messages.
template <class F>
std::string StderrOf(F&& f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

}  // namespace tagfix
