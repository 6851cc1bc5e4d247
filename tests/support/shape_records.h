// An independent reader of shape records for the tests: walks the bits of a
// shape body with the tag readers and gives back every record, so the
// builder's output is checked field by field instead of byte by byte.
#pragma once

#include <cstdint>
#include <vector>

#include <tagwright/tag.h>

namespace shapetest {

struct Record {
    enum Kind { kStyle, kLine, kCurve, kEnd } kind;
    uint32_t flags = 0;     // style change flags
    int moveBits = 0;       // width of the move fields
    int32_t x = 0, y = 0;   // move target
    uint32_t fill0 = 0, fill1 = 0, line = 0;
    int n = 0;              // edge field width
    char form = 0;          // straight edges: 'g' general, 'h' horizontal, 'v' vertical
    int32_t dx = 0, dy = 0;  // straight edge, or curve anchor
    int32_t cx = 0, cy = 0;  // curve control
};

// Reads records from the tag's read position up to and including the end
// record (or the end of the data).
inline std::vector<Record> ReadRecords(Tag* t, int fillBits, int lineBits) {
    std::vector<Record> out;
    while (t->position < t->length) {
        Record r{};
        if (GetBits(t, 1) == 0) {
            r.flags = GetBits(t, 5);
            if (r.flags == 0) {
                r.kind = Record::kEnd;
                out.push_back(r);
                break;
            }
            r.kind = Record::kStyle;
            if (r.flags & 0x01) {
                r.moveBits = static_cast<int>(GetBits(t, 5));
                r.x = GetSBits(t, r.moveBits);
                r.y = GetSBits(t, r.moveBits);
            }
            if (r.flags & 0x02) r.fill0 = GetBits(t, fillBits);
            if (r.flags & 0x04) r.fill1 = GetBits(t, fillBits);
            if (r.flags & 0x08) r.line = GetBits(t, lineBits);
        } else if (GetBits(t, 1) == 1) {
            r.kind = Record::kLine;
            r.n = static_cast<int>(GetBits(t, 4)) + 2;
            if (GetBits(t, 1)) {
                r.form = 'g';
                r.dx = GetSBits(t, r.n);
                r.dy = GetSBits(t, r.n);
            } else if (GetBits(t, 1)) {
                r.form = 'v';
                r.dy = GetSBits(t, r.n);
            } else {
                r.form = 'h';
                r.dx = GetSBits(t, r.n);
            }
        } else {
            r.kind = Record::kCurve;
            r.n = static_cast<int>(GetBits(t, 4)) + 2;
            r.cx = GetSBits(t, r.n);
            r.cy = GetSBits(t, r.n);
            r.dx = GetSBits(t, r.n);
            r.dy = GetSBits(t, r.n);
        }
        out.push_back(r);
    }
    return out;
}

}  // namespace shapetest
