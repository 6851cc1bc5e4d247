// The movie reader over arbitrary files: read, unfold and fold every sprite,
// copy the movie and write the copy to a null writer. A compressed body that
// does not inflate is a result like any other (the movie comes back empty).
// A plain file whose header is whole, its sprites folded, is written back as
// read and must come out byte for byte, sprites, header forms and cut bytes included (the bits
// that pad the stage rectangle to a byte excepted: they are written as 0).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <tagwright/bitio.h>
#include <tagwright/mem.h>
#include <tagwright/movie_read.h>
#include <tagwright/movie_write.h>

namespace {

// Larger stated lengths are the same code, only slower.
constexpr uint32_t kMaxStatedLength = 16u << 20;

// A plain file with its header tail whole and the stage's padding bits 0.
bool KeepsItsBytes(const uint8_t* data, size_t size) {
    if (size < 9 || data[0] != 'F' || data[1] != 'W' || data[2] != 'S') return false;
    const unsigned bits = 5 + 4 * unsigned(data[8] >> 3);
    const size_t rectBytes = (bits + 7) / 8;
    if (size < 8 + rectBytes + 4) return false;
    const unsigned pad = unsigned(rectBytes * 8 - bits);
    return (data[8 + rectBytes - 1] & ((1u << pad) - 1)) == 0;
}

void ExpectSameBytes(Movie* movie, const uint8_t* data, size_t size) {
    movie->form |= SWF_MOVIEFORM_AS_READ;
    Writer w;
    writer_init_growmem(&w);
    WriteSWF(&w, movie);
    const size_t written = size_t(w.pos);
    void* bytes = writer_take_buffer(&w);
    w.finish(&w);
    if (written != size || std::memcmp(bytes, data, size) != 0) std::abort();
    swf_Free(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 8 && data[0] == 'C' && data[1] == 'W' && data[2] == 'S') {
        uint32_t stated = data[4] | data[5] << 8 | data[6] << 16 | uint32_t(data[7]) << 24;
        if (stated > kMaxStatedLength) return 0;
    }
    Reader r;
    reader_init_mem(&r, data, int(size));
    Movie movie;
    const int read = ReadSWF(&r, &movie);
    r.dispose(&r);
    const bool exact = read >= 0 && KeepsItsBytes(data, size);
    swf_UnfoldAll(&movie);
    swf_FoldAll(&movie);
    if (exact) ExpectSameBytes(&movie, data, size);
    movie.form = 0;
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
