// The converters' progress line and summary on a terminal.
//
// Active only when standard error is a terminal and the verbosity is the
// default (1); otherwise every call does nothing, so pipes, logs and tests
// see exactly the messages they always did. While active, one line on
// standard error shows the files done of all, the current file and the
// frames per second, rewritten in place with \r and padding (no escape
// sequences, so any terminal shows it); ProgressFinish clears it and prints
// one summary line: where the movie went, its frames, its size and the time.
//
// Messages printed on standard error meanwhile (through stdio, as every
// message of the programs and the library is) first clear the line, and a
// message that ends its line has the progress line drawn again below it.
#pragma once

#include <tagwright/movie.h>

// After the command line: files is the number of inputs.
void ProgressStart(int verbose, int files);
// Input index (from 0) begins; framesDone counts the frames built so far.
void ProgressFile(int index, const char* name, int framesDone);
// After the movie was written without failure: clears the line and prints
// "<file>: <frames> frame(s), <size>, <seconds> s". file is where the movie
// went, null for standard output.
void ProgressFinish(int frames, const Movie* movie, const char* file);
// The SHOWFRAME tags after `before` up to and including `last`: the frames a
// step of the driver built.
int ProgressFramesAdded(const Tag* before, const Tag* last);
// Clears the line and ends the interposition without a summary (a failed
// write has said why already). Also run at exit.
void ProgressStop();
