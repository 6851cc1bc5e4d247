// Command-line walking shared by the seven programs. Depends on the C++
// standard library only, so the programs' option handling can be tested
// without the movie library.
#include "options/args.h"

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <forward_list>
#include <string>

namespace {

// One permanent NUL-terminated text per byte value, so the option text handed
// to HandleOption for a short option stays valid for the whole run, just like
// the copies MapLongOption makes; a handler may keep either pointer.
constexpr std::array<std::array<char, 2>, 256> kShortTexts = [] {
    std::array<std::array<char, 2>, 256> texts{};
    for (int c = 0; c < 256; ++c) texts[c] = {static_cast<char>(c), '\0'};
    return texts;
}();

const char* ShortText(char c) {
    return kShortTexts[static_cast<unsigned char>(c)].data();
}

// Copies of short names handed out by MapLongOption. They live until the
// process ends; list nodes never move, so the pointers stay stable.
std::forward_list<std::string>& ShortNameCopies() {
    static std::forward_list<std::string> copies;
    return copies;
}

[[noreturn]] void UsageExit(const char* programName) {
    ShowUsage(programName);
    std::exit(1);
}

// A handler result is a count of consumed words; a negative one would walk
// backwards (and could loop forever), so it counts as none.
int Consumed(int result) { return result > 0 ? result : 0; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void ListError(const char* list, const char* reason) {
    std::fprintf(stderr, "Error: \"%s\" is not a valid format (%s)\n", list, reason);
    std::exit(1);
}

}  // namespace

void ProcessArgs(int argc, char** argv) {
    // An empty argv (possible through execve) is treated like a bare program name.
    const char* programName = (argc > 0 && argv[0]) ? argv[0] : "";
    if (argc <= 1) UsageExit(programName);

    // After "--" every word is a file, even one that begins with a dash.
    bool filesOnly = false;
    for (int t = 1; t < argc; ++t) {
        char* word = argv[t];
        const char* next = t < argc - 1 ? argv[t + 1] : nullptr;

        // A dash alone names standard input (or output, as a value).
        if (filesOnly || word[0] != '-' || word[1] == '\0') {
            t += Consumed(HandleFile(word, next));
            continue;
        }
        if (word[1] == '-') {
            if (word[2] == '\0') {
                filesOnly = true;
                continue;
            }
            if (std::strcmp(word + 2, "help") == 0) UsageExit(programName);
            t += MapLongOption(longOptions, word + 2, next);
            continue;
        }
        if (word[1] == '?' || word[1] == 'h') UsageExit(programName);

        // A group of short options: each one but the last is offered the rest
        // of the word as its value; the last one is offered the next word.
        for (const char* p = word + 1; *p; ++p) {
            if (p[1] == '\0') {
                t += Consumed(HandleOption(ShortText(*p), next));
                break;
            }
            if (HandleOption(ShortText(*p), p + 1) != 0) break;
        }
    }
}

void (*gRefusalHook)(const char* option) = nullptr;

int MapLongOption(LongOption* table, char* word, const char* next) {
    const char* inlineValue = nullptr;
    if (char* equals = std::strchr(word, '=')) {
        *equals = '\0';
        inlineValue = equals + 1;
    }

    const LongOption* entry = table;
    while (entry && entry->shortName && !(entry->longName && std::strcmp(entry->longName, word) == 0)) ++entry;
    if (!entry || !entry->shortName) {
        if (gRefusalHook) gRefusalHook((std::string("-") + word).c_str());
        std::fprintf(stderr, "Unknown option: --%s\n", word);
        std::exit(1);
    }

    auto& copies = ShortNameCopies();
    copies.emplace_front(entry->shortName);
    const char* option = copies.front().c_str();

    if (inlineValue) {
        if (HandleOption(option, inlineValue) == 0)
            std::fprintf(stderr, "Warning: Option --%s takes no parameter.\n", word);
        return 0;
    }
    return HandleOption(option, next) > 0 ? 1 : 0;
}

int InNumberList(int number, const char* list) {
    if (!list) return 1;

    // The whole list is read even after a match, so a malformed list is
    // rejected whatever number is asked about.
    bool selected = false;
    bool rangeOpen = false;
    long long lower = 0;
    const char* p = list;
    while (*p) {
        while (IsBlank(*p)) ++p;
        if (!IsDigit(*p)) ListError(list, "digit expected");
        // Saturate just above INT_MAX: every larger value compares the same
        // against an int, and the accumulation cannot overflow.
        long long v = 0;
        for (; IsDigit(*p); ++p) {
            v = v * 10 + (*p - '0');
            if (v > INT_MAX) v = static_cast<long long>(INT_MAX) + 1;
        }
        bool blankAfter = IsBlank(*p);
        while (IsBlank(*p)) ++p;

        if (rangeOpen) {
            if (lower <= number && number <= v) selected = true;
            rangeOpen = false;
            if (*p == '-') ListError(list, "too many '-'s");
        } else if (*p == '-') {
            rangeOpen = true;
            lower = v;
        } else if (v == number) {
            selected = true;
        }
        // A blank run already separated this number from a following one;
        // stepping over that number's first digit would misread it.
        if (*p && !(blankAfter && IsDigit(*p))) ++p;
    }
    if (rangeOpen && lower <= number) selected = true;
    return selected ? 1 : 0;
}

void ShowVersion(const char* name) {
    std::printf("%s - part of %s %s\n", name, "mottlekit", "0.6.3");
    std::exit(0);
}
