/*
 * Keeps the pixel limit as one process-wide number, parses new values for it and tests image sizes
 * against it; a refusal is printed to the stream that ReelErr() returns.
 */
#include "reeldriver/limits.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "reeldriver/jobs.h"

uint64_t reelMaxPixels = kReelDefaultMaxPixels;

int64_t ReelParseMaxPixels(const char* value) {
    // strtoull alone would skip leading blanks and turn "-1" into a huge wrapped number, so the
    // first character has to be a digit.
    if (!value || !isdigit(static_cast<unsigned char>(*value))) return -1;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = strtoull(value, &end, 10);
    // Beyond INT64_MAX the cast below would give a negative number, which callers read as a
    // refusal.
    if (errno || *end || v > uint64_t(INT64_MAX)) return -1;
    return static_cast<int64_t>(v);
}

bool ReelTakeMaxPixels(const char* value) {
    const int64_t limit = value ? ReelParseMaxPixels(value) : -1;
    if (limit < 0) return false;
    reelMaxPixels = static_cast<uint64_t>(limit);
    return true;
}

bool ReelPixelsWithin(uint64_t width, uint64_t height) {
    // Compared by division, so that no product of two sides can wrap.
    return reelMaxPixels == 0 || width == 0 || height <= reelMaxPixels / width;
}

bool ReelPixelsAllowed(const char* name, uint64_t width, uint64_t height) {
    if (ReelPixelsWithin(width, height)) return true;
    fprintf(ReelErr(), "%s: %" PRIu64 "x%" PRIu64 " pixels is more than the limit of %" PRIu64
            " pixels (raise it with --max-pixels, 0 for no limit)\n", name, width, height, reelMaxPixels);
    return false;
}
