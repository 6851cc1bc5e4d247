// Test fixtures for indexreel: GIF files written through giflib's encoder from
// a description, and the frames of a movie read back as pixels.
#pragma once

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/movie.h>
#include <tagwright/tag.h>
#include "swfwalk.h"
#include "tagholder.h"

namespace gifkit {

using Colour = std::array<uint8_t, 3>;

struct Image {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels;   // width * height indices, display order
    std::vector<Colour> localMap;  // empty: none; else a power of two entries
    bool interlace = false;
    bool control = false;  // write a graphic control extension
    int transparent = -1;
    int disposal = 0;
};

struct File {
    int width = 0, height = 0, background = 0;
    std::vector<Colour> globalMap;  // empty: none
    std::vector<Image> images;
};

// Rows of an interlaced image in the order the file stores them.
inline std::vector<int> StoredRowOrder(int height) {
    std::vector<int> order;
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; p++)
        for (int y = start[p]; y < height; y += step[p]) order.push_back(y);
    return order;
}

inline ColorMapObject* MakeMap(const std::vector<Colour>& colours) {
    if (colours.empty()) return nullptr;
    std::vector<GifColorType> c(colours.size());
    for (size_t i = 0; i < colours.size(); i++) c[i] = GifColorType{colours[i][0], colours[i][1], colours[i][2]};
    return GifMakeMapObject(int(colours.size()), c.data());
}

inline bool Write(const std::string& path, const File& f) {
    int err = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
    if (!gif) return false;
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = MakeMap(f.globalMap);
    bool ok = EGifPutScreenDesc(gif, f.width, f.height, 8, f.background, global) == GIF_OK;
    GifFreeMapObject(global);
    for (const Image& im : f.images) {
        if (im.control) {
            GraphicsControlBlock gcb{im.disposal, false, 10, im.transparent};
            GifByteType ext[4];
            EGifGCBToExtension(&gcb, ext);
            ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK;
        }
        ColorMapObject* local = MakeMap(im.localMap);
        ok = ok && EGifPutImageDesc(gif, im.left, im.top, im.width, im.height, im.interlace, local) == GIF_OK;
        GifFreeMapObject(local);
        std::vector<int> order;
        for (int y = 0; y < im.height; y++) order.push_back(y);
        if (im.interlace) order = StoredRowOrder(im.height);
        for (int y : order) {
            std::vector<GifPixelType> row(im.pixels.begin() + size_t(y) * im.width,
                                          im.pixels.begin() + size_t(y + 1) * im.width);
            ok = ok && EGifPutLine(gif, row.data(), im.width) == GIF_OK;
        }
        // giflib 5.2.1 keeps its copy of a local map until the next image
        // descriptor overwrites (and leaks) it.
        GifFreeMapObject(gif->Image.ColorMap);
        gif->Image.ColorMap = nullptr;
    }
    return EGifCloseFile(gif, &err) == GIF_OK && ok;
}

// A map of n entries whose colours differ from those of other seeds.
inline std::vector<Colour> Palette(int n, int seed) {
    std::vector<Colour> m(n);
    for (int i = 0; i < n; i++)
        m[i] = Colour{uint8_t(i * 7 + seed * 31), uint8_t(255 - i * 3 - seed), uint8_t((i * 13) ^ (seed * 59))};
    return m;
}

inline std::vector<uint8_t> Pattern(int w, int h, int colours, int seed) {
    std::vector<uint8_t> p(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) p[size_t(y) * w + x] = uint8_t((x * 3 + y * 5 + seed * 11 + (x * y) % 7) % colours);
    return p;
}

struct Frame {
    uint16_t tagId = 0;   // 20 or 36
    uint16_t bitmapId = 0;
    int format = 0;
    int width = 0, height = 0;
    std::vector<Rgba> pixels;
};

// The bitmap shown by each SHOWFRAME: the lossless tag defined before it.
inline std::vector<Frame> Frames(const swfw::Movie& s) {
    std::vector<Frame> frames;
    Frame pending;
    for (const swfw::TagBytes& t : s.tags) {
        if (t.id == ST_DEFINEBITSLOSSLESS || t.id == ST_DEFINEBITSLOSSLESS2) {
            pending = Frame{};
            pending.tagId = uint16_t(t.id);
            pending.bitmapId = uint16_t(t.data[0] | t.data[1] << 8);
            pending.format = t.data[2];
            pending.pixels = swfw::DecodeLossless(t.id, t.data, &pending.width, &pending.height);
            // The library's read-back must show the same pixels as the test's decoder.
            testutil::OwnedTag tag(uint16_t(t.id));
            SetBlock(&tag, t.data.data(), int(t.data.size()));
            int w = 0, h = 0;
            Rgba* px = swf_ReadLosslessPixels(&tag, &w, &h);
            const bool same = px ? w == pending.width && h == pending.height && pending.pixels.size() == size_t(w) * h &&
                                       memcmp(px, pending.pixels.data(), pending.pixels.size() * sizeof(Rgba)) == 0
                                 : pending.pixels.empty();
            EXPECT_TRUE(same) << "bitmap " << pending.bitmapId << ": library read-back differs from the test's decoder";
            swf_Free(px);
        } else if (t.id == ST_SHOWFRAME) {
            frames.push_back(pending);
        }
    }
    return frames;
}

// The zlib stream of a lossless tag, inflated (table and rows, or pixels).
inline std::vector<uint8_t> LosslessData(const swfw::TagBytes& t) {
    std::vector<uint8_t> out;
    const size_t start = t.data[2] == 3 ? 8 : 7;
    if (!swfw::Inflate(t.data.data() + start, t.data.size() - start, out)) return {};
    return out;
}

}  // namespace gifkit
