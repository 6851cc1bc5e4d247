#include "reeldriver/input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <tagwright/movie_read.h>
#include <tagwright/result.h>

#include "reeldriver/stdinfile.h"

namespace {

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
    int read = swf_ReadMovie(fd, movie);
    close(fd);
    // The reader has printed zlib's or liblzma's own words already; this
    // names the file.
    if (read == SWF_EZLIB || read == SWF_ELZMA) Fail(program, "%s is damaged\n", name);
    if (read == SWF_EUNSUPPORTED) Fail(program, "%s is LZMA-compressed, which this build cannot read\n", name);
    if (read < 0) Fail(program, "%s is not a SWF movie\n", name);
    // The reader's position counts the bytes after the file header for a
    // compressed movie (which states the length as if uncompressed, with an
    // 8-byte header), the whole file for a plain one.
    uint64_t reached = uint64_t(read) + (movie->compressed ? 8 : 0);
    if (reached < movie->fileSize) {
        swf_FreeTags(movie);
        Fail(program, "%s is truncated\n", name);
    }
    return reached;
}
