// Outlines in the tests: a record that releases itself, and its segments as
// text lines to compare whole lists at once.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <tagwright/modules/shapeparse.h>

namespace outlinetest {

struct OutlineBox : ShapeOutline {
    OutlineBox() : ShapeOutline{} {}
    ~OutlineBox() { swf_OutlineRelease(this); }
    OutlineBox(const OutlineBox&) = delete;
    OutlineBox& operator=(const OutlineBox&) = delete;
};

// "<kind> x y cx cy fill0 fill1 line" per segment (kind 0 move, 1 line,
// 2 curve), the independent parser script's format.
inline std::vector<std::string> Lines(const OutlineSegment* g) {
    std::vector<std::string> out;
    for (; g; g = g->next) {
        std::ostringstream s;
        s << g->kind << ' ' << g->x << ' ' << g->y << ' ' << g->cx << ' ' << g->cy << ' ' << g->fill0 << ' '
          << g->fill1 << ' ' << g->line;
        out.push_back(s.str());
    }
    return out;
}

}  // namespace outlinetest
