// Flag bits of a shape style change record, shared by the shape writer and
// the shape parser.
#pragma once

#include <cstdint>

enum : uint32_t {
    SF_MOVETO = 0x01,
    SF_FILL0 = 0x02,
    SF_FILL1 = 0x04,
    SF_LINE = 0x08,
    SF_NEWSTYLES = 0x10,
};
