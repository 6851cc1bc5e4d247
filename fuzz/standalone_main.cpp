// Runs a fuzz target once over every file named on the command line and every
// file below named directories, so that the seeds and past crashers stay tests
// in builds without libFuzzer. Names beginning with a dot (.keep) are skipped.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

bool Hidden(const fs::path& p) { return p.filename().string().rfind('.', 0) == 0; }

bool RunFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        fprintf(stderr, "cannot read %s\n", p.c_str());
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fprintf(stderr, "running %s (%zu bytes)\n", p.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 0, failures = 0;
    for (int i = 1; i < argc; i++) {
        const fs::path arg(argv[i]);
        std::error_code ec;
        if (!fs::is_directory(arg, ec)) {
            if (RunFile(arg)) runs++;
            else failures++;
            continue;
        }
        std::vector<fs::path> files;
        for (auto it = fs::recursive_directory_iterator(arg, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (Hidden(it->path())) {
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file()) files.push_back(it->path());
        }
        if (ec) {
            fprintf(stderr, "cannot list %s: %s\n", argv[i], ec.message().c_str());
            failures++;
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            if (RunFile(f)) runs++;
            else failures++;
        }
    }
    fprintf(stderr, "%d input(s) run\n", runs);
    return failures ? 1 : 0;
}
