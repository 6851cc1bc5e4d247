// What the JSON form's tag kinds share: the faults, the cursor that reads a
// tag's bytes (the library's bit reader over a read-only tag, bounded so
// that a field that does not fit throws instead of reading zeros), and the
// readers and writers of the common records. Internal to scanreel_json.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <tagwright/movie.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>

namespace jsonform {

// Keys in the order written: the header first, a tag's id, name and length
// before its fields.
using json = nlohmann::ordered_json;
using Bytes = std::vector<uint8_t>;

// A fault in the JSON text or in what it describes; the message names it.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A field that does not parse from a tag's bytes: the tag then shows only
// its bytes (or the fields before the one that failed, where its kind says).
struct Overrun {};

// JSON texts are UTF-8; a name in other bytes stays in its tag's bytes.
bool Utf8(const uint8_t* p, size_t n);

// Reads fields from bytes it does not own; each read checks what is left
// first, so the library's reader never runs past the end.
class BitCursor {
  public:
    BitCursor(const uint8_t* p, size_t n, size_t pos = 0) {
        tag_.data = const_cast<uint8_t*>(p);  // only read
        tag_.length = tag_.capacity = uint32_t(n);
        tag_.position = uint32_t(pos);
    }
    uint32_t Bits(int count) {
        if (swf_TagBitsLeft(&tag_) < uint64_t(count)) throw Overrun{};
        return GetBits(&tag_, count);
    }
    int32_t SBits(int count) {
        if (swf_TagBitsLeft(&tag_) < uint64_t(count)) throw Overrun{};
        return GetSBits(&tag_, count);
    }
    void Align() { swf_TagFinishByte(&tag_); }
    uint8_t U8() {
        if (swf_TagBytesLeft(&tag_) < 1) throw Overrun{};
        return GetU8(&tag_);
    }
    uint16_t U16() {
        if (swf_TagBytesLeft(&tag_) < 2) throw Overrun{};
        return GetU16(&tag_);
    }
    // A zero-terminated UTF-8 text.
    std::string Text();
    // The next `count` bytes, from a byte boundary.
    const uint8_t* Take(size_t count) {
        Align();
        if (swf_TagBytesLeft(&tag_) < count) throw Overrun{};
        const uint8_t* at = tag_.data + tag_.position;
        tag_.position += uint32_t(count);
        return at;
    }
    size_t Position() {
        Align();
        return tag_.position;
    }

  private:
    Tag tag_{};
};

std::string Base64(const uint8_t* p, size_t n);
bool FromBase64(const std::string& s, Bytes& out);

json RectJson(BitCursor& c);
json MatrixJson(BitCursor& c);

// Equal values, objects whatever the order of their keys (an edited
// document may have them in any).
bool Same(const json& a, const json& b);

// A fault inside the n-th element of a list, named by it ("stop 1: ...").
template <typename F>
void Within(const char* what, size_t n, F f) {
    try {
        f();
    } catch (Refusal& r) {
        throw Refusal(std::string(what) + " " + std::to_string(n) + ": " + r.what());
    }
}

// A fault inside a field, named by it ("startRecords: ...").
template <typename F>
void Within(const char* what, F f) {
    try {
        f();
    } catch (Refusal& r) {
        throw Refusal(std::string(what) + ": " + r.what());
    }
}

// Field readers of a document: each refuses a value of the wrong type or
// range with the key's name.
int32_t Int(const json& j, const char* key, int32_t fallback);
// A value from 0 to `most`; `fallback` when absent.
int32_t Ranged(const json& j, const char* key, int32_t fallback, int32_t most);
uint16_t U16Field(const json& j, const char* key);
bool Bool(const json& j, const char* key);
const json& Object(const json& j, const char* key);
const json& List(const json& j, const char* key);
std::string Text(const json& j, const char* key);

// A scratch tag the library's encoders write into; its bytes are then taken.
struct Scratch {
    Tag tag{};
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { swf_ClearTag(&tag); }
    void Append(Bytes& out) { out.insert(out.end(), tag.data, tag.data + tag.length); }
};

Rect RectOf(const json& j);
Matrix MatrixOf(const json& j);
void PutU16(Bytes& out, uint32_t v);
void PutRect(Bytes& out, const json& j);
void PutMatrix(Bytes& out, const json& j);
void PutText(Bytes& out, const std::string& s);

// "#rrggbb", or "#rrggbbaa" with alpha.
std::string ColourText(const uint8_t* p, bool alpha = false);
std::string ReadColour(BitCursor& c, bool alpha);
void PutColour(Bytes& out, const std::string& s, bool alpha = false);

// --- shapes (json_shapes.cpp) ---

bool IsShape(uint16_t id);
extern const std::vector<const char*> kShapeFieldNames;
// The shape's fields into `f`; `end` where they end. Styles or records that
// do not parse leave only the character and bounds.
void ShapeFields(uint16_t id, const uint8_t* p, size_t n, json& f, size_t& end);
// The shape's bytes from its fields (those of ShapeFields).
void BuildShape(uint16_t id, const json& t, Bytes& out);

// DEFINEMORPHSHAPE and DEFINEMORPHSHAPE2, as the shapes above.
bool IsMorphShape(uint16_t id);
extern const std::vector<const char*> kMorphFieldNames;
void MorphFields(uint16_t id, const uint8_t* p, size_t n, json& f, size_t& end);
void BuildMorph(uint16_t id, const json& t, Bytes& out);

// A bare shape's records (a glyph): the two index widths, then records to
// the end record. Parsed as a list of records; written with minimal widths.
json BareShapeJson(BitCursor& c);
void PutBareShape(Bytes& out, const json& records);

// --- texts, edit texts and fonts (json_text.cpp) ---

// The field names of DEFINETEXT, DEFINETEXT2, DEFINEEDITTEXT, DEFINEFONT,
// DEFINEFONT2, DEFINEFONT3, DEFINEFONTINFO and DEFINEFONTINFO2; null for
// any other id.
const std::vector<const char*>* TextFieldNames(uint16_t id);
// The tag's fields into `f`, `end` where they end; what does not parse
// leaves the character (and bounds) only.
void TextFields(uint16_t id, const uint8_t* p, size_t n, json& f, size_t& end);
void BuildText(uint16_t id, const json& t, Bytes& out);

}  // namespace jsonform
