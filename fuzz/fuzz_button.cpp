// Button records read back over arbitrary tag bodies; the first byte picks
// the tag (bit 0: DEFINEBUTTON2, else DEFINEBUTTON) and the number of
// condition entries the offsets are patched for (bits 1-2).
#include <cstddef>
#include <cstdint>
#include <vector>

#include <tagwright/modules/button.h>
#include <tagwright/movie.h>
#include <tagwright/tag.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Tag t{};
    t.id = (data[0] & 1) ? ST_DEFINEBUTTON2 : ST_DEFINEBUTTON;
    SetBlock(&t, data + 1, int(size - 1));
    const int count = swf_ReadButtonRecords(&t, nullptr, 0);
    if (count > 0) {
        // Read again into exactly as many records as counted: no more are written.
        std::vector<ButtonRecord> records(static_cast<size_t>(count));
        if (swf_ReadButtonRecords(&t, records.data(), count) != count) __builtin_trap();
    }
    // Patching keeps the length, and a body it refuses keeps its bytes.
    const std::vector<uint8_t> before(t.data, t.data + t.length);
    const int patched = swf_PatchButtonOffsets(&t, (data[0] >> 1) & 3);
    if (t.length != before.size()) __builtin_trap();
    if (patched < 0 && std::vector<uint8_t>(t.data, t.data + t.length) != before) __builtin_trap();
    swf_ClearTag(&t);
    return 0;
}
