#include "reeldriver/stdinfile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void CannotRead(const char* program, int error) {
    fprintf(stderr, "%s: cannot read standard input: %s\n", program, strerror(error));
    exit(1);
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The path of standard input's copy, once it is read.
std::string stdinPath;

}  // namespace

bool ReelIsStandardStream(const char* name) { return name && name[0] == '-' && name[1] == '\0'; }

const char* ReelStandardInputPath(const char* program) {
    std::string& path = stdinPath;
    if (!path.empty()) return path.c_str();
    // A memory file keeps the bytes out of the file system: nothing to clean
    // up, and each open of /dev/fd/<n> reads it from its start on its own.
    int fd = memfd_create("standard-input", MFD_CLOEXEC);
    if (fd < 0) CannotRead(program, errno);
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) CannotRead(program, errno);
        if (n == 0) break;
        if (!WriteAll(fd, buffer, size_t(n))) CannotRead(program, errno);
    }
    path = "/dev/fd/" + std::to_string(fd);
    return path.c_str();
}

const char* ReelInputPath(const char* program, const char* name) {
    return ReelIsStandardStream(name) ? ReelStandardInputPath(program) : name;
}

const char* ReelInputShownName(const char* name) { return ReelIsStandardStream(name) ? "(standard input)" : name; }

const char* ReelPathShownName(const char* path) {
    return !stdinPath.empty() && stdinPath == path ? "(standard input)" : path;
}
