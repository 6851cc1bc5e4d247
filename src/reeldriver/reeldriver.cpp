// Shared driver pieces of pixelreel and indexreel.
#include "reeldriver/reeldriver.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "options/table.h"
#include "reeldriver/jobs.h"
#include "reeldriver/limits.h"
#include "reeldriver/output.h"
#include "reeldriver/progress.h"
#include "reeldriver/stdinfile.h"
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>

// Takes a converter from its command line to a written movie. ReelCommandLine resets the shared
// state through ReelInit and parses the options, during which HandleFile only collects words; each
// word then goes through the program's findFile into `settings.inputs`. The caller builds frames
// after StartMovie, handing the tag that ReelAddImageFrame returns to the next step, and ends with
// ReelFinish. Settings, option rows and the selected program are globals, so ReelInit has to run
// before the rest.
ReelSettings settings;

namespace {

const ReelProgram* program = nullptr;

// The file words of the command line, looked up once every option is known,
// so that an option after a file name (-P, -v) still governs its lookup.
std::vector<const char*> fileWords;

// Resolves one file word through the program; a word it drops is named.
void LookUpFile(const char* word) {
    // Starts null so that the free below holds whether or not findFile stored a name before
    // dropping the word.
    char* resolved = nullptr;
    int images = program->findFile(word, &resolved);
    if (images < 0) {
        if (settings.verbose > 0) fprintf(stderr, "Error opening input file: %s\n", word);
        free(resolved);
        return;
    }
    // Dropped words do not count: with 1023 inputs accepted, the next one that resolves is
    // refused.
    if (settings.inputs.size() == static_cast<size_t>(kReelMaxInputs)) ConverterRefuse("Error: Too many input files.\n");
    settings.inputs.push_back(ReelInput{std::unique_ptr<char, ReelInput::Free>(resolved), images});
}

void TakeComposedBudget(const char* value) {
    // A missing value takes the same refusal as an unparsable one, while 0 passes as "no limit".
    const int64_t budget = value ? ReelParseMaxPixels(value) : -1;
    if (budget < 0) ConverterRefuse("Error: You must specify a valid number of composed pixels (0 for no limit).\n");
    settings.maxComposed = budget;
}

// The rows of the program selected last, and its table over them.
std::vector<OptionRow> rows;
OptionTable table;

}  // namespace

void ReelInit(const ReelProgram* p) {
    program = p;
    // The reset also frees the inputs of an earlier call. It has to precede the job count, which
    // it would overwrite; the pixel limit lives outside the record and is reset separately.
    settings = ReelSettings{};
    settings.jobs = ReelDefaultJobs();
    reelMaxPixels = kReelDefaultMaxPixels;
    fileWords.clear();
    UseConverterSettings(&settings, "Error: You must specify a valid framerate between 1/256 and 255.\n");
    rows = {
        ConverterRateRow("Set movie framerate (frames per second)"),
        ConverterOutputRow("<filename>", "Set name for SWF output file."),
        ConverterZlibRow(),
        ConverterWidthRow(true),
        ConverterHeightRow(true),
        ConverterVerboseRow("Set verbose level (0=quiet, 1=default, 2=debug)"),
        FlagOption('C', "cgi", "For use as CGI- prepend http header, write to stdout", &settings.cgi),
        VersionOption(),
        ConverterJobsRow(),
        ConverterMaxPixelsRow("Refuse images of more than <pixels> pixels (default: 134217728, 0: no limit)"),
    };
    if (p->composedBudget)
        rows.push_back({'B', {"max-composed"}, "<pixels>", true,
                        "Refuse a file whose frames compose more than <pixels> pixels (default: 16 x max-pixels, 0: no "
                        "limit)",
                        TakeComposedBudget});
    if (p->delays) rows.push_back(FlagOption('d', "delays", "Let every image last its own GIF delay (without -d the delays are not used)",
                                               &settings.delays));
    rows.push_back(ConverterQuietRow('q'));
    // The table borrows the row storage, so it is made after the last push_back, which could move
    // the rows.
    table = OptionTable{.program = p->name,
                        .usageLine = p->usageLine, .rows = rows.data(), .count = rows.size(), .verbose = &settings.verbose};
    UseOptionTable(table);
}

void ReelCommandLine(const ReelProgram* p, const char* kind, int argc, char** argv) {
    ReelInit(p);
    AnswerCompletionRequest(argc, argv);
    ProcessArgs(argc, argv);
    for (const char* word : fileWords) LookUpFile(word);
    fileWords.clear();
    if (settings.inputs.empty()) {
        fprintf(stderr, "No %s files found in arguments\n", kind);
        exit(1);
    }
    std::vector<const char*> names;
    for (const ReelInput& in : settings.inputs) names.push_back(in.name.get());
    // These names are borrowed from the inputs and stay valid only while those keep them.
    ReelRefuseInputAsOutput(settings.outputName, names);
    if (settings.verbose >= 2) fprintf(stderr, "Processing %i file(s)...\n", static_cast<int>(settings.inputs.size()));
    // Started last, so the exits and lookup messages above still use the ordinary stderr.
    ProgressStart(settings.verbose, static_cast<int>(settings.inputs.size()));
}

int HandleFile(const char* word, const char*) {
    // Keeps the pointer, not the text: the word must live until ReelCommandLine looks it up.
    fileWords.push_back(word);
    return 0;
}

FILE* ReelOpenInput(const char* word, const char* const suffixes[3], char** resolved) {
    const bool standardInput = ReelIsStandardStream(word);
    if (standardInput) word = ReelStandardInputPath(program->name);
    size_t len = strlen(word);
    // Four suffix characters and the NUL fit after the word; a longer suffix would overrun the
    // buffer.
    char* name = static_cast<char*>(malloc(len + 5));
    if (!name) exit(2);
    *resolved = name;
    memcpy(name, word, len + 1);
    FILE* f = fopen(name, "rb");
    for (int i = 0; !f && !standardInput && i < 3; i++) {
        // Each suffix overwrites the one before it, always starting at the end of the original
        // word.
        memcpy(name + len, suffixes[i], strlen(suffixes[i]) + 1);
        f = fopen(name, "rb");
    }
    if (!f) fprintf(stderr, "Couldn't open %s!\n", word);
    return f;
}

// Width and height fall back separately: forcing only width 200 over a largest input of 100x50
// gives 200x50.
int ReelMovieWidth() { return settings.forcedWidth ? settings.forcedWidth : settings.largestWidth; }
int ReelMovieHeight() { return settings.forcedHeight ? settings.forcedHeight : settings.largestHeight; }

Tag* StartMovie(Movie* movie, int width, int height, float rate) {
    *movie = Movie{};
    movie->fileVersion = static_cast<uint8_t>(settings.version);
    // Fractions below 1/256 are cut off: 12.5 becomes 3200, 29.97 becomes 7672.
    movie->frameRate = static_cast<uint16_t>(static_cast<int>(rate * 256));
    movie->movieSize = Rect{0, 0, width * 20, height * 20};
    Tag* t = swf_AddTag(nullptr, ST_SETBACKGROUNDCOLOR);
    Rgba black{255, 0, 0, 0};
    swf_SetRGB(t, &black);
    movie->firstTag = t;
    return t;
}

Tag* ReelAddImageFrame(Movie* movie, Tag* last, const ReelFrameStyle& style, int bitmapId, int width,
                       int height) {
    // Each image uses two ids, bitmapId and the one after it, so callers must advance by at least
    // two.
    Tag* t = swf_AddBitmapRectShape(last, style.shapeTag, static_cast<uint16_t>(bitmapId + 1),
                                    static_cast<uint16_t>(bitmapId), width, height, style.clipped, style.fillShift);

    // The depth is emptied before the new shape is placed there.
    t = swf_AddTag(t, ST_REMOVEOBJECT2);
    SetU16(t, style.depth);

    t = swf_AddTag(t, ST_PLACEOBJECT2);
    Matrix m;
    swf_GetMatrix(nullptr, &m);
    // Both terms are twips: a 60 pixel image on a 100 pixel stage gives (2000 - 1200) / 2 = 400,
    // or 20 pixels. An image larger than the stage gets a negative offset and overhangs both sides
    // equally.
    m.tx = (movie->movieSize.xmax - width * 20) / 2;
    m.ty = (movie->movieSize.ymax - height * 20) / 2;
    swf_PlaceCharacter(t, static_cast<uint16_t>(bitmapId + 1), style.depth, &m, nullptr, nullptr);

    return swf_AddTag(t, ST_SHOWFRAME);
}

int SaveMovie(Movie* movie, Tag* last, const char* outputName) {
    const ReelOutput output{outputName, settings.version, settings.cgi != 0, O_WRONLY, 0644};
    return ReelSaveMovie(movie, last, output);
}

int ReelFinish(Movie* movie, Tag* last, int frames) {
    if (frames == 0) return ReelRefuseEmptyMovie(movie);
    if (SaveMovie(movie, last, settings.outputName) < 0) return 1;
    // Runs after the save because the summary reads the written file's size; CGI output goes to
    // standard output, hence the null name.
    ProgressFinish(frames, movie, settings.cgi ? nullptr : ReelOutputFileName(settings.outputName));
    return 0;
}
