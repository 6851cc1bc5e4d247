// Driver pieces shared by pixelreel and indexreel: the settings record, the
// option table and handlers for the option module (args.h), the input list,
// the movie header, the per-frame shape/placement tags and the output.
//
// A program fills a ReelProgram, calls ReelInit, then ProcessArgs; its own
// main builds the frames between StartMovie and SaveMovie.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <tagwright/movie.h>

#include "reeldriver/convertoptions.h"

constexpr int kReelMaxInputs = 1023;

// One accepted input file and what its lookup learned of it, kept together so
// that nothing about a file is indexed by a counter elsewhere.
struct ReelInput {
    struct Free {
        void operator()(char* p) const { free(p); }
    };
    std::unique_ptr<char, Free> name;  // resolved (malloc'd); the program resets it after its frames
    int images;                        // frames the file gives: 1 for a PNG, every image of a GIF
};

struct ReelSettings : ConverterSettings {
    int largestWidth = 0, largestHeight = 0;  // raised by the program's file lookup
    bool cgi = false;                  // -C
    bool delays = false;               // -d (indexreel): each image lasts its own delay
    int64_t maxComposed = -1;          // -B (indexreel): composed pixels per file, 0 = none,
                                       // -1 = 16 x the pixel limit (limits.h)
    std::vector<ReelInput> inputs;     // command-line order, at most kReelMaxInputs
};
extern ReelSettings settings;

struct ReelProgram {
    const char* name;        // version line "<name> - part of mottlekit 0.6.3"
    const char* usageLine;   // the usage line, "%s" the program name
    // Resolves and pre-checks one input word (it prints its own messages).
    // On success returns the number of frames the file gives (1 or more) and
    // stores a malloc'd name; -1 drops the word.
    int (*findFile)(const char* word, char** resolved);
    bool delays = false;  // takes -d, --delays (indexreel)
    bool composedBudget = false;  // takes -B, --max-composed (indexreel)
};

// Sets the settings to their defaults (jobs: the processors the process may
// run on) and makes the program's option table (the shared rows, and -B and
// -d where the program takes them) the one that HandleOption and ShowUsage
// speak for; HandleFile collects the file words for ReelCommandLine.
void ReelInit(const ReelProgram* program);

// ReelInit, ProcessArgs, then the lookup of every file word (findFile) in
// command-line order once all options are read, then "No <kind> files found
// in arguments\n" and
// exit status 1 when no input was accepted, the refusal of an output that is
// one of the inputs (output.h), and "Processing %i file(s)...\n" at
// verbosity 2 and above, then starts the progress line (progress.h). kind is
// "png" or "gif".
void ReelCommandLine(const ReelProgram* program, const char* kind, int argc, char** argv);

// Opens for reading the word, then the word followed by each of the three
// suffixes; returns the open file and its name (malloc'd, room for word + 5
// bytes), or prints "Couldn't open %s!\n" and returns null. Exits with
// status 2 when the name buffer cannot be allocated. The word "-" is
// standard input, read whole (stdinfile.h); its name is then the path that
// opens those bytes again.
FILE* ReelOpenInput(const char* word, const char* const suffixes[3], char** resolved);

// Forced size where given, else the largest input seen (pixels).
int ReelMovieWidth();
int ReelMovieHeight();

// Clears the movie, sets version, frame rate (8.8) and stage size (twips) and
// makes a black SETBACKGROUNDCOLOR its first tag, which is returned.
Tag* StartMovie(Movie* movie, int width, int height, float rate);

// How a program draws and places each frame's bitmap.
struct ReelFrameStyle {
    uint16_t shapeTag;  // DEFINESHAPE or DEFINESHAPE3
    bool clipped;       // bitmap fill kind 0x41 instead of 0x40
    int32_t fillShift;  // fill matrix translation in twips (x and y)
    uint16_t depth;
};
// After the bitmap tag `last` of bitmapId: the shape bitmapId + 1, a
// REMOVEOBJECT2 of the depth, a PLACEOBJECT2 centring the shape on the stage
// and a SHOWFRAME, which is returned.
Tag* ReelAddImageFrame(Movie* movie, Tag* last, const ReelFrameStyle& style, int bitmapId, int width,
                       int height);

// Appends END, writes the movie (file, standard output, or CGI; output.h) and
// frees the tags. Returns 0, or -1 after "Unable to write output file: %s\n"
// or "WriteCGI() failed.\n", so that the program can exit non-zero.
int SaveMovie(Movie* movie, Tag* last, const char* outputName);

// SaveMovie with the -o name, then on a terminal the summary line of the
// movie's frames (progress.h). Returns the exit status: 0, or 1 when the
// movie could not be written, or when no input became a frame (see
// ReelRefuseEmptyMovie, output.h).
int ReelFinish(Movie* movie, Tag* last, int frames);

