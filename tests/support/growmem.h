// The bytes a growing memory writer collected, for tests that write movies
// and tags into memory.
#pragma once

#include <cstdint>
#include <vector>

#include <tagwright/bitio.h>
#include <tagwright/mem.h>

namespace testutil {

// Everything a growing memory writer holds; the writer is finished.
inline std::vector<uint8_t> Drain(Writer& w) {
    int size = w.pos;
    auto* data = static_cast<uint8_t*>(writer_take_buffer(&w));
    std::vector<uint8_t> out(data, data + size);
    swf_Free(data);
    w.finish(&w);
    return out;
}

}  // namespace testutil
