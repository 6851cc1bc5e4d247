// Progress line and summary on a terminal.
#include "reeldriver/progress.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>


namespace {

using Clock = std::chrono::steady_clock;

struct State {
    bool active = false;
    int files = 0;
    int index = 0;
    int frames = 0;
    std::string name;
    size_t shown = 0;     // columns of the line now on the terminal; 0: none
    FILE* terminal = nullptr;  // the stderr that was, while ours stands in
    Clock::time_point start;
};
State state;

void WriteAll(const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(STDERR_FILENO, data, size);
        if (n <= 0) return;  // a terminal that fails us gets no retries
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void Clear() {
    if (state.shown == 0) return;
    std::string blank(state.shown + 2, ' ');
    blank.front() = blank.back() = '\r';
    WriteAll(blank.data(), blank.size());
    state.shown = 0;
}

double Seconds() { return std::chrono::duration<double>(Clock::now() - state.start).count(); }

// Terminal columns; a line as wide as the terminal would wrap and no longer
// be rewritten in place, so the line stays one column shorter.
size_t Columns() {
    winsize ws{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) return ws.ws_col;
    return 80;
}

// Columns of UTF-8 text, counted as code points (wide characters are rare in
// file names and cost only a shorter cut).
size_t Width(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// The end of the name that fits in `room` columns, "..." in front when cut.
std::string Tail(const std::string& name, size_t room) {
    if (Width(name) <= room) return name;
    if (room <= 3) return std::string(room, '.');
    size_t keep = room - 3, pos = name.size();
    for (size_t cols = 0; pos > 0 && cols < keep;) {
        --pos;
        if ((static_cast<unsigned char>(name[pos]) & 0xC0) != 0x80) ++cols;
    }
    std::string tail("...");
    return tail.append(name, pos);
}

void Draw() {
    char head[96];
    double t = Seconds();
    double fps = t > 0 ? state.frames / t : 0;
    snprintf(head, sizeof head, "%d/%d files, %.1f frames/s: ", state.index, state.files, fps);
    std::string line = head;
    size_t room = Columns() - 1;
    line = Width(line) < room ? line + Tail(state.name, room - Width(line)) : line.substr(0, room);
    size_t width = Width(line);
    std::string out(1, '\r');
    out += line;
    if (width < state.shown) out += std::string(state.shown - width, ' ') + "\r" + line;
    WriteAll(out.data(), out.size());
    state.shown = width;
}

// Standard error while the line is up: each message clears the line first,
// and one that ends its line gets the progress line back below it.
ssize_t InterposedWrite(void*, const char* data, size_t size) {
    Clear();
    WriteAll(data, size);
    if (size > 0 && data[size - 1] == '\n') Draw();
    return static_cast<ssize_t>(size);
}

void AtExit() { ProgressStop(); }

std::string Size(long long bytes) {
    char text[48];
    if (bytes < 10000) snprintf(text, sizeof text, "%lld bytes", bytes);
    else if (bytes < 1000000) snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
    else snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

// Bytes of the movie as written: the file's size where it went to a file; on
// a pipe the header's length, which a compressed movie states uncompressed.
std::string MovieSize(const Movie* movie, const char* file) {
    struct stat st {};
    bool known = file ? stat(file, &st) == 0 : fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
    if (known && S_ISREG(st.st_mode)) return Size(st.st_size);
    return Size(movie->fileSize) + (movie->compressed ? " uncompressed" : "");
}

}  // namespace

void ProgressStart(int verbose, int files) {
    if (verbose != 1 || !isatty(STDERR_FILENO)) return;
    cookie_io_functions_t io{};
    io.write = InterposedWrite;
    FILE* ours = fopencookie(nullptr, "w", io);
    if (!ours) return;  // no line then, the run goes on as without a terminal
    setvbuf(ours, nullptr, _IONBF, 0);
    fflush(stderr);
    state = State{};
    state.active = true;
    state.files = files;
    state.terminal = stderr;
    state.start = Clock::now();
    stderr = ours;
    static bool registered = false;
    if (!registered) registered = atexit(AtExit) == 0;
}

void ProgressFile(int index, const char* name, int framesDone) {
    if (!state.active) return;
    state.index = index;
    state.frames = framesDone;
    state.name = name;
    Draw();
}

void ProgressFinish(int frames, const Movie* movie, const char* file) {
    if (!state.active) return;
    double t = Seconds();
    ProgressStop();
    fprintf(stderr, "%s: %d frame%s, %s, %.2f s\n", file ? file : "(standard output)", frames,
            frames == 1 ? "" : "s", MovieSize(movie, file).c_str(), t);
}

int ProgressFramesAdded(const Tag* before, const Tag* last) {
    int frames = 0;
    for (const Tag* t = last; t && t != before; t = t->prev) frames += t->id == ST_SHOWFRAME;
    return frames;
}

void ProgressStop() {
    if (!state.active) return;
    Clear();
    FILE* ours = stderr;
    stderr = state.terminal;
    state.active = false;
    fclose(ours);
}
