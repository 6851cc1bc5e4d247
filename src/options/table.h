// A program's options written once: each row of its table drives the
// long-option lookup (longOptions), HandleOption and the usage text
// (ShowUsage), which this part of the option module defines on top of the
// command-line walk of args.h. The program still defines HandleFile.
//
// A program calls ProcessOptions with its table instead of ProcessArgs; the
// table must outlive the run (the module keeps pointers into it).
#pragma once

#include <cstddef>

#include "options/args.h"

struct OptionRow {
    // The short option; 0 for an option that has only long names (it is
    // given a control character as its hidden short name, which no one types).
    char letter;
    // Long names: the first stands in the option's usage line, a second one
    // (an alias) gets a line of its own below it. Unused ones are null.
    const char* names[2];
    // What the usage line shows after the long name ("<width>"), or null.
    // It is text only: a flag may show one too.
    const char* shown;
    // Takes a value: HandleOption returns 1 and hands the candidate value
    // (null when absent) to handle; a flag returns 0 and gets null.
    bool takesValue;
    // The usage text behind the option column; a '\n' inside continues the
    // text on a line of its own, under the same column.
    const char* help;
    void (*handle)(const char* value);
    // Rows that only store what they are given name the setting instead of
    // a handler (see TextOption, FlagOption); the handler, when there is
    // one too, runs after the store.
    const char** text = nullptr;  // the value, when one is present
    bool* flag = nullptr;         // set to true
};

// A value option that keeps its value (when one is present) in *target.
constexpr OptionRow TextOption(char letter, const char* name, const char* shown, const char* help,
                               const char** target) {
    return OptionRow{letter, {name, nullptr}, shown, true, help, nullptr, target, nullptr};
}
// A flag that sets *target.
constexpr OptionRow FlagOption(char letter, const char* name, const char* help, bool* target) {
    return OptionRow{letter, {name, nullptr}, nullptr, false, help, nullptr, nullptr, target};
}
// -V, --version: "<program> - part of mottlekit 0.6.3" and exit (ShowVersion).
OptionRow VersionOption();

// The verbosity of the programs that make or read movies (scanreel,
// stillreel, clickreel, letterreel), at the converters' levels: 0 quiet (no
// notes or warnings; the messages of a run that fails still print), 1 the
// default, 2 and above more. -v, --verbose <level> sets *level (a missing
// value changes nothing, as in the converters), -q, --quiet is -v 0; a
// program's two rows act on the same level.
OptionRow VerboseOption(int* level);
OptionRow QuietOption(int* level, const char* help);

struct OptionTable {
    const char* program;  // for the version line
    // Printed after the usage's first empty line; "%s" is the program name.
    const char* usageLine;
    const OptionRow* rows;
    size_t count;
    // Printed after the option lines and their closing empty line, or null.
    const char* usageTail = nullptr;
    // The unknown-option refusal "<prefix>Unknown option: -%s\n" (prefix ""
    // or "<program>: "), printed when verbose is null or *verbose > 0; the
    // exit (status 1) happens either way.
    const char* unknownPrefix = "";
    const int* verbose = nullptr;
    // When set, a value option given no value ends the run (status 1) with
    // this text ("%c" the letter) instead of reaching its handler.
    const char* missingValue = nullptr;
    // Called with the option before an unknown one is refused (short or
    // long), so that a program can answer for it first (stillreel's CGI
    // mode); the refusal and its exit follow.
    void (*beforeRefusal)(const char* option) = nullptr;
};

// The table of a program whose unknown options are refused whatever the
// verbosity, without a prefix, and whose handlers see missing values.
template <size_t N>
constexpr OptionTable OptionTableOf(const char* program, const char* usageLine, const OptionRow (&rows)[N],
                                    const char* usageTail = nullptr) {
    return OptionTable{.program = program, .usageLine = usageLine, .rows = rows, .count = N, .usageTail = usageTail};
}

// Makes `table` the one that HandleOption, ShowUsage and longOptions speak
// for, then walks the command line (ProcessArgs).
void ProcessOptions(const OptionTable& table, int argc, char** argv);
// The first step of ProcessOptions alone.
void UseOptionTable(const OptionTable& table);

// The hidden command line "PROGRAM --bash-completion" (that word alone):
// prints the bash completion script of the table in use (UseOptionTable;
// PrintBashCompletion) and exits with status 0 (1 when standard output
// takes no script). Any other command line returns. ProcessOptions asks it
// first; the build runs it for every program and installs what it prints.
void AnswerCompletionRequest(int argc, char** argv);
// The script: a completion function for table.program, with the options'
// short and long names, file names after options whose shown value is a
// file, and file names for other words.
void PrintBashCompletion(const OptionTable& table);
