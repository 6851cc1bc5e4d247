// The vector level the benchmarks run the encoder at, so that a machine with
// AVX-512 can also measure what machines with only AVX2 or SSE2 get.
// H263_LEVEL=0 (SSE2), 1 (AVX2) or 2 (AVX-512, the default: as far as the
// processor has it); a command-line level, where a benchmark takes one, wins.
#pragma once

#include <cstdlib>

#include "h.263/planes.h"
#include "h.263/transform.h"

namespace videobench {

// Sets both kinds of vector paths to what a processor of that level picks:
// the transforms' widths are 0/1/2 for SSE2/AVX2/AVX-512, while the plane
// code's levels are 0/1/2 for SSE2/SSSE3/AVX2, so an AVX2 machine gets plane
// level 2. Returns the level used.
inline int ApplyVectorLevel(const char* given = nullptr) {
    const char* text = given ? given : std::getenv("H263_LEVEL");
    int level = text && *text ? std::atoi(text) : 2;
    level = level < 0 ? 0 : level > 2 ? 2 : level;
    UseWideTransforms(level);
    UseVectorPlanes(level == 0 ? 0 : 2);
    return level;
}

}  // namespace videobench
