// indexreel's GIF reading: the structural scan of the file lookup, then the
// decode that composes every frame and writes its bitmap tags.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "gifframes.h"
#include <tagwright/movie.h>
#include "reeldriver/reeldriver.h"

namespace {

// Every frame costs a pass over the whole screen; larger screens take the same
// paths, only slower, so the fuzzer leaves them out.
constexpr uint32_t kMaxFuzzScreen = 1 << 16;

const ReelProgram kProgram{"indexreel", "file1.gif [file2.gif...]", FindGifFile};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 10 && uint32_t(data[6] | data[7] << 8) * uint32_t(data[8] | data[9] << 8) > kMaxFuzzScreen)
        return 0;
    ReelInit(&kProgram);
    const char* path = FuzzInputPath(data, size);
    char* resolved = nullptr;
    int images = FindGifFile(path, &resolved);
    if (images > 0) {
        Movie movie;
        Tag* first = StartMovie(&movie, settings.largestWidth, settings.largestHeight, settings.frameRate);
        AddGifFrames(&movie, first, resolved, 1, images);
        swf_FreeTags(&movie);
    }
    free(resolved);
    return 0;
}
