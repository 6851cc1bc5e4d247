// Outline font files found through fontconfig, for letterreel's -F and for
// the device fonts of stillreel's edit texts: one lookup for both.
#pragma once

#include <string>

enum class FontMatch {
    kAny,     // fontconfig's best match, whatever its family (players substitute too)
    kFamily,  // a family the pattern names must be installed (generic names pass)
};

// The file of the face fontconfig matches for a pattern in its own syntax
// ("DejaVu Sans:bold", "sans-serif:italic", "monospace"); empty when none
// does (or, with kFamily, when the family named is not installed). Each
// pattern is looked up once per process.
std::string FindFontFile(const std::string& pattern, FontMatch match);
