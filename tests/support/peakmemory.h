// Running a program and learning the most memory it held: the peak resident
// size the kernel reports for the child (getrusage through wait4), so that a
// test can bound what a small input may cost without timing anything.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "testutil.h"

namespace testutil {

struct PeakRun {
    RunResult run;
    long peakKb = -1;  // the child's peak resident set, kilobytes
};

// Runs a shell command line (the shell execs it, so the peak is the
// program's own) with standard input from /dev/null and its output captured
// into files of `dir`.
inline PeakRun RunMeasured(const std::string& command, const ScratchDir& dir) {
    const std::string outPath = dir / ".peak-out", errPath = dir / ".peak-err";
    PeakRun r;
    const pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        const std::string line = "exec " + command;
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int raw = 0;
    struct rusage usage {};
    if (wait4(pid, &raw, 0, &usage) != pid) return r;
    if (WIFEXITED(raw)) r.run.status = WEXITSTATUS(raw);
    else if (WIFSIGNALED(raw)) r.run.status = 128 + WTERMSIG(raw);
    r.run.out = ReadText(outPath);
    r.run.err = ReadText(errPath);
    r.peakKb = usage.ru_maxrss;
    return r;
}

}  // namespace testutil
