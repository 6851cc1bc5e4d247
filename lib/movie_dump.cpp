/*
 * Prints a movie's header, a matrix, a tag's bytes or the tag list as plain text; with no stream
 * given the output goes to the message stream, and a null object prints nothing.
 */
#include <tagwright/movie_dump.h>

#include <cstdio>

#include <tagwright/mem.h>

namespace {

FILE* Out(FILE* f) { return f ? f : swf_MessageStream(); }

}  // namespace

void swf_DumpHeader(FILE* out, const Movie* movie) {
    if (!movie) return;
    out = Out(out);
    const Rect& r = movie->movieSize;
    std::fprintf(out, "File size\t%u\n", unsigned(movie->fileSize));
    // Sizes are stored in twentieths of a pixel: a width of 11000 prints as 550.
    std::fprintf(out, "Movie width\t%u\n", unsigned((r.xmax - r.xmin) / 20));
    std::fprintf(out, "Movie height\t%u\n", unsigned((r.ymax - r.ymin) / 20));
    // The rate is fixed point with 8 fraction bits, printed as two plain numbers: 0x0C80 gives
    // 12.128, the second part counting 256ths.
    std::fprintf(out, "Frame rate\t%u.%u\n", unsigned(movie->frameRate >> 8), unsigned(movie->frameRate & 255));
    std::fprintf(out, "Frame count\t%u\n", unsigned(movie->frameCount));
}

void swf_DumpMatrix(FILE* out, const Matrix* m) {
    if (!m) return;
    out = Out(out);
    std::fprintf(out, "[%08x][%08x]\n", unsigned(m->sx), unsigned(m->r1));
    std::fprintf(out, "[%08x][%08x]\n", unsigned(m->r0), unsigned(m->sy));
    std::fprintf(out, " %08x, %08x\n", unsigned(m->tx), unsigned(m->ty));
}

void swf_DumpTag(FILE* out, const Tag* t) {
    if (!t) return;
    out = Out(out);
    for (uint32_t i = 0; i < t->length; i++) {
        // The break comes before each group of 16 bytes, so the dump starts on a new line.
        if (i % 16 == 0) std::fputc('\n', out);
        std::fprintf(out, "%02x ", t->data[i]);
    }
    std::fputc('\n', out);
}

void swf_DumpTags(FILE* out, const Movie* movie) {
    if (!movie) return;
    // The whole listing goes to the one stream, so that a caller who
    // redirects it gets the tag lines together with their markers.
    out = Out(out);
    std::fputs("vvvvvvvvvvvvvvvvvvvvv\n", out);
    for (const Tag* t = movie->firstTag; t; t = t->next) {
        const char* name = swf_TagGetName(t);
        if (name) std::fprintf(out, "%8d %s\n", int(t->length), name);
        else std::fprintf(out, "%8d UNKNOWN(%d)\n", int(t->length), t->id);
    }
    std::fputs("^^^^^^^^^^^^^^^^^^^^^\n", out);
}
