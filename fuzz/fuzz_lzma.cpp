// The LZMA movie path over arbitrary data: the input is a ZWS movie from its
// fifth byte on (the uncompressed file length, the LZMA data's length, the 5
// properties, the data), behind "ZWS" and version 13. What reads is written
// back plain and LZMA-compressed, and both must read as the same tags; a body
// that does not decode is a result like any other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <tagwright/bitio.h>
#include <tagwright/mem.h>
#include <tagwright/movie_read.h>
#include <tagwright/movie_write.h>

namespace {

// Larger stated lengths are the same code, only slower.
constexpr uint32_t kMaxStatedLength = 16u << 20;

int ReadFrom(const uint8_t* data, size_t size, Movie* movie) {
    Reader r;
    reader_init_mem(&r, data, int(size));
    int result = ReadSWF(&r, movie);
    r.dispose(&r);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 4) {
        uint32_t stated = data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24;
        if (stated > kMaxStatedLength) return 0;
    }
    std::vector<uint8_t> file{'Z', 'W', 'S', 13};
    file.insert(file.end(), data, data + size);
    Movie movie;
    if (ReadFrom(file.data(), file.size(), &movie) < 0) {
        if (movie.firstTag) abort();  // a failed read leaves no tags
        return 0;
    }
    // Written back plain and LZMA-compressed, the same body in both forms:
    // the two must read as the same tags (whatever the reading rule makes of
    // the body, the LZMA layer must not change it).
    Movie back[2];
    for (int i = 0; i < 2; i++) {
        Writer grow;
        writer_init_growmem(&grow);
        movie.compressed = uint8_t(i ? SWF_FILE_LZMA : SWF_FILE_PLAIN);
        if (WriteSWF(&grow, &movie) < 0) abort();
        const int written = grow.pos;
        auto* bytes = static_cast<uint8_t*>(writer_take_buffer(&grow));
        grow.finish(&grow);
        const int read = ReadFrom(bytes, size_t(written), &back[i]);
        swf_Free(bytes);
        if (read < 0) abort();
    }
    if (back[1].compressed != SWF_FILE_LZMA) abort();
    const Tag* s = back[1].firstTag;
    for (const Tag* t = back[0].firstTag; t; t = t->next, s = s->next) {
        if (!s || s->id != t->id || s->length != t->length || (t->length && std::memcmp(s->data, t->data, t->length)))
            abort();
    }
    if (s) abort();
    swf_FreeTags(&back[0]);
    swf_FreeTags(&back[1]);
    swf_FreeTags(&movie);
    return 0;
}
