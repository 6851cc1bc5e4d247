// Small helpers shared by the tests: scratch folders, files, and running a
// program with its output captured.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testutil {

// A fresh folder under the system's temporary directory, removed on destruction.
class ScratchDir {
public:
    ScratchDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "tagwright-XXXXXX").string();
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) std::abort();
        path_ = buf.data();
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadText(const std::string& path) {
    auto b = ReadFile(path);
    return {b.begin(), b.end()};
}

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs a shell command line with its standard output and error captured into
// files of `dir`; `stdinPath` (optional) becomes its standard input.
inline RunResult Run(const std::string& command, const ScratchDir& dir, const std::string& stdinPath = "") {
    std::string outPath = dir / ".run-out", errPath = dir / ".run-err";
    std::string full = "(" + command + ") >" + outPath + " 2>" + errPath;
    full += stdinPath.empty() ? " </dev/null" : " <" + stdinPath;
    int raw = std::system(full.c_str());
    RunResult r;
    if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    else if (WIFSIGNALED(raw)) r.status = 128 + WTERMSIG(raw);
    r.out = ReadText(outPath);
    r.err = ReadText(errPath);
    return r;
}

// Whether `err` is exactly what a program prints for a compressed movie
// that does not inflate: the byte streams' zlib line, the errno line, then
// the program's own `last` line (which ends in a line feed).
inline bool IsDamagedMovieMessage(const std::string& err, const std::string& last) {
    const std::string zlib = "bitio:inflate_inflate: zlib error (-3): last zlib error: ";
    const size_t second = err.find('\n') + 1;
    const size_t third = err.find('\n', second) + 1;
    return err.rfind(zlib, 0) == 0 && second > 0 && err.compare(second, 8, "errno:: ") == 0 && third > 0 &&
           err.compare(third, std::string::npos, last) == 0;
}

// True when a program of that name is on PATH.
inline bool HaveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace testutil
