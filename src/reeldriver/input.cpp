/*
 * Reads a whole movie under process-wide limits and decides whether what came back is fit to use.
 * ReelReadMovie does the reading and judging and hands its verdict back as data, while
 * ReelLoadMovie opens the input and turns a bad verdict into a message and exit status 1. The
 * option handlers change the limits and the keep-going flag that both depend on, so the command
 * line has to be handled before the first read.
 */
#include "reeldriver/input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <tagwright/mem.h>

#include <tagwright/movie_read.h>
#include <tagwright/result.h>

#include "reeldriver/stdinfile.h"

// The reader gets this object's address and its exceeded field is read back afterwards, so it
// carries a result as well as the settings.
ReadLimits reelReadLimits = swf_DefaultReadLimits();
bool reelKeepGoing = false;

bool ReelTakeReadLimit(const char* value, uint64_t* limit) {
    if (!value || !*value) return false;
    uint64_t v = 0;
    for (const char* p = value; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        const uint64_t digit = uint64_t(*p - '0');
        // Tests before multiplying, so v never wraps. With v at 1844674407370955161, a next digit
        // of 5 gives exactly UINT64_MAX and passes; a 6 lowers the bound to 1844674407370955160
        // and is refused.
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *limit = v;
    return true;
}

namespace {

void TakeMaxBytes(const char* value) {
    if (ReelTakeReadLimit(value, &reelReadLimits.maxBytes)) return;
    fputs("Error: You must specify a valid number of bytes (0 for no limit).\n", stderr);
    exit(1);
}

void TakeMaxTags(const char* value) {
    if (ReelTakeReadLimit(value, &reelReadLimits.maxTags)) return;
    fputs("Error: You must specify a valid number of tags (0 for no limit).\n", stderr);
    exit(1);
}

}  // namespace

OptionRow ReelKeepGoingRow() {
    return FlagOption(0, "keep-going", "Read a damaged movie as far as it goes (a cut last tag,\nsprites nested too deep) instead of stopping", &reelKeepGoing);
}

// The default in the help is fixed text, while the limit in force comes from
// swf_DefaultReadLimits; the two must be kept equal by hand.
OptionRow ReelMaxMovieBytesRow() {
    return OptionRow{0, {"max-movie-bytes", nullptr}, "<count>", true,
                     "Refuse movies of more bytes, inflated (default 268435456,\n0 for no limit)", TakeMaxBytes};
}

OptionRow ReelMaxTagsRow() {
    return OptionRow{0, {"max-tags", nullptr}, "<count>", true,
                     "Refuse movies of more tags (default 2097152, 0 for no limit)", TakeMaxTags};
}

namespace {

// Compared as a prefix, without its terminating zero, so whatever follows these words on the line
// does not matter.
const char kShortRead[] = "tagwright: Warning: Short read";

// Sprites the reader could not unfold: nested too deep, or an END holding
// data with bytes after it. It said which already.
bool LeavesFoldedSprites(Movie* movie) {
    TagWalk w;
    swf_TagWalkBegin(&w, movie->firstTag);
    while (Tag* t = swf_TagWalkNext(&w))
        if (swf_IsFoldedSprite(t)) return true;
    return false;
}

// The format must hold exactly one %s, which name fills.
[[noreturn]] void Fail(const char* program, const char* format, const char* name) {
    fprintf(stderr, "%s: ", program);
    fprintf(stderr, format, name);
    exit(1);
}

}  // namespace

// Leaves fd open for the caller to close. A failure of the reader itself comes back with an empty
// refusal, so callers have to check result as well as refusal.
ReelReadOutcome ReelReadMovie(const char* program, int fd, const char* name, Movie* movie) {
    ReelReadOutcome outcome;
    // The reader's messages are held back, so that a cut last tag, which
    // the reader cannot name the file of, is reported with its name.
    FILE* held = tmpfile();
    // Without a temporary file the messages are not held, and the short-read line is then not
    // filtered out.
    if (held) swf_SetThreadMessages(held, nullptr);
    const int read = swf_ReadMovieWithLimits(fd, movie, &reelReadLimits);
    outcome.result = read;
    const Tag* last = movie->firstTag;
    while (last && last->next) last = last->next;
    // Both flags must be on the last tag; an empty list counts as not cut.
    const bool cut = last && (last->form & SWF_TAGFORM_TAIL) && (last->form & SWF_TAGFORM_SUPPLIED);
    // The reader's position counts the bytes after the file header for a
    // compressed movie (which states the length as if uncompressed, with an
    // 8-byte header), the whole file for a plain one.
    outcome.reached = read < 0 ? 0 : uint64_t(read) + (movie->compressed ? 8 : 0);
    // A cut tail is reported by name only when the stated length was reached. For a fileSize of
    // 100, a plain movie needs read at 100 and a compressed one at 92, as 92 + 8 is 100. Anything
    // shorter is reported as truncated instead.
    const bool named = cut && read >= 0 && outcome.reached >= movie->fileSize;
    if (held) {
        // Ends the redirection before the held file is replayed and closed, so that no later
        // message goes to a closed stream.
        swf_SetThreadMessages(nullptr, nullptr);
        rewind(held);
        char line[1100];
        // A line of more than 1099 characters arrives in pieces, and each piece is compared on its
        // own.
        while (fgets(line, sizeof line, held))
            if (!named || strncmp(line, kShortRead, sizeof kShortRead - 1) != 0) fputs(line, stderr);
        fclose(held);
    }
    // Has to come before the general failure return, which would leave the refusal empty.
    if (read == SWF_ELIMIT) {
        const bool tags = reelReadLimits.exceeded == SWF_READ_LIMIT_TAGS;
        outcome.refusal = std::string(name) + (tags ? " holds more than" : " is larger than") + " the limit of " +
                          std::to_string(tags ? reelReadLimits.maxTags : reelReadLimits.maxBytes) +
                          (tags ? " tags (raise it with --max-tags" : " bytes (raise it with --max-movie-bytes") +
                          ", 0 for no limit)\n";
        outcome.answer = "the movie is beyond the reading limits";
        return outcome;
    }
    if (read < 0) return outcome;
    // Copied now because the tag may be freed below; named implies that last is not null.
    const uint32_t rest = named ? last->length : 0;
    // Tested first and without regard to reelKeepGoing: a movie shorter than its header states is
    // refused even with --keep-going.
    if (outcome.reached < movie->fileSize) {
        outcome.refusal = std::string(name) + " is truncated\n";
        outcome.answer = "the movie is truncated";
    } else if (named && !reelKeepGoing) {
        outcome.refusal = std::string(name) + " is damaged: it ends with " + std::to_string(rest) +
                          (rest == 1 ? " byte that forms" : " bytes that form") +
                          " no whole tag (--keep-going reads the tags before them)\n";
        outcome.answer = "the movie is damaged";
    } else if (!reelKeepGoing && LeavesFoldedSprites(movie)) {
        outcome.refusal = std::string(name) + " is damaged: some sprites are left as they are (--keep-going reads it anyway)\n";
        outcome.answer = "the movie is damaged";
    } else if (named) {
        fprintf(stderr, "%s: warning: %s ends with %u %s that form%s no whole tag; kept as %s\n", program, name, rest,
                rest == 1 ? "byte" : "bytes", rest == 1 ? "s" : "", rest == 1 ? "it is" : "they are");
    }
    // A refused movie gives up its tags here; one that only drew the warning keeps them for the
    // caller.
    if (!outcome.refusal.empty()) swf_FreeTags(movie);
    return outcome;
}

uint64_t ReelLoadMovie(const char* program, const char* name, Movie* movie) {
    // The path is looked up from the name as given, before the next line replaces it with the form
    // shown in messages.
    const char* path = ReelInputPath(program, name);
    name = ReelInputShownName(name);
    int fd = open(path, O_RDONLY);
    if (fd < 0) Fail(program, "Couldn't open %s\n", name);
    const ReelReadOutcome read = ReelReadMovie(program, fd, name, movie);
    close(fd);
    // The reader has printed zlib's or liblzma's own words already; this
    // names the file.
    if (read.result == SWF_EZLIB || read.result == SWF_ELZMA) Fail(program, "%s is damaged\n", name);
    if (read.result == SWF_EUNSUPPORTED) Fail(program, "%s is LZMA-compressed, which this build cannot read\n", name);
    if (!read.refusal.empty()) Fail(program, "%s", read.refusal.c_str());
    if (read.result < 0) Fail(program, "%s is not a SWF movie\n", name);
    return read.reached;
}
