// The tests' library-free movie reader: splits a movie file into its header
// fields and tags without any of the library's code, so that the tests check
// what a program wrote independently of the library under test (swffile.h
// turns the tags into library Tags for the library's own readers), and
// decodes lossless bitmap bodies the same way (DecodeLossless).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include <tagwright/records.h>  // Rgba, the layout only

namespace swfw {

struct TagBytes {
    int id;
    std::vector<uint8_t> data;
};

struct Movie {
    bool ok = false;  // every tag fitted, END came last and the stated length is the real one
    std::string signature;  // "FWS" or "CWS"
    int version = 0;
    uint32_t length = 0;  // as the header states it
    std::vector<uint8_t> body;  // everything behind the 8-byte header, uncompressed
    int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    uint16_t rate = 0, frames = 0;
    std::vector<TagBytes> tags;
};

// Appends the inflated zlib stream to `out`; true when the stream ends properly.
inline bool Inflate(const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(n);
    uint8_t buf[65536];
    int r;
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        r = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    } while (r == Z_OK);
    inflateEnd(&z);
    return r == Z_STREAM_END;
}

inline Movie Parse(const std::vector<uint8_t>& file) {
    Movie m;
    if (file.size() < 8) return m;
    m.signature.assign(file.begin(), file.begin() + 3);
    m.version = file[3];
    m.length = file[4] | file[5] << 8 | file[6] << 16 | uint32_t(file[7]) << 24;
    if (m.signature == "CWS") {
        if (!Inflate(file.data() + 8, file.size() - 8, m.body)) return m;
    } else if (m.signature == "FWS") {
        m.body.assign(file.begin() + 8, file.end());
    } else {
        return m;
    }
    const std::vector<uint8_t>& body = m.body;
    size_t bit = 0;
    auto bits = [&](int n, bool sign) {
        int64_t v = 0;
        for (int i = 0; i < n; i++, bit++) v = v << 1 | ((body[bit / 8] >> (7 - bit % 8)) & 1);
        if (sign && n && (v >> (n - 1))) v -= int64_t(1) << n;
        return int32_t(v);
    };
    if (body.empty() || size_t(5 + 4 * (body[0] >> 3)) > 8 * body.size()) return m;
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
            m.ok = p == body.size() && 8 + body.size() == m.length;
            return m;
        }
    }
    return m;
}

// Decodes a DEFINEBITSLOSSLESS (20) or DEFINEBITSLOSSLESS2 (36) body of
// format 3 (colour-mapped, rows padded to 4) or 5 (32-bit pixels): the
// pixels as stored, alpha 255 in tag 20. An index beyond the colour table
// gives transparent black. Empty, with *w and *h set from the header where
// it is there, when the body is short, of another format, or its zlib stream
// does not end properly or holds more or less than the header says.
inline std::vector<Rgba> DecodeLossless(int id, const std::vector<uint8_t>& body, int* w, int* h) {
    *w = *h = 0;
    if (body.size() < 7) return {};
    const int format = body[2];
    *w = body[3] | body[4] << 8, *h = body[5] | body[6] << 8;
    const size_t pixels = size_t(*w) * *h;
    const bool alpha = id == 36;
    std::vector<uint8_t> raw;
    std::vector<Rgba> out;
    if (format == 5) {
        if (!Inflate(body.data() + 7, body.size() - 7, raw) || raw.size() != pixels * 4) return {};
        for (size_t i = 0; i < pixels; i++)
            out.push_back(Rgba{alpha ? raw[4 * i] : uint8_t(255), raw[4 * i + 1], raw[4 * i + 2], raw[4 * i + 3]});
        return out;
    }
    if (format != 3 || body.size() < 8) return {};
    const size_t colours = size_t(body[7]) + 1, entry = alpha ? 4 : 3, stride = (size_t(*w) + 3) / 4 * 4;
    if (!Inflate(body.data() + 8, body.size() - 8, raw) || raw.size() != colours * entry + stride * *h) return {};
    const uint8_t* rows = raw.data() + colours * entry;
    for (int y = 0; y < *h; y++)
        for (int x = 0; x < *w; x++) {
            const size_t index = rows[y * stride + x];
            const uint8_t* e = raw.data() + index * entry;
            out.push_back(index >= colours ? Rgba{0, 0, 0, 0} : Rgba{alpha ? e[3] : uint8_t(255), e[0], e[1], e[2]});
        }
    return out;
}

}  // namespace swfw
