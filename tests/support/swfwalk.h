// Splits a movie file into its header fields and tags without any of the
// library's code, so that the tests check what a program wrote independently
// of the library under test (swffile.h gives library Tags instead).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace swfw {

struct TagBytes {
    int id;
    std::vector<uint8_t> data;
};

struct Movie {
    bool ok = false;
    std::string signature;  // "FWS" or "CWS"
    int version = 0;
    uint32_t length = 0;
    int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    uint16_t rate = 0, frames = 0;
    std::vector<TagBytes> tags;
};

inline Movie Parse(const std::vector<uint8_t>& file) {
    Movie m;
    if (file.size() < 8) return m;
    m.signature.assign(file.begin(), file.begin() + 3);
    m.version = file[3];
    m.length = file[4] | file[5] << 8 | file[6] << 16 | uint32_t(file[7]) << 24;
    std::vector<uint8_t> body(file.begin() + 8, file.end());
    if (m.signature == "CWS") {
        std::vector<uint8_t> out(m.length > 8 ? m.length - 8 : 0);
        uLongf n = out.size();
        if (uncompress(out.data(), &n, body.data(), uLong(body.size())) != Z_OK) return m;
        out.resize(n);
        body = out;
    } else if (m.signature != "FWS") {
        return m;
    }
    size_t bit = 0;
    auto bits = [&](int n, bool sign) {
        int64_t v = 0;
        for (int i = 0; i < n; i++, bit++) v = v << 1 | ((body[bit / 8] >> (7 - bit % 8)) & 1);
        if (sign && n && (v >> (n - 1))) v -= int64_t(1) << n;
        return int32_t(v);
    };
    if (body.empty()) return m;
    int nb = bits(5, false);
    m.xmin = bits(nb, true), m.xmax = bits(nb, true), m.ymin = bits(nb, true), m.ymax = bits(nb, true);
    size_t p = (bit + 7) / 8;
    if (p + 4 > body.size()) return m;
    m.rate = uint16_t(body[p] | body[p + 1] << 8);
    m.frames = uint16_t(body[p + 2] | body[p + 3] << 8);
    p += 4;
    while (p + 2 <= body.size()) {
        unsigned code = body[p] | body[p + 1] << 8;
        p += 2;
        size_t len = code & 0x3F;
        if (len == 0x3F) {
            if (p + 4 > body.size()) return m;
            len = body[p] | body[p + 1] << 8 | body[p + 2] << 16 | size_t(body[p + 3]) << 24;
            p += 4;
        }
        if (p + len > body.size()) return m;
        m.tags.push_back({int(code >> 6), std::vector<uint8_t>(body.begin() + p, body.begin() + p + len)});
        p += len;
        if ((code >> 6) == 0) {
            m.ok = p == body.size();
            return m;
        }
    }
    return m;
}

}  // namespace swfw
