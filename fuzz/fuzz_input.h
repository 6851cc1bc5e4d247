// The readers of image files take a path: each input is handed over as the
// contents of one anonymous in-memory file that lives as long as the process,
// so no run leaves files behind and none shares a name with another process.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A path that reads back exactly the given bytes, valid until the next call.
inline const char* FuzzInputPath(const uint8_t* data, size_t size) {
    static int fd = -1;
    static char path[32];
    if (fd < 0) {
        fd = memfd_create("fuzz-input", 0);
        if (fd < 0) {
            perror("memfd_create");
            abort();
        }
        snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
    if (ftruncate(fd, 0) != 0 || (size && pwrite(fd, data, size, 0) != ssize_t(size))) {
        perror("fuzz input file");
        abort();
    }
    return path;
}
