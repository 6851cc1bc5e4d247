// The JSON form of a movie. Reading works on the file's own bytes, not on
// the library's movie record, so that every header form, length and stray
// byte is seen and can be given back as it was.
#include "json.h"
#include "json_fields.h"

#include <zlib.h>

#ifdef TAGWRIGHT_HAVE_LZMA
#include <lzma.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include <tagwright/bitio.h>
#include <tagwright/modules/action.h>
#include <tagwright/movie.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>

using namespace jsonform;

namespace jsonform {

// --- base64 -----------------------------------------------------------------

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(const uint8_t* p, size_t n) {
    std::string s((n + 2) / 3 * 4, '=');
    size_t o = 0, i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        s[o++] = kBase64[v >> 18];
        s[o++] = kBase64[v >> 12 & 63];
        s[o++] = kBase64[v >> 6 & 63];
        s[o++] = kBase64[v & 63];
    }
    if (i < n) {
        uint32_t v = uint32_t(p[i]) << 16 | (i + 1 < n ? uint32_t(p[i + 1]) << 8 : 0);
        s[o++] = kBase64[v >> 18];
        s[o++] = kBase64[v >> 12 & 63];
        if (i + 1 < n) s[o++] = kBase64[v >> 6 & 63];
    }
    return s;
}

std::array<int8_t, 256> Base64Values() {
    std::array<int8_t, 256> v;
    v.fill(-1);
    for (int i = 0; i < 64; i++) v[uint8_t(kBase64[i])] = int8_t(i);
    return v;
}

// Four characters at a time: the reading side of a large movie is mostly this.
bool FromBase64(const char* s, size_t n, Bytes& out) {
    static const std::array<int8_t, 256> values = Base64Values();
    if (n % 4) return false;
    size_t pad = n && s[n - 1] == '=' ? (s[n - 2] == '=' ? 2 : 1) : 0;
    out.resize(n / 4 * 3 - pad);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(s);
    uint8_t* o = out.data();
    size_t whole = pad ? n - 4 : n;
    int bad = 0;
    for (size_t i = 0; i < whole; i += 4, o += 3) {
        int a = values[in[i]], b = values[in[i + 1]], c = values[in[i + 2]], d = values[in[i + 3]];
        bad |= a | b | c | d;
        uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
        o[0] = uint8_t(v >> 16), o[1] = uint8_t(v >> 8), o[2] = uint8_t(v);
    }
    if (pad) {
        int a = values[in[whole]], b = values[in[whole + 1]];
        int c = pad == 1 ? values[in[whole + 2]] : 0;
        bad |= a | b | c;
        uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6;
        o[0] = uint8_t(v >> 16);
        if (pad == 1) o[1] = uint8_t(v >> 8);
    }
    return bad >= 0;
}

bool FromBase64(const std::string& s, Bytes& out) { return FromBase64(s.data(), s.size(), out); }

// --- reading bit-packed records from bytes -----------------------------------

// JSON texts are UTF-8; a name in other bytes stays in its tag's bytes.
bool Utf8(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n;) {
        const uint8_t c = p[i];
        size_t more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
        if (more == 4 || n - i <= more) return false;
        uint32_t v = more ? c & (0x3f >> more) : c;
        for (size_t k = 1; k <= more; k++) {
            if ((p[i + k] & 0xc0) != 0x80) return false;
            v = v << 6 | (p[i + k] & 0x3f);
        }
        static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
        if (v < least[more] || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return false;
        i += more + 1;
    }
    return true;
}

std::string BitCursor::Text() {
    Align();
    const uint8_t* p = tag_.data;
    const size_t n = tag_.length, pos = tag_.position;
    const void* nul = pos < n ? memchr(p + pos, 0, n - pos) : nullptr;
    if (!nul || !Utf8(p + pos, static_cast<const uint8_t*>(nul) - (p + pos))) throw Overrun{};
    std::string s(reinterpret_cast<const char*>(p + pos), static_cast<const uint8_t*>(nul) - (p + pos));
    tag_.position = uint32_t(pos + s.size() + 1);
    return s;
}

json RectJson(BitCursor& c) {
    int n = int(c.Bits(5));
    int32_t xmin = c.SBits(n), xmax = c.SBits(n), ymin = c.SBits(n), ymax = c.SBits(n);
    return json{{"xmin", xmin}, {"ymin", ymin}, {"xmax", xmax}, {"ymax", ymax}};
}

json MatrixJson(BitCursor& c) {
    c.Align();
    Matrix m{0x10000, 0, 0, 0, 0x10000, 0};
    if (c.Bits(1)) {
        int n = int(c.Bits(5));
        m.sx = c.SBits(n);
        m.sy = c.SBits(n);
    }
    if (c.Bits(1)) {
        int n = int(c.Bits(5));
        m.r0 = c.SBits(n);
        m.r1 = c.SBits(n);
    }
    int n = int(c.Bits(5));
    m.tx = c.SBits(n);
    m.ty = c.SBits(n);
    return json{{"sx", m.sx}, {"r1", m.r1}, {"tx", m.tx}, {"r0", m.r0}, {"sy", m.sy}, {"ty", m.ty}};
}

json CXFormJson(BitCursor& c, bool alpha) {
    c.Align();
    int32_t mul[4] = {256, 256, 256, 256}, add[4] = {0, 0, 0, 0};  // r g b a
    bool hasAdd = c.Bits(1), hasMul = c.Bits(1);
    int n = int(c.Bits(4));
    int channels = alpha ? 4 : 3;
    if (hasMul)
        for (int i = 0; i < channels; i++) mul[i] = c.SBits(n);
    if (hasAdd)
        for (int i = 0; i < channels; i++) add[i] = c.SBits(n);
    json j{{"rMul", mul[0]}, {"gMul", mul[1]}, {"bMul", mul[2]},
           {"rAdd", add[0]}, {"gAdd", add[1]}, {"bAdd", add[2]}};
    if (alpha) j["aMul"] = mul[3], j["aAdd"] = add[3];
    return j;
}

bool Same(const json& a, const json& b) {
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !Same(*it, *other)) return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); i++)
            if (!Same(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

// --- writing records, through the library's encoders --------------------------

int32_t Int(const json& j, const char* key, int32_t fallback) {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_number_integer()) throw Refusal(std::string("\"") + key + "\" is not an integer");
    int64_t v = it->get<int64_t>();
    if (v < INT32_MIN || v > INT32_MAX) throw Refusal(std::string("\"") + key + "\" is out of range");
    return int32_t(v);
}

uint16_t U16Field(const json& j, const char* key) {
    if (!j.contains(key)) throw Refusal(std::string("\"") + key + "\" is missing");
    int32_t v = Int(j, key, 0);
    if (v < 0 || v > 0xffff) throw Refusal(std::string("\"") + key + "\" is not a 16-bit value");
    return uint16_t(v);
}

int32_t Ranged(const json& j, const char* key, int32_t fallback, int32_t most) {
    int32_t v = Int(j, key, fallback);
    if (v < 0 || v > most) throw Refusal(std::string("\"") + key + "\" is not 0.." + std::to_string(most));
    return v;
}

bool Bool(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end()) return false;
    if (!it->is_boolean()) throw Refusal(std::string("\"") + key + "\" is not true or false");
    return it->get<bool>();
}

const json& List(const json& j, const char* key) {
    static const json empty = json::array();
    auto it = j.find(key);
    if (it == j.end()) return empty;
    if (!it->is_array()) throw Refusal(std::string("\"") + key + "\" is not a list");
    return *it;
}

const json& Object(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_object()) throw Refusal(std::string("\"") + key + "\" is not an object");
    return *it;
}

std::string Text(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) throw Refusal(std::string("\"") + key + "\" is not a text");
    std::string s = it->get<std::string>();
    if (s.find('\0') != std::string::npos) throw Refusal(std::string("\"") + key + "\" holds a NUL character");
    return s;
}

void PutU16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

Rect RectOf(const json& j) { return Rect{Int(j, "xmin", 0), Int(j, "ymin", 0), Int(j, "xmax", 0), Int(j, "ymax", 0)}; }

Matrix MatrixOf(const json& j) {
    return Matrix{Int(j, "sx", 0x10000), Int(j, "r1", 0), Int(j, "tx", 0),
                  Int(j, "r0", 0),       Int(j, "sy", 0x10000), Int(j, "ty", 0)};
}

void PutRect(Bytes& out, const json& j) {
    Rect r = RectOf(j);
    Scratch s;
    swf_SetRect(&s.tag, &r);
    s.Append(out);
}

void PutMatrix(Bytes& out, const json& j) {
    Matrix m = MatrixOf(j);
    Scratch s;
    swf_SetMatrix(&s.tag, &m);
    s.Append(out);
}

int16_t CXTerm(const json& j, const char* key, int fallback) {
    int32_t v = Int(j, key, fallback);
    if (v < -16384 || v > 16383) throw Refusal(std::string("\"") + key + "\" is out of range");
    return int16_t(v);
}

void PutCXForm(Bytes& out, const json& j, bool alpha) {
    ColorTransform cx{CXTerm(j, "aMul", 256), CXTerm(j, "aAdd", 0), CXTerm(j, "rMul", 256), CXTerm(j, "rAdd", 0),
                      CXTerm(j, "gMul", 256), CXTerm(j, "gAdd", 0), CXTerm(j, "bMul", 256), CXTerm(j, "bAdd", 0)};
    Scratch s;
    swf_SetCXForm(&s.tag, &cx, alpha);
    s.Append(out);
}

void PutText(Bytes& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

std::string ColourText(const uint8_t* p, bool alpha) {
    static const char digits[] = "0123456789abcdef";
    std::string s = "#";
    for (int i = 0; i < (alpha ? 4 : 3); i++) s += digits[p[i] >> 4], s += digits[p[i] & 15];
    return s;
}

std::string ReadColour(BitCursor& c, bool alpha) {
    uint8_t rgba[4];
    for (int i = 0; i < (alpha ? 4 : 3); i++) rgba[i] = c.U8();
    return ColourText(rgba, alpha);
}

void PutColour(Bytes& out, const std::string& s, bool alpha) {
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const size_t digits = alpha ? 8 : 6;
    bool ok = s.size() == digits + 1 && s[0] == '#';
    for (size_t i = 1; ok && i <= digits; i++) ok = hex(s[i]) >= 0;
    if (!ok) throw Refusal(alpha ? "\"color\" is not a colour like \"#rrggbbaa\"" : "\"color\" is not a colour like \"#rrggbb\"");
    for (size_t i = 0; i < digits / 2; i++) out.push_back(uint8_t(hex(s[1 + 2 * i]) << 4 | hex(s[2 + 2 * i])));
}

}  // namespace jsonform

namespace {

// --- tag kinds with fields -------------------------------------------------
//
// Each kind parses its fields from bytes (throwing Overrun when they do not
// hold them) and builds bytes from fields. Bytes past the fields (a
// placement's clip actions, what follows a frame label's name) are kept from
// the tag's stored bytes as "rest" of a rebuilt tag.

// The field names each kind owns; only these are compared and rebuilt.
const std::vector<const char*>& FieldNames(uint16_t id) {
    static const std::vector<const char*> none, background{"color"}, label{"label", "anchor"},
        remove{"character", "depth"}, remove2{"depth"},
        place{"character", "depth", "matrix", "cxform"},
        place2{"move", "depth", "character", "matrix", "cxform", "ratio", "instanceName", "clipDepth",
               "hasClipActions"},
        actions{"actions"}, initActions{"sprite", "actions"}, definition{"character"},
        bounded{"character", "bounds"};
    switch (id) {
    case ST_SETBACKGROUNDCOLOR: return background;
    case ST_FRAMELABEL: return label;
    case ST_REMOVEOBJECT: return remove;
    case ST_REMOVEOBJECT2: return remove2;
    case ST_PLACEOBJECT: return place;
    case ST_PLACEOBJECT2: return place2;
    case ST_DOACTION: return actions;
    case ST_DOINITACTION: return initActions;
    default: break;
    }
    if (IsShape(id)) return kShapeFieldNames;
    if (IsMorphShape(id)) return kMorphFieldNames;
    if (const auto* names = TextFieldNames(id)) return *names;
    uint32_t props = swf_TagIdProperties(id);
    if (id == ST_DEFINESPRITE || !(props & TAGPROP_DEFINES)) return none;
    return props & TAGPROP_HAS_BOUNDS ? bounded : definition;
}

const char* ActionName(uint8_t code) {
    static const std::array<const char*, 256> names = [] {
        std::array<const char*, 256> n{};
        for (const ActionInfo& a : action_table) n[a.op] = a.name;
        return n;
    }();
    return names[code];
}

// Action records up to and including the END record (code 0).
json ActionsJson(BitCursor& c, const uint8_t* p, size_t n) {
    json list = json::array();
    for (;;) {
        uint8_t code = c.U8();
        json a{{"code", code}};
        if (const char* name = ActionName(code)) a["name"] = name;
        if (code & 0x80) {
            size_t length = c.U16();
            size_t from = c.Position();
            if (from + length > n) throw Overrun{};
            a["args"] = Base64(p + from, length);
            c = BitCursor(p, n, from + length);
        }
        list.push_back(std::move(a));
        if (code == 0) break;
    }
    return list;
}

void PutActions(Bytes& out, const json& list) {
    if (!list.is_array()) throw Refusal("\"actions\" is not a list");
    for (const json& a : list) {
        if (!a.is_object()) throw Refusal("an action is not an object");
        int32_t code = Int(a, "code", -1);
        if (code < 0 || code > 255) throw Refusal("an action's \"code\" is missing or not 0..255");
        out.push_back(uint8_t(code));
        if (code & 0x80) {
            Bytes args;
            auto it = a.find("args");
            if (it != a.end() && (!it->is_string() || !FromBase64(it->get_ref<const std::string&>(), args)))
                throw Refusal("an action's \"args\" is not base64");
            if (args.size() > 0xffff) throw Refusal("an action's \"args\" is longer than 65535 bytes");
            PutU16(out, uint32_t(args.size()));
            out.insert(out.end(), args.begin(), args.end());
        } else if (a.contains("args")) {
            throw Refusal("action " + std::to_string(code) + " takes no \"args\"");
        }
    }
}

// The fields of a tag's bytes, with the offset where they end ("rest").
json ParseFields(uint16_t id, const uint8_t* p, size_t n, size_t& end) {
    json f = json::object();
    BitCursor c(p, n);
    switch (id) {
    case ST_SETBACKGROUNDCOLOR:
        if (n < 3) throw Overrun{};
        f["color"] = ColourText(p);
        c = BitCursor(p, n, 3);
        break;
    case ST_FRAMELABEL:
        f["label"] = c.Text();
        if (c.Position() < n) f["anchor"] = p[c.Position()] == 1;
        if (f.contains("anchor")) c.U8();
        break;
    case ST_REMOVEOBJECT:
        f["character"] = c.U16();
        f["depth"] = c.U16();
        break;
    case ST_REMOVEOBJECT2: f["depth"] = c.U16(); break;
    case ST_PLACEOBJECT:
        f["character"] = c.U16();
        f["depth"] = c.U16();
        f["matrix"] = MatrixJson(c);
        if (c.Position() < n) f["cxform"] = CXFormJson(c, false);
        break;
    case ST_PLACEOBJECT2: {
        uint8_t flags = c.U8();
        f["move"] = bool(flags & 0x01);
        f["depth"] = c.U16();
        if (flags & 0x02) f["character"] = c.U16();
        if (flags & 0x04) f["matrix"] = MatrixJson(c);
        if (flags & 0x08) f["cxform"] = CXFormJson(c, true);
        if (flags & 0x10) f["ratio"] = c.U16();
        if (flags & 0x20) f["instanceName"] = c.Text();
        if (flags & 0x40) f["clipDepth"] = c.U16();
        // Clip actions (flag 0x80) stay in the rest.
        if (flags & 0x80) f["hasClipActions"] = true;
        break;
    }
    case ST_DOACTION: f["actions"] = ActionsJson(c, p, n); break;
    case ST_DOINITACTION:
        f["sprite"] = c.U16();
        f["actions"] = ActionsJson(c, p, n);
        break;
    case ST_DEFINESHAPE:
    case ST_DEFINESHAPE2:
    case ST_DEFINESHAPE3:
    case ST_DEFINESHAPE4: ShapeFields(id, p, n, f, end); return f;
    case ST_DEFINEMORPHSHAPE:
    case ST_DEFINEMORPHSHAPE2: MorphFields(id, p, n, f, end); return f;
    default: {
        if (TextFieldNames(id)) {
            TextFields(id, p, n, f, end);
            return f;
        }
        const auto& names = FieldNames(id);
        if (names.empty()) break;
        f["character"] = c.U16();
        if (names.size() > 1) f["bounds"] = RectJson(c);
        break;
    }
    }
    end = c.Position();
    return f;
}

// The field without which a kind with many fields shows its character (and
// bounds) only: a document of the form before those fields, or one whose
// fields did not parse.
const char* BodyKey(uint16_t id) {
    switch (id) {
    case ST_DEFINESHAPE:
    case ST_DEFINESHAPE2:
    case ST_DEFINESHAPE3:
    case ST_DEFINESHAPE4:
    case ST_DEFINETEXT:
    case ST_DEFINETEXT2: return "records";
    case ST_DEFINEMORPHSHAPE:
    case ST_DEFINEMORPHSHAPE2: return "startRecords";
    case ST_DEFINEEDITTEXT: return "variableName";
    case ST_DEFINEFONT:
    case ST_DEFINEFONT2:
    case ST_DEFINEFONT3: return "glyphs";
    case ST_DEFINEFONTINFO:
    case ST_DEFINEFONTINFO2: return "codes";
    default: return nullptr;
    }
}

// A tag whose document lacks its kind's body field is compared by its
// leading fields alone, and only they are rebuilt: the rest of its bytes
// stands as stored.
void LeadingOnly(uint16_t id, const json& t, const uint8_t* p, size_t n, json& stored, size_t& end) {
    const char* body = BodyKey(id);
    if (!body || t.contains(body) || !stored.contains(body)) return;
    BitCursor c(p, n);
    json lead{{"character", c.U16()}};
    // Morph shapes showed no bounds then.
    if (swf_TagIdProperties(id) & TAGPROP_HAS_BOUNDS) lead["bounds"] = RectJson(c);
    stored = std::move(lead);
    end = c.Position();
}

// Bytes from fields; `rest` follows them.
Bytes BuildFields(uint16_t id, const json& t, const uint8_t* rest, size_t restSize) {
    Bytes out;
    switch (id) {
    case ST_SETBACKGROUNDCOLOR: PutColour(out, Text(t, "color")); break;
    case ST_FRAMELABEL:
        PutText(out, Text(t, "label"));
        if (t.contains("anchor")) {
            if (!t["anchor"].is_boolean()) throw Refusal("\"anchor\" is not true or false");
            out.push_back(t["anchor"].get<bool>() ? 1 : 0);
        }
        break;
    case ST_REMOVEOBJECT:
        PutU16(out, U16Field(t, "character"));
        PutU16(out, U16Field(t, "depth"));
        break;
    case ST_REMOVEOBJECT2: PutU16(out, U16Field(t, "depth")); break;
    case ST_PLACEOBJECT:
        PutU16(out, U16Field(t, "character"));
        PutU16(out, U16Field(t, "depth"));
        PutMatrix(out, t.contains("matrix") ? Object(t, "matrix") : json::object());
        if (t.contains("cxform")) PutCXForm(out, Object(t, "cxform"), false);
        break;
    case ST_PLACEOBJECT2: {
        auto has = [&t](const char* key) { return t.contains(key); };
        bool move = false;
        if (has("move")) {
            if (!t["move"].is_boolean()) throw Refusal("\"move\" is not true or false");
            move = t["move"].get<bool>();
        }
        bool clipActions = t.value("hasClipActions", false);
        uint8_t flags = uint8_t((move ? 0x01 : 0) | (has("character") ? 0x02 : 0) | (has("matrix") ? 0x04 : 0) |
                                (has("cxform") ? 0x08 : 0) | (has("ratio") ? 0x10 : 0) |
                                (has("instanceName") ? 0x20 : 0) | (has("clipDepth") ? 0x40 : 0) |
                                (clipActions ? 0x80 : 0));
        out.push_back(flags);
        PutU16(out, U16Field(t, "depth"));
        if (has("character")) PutU16(out, U16Field(t, "character"));
        if (has("matrix")) PutMatrix(out, Object(t, "matrix"));
        if (has("cxform")) PutCXForm(out, Object(t, "cxform"), true);
        if (has("ratio")) PutU16(out, U16Field(t, "ratio"));
        if (has("instanceName")) PutText(out, Text(t, "instanceName"));
        if (has("clipDepth")) PutU16(out, U16Field(t, "clipDepth"));
        break;
    }
    case ST_DOACTION:
        if (!t.contains("actions")) throw Refusal("\"actions\" is missing");
        PutActions(out, t["actions"]);
        break;
    case ST_DOINITACTION:
        PutU16(out, U16Field(t, "sprite"));
        if (!t.contains("actions")) throw Refusal("\"actions\" is missing");
        PutActions(out, t["actions"]);
        break;
    case ST_DEFINESHAPE:
    case ST_DEFINESHAPE2:
    case ST_DEFINESHAPE3:
    case ST_DEFINESHAPE4: BuildShape(id, t, out); break;
    case ST_DEFINEMORPHSHAPE:
    case ST_DEFINEMORPHSHAPE2: BuildMorph(id, t, out); break;
    default: {
        if (TextFieldNames(id)) {
            BuildText(id, t, out);
            break;
        }
        const auto& names = FieldNames(id);
        if (names.empty()) break;
        PutU16(out, U16Field(t, "character"));
        if (names.size() > 1) PutRect(out, Object(t, "bounds"));
        break;
    }
    }
    out.insert(out.end(), rest, rest + restSize);
    return out;
}

// --- movie bytes to JSON ----------------------------------------------------

// The bits after a stage rectangle of `size` bytes that fill its last byte.
int StagePad(const uint8_t* stage, size_t size) {
    const int bits = int(size * 8) - (5 + 4 * (stage[0] >> 3));
    return stage[size - 1] & ((1 << bits) - 1);
}

uint32_t U32At(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }


// Sprites nest no deeper in the document: deeper ones show as bytes, so that
// neither direction recurses without bound.
constexpr int kMaxSpriteLevel = 64;

// The tags in [pos, end): to the end for the movie, to its END for a sprite
// (level above 0). What cannot be a tag header is given back as "after".
// `take`, where given, gets each tag as it is made instead of the list:
// a large movie's tags are written out one at a time, never all held.
json TagsJson(const uint8_t* p, size_t pos, size_t end, int level, json& holder,
              const std::function<void(const json&)>* take = nullptr) {
    json tags = json::array();
    while (end - pos >= 2) {
        uint32_t code = uint32_t(p[pos]) | uint32_t(p[pos + 1]) << 8;
        uint16_t id = uint16_t(code >> 6);
        uint32_t length = code & 63;
        size_t at = pos + 2;
        bool longForm = length == 63;
        if (longForm) {
            if (end - at < 4) break;
            length = U32At(p + at);
            at += 4;
        }
        json t;
        t["id"] = id;
        if (const char* name = swf_TagIdKnownName(id)) t["name"] = name;
        t["length"] = length;
        if (longForm && length < 63) t["longHeader"] = true;
        size_t available = std::min<size_t>(length, end - at);
        if (available < length) t["cut"] = true;
        const uint8_t* data = p + at;
        if (id == ST_DEFINESPRITE && available == length && length >= 4 && level < kMaxSpriteLevel) {
            t["sprite"] = uint32_t(data[0] | data[1] << 8);
            t["frameCount"] = uint32_t(data[2] | data[3] << 8);
            t["tags"] = TagsJson(p, at + 4, at + length, level + 1, t);
        } else {
            try {
                size_t fieldsEnd = 0;
                json f = ParseFields(id, data, available, fieldsEnd);
                for (auto& [key, value] : f.items()) t[key] = std::move(value);
            } catch (Overrun&) {
            }
            t["data"] = Base64(data, available);
        }
        if (take) (*take)(t);
        else tags.push_back(std::move(t));
        pos = at + available;
        if (level && id == ST_END) break;
    }
    if (pos < end) holder["after"] = Base64(p + pos, end - pos);
    return tags;
}

// Z_STREAM_END for a whole stream, Z_BUF_ERROR for one cut short, or zlib's
// error.
int Inflate(const uint8_t* p, size_t n, size_t expected, Bytes& out, size_t& used) {
    out.resize(std::max<size_t>(expected, 1024));
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return Z_MEM_ERROR;
    zs.next_in = const_cast<uint8_t*>(p);
    zs.avail_in = uInt(n);
    int status = Z_OK;
    while (status == Z_OK) {
        if (zs.total_out == out.size()) out.resize(out.size() * 2);
        zs.next_out = out.data() + zs.total_out;
        zs.avail_out = uInt(out.size() - zs.total_out);
        status = inflate(&zs, Z_NO_FLUSH);
        if (status == Z_BUF_ERROR && zs.avail_in == 0) break;
    }
    out.resize(zs.total_out);
    used = zs.total_in;
    inflateEnd(&zs);
    return status;
}

Bytes Deflate(const uint8_t* p, size_t n, int level) {
    uLongf size = compressBound(uLong(n));
    Bytes out(size);
    if (compress2(out.data(), &size, p, uLong(n), level) != Z_OK) throw Refusal("zlib could not compress the movie");
    out.resize(size);
    return out;
}

// --- LZMA (the body of a ZWS movie after its 12-byte header) ---------------------

// What a ZWS header and its stream hold apart from the decoded body.
struct LzmaForm {
    int preset = -1;             // the preset that gives the stream back, else -1
    Bytes props;                 // its 5 property bytes, when it is given back
    size_t used = 0;             // the stream's bytes (properties included) then
};

constexpr size_t kLzmaHeader = 12, kLzmaProps = 5;
// The dictionary of liblzma's default preset: no stream is rebuilt with a
// larger one than this or the movie itself, whatever it states (the
// encoder's memory grows with it).
constexpr uint32_t kLzmaDictionaryBound = 8u << 20;
// What one byte of LZMA data may decode to at most here: far beyond any
// movie's ratio, and it keeps a small damaged file from asking for gigabytes.
constexpr size_t kLzmaRatioBound = 4096;

// Decoded through the library's reader; false when the stream fails, or
// decodes to far more than the header states or any movie's ratio allows.
bool LzmaDecode(const uint8_t* p, size_t n, uint32_t stated, Bytes& out) {
    const size_t expected = stated > 8 ? stated - 8 : 0;
    const size_t cap = std::min(expected, n * kLzmaRatioBound) + (64u << 10);
    Reader mem, lzma;
    reader_init_mem(&mem, p, int(std::min<size_t>(n, INT32_MAX)));
    reader_init_lzma(&lzma, &mem, uint32_t(std::min<size_t>(cap, UINT32_MAX)));
    out.resize(std::min<size_t>(expected, n * 64 + 1024) + 1024);
    size_t have = 0;
    int got = 1;
    while (got > 0 && have <= cap) {
        if (have == out.size()) out.resize(std::min(out.size() * 2, cap + 1));
        got = lzma.read(&lzma, out.data() + have, int(std::min<size_t>(out.size() - have, 1u << 20)));
        if (got > 0) have += size_t(got);
    }
    lzma.dispose(&lzma);
    mem.dispose(&mem);
    out.resize(have);
    return got == 0 && have <= cap;
}

#ifdef TAGWRIGHT_HAVE_LZMA

// The encoder of a preset with the lc, lp, pb and dictionary of the property
// bytes (none: those the library's writer takes for a body of `size`).
bool LzmaOptions(int preset, const Bytes& props, size_t size, lzma_options_lzma& options) {
    if (lzma_lzma_preset(&options, uint32_t(preset))) return false;
    if (props.empty()) {
        uint32_t dictionary = uint32_t(std::max<size_t>(std::min<size_t>(size, options.dict_size), LZMA_DICT_SIZE_MIN));
        options.dict_size = std::min(options.dict_size, dictionary);
        return true;
    }
    lzma_filter filter{LZMA_FILTER_LZMA1, nullptr};
    if (lzma_properties_decode(&filter, nullptr, props.data(), props.size()) != LZMA_OK) return false;
    auto* stated = static_cast<lzma_options_lzma*>(filter.options);
    options.lc = stated->lc, options.lp = stated->lp, options.pb = stated->pb;
    options.dict_size = stated->dict_size;
    free(stated);  // liblzma's, from malloc
    return options.dict_size <= std::max<size_t>(kLzmaDictionaryBound, size);
}

// Encodes `body` as a ZWS stream (property bytes first), handing the output
// on in pieces; `take` returning false stops it. False when the options do
// not encode.
template <typename Take>
bool LzmaEncode(const Bytes& body, const lzma_options_lzma& options, Take take) {
    lzma_filter chain[2] = {{LZMA_FILTER_LZMA1, const_cast<lzma_options_lzma*>(&options)}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint8_t props[kLzmaProps];
    if (lzma_properties_encode(chain, props) != LZMA_OK) return false;
    lzma_stream zs = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&zs, chain) != LZMA_OK) return false;
    bool ok = take(props, kLzmaProps);
    std::vector<uint8_t> buffer(1 << 16);
    zs.next_in = body.data();
    zs.avail_in = body.size();
    lzma_ret ret = LZMA_OK;
    while (ok && ret == LZMA_OK) {
        zs.next_out = buffer.data();
        zs.avail_out = buffer.size();
        ret = lzma_code(&zs, LZMA_FINISH);
        if (ret != LZMA_OK && ret != LZMA_STREAM_END) break;
        ok = take(buffer.data(), buffer.size() - zs.avail_out);
    }
    lzma_end(&zs);
    return ok && ret == LZMA_STREAM_END;
}

// The preset that rebuilds the stored stream from the decoded body, tried
// the library writer's first; a wrong guess stops at its first differing
// byte, so the search costs little more than the one that matches.
LzmaForm LzmaReproduce(const uint8_t* stored, size_t n, const Bytes& body) {
    LzmaForm form;
    if (n < kLzmaProps) return form;
    Bytes props(stored, stored + kLzmaProps);
    for (int preset : {6, 9, 0, 1, 2, 3, 4, 5, 7, 8}) {
        lzma_options_lzma options;
        if (!LzmaOptions(preset, props, body.size(), options)) return form;
        size_t at = 0;
        bool same = LzmaEncode(body, options, [&](const uint8_t* p, size_t k) {
            if (k > n - at || memcmp(p, stored + at, k) != 0) return false;
            at += k;
            return true;
        });
        if (same) {
            form.preset = preset, form.props = std::move(props), form.used = at;
            return form;
        }
    }
    return form;
}

Bytes LzmaPack(const Bytes& body, int preset, const Bytes& props) {
    lzma_options_lzma options;
    if (!LzmaOptions(preset, props, body.size(), options)) throw Refusal("\"lzmaProperties\" are no LZMA settings this program encodes with");
    Bytes out;
    if (!LzmaEncode(body, options, [&out](const uint8_t* p, size_t k) {
            out.insert(out.end(), p, p + k);
            return true;
        }))
        throw Refusal("liblzma could not compress the movie");
    return out;
}

#else  // without liblzma: read through the library (which then refuses), never written

LzmaForm LzmaReproduce(const uint8_t*, size_t, const Bytes&) { return {}; }
Bytes LzmaPack(const Bytes&, int, const Bytes&) { throw Refusal("this build writes no LZMA movies"); }

#endif

}  // namespace

bool MovieBytesToJson(const std::vector<uint8_t>& file, std::string& text, std::string& error) {
    if (file.size() < 8 || file[1] != 'W' || file[2] != 'S' || (file[0] != 'F' && file[0] != 'C' && file[0] != 'Z')) {
        error = "is not a SWF movie";
        return false;
    }
    if (file[0] == 'Z' && !swf_HasLzma()) {
        error = "is compressed with LZMA, which this build does not read";
        return false;
    }
    json header;
    header["signature"] = std::string(file.begin(), file.begin() + 3);
    header["version"] = file[3];
    header["fileLength"] = U32At(file.data() + 4);
    Bytes inflated;
    const uint8_t* body = file.data() + 8;
    size_t bodySize = file.size() - 8;
    if (file[0] == 'C') {
        size_t used = 0;
        uint32_t stated = U32At(file.data() + 4);
        // The stated length sizes the buffer, up to what zlib can inflate to.
        size_t bound = bodySize * 1032 + 64;
        int status = Inflate(body, bodySize, stated > 8 ? std::min<size_t>(stated - 8, bound) : 0, inflated, used);
        if (status != Z_STREAM_END) {
            error = status == Z_BUF_ERROR ? "is truncated" : "is damaged";
            return false;
        }
        // The level that gives the stored stream back, tried the library's
        // writer's level (9) first, then zlib's default; without one a
        // rebuilt stream differs.
        for (int level : {9, 6, 1, 2, 3, 4, 5, 7, 8}) {
            Bytes again = Deflate(inflated.data(), inflated.size(), level);
            if (again.size() == used && memcmp(again.data(), body, used) == 0) {
                header["zlibLevel"] = level;
                break;
            }
        }
        if (used < bodySize) header["afterCompressed"] = Base64(body + used, bodySize - used);
        body = inflated.data();
        bodySize = inflated.size();
    } else if (file[0] == 'Z') {
        if (bodySize < kLzmaHeader - 8 + kLzmaProps) {
            error = "is truncated";
            return false;
        }
        const uint8_t* stream = file.data() + kLzmaHeader;
        const size_t streamSize = file.size() - kLzmaHeader;
        if (!LzmaDecode(stream, streamSize, U32At(file.data() + 4), inflated)) {
            error = "is damaged";
            return false;
        }
        // The stream given back exactly where a preset rebuilds it; else
        // only what it decodes to, and the document says so.
        LzmaForm form = LzmaReproduce(stream, streamSize, inflated);
        size_t used = form.preset >= 0 ? form.used : streamSize;
        if (form.preset >= 0) {
            header["lzmaPreset"] = form.preset;
            header["lzmaProperties"] = Base64(form.props.data(), form.props.size());
        } else {
            header["lzmaNotReproduced"] = true;
        }
        // A rebuilt stream states its own length.
        if (form.preset >= 0 && U32At(file.data() + 8) != used - kLzmaProps)
            header["lzmaLength"] = U32At(file.data() + 8);
        if (used < streamSize) header["afterCompressed"] = Base64(stream + used, streamSize - used);
        body = inflated.data();
        bodySize = inflated.size();
    }
    size_t pos = 0;
    try {
        BitCursor c(body, bodySize);
        header["stage"] = RectJson(c);
        pos = c.Position();
        header["stageBytes"] = Base64(body, pos);
        if (int pad = StagePad(body, pos)) header["stagePad"] = pad;
        if (bodySize - pos < 4) throw Overrun{};
    } catch (Overrun&) {
        error = "is not a SWF movie (its header is cut short)";
        return false;
    }
    uint16_t rate = uint16_t(body[pos] | body[pos + 1] << 8);
    header["frameRate"] = rate / 256.0;
    header["frameCount"] = uint32_t(body[pos + 2] | body[pos + 3] << 8);
    if (U32At(file.data() + 4) != (file[0] != 'F' ? bodySize + 8 : file.size())) header["keepFileLength"] = true;
    json rest = json::object();
    // One tag a line: compact enough for large movies, and easy to read,
    // grep and edit.
    text = "{\"header\": " + header.dump() + ",\n\"tags\": [";
    bool first = true;
    const std::function<void(const json&)> take = [&](const json& t) {
        text += first ? "\n" : ",\n";
        text += t.dump();
        first = false;
    };
    TagsJson(body, pos + 4, bodySize, 0, rest, &take);
    text += "\n]";
    if (rest.contains("after")) text += ",\n\"after\": " + rest["after"].dump();
    text += "}\n";
    return true;
}

// --- JSON to movie bytes ----------------------------------------------------

namespace {

Bytes DataOf(const json& t, const char* key) {
    Bytes b;
    auto it = t.find(key);
    if (it == t.end()) return b;
    if (!it->is_string() || !FromBase64(it->get_ref<const std::string&>(), b))
        throw Refusal(std::string("\"") + key + "\" is not base64");
    return b;
}

// The "data" strings of a document, lifted out of its text before it is
// parsed: they are most of a large movie's text, and the parser copies a
// string a character at a time. Each becomes "#<n>", its place here. Every
// "data" string is lifted, so no "#<n>" in the parsed document is its
// author's.
struct Lifted {
    struct Span {
        size_t from, size;
        bool escaped;  // holds a backslash: unescaped by the parser when used
    };
    const std::string* text = nullptr;
    std::vector<Span> spans;
};

// The text with its "data" strings lifted into `lifted`.
std::string LiftData(const std::string& text, Lifted& lifted) {
    lifted.text = &text;
    std::string out;
    const char* p = text.data();
    const size_t n = text.size();
    size_t copied = 0, pos = 0, dataValue = SIZE_MAX;
    auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    while (pos < n) {
        const char* quote = static_cast<const char*>(memchr(p + pos, '"', n - pos));
        if (!quote) break;
        const size_t start = size_t(quote - p);
        size_t end = start;
        for (;;) {
            const char* next = static_cast<const char*>(memchr(p + end + 1, '"', n - end - 1));
            if (!next) break;
            end = size_t(next - p);
            size_t slashes = 0;
            while (p[end - 1 - slashes] == '\\') slashes++;
            if (slashes % 2 == 0) break;
        }
        if (end == start) break;  // never closed: the parser says so
        pos = end + 1;
        if (start == dataValue) {
            const size_t size = end - start - 1;
            const bool escaped = memchr(p + start + 1, '\\', size) != nullptr;
            out.append(p + copied, start - copied);
            out += "\"#" + std::to_string(lifted.spans.size()) + '"';
            lifted.spans.push_back({start + 1, size, escaped});
            copied = end + 1;
            continue;
        }
        size_t after = end + 1;
        while (after < n && space(p[after])) after++;
        if (after < n && p[after] == ':' && end - start == 5 && memcmp(p + start + 1, "data", 4) == 0) {
            after++;
            while (after < n && space(p[after])) after++;
            dataValue = after;
        }
    }
    out.append(p + copied, n - copied);
    return out;
}

// A tag's "data" bytes, lifted or not.
Bytes TagData(const json& t, const Lifted& lifted) {
    Bytes b;
    auto it = t.find("data");
    if (it == t.end()) return b;
    bool ok = it->is_string();
    if (ok) {
        const std::string& v = it->get_ref<const std::string&>();
        size_t index = SIZE_MAX;
        if (v.size() > 1 && v[0] == '#' && lifted.text) index = std::strtoull(v.c_str() + 1, nullptr, 10);
        if (index < lifted.spans.size()) {
            const Lifted::Span& span = lifted.spans[index];
            if (span.escaped) {
                json unescaped = json::parse(lifted.text->substr(span.from - 1, span.size + 2));
                ok = FromBase64(unescaped.get_ref<const std::string&>(), b);
            } else {
                ok = FromBase64(lifted.text->data() + span.from, span.size, b);
            }
        } else {
            ok = FromBase64(v, b);
        }
    }
    if (!ok) throw Refusal("\"data\" is not base64");
    return b;
}

void PutTagHeader(Bytes& out, uint16_t id, uint32_t length, bool longForm) {
    if (length >= 63 || longForm) {
        PutU16(out, uint32_t(id) << 6 | 63);
        PutU16(out, length & 0xffff);
        PutU16(out, length >> 16);
    } else {
        PutU16(out, uint32_t(id) << 6 | length);
    }
}

void PutTags(Bytes& out, const json& tags, int level, const Lifted& lifted);

void PutTag(Bytes& out, const json& t, int level, const Lifted& lifted) {
    if (!t.is_object()) throw Refusal("it is not an object");
    int32_t id = Int(t, "id", -1);
    if (id < 0 || id > 1023) throw Refusal("\"id\" is missing or not 0..1023");
    bool longForm = t.value("longHeader", false);
    if (id == ST_DEFINESPRITE && t.contains("tags")) {
        if (level >= kMaxSpriteLevel) throw Refusal("sprites nest deeper than " + std::to_string(kMaxSpriteLevel));
        Bytes content;
        PutU16(content, U16Field(t, "sprite"));
        PutU16(content, U16Field(t, "frameCount"));
        PutTags(content, t["tags"], level + 1, lifted);
        Bytes after = DataOf(t, "after");
        content.insert(content.end(), after.begin(), after.end());
        PutTagHeader(out, uint16_t(id), uint32_t(content.size()), longForm);
        out.insert(out.end(), content.begin(), content.end());
        return;
    }
    Bytes data;
    bool hasData = t.contains("data");
    if (hasData) data = TagData(t, lifted);
    const auto& names = FieldNames(uint16_t(id));
    bool hasFields = false;
    for (const char* key : names) hasFields = hasFields || t.contains(key);
    if (hasFields || !hasData) {
        size_t fieldsEnd = 0;
        json stored;
        bool parsed = false;
        if (hasData) {
            try {
                stored = ParseFields(uint16_t(id), data.data(), data.size(), fieldsEnd);
                LeadingOnly(uint16_t(id), t, data.data(), data.size(), stored, fieldsEnd);
                parsed = true;
            } catch (Overrun&) {
            }
        }
        bool edited = !parsed;
        for (const char* key : names) {
            if (!parsed) break;
            bool a = t.contains(key), b = stored.contains(key);
            if (a != b || (a && !Same(t[key], stored[key]))) edited = true;
        }
        if (edited && !names.empty()) {
            data = parsed ? BuildFields(uint16_t(id), t, data.data() + fieldsEnd, data.size() - fieldsEnd)
                          : BuildFields(uint16_t(id), t, nullptr, 0);
        }
    }
    // A cut tag keeps the length it states; the bytes it lacks stay lacking.
    uint32_t length = uint32_t(data.size());
    if (t.value("cut", false)) {
        int64_t stated = t.contains("length") && t["length"].is_number_integer() ? t["length"].get<int64_t>() : -1;
        if (stated < int64_t(data.size()) || stated > INT64_C(0xffffffff))
            throw Refusal("a cut tag's \"length\" is not above its bytes");
        length = uint32_t(stated);
    }
    PutTagHeader(out, uint16_t(id), length, longForm);
    out.insert(out.end(), data.begin(), data.end());
}

// A fault names the tag by its place: "tag 3: tag 0: ..." inside a sprite.
void PutTags(Bytes& out, const json& tags, int level, const Lifted& lifted) {
    if (!tags.is_array()) throw Refusal("\"tags\" is not a list");
    for (size_t i = 0; i < tags.size(); i++) {
        try {
            PutTag(out, tags[i], level, lifted);
        } catch (Refusal& r) {
            throw Refusal("tag " + std::to_string(i) + ": " + r.what());
        }
    }
}

// The file's bytes around a body of tags: header fields as given, the stage
// rectangle as stored unless its values were edited, the file length
// computed unless the document keeps it.
Bytes HeaderAround(const json& header, Bytes tags) {
    std::string signature = Text(header, "signature");
    if (signature != "FWS" && signature != "CWS" && signature != "ZWS")
        throw Refusal("\"signature\" is not \"FWS\", \"CWS\" or \"ZWS\"");
    int32_t version = Int(header, "version", -1);
    if (version < 0 || version > 255) throw Refusal("\"version\" is missing or not 0..255");
    Bytes body;
    // The stage rectangle as stored unless its values were edited.
    Bytes stageBytes = DataOf(header, "stageBytes");
    const json& stage = Object(header, "stage");
    const int32_t pad = Ranged(header, "stagePad", 0, 127);
    bool keepStage = false;
    if (!stageBytes.empty()) {
        try {
            BitCursor c(stageBytes.data(), stageBytes.size());
            keepStage = Same(RectJson(c), stage) && c.Position() == stageBytes.size() &&
                        StagePad(stageBytes.data(), stageBytes.size()) == pad;
        } catch (Overrun&) {
        }
    }
    try {
        if (keepStage) body = stageBytes;
        else PutRect(body, stage);
    } catch (Refusal& r) {
        throw Refusal(std::string("stage: ") + r.what());
    }
    // A rebuilt rectangle takes the pad bits where they fit its last byte.
    if (!keepStage && pad) {
        const int bits = int(body.size() * 8) - (5 + 4 * (body[0] >> 3));
        if (pad >> bits) throw Refusal("\"stagePad\" does not fit the " + std::to_string(bits) + " bits after the stage");
        body.back() |= uint8_t(pad);
    }
    auto rateField = header.find("frameRate");
    if (rateField == header.end() || !rateField->is_number() || rateField->get<double>() < 0 ||
        rateField->get<double>() >= 256)
        throw Refusal("\"frameRate\" is missing or not a number below 256");
    PutU16(body, uint32_t(rateField->get<double>() * 256 + 0.5));
    PutU16(body, U16Field(header, "frameCount"));
    body.insert(body.end(), tags.begin(), tags.end());
    Bytes file;
    uint64_t total = body.size() + 8;
    if (header.value("keepFileLength", false)) {
        int64_t stated = header.contains("fileLength") && header["fileLength"].is_number_integer()
                             ? header["fileLength"].get<int64_t>()
                             : -1;
        if (stated < 0 || stated > INT64_C(0xffffffff)) throw Refusal("\"fileLength\" is not 0..4294967295");
        total = uint64_t(stated);
    } else if (total > 0xffffffffu) {
        throw Refusal("the movie would be longer than 4 GB");
    }
    file.assign(signature.begin(), signature.end());
    file.push_back(uint8_t(version));
    for (int i = 0; i < 4; i++) file.push_back(uint8_t(total >> (8 * i)));
    if (signature == "CWS") {
        int32_t level = Int(header, "zlibLevel", 6);
        if (level < 0 || level > 9) throw Refusal("\"zlibLevel\" is not 0..9");
        Bytes packed = Deflate(body.data(), body.size(), level);
        file.insert(file.end(), packed.begin(), packed.end());
        Bytes tail = DataOf(header, "afterCompressed");
        file.insert(file.end(), tail.begin(), tail.end());
    } else if (signature == "ZWS") {
        // Without a preset and its properties, the library writer's settings.
        Bytes props = DataOf(header, "lzmaProperties");
        if (!props.empty() && props.size() != kLzmaProps) throw Refusal("\"lzmaProperties\" are not 5 bytes");
        int32_t preset = Int(header, "lzmaPreset", 6);
        if (preset < 0 || preset > 9) throw Refusal("\"lzmaPreset\" is not 0..9");
        Bytes packed = LzmaPack(body, preset, props);
        uint32_t length = uint32_t(packed.size() - kLzmaProps);
        if (header.contains("lzmaLength")) {
            int64_t stated = header["lzmaLength"].is_number_integer() ? header["lzmaLength"].get<int64_t>() : -1;
            if (stated < 0 || stated > INT64_C(0xffffffff)) throw Refusal("\"lzmaLength\" is not 0..4294967295");
            length = uint32_t(stated);
        }
        for (int i = 0; i < 4; i++) file.push_back(uint8_t(length >> (8 * i)));
        file.insert(file.end(), packed.begin(), packed.end());
        Bytes tail = DataOf(header, "afterCompressed");
        file.insert(file.end(), tail.begin(), tail.end());
    } else {
        file.insert(file.end(), body.begin(), body.end());
    }
    return file;
}

}  // namespace

bool JsonToMovieBytes(const std::string& text, std::vector<uint8_t>& file, std::string& error) {
    json movie;
    Lifted lifted;
    try {
        movie = json::parse(LiftData(text, lifted));
    } catch (json::exception&) {
        // A syntax error, or a number too large for any value (out_of_range),
        // said with its place in the text as given.
        try {
            movie = json::parse(text);
        } catch (json::exception& e) {
            error = std::string("is not JSON: ") + e.what();
            return false;
        }
        lifted = Lifted{};
    }
    try {
        if (!movie.is_object()) throw Refusal("the document is not an object");
        if (!movie.contains("header")) throw Refusal("\"header\" is missing");
        const json& header = Object(movie, "header");
        if (!movie.contains("tags")) throw Refusal("\"tags\" is missing");
        Bytes tags;
        tags.reserve(text.size() / 4 * 3);
        try {
            PutTags(tags, movie["tags"], 0, lifted);
        } catch (Refusal& r) {
            throw Refusal(std::string("tags: ") + r.what());
        }
        Bytes after = DataOf(movie, "after");
        tags.insert(tags.end(), after.begin(), after.end());
        try {
            file = HeaderAround(header, std::move(tags));
        } catch (Refusal& r) {
            throw Refusal(std::string("header: ") + r.what());
        }
    } catch (Refusal& r) {
        error = r.what();
        return false;
    } catch (json::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}
