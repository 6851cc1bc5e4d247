// Frame composition for animated GIFs.
#include "compose.h"

#include <algorithm>
#include <cstring>

#include "modules/lossless.h"

namespace {

uint32_t RegisterMap(FrameComposer& c, const GifRgb* colours, int count) {
    count = std::clamp(count, 0, 256);
    auto same = [&](const std::vector<GifRgb>& m) {
        return m.size() == size_t(count) && std::memcmp(m.data(), colours, count * sizeof(GifRgb)) == 0;
    };
    // Most files use one global map, or a local map per image that repeats.
    if (c.currentMap < c.maps.size() && same(c.maps[c.currentMap])) return c.currentMap;
    for (size_t i = 0; i < c.maps.size(); i++)
        if (same(c.maps[i])) return uint32_t(i);
    c.maps.emplace_back(colours, colours + count);
    return uint32_t(c.maps.size() - 1);
}

// Colour of an index in a map; indices past the map's end show black.
Rgba MapColour(const std::vector<GifRgb>& map, uint32_t index) {
    if (index >= map.size()) return Rgba{255, 0, 0, 0};
    const GifRgb& e = map[index];
    return Rgba{255, e.r, e.g, e.b};
}

struct MapUse {
    uint32_t map;
    std::array<bool, 256> used{};
};

// Which entries of which maps the opaque pixels use, and whether any pixel is clear.
void ScanCells(const FrameComposer& c, std::vector<MapUse>& uses, bool& clear) {
    clear = false;
    uint32_t lastMap = FrameComposer::kClear;
    bool* used = nullptr;
    for (uint32_t cell : c.cells) {
        if (cell == FrameComposer::kClear) {
            clear = true;
            continue;
        }
        uint32_t m = cell >> 8;
        if (m != lastMap) {
            auto it = std::find_if(uses.begin(), uses.end(), [m](const MapUse& u) { return u.map == m; });
            if (it == uses.end()) it = uses.insert(uses.end(), MapUse{m, {}});
            used = it->used.data();
            lastMap = m;
        }
        used[cell & 255] = true;
    }
}

void WriteRows(const FrameComposer& c, int fill, FrameBitmap& out, auto&& byteOf) {
    const size_t stride = swf_IndexStride(size_t(c.width));
    out.rows.assign(stride * size_t(c.height), uint8_t(fill));
    for (int y = 0; y < c.height; y++) {
        const uint32_t* src = &c.cells[size_t(y) * c.width];
        uint8_t* dst = &out.rows[size_t(y) * stride];
        for (int x = 0; x < c.width; x++) dst[x] = byteOf(src[x]);
    }
}

// One map: the table is that map, the rows its indices. False when a
// transparent entry is needed and all 256 are in use.
bool BuildSingleMap(const FrameComposer& c, const MapUse* use, bool clear, int fill, FrameBitmap& out) {
    static const std::array<bool, 256> none{};
    const std::array<bool, 256>& used = use ? use->used : none;
    const std::vector<GifRgb>& map = c.maps[use ? use->map : c.currentMap];
    const int t = c.current.transparent;
    int slot = -1;
    if (t >= 0 && !used[t]) {
        slot = t;
    } else if (clear) {
        for (int i = 255; i >= 0 && slot < 0; i--)
            if (!used[i]) slot = i;
        if (slot < 0) return false;
    }
    out.indexed = true;
    out.alpha = slot >= 0;
    out.table.fill(Rgba{0, 0, 0, 0});
    for (size_t i = 0; i < map.size(); i++) out.table[i] = MapColour(map, uint32_t(i));
    for (int i = int(map.size()); i < 256; i++)
        if (used[i]) out.table[i] = MapColour(map, uint32_t(i));
    if (slot >= 0) out.table[slot] = Rgba{0, 0, 0, 0};
    const uint8_t clearByte = uint8_t(slot < 0 ? 0 : slot);
    WriteRows(c, fill, out, [clearByte](uint32_t cell) {
        return cell == FrameComposer::kClear ? clearByte : uint8_t(cell);
    });
    return true;
}

// Several maps: one table of the distinct colours when they fit, entry 0
// transparent where pixels are clear.
bool BuildMerged(const FrameComposer& c, const std::vector<MapUse>& uses, bool clear, int fill,
                 FrameBitmap& out) {
    std::vector<uint32_t> colours;  // 0x00RRGGBB, sorted, distinct
    for (const MapUse& u : uses)
        for (int i = 0; i < 256; i++)
            if (u.used[i]) {
                Rgba col = MapColour(c.maps[u.map], uint32_t(i));
                colours.push_back(uint32_t(col.r) << 16 | uint32_t(col.g) << 8 | col.b);
            }
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    const size_t first = clear ? 1 : 0;
    if (colours.size() + first > 256) return false;

    std::vector<std::array<uint8_t, 256>> remap(c.maps.size());
    for (const MapUse& u : uses)
        for (int i = 0; i < 256; i++)
            if (u.used[i]) {
                Rgba col = MapColour(c.maps[u.map], uint32_t(i));
                uint32_t key = uint32_t(col.r) << 16 | uint32_t(col.g) << 8 | col.b;
                remap[u.map][i] = uint8_t(first + (std::lower_bound(colours.begin(), colours.end(), key) -
                                                   colours.begin()));
            }
    out.indexed = true;
    out.alpha = clear;
    out.table.fill(Rgba{0, 0, 0, 0});
    for (size_t i = 0; i < colours.size(); i++) {
        uint32_t k = colours[i];
        out.table[first + i] = Rgba{255, uint8_t(k >> 16), uint8_t(k >> 8), uint8_t(k)};
    }
    WriteRows(c, fill, out, [&remap](uint32_t cell) {
        return cell == FrameComposer::kClear ? uint8_t(0) : remap[cell >> 8][cell & 255];
    });
    return true;
}

void BuildTrueColour(const FrameComposer& c, bool clear, FrameBitmap& out) {
    out.indexed = false;
    out.alpha = clear;
    out.pixels.resize(c.cells.size());
    for (size_t i = 0; i < c.cells.size(); i++) {
        uint32_t cell = c.cells[i];
        out.pixels[i] = cell == FrameComposer::kClear ? Rgba{0, 0, 0, 0} : MapColour(c.maps[cell >> 8], cell & 255);
    }
}

void FillArea(FrameComposer& c, uint32_t value) {
    for (int y = c.y0; y < c.y1; y++)
        std::fill_n(&c.cells[size_t(y) * c.width + c.x0], c.x1 - c.x0, value);
}

}  // namespace

void ComposerReset(FrameComposer& c, int width, int height) {
    c.width = width;
    c.height = height;
    c.cells.assign(size_t(width) * size_t(height), FrameComposer::kClear);
    c.maps.clear();
    c.saved.clear();
    c.current = ComposeImage{};
    c.currentMap = 0;
    c.x0 = c.y0 = c.x1 = c.y1 = 0;
    c.pendingDispose = false;
}

void ComposerBeginImage(FrameComposer& c, const ComposeImage& image) {
    if (c.pendingDispose) {
        if (c.current.disposal == GIF_DISPOSE_BACKGROUND) {
            FillArea(c, FrameComposer::kClear);
        } else if (c.current.disposal == GIF_DISPOSE_PREVIOUS) {
            const int w = c.x1 - c.x0;
            for (int y = c.y0; y < c.y1; y++)
                std::copy_n(&c.saved[size_t(y - c.y0) * w], w, &c.cells[size_t(y) * c.width + c.x0]);
        }
    }
    c.current = image;
    c.currentMap = RegisterMap(c, image.colours, image.colourCount);
    // 64-bit sums: left + width reaches 2 * 65535 at most, but stay safe for any int.
    c.x0 = int(std::clamp<int64_t>(image.left, 0, c.width));
    c.y0 = int(std::clamp<int64_t>(image.top, 0, c.height));
    c.x1 = int(std::clamp<int64_t>(int64_t(image.left) + image.width, c.x0, c.width));
    c.y1 = int(std::clamp<int64_t>(int64_t(image.top) + image.height, c.y0, c.height));
    if (image.disposal == GIF_DISPOSE_PREVIOUS) {
        const int w = c.x1 - c.x0;
        c.saved.resize(size_t(w) * size_t(c.y1 - c.y0));
        for (int y = c.y0; y < c.y1; y++)
            std::copy_n(&c.cells[size_t(y) * c.width + c.x0], w, &c.saved[size_t(y - c.y0) * w]);
    }
    c.pendingDispose = true;
}

void ComposerDrawRow(FrameComposer& c, int y, const uint8_t* indices) {
    const int sy = c.current.top + y;
    if (y < 0 || y >= c.current.height || sy < c.y0 || sy >= c.y1) return;
    uint32_t* dst = &c.cells[size_t(sy) * c.width + c.x0];
    const uint8_t* src = indices + (c.x0 - c.current.left);
    const int n = c.x1 - c.x0;
    const uint32_t base = c.currentMap << 8;
    const int t = c.current.transparent;
    if (t < 0) {
        for (int i = 0; i < n; i++) dst[i] = base | src[i];
    } else {
        for (int i = 0; i < n; i++)
            if (src[i] != t) dst[i] = base | src[i];
    }
}

void ComposerBuildBitmap(const FrameComposer& c, int fill, FrameBitmap& out) {
    std::vector<MapUse> uses;
    bool clear = false;
    ScanCells(c, uses, clear);
    if (uses.size() <= 1 && BuildSingleMap(c, uses.empty() ? nullptr : &uses[0], clear, fill, out)) return;
    if (BuildMerged(c, uses, clear, fill, out)) return;
    BuildTrueColour(c, clear, out);
}

int GifInterlacedRow(int i, int height) {
    const int n1 = (height + 7) / 8, n2 = (height + 3) / 8, n3 = (height + 1) / 4;
    if (i < n1) return i * 8;
    i -= n1;
    if (i < n2) return 4 + i * 8;
    i -= n2;
    if (i < n3) return 2 + i * 4;
    return 1 + (i - n3) * 2;
}
