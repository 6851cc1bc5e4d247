// Frame composition for animated GIFs.
#include "compose.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <tagwright/modules/lossless.h>

namespace {

using Use = std::array<bool, 256>;

// Finds a map by its length and bytes, so a map of 4 colours and one of 8 starting with the same 4
// stay apart. Numbers stay stable until ComposerReset, which matters because mapOf and savedMaps
// store them.
uint16_t RegisterMap(FrameComposer& c, const GifRgb* colours, int count) {
    count = std::clamp(count, 0, 256);
    auto same = [&](const std::vector<GifRgb>& m) {
        return m.size() == size_t(count) && std::memcmp(m.data(), colours, count * sizeof(GifRgb)) == 0;
    };
    // Most files use one global map, or a local map per image that repeats.
    if (c.currentMap < c.maps.size() && same(c.maps[c.currentMap])) return c.currentMap;
    for (size_t i = 0; i < c.maps.size(); i++)
        if (same(c.maps[i])) return uint16_t(i);
    // The three vectors grow together, so one map number is a valid index into each of them.
    c.maps.emplace_back(colours, colours + count);
    c.mapPixels.push_back(0);
    c.maybeUsed.emplace_back();
    return uint16_t(c.maps.size() - 1);
}

// Colour of an index in a map; indices past the map's end show black.
Rgba MapColour(const std::vector<GifRgb>& map, uint32_t index) {
    if (index >= map.size()) return Rgba{255, 0, 0, 0};
    const GifRgb& e = map[index];
    return Rgba{255, e.r, e.g, e.b};
}

// Alpha is dropped: transparent pixels are kept track of through kClearMap, and colours from a map
// are opaque.
uint32_t Key(Rgba c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

// Moves one pixel to another map, keeping the pixel counts.
inline void Repaint(FrameComposer& c, uint16_t& map, uint16_t to) {
    // clearPixels plus the sum of mapPixels equals width times height. Changing mapOf without
    // going through here would break that, and with it the choice of table in ComposerBuildBitmap.
    // The index byte is left to the caller.
    if (map == to) return;
    if (map == FrameComposer::kClearMap) c.clearPixels--;
    else c.mapPixels[map]--;
    if (to == FrameComposer::kClearMap) c.clearPixels++;
    else c.mapPixels[to]++;
    map = to;
}

// The callback's last argument counts pixels without padding (y * width + x). It is not an offset
// into the index plane, whose rows are stride bytes apart.
template <typename F>
void ForEachPixel(const FrameComposer& c, F&& f) {
    for (int y = 0; y < c.height; y++) {
        const uint8_t* ip = &c.indices[size_t(y) * c.stride];
        const uint16_t* mp = &c.mapOf[size_t(y) * c.width];
        for (int x = 0; x < c.width; x++) f(mp[x], ip[x], size_t(y) * c.width + x);
    }
}

void SetPadBytes(FrameComposer& c, int fill) {
    // The padding lies between width and stride in each row. ComposerReset sets padByte to -1,
    // which no byte value equals, so the first real fill is written.
    if (fill == c.padByte) return;
    for (int y = 0; y < c.height; y++)
        std::fill(&c.indices[size_t(y) * c.stride + c.width], &c.indices[size_t(y + 1) * c.stride], uint8_t(fill));
    c.padByte = fill;
    c.changedAll = true;
}

// One map: the table is that map, the rows are the index plane. False when a
// transparent entry is needed and `used` leaves none free.
bool BuildSingleMap(FrameComposer& c, uint16_t m, const Use& used, int fill, FrameBitmap& out) {
    const int t = c.current.transparent;
    const bool clear = c.clearPixels > 0;
    int slot = -1;
    // The current image's own transparent index is preferred, even when no pixel is clear. It can
    // be taken already, because an earlier image with the same map may have drawn that index as a
    // colour.
    if (t >= 0 && !used[t]) {
        slot = t;
    } else if (clear) {
        for (int i = 255; i >= 0 && slot < 0; i--)
            if (!used[i]) slot = i;
        // Leaving before anything in the composer is changed lets the caller try again with a
        // tighter `used`, or fall back to another form.
        if (slot < 0) return false;
    }
    const std::vector<GifRgb>& map = c.maps[m];
    out.indexed = true;
    out.alpha = slot >= 0;
    out.table.fill(Rgba{0, 0, 0, 0});
    for (size_t i = 0; i < map.size(); i++) out.table[i] = MapColour(map, uint32_t(i));
    // Pixels may carry indices past the map's end. With a map of 4 colours and index 9 drawn,
    // entry 9 must become opaque black, while unused entries stay transparent.
    for (int i = int(map.size()); i < 256; i++)
        if (used[i]) out.table[i] = MapColour(map, uint32_t(i));
    // This comes after the map is copied, since the slot may lie inside the map and would
    // otherwise keep its colour.
    if (slot >= 0) out.table[slot] = Rgba{0, 0, 0, 0};

    // Every clear pixel holds clearByte in the index plane. When the transparent slot moves, those
    // bytes must move with it, or clear pixels would show whatever colour the old slot now has.
    if (clear && slot != c.clearByte) {
        c.clearByte = uint8_t(slot);
        c.changedAll = true;
        for (int y = 0; y < c.height; y++) {
            uint8_t* ip = &c.indices[size_t(y) * c.stride];
            const uint16_t* mp = &c.mapOf[size_t(y) * c.width];
            for (int x = 0; x < c.width; x++)
                if (mp[x] == FrameComposer::kClearMap) ip[x] = c.clearByte;
        }
    }
    SetPadBytes(c, fill);
    // The rows are borrowed from the composer, not copied, so drawing the next image changes them.
    out.rows = c.indices.data();
    return true;
}

// Entries of each map that pixels use now.
std::vector<Use> ExactUse(const FrameComposer& c) {
    std::vector<Use> use(c.maps.size());
    ForEachPixel(c, [&](uint16_t m, uint8_t i, size_t) {
        if (m != FrameComposer::kClearMap) use[m][i] = true;
    });
    return use;
}

// Several maps: one table of the distinct colours when they fit, entry 0
// transparent where pixels are clear.
bool BuildMerged(const FrameComposer& c, const std::vector<Use>& use, int fill, FrameBitmap& out) {
    std::vector<uint32_t> colours;  // 0x00RRGGBB, sorted, distinct
    // Equal colours collapse to one entry, even within a single map. A full map containing
    // duplicates can therefore still make room for the transparent entry.
    for (size_t m = 0; m < use.size(); m++)
        for (int i = 0; i < 256; i++)
            if (use[m][i]) colours.push_back(Key(MapColour(c.maps[m], uint32_t(i))));
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    // A clear pixel costs one entry: 256 distinct colours fit without one, only 255 with one.
    const size_t first = c.clearPixels > 0 ? 1 : 0;
    if (colours.size() + first > 256) return false;

    std::vector<std::array<uint8_t, 256>> remap(c.maps.size());
    for (size_t m = 0; m < use.size(); m++)
        for (int i = 0; i < 256; i++)
            if (use[m][i]) {
                uint32_t key = Key(MapColour(c.maps[m], uint32_t(i)));
                // The search always finds its key, as the same entries filled the list. With
                // colours 000000 and FF0000 and clear pixels present, red is at position 1 and
                // gets entry 2.
                remap[m][i] = uint8_t(first + (std::lower_bound(colours.begin(), colours.end(), key) - colours.begin()));
            }
    out.indexed = true;
    out.alpha = first > 0;
    out.table.fill(Rgba{0, 0, 0, 0});
    for (size_t i = 0; i < colours.size(); i++) {
        uint32_t k = colours[i];
        out.table[first + i] = Rgba{255, uint8_t(k >> 16), uint8_t(k >> 8), uint8_t(k)};
    }
    out.ownRows.assign(c.stride * size_t(c.height), uint8_t(fill));
    ForEachPixel(c, [&](uint16_t m, uint8_t i, size_t at) {
        // Turns the unpadded position into a padded one: with width 5 and stride 8, pixel 12 is
        // row 2, column 2, byte 18.
        out.ownRows[at / c.width * c.stride + at % c.width] = m == FrameComposer::kClearMap ? 0 : remap[m][i];
    });
    out.rows = out.ownRows.data();
    return true;
}

// The last resort, which cannot fail: it needs no table, and its rows are packed at width pixels
// without padding.
void BuildTrueColour(const FrameComposer& c, FrameBitmap& out) {
    out.indexed = false;
    out.alpha = c.clearPixels > 0;
    out.pixels.resize(size_t(c.width) * c.height);
    ForEachPixel(c, [&](uint16_t m, uint8_t i, size_t at) {
        out.pixels[at] = m == FrameComposer::kClearMap ? Rgba{0, 0, 0, 0} : MapColour(c.maps[m], i);
    });
}

}  // namespace

GifArea GifVisibleArea(const ComposeImage& image, int width, int height) {
    // The sums are made in 64 bits so that they cannot overflow. An image at left 15, 10 wide, on
    // a screen of 20 covers columns 15 to 20, the end excluded.
    GifArea a;
    a.x0 = int(std::clamp<int64_t>(image.left, 0, width));
    a.y0 = int(std::clamp<int64_t>(image.top, 0, height));
    a.x1 = int(std::clamp<int64_t>(int64_t(image.left) + image.width, a.x0, width));
    a.y1 = int(std::clamp<int64_t>(int64_t(image.top) + image.height, a.y0, height));
    if (a.x1 == a.x0) a.y1 = a.y0;  // wholly off the screen: no rows to touch
    return a;
}

// Must run before the other composer calls: it sets the plane sizes and makes every pixel clear,
// with the counts to match.
void ComposerReset(FrameComposer& c, int width, int height) {
    c.width = width;
    c.height = height;
    c.stride = swf_IndexStride(size_t(width));
    c.clearByte = 0;
    c.padByte = -1;
    c.indices.assign(c.stride * size_t(height), c.clearByte);
    c.mapOf.assign(size_t(width) * size_t(height), FrameComposer::kClearMap);
    c.clearPixels = uint32_t(size_t(width) * size_t(height));
    c.maps.clear();
    c.mapPixels.clear();
    c.maybeUsed.clear();
    c.savedIndices.clear();
    c.savedMaps.clear();
    c.current = ComposeImage{};
    c.currentMap = 0;
    c.x0 = c.y0 = c.x1 = c.y1 = 0;
    c.pendingDispose = false;
    c.changedAll = true;
}

// Works in a fixed order: undo the previous image, whose area and disposal are still in c, then
// take over the new one, then save what lies under it. Saving earlier would capture pixels about
// to be disposed of.
void ComposerBeginImage(FrameComposer& c, const ComposeImage& image) {
    const int w = c.x1 - c.x0;
    const bool disposes = c.pendingDispose && (c.current.disposal == GIF_DISPOSE_BACKGROUND ||
                                               c.current.disposal == GIF_DISPOSE_PREVIOUS);
    c.disposed = disposes ? GifArea{c.x0, c.y0, c.x1, c.y1} : GifArea{};
    if (c.pendingDispose && c.current.disposal == GIF_DISPOSE_BACKGROUND) {
        for (int y = c.y0; y < c.y1; y++) {
            uint16_t* mp = &c.mapOf[size_t(y) * c.width + c.x0];
            uint8_t* ip = &c.indices[size_t(y) * c.stride + c.x0];
            for (int x = 0; x < w; x++) {
                Repaint(c, mp[x], FrameComposer::kClearMap);
                ip[x] = c.clearByte;
            }
        }
    } else if (c.pendingDispose && c.current.disposal == GIF_DISPOSE_PREVIOUS) {
        for (int y = c.y0; y < c.y1; y++) {
            uint16_t* mp = &c.mapOf[size_t(y) * c.width + c.x0];
            uint8_t* ip = &c.indices[size_t(y) * c.stride + c.x0];
            const size_t s = size_t(y - c.y0) * w;
            for (int x = 0; x < w; x++) {
                const uint16_t m = c.savedMaps[s + x];
                Repaint(c, mp[x], m);
                // BuildSingleMap may have moved clearByte since the save, so a clear pixel takes
                // the present value instead of its saved index.
                ip[x] = m == FrameComposer::kClearMap ? c.clearByte : c.savedIndices[s + x];
            }
        }
    }
    c.current = image;
    c.currentMap = RegisterMap(c, image.colours, image.colourCount);
    const GifArea area = GifVisibleArea(image, c.width, c.height);
    c.x0 = area.x0, c.y0 = area.y0, c.x1 = area.x1, c.y1 = area.y1;
    c.drawn = area;
    if (image.disposal == GIF_DISPOSE_PREVIOUS) {
        const int nw = c.x1 - c.x0;
        c.savedMaps.resize(size_t(nw) * size_t(c.y1 - c.y0));
        c.savedIndices.resize(c.savedMaps.size());
        for (int y = c.y0; y < c.y1; y++) {
            std::copy_n(&c.mapOf[size_t(y) * c.width + c.x0], nw, &c.savedMaps[size_t(y - c.y0) * nw]);
            std::copy_n(&c.indices[size_t(y) * c.stride + c.x0], nw, &c.savedIndices[size_t(y - c.y0) * nw]);
        }
    }
    c.pendingDispose = true;
}

void ComposerDrawRow(FrameComposer& c, int y, const uint8_t* src) {
    if (y < 0 || y >= c.current.height) return;
    // `src` starts at the image's own left edge; the shift skips the columns cut off by the
    // screen, so that src[0] belongs to column x0.
    ComposerDrawScreenRow(c, c.current.top + y, src + (c.x0 - c.current.left));
}

void ComposerDrawScreenRow(FrameComposer& c, int sy, const uint8_t* src) {
    if (sy < c.y0 || sy >= c.y1) return;
    uint8_t* ip = &c.indices[size_t(sy) * c.stride + c.x0];
    uint16_t* mp = &c.mapOf[size_t(sy) * c.width + c.x0];
    const int n = c.x1 - c.x0, t = c.current.transparent;
    const uint16_t cur = c.currentMap;
    // Marks are only added, and disposal does not take them back. They may thus name too many
    // entries, but not too few.
    bool* used = c.maybeUsed[cur].data();
    auto draw = [&](int from, int to) {
        for (int i = from; i < to; i++) {
            const uint8_t v = src[i];
            // A transparent index of -1 matches no byte, so everything is drawn.
            if (v == t) continue;
            if (mp[i] != cur) Repaint(c, mp[i], cur);
            ip[i] = v;
            used[v] = true;
        }
    };
    int i = 0;
#if defined(__SSE2__)
    // Sixteen pixels at a time where every pixel drawn is already of the
    // current map (the common case once an animation's first frame is in):
    // the indices blend in under the transparent ones, and only the marks of
    // the entries drawn stay one by one.
    const __m128i transparent = _mm_set1_epi8(char(t));
    const __m128i map = _mm_set1_epi16(short(cur));
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // Without the test on t, -1 would turn into byte 0xFF and hide index 255 in images that
        // have no transparency.
        const __m128i undrawn = t >= 0 ? _mm_cmpeq_epi8(v, transparent) : _mm_setzero_si128();
        // Two compares of eight 16-bit map numbers are packed into sixteen bytes; saturation keeps
        // all-ones as 0xFF and zero as 0, giving one mask byte per pixel.
        const __m128i sameMap =
            _mm_packs_epi16(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mp + i)), map),
                            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mp + i + 8)), map));
        unsigned drawn = ~unsigned(_mm_movemask_epi8(undrawn)) & 0xFFFFu;
        // A drawn pixel of another map needs its counts moved, which only the one-by-one path
        // does. Transparent pixels of other maps do not matter, as they stay untouched.
        if (drawn & ~unsigned(_mm_movemask_epi8(sameMap))) {
            draw(i, i + 16);
            continue;
        }
        auto* to = reinterpret_cast<__m128i*>(ip + i);
        _mm_storeu_si128(to, _mm_or_si128(_mm_and_si128(undrawn, _mm_loadu_si128(to)), _mm_andnot_si128(undrawn, v)));
        if (drawn == 0xFFFFu) {
            for (int k = 0; k < 16; k++) used[src[i + k]] = true;
        } else {
            // Each round takes the lowest set bit and clears it: for binary 1010 it marks pixel 1,
            // then pixel 3.
            for (; drawn; drawn &= drawn - 1) used[src[i + __builtin_ctz(drawn)]] = true;
        }
    }
#endif
    // Draws the remainder of fewer than sixteen pixels, or the whole row where SSE2 is absent.
    draw(i, n);
}

void ComposerBuildBitmap(FrameComposer& c, int fill, FrameBitmap& out) {
    if (c.maps.empty()) {  // no image yet: all clear
        static const GifRgb black{0, 0, 0};
        c.currentMap = RegisterMap(c, &black, 1);
    }
    // Counting stops at two, as more makes no difference. With no map in use, all pixels are clear
    // and m stays the current map.
    int inUse = 0, m = c.currentMap;
    for (size_t i = 0; i < c.mapPixels.size() && inUse < 2; i++)
        if (c.mapPixels[i]) inUse++, m = int(i);
    std::vector<Use> use;
    if (inUse <= 1) {
        // Entries ever drawn are a safe stand-in for the ones in use; count
        // exactly only when they leave no entry free.
        if (BuildSingleMap(c, uint16_t(m), c.maybeUsed[m], fill, out)) return;
        use = ExactUse(c);
        if (BuildSingleMap(c, uint16_t(m), use[m], fill, out)) return;
    } else {
        use = ExactUse(c);
    }
    if (BuildMerged(c, use, fill, out)) return;
    // Reached when the distinct colours, plus the transparent entry if needed, exceed 256.
    BuildTrueColour(c, out);
}

int GifInterlacedRow(int i, int height) {
    // Sizes of the first three passes. For height 10 they are 2 (rows 0, 8), 1 (row 4) and 2 (rows
    // 2, 6); the odd rows follow. Stored row 4 becomes 4 - 2 - 1 = 1 in the third pass, so row 6.
    // Expects i from 0 to height - 1.
    const int n1 = (height + 7) / 8, n2 = (height + 3) / 8, n3 = (height + 1) / 4;
    if (i < n1) return i * 8;
    i -= n1;
    if (i < n2) return 4 + i * 8;
    i -= n2;
    if (i < n3) return 2 + i * 4;
    return 1 + (i - n3) * 2;
}
