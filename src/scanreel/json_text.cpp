// Texts, edit texts and fonts in the JSON form, read straight from a tag's
// bytes and written back with the widths and offsets the values need: a
// text's glyph index and advance widths, a font's offset tables. A tag whose
// fields were not edited keeps its own bytes.
#include <algorithm>
#include <array>
#include <string>

#include "json_fields.h"

namespace jsonform {

namespace {

// A one-bit flag of a flags field, shown as a true or false field.
struct Flag {
    // Doubles as the JSON key: FlagsJson writes the field under this name and FlagsOf looks it up
    // again, so a changed name changes the JSON form in both directions.
    const char* name;
    uint32_t mask;
};

// Every flag of the table gets a field, false ones included. With kFont2Flags a value of 0x05
// gives "wideCodes" and "bold" true and the other five false. Bits outside the table leave no
// trace here, so the callers show them by other fields.
template <size_t N>
void FlagsJson(json& f, uint32_t value, const std::array<Flag, N>& flags) {
    for (const Flag& flag : flags) f[flag.name] = bool(value & flag.mask);
}

// The inverse of FlagsJson: it sets only masks of the table. Bits that depend on which fields are
// present, or that are reserved, are or-ed in by the caller.
template <size_t N>
uint32_t FlagsOf(const json& t, const std::array<Flag, N>& flags) {
    uint32_t v = 0;
    for (const Flag& flag : flags) v |= Bool(t, flag.name) ? flag.mask : 0;
    return v;
}

// The DEFINEFONT2 flags besides layout (given by the layout fields).
constexpr std::array<Flag, 7> kFont2Flags{{{"shiftJIS", 0x40},
                                           {"smallText", 0x20},
                                           {"ansi", 0x10},
                                           {"wideOffsets", 0x08},
                                           {"wideCodes", 0x04},
                                           {"italic", 0x02},
                                           {"bold", 0x01}}};
// The same names as in kFont2Flags sit on other bits here ("wideCodes" is 0x01, not 0x04), so the
// two tables cannot stand in for each other. The top two bits are in no entry; FontInfoJson shows
// them as "reserved".
constexpr std::array<Flag, 6> kFontInfoFlags{{{"smallText", 0x20},
                                              {"shiftJIS", 0x10},
                                              {"ansi", 0x08},
                                              {"italic", 0x04},
                                              {"bold", 0x02},
                                              {"wideCodes", 0x01}}};
// DEFINEEDITTEXT's flags, most significant first, besides those that say
// which fields follow (given by the fields present).
constexpr std::array<Flag, 10> kEditTextFlags{{{"wordWrap", 0x4000},
                                               {"multiline", 0x2000},
                                               {"password", 0x1000},
                                               {"readOnly", 0x0800},
                                               {"autoSize", 0x0040},
                                               {"noSelect", 0x0010},
                                               {"border", 0x0008},
                                               {"wasStatic", 0x0004},
                                               {"html", 0x0002},
                                               {"useOutlines", 0x0001}}};
// Together with the ten masks of kEditTextFlags these six fill all 16 bits. PutEditText sets them
// from the fields the JSON holds, so they can't disagree with what is written.
constexpr uint32_t kHasText = 0x8000, kHasColour = 0x0400, kHasMaxLength = 0x0200, kHasFont = 0x0100,
                   kHasFontClass = 0x0080, kHasLayout = 0x0020;

// The cast reads the 16 bits as two's complement: 0xFFEC becomes -20.
int16_t S16(BitCursor& c) { return int16_t(c.U16()); }

// The range is checked before the cast because uint16_t would wrap without a word: 40000 would be
// read back as -25536.
void PutS16(Tag* t, const json& j, const char* key) {
    int32_t v = Int(j, key, 0);
    if (v < -32768 || v > 32767) throw Refusal(std::string("\"") + key + "\" is not -32768..32767");
    SetU16(t, uint16_t(v));
}

void PutBytes(Tag* t, const Bytes& b) { SetBlock(t, b.data(), int(b.size())); }

// Ends a running bit field first so that the rectangle starts on a byte. Font2Json aligns before
// each glyph's bounds in the same way.
void PutRectTo(Tag* t, const json& j, const char* key) {
    Rect r = RectOf(Object(j, key));
    swf_TagEndBitRun(t);
    swf_SetRect(t, &r);
}

void PutZeroText(Tag* t, const std::string& s) {
    SetBlock(t, reinterpret_cast<const uint8_t*>(s.data()), int(s.size()));
    SetU8(t, 0);
}

// A name stored with its length before it: any bytes (zeros too), at most 255.
std::string NameAt(BitCursor& c) {
    size_t n = c.U8();
    const uint8_t* p = c.Take(n);
    if (!Utf8(p, n)) throw Overrun{};
    return std::string(reinterpret_cast<const char*>(p), n);
}

// The counterpart of NameAt: one length byte, then the bytes with no zero after them. The limit of
// 255 counts bytes of the string, not characters, as the length has to fit that one byte.
void PutName(Tag* t, const json& j) {
    auto it = j.find("fontName");
    if (it == j.end() || !it->is_string()) throw Refusal("\"fontName\" is not a text");
    const std::string& s = it->get_ref<const std::string&>();
    if (s.size() > 255) throw Refusal("\"fontName\" is longer than 255 bytes");
    SetU8(t, uint8_t(s.size()));
    SetBlock(t, reinterpret_cast<const uint8_t*>(s.data()), int(s.size()));
}

// --- DEFINETEXT, DEFINETEXT2 ---------------------------------------------------

// Records up to the zero byte that ends them. A record without its style
// bit (0x80) or with reserved bits is no form this reads.
json TextRecordsJson(BitCursor& c, bool alpha, int glyphBits, int advanceBits) {
    json list = json::array();
    for (;;) {
        const uint8_t flags = c.U8();
        if (!flags) break;
        if (!(flags & 0x80) || (flags & 0x70)) throw Overrun{};
        json r = json::object();
        // Flag 0x08 stands for two fields that are not neighbours: the font comes first, the
        // height only after colour, x and y. The order of these five reads is the order of the
        // bytes, and PutTextRecords repeats it.
        if (flags & 0x08) r["font"] = c.U16();
        if (flags & 0x04) r["color"] = ReadColour(c, alpha);
        if (flags & 0x01) r["x"] = S16(c);
        if (flags & 0x02) r["y"] = S16(c);
        if (flags & 0x08) r["height"] = c.U16();
        json glyphs = json::array();
        // The count byte is read once, in the loop's start. A count of zero gives an empty glyph
        // list and the record is kept.
        for (int i = c.U8(); i > 0; i--) {
            uint32_t index = c.Bits(glyphBits);
            int32_t advance = c.SBits(advanceBits);
            glyphs.push_back(json{{"index", index}, {"advance", advance}});
        }
        // Glyph entries are packed without regard to bytes, but the next record's flags start on a
        // whole byte.
        c.Align();
        r["glyphs"] = std::move(glyphs);
        list.push_back(std::move(r));
    }
    return list;
}

// The glyph index and advance widths first (the fewest bits the entries
// need), then the records and the end byte.
void PutTextRecords(Tag* t, const json& list, bool alpha) {
    if (!list.is_array()) throw Refusal("\"records\" is not a list");
    int glyphBits = 0, advanceBits = 0;
    for (size_t i = 0; i < list.size(); i++) {
        Within("record", i, [&] {
            if (!list[i].is_object()) throw Refusal("it is not an object");
            const json& glyphs = List(list[i], "glyphs");
            // The count is stored in one byte. Checking it in this first pass means that the cast
            // to uint8_t in the second can't cut it short.
            if (glyphs.size() > 255) throw Refusal("a record holds at most 255 glyphs");
            for (size_t k = 0; k < glyphs.size(); k++) {
                Within("glyph", k, [&] {
                    if (!glyphs[k].is_object()) throw Refusal("it is not an object");
                    glyphBits = std::max(glyphBits, swf_CountUBits(U16Field(glyphs[k], "index"), 0));
                    advanceBits = std::max(advanceBits, swf_CountBits(Int(glyphs[k], "advance", 0), 0));
                });
            }
        });
    }
    SetU8(t, uint8_t(glyphBits));
    SetU8(t, uint8_t(advanceBits));
    for (size_t i = 0; i < list.size(); i++) {
        Within("record", i, [&] {
            const json& r = list[i];
            // Either key sets the shared flag 0x08, and then both values are written. A record
            // with font, height, colour and x but no y gets the flags 0x8D.
            const bool font = r.contains("font") || r.contains("height");
            SetU8(t, uint8_t(0x80 | (font ? 0x08 : 0) | (r.contains("color") ? 0x04 : 0) |
                             (r.contains("y") ? 0x02 : 0) | (r.contains("x") ? 0x01 : 0)));
            if (font) SetU16(t, U16Field(r, "font"));
            if (r.contains("color")) {
                Bytes b;
                PutColour(b, Text(r, "color"), alpha);
                PutBytes(t, b);
            }
            // The x goes before the y although its flag is the lower bit; TextRecordsJson reads
            // them in that order.
            if (r.contains("x")) PutS16(t, r, "x");
            if (r.contains("y")) PutS16(t, r, "y");
            if (font) SetU16(t, U16Field(r, "height"));
            const json& glyphs = List(r, "glyphs");
            SetU8(t, uint8_t(glyphs.size()));
            for (const json& g : glyphs) {
                SetBits(t, U16Field(g, "index"), glyphBits);
                SetBits(t, uint32_t(Int(g, "advance", 0)), advanceBits);
            }
            // Fills up the last byte of the packed entries, matching the reader's Align, so that
            // the next record or the closing zero starts on a byte.
            swf_TagEndBitRun(t);
        });
    }
    // A zero flags byte ends the list. It can't be mistaken for a record, as each record written
    // above has 0x80 set.
    SetU8(t, 0);
}

void TextJson(uint16_t id, BitCursor& c, json& more) {
    more["matrix"] = MatrixJson(c);
    const int glyphBits = c.U8(), advanceBits = c.U8();
    // The index and the advance are held in 32-bit integers, so wider entries are treated as a
    // form that can't be read.
    if (glyphBits > 32 || advanceBits > 32) throw Overrun{};
    more["records"] = TextRecordsJson(c, id == ST_DEFINETEXT2, glyphBits, advanceBits);
}

void PutTextTag(uint16_t id, Tag* t, const json& j) {
    Matrix m = MatrixOf(Object(j, "matrix"));
    swf_SetMatrix(t, &m);
    PutTextRecords(t, j["records"], id == ST_DEFINETEXT2);
}

// --- DEFINEEDITTEXT ------------------------------------------------------------

void EditTextJson(BitCursor& c, json& more) {
    // The bounds before this end on a bit, not always on a byte, while the flags start on a whole
    // byte. BuildText ends the bit run at the same place when writing.
    c.Align();
    const uint32_t flags = uint32_t(c.U8()) << 8 | c.U8();
    FlagsJson(more, flags, kEditTextFlags);
    if (flags & kHasFont) more["font"] = c.U16();
    if (flags & kHasFontClass) more["fontClass"] = c.Text();
    // One height serves both ways of naming the font, so either flag brings it, and it comes after
    // whichever of the two fields are there.
    if (flags & (kHasFont | kHasFontClass)) more["height"] = c.U16();
    if (flags & kHasColour) more["color"] = ReadColour(c, true);
    if (flags & kHasMaxLength) more["maxLength"] = c.U16();
    if (flags & kHasLayout) {
        json l{{"align", c.U8()}};
        l["leftMargin"] = c.U16();
        l["rightMargin"] = c.U16();
        l["indent"] = c.U16();
        l["leading"] = S16(c);
        more["layout"] = std::move(l);
    }
    // Stored in every edit text, even when empty, so it has no flag. That is why BuildText can
    // take its presence as the sign that the fields after the bounds were read.
    more["variableName"] = c.Text();
    if (flags & kHasText) more["initialText"] = c.Text();
}

// Presence of a key, not its value, decides the flag: an "initialText" of "" still sets 0x8000 and
// writes its lone zero byte. The writes below must keep the order in which EditTextJson reads.
void PutEditText(Tag* t, const json& j) {
    const bool font = j.contains("font"), fontClass = j.contains("fontClass");
    const uint32_t flags = FlagsOf(j, kEditTextFlags) | (j.contains("initialText") ? kHasText : 0) |
                           (j.contains("color") ? kHasColour : 0) | (j.contains("maxLength") ? kHasMaxLength : 0) |
                           (font ? kHasFont : 0) | (fontClass ? kHasFontClass : 0) |
                           (j.contains("layout") ? kHasLayout : 0);
    // The high byte goes first: wordWrap, multiline and a font make 0x6100, written as 0x61 and
    // then 0x00.
    SetU8(t, uint8_t(flags >> 8));
    SetU8(t, uint8_t(flags));
    if (font) SetU16(t, U16Field(j, "font"));
    if (fontClass) PutZeroText(t, Text(j, "fontClass"));
    if (font || fontClass) SetU16(t, U16Field(j, "height"));
    if (j.contains("color")) {
        Bytes b;
        PutColour(b, Text(j, "color"), true);
        PutBytes(t, b);
    }
    if (j.contains("maxLength")) SetU16(t, U16Field(j, "maxLength"));
    if (j.contains("layout")) {
        const json& l = Object(j, "layout");
        SetU8(t, uint8_t(Ranged(l, "align", 0, 255)));
        SetU16(t, U16Field(l, "leftMargin"));
        SetU16(t, U16Field(l, "rightMargin"));
        SetU16(t, U16Field(l, "indent"));
        PutS16(t, l, "leading");
    }
    PutZeroText(t, Text(j, "variableName"));
    if (j.contains("initialText")) PutZeroText(t, Text(j, "initialText"));
}

// --- DEFINEFONT, DEFINEFONT2, DEFINEFONT3 ------------------------------------------

// The glyph shape at `offset` bytes from the table at `table`; `end` grows
// to where it ends.
json GlyphAt(const uint8_t* p, size_t n, size_t table, size_t offset, size_t& end) {
    // Compares with the room left after the table instead of adding first, so the cursor never
    // starts past the tag's end. The subtraction can't wrap because `table` is a cursor position
    // within the n bytes.
    if (offset > n - table) throw Overrun{};
    BitCursor g(p, n, table + offset);
    json shape = BareShapeJson(g);
    // Takes the maximum because the offsets may put the shapes in any order; the last glyph read
    // need not be the one that ends last.
    end = std::max(end, g.Position());
    return shape;
}

// DEFINEFONT: the offset table (its first offset says how many glyphs),
// then the glyph shapes.
void Font1Json(BitCursor& c, const uint8_t* p, size_t n, json& more, size_t& end) {
    const size_t table = c.Position();
    // The first shape follows straight after the table, so its offset is also the table's size in
    // bytes: 6 means three offsets of two bytes. A first offset of 0 gives no glyphs, the form
    // PutFont1 writes for an empty font.
    const size_t first = c.U16(), count = first / 2;
    std::vector<size_t> offsets{first};
    for (size_t i = 1; i < count; i++) offsets.push_back(c.U16());
    // Starts the end after the offset table, so that a font without glyphs still counts those
    // bytes as read. GlyphAt can only move it further.
    end = c.Position();
    json glyphs = json::array();
    for (size_t i = 0; i < count; i++) glyphs.push_back(json{{"shape", GlyphAt(p, n, table, offsets[i], end)}});
    more["glyphs"] = std::move(glyphs);
}

// The glyph shapes of a font as bytes, one after another, and the offset of
// each from the start of a table of `entries` offsets of `width` bytes.
std::vector<Bytes> GlyphShapes(const json& glyphs) {
    std::vector<Bytes> shapes;
    for (size_t i = 0; i < glyphs.size(); i++) {
        Within("glyph", i, [&] {
            if (!glyphs[i].is_object()) throw Refusal("it is not an object");
            // The entry is added before the shape is written so that PutBareShape fills it in
            // place, and shapes[i] belongs to glyphs[i]. Callers need the finished sizes before
            // they can write any offset.
            shapes.emplace_back();
            PutBareShape(shapes.back(), List(glyphs[i], "shape"));
        });
    }
    return shapes;
}

void PutFont1(Tag* t, const json& j) {
    const json& glyphs = List(j, "glyphs");
    std::vector<Bytes> shapes = GlyphShapes(glyphs);
    // An empty font is a table of one zero offset.
    size_t offset = shapes.empty() ? 0 : shapes.size() * 2;
    for (const Bytes& s : shapes) {
        // Only where a shape starts has to fit 16 bits, so the last shape may reach past 65535.
        // Two glyphs with a first shape of 10 bytes get the offsets 4 and 14.
        if (offset > 0xffff) throw Refusal("the glyphs reach past a 16-bit offset");
        SetU16(t, uint16_t(offset));
        offset += s.size();
    }
    if (shapes.empty()) SetU16(t, 0);
    for (const Bytes& s : shapes) PutBytes(t, s);
}

// DEFINEFONT2 and 3: flags, language, name, glyph count, offsets (the last
// to the codes), shapes, codes, then the layout where flag 0x80 says.
void Font2Json(BitCursor& c, const uint8_t* p, size_t n, json& more, size_t& end) {
    const uint8_t flags = c.U8();
    FlagsJson(more, flags, kFont2Flags);
    more["language"] = c.U8();
    more["fontName"] = NameAt(c);
    const size_t count = c.U16();
    // Whether an empty font stores the codes' offset is not settled: such a
    // font shows no fields past its character.
    if (!count) throw Overrun{};
    const bool wideOffsets = flags & 0x08, wideCodes = flags & 0x04;
    const size_t table = c.Position();
    std::vector<size_t> offsets;
    // Runs to count inclusive: the table holds one offset more than there are glyphs, and that
    // last one leads to the codes.
    for (size_t i = 0; i <= count; i++) offsets.push_back(wideOffsets ? uint32_t(c.U16()) | uint32_t(c.U16()) << 16 : c.U16());
    size_t shapesEnd = 0;
    std::vector<json> shapes;
    for (size_t i = 0; i < count; i++) shapes.push_back(GlyphAt(p, n, table, offsets[i], shapesEnd));
    if (offsets[count] > n - table) throw Overrun{};
    // The codes are found by their offset and not by where the shapes stop, so they get a cursor
    // of their own, checked against the tag's size just before as GlyphAt does for shapes.
    BitCursor codes(p, n, table + offsets[count]);
    json glyphs = json::array();
    for (size_t i = 0; i < count; i++) glyphs.push_back(json{{"code", wideCodes ? codes.U16() : codes.U8()}});
    if (flags & 0x80) {
        more["ascent"] = S16(codes);
        more["descent"] = S16(codes);
        more["leading"] = S16(codes);
        // Layout is stored by column, not by glyph: all advances, then all bounds, then the
        // kerning. Merging these loops would read the wrong bytes.
        for (json& g : glyphs) g["advance"] = S16(codes);
        for (json& g : glyphs) {
            codes.Align();
            g["bounds"] = RectJson(codes);
        }
        json kerning = json::array();
        for (size_t k = codes.U16(); k > 0; k--) {
            // Kerning codes have the width of the glyph codes, so one pair takes 6 bytes with wide
            // codes and 4 without, its adjustment included.
            uint32_t first = wideCodes ? codes.U16() : codes.U8();
            uint32_t second = wideCodes ? codes.U16() : codes.U8();
            kerning.push_back(json{{"code1", first}, {"code2", second}, {"adjustment", S16(codes)}});
        }
        more["kerning"] = std::move(kerning);
    }
    for (size_t i = 0; i < count; i++) glyphs[i]["shape"] = std::move(shapes[i]);
    more["glyphs"] = std::move(glyphs);
    end = codes.Position();
}

void PutFont2(Tag* t, const json& j) {
    // Any one of these four keys makes the font one with layout, and then all of its parts are
    // written. An "advance" or "bounds" on a glyph alone does not, and is left out of the bytes.
    const bool layout = j.contains("ascent") || j.contains("descent") || j.contains("leading") || j.contains("kerning");
    const uint32_t flags = FlagsOf(j, kFont2Flags) | (layout ? 0x80 : 0);
    const bool wideOffsets = flags & 0x08, wideCodes = flags & 0x04;
    SetU8(t, uint8_t(flags));
    SetU8(t, uint8_t(Ranged(j, "language", 0, 255)));
    PutName(t, j);
    const json& glyphs = List(j, "glyphs");
    // Zero glyphs are refused because Font2Json gives no fields for such a font, and the count has
    // to fit 16 bits. This comes before the count's cast below.
    if (glyphs.empty() || glyphs.size() > 0xffff) throw Refusal("a font holds 1 to 65535 glyphs");
    std::vector<Bytes> shapes = GlyphShapes(glyphs);
    SetU16(t, uint16_t(glyphs.size()));
    // Offsets count from the start of the table, so the first equals the table's size. Two glyphs
    // of 10 and 7 bytes give 6, 16 and 23 with narrow offsets and 12, 22 and 29 with wide ones.
    size_t offset = (glyphs.size() + 1) * (wideOffsets ? 4 : 2);
    for (size_t i = 0; i <= shapes.size(); i++) {
        // The last round tests the offset of the codes too, so unlike in PutFont1 all shapes
        // together must stay within reach. The width is not raised by itself; the "wideOffsets"
        // field decides.
        if (!wideOffsets && offset > 0xffff) throw Refusal("the glyphs reach past a 16-bit offset (set \"wideOffsets\")");
        if (offset > 0xffffffffu) throw Refusal("the glyphs reach past a 32-bit offset");
        SetU16(t, uint16_t(offset));
        if (wideOffsets) SetU16(t, uint16_t(offset >> 16));
        if (i < shapes.size()) offset += shapes[i].size();
    }
    for (const Bytes& s : shapes) PutBytes(t, s);
    auto putCode = [&](const json& g, const char* key) {
        int32_t code = Ranged(g, key, -1, wideCodes ? 0xffff : 0xff);
        if (wideCodes) SetU16(t, uint16_t(code));
        else SetU8(t, uint8_t(code));
    };
    for (size_t i = 0; i < glyphs.size(); i++) Within("glyph", i, [&] { putCode(glyphs[i], "code"); });
    if (!layout) return;
    PutS16(t, j, "ascent");
    PutS16(t, j, "descent");
    PutS16(t, j, "leading");
    // One loop per column, in the order Font2Json reads them.
    for (size_t i = 0; i < glyphs.size(); i++) Within("glyph", i, [&] { PutS16(t, glyphs[i], "advance"); });
    for (size_t i = 0; i < glyphs.size(); i++) Within("glyph", i, [&] { PutRectTo(t, glyphs[i], "bounds"); });
    const json& kerning = List(j, "kerning");
    if (kerning.size() > 0xffff) throw Refusal("more than 65535 kerning pairs");
    SetU16(t, uint16_t(kerning.size()));
    for (size_t i = 0; i < kerning.size(); i++) {
        Within("kerning pair", i, [&] {
            if (!kerning[i].is_object()) throw Refusal("it is not an object");
            putCode(kerning[i], "code1");
            putCode(kerning[i], "code2");
            PutS16(t, kerning[i], "adjustment");
        });
    }
}

// --- DEFINEFONTINFO, DEFINEFONTINFO2 ------------------------------------------------

// The codes run to the end of the tag; an odd byte after wide codes stays
// behind them.
void FontInfoJson(uint16_t id, BitCursor& c, size_t n, json& more, size_t& end) {
    more["fontName"] = NameAt(c);
    const uint8_t flags = c.U8();
    FlagsJson(more, flags, kFontInfoFlags);
    // Shown only when one of the two top bits is set, so most tags do without the field: flags of
    // 0x41 give "reserved" 1 and "wideCodes" true.
    if (flags >> 6) more["reserved"] = flags >> 6;
    if (id == ST_DEFINEFONTINFO2) more["language"] = c.U8();
    const bool wide = flags & 0x01;
    json codes = json::array();
    // No count is stored, so the bytes left decide. With wide codes and 3 bytes left, one code is
    // read and the loop stops at 1, which keeps the size_t from wrapping below zero.
    for (size_t left = n - c.Position(); left >= (wide ? 2u : 1u); left -= wide ? 2 : 1)
        codes.push_back(wide ? c.U16() : c.U8());
    more["codes"] = std::move(codes);
    end = c.Position();
}

void PutFontInfo(uint16_t id, Tag* t, const json& j) {
    PutName(t, j);
    // Two bits are all that "reserved" may hold; shifted by 6 they land above the six named flags
    // and can't touch them.
    const uint32_t flags = FlagsOf(j, kFontInfoFlags) | uint32_t(Ranged(j, "reserved", 0, 3)) << 6;
    SetU8(t, uint8_t(flags));
    if (id == ST_DEFINEFONTINFO2) SetU8(t, uint8_t(Ranged(j, "language", 0, 255)));
    const json& codes = List(j, "codes");
    for (size_t i = 0; i < codes.size(); i++) {
        Within("code", i, [&] {
            if (!codes[i].is_number_integer()) throw Refusal("it is not an integer");
            int64_t v = codes[i].get<int64_t>();
            // The width comes from the "wideCodes" field and is not derived from the codes: 300 is
            // refused while that field is false. The test is made on 64 bits, before the casts
            // could cut the value.
            if (v < 0 || v > (flags & 0x01 ? 0xffff : 0xff)) throw Refusal("it does not fit the code width");
            if (flags & 0x01) SetU16(t, uint16_t(v));
            else SetU8(t, uint8_t(v));
        });
    }
}

// TextFields and BuildText both ask this, which keeps reading and writing agreed on whether a
// rectangle follows the character.
bool Bounded(uint16_t id) { return id == ST_DEFINETEXT || id == ST_DEFINETEXT2 || id == ST_DEFINEEDITTEXT; }

}  // namespace

// Top-level names only; keys within records, glyphs or "layout" are not listed. A field added to
// one of the readers above needs its name here too. The lists are static, so the pointer stays
// valid after the call, and an id of no text or font tag gives nullptr.
const std::vector<const char*>* TextFieldNames(uint16_t id) {
    static const std::vector<const char*> text{"character", "bounds", "matrix", "records"},
        editText{"character", "bounds",   "wordWrap",  "multiline", "password",   "readOnly",
                 "autoSize",  "noSelect", "border",    "wasStatic", "html",       "useOutlines",
                 "font",      "fontClass", "height",   "color",     "maxLength",  "layout",
                 "variableName", "initialText"},
        font1{"character", "glyphs"},
        font2{"character", "shiftJIS", "smallText", "ansi",    "wideOffsets", "wideCodes", "italic",
              "bold",      "language", "fontName",      "ascent",  "descent",     "leading",   "glyphs",
              "kerning"},
        fontInfo{"character", "fontName", "smallText", "shiftJIS", "ansi", "italic", "bold", "wideCodes",
                 "reserved", "language", "codes"};
    switch (id) {
    case ST_DEFINETEXT:
    case ST_DEFINETEXT2: return &text;
    case ST_DEFINEEDITTEXT: return &editText;
    case ST_DEFINEFONT: return &font1;
    case ST_DEFINEFONT2:
    case ST_DEFINEFONT3: return &font2;
    case ST_DEFINEFONTINFO:
    case ST_DEFINEFONTINFO2: return &fontInfo;
    default: return nullptr;
    }
}

// The character and bounds are read outside the try, so an Overrun there goes on to the caller.
// What follows is all or nothing. On return `end` says how far the fields in f reach into the
// bytes.
void TextFields(uint16_t id, const uint8_t* p, size_t n, json& f, size_t& end) {
    BitCursor c(p, n);
    f["character"] = c.U16();
    if (Bounded(id)) f["bounds"] = RectJson(c);
    end = c.Position();
    // The readers fill this object and not f, so one that gives up halfway leaves no partial
    // fields behind.
    json more = json::object();
    size_t moreEnd = 0;
    try {
        switch (id) {
        case ST_DEFINETEXT:
        case ST_DEFINETEXT2: TextJson(id, c, more); break;
        case ST_DEFINEEDITTEXT: EditTextJson(c, more); break;
        case ST_DEFINEFONT: Font1Json(c, p, n, more, moreEnd); break;
        case ST_DEFINEFONT2:
        case ST_DEFINEFONT3: Font2Json(c, p, n, more, moreEnd); break;
        // The default takes any other id for a font info tag, so callers must pass only ids for
        // which TextFieldNames has a list.
        default: FontInfoJson(id, c, n, more, moreEnd); break;
        }
    } catch (Overrun&) {
        // Keeps `end` just after the character or bounds, so the bytes that could not be read
        // count as not covered by fields.
        return;
    }
    for (auto& [key, value] : more.items()) f[key] = std::move(value);
    // Zero means the reader left moreEnd alone and simply read on with c. The readers that set it
    // can't give zero, since the character's two bytes come before their fields.
    end = moreEnd ? moreEnd : c.Position();
}

// Builds the tag in a scratch tag and adds it to `out` as the last step, so a Refusal thrown on
// the way leaves `out` as it was.
void BuildText(uint16_t id, const json& t, Bytes& out) {
    Scratch s;
    Tag* tag = &s.tag;
    SetU16(tag, U16Field(t, "character"));
    if (Bounded(id)) {
        Rect bounds = RectOf(Object(t, "bounds"));
        swf_SetRect(tag, &bounds);
        swf_TagEndBitRun(tag);
    }
    // Without the fields after them, only the character (and bounds) are
    // written; the rest of the stored bytes follows.
    switch (id) {
    case ST_DEFINETEXT:
    case ST_DEFINETEXT2:
        // "records" stands for the whole group TextJson gives, as "variableName", "glyphs" and
        // "codes" do for theirs below. Removing that one key from the JSON drops the group's other
        // fields from the output as well.
        if (t.contains("records")) PutTextTag(id, tag, t);
        break;
    case ST_DEFINEEDITTEXT:
        if (t.contains("variableName")) PutEditText(tag, t);
        break;
    case ST_DEFINEFONT:
        if (t.contains("glyphs")) PutFont1(tag, t);
        break;
    case ST_DEFINEFONT2:
    case ST_DEFINEFONT3:
        if (t.contains("glyphs")) PutFont2(tag, t);
        break;
    default:
        if (t.contains("codes")) PutFontInfo(id, tag, t);
        break;
    }
    s.Append(out);
}

}  // namespace jsonform
