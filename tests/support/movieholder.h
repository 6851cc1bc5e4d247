// A Movie whose tags go with its scope, the tests' way of building a tag list
// by hand, writing and reading it in memory, and the comparison of two lists
// tag by tag.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <tagwright/movie.h>
#include <tagwright/movie_read.h>
#include <tagwright/movie_write.h>
#include <tagwright/tag.h>

#include "growmem.h"

namespace testutil {

struct OwnedMovie {
    Movie m{};
    OwnedMovie() = default;
    OwnedMovie(const OwnedMovie&) = delete;
    OwnedMovie& operator=(const OwnedMovie&) = delete;
    ~OwnedMovie() { swf_FreeTags(&m); }
};

// A tag with that data after `after`; the movie's first when it has none.
inline Tag* AddTag(Movie& m, Tag* after, uint16_t id, const std::vector<uint8_t>& data = {}) {
    Tag* t = swf_AddTag(after, id);
    if (!m.firstTag) m.firstTag = t;
    if (!data.empty()) SetBlock(t, data.data(), int(data.size()));
    return t;
}

// The same ids and data in the same order, and b's links whole.
inline void ExpectSameTags(const Movie& a, const Movie& b) {
    const Tag* s = b.firstTag;
    int i = 0;
    for (const Tag* t = a.firstTag; t; t = t->next, s = s->next, i++) {
        ASSERT_NE(s, nullptr) << "tag " << i;
        EXPECT_EQ(t->id, s->id) << "tag " << i;
        ASSERT_EQ(t->length, s->length) << "tag " << i;
        if (t->length) {
            EXPECT_EQ(std::memcmp(t->data, s->data, t->length), 0) << "tag " << i;
        }
        EXPECT_EQ(s->prev ? s->prev->next : b.firstTag, s);
    }
    EXPECT_EQ(s, nullptr);
}

// The file WriteSWF makes of the movie in that form (Movie.compressed).
inline std::vector<uint8_t> WriteToMemory(Movie& m, int form) {
    Writer w;
    writer_init_growmem(&w);
    m.compressed = uint8_t(form);
    EXPECT_GE(WriteSWF(&w, &m), 0);
    return Drain(w);
}

// ReadSWF over the file in memory; its result.
inline int ReadFromMemory(const std::vector<uint8_t>& file, Movie& m) {
    Reader r;
    reader_init_mem(&r, file.data(), int(file.size()));
    int result = ReadSWF(&r, &m);
    r.dispose(&r);
    return result;
}

}  // namespace testutil
