// A small PNG encoder for the tests: any colour type and depth, a chosen
// filter per row (also invalid ones), and chunk-level control so that broken
// files can be made on purpose. It shares no code with the decoder.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace pngw {

using Bytes = std::vector<uint8_t>;

inline void PutU32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

struct Chunk {
    std::string type;
    Bytes data;
    bool badCrc = false;
    int64_t length = -1;  // stated length when not -1
};

inline Bytes Serialise(const std::vector<Chunk>& chunks, bool signature = true) {
    Bytes out;
    if (signature) out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (const Chunk& c : chunks) {
        PutU32(out, c.length >= 0 ? uint32_t(c.length) : uint32_t(c.data.size()));
        Bytes typed(c.type.begin(), c.type.end());
        typed.insert(typed.end(), c.data.begin(), c.data.end());
        out.insert(out.end(), typed.begin(), typed.end());
        uint32_t crc = uint32_t(crc32(0, typed.data(), uInt(typed.size())));
        PutU32(out, c.badCrc ? crc ^ 0xDEADBEEF : crc);
    }
    return out;
}

inline Bytes Ihdr(uint32_t w, uint32_t h, int depth, int colour, int compression = 0, int filter = 0,
                  int interlace = 0) {
    Bytes d;
    PutU32(d, w);
    PutU32(d, h);
    d.insert(d.end(), {uint8_t(depth), uint8_t(colour), uint8_t(compression), uint8_t(filter), uint8_t(interlace)});
    return d;
}

inline Bytes Deflate(const Bytes& raw) {
    uLongf n = compressBound(uLong(raw.size()));
    Bytes out(n);
    compress2(out.data(), &n, raw.data(), uLong(raw.size()), 6);
    out.resize(n);
    return out;
}

inline int Channels(int colour) { return colour == 2 ? 3 : colour == 6 ? 4 : colour == 4 ? 2 : 1; }

inline int PaethPredict(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Packs samples (channels per pixel, row after row, values below 2^depth)
// into scanlines and filters row y with filters[y % size]; a filter above 4
// is written as its type byte over unfiltered data.
inline Bytes Scanlines(int w, int h, int depth, int colour, const std::vector<uint16_t>& samples,
                       const std::vector<int>& filters) {
    const int ch = Channels(colour);
    const size_t rowBytes = (size_t(w) * ch * depth + 7) / 8;
    const int bpp = std::max(1, ch * depth / 8);
    Bytes raw(rowBytes * h, 0);
    for (int y = 0; y < h; y++) {
        uint8_t* row = raw.data() + y * rowBytes;
        for (int i = 0; i < w * ch; i++) {
            unsigned v = samples[size_t(y) * w * ch + i];
            if (depth == 16) {
                row[2 * i] = uint8_t(v >> 8);
                row[2 * i + 1] = uint8_t(v);
            } else if (depth == 8) {
                row[i] = uint8_t(v);
            } else {
                int bit = i * depth;
                row[bit / 8] |= uint8_t(v << (8 - depth - bit % 8));
            }
        }
    }
    Bytes out;
    for (int y = 0; y < h; y++) {
        int f = filters.empty() ? 0 : filters[y % filters.size()];
        const uint8_t* cur = raw.data() + y * rowBytes;
        const uint8_t* up = y ? cur - rowBytes : nullptr;
        out.push_back(uint8_t(f));
        for (size_t i = 0; i < rowBytes; i++) {
            int a = i >= size_t(bpp) ? cur[i - bpp] : 0;
            int b = up ? up[i] : 0;
            int c = (up && i >= size_t(bpp)) ? up[i - bpp] : 0;
            int pred = f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : f == 4 ? PaethPredict(a, b, c) : 0;
            out.push_back(uint8_t(cur[i] - pred));
        }
    }
    return out;
}

// Adam7: the scanlines of the seven passes in turn, each pass a small image
// of the pixels (x0 + i * dx, y0 + j * dy); empty passes write nothing.
inline Bytes InterlacedScanlines(int w, int h, int depth, int colour, const std::vector<uint16_t>& samples,
                                 const std::vector<int>& filters) {
    static const int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const int ch = Channels(colour);
    Bytes out;
    for (const auto& p : kPass) {
        std::vector<uint16_t> sub;
        int pw = 0, ph = 0;
        for (int y = p[1]; y < h; y += p[3], ph++) {
            pw = 0;
            for (int x = p[0]; x < w; x += p[2], pw++)
                for (int c = 0; c < ch; c++) sub.push_back(samples[(size_t(y) * w + x) * ch + c]);
        }
        if (pw == 0 || ph == 0) continue;
        Bytes s = Scanlines(pw, ph, depth, colour, sub, filters);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// A whole file: IHDR, optional PLTE and tRNS, one IDAT, IEND.
struct Image {
    int w = 1, h = 1, depth = 8, colour = 6;
    bool interlace = false;
    std::vector<uint16_t> samples;
    std::vector<int> filters = {0, 1, 2, 3, 4};
    Bytes plte, trns;
};

inline std::vector<Chunk> Chunks(const Image& im) {
    std::vector<Chunk> c;
    c.push_back({"IHDR", Ihdr(uint32_t(im.w), uint32_t(im.h), im.depth, im.colour, 0, 0, im.interlace ? 1 : 0)});
    if (!im.plte.empty()) c.push_back({"PLTE", im.plte});
    if (!im.trns.empty()) c.push_back({"tRNS", im.trns});
    c.push_back({"IDAT", Deflate(im.interlace ? InterlacedScanlines(im.w, im.h, im.depth, im.colour, im.samples, im.filters)
                                              : Scanlines(im.w, im.h, im.depth, im.colour, im.samples, im.filters))});
    c.push_back({"IEND", {}});
    return c;
}

inline Bytes Encode(const Image& im) { return Serialise(Chunks(im)); }

}  // namespace pngw
