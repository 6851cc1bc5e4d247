// scanreel: shows what is in a movie (header and one line per tag, or the
// bytes of one tag) and writes it back, optionally joined with another movie
// or with repeated definitions shared.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/action.h>
#include <tagwright/modules/tagutils.h>
#include <tagwright/movie.h>
#include <tagwright/movie_dump.h>
#include <tagwright/movie_read.h>
#include <tagwright/movie_write.h>

#include "json.h"
#include "options/table.h"
#include "reeldriver/input.h"
#include "reeldriver/outfile.h"
#include "reeldriver/output.h"
#include "reeldriver/stdinfile.h"

namespace {

struct Settings {
    const char* input = nullptr;
    const char* outputName = nullptr;  // -o
    bool zlib = false;                 // -z
    bool lzma = false;                 // -Z
    const char* hexTag = nullptr;      // -x: tag number of the listing
    const char* joinName = nullptr;    // -J
    bool share = false;                // -s
    bool actions = false;              // -a
    bool json = false;                 // --json
    const char* fromJson = nullptr;    // --from-json
    const char* stage = nullptr;       // --stage: the joined movie's stage
    int verbose = 1;                   // -v, -q (0: no warnings)
};

Settings settings;

[[noreturn]] void Fail(const char* format, const char* name) {
    fprintf(stderr, "scanreel: ");
    fprintf(stderr, format, name);
    exit(1);
}

// The bytes a tag takes in the file: its header and its own data (the
// content of an unfolded sprite follows it as tags of the list).
uint32_t WrittenSize(Tag* t) { return uint32_t(WriteTag(nullptr, t)); }

// The header tail of a movie: stage rectangle (in the width the file gave
// its fields), frame rate, frame count.
uint32_t HeaderTailSize(const Movie* movie) {
    Tag tail{};
    swf_SetRectWidth(&tail, &movie->movieSize, movie->stageBits);
    uint32_t size = tail.length + 4;
    swf_ClearTag(&tail);
    return size;
}

// An 8.8 fixed-point rate as the decimal number it is: 0x0080 is 0.5 and
// every fraction of 256 ends within eight digits.
std::string FrameRate(uint16_t rate) {
    std::string text = std::to_string(rate >> 8);
    uint32_t fraction = rate & 0xFF;
    if (fraction) text += '.';
    while (fraction) {
        fraction *= 10;
        text += char('0' + fraction / 256);
        fraction %= 256;
    }
    return text;
}

// The header as the file states it; the stage may be negative.
void PrintHeader(const Movie* movie) {
    printf("File size\t%u\n", movie->fileSize);
    printf("Movie width\t%lld\n", (static_cast<long long>(movie->movieSize.xmax) - movie->movieSize.xmin) / 20);
    printf("Movie height\t%lld\n", (static_cast<long long>(movie->movieSize.ymax) - movie->movieSize.ymin) / 20);
    printf("Frame rate\t%s\n", FrameRate(movie->frameRate).c_str());
    printf("Frame count\t%u\n", movie->frameCount);
    printf("Version\t\t%u\n", movie->fileVersion);
    printf("Compression\t%s\n", movie->compressed == SWF_FILE_LZMA ? "lzma" : movie->compressed ? "zlib" : "none");
}

// Tags of later versions by their names too (DEFINESHAPE4, PLACEOBJECT3...):
// the listing shows their fields, and a name says more than a number.
std::string TagName(const Tag* t) {
    const char* name = swf_TagIdKnownName(t->id);
    return name ? name : "UNKNOWN(" + std::to_string(t->id) + ")";
}

// What a reader wants at a glance: the character a tag defines or belongs
// to, the character and depth it places, its bounds, its instance name.
std::string Fields(Tag* t, int frame) {
    std::string f;
    auto add = [&f](const std::string& text) { f += "  " + text; };
    uint32_t props = swf_TagIdProperties(t->id);
    if (t->length >= 2 && swf_TagDefinesCharacter(t)) add("defines " + std::to_string(swf_ReadDefinedId(t)));
    else if (t->length >= 2 && swf_TagAttachesToCharacter(t)) add("for " + std::to_string(swf_ReadDefinedId(t)));
    if (props & TAGPROP_HAS_BOUNDS) {
        Rect r = swf_ReadDefinedBounds(t);
        add("bounds (" + std::to_string(r.xmin) + "," + std::to_string(r.ymin) + ")-(" + std::to_string(r.xmax) +
            "," + std::to_string(r.ymax) + ")");
    }
    if (props & TAGPROP_PLACES) {
        uint16_t id = swf_ReadPlacedId(t);
        if (id) add("places " + std::to_string(id));
    }
    if (props & TAGPROP_HAS_DEPTH) add("depth " + std::to_string(swf_ReadDepth(t)));
    if (const char* name = swf_FindPlacementName(t)) {
        add((t->id == ST_FRAMELABEL ? "label \"" : "name \"") + std::string(name) + "\"");
    }
    if (t->id == ST_SHOWFRAME) add("frame " + std::to_string(frame));
    if (t->form & SWF_TAGFORM_SUPPLIED) add("not in the file");
    if (t->form & SWF_TAGFORM_TAIL)
        add("then " + std::to_string(t->length) + (t->length == 1 ? " byte that forms" : " bytes that form") + " no tag");
    return f;
}

// The header, then one line per tag: its number (for -x), offset in the
// uncompressed movie, name indented by sprite nesting, length as stored,
// fields.
void ListMovie(Movie* movie, uint64_t end) {
    PrintHeader(movie);
    printf("\n%5s %8s  %-28s %8s\n", "#", "offset", "tag", "length");
    uint32_t offset = 8 + HeaderTailSize(movie);
    // One frame counter per sprite level, the movie's own at 0.
    std::vector<int> frames;
    int number = 0;
    TagWalk w;
    swf_TagWalkBegin(&w, movie->firstTag);
    for (Tag* t; (t = swf_TagWalkNext(&w)); number++) {
        frames.resize(size_t(w.level) + 1);
        uint32_t size = WrittenSize(t);
        uint32_t stored = t->form & SWF_TAGFORM_TAIL ? 0 : t->length;
        if (t->id == ST_DEFINESPRITE && !swf_IsFoldedSprite(t)) {
            // Stored length: the sprite's own bytes and its content up to
            // the END that closes it, which decides its header's form too.
            TagWalk content = w;
            const Tag* end = swf_TagWalkSkipSprite(&content);
            for (Tag* c = t->next; c; c = c->next) {
                stored += WrittenSize(c);
                if (c == end) break;
            }
            const bool longHeader = stored >= 63 || (t->form & SWF_TAGFORM_LONG_HEADER);
            size = (longHeader ? 6 : 2) + t->length;
        }
        if (t->id == ST_SHOWFRAME) frames.back()++;
        std::string name = std::string(2 * size_t(w.level), ' ') + TagName(t);
        printf("%5d %8u  %-28s %8u%s\n", number, offset, name.c_str(), stored, Fields(t, frames.back()).c_str());
        offset += size;
    }
    // The reader keeps the header forms, so the offsets meet the end of the
    // tags; should they not, the listing says so.
    if (end && offset != end) printf("note: the tags end at %llu, not at %u\n", static_cast<unsigned long long>(end), offset);
}

int DumpTag(Movie* movie) {
    char* end = nullptr;
    errno = 0;
    long wanted = strtol(settings.hexTag, &end, 10);
    int number = 0;
    for (Tag* t = movie->firstTag; t; t = t->next, number++) {
        if (errno || *end || wanted != number) continue;
        printf("#%d %s, %u bytes", number, TagName(t).c_str(), t->length);
        swf_DumpTag(stdout, t);
        return 0;
    }
    fprintf(stderr, "scanreel: no tag %s in %s\n", settings.hexTag, ReelInputShownName(settings.input));
    return 1;
}

// Lists the action records in `length` bytes at `from` of t, read from a
// scratch tag of their own so that the reader stops at their end.
void PrintActionBytes(const Tag* t, uint32_t from, uint32_t length) {
    Tag scratch{};
    scratch.id = t->id;
    SetBlock(&scratch, t->data + from, int(length));
    Action* list = swf_ActionReadTag(&scratch);
    if (list) {
        swf_PrintActions(list, "");
        swf_ActionFree(list);
    }
    swf_ClearTag(&scratch);
}

// The condition entries of a DEFINEBUTTON2: each a size (0 for the last),
// the condition flags and actions up to the next entry or the tag's end.
void PrintButtonConditions(Tag* t, int number) {
    if (t->length < 5) return;
    uint32_t offset = t->data[3] | t->data[4] << 8;
    uint32_t pos = offset ? 3 + offset : t->length;
    while (pos + 4 <= t->length) {
        uint32_t size = t->data[pos] | t->data[pos + 1] << 8;
        uint32_t flags = t->data[pos + 2] | t->data[pos + 3] << 8;
        uint32_t end = size && pos + size <= t->length ? pos + size : t->length;
        printf("#%d DEFINEBUTTON2 %d, condition 0x%04x:\n", number, swf_ReadDefinedId(t), flags);
        PrintActionBytes(t, pos + 4, end - pos - 4);
        if (!size || end >= t->length) break;
        pos = end;
    }
    if (offset && 3 + offset + 4 > t->length) printf("#%d DEFINEBUTTON2: action offset %u past its end\n", number, offset);
}

// The clip action records of a PLACEOBJECT2 (flag 0x80), after the
// reserved U16 and the union of their events: each its events (16 bits
// before version 6, 32 from it; 0 ends the list), a U32 size, then a key
// code when the events hold keyPress, and the actions.
void PrintClipActions(Tag* t, int number, int version) {
    constexpr uint32_t kKeyPress = 0x20000;
    const uint32_t width = version < 6 ? 2 : 4;
    auto read = [t](uint32_t pos, uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; i++) v |= uint32_t(t->data[pos + i]) << 8 * i;
        return v;
    };
    const int start = swf_FindClipActions(t);
    uint32_t pos = start < 0 ? t->length : uint32_t(start) + 2 + width;
    while (pos + width <= t->length) {
        const uint32_t events = read(pos, width);
        if (!events) break;
        const uint32_t body = pos + width + 4;
        const uint32_t size = body <= t->length ? read(pos + width, 4) : 0;
        if (body > t->length || size > t->length - body) {
            pos = t->length;
            break;
        }
        printf("#%d PLACEOBJECT2 depth %d, clip events 0x%0*x:\n", number, swf_ReadDepth(t), int(2 * width), events);
        const uint32_t from = std::min(body + size, body + ((events & kKeyPress) ? 1 : 0));
        PrintActionBytes(t, from, body + size - from);
        pos = body + size;
    }
    // Events 0 close the list at the tag's end.
    if (pos + width != t->length || read(pos, width)) printf("#%d PLACEOBJECT2: clip actions past its end\n", number);
}

// The action listing of every DOACTION and DOINITACTION tag, every
// button condition and every placement's clip actions. Frames are the main timeline's, counted from 1; a
// DOACTION inside a sprite names the sprite and the sprite's own frame.
void ListActions(Movie* movie) {
    struct Timeline {
        int frame;
        uint16_t sprite;  // 0 for the main timeline
    };
    std::vector<Timeline> timelines{{1, 0}};  // one per sprite level
    int number = 0;
    TagWalk w;
    swf_TagWalkBegin(&w, movie->firstTag);
    for (Tag* t; (t = swf_TagWalkNext(&w)); number++) {
        timelines.resize(size_t(w.level) + 1, Timeline{1, 0});
        Timeline& at = timelines.back();
        if (t->id == ST_DEFINESPRITE && t->length >= 2) {
            timelines.push_back({1, swf_ReadDefinedId(t)});
        } else if (t->id == ST_SHOWFRAME) {
            at.frame++;
        } else if (t->id == ST_DOACTION && at.sprite) {
            printf("#%d DOACTION, sprite %d frame %d:\n", number, at.sprite, at.frame);
            PrintActionBytes(t, 0, t->length);
        } else if (t->id == ST_DOACTION) {
            printf("#%d DOACTION, frame %d:\n", number, at.frame);
            PrintActionBytes(t, 0, t->length);
        } else if (t->id == ST_DOINITACTION && t->length >= 2) {
            printf("#%d DOINITACTION, sprite %d:\n", number, swf_ReadDefinedId(t));
            PrintActionBytes(t, 2, t->length - 2);
        } else if (t->id == ST_DEFINEBUTTON2) {
            PrintButtonConditions(t, number);
        } else if (t->id == ST_PLACEOBJECT2 && t->length && (t->data[0] & 0x80)) {
            PrintClipActions(t, number, movie->fileVersion);
        }
    }
}

int WriteBack(Movie* movie) {
    std::vector<const char*> inputs{settings.input};
    if (settings.joinName) inputs.push_back(settings.joinName);
    ReelRefuseInputAsOutput(settings.outputName, inputs);
    if (settings.zlib && movie->fileVersion < 6) movie->fileVersion = 6;
    // Players take LZMA bodies from version 13 on.
    if (settings.lzma && movie->fileVersion < 13) movie->fileVersion = 13;
    // Unless joined or shared, the movie keeps its bytes: the counts and
    // file length it states, no generator tag.
    if (!settings.joinName && !settings.share) movie->form |= SWF_MOVIEFORM_AS_READ;
    swf_FoldAll(movie);
    // The output record selects compression by version: above 5 compressed.
    ReelOutput output{settings.outputName, settings.zlib ? 6 : 0, false, O_WRONLY, 0644};
    output.lzma = settings.lzma;
    return ReelWriteMovie(movie, output) == 0 ? 0 : 1;
}

// A whole file ("-": standard input), or the end of the run with a message.
std::vector<uint8_t> ReadWhole(const char* name) {
    FILE* f = fopen(ReelInputPath("scanreel", name), "rb");
    if (!f) Fail("Couldn't open %s\n", ReelInputShownName(name));
    std::vector<uint8_t> bytes;
    size_t got = 0;
    do {
        bytes.resize(got + (size_t(1) << 20) + bytes.size());
        got += fread(bytes.data() + got, 1, bytes.size() - got, f);
    } while (got == bytes.size());
    bool failed = ferror(f);
    fclose(f);
    if (failed) Fail("Couldn't read %s\n", ReelInputShownName(name));
    bytes.resize(got);
    return bytes;
}

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Standard output without -o; a file is put in place only when complete.
int WriteWhole(const char* name, const void* data, size_t size) {
    if (name && ReelIsStandardStream(name)) name = nullptr;  // -o -
    bool ok;
    if (name) {
        ReelOutFile file;
        if (!file.Open(name, 0644)) Fail("Couldn't open %s for writing\n", name);
        ok = WriteAll(file.fd(), data, size);
        ok = ok ? file.Commit() : (file.Abandon(), false);
    } else {
        ok = fwrite(data, 1, size, stdout) == size && fflush(stdout) == 0;
    }
    if (!ok) {
        fprintf(stderr, "scanreel: Unable to write output file: %s\n", name ? name : "(standard output)");
        return 1;
    }
    return 0;
}

int MovieToJson() {
    ReelRefuseInputAsOutput(settings.outputName, {settings.input});
    std::string text, error;
    if (!MovieBytesToJson(ReadWhole(settings.input), text, error)) {
        fprintf(stderr, "scanreel: %s %s\n", ReelInputShownName(settings.input), error.c_str());
        return 1;
    }
    return WriteWhole(settings.outputName, text.data(), text.size());
}

int JsonToMovie() {
    if (!settings.outputName) Fail("--from-json %s writes a movie: give it -o\n", settings.fromJson);
    ReelRefuseInputAsOutput(settings.outputName, {settings.fromJson});
    std::vector<uint8_t> text = ReadWhole(settings.fromJson), movie;
    std::string error;
    if (!JsonToMovieBytes(std::string(text.begin(), text.end()), movie, error)) {
        fprintf(stderr, "scanreel: %s: %s\n", ReelInputShownName(settings.fromJson), error.c_str());
        return 1;
    }
    return WriteWhole(settings.outputName, movie.data(), movie.size());
}

}  // namespace

namespace {

const OptionRow kRows[] = {
    TextOption('o', "output", "<filename>", "Write the movie back to <filename>", &settings.outputName),
    FlagOption('z', "zlib", "Write it zlib-compressed (version 6 at least)", &settings.zlib),
    FlagOption('Z', "lzma", "Write it LZMA-compressed (version 13 at least)", &settings.lzma),
    TextOption('x', "hex", "<number>", "Hex dump of tag <number> of the listing (#0 is the first)", &settings.hexTag),
    TextOption('J', "join", "<movie.swf>", "Append another movie, its ids and depths moved past the first's",
               &settings.joinName),
    TextOption(0, "stage", "<stage>", "The stage of a -J join: largest, first (the default) or WxH pixels",
               &settings.stage),
    FlagOption('s', "share", "Remove definitions that repeat earlier ones", &settings.share),
    FlagOption('a', "actions", "List the actions of DOACTION and DOINITACTION tags,\nbutton conditions and clip events", &settings.actions),
    FlagOption(0, "json", "Write the movie as JSON (to -o, else standard output)", &settings.json),
    TextOption(0, "from-json", "<file>", "Build the movie of a JSON <file> (- for standard input) to -o",
               &settings.fromJson),
    ReelKeepGoingRow(),
    ReelMaxMovieBytesRow(),
    ReelMaxTagsRow(),
    VersionOption(),
    VerboseOption(&settings.verbose),
    QuietOption(&settings.verbose, "Quiet, the same as -v 0 (no warnings)"),
};

const OptionTable kTable =
    OptionTableOf("scanreel", "Usage: %s [-options [value]] movie.swf\n", kRows,
                  "Without -o, -x and -a: the header and one line per tag (offset, name, length, fields).\n\n");

}  // namespace

// The format (with the second movie's name) saying why it cannot join.
const char* JoinRefusalText(int refusal) {
    switch (refusal) {
    case SWF_JOIN_EIDS: return "Couldn't join %s: the two movies define more characters than there are ids (65535)\n";
    case SWF_JOIN_ETIMELINECLASS:
        return "Couldn't join %s: its main timeline is bound to an ActionScript 3 class, which cannot move into another "
               "movie's timeline\n";
    case SWF_JOIN_ECLASSNAME:
        return "Couldn't join %s: both movies bind a character to the same ActionScript 3 class name, which cannot be "
               "renamed\n";
    case SWF_JOIN_EBYTECODE:
        return "Couldn't join %s: both movies hold ActionScript 3 bytecode, whose class names cannot be renamed apart\n";
    case SWF_JOIN_ENOTAS3:
        return "Couldn't join %s: its ActionScript 3 bytecode would not run in the first movie, which is no ActionScript "
               "3 movie\n";
    case SWF_JOIN_EEXPORTNAME:
        return "Couldn't join %s: both movies export a character under the same name, which cannot be renamed\n";
    case SWF_JOIN_EDEPTHS:
        return "Couldn't join %s: its depths moved above the first movie's would pass the last depth (65535)\n";
    default: return "Couldn't join %s: it refers to characters it does not define\n";
    }
}

namespace {

int64_t StageWidth(const Rect& r) { return (int64_t(r.xmax) - r.xmin) / 20; }
int64_t StageHeight(const Rect& r) { return (int64_t(r.ymax) - r.ymin) / 20; }

// The stage of a joined movie. The first movie's stage is kept unless
// --stage says otherwise; kept silently over a second movie of another
// size, it would crop that movie's frames without a word, so that case is
// warned of.
void ChooseJoinedStage(Movie* movie, const Movie& other) {
    const Rect first = movie->movieSize, second = other.movieSize;
    const bool differ = StageWidth(first) != StageWidth(second) || StageHeight(first) != StageHeight(second);
    const char* stage = settings.stage;
    if (!stage) {
        if (differ && settings.verbose > 0)
            fprintf(stderr,
                    "scanreel: %s has a stage of %lldx%lld, the first movie %lldx%lld: the joined movie keeps "
                    "the first's (--stage largest or WxH chooses another)\n",
                    ReelInputShownName(settings.joinName), (long long)StageWidth(second),
                    (long long)StageHeight(second), (long long)StageWidth(first), (long long)StageHeight(first));
        return;
    }
    if (strcmp(stage, "first") == 0) return;
    Rect chosen = first;
    if (strcmp(stage, "largest") == 0) {
        chosen.xmax = chosen.xmin + int32_t(std::max(StageWidth(first), StageWidth(second)) * 20);
        chosen.ymax = chosen.ymin + int32_t(std::max(StageHeight(first), StageHeight(second)) * 20);
    } else {
        unsigned width = 0, height = 0;
        char rest = 0;
        if (sscanf(stage, "%ux%u%c", &width, &height, &rest) != 2 || width < 1 || width > 65535 || height < 1 ||
            height > 65535)
            Fail("--stage takes largest, first or WxH (1 to 65535 pixels each), not %s\n", stage);
        chosen = Rect{0, 0, int32_t(width * 20), int32_t(height * 20)};
    }
    movie->movieSize = chosen;
    movie->stageBits = 0;  // the fields' width follows the new values
}

}  // namespace

int HandleFile(const char* word, const char*) {
    if (settings.input) {
        fprintf(stderr, "scanreel: only one movie at a time (%s and %s)\n", settings.input, word);
        exit(1);
    }
    settings.input = word;
    return 0;
}

int main(int argc, char** argv) {
    ReelCheckStandardOutputAtExit("scanreel");
    ProcessOptions(kTable, argc, argv);
    if (settings.fromJson) {
        if (settings.input) Fail("--from-json builds a movie of its own; %s is one too many\n", settings.input);
        return JsonToMovie();
    }
    if (!settings.input) {
        fprintf(stderr, "scanreel: no movie given\n");
        return 1;
    }
    if (settings.zlib && settings.lzma) {
        fprintf(stderr, "scanreel: -z and -Z exclude each other\n");
        return 1;
    }
    if (settings.lzma && !swf_HasLzma()) {
        fprintf(stderr, "scanreel: -Z needs a build with liblzma\n");
        return 1;
    }
    if (settings.stage && !settings.joinName) Fail("--stage %s chooses the stage of a join: give it -J\n", settings.stage);
    if (settings.json) return MovieToJson();
    Movie movie;
    uint64_t end = ReelLoadMovie("scanreel", settings.input, &movie);
    if (settings.joinName) {
        Movie other;
        ReelLoadMovie("scanreel", settings.joinName, &other);
        Tag* joined = nullptr;
        const int refusal = swf_JoinTagLists(movie.firstTag, other.firstTag, &joined);
        if (refusal < 0) {
            // Both lists are left as they were.
            swf_FreeTags(&movie);
            swf_FreeTags(&other);
            Fail(JoinRefusalText(refusal), settings.joinName);
        }
        movie.firstTag = joined;
        ChooseJoinedStage(&movie, other);
        end = 0;
    }
    if (settings.share) {
        swf_ShareDefinitions(&movie);
        end = 0;
    }

    int status = 0;
    if (settings.outputName) status = WriteBack(&movie);
    else if (settings.hexTag) status = DumpTag(&movie);
    else if (settings.actions) ListActions(&movie);
    else ListMovie(&movie, end);
    swf_FreeTags(&movie);
    return status;
}
