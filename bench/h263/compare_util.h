// What the comparisons with ffmpeg share: clocks, a timed child process,
// whole-file reads and the PSNR of two 4:2:0 files.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace videobench {

inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double CpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Runs a shell command; its user + system seconds (and the shell's, which is
// negligible) go to *cpu. False when it failed.
inline bool RunTimed(const std::string& command, double* cpu) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid) return false;
    *cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> v;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return v;
    if (fseek(f, 0, SEEK_END) == 0) {
        const long size = ftell(f);
        rewind(f);
        if (size > 0) {
            v.resize(static_cast<size_t>(size));
            v.resize(fread(v.data(), 1, v.size(), f));
        }
    }
    fclose(f);
    return v;
}

// PSNR over all frames of two 4:2:0 files of the same layout.
inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return -1;
    double se = 0;
    for (size_t i = 0; i < a.size(); i++) {
        const double d = a[i] - b[i];
        se += d * d;
    }
    return 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

// A plane of width x height pixels (3 bytes each, chroma at full
// resolution) appended as 4:2:0: luma, then the 2x2 sums of U and of V
// plus `bias`, over 4.
inline void AppendPlane420(std::vector<uint8_t>& out, const uint8_t* plane, int width, int height, int bias) {
    for (int i = 0; i < width * height; i++) out.push_back(plane[i * 3]);
    for (int k = 1; k <= 2; k++)
        for (int y = 0; y < height; y += 2)
            for (int x = 0; x < width; x += 2) {
                const uint8_t* p = plane + (y * width + x) * 3 + k;
                out.push_back(static_cast<uint8_t>((p[0] + p[3] + p[width * 3] + p[width * 3 + 3] + bias) / 4));
            }
}

}  // namespace videobench
