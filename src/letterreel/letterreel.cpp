// letterreel: a movie of title frames, one centred text per argument, in a
// font read from an outline font file (TrueType, OpenType) or from a movie
// or font file, reduced to the glyphs the texts use.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <iterator>
#include <vector>

#include <tagwright/modules/font.h>
#include <tagwright/modules/placement.h>
#include <tagwright/movie.h>
#include <tagwright/movie_read.h>
#include <tagwright/result.h>

#include "fontfind/fontfind.h"
#include "options/table.h"
#include "reeldriver/output.h"
#include "reeldriver/stdinfile.h"
#include "reeldriver/stagesize.h"
#include "titles.h"
#include "reeldriver/outfile.h"

namespace {

// 1..1000 pixels per em: the text height is stored in 16 bits of twips.
const int kMaxSize = 1000;
// Character ids: the font is 1, the texts 2 and on, all 16-bit.
const size_t kMaxTexts = 65534;

struct Settings {
    const char* fontName = nullptr;      // -F
    const char* outputName = nullptr;    // -o
    const char* saveFontName = nullptr;  // -S
    int size = 48;                       // -s, pixels per em
    Rgba colour{255, 255, 255, 255};     // -c
    Rgba background{255, 0, 0, 0};       // -b
    int width = 0, height = 0;           // -X, -Y; 0 fits the texts
    double rate = 1.0;                   // -r, frames per second
    int verbose = 1;                     // -v, -q (0: no warnings about missing characters)
    std::vector<const char*> texts;
};

Settings settings;

[[noreturn]] void Fail(const char* format, const char* name) {
    fprintf(stderr, "letterreel: ");
    fprintf(stderr, format, name);
    exit(1);
}

bool ParseColour(const char* value, Rgba* out) {
    if (*value == '#') value++;
    if (strlen(value) != 6 || strspn(value, "0123456789abcdefABCDEF") != 6) return false;
    unsigned long v = strtoul(value, nullptr, 16);
    *out = Rgba{255, uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return true;
}

long ParseInteger(const char* value) {
    char* end = nullptr;
    long v = strtol(value, &end, 10);
    return end != value && !*end ? v : -1;
}

// Whether -F names a file rather than a family: "-", a word with a slash or
// with a font or movie file's suffix, or a file that exists.
bool NamesFile(const char* word) {
    if (!strcmp(word, "-") || strchr(word, '/') || access(word, F_OK) == 0) return true;
    const char* dot = strrchr(word, '.');
    if (!dot) return false;
    for (const char* suffix : {".ttf", ".otf", ".ttc", ".otc", ".pfa", ".pfb", ".swf", ".woff", ".woff2"})
        if (!strcasecmp(dot, suffix)) return true;
    return false;
}

// A movie's first font (the font of a font file is its only one), or, for
// any other file, the outline font loader's font; a family name (in
// fontconfig's pattern syntax) is the file fontconfig matches for it. Null
// after a message naming the file.
Font* LoadTitleFont(const char* word) {
    if (!NamesFile(word)) {
        const std::string file = FindFontFile(word, FontMatch::kFamily);
        if (file.empty()) Fail("no font file or installed font family matches %s\n", word);
        return swf_LoadFont(file.c_str());
    }
    // "-": the font (of any kind) from standard input, read whole first.
    const char* path = ReelInputPath("letterreel", word);
    const char* name = ReelInputShownName(word);
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        perror(name);
        return nullptr;
    }
    char head[3] = {0, 0, 0};
    bool movieFile = read(fd, head, 3) == 3 && (!memcmp(head, "FWS", 3) || !memcmp(head, "CWS", 3) || !memcmp(head, "ZWS", 3));
    if (!movieFile) {
        close(fd);
        return swf_LoadFont(path);
    }
    lseek(fd, 0, SEEK_SET);
    Movie movie{};
    int status = swf_ReadMovie(fd, &movie);
    close(fd);
    // The reader's zlib or lzma message says what went wrong; the run ends there.
    if (status == SWF_EZLIB || status == SWF_ELZMA) exit(1);
    if (status == SWF_EUNSUPPORTED) {
        fprintf(stderr, "letterreel: %s is LZMA-compressed, which this build cannot read\n", name);
        return nullptr;
    }
    Font* f = nullptr;
    if (status >= 0) swf_FontFromMovie(&movie, 0, &f);
    swf_FreeTags(&movie);
    if (!f) fprintf(stderr, "letterreel: %s holds no font\n", name);
    return f;
}

// The height of a text's lines: the line box of each, one spacing apart.
int64_t Extent(const TitleBlock& block, int64_t line) { return block.lines.back().y + line; }

// The stage side that fits `extent` twips with a margin of half an em on
// both sides, in whole pixels.
int FitStage(int64_t extent) { return int((extent + 19) / 20) + settings.size; }

// Before anything is written: neither the movie nor the saved font may
// overwrite the font read, nor the saved font the movie.
void RefuseClashingOutputs() {
    ReelRefuseInputAsOutput(settings.outputName, {settings.fontName});
    if (!settings.saveFontName) return;
    ReelRefuseInputAsOutput(settings.saveFontName, {settings.fontName});
    const char* movieFile = ReelOutputFileName(settings.outputName);
    if (movieFile) ReelRefuseInputAsOutput(settings.saveFontName, {movieFile});
    if (movieFile && !strcmp(movieFile, settings.saveFontName))
        Fail("the font file %s would overwrite the movie\n", settings.saveFontName);
}

int Run() {
    RefuseClashingOutputs();
    const char* fontShown = ReelInputShownName(settings.fontName);
    Font* f = LoadTitleFont(settings.fontName);
    if (!f) Fail("cannot use %s as a font\n", fontShown);
    // The font keeps the glyphs of the lines, without their line feeds.
    std::vector<std::string> lines;
    for (const char* text : settings.texts)
        for (std::string& l : TitleLines(text)) lines.push_back(std::move(l));
    std::vector<const char*> lineTexts;
    for (const std::string& l : lines) lineTexts.push_back(l.c_str());
    if (PrepareTitleFont(f, lineTexts) <= 0) {
        swf_FontFree(f);
        Fail("%s has none of the texts' characters\n", fontShown);
    }
    f->id = 1;
    const int height = settings.size * 20;
    // The line box: the font's ascent above the baseline, its descent below;
    // the lines of a text one line spacing (the box and the font's leading)
    // apart, in whole pixels so that every baseline lies on the pixel grid.
    const int64_t ascent = int64_t(f->layout->ascent) * height / 1024;
    const int64_t line = ascent + int64_t(f->layout->descent) * height / 1024;
    const int64_t em = int64_t(f->layout->ascent) + f->layout->descent + f->layout->leading;
    const int64_t spacing = std::max<int64_t>(1, (em * height / 1024 + 10) / 20) * 20;
    std::vector<TitleBlock> titles;
    int64_t widest = 0, tallest = line;
    for (size_t i = 0; i < settings.texts.size(); ++i) {
        titles.push_back(LayoutTitleBlock(f, settings.texts[i], height, spacing));
        for (uint32_t code : titles.back().missing) {
            if (settings.verbose <= 0) break;
            fprintf(stderr, "letterreel: no glyph for U+%04X in %s, skipped (text %zu)\n", unsigned(code), fontShown,
                    i + 1);
        }
        widest = std::max(widest, titles.back().width);
        tallest = std::max(tallest, Extent(titles.back(), line));
    }
    // Whatever the stage, a text wider than the widest stage is refused: it
    // keeps every position and bound of the text well inside 32 bits.
    int64_t stageWidth = settings.width ? settings.width : FitStage(widest);
    int64_t stageHeight = settings.height ? settings.height : FitStage(tallest);
    if (FitStage(widest) > kReelMaxStageSize) {
        swf_FontFree(f);
        Fail("the texts are too wide for a stage of at most 65535 pixels (font %s)\n", fontShown);
    }
    if (FitStage(tallest) > kReelMaxStageSize) {
        swf_FontFree(f);
        Fail("the texts have too many lines for a stage of at most 65535 pixels (font %s)\n", fontShown);
    }

    Movie movie{};
    movie.fileVersion = 6;
    movie.movieSize = Rect{0, 0, int32_t(stageWidth * 20), int32_t(stageHeight * 20)};
    movie.frameRate = uint16_t(settings.rate * 256);
    Tag* t = swf_AddTag(nullptr, ST_SETBACKGROUNDCOLOR);
    movie.firstTag = t;
    swf_SetRGB(t, &settings.background);
    t = swf_AddTag(t, ST_DEFINEFONT2);
    swf_WriteDefineFont2(t, f);
    for (size_t i = 0; i < titles.size(); ++i) {
        const uint16_t id = uint16_t(2 + i);
        t = swf_AddTag(t, ST_DEFINETEXT);
        WriteTitleText(t, id, f, titles[i], height, settings.colour);
        if (i) {
            t = swf_AddTag(t, ST_REMOVEOBJECT2);
            SetU16(t, 1);
        }
        // The advance width and the lines' boxes centred; the origin on a
        // whole pixel, so that every player puts the glyphs on the same grid.
        Matrix m{0x10000, 0, 0, 0, 0x10000, 0};
        m.tx = int32_t((stageWidth * 20 - titles[i].width) / 2 / 20 * 20);
        m.ty = int32_t(((stageHeight * 20 - Extent(titles[i], line)) / 2 + ascent) / 20 * 20);
        t = swf_AddTag(t, ST_PLACEOBJECT2);
        swf_PlaceCharacter(t, id, 1, &m, nullptr, nullptr);
        t = swf_AddTag(t, ST_SHOWFRAME);
    }
    swf_AddTag(t, ST_END);

    ReelOutput output{settings.outputName, 0, false, O_WRONLY, 0644};
    int status = ReelWriteMovie(&movie, output) == 0 ? 0 : 1;
    swf_FreeTags(&movie);
    if (status == 0 && settings.saveFontName) {
        // writeFont reports its failures without a result: a file that
        // cannot be opened for writing is refused here, naming it.
        int fd = open(settings.saveFontName, O_WRONLY | O_CREAT, 0644);
        if (fd < 0) {
            perror(settings.saveFontName);
            status = 1;
        } else {
            close(fd);
            writeFont(f, settings.saveFontName);
        }
    }
    swf_FontFree(f);
    return status;
}

}  // namespace

namespace {

// Every value option of letterreel needs its value: the table refuses a
// missing one before these run or a value is stored.
void TakeSize(const char* value) {
    long v = ParseInteger(value);
    if (v < 1 || v > kMaxSize) Fail("bad size %s for -s (1 to 1000 pixels)\n", value);
    settings.size = int(v);
}
void TakeColour(const char* value) {
    if (!ParseColour(value, &settings.colour)) Fail("bad colour %s for -c (RRGGBB)\n", value);
}
void TakeBackground(const char* value) {
    if (!ParseColour(value, &settings.background)) Fail("bad colour %s for -b (RRGGBB)\n", value);
}
void TakeSide(const char* value, int* side, const char* refusal) {
    long v = ParseInteger(value);
    if (v < 1 || v > kReelMaxStageSize) Fail(refusal, value);
    *side = int(v);
}
void TakeWidth(const char* value) { TakeSide(value, &settings.width, "bad width %s for -X (1 to 65535 pixels)\n"); }
void TakeHeight(const char* value) { TakeSide(value, &settings.height, "bad height %s for -Y (1 to 65535 pixels)\n"); }
void TakeRate(const char* value) {
    char* end = nullptr;
    double v = strtod(value, &end);
    // 8.8 fixed point: above 0, below 256.
    if (end == value || *end || !(v * 256 >= 1) || !(v < 256)) Fail("bad frame rate %s for -r (above 0, below 256)\n", value);
    settings.rate = v;
}

const OptionRow kRows[] = {
    TextOption('F', "font", "<font>",
               "Font: an outline font file (.ttf, .otf), a movie, a font file or a family (\"DejaVu Sans:bold\")",
               &settings.fontName),
    TextOption('o', "output", "<filename>", "Write the movie to <filename>", &settings.outputName),
    {'s', {"size"}, "<pixels>", true, "Text size in pixels per em (points at 72 dpi; default 48)", TakeSize},
    {'c', {"color", "colour"}, "<RRGGBB>", true, "Text colour (default FFFFFF)", TakeColour},
    {'b', {"background"}, "<RRGGBB>", true, "Background colour (default 000000)", TakeBackground},
    {'X', {"width"}, "<pixels>", true, "Stage width (default: the widest text and a margin)", TakeWidth},
    {'Y', {"height"}, "<pixels>", true, "Stage height (default: the line and a margin)", TakeHeight},
    {'r', {"rate"}, "<fps>", true, "Frame rate (default 1)", TakeRate},
    TextOption('S', "save-font", "<file.swf>", "Also save the reduced font as a font file", &settings.saveFontName),
    VersionOption(),
    VerboseOption(&settings.verbose),
    QuietOption(&settings.verbose, "Quiet, the same as -v 0 (no warnings about characters the font lacks)"),
};

// Its refusals carry the program's name, as all of its messages do.
const OptionTable kTable = [] {
    OptionTable table = OptionTableOf("letterreel", "Usage: %s [-options [value]] -F font -o titles.swf \"text\" ...\n",
                                      kRows, "One frame per text (UTF-8), centred on the stage.\n\n");
    table.unknownPrefix = "letterreel: ";
    table.missingValue = "letterreel: -%c needs a value\n";
    return table;
}();

}  // namespace

int HandleFile(const char* word, const char*) {
    if (!*word) Fail("%sempty text: every text needs a character\n", "");
    if (settings.texts.size() >= kMaxTexts) Fail("too many texts (at most 65534)%s\n", "");
    settings.texts.push_back(word);
    return 0;
}

int main(int argc, char** argv) {
    ReelCheckStandardOutputAtExit("letterreel");
    ProcessOptions(kTable, argc, argv);
    if (!settings.fontName) Fail("no font given (-F font)%s\n", "");
    if (settings.texts.empty()) Fail("no texts given for %s\n", ReelInputShownName(settings.fontName));
    return Run();
}
