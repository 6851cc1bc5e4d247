// An output file written so that no one ever sees it half done: a regular
// file (or a name that does not exist yet) is written under a temporary name
// beside it (".NAME.part-XXXXXX", hidden) and renamed over the name once it
// is complete, so a killed or failed run leaves the old file, or none, and
// at worst a hidden part file, never a file that looks finished. Anything
// else (a device such as /dev/full, a FIFO, a terminal) is written in place
// and never removed: it is not ours to delete.
//
// A new file gets the permission bits asked for, less the umask; a file
// replaced keeps its own. A symbolic link is followed: the file it names is
// replaced, the link stays. Where no file can be created beside the target
// (a directory without write access) the target is written in place, as a
// plain open would, and removed on failure only when this run created it.
#pragma once

#include <sys/types.h>

#include <string>

class ReelOutFile {
public:
    ReelOutFile() = default;
    ReelOutFile(const ReelOutFile&) = delete;
    ReelOutFile& operator=(const ReelOutFile&) = delete;
    // Abandons a file not committed.
    ~ReelOutFile();

    // Opens for writing (read access too with readable); false with errno
    // set when neither a temporary nor the target opens.
    bool Open(const char* name, mode_t mode, bool readable = false);
    int fd() const { return fd_; }
    // Closes and puts the file in place; false (the temporary removed) when
    // the close or the rename fails.
    bool Commit();
    // Closes and removes what this run wrote, where that is ours to remove.
    void Abandon();

private:
    int fd_ = -1;
    std::string target_, temporary_;
    bool created_ = false;  // written in place, the file new from this run
};

// At exit, standard output flushed and closed: a write that failed there
// (a full disk, /dev/full) prints "<program>: write error on standard
// output: REASON\n" and makes the exit status 1, as a failed write of any
// output does. Called once, first thing in main.
void ReelCheckStandardOutputAtExit(const char* program);
