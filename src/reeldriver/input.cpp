#include "reeldriver/input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <tagwright/mem.h>

#include <tagwright/movie_read.h>
#include <tagwright/result.h>

#include "reeldriver/stdinfile.h"

namespace {

const char kShortRead[] = "tagwright: Warning: Short read";

[[noreturn]] void Fail(const char* program, const char* format, const char* name) {
    fprintf(stderr, "%s: ", program);
    fprintf(stderr, format, name);
    exit(1);
}

}  // namespace

uint64_t ReelLoadMovie(const char* program, const char* name, Movie* movie) {
    const char* path = ReelInputPath(program, name);
    name = ReelInputShownName(name);
    int fd = open(path, O_RDONLY);
    if (fd < 0) Fail(program, "Couldn't open %s\n", name);
    // The reader's messages are held back, so that a cut last tag, which
    // the reader cannot name the file of, is reported with its name.
    FILE* held = tmpfile();
    if (held) swf_SetThreadMessages(held, nullptr);
    int read = swf_ReadMovie(fd, movie);
    close(fd);
    const Tag* last = movie->firstTag;
    while (last && last->next) last = last->next;
    const bool cut = last && (last->form & SWF_TAGFORM_TAIL) && (last->form & SWF_TAGFORM_SUPPLIED);
    const uint64_t reached = read < 0 ? 0 : uint64_t(read) + (movie->compressed ? 8 : 0);
    const bool named = cut && read >= 0 && reached >= movie->fileSize;
    if (held) {
        swf_SetThreadMessages(nullptr, nullptr);
        rewind(held);
        char line[1100];
        while (fgets(line, sizeof line, held))
            if (!named || strncmp(line, kShortRead, sizeof kShortRead - 1) != 0) fputs(line, stderr);
        fclose(held);
    }
    if (named)
        fprintf(stderr, "%s: warning: %s ends with %u %s that form%s no whole tag; kept as %s\n", program, name,
                last->length, last->length == 1 ? "byte" : "bytes", last->length == 1 ? "s" : "",
                last->length == 1 ? "it is" : "they are");
    // The reader has printed zlib's or liblzma's own words already; this
    // names the file.
    if (read == SWF_EZLIB || read == SWF_ELZMA) Fail(program, "%s is damaged\n", name);
    if (read == SWF_EUNSUPPORTED) Fail(program, "%s is LZMA-compressed, which this build cannot read\n", name);
    if (read < 0) Fail(program, "%s is not a SWF movie\n", name);
    // The reader's position counts the bytes after the file header for a
    // compressed movie (which states the length as if uncompressed, with an
    // 8-byte header), the whole file for a plain one.
    if (reached < movie->fileSize) {
        swf_FreeTags(movie);
        Fail(program, "%s is truncated\n", name);
    }
    return reached;
}
