// One table of tag cases, each a tag as a movie of some version holds it and
// the exact bytes that stand for it in the file: header and data. The writer
// tests build each tag and compare what is written; a reader test reads the
// bytes and compares the tag.
//
// A DEFINESPRITE case is the folded form: the sprite id, the frame count and
// the content tags with their headers. Unfolded (the sprite's 4 bytes, then
// the content tags in the list) it is written as the same bytes, and a reader
// gives it back unfolded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tagcases {

using Bytes = std::vector<uint8_t>;

struct TagCase {
    std::string name;
    int version;
    uint16_t id;
    Bytes body;    // the tag's own data
    Bytes header;  // the header bytes the file holds before body

    Bytes Encoded() const {
        Bytes out = header;
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
};

inline Bytes Counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = uint8_t(i * 7 + 1);
    return b;
}

inline const std::vector<TagCase>& Cases() {
    static const std::vector<TagCase> cases = {
        {"END", 4, 0, {}, {0x00, 0x00}},
        {"SHOWFRAME", 4, 1, {}, {0x40, 0x00}},
        {"SETBACKGROUNDCOLOR", 4, 9, {0x10, 0x20, 0x30}, {0x43, 0x02}},
        {"generator tag", 6, 777, {'m', 't', 'k'}, {0x43, 0xC2}},
        {"62 bytes: short", 4, 26, Counting(62), {0xBE, 0x06}},
        {"63 bytes: long", 4, 26, Counting(63), {0xBF, 0x06, 63, 0, 0, 0}},
        {"300 bytes: long", 6, 21, Counting(300), {0x7F, 0x05, 0x2C, 0x01, 0, 0}},
        {"lossless, short length, long header", 4, 20, Counting(10), {0x3F, 0x05, 10, 0, 0, 0}},
        {"lossless with alpha, empty, long header", 6, 36, {}, {0x3F, 0x09, 0, 0, 0, 0}},
        {"sprite: id 1, one frame, SHOWFRAME, END", 6, 39,
         {0x01, 0x00, 0x01, 0x00, 0x40, 0x00, 0x00, 0x00}, {0xC8, 0x09}},
        {"sprite whose content makes it long", 6, 39,
         [] {
             Bytes b = {0x02, 0x00, 0x01, 0x00, 0xBC, 0x06};  // PLACEOBJECT2 of 60 bytes
             Bytes data = Counting(60);
             b.insert(b.end(), data.begin(), data.end());
             b.insert(b.end(), {0x40, 0x00, 0x00, 0x00});
             return b;
         }(),
         {0xFF, 0x09, 70, 0, 0, 0}},
    };
    return cases;
}

}  // namespace tagcases
