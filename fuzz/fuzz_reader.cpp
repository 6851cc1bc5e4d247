// The movie reader over arbitrary files: read, unfold and fold every sprite,
// copy the movie and write the copy to a null writer. A compressed body that
// does not inflate is a result like any other (the movie comes back empty).
#include <cstddef>
#include <cstdint>

#include <tagwright/bitio.h>
#include <tagwright/mem.h>
#include <tagwright/movie_read.h>
#include <tagwright/movie_write.h>

namespace {

// Larger stated lengths are the same code, only slower.
constexpr uint32_t kMaxStatedLength = 16u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 8 && data[0] == 'C' && data[1] == 'W' && data[2] == 'S') {
        uint32_t stated = data[4] | data[5] << 8 | data[6] << 16 | uint32_t(data[7]) << 24;
        if (stated > kMaxStatedLength) return 0;
    }
    Reader r;
    reader_init_mem(&r, data, int(size));
    Movie movie;
    ReadSWF(&r, &movie);
    r.dispose(&r);
    swf_UnfoldAll(&movie);
    swf_FoldAll(&movie);
    Movie* copy = swf_CopyMovie(&movie);
    Writer w;
    writer_init_null(&w);
    WriteSWF(&w, copy);
    w.finish(&w);
    swf_FreeTags(copy);
    swf_Free(copy);
    swf_FreeTags(&movie);
    return 0;
}
