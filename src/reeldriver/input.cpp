#include "reeldriver/input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <tagwright/movie_read.h>

#include "reeldriver/stdinfile.h"

namespace {

// The program and movie being read, for the exit a failed inflate takes
// from inside the library.
const char* gProgram = nullptr;
const char* gLoading = nullptr;

void ReportDamagedInput() {
    if (gLoading) fprintf(stderr, "%s: %s is damaged\n", gProgram, gLoading);
}

[[noreturn]] void Fail(const char* program, const char* format, const char* name) {
    fprintf(stderr, "%s: ", program);
    fprintf(stderr, format, name);
    exit(1);
}

}  // namespace

uint64_t ReelLoadMovie(const char* program, const char* name, Movie* movie) {
    static bool registered = false;
    if (!registered) atexit(ReportDamagedInput);
    registered = true;
    const char* path = ReelInputPath(program, name);
    name = ReelInputShownName(name);
    int fd = open(path, O_RDONLY);
    if (fd < 0) Fail(program, "Couldn't open %s\n", name);
    gProgram = program;
    gLoading = name;
    int read = swf_ReadMovie(fd, movie);
    gLoading = nullptr;
    close(fd);
    if (read < 0) Fail(program, "%s is not a SWF movie\n", name);
    // The reader's position counts the bytes after the 8-byte file header
    // for a compressed movie, the whole file for a plain one.
    uint64_t reached = uint64_t(read) + (movie->compressed ? 8 : 0);
    if (reached < movie->fileSize) {
        swf_FreeTags(movie);
        Fail(program, "%s is truncated\n", name);
    }
    return reached;
}
