// "-" as an input name: standard input, read once and whole into an
// anonymous file in memory, which every reader then opens by a path of its
// own (as often as it likes, from any thread, seeking as it likes): the
// converters look an image up, read its header during the scan and decode it
// later by name, the movie and font readers seek.
#pragma once

// True for the word "-".
bool ReelIsStandardStream(const char* name);

// The path that opens what standard input held ("/dev/fd/<n>"): read on the
// first call, the same file on every later one. Ends the program (status 1)
// after "<program>: cannot read standard input: <reason>\n" when it cannot
// be read or buffered.
const char* ReelStandardInputPath(const char* program);

// The name to open for an input word: the word itself, or for "-" the path
// above.
const char* ReelInputPath(const char* program, const char* name);

// How messages name an input: the word itself, or "(standard input)".
const char* ReelInputShownName(const char* name);
// The same for a path already resolved: "(standard input)" for the one
// ReelStandardInputPath gave, else the path.
const char* ReelPathShownName(const char* path);
