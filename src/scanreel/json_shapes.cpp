// Shape definitions in the JSON form: bounds, fill and line styles and the
// shape records, read straight from a tag's bytes and written back with the
// widths the values need (the fewest bits), so that a shape whose fields
// were not edited keeps its own bytes and an edited one is as small as it
// can be.
//
// The four shape tags differ in what their styles hold: DEFINESHAPE counts
// styles in one byte only; DEFINESHAPE3 and 4 give colours an alpha;
// DEFINESHAPE4 adds edge bounds, flags and line styles with caps, joins and
// fills.
#include <algorithm>
#include <string>

#include "json_fields.h"

namespace jsonform {

namespace {

// 1 to 4 for DEFINESHAPE to DEFINESHAPE4.
int Version(uint16_t id) {
    switch (id) {
    case ST_DEFINESHAPE: return 1;
    case ST_DEFINESHAPE2: return 2;
    case ST_DEFINESHAPE3: return 3;
    default: return 4;
    }
}

bool Gradient(uint8_t kind) { return kind == 0x10 || kind == 0x12 || kind == 0x13; }
bool Bitmap(uint8_t kind) { return kind >= 0x40 && kind <= 0x43; }

// --- reading ----------------------------------------------------------------

// The keys of a value a fill holds once, or twice in a morph shape (its
// start and its end).
struct Keys {
    const char* keys[2];
    int count;
};
Keys KeysOf(bool morph, const char* plain, const char* start, const char* end) {
    return morph ? Keys{{start, end}, 2} : Keys{{plain, nullptr}, 1};
}

// A kind of fill this form does not know has no known size: the shape then
// shows no styles. A morph shape's fills hold each value twice, colours
// always with alpha.
json FillJson(BitCursor& c, int version, bool morph = false) {
    const bool alpha = version >= 3 || morph;
    uint8_t kind = c.U8();
    json f{{"kind", kind}};
    const Keys matrices = KeysOf(morph, "matrix", "startMatrix", "endMatrix");
    if (kind == 0x00) {
        const Keys colours = KeysOf(morph, "color", "startColor", "endColor");
        for (int i = 0; i < colours.count; i++) f[colours.keys[i]] = ReadColour(c, alpha);
    } else if (Gradient(kind)) {
        for (int i = 0; i < matrices.count; i++) f[matrices.keys[i]] = MatrixJson(c);
        uint8_t head = c.U8();
        f["spread"] = head >> 6;
        f["interpolation"] = head >> 4 & 3;
        const Keys ratios = KeysOf(morph, "ratio", "startRatio", "endRatio");
        const Keys colours = KeysOf(morph, "color", "startColor", "endColor");
        json stops = json::array();
        for (int k = 0; k < (head & 15); k++) {
            json stop = json::object();
            for (int i = 0; i < ratios.count; i++) {
                stop[ratios.keys[i]] = c.U8();
                stop[colours.keys[i]] = ReadColour(c, alpha);
            }
            stops.push_back(std::move(stop));
        }
        f["stops"] = std::move(stops);
        const Keys focals = KeysOf(morph, "focal", "startFocal", "endFocal");
        if (kind == 0x13)
            for (int i = 0; i < focals.count; i++) f[focals.keys[i]] = int16_t(c.U16());
    } else if (Bitmap(kind)) {
        f["bitmap"] = c.U16();
        for (int i = 0; i < matrices.count; i++) f[matrices.keys[i]] = MatrixJson(c);
    } else {
        throw Overrun{};
    }
    return f;
}

// A count of 255 takes a 16-bit count after it from DEFINESHAPE2 on.
size_t StyleCount(BitCursor& c, int version) {
    size_t n = c.U8();
    if (n == 0xff && version >= 2) n = c.U16();
    return n;
}

json FillsJson(BitCursor& c, int version) {
    json list = json::array();
    for (size_t i = StyleCount(c, version); i > 0; i--) list.push_back(FillJson(c, version));
    return list;
}

// The caps, join and flags of a DEFINESHAPE4 or DEFINEMORPHSHAPE2 line
// style, after its widths; true when a fill follows in place of colours.
bool LineFlagsJson(BitCursor& c, json& l) {
    l["startCap"] = c.Bits(2);
    const uint32_t join = c.Bits(2);
    l["join"] = join;
    const bool hasFill = c.Bits(1);
    l["noHScale"] = bool(c.Bits(1));
    l["noVScale"] = bool(c.Bits(1));
    l["pixelHinting"] = bool(c.Bits(1));
    if (uint32_t reserved = c.Bits(5)) l["reserved"] = reserved;
    l["noClose"] = bool(c.Bits(1));
    l["endCap"] = c.Bits(2);
    if (join == 2) l["miterLimit"] = c.U16();
    return hasFill;
}

json LineJson(BitCursor& c, int version) {
    json l{{"width", c.U16()}};
    if (version < 4) {
        l["color"] = ReadColour(c, version >= 3);
        return l;
    }
    if (LineFlagsJson(c, l)) l["fill"] = FillJson(c, version);
    else l["color"] = ReadColour(c, true);
    return l;
}

json LinesJson(BitCursor& c, int version) {
    json list = json::array();
    for (size_t i = StyleCount(c, version); i > 0; i--) list.push_back(LineJson(c, version));
    return list;
}

// Records up to the end record, which is left out of the list. Every record
// takes at least 6 bits, so the walk ends with the data.
json RecordsJson(BitCursor& c, int version, int fillBits, int lineBits) {
    json list = json::array();
    for (;;) {
        json r;
        if (c.Bits(1)) {
            const bool straight = c.Bits(1);
            const int n = int(c.Bits(4)) + 2;
            if (!straight) {
                int32_t cx = c.SBits(n), cy = c.SBits(n), ax = c.SBits(n), ay = c.SBits(n);
                r = json{{"cx", cx}, {"cy", cy}, {"ax", ax}, {"ay", ay}};
            } else if (c.Bits(1)) {
                int32_t dx = c.SBits(n), dy = c.SBits(n);
                r = json{{"dx", dx}, {"dy", dy}};
            } else {
                const bool vertical = c.Bits(1);
                int32_t d = c.SBits(n);
                r = json{{"dx", vertical ? 0 : d}, {"dy", vertical ? d : 0}};
            }
        } else {
            const uint32_t flags = c.Bits(5);
            if (!flags) break;
            r = json::object();
            if (flags & 0x01) {
                int n = int(c.Bits(5));
                int32_t x = c.SBits(n), y = c.SBits(n);
                r["x"] = x, r["y"] = y;
            }
            if (flags & 0x02) r["fill0"] = c.Bits(fillBits);
            if (flags & 0x04) r["fill1"] = c.Bits(fillBits);
            if (flags & 0x08) r["line"] = c.Bits(lineBits);
            if (flags & 0x10) {
                r["fillStyles"] = FillsJson(c, version);
                r["lineStyles"] = LinesJson(c, version);
                c.Align();
                fillBits = int(c.Bits(4));
                lineBits = int(c.Bits(4));
            }
        }
        list.push_back(std::move(r));
    }
    return list;
}

// --- writing ------------------------------------------------------------------

void PutColourTo(Tag* t, const json& j, bool alpha, const char* key = "color") {
    Bytes b;
    PutColour(b, Text(j, key), alpha);
    SetBlock(t, b.data(), int(b.size()));
}

void PutMatrixTo(Tag* t, const json& j, const char* key) {
    Matrix m = MatrixOf(Object(j, key));
    swf_SetMatrix(t, &m);
}

void PutFill(Tag* t, const json& f, int version, bool morph = false) {
    if (!f.is_object()) throw Refusal("it is not an object");
    const bool alpha = version >= 3 || morph;
    const auto kind = uint8_t(Ranged(f, "kind", -1, 255));
    SetU8(t, kind);
    const Keys matrices = KeysOf(morph, "matrix", "startMatrix", "endMatrix");
    const Keys colours = KeysOf(morph, "color", "startColor", "endColor");
    if (kind == 0x00) {
        for (int i = 0; i < colours.count; i++) PutColourTo(t, f, alpha, colours.keys[i]);
    } else if (Gradient(kind)) {
        for (int i = 0; i < matrices.count; i++) PutMatrixTo(t, f, matrices.keys[i]);
        const json& stops = List(f, "stops");
        if (stops.size() > 15) throw Refusal("a gradient holds at most 15 stops");
        SetU8(t, uint8_t(Ranged(f, "spread", 0, 3) << 6 | Ranged(f, "interpolation", 0, 3) << 4 | int(stops.size())));
        const Keys ratios = KeysOf(morph, "ratio", "startRatio", "endRatio");
        for (size_t k = 0; k < stops.size(); k++) {
            Within("stop", k, [&] {
                if (!stops[k].is_object()) throw Refusal("it is not an object");
                for (int i = 0; i < ratios.count; i++) {
                    SetU8(t, uint8_t(Ranged(stops[k], ratios.keys[i], -1, 255)));
                    PutColourTo(t, stops[k], alpha, colours.keys[i]);
                }
            });
        }
        const Keys focals = KeysOf(morph, "focal", "startFocal", "endFocal");
        for (int i = 0; kind == 0x13 && i < focals.count; i++) {
            int32_t focal = Int(f, focals.keys[i], 0);
            if (focal < -32768 || focal > 32767)
                throw Refusal(std::string("\"") + focals.keys[i] + "\" is not -32768..32767");
            SetU16(t, uint16_t(focal));
        }
    } else if (Bitmap(kind)) {
        SetU16(t, U16Field(f, "bitmap"));
        for (int i = 0; i < matrices.count; i++) PutMatrixTo(t, f, matrices.keys[i]);
    } else {
        throw Refusal("\"kind\" is no fill this form writes");
    }
}

void PutCount(Tag* t, size_t n, int version) {
    if (n > (version >= 2 ? 0xffff : 0xff)) throw Refusal("more styles than the shape can count");
    if (n < 0xff) {
        SetU8(t, uint8_t(n));
    } else {
        SetU8(t, 0xff);
        if (version >= 2) SetU16(t, uint16_t(n));
    }
}

void PutFills(Tag* t, const json& list, int version) {
    PutCount(t, list.size(), version);
    for (size_t i = 0; i < list.size(); i++) Within("fill style", i, [&] { PutFill(t, list[i], version); });
}

bool PutLineFlags(Tag* t, const json& l) {
    const int join = Ranged(l, "join", 0, 3);
    const bool hasFill = l.contains("fill");
    SetBits(t, uint32_t(Ranged(l, "startCap", 0, 3)), 2);
    SetBits(t, uint32_t(join), 2);
    SetBits(t, hasFill, 1);
    SetBits(t, Bool(l, "noHScale"), 1);
    SetBits(t, Bool(l, "noVScale"), 1);
    SetBits(t, Bool(l, "pixelHinting"), 1);
    SetBits(t, uint32_t(Ranged(l, "reserved", 0, 31)), 5);
    SetBits(t, Bool(l, "noClose"), 1);
    SetBits(t, uint32_t(Ranged(l, "endCap", 0, 3)), 2);
    if (join == 2) SetU16(t, U16Field(l, "miterLimit"));
    return hasFill;
}

void PutLine(Tag* t, const json& l, int version) {
    if (!l.is_object()) throw Refusal("it is not an object");
    SetU16(t, U16Field(l, "width"));
    if (version < 4) {
        PutColourTo(t, l, version >= 3);
        return;
    }
    if (PutLineFlags(t, l)) Within("fill", 0, [&] { PutFill(t, l["fill"], version); });
    else PutColourTo(t, l, true);
}

void PutLines(Tag* t, const json& list, int version) {
    PutCount(t, list.size(), version);
    for (size_t i = 0; i < list.size(); i++) Within("line style", i, [&] { PutLine(t, list[i], version); });
}

// A record as written: its kind by the keys it has (cx: curved edge, dx or
// dy: straight edge, else a style change).
struct Record {
    enum Kind { kStyle, kStraight, kCurved } kind = kStyle;
    int32_t v[4] = {0, 0, 0, 0};  // dx, dy; or cx, cy, ax, ay; or the move's x, y
    int width = 0;                // bits a value of an edge or move
    uint32_t flags = 0;           // of a style change
    int32_t fill0 = 0, fill1 = 0, line = 0;
    const json* fills = nullptr;
    const json* lines = nullptr;
};

// Style indices: the 4-bit width field holds at most 15 bits.
constexpr int32_t kMostIndex = 32767;

Record RecordOf(const json& j) {
    if (!j.is_object()) throw Refusal("it is not an object");
    Record r;
    if (j.contains("cx") || j.contains("cy") || j.contains("ax") || j.contains("ay")) {
        r.kind = Record::kCurved;
        const char* keys[] = {"cx", "cy", "ax", "ay"};
        for (int i = 0; i < 4; i++) r.v[i] = Int(j, keys[i], 0);
    } else if (j.contains("dx") || j.contains("dy")) {
        r.kind = Record::kStraight;
        r.v[0] = Int(j, "dx", 0), r.v[1] = Int(j, "dy", 0);
    } else {
        if (j.contains("x") || j.contains("y")) {
            r.flags |= 0x01;
            r.v[0] = Int(j, "x", 0), r.v[1] = Int(j, "y", 0);
            r.width = std::max(swf_CountBits(r.v[0], 0), swf_CountBits(r.v[1], 0));
            if (r.width > 31) throw Refusal("a move's \"x\" or \"y\" does not fit 31 bits");
        }
        if (j.contains("fill0")) r.flags |= 0x02, r.fill0 = Ranged(j, "fill0", 0, kMostIndex);
        if (j.contains("fill1")) r.flags |= 0x04, r.fill1 = Ranged(j, "fill1", 0, kMostIndex);
        if (j.contains("line")) r.flags |= 0x08, r.line = Ranged(j, "line", 0, kMostIndex);
        if (j.contains("fillStyles") || j.contains("lineStyles")) {
            r.flags |= 0x10;
            r.fills = &List(j, "fillStyles");
            r.lines = &List(j, "lineStyles");
        }
        if (!r.flags) throw Refusal("a style change changes nothing (the end record is implied)");
        return r;
    }
    r.width = 2;
    for (int i = 0; i < (r.kind == Record::kCurved ? 4 : 2); i++) r.width = std::max(r.width, swf_CountBits(r.v[i], 0));
    if (r.width > 17) throw Refusal("an edge's delta does not fit 17 bits");
    return r;
}

int IndexBits(size_t count) {
    if (count > size_t(kMostIndex)) throw Refusal("more styles than 15-bit indices reach");
    return swf_CountUBits(uint32_t(count), 0);
}

// The two index widths, then the records and the end record. Each set of
// styles (the shape's, then each new one) takes the width its count and the
// indices used under it need; a style change's own indices come before its
// new styles, so they count for the set before.
void PutRecords(Tag* t, const json& list, int version, size_t fillCount, size_t lineCount) {
    if (!list.is_array()) throw Refusal("\"records\" is not a list");
    std::vector<Record> records;
    records.reserve(list.size());
    std::vector<int> fillBits{IndexBits(fillCount)}, lineBits{IndexBits(lineCount)};
    for (size_t i = 0; i < list.size(); i++) {
        Within("record", i, [&] {
            records.push_back(RecordOf(list[i]));
            const Record& r = records.back();
            int& f = fillBits.back();
            f = std::max({f, swf_CountUBits(uint32_t(r.fill0), 0), swf_CountUBits(uint32_t(r.fill1), 0)});
            lineBits.back() = std::max(lineBits.back(), swf_CountUBits(uint32_t(r.line), 0));
            if (r.flags & 0x10) {
                fillBits.push_back(IndexBits(r.fills->size()));
                lineBits.push_back(IndexBits(r.lines->size()));
            }
        });
    }
    size_t set = 0;
    swf_TagEndBitRun(t);
    SetBits(t, uint32_t(fillBits[0]), 4);
    SetBits(t, uint32_t(lineBits[0]), 4);
    for (size_t i = 0; i < records.size(); i++) {
        const Record& r = records[i];
        const int n = r.width;
        switch (r.kind) {
        case Record::kStraight: {
            SetBits(t, 3, 2);
            SetBits(t, uint32_t(n - 2), 4);
            const bool general = r.v[0] && r.v[1];
            SetBits(t, general, 1);
            if (general) {
                SetBits(t, uint32_t(r.v[0]), n);
                SetBits(t, uint32_t(r.v[1]), n);
            } else {
                const bool vertical = r.v[0] == 0;  // (0, 0) too, as the shape builder writes it
                SetBits(t, vertical, 1);
                SetBits(t, uint32_t(vertical ? r.v[1] : r.v[0]), n);
            }
            break;
        }
        case Record::kCurved:
            SetBits(t, 2, 2);
            SetBits(t, uint32_t(n - 2), 4);
            for (int32_t v : r.v) SetBits(t, uint32_t(v), n);
            break;
        case Record::kStyle:
            SetBits(t, r.flags, 6);  // the leading 0 and five flags
            if (r.flags & 0x01) {
                SetBits(t, uint32_t(n), 5);
                SetBits(t, uint32_t(r.v[0]), n);
                SetBits(t, uint32_t(r.v[1]), n);
            }
            if (r.flags & 0x02) SetBits(t, uint32_t(r.fill0), fillBits[set]);
            if (r.flags & 0x04) SetBits(t, uint32_t(r.fill1), fillBits[set]);
            if (r.flags & 0x08) SetBits(t, uint32_t(r.line), lineBits[set]);
            if (r.flags & 0x10) {
                Within("record", i, [&] {
                    PutFills(t, *r.fills, version);
                    PutLines(t, *r.lines, version);
                });
                set++;
                swf_TagEndBitRun(t);
                SetBits(t, uint32_t(fillBits[set]), 4);
                SetBits(t, uint32_t(lineBits[set]), 4);
            }
            break;
        }
    }
    SetBits(t, 0, 6);
    swf_TagEndBitRun(t);
}


// --- morph shapes -------------------------------------------------------------
//
// DEFINEMORPHSHAPE and 2: each style holds a start and an end value, colours
// always with alpha; the start and end edges are two bare shapes, the end's
// place stated as an offset. DEFINEMORPHSHAPE2 adds edge bounds, flags and
// line styles with caps, joins and fills.

json MorphLineJson(BitCursor& c, bool second) {
    json l{{"startWidth", c.U16()}};
    l["endWidth"] = c.U16();
    if (second && LineFlagsJson(c, l)) {
        l["fill"] = FillJson(c, 4, true);
    } else {
        l["startColor"] = ReadColour(c, true);
        l["endColor"] = ReadColour(c, true);
    }
    return l;
}

void PutMorphLine(Tag* t, const json& l, bool second) {
    if (!l.is_object()) throw Refusal("it is not an object");
    SetU16(t, U16Field(l, "startWidth"));
    SetU16(t, U16Field(l, "endWidth"));
    if (second && PutLineFlags(t, l)) {
        Within("fill", 0, [&] { PutFill(t, l["fill"], 4, true); });
    } else {
        PutColourTo(t, l, true, "startColor");
        PutColourTo(t, l, true, "endColor");
    }
}

}  // namespace

bool IsMorphShape(uint16_t id) { return id == ST_DEFINEMORPHSHAPE || id == ST_DEFINEMORPHSHAPE2; }

const std::vector<const char*> kMorphFieldNames{
    "character",      "bounds",     "endBounds",  "edgeBounds",   "endEdgeBounds", "reserved",
    "nonScalingStrokes", "scalingStrokes", "fillStyles", "lineStyles", "startRecords", "endRecords"};

void MorphFields(uint16_t id, const uint8_t* p, size_t n, json& f, size_t& end) {
    BitCursor c(p, n);
    const bool second = id == ST_DEFINEMORPHSHAPE2;
    f["character"] = c.U16();
    f["bounds"] = RectJson(c);
    end = c.Position();
    json more = json::object();
    size_t moreEnd = 0;
    try {
        c.Align();
        more["endBounds"] = RectJson(c);
        if (second) {
            c.Align();
            more["edgeBounds"] = RectJson(c);
            c.Align();
            more["endEdgeBounds"] = RectJson(c);
            const uint8_t flags = c.U8();
            if (flags >> 2) more["reserved"] = flags >> 2;
            more["nonScalingStrokes"] = bool(flags & 2);
            more["scalingStrokes"] = bool(flags & 1);
        }
        const size_t offset = uint32_t(c.U16()) | uint32_t(c.U16()) << 16;
        const size_t from = c.Position();
        json fills = json::array(), lines = json::array();
        for (size_t i = StyleCount(c, 2); i > 0; i--) fills.push_back(FillJson(c, 4, true));
        for (size_t i = StyleCount(c, 2); i > 0; i--) lines.push_back(MorphLineJson(c, second));
        more["fillStyles"] = std::move(fills);
        more["lineStyles"] = std::move(lines);
        more["startRecords"] = BareShapeJson(c);
        if (offset > n - from) throw Overrun{};
        BitCursor e(p, n, from + offset);
        more["endRecords"] = BareShapeJson(e);
        moreEnd = std::max(c.Position(), e.Position());
    } catch (Overrun&) {
        return;
    }
    for (auto& [key, value] : more.items()) f[key] = std::move(value);
    end = moreEnd;
}

void BuildMorph(uint16_t id, const json& t, Bytes& out) {
    const bool second = id == ST_DEFINEMORPHSHAPE2;
    Scratch s;
    Tag* tag = &s.tag;
    SetU16(tag, U16Field(t, "character"));
    // Without the records only the character and the start bounds (when
    // given: a document of the earlier form has none) are written, and the
    // rest of the stored bytes follows.
    if (t.contains("bounds") || t.contains("startRecords")) {
        Rect bounds = RectOf(Object(t, "bounds"));
        swf_SetRect(tag, &bounds);
    }
    if (t.contains("startRecords")) {
        auto putRect = [&](const char* key) {
            Rect r = RectOf(Object(t, key));
            swf_TagEndBitRun(tag);
            swf_SetRect(tag, &r);
        };
        putRect("endBounds");
        if (second) putRect("edgeBounds"), putRect("endEdgeBounds");
        if (second)
            SetU8(tag, uint8_t(Ranged(t, "reserved", 0, 63) << 2 | Bool(t, "nonScalingStrokes") << 1 |
                               Bool(t, "scalingStrokes")));
        // The styles and start edges first, so that the offset of the end
        // edges is known.
        Scratch body;
        const json& fills = List(t, "fillStyles");
        const json& lines = List(t, "lineStyles");
        PutCount(&body.tag, fills.size(), 2);
        for (size_t i = 0; i < fills.size(); i++) Within("fill style", i, [&] { PutFill(&body.tag, fills[i], 4, true); });
        PutCount(&body.tag, lines.size(), 2);
        for (size_t i = 0; i < lines.size(); i++)
            Within("line style", i, [&] { PutMorphLine(&body.tag, lines[i], second); });
        Within("startRecords", [&] { PutRecords(&body.tag, List(t, "startRecords"), 1, fills.size(), lines.size()); });
        SetU32(tag, body.tag.length);
        SetBlock(tag, body.tag.data, int(body.tag.length));
        // The end edges select no styles: their index widths are those of
        // the indices they hold.
        Within("endRecords", [&] { PutRecords(tag, List(t, "endRecords"), 1, 0, 0); });
    }
    s.Append(out);
}

bool IsShape(uint16_t id) {
    return id == ST_DEFINESHAPE || id == ST_DEFINESHAPE2 || id == ST_DEFINESHAPE3 || id == ST_DEFINESHAPE4;
}

const std::vector<const char*> kShapeFieldNames{"character", "bounds", "edgeBounds", "reserved",
                                                "fillWindingRule", "nonScalingStrokes", "scalingStrokes",
                                                "fillStyles", "lineStyles", "records"};

void ShapeFields(uint16_t id, const uint8_t* p, size_t n, json& f, size_t& end) {
    BitCursor c(p, n);
    const int version = Version(id);
    f["character"] = c.U16();
    f["bounds"] = RectJson(c);
    end = c.Position();
    json more = json::object();
    try {
        if (version == 4) {
            c.Align();
            more["edgeBounds"] = RectJson(c);
            const uint8_t flags = c.U8();
            if (flags >> 3) more["reserved"] = flags >> 3;
            more["fillWindingRule"] = bool(flags & 4);
            more["nonScalingStrokes"] = bool(flags & 2);
            more["scalingStrokes"] = bool(flags & 1);
        }
        more["fillStyles"] = FillsJson(c, version);
        more["lineStyles"] = LinesJson(c, version);
        c.Align();
        const int fillBits = int(c.Bits(4)), lineBits = int(c.Bits(4));
        more["records"] = RecordsJson(c, version, fillBits, lineBits);
    } catch (Overrun&) {
        return;
    }
    for (auto& [key, value] : more.items()) f[key] = std::move(value);
    end = c.Position();
}

void BuildShape(uint16_t id, const json& t, Bytes& out) {
    const int version = Version(id);
    Scratch s;
    Tag* tag = &s.tag;
    SetU16(tag, U16Field(t, "character"));
    Rect bounds = RectOf(Object(t, "bounds"));
    swf_SetRect(tag, &bounds);
    // Without records only the character and bounds are written (the rest of
    // the stored bytes follows them).
    if (t.contains("records")) {
        if (version == 4) {
            Rect edges = RectOf(Object(t, "edgeBounds"));
            swf_TagEndBitRun(tag);
            swf_SetRect(tag, &edges);
            SetU8(tag, uint8_t(Ranged(t, "reserved", 0, 31) << 3 | Bool(t, "fillWindingRule") << 2 |
                               Bool(t, "nonScalingStrokes") << 1 | Bool(t, "scalingStrokes")));
        }
        const json& fills = List(t, "fillStyles");
        const json& lines = List(t, "lineStyles");
        PutFills(tag, fills, version);
        PutLines(tag, lines, version);
        PutRecords(tag, List(t, "records"), version, fills.size(), lines.size());
    }
    s.Append(out);
}

json BareShapeJson(BitCursor& c) {
    c.Align();
    const int fillBits = int(c.Bits(4)), lineBits = int(c.Bits(4));
    return RecordsJson(c, 1, fillBits, lineBits);
}

// A glyph is drawn with one fill, the text's colour: its fill index takes
// one bit at least.
void PutBareShape(Bytes& out, const json& records) {
    Scratch s;
    PutRecords(&s.tag, records, 1, 1, 0);
    s.Append(out);
}

}  // namespace jsonform
