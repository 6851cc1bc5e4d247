// Stand-in until the video encoder is part of the program: -m is refused.
#include "video.h"

#include <cstdio>
#include <cstdlib>

namespace {
[[noreturn]] void NotBuilt() {
    fprintf(stderr, "video mode not built yet\n");
    exit(1);
}
}  // namespace

Tag* StartVideo(Tag*, int, int) { NotBuilt(); }

Tag* AddVideoFrame(Tag*, const char*, int, int) { NotBuilt(); }
