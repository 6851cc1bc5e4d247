// The option rows the three converters share (photoreel, pixelreel,
// indexreel), over the settings they share. Rows whose usage text differs
// between the converters take that text from the program; what each option
// does, its letter and its long names are written here once.
#pragma once

#include "options/table.h"

struct ConverterSettings {
    float frameRate = 1.0f;               // -r, frames per second
    bool rateGiven = false;               // -r was given a value (indexreel: it wins over the 12 of an animation)
    int verbose = 1;                      // -v (--quiet: 0)
    int version = 4;                      // movie version: 4, or 6 after -z (photoreel: or -m)
    const char* outputName = nullptr;     // -o; null = standard output or "output.swf", "-" standard output
    int forcedWidth = 0, forcedHeight = 0;  // -X, -Y: 1..65535, or 0 = not forced
    int jobs = 0;                         // -j: worker threads, 1..kReelMaxJobs (jobs.h); 0 = one a processor
    bool maxPixelsGiven = false;          // -P was given (its limit then holds in photoreel's -m too)
};

// Makes the shared rows act on `settings`, refusing a frame rate out of
// range with `rateRefusal`.
void UseConverterSettings(ConverterSettings* settings, const char* rateRefusal);
// Ends the run with status 1, printing the message only above verbosity 0
// (the settings given to UseConverterSettings): the converters' option and
// input refusals.
[[noreturn]] void ConverterRefuse(const char* message);

// The rows; where the converters' usage lines differ, the text is theirs.
OptionRow ConverterOutputRow(const char* shown, const char* help);
OptionRow ConverterRateRow(const char* help);
OptionRow ConverterZlibRow();
// pixelreel and indexreel have always named -X and -Y "--pixel" (which
// reaches only -X); --width and --height are theirs too now.
OptionRow ConverterWidthRow(bool pixel);
OptionRow ConverterHeightRow(bool pixel);
OptionRow ConverterVerboseRow(const char* help);
// photoreel's -q is its quality: there the quiet switch has its long name
// only (letter 0).
OptionRow ConverterQuietRow(char letter);
OptionRow ConverterJobsRow();
OptionRow ConverterMaxPixelsRow(const char* help);
