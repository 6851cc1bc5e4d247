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

// A kind of fill this form does not know has no known size: the shape then
// shows no styles.
json FillJson(BitCursor& c, int version) {
    const bool alpha = version >= 3;
    uint8_t kind = c.U8();
    json f{{"kind", kind}};
    if (kind == 0x00) {
        f["color"] = ReadColour(c, alpha);
    } else if (Gradient(kind)) {
        f["matrix"] = MatrixJson(c);
        uint8_t head = c.U8();
        f["spread"] = head >> 6;
        f["interpolation"] = head >> 4 & 3;
        json stops = json::array();
        for (int i = 0; i < (head & 15); i++) {
            uint8_t ratio = c.U8();
            stops.push_back(json{{"ratio", ratio}, {"color", ReadColour(c, alpha)}});
        }
        f["stops"] = std::move(stops);
        if (kind == 0x13) f["focal"] = int16_t(c.U16());
    } else if (Bitmap(kind)) {
        f["bitmap"] = c.U16();
        f["matrix"] = MatrixJson(c);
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

json LineJson(BitCursor& c, int version) {
    json l{{"width", c.U16()}};
    if (version < 4) {
        l["color"] = ReadColour(c, version >= 3);
        return l;
    }
    l["startCap"] = c.Bits(2);
    uint32_t join = c.Bits(2);
    l["join"] = join;
    bool hasFill = c.Bits(1);
    l["noHScale"] = bool(c.Bits(1));
    l["noVScale"] = bool(c.Bits(1));
    l["pixelHinting"] = bool(c.Bits(1));
    if (uint32_t reserved = c.Bits(5)) l["reserved"] = reserved;
    l["noClose"] = bool(c.Bits(1));
    l["endCap"] = c.Bits(2);
    if (join == 2) l["miterLimit"] = c.U16();
    if (hasFill) l["fill"] = FillJson(c, version);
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

void PutColourTo(Tag* t, const json& j, bool alpha) {
    Bytes b;
    PutColour(b, Text(j, "color"), alpha);
    SetBlock(t, b.data(), int(b.size()));
}

void PutMatrixTo(Tag* t, const json& j, const char* key) {
    Matrix m = MatrixOf(Object(j, key));
    swf_SetMatrix(t, &m);
}

void PutFill(Tag* t, const json& f, int version) {
    if (!f.is_object()) throw Refusal("it is not an object");
    const bool alpha = version >= 3;
    const auto kind = uint8_t(Ranged(f, "kind", -1, 255));
    SetU8(t, kind);
    if (kind == 0x00) {
        PutColourTo(t, f, alpha);
    } else if (Gradient(kind)) {
        PutMatrixTo(t, f, "matrix");
        const json& stops = List(f, "stops");
        if (stops.size() > 15) throw Refusal("a gradient holds at most 15 stops");
        SetU8(t, uint8_t(Ranged(f, "spread", 0, 3) << 6 | Ranged(f, "interpolation", 0, 3) << 4 | int(stops.size())));
        for (size_t i = 0; i < stops.size(); i++) {
            Within("stop", i, [&] {
                if (!stops[i].is_object()) throw Refusal("it is not an object");
                SetU8(t, uint8_t(Ranged(stops[i], "ratio", -1, 255)));
                PutColourTo(t, stops[i], alpha);
            });
        }
        if (kind == 0x13) {
            int32_t focal = Int(f, "focal", 0);
            if (focal < -32768 || focal > 32767) throw Refusal("\"focal\" is not -32768..32767");
            SetU16(t, uint16_t(focal));
        }
    } else if (Bitmap(kind)) {
        SetU16(t, U16Field(f, "bitmap"));
        PutMatrixTo(t, f, "matrix");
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

void PutLine(Tag* t, const json& l, int version) {
    if (!l.is_object()) throw Refusal("it is not an object");
    SetU16(t, U16Field(l, "width"));
    if (version < 4) {
        PutColourTo(t, l, version >= 3);
        return;
    }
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
    if (hasFill) Within("fill", 0, [&] { PutFill(t, l["fill"], version); });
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

}  // namespace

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
    // Without styles or records only the character and bounds are written
    // (the rest of the stored bytes follows them).
    if (t.contains("fillStyles") || t.contains("lineStyles") || t.contains("records")) {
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
