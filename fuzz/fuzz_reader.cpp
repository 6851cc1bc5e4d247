// The movie reader over arbitrary files: read, unfold and fold every sprite,
// copy the movie and write the copy to a null writer.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <tagwright/bitio.h>
#include <tagwright/mem.h>
#include <tagwright/movie_read.h>
#include <tagwright/movie_write.h>

namespace {

// The reader inflates at most the stated length plus 64 KiB.
constexpr uint64_t kInflateSlack = 64u << 10;
// Larger stated lengths are the same code, only slower.
constexpr uint32_t kMaxStatedLength = 16u << 20;

// Whether the compressed body inflates without error as far as the reader
// will take it: a corrupt body ends the program by design (a truncated one
// reads as a cut file).
bool InflatesCleanly(const uint8_t* data, size_t size, uint64_t limit) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    std::vector<uint8_t> window(64u << 10);
    uint64_t produced = 0;
    int ret = Z_OK;
    while (ret == Z_OK && produced < limit) {
        z.next_out = window.data();
        z.avail_out = uInt(window.size());
        ret = inflate(&z, z.avail_in ? Z_NO_FLUSH : Z_FINISH);
        produced += window.size() - z.avail_out;
    }
    inflateEnd(&z);
    bool cut = ret == Z_BUF_ERROR && z.avail_in == 0;
    return ret == Z_STREAM_END || cut || (ret == Z_OK && produced >= limit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 8 && data[0] == 'C' && data[1] == 'W' && data[2] == 'S') {
        uint32_t stated = data[4] | data[5] << 8 | data[6] << 16 | uint32_t(data[7]) << 24;
        if (stated > kMaxStatedLength) return 0;
        if (!InflatesCleanly(data + 8, size - 8, (stated > 8 ? stated - 8 : 0) + kInflateSlack)) return 0;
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
