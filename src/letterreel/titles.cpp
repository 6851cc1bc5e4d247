/*
 * Cuts a font down to the glyphs a set of texts needs, places those glyphs in twips and writes
 * them as the body of a text tag. PrepareTitleFont has to run before any layout, because it
 * renumbers the glyphs and a layout stores glyph indexes. LayoutTitleBlock then splits a text, has
 * LayoutTitle place each line, and centres the lines once the widest is known. WriteTitleText
 * needs the same reduced font and the same height as the layout. Nothing is kept between calls
 * except in the font and the returned blocks.
 */
#include "titles.h"

#include <algorithm>
#include <cstring>

#include <tagwright/mem.h>
#include <tagwright/modules/text.h>

namespace {

const int kEm = 1024;

const uint8_t* Bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Gives -1 both for a code past the end of the map and for an entry outside the glyph array, so
// callers need only test the sign.
int GlyphOf(const Font* f, uint32_t code) {
    if (code >= f->codeMapSize) return -1;
    int g = f->codeMap[code];
    return g >= 0 && g < f->glyphCount ? g : -1;
}

int Kerning(const Font* f, uint16_t first, uint16_t second) {
    if (!f->layout) return 0;
    for (int k = 0; k < f->layout->kerningCount; ++k) {
        const KerningPair& p = f->layout->kerning[k];
        if (p.first == first && p.second == second) return p.adjustment;
    }
    return 0;
}

// The sign is split off because integer division truncates toward zero. At height 960, 8 em units
// are 7.5 twips and give 8, and -8 gives -8.
int64_t ToTwips(int64_t em, int height) {
    int64_t scaled = em * height;
    // Rounded to the nearest twip, halves away from zero.
    return scaled >= 0 ? (scaled + kEm / 2) / kEm : -((-scaled + kEm / 2) / kEm);
}

}  // namespace

int PrepareTitleFont(Font* f, const std::vector<const char*>& texts) {
    if (!f->layout) swf_FontComputeLayout(f);
    for (const char* text : texts) swf_FontUseUTF8(f, Bytes(text));
    // The old glyph count: the loops after the compaction still walk the old numbering.
    int n = f->glyphCount;
    FontLayout kept{};
    std::vector<Rect> bounds(size_t(n), Rect{});
    std::vector<KerningPair> pairs;
    if (f->layout) {
        kept = *f->layout;
        std::copy(f->layout->bounds, f->layout->bounds + n, bounds.begin());
        pairs.assign(f->layout->kerning, f->layout->kerning + f->layout->kerningCount);
    }
    std::string name = f->name ? f->name : "";
    if (swf_FontReduce(f) < 0) return 0;
    // The index each kept glyph gets once the others are dropped.
    std::vector<int> newIndex(size_t(n), -1);
    // Marks are indexed by old glyph number, so they are read before the compaction. If glyphs 2,
    // 5 and 7 are kept, they become 0, 1 and 2; this relies on the compaction keeping their order.
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (f->usage->marks[i] >= 0) newIndex[size_t(i)] = count++;
    swf_FontCompact(f);
    swf_FontCreateLayout(f, kept.ascent, kept.descent, kept.leading);
    for (int i = 0; i < n; ++i)
        if (newIndex[size_t(i)] >= 0) f->layout->bounds[newIndex[size_t(i)]] = bounds[size_t(i)];
    auto present = [f](uint16_t code) { return GlyphOf(f, code) >= 0; };
    std::vector<KerningPair> used;
    // Pairs name character codes, not glyph indexes, so they need no renumbering, only a lookup in
    // the reduced font. The cap keeps the count within its 16-bit field.
    for (const KerningPair& p : pairs)
        if (present(p.first) && present(p.second) && used.size() < 0xFFFF) used.push_back(p);
    swf_Free(f->layout->kerning);
    // One spare element keeps the allocation above zero bytes when no pair is left.
    f->layout->kerning = static_cast<KerningPair*>(swf_AllocZero(sizeof(KerningPair) * (used.size() + 1)));
    std::copy(used.begin(), used.end(), f->layout->kerning);
    f->layout->kerningCount = static_cast<uint16_t>(used.size());
    // A font that had no name ends up with an empty one, not null.
    swf_Free(f->name);
    f->name = static_cast<char*>(swf_Alloc(name.size() + 1));
    memcpy(f->name, name.c_str(), name.size() + 1);
    return count;
}

// A glyph's advance is filled in only when the next glyph's origin is known, as the difference of
// two rounded positions. Two glyphs of 600 units at height 960 end at 563 and 1125 twips, so their
// advances are 563 and 562.
Title LayoutTitle(const Font* f, const char* text, int height) {
    Title title;
    const uint8_t* p = Bytes(text);
    int64_t em = 0;      // pen position in em units
    int64_t placed = 0;  // twips position of the previous glyph's origin
    int previous = -1;
    bool inked = false;
    while (*p) {
        uint32_t code = swf_DecodeUtf8(&p);
        int g = GlyphOf(f, code);
        // A missing character leaves the pen and the previous glyph alone, so its neighbours are
        // kerned as if adjacent. Each occurrence is recorded, repeats included.
        if (g < 0) {
            title.missing.push_back(code);
            continue;
        }
        if (previous >= 0) {
            em += Kerning(f, f->glyphCodes[previous], f->glyphCodes[g]);
            int64_t at = ToTwips(em, height);
            title.glyphs.back().advance = int(at - placed);
            placed = at;
        }
        title.glyphs.push_back({g, 0});
        const Rect& b = f->layout->bounds[g];
        // Glyphs without area, such as a space, move the pen but must not stretch the ink box.
        if (b.xmax > b.xmin && b.ymax > b.ymin) {
            Rect r{int32_t(placed + ToTwips(b.xmin, height)), int32_t(ToTwips(b.ymin, height)),
                   int32_t(placed + ToTwips(b.xmax, height)), int32_t(ToTwips(b.ymax, height))};
            title.ink = inked ? swf_ExpandRectByRect(title.ink, r) : r;
            inked = true;
        }
        em += f->glyphs[g].advance;
        previous = g;
    }
    // The last glyph has no successor, so its advance runs to the final pen position.
    if (!title.glyphs.empty()) {
        int64_t end = ToTwips(em, height);
        title.glyphs.back().advance = int(end - placed);
        title.width = end;
    }
    return title;
}

// The result always has at least one line, which callers taking the last line rely on. A trailing
// line feed adds an empty line, and a lone carriage return stays in the text.
std::vector<std::string> TitleLines(const char* text) {
    std::vector<std::string> lines(1);
    for (const char* p = text; *p; ++p) {
        if (*p == '\r' && p[1] == '\n') continue;
        if (*p == '\n') lines.emplace_back();
        else lines.back() += *p;
    }
    return lines;
}

TitleBlock LayoutTitleBlock(const Font* f, const char* text, int height, int64_t spacing) {
    TitleBlock block;
    for (const std::string& line : TitleLines(text)) {
        block.lines.push_back(TitleLine{LayoutTitle(f, line.c_str(), height), 0, 0});
        const Title& title = block.lines.back().title;
        block.missing.insert(block.missing.end(), title.missing.begin(), title.missing.end());
        block.width = std::max(block.width, title.width);
    }
    bool inked = false;
    for (size_t i = 0; i < block.lines.size(); ++i) {
        // With a widest line of 2000 twips, a line of 1330 starts at 335, cut down to 320.
        TitleLine& line = block.lines[i];
        // Each line's origin on a whole pixel, as the text's own.
        line.x = (block.width - line.title.width) / 2 / 20 * 20;
        line.y = int64_t(i) * spacing;
        const Rect& ink = line.title.ink;
        // A line without ink has an all-zero box; merging it would pull the block's box to a point
        // where nothing is drawn.
        if (line.title.glyphs.empty() || (ink.xmin == ink.xmax && ink.ymin == ink.ymax)) continue;
        const Rect moved{int32_t(ink.xmin + line.x), int32_t(ink.ymin + line.y), int32_t(ink.xmax + line.x),
                         int32_t(ink.ymax + line.y)};
        block.ink = inked ? swf_ExpandRectByRect(block.ink, moved) : moved;
        inked = true;
    }
    return block;
}

void WriteTitleText(Tag* t, uint16_t id, const Font* f, const TitleBlock& block, int height, const Rgba& colour) {
    SetU16(t, id);
    swf_SetRect(t, &block.ink);
    swf_SetMatrix(t, nullptr);
    // At least one bit each: some readers take a zero width for a broken record.
    int glyphBits = 1, advanceBits = 1;
    // Both bit widths are written once, ahead of the records, so all lines are measured first.
    // Advances are counted as signed because kerning can make them negative.
    for (const TitleLine& line : block.lines)
        for (const TitleGlyph& g : line.title.glyphs) {
            glyphBits = swf_CountUBits(uint32_t(g.index), glyphBits);
            advanceBits = swf_CountBits(g.advance, advanceBits);
        }
    SetU8(t, uint8_t(glyphBits));
    SetU8(t, uint8_t(advanceBits));
    // A plain 0 passed to swf_SetTextStyle leaves the position as it is, so a real zero needs its
    // own marker.
    auto position = [](int64_t v) { return v ? int32_t(v) : TEXT_POSITION_ZERO; };
    // Set by the first record written, not the first line, so leading empty lines do not lose the
    // font and colour.
    bool styled = false;
    for (const TitleLine& line : block.lines) {
        const std::vector<TitleGlyph>& glyphs = line.title.glyphs;
        const int32_t x = position(line.x), y = position(line.y);
        // A line of 300 glyphs becomes records of 127, 127 and 46; an empty line writes none.
        for (size_t start = 0; start < glyphs.size(); start += 127) {
            // The first record sets font, colour, height and the origin, a
            // later line's first record its own origin; the others only
            // continue where the previous advances ended.
            if (!styled) swf_SetTextStyle(t, f, uint16_t(height), &colour, x, y);
            else if (start == 0) swf_SetTextStyle(t, nullptr, 0, nullptr, x, y);
            else swf_SetTextStyle(t, nullptr, 0, nullptr, 0, 0);
            styled = true;
            size_t count = std::min<size_t>(127, glyphs.size() - start);
            SetU8(t, uint8_t(count));
            for (size_t i = start; i < start + count; ++i) {
                SetBits(t, uint32_t(glyphs[i].index), glyphBits);
                SetBits(t, uint32_t(glyphs[i].advance), advanceBits);
            }
            // Pads to a whole byte, where the next record has to begin.
            swf_TagEndBitRun(t);
        }
    }
    // A zero byte ends the list of records.
    SetU8(t, 0);
}
