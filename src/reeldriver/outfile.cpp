#include "reeldriver/outfile.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

mode_t CurrentUmask() {
    // Read once, on the thread that opens the outputs.
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

// The file a name stands for, its links followed; the name itself when it
// does not exist yet (or cannot be resolved). A link to a file not made yet
// stands for that file, as an open through the link would create it.
std::string Resolved(const char* name) {
    char real[PATH_MAX];
    if (realpath(name, real)) return real;
    std::string path = name;
    for (int hops = 0; hops < 40; ++hops) {
        char link[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
        if (n < 0) break;
        link[n] = '\0';
        const size_t slash = path.rfind('/');
        path = link[0] == '/' || slash == std::string::npos ? std::string(link) : path.substr(0, slash + 1) + link;
    }
    return path;
}

}  // namespace

ReelOutFile::~ReelOutFile() { Abandon(); }

bool ReelOutFile::Open(const char* name, mode_t mode, bool readable) {
    Abandon();
    target_ = Resolved(name);
    struct stat st {};
    const bool exists = stat(target_.c_str(), &st) == 0;
    if (!exists || S_ISREG(st.st_mode)) {
        const size_t slash = target_.rfind('/');
        const std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
        std::string pattern = dir + "." + base + ".part-XXXXXX";
        fd_ = mkstemp(pattern.data());
        if (fd_ >= 0) {
            temporary_ = pattern;
            fchmod(fd_, exists ? (st.st_mode & 07777) : (mode & ~CurrentUmask()));
            return true;
        }
    }
    // In place: a device, a FIFO, or a directory that takes no new file.
    fd_ = open(target_.c_str(), (readable ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC, mode);
    created_ = fd_ >= 0 && !exists;
    return fd_ >= 0;
}

bool ReelOutFile::Commit() {
    if (fd_ < 0) return false;
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    if (!closed) {
        Abandon();
        return false;
    }
    if (!temporary_.empty()) {
        if (rename(temporary_.c_str(), target_.c_str()) != 0) {
            Abandon();
            return false;
        }
        temporary_.clear();
    }
    created_ = false;
    return true;
}

void ReelOutFile::Abandon() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    else if (created_) {
        struct stat st {};
        if (stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(target_.c_str());
    }
    temporary_.clear();
    created_ = false;
}

namespace {

const char* gProgram = "";

void CheckStandardOutput() {
    // Nothing written there, nothing to report; a closed descriptor (>&-)
    // neither.
    const bool failed = ferror(stdout) != 0;
    errno = 0;
    const bool closed = fclose(stdout) == 0;
    if (!failed && (closed || errno == EBADF)) return;
    const int reason = errno;
    fprintf(stderr, "%s: write error on standard output%s%s\n", gProgram, reason ? ": " : "",
            reason ? strerror(reason) : "");
    _exit(1);
}

}  // namespace

void ReelCheckStandardOutputAtExit(const char* program) {
    gProgram = program;
    atexit(CheckStandardOutput);
}
