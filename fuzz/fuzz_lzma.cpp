// The LZMA movie path over arbitrary data: the input is a ZWS movie from its
// fifth byte on (the uncompressed file length, the LZMA data's length, the 5
// properties, the data), behind "ZWS" and version 13. What reads is written
// back LZMA-compressed and must read back as the same tags; a body that does
// not decode is a result like any other.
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
    Writer grow;
    writer_init_growmem(&grow);
    movie.compressed = SWF_FILE_LZMA;
    if (WriteSWF(&grow, &movie) < 0) abort();
    const int written = grow.pos;
    auto* bytes = static_cast<uint8_t*>(writer_take_buffer(&grow));
    grow.finish(&grow);
    Movie back;
    if (ReadFrom(bytes, size_t(written), &back) < 0 || back.compressed != SWF_FILE_LZMA) abort();
    // The writer may put its generator tag before the list; the rest is the list.
    const Tag* t = movie.firstTag;
    const Tag* s = back.firstTag;
    if (s && (!t || t->id != ST_GENMARK) && s->id == ST_GENMARK) s = s->next;
    for (; t; t = t->next, s = s->next) {
        if (!s || s->id != t->id || s->length != t->length || (t->length && std::memcmp(s->data, t->data, t->length)))
            abort();
    }
    swf_Free(bytes);
    swf_FreeTags(&back);
    swf_FreeTags(&movie);
    return 0;
}
