// The option table behind HandleOption, ShowUsage and longOptions.
#include "options/table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Room for every long name of the largest table (two a row), and the
// table's end.
constexpr size_t kMaxLongNames = 64;
// Where the help text of a usage line begins.
constexpr size_t kHelpColumn = 31;

// Null until UseOptionTable runs; the functions here read it unchecked, so that call must come
// before any of them.
const OptionTable* gTable = nullptr;

// The short name of every row, as the long-option table and HandleOption
// see it; long-only rows get control characters from 1 on.
char gLetters[kMaxLongNames][2];

char LetterOf(size_t row) { return gLetters[row][0]; }

// Compares with gLetters, not row.letter, so a long-only row is found by its hidden character. If
// two rows share a letter, the first wins.
const OptionRow* FindRow(char letter) {
    for (size_t i = 0; i < gTable->count; ++i)
        if (LetterOf(i) == letter) return &gTable->rows[i];
    return nullptr;
}

// The hook runs first and regardless of verbosity; a level of 0 silences only the message, not the
// exit.
[[noreturn]] void RefuseUnknown(const char* option) {
    if (gTable->beforeRefusal) gTable->beforeRefusal(option);
    if (!gTable->verbose || *gTable->verbose > 0)
        std::fprintf(stderr, "%sUnknown option: -%s\n", gTable->unknownPrefix, option);
    std::exit(1);
}

// "-o , --output <file>" padded to the help column, then the help text,
// each of its further lines under the column.
void PrintLine(std::string left, const char* help) {
    // The +1 keeps at least one blank before the help: 20 characters are padded to 31, but 40
    // become 41 and push the text past the column.
    left.resize(std::max(left.size() + 1, kHelpColumn), ' ');
    std::fputs(left.c_str(), stdout);
    for (const char* p = help; *p; ++p) {
        std::putchar(*p);
        if (*p == '\n') std::fputs(std::string(kHelpColumn, ' ').c_str(), stdout);
    }
    std::putchar('\n');
}

std::string Named(const char* name, const char* shown) {
    std::string s = std::string("--") + name;
    if (shown) s += std::string(" ") + shown;
    return s;
}

void TakeVersion(const char*) { ShowVersion(gTable->program); }

}  // namespace

namespace {

// One pointer serves both the verbose and the quiet row, and the row built last sets it, so both
// must be given the same level.
int* gVerbosity = nullptr;

// A word that is not a number reads as 0 in atoi, which means quiet.
void TakeVerbosity(const char* value) {
    if (value) *gVerbosity = std::atoi(value);
}

void TakeQuietness(const char*) { *gVerbosity = 0; }

}  // namespace

OptionRow VerboseOption(int* level) {
    gVerbosity = level;
    return OptionRow{'v', {"verbose", nullptr}, "<level>", true, "Set verbose level (0=quiet, 1=default, 2=more)",
                     TakeVerbosity};
}

OptionRow QuietOption(int* level, const char* help) {
    gVerbosity = level;
    return OptionRow{'q', {"quiet", nullptr}, nullptr, false, help, TakeQuietness};
}

OptionRow VersionOption() {
    return OptionRow{'V', {"version", nullptr}, nullptr, false, "Print version information and exit", TakeVersion};
}

LongOption longOptions[kMaxLongNames + 1];

void UseOptionTable(const OptionTable& table) {
    // Each row can fill two entries of longOptions, so 32 rows need up to 64, and the extra
    // element holds the end mark.
    if (table.count > kMaxLongNames / 2) {
        std::fprintf(stderr, "option table of %zu rows: at most %zu\n", table.count, kMaxLongNames / 2);
        std::abort();
    }
    gTable = &table;
    gRefusalHook = table.beforeRefusal;
    // Starts at 1 because a 0 would make the name an empty string, which HandleOption refuses for
    // not being one character long.
    char hidden = 1;
    size_t n = 0;
    for (size_t i = 0; i < table.count; ++i) {
        const OptionRow& row = table.rows[i];
        gLetters[i][0] = row.letter ? row.letter : hidden++;
        gLetters[i][1] = '\0';
        // Both names of a row point at the same letter string, so an alias is handled exactly like
        // the first name.
        for (const char* name : row.names)
            if (name) longOptions[n++] = LongOption{gLetters[i], name};
    }
    // Also cuts off entries left from a longer table used before.
    longOptions[n] = LongOption{nullptr, nullptr};
}

void AnswerCompletionRequest(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--bash-completion") != 0) return;
    PrintBashCompletion(*gTable);
    // Output may still sit in the buffer, so a failed write can first show in this flush.
    std::exit(std::fflush(stdout) == 0 ? 0 : 1);
}

void ProcessOptions(const OptionTable& table, int argc, char** argv) {
    UseOptionTable(table);
    // Needs the table set above, and must precede the walk, which would otherwise meet the word as
    // an option.
    AnswerCompletionRequest(argc, argv);
    ProcessArgs(argc, argv);
}

int HandleOption(const char* option, const char* value) {
    const OptionRow* row = std::strlen(option) == 1 ? FindRow(option[0]) : nullptr;
    if (!row) RefuseUnknown(option);
    if (row->takesValue && !value && gTable->missingValue) {
        std::fprintf(stderr, gTable->missingValue, row->letter);
        std::exit(1);
    }
    if (!row->takesValue) value = nullptr;
    // Keeps the pointer, not a copy, and stores before the handler runs, so the handler already
    // sees the new setting.
    if (row->text && value) *row->text = value;
    if (row->flag) *row->flag = true;
    if (row->handle) row->handle(value);
    return row->takesValue ? 1 : 0;
}

void ShowUsage(const char* programName) {
    std::printf("\n");
    std::printf(gTable->usageLine, programName);
    std::printf("\n");
    for (size_t i = 0; i < gTable->count; ++i) {
        const OptionRow& row = gTable->rows[i];
        const std::string letter = row.letter ? std::string("-") + row.letter : std::string();
        // Five blanks stand in for "-x , " so that long names line up.
        PrintLine((row.letter ? letter + " , " : std::string(5, ' ')) + Named(row.names[0], row.shown), row.help);
        if (row.names[1]) {
            const std::string same = "Same as " + (row.letter ? letter : std::string("--") + row.names[0]);
            PrintLine(std::string(5, ' ') + Named(row.names[1], row.shown), same.c_str());
        }
    }
    std::printf("\n");
    if (gTable->usageTail) std::fputs(gTable->usageTail, stdout);
}
