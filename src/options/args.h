// Command-line walking shared by the seven programs.
//
// The module knows no program's options: each program defines the three
// callbacks and the long-option table below, and ProcessArgs calls them in
// command-line order.
#pragma once

struct LongOption {
    const char* shortName;  // one-character text such as "o"; null ends the table
    const char* longName;   // the text after the two dashes, such as "output"
};

// Supplied by the program.
extern LongOption longOptions[];
// Returns 0 for a flag (value ignored), 1 for an option that takes a value
// (also when none was present). Ends the program for unknown options. The
// option text stays valid for the whole run, so the handler may keep it.
int HandleOption(const char* option, const char* value);
// A word that does not begin with a dash, and the word after it (or null).
// Returns how many following words it consumed.
int HandleFile(const char* word, const char* next);
// Prints the usage text on standard output.
void ShowUsage(const char* programName);

// Walks argv; ends the program with status 1 (after ShowUsage) for the help
// requests and for a command line that holds only the program name. A dash
// alone is a file word (standard input), and "--" ends the options: every
// word after it is a file word.
void ProcessArgs(int argc, char** argv);
// Maps "name" or "name=value" (the word is cut at the '=') to its short
// option. Returns how many following words were consumed (0 or 1); an inline
// value never consumes one. Ends the program (status 1) for unknown names.
int MapLongOption(LongOption* table, char* word, const char* next);
// Called with the option (a long one with one dash before its name, so
// "-name" for --name) before MapLongOption refuses an unknown long option;
// null: nothing. The option table sets it (beforeRefusal).
extern void (*gRefusalHook)(const char* option);
// 1 when number is selected by a list such as "1,3-5,9-", 0 otherwise; an
// absent list selects everything, an empty one nothing. Ends the program
// (status 1) for a malformed list, whatever the number.
int InNumberList(int number, const char* list);

// Prints the version line of the suite's programs, "<name> - part of
// mottlekit 0.6.3", on standard output and ends the program (status 0).
[[noreturn]] void ShowVersion(const char* name);
