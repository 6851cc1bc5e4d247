// The forced stage size of -X and -Y, shared by all three programs.
#pragma once

#include <cstdlib>

// 0 leaves the size to the images (as without -X/-Y, and as a value that does
// not parse); a forced size is 1..65535 pixels, which keeps every twips value
// of the stage, the placements and the shapes well inside 32 bits.
constexpr int kReelMaxStageSize = 65535;

// The option value read as a decimal number the way atoi reads it (leading
// blanks, sign, digits, the rest ignored), but without atoi's undefined
// overflow: a number outside 0..kReelMaxStageSize gives -1.
inline int ReelStageSize(const char* value) {
    long v = strtol(value, nullptr, 10);
    return v < 0 || v > kReelMaxStageSize ? -1 : static_cast<int>(v);
}
