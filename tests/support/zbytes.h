// Bytes packed into one zlib stream (RFC 1950), for fixtures of the
// formats that hold one: lossless bitmaps, alpha planes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace testutil {

inline std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw) {
    uLongf size = compressBound(raw.size());
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, raw.data(), raw.size(), 9) != Z_OK) std::abort();
    out.resize(size);
    return out;
}

}  // namespace testutil
