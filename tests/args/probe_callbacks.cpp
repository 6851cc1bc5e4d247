// Callbacks of a made-up program for the option module's tests: q, v, o and r
// take values, m and z are flags. Every call is printed on standard output,
// one line each, so a test can compare the whole sequence.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "options/args.h"
#include "probe.h"

LongOption longOptions[] = {
    {"o", "output"},
    {"r", "rate"},
    {"m", "mx"},
    {"z", "zlib"},
    {"q", "quality"},
    {"v", "verbose"},
    {"q", "output"},  // never reached: the first "output" wins
    {"x", "stray"},   // maps to a short option the handler does not know
    {nullptr, nullptr},
};

std::vector<const char*> keptOptions;

namespace {
// Brackets keep an empty text apart from an absent one.
std::string Shown(const char* text) { return text ? std::string("[").append(text).append("]") : "(none)"; }

bool FromTable(const char* option) {
    for (const LongOption* e = longOptions; e->shortName; ++e)
        if (e->shortName == option) return true;
    return false;
}
}  // namespace

int HandleOption(const char* option, const char* value) {
    // The module must hand out its own copy, never the table's text.
    if (FromTable(option)) std::printf("table pointer handed out\n");
    keptOptions.push_back(option);
    int takes = -1;
    if (std::strlen(option) == 1) {
        if (std::strchr("qvor", option[0])) takes = 1;
        if (std::strchr("mz", option[0])) takes = 0;
    }
    if (takes < 0) {
        std::fprintf(stderr, "Unknown option: -%s\n", option);
        std::exit(1);
    }
    std::printf("option %s %s\n", option, Shown(value).c_str());
    return takes;
}

int HandleFile(const char* word, const char* next) {
    std::printf("file %s next %s\n", Shown(word).c_str(), Shown(next).c_str());
    return 0;
}

void ShowUsage(const char* programName) {
    std::printf("usage %s\n", programName);
}
