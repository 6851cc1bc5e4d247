// The output path of all three programs.
#include "reeldriver/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <tagwright/movie_write.h>
#include <tagwright/result.h>

#include "reeldriver/outfile.h"

namespace {

const char kStandardOutput[] = "(standard output)";

void ReportWriteFailure(const char* name) { fprintf(stderr, "Unable to write output file: %s\n", name); }

// Writes to the opened file (`name` for the messages), or to standard
// output when there is none, and puts the file in place; a failed file is
// abandoned (outfile.h: nothing half-written is left, no device removed).
int WriteTo(ReelOutFile* file, const char* name, Movie* movie, MovieStream* stream, const ReelOutput& output) {
    const int fd = file ? file->fd() : STDOUT_FILENO;
    int written;
    if (stream) written = swf_MovieStreamEnd(stream, fd);
    else if (output.lzma) written = swf_WriteMovieLzma(fd, movie);
    else written = output.version > 5 ? swf_WriteMovieCompressed(fd, movie) : swf_WriteMovie(fd, movie);
    bool failed = written < 0;
    if (file) {
        if (failed) file->Abandon();
        else failed = !file->Commit();
    }
    // Compressing failed: zlib's or liblzma's message is out, and the run
    // ends with it.
    if (written == SWF_EZLIB || written == SWF_ELZMA) exit(1);
    if (!failed) return 0;
    ReportWriteFailure(name ? name : kStandardOutput);
    return -1;
}

}  // namespace

const char* ReelOutputFileName(const char* outputName) {
    // "-o -" asks for standard output, terminal or not.
    if (outputName && outputName[0] == '-' && outputName[1] == '\0') return nullptr;
    if (outputName) return outputName;
    return isatty(STDOUT_FILENO) ? "output.swf" : nullptr;
}

void ReelRefuseInputAsOutput(const char* outputName, const std::vector<const char*>& inputs) {
    const char* name = ReelOutputFileName(outputName);
    struct stat out {};
    // An output that cannot be examined, such as a file not yet created, has no device and inode
    // to compare, so there is nothing to refuse.
    if (name ? stat(name, &out) != 0 : fstat(STDOUT_FILENO, &out) != 0) return;
    for (const char* input : inputs) {
        struct stat in {};
        if (stat(input, &in) != 0 || in.st_dev != out.st_dev || in.st_ino != out.st_ino) continue;
        fprintf(stderr, "Output file %s is one of the input files.\n", name ? name : kStandardOutput);
        exit(1);
    }
}

int ReelSaveMovie(Movie* movie, Tag* last, const ReelOutput& output) {
    return ReelSaveStreamedMovie(movie, last, nullptr, output);
}

int ReelSaveStreamedMovie(Movie* movie, Tag* last, MovieStream* stream, const ReelOutput& output) {
    // Traces went to the stdio buffer; the movie goes to the descriptor.
    fflush(stdout);
    swf_AddTag(last, ST_END);
    const char* name = ReelOutputFileName(output.name);
    ReelOutFile file;
    const bool opened = name && file.Open(name, output.mode, output.access == O_RDWR);
    if (name && !opened && !output.cgi) {
        ReportWriteFailure(name);
        if (stream) swf_MovieStreamCancel(stream);
        swf_FreeTags(movie);
        return -1;
    }
    int result = 0;
    if (output.cgi) {
        if (stream) swf_MovieStreamCancel(stream);
        if (WriteCGI(movie) < 0) {
            fprintf(stderr, "WriteCGI() failed.\n");
            result = -1;
        }
        if (opened) file.Commit();
        swf_FreeTags(movie);
        return result;
    }
    result = WriteTo(name ? &file : nullptr, name, movie, stream, output);
    swf_FreeTags(movie);
    return result;
}

int ReelWriteMovie(Movie* movie, const ReelOutput& output) {
    fflush(stdout);
    const char* name = ReelOutputFileName(output.name);
    ReelOutFile file;
    if (name && !file.Open(name, output.mode, output.access == O_RDWR)) {
        ReportWriteFailure(name);
        return -1;
    }
    return WriteTo(name ? &file : nullptr, name, movie, nullptr, output);
}

int ReelRefuseEmptyMovie(Movie* movie) {
    swf_FreeTags(movie);
    fprintf(stderr, "No input file could be converted, no movie written\n");
    return 1;
}
