// Shared driver pieces of pixelreel and indexreel.
#include "reeldriver/reeldriver.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "options/args.h"
#include "reeldriver/jobs.h"
#include "reeldriver/limits.h"
#include "reeldriver/output.h"
#include "reeldriver/progress.h"
#include "reeldriver/stagesize.h"
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>

ReelSettings settings;

// "pixel" stands in two rows on purpose: a long option maps to the first, so
// --pixel reaches only the width.
LongOption longOptions[] = {
    {"r", "rate"},    {"o", "output"},  {"z", "zlib"}, {"X", "pixel"}, {"Y", "pixel"},
    {"v", "verbose"}, {"C", "cgi"},     {"V", "version"}, {"j", "jobs"}, {"d", nullptr}, {"P", "max-pixels"}, {"B", nullptr},
    {nullptr, nullptr},
};
// The -d row; its long name is there only for a program that takes -d, so
// that elsewhere --delays stays an unknown option.
constexpr size_t kDelaysRow = 9;
// The -B row, named likewise only for a program with a composing budget.
constexpr size_t kBudgetRow = 11;

namespace {

const ReelProgram* program = nullptr;

// The file words of the command line, looked up once every option is known,
// so that an option after a file name (-P, -v) still governs its lookup.
std::vector<const char*> fileWords;

[[noreturn]] void Refuse(const char* message) {
    if (settings.verbose > 0) fputs(message, stderr);
    exit(1);
}

// Resolves one file word through the program; a word it drops is named.
void LookUpFile(const char* word) {
    char* resolved = nullptr;
    int images = program->findFile(word, &resolved);
    if (images < 0) {
        if (settings.verbose > 0) fprintf(stderr, "Error opening input file: %s\n", word);
        free(resolved);
        return;
    }
    if (settings.inputs.size() == static_cast<size_t>(kReelMaxInputs)) Refuse("Error: Too many input files.\n");
    settings.inputs.push_back(ReelInput{std::unique_ptr<char, ReelInput::Free>(resolved), images});
}

}  // namespace

void ReelInit(const ReelProgram* p) {
    program = p;
    longOptions[kDelaysRow].longName = p->delays ? "delays" : nullptr;
    longOptions[kBudgetRow].longName = p->composedBudget ? "max-composed" : nullptr;
    settings = ReelSettings{};
    settings.frameRate = 1.0f;
    settings.verbose = 1;
    settings.version = 4;
    settings.jobs = ReelDefaultJobs();
    settings.maxComposed = -1;
    reelMaxPixels = kReelDefaultMaxPixels;
    fileWords.clear();
}

void ReelCommandLine(const ReelProgram* p, const char* kind, int argc, char** argv) {
    ReelInit(p);
    ProcessArgs(argc, argv);
    for (const char* word : fileWords) LookUpFile(word);
    fileWords.clear();
    if (settings.inputs.empty()) {
        fprintf(stderr, "No %s files found in arguments\n", kind);
        exit(1);
    }
    std::vector<const char*> names;
    for (const ReelInput& in : settings.inputs) names.push_back(in.name.get());
    ReelRefuseInputAsOutput(settings.outputName, names);
    if (settings.verbose >= 2) fprintf(stderr, "Processing %i file(s)...\n", static_cast<int>(settings.inputs.size()));
    ProgressStart(settings.verbose, static_cast<int>(settings.inputs.size()));
}

int HandleOption(const char* option, const char* value) {
    if (strlen(option) != 1) {
        if (settings.verbose > 0) fprintf(stderr, "Unknown option: -%s\n", option);
        exit(1);
    }
    switch (option[0]) {
    case 'C':
        settings.cgi = 1;
        return 0;
    case 'V':
        ShowVersion(program->name);
    // Unchecked, a negative or wrapped size went into the movie header.
    case 'X':
        if (value) settings.forcedWidth = ReelStageSize(value);
        if (settings.forcedWidth < 0) Refuse("Error: You must specify a valid movie width between 1 and 65535.\n");
        return 1;
    case 'Y':
        if (value) settings.forcedHeight = ReelStageSize(value);
        if (settings.forcedHeight < 0) Refuse("Error: You must specify a valid movie height between 1 and 65535.\n");
        return 1;
    case 'o':
        if (value) settings.outputName = value;
        return 1;
    case 'r':
        if (value) settings.frameRate = static_cast<float>(atof(value));
        if (!(settings.frameRate >= 1.0f / 256) || settings.frameRate >= 256)
            Refuse("Error: You must specify a valid framerate between 1/256 and 255.\n");
        return 1;
    case 'v':
        if (value) settings.verbose = atoi(value);
        return 1;
    case 'z':
        settings.version = 6;
        return 0;
    case 'j':
        if (value) settings.jobs = ReelParseJobs(value);
        if (settings.jobs < 0) Refuse("Error: You must specify a valid number of jobs between 1 and 1024.\n");
        return 1;
    case 'P':
        if (!ReelTakeMaxPixels(value)) Refuse(kReelMaxPixelsRefusal);
        return 1;
    case 'B': {
        if (!program->composedBudget) break;
        const int64_t budget = value ? ReelParseMaxPixels(value) : -1;
        if (budget < 0) Refuse("Error: You must specify a valid number of composed pixels (0 for no limit).\n");
        settings.maxComposed = budget;
        return 1;
    }
    case 'd':
        if (!program->delays) break;
        settings.delays = 1;
        return 0;
    default:
        break;
    }
    if (settings.verbose > 0) fprintf(stderr, "Unknown option: -%s\n", option);
    exit(1);
}

int HandleFile(const char* word, const char*) {
    fileWords.push_back(word);
    return 0;
}

void ShowUsage(const char* name) {
    printf("\n");
    printf("Usage: %s [-X width] [-Y height] [-o file.swf] [-r rate] %s\n", name, program->usageFiles);
    printf("\n");
    printf("-r , --rate <framerate>        Set movie framerate (frames per second)\n");
    printf("-o , --output <filename>       Set name for SWF output file.\n");
    printf("-z , --zlib <zlib>             Enable Flash 6 (MX) Zlib Compression\n");
    printf("-X , --pixel <width>           Force movie width to <width> (default: autodetect)\n");
    printf("-Y , --pixel <height>          Force movie height to <height> (default: autodetect)\n");
    printf("-v , --verbose <level>         Set verbose level (0=quiet, 1=default, 2=debug)\n");
    printf("-C , --cgi                     For use as CGI- prepend http header, write to stdout\n");
    printf("-V , --version                 Print version information and exit\n");
    printf("-j , --jobs <jobs>             Convert with <jobs> threads (default: one per processor)\n");
    printf("-P , --max-pixels <pixels>     Refuse images of more than <pixels> pixels (default: 134217728, 0: no limit)\n");
    if (program->composedBudget)
        printf("-B , --max-composed <pixels>   Refuse a file whose frames compose more than <pixels> pixels (default: 16 x max-pixels, 0: no limit)\n");
    if (program->delays) printf("-d , --delays                  Let every image last its own delay\n");
    printf("\n");
}

FILE* ReelOpenInput(const char* word, const char* const suffixes[3], char** resolved) {
    size_t len = strlen(word);
    char* name = static_cast<char*>(malloc(len + 5));
    if (!name) exit(2);
    *resolved = name;
    memcpy(name, word, len + 1);
    FILE* f = fopen(name, "rb");
    for (int i = 0; !f && i < 3; i++) {
        memcpy(name + len, suffixes[i], strlen(suffixes[i]) + 1);
        f = fopen(name, "rb");
    }
    if (!f) fprintf(stderr, "Couldn't open %s!\n", word);
    return f;
}

int ReelMovieWidth() { return settings.forcedWidth ? settings.forcedWidth : settings.largestWidth; }
int ReelMovieHeight() { return settings.forcedHeight ? settings.forcedHeight : settings.largestHeight; }

Tag* StartMovie(Movie* movie, int width, int height, float rate) {
    *movie = Movie{};
    movie->fileVersion = static_cast<uint8_t>(settings.version);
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
    Tag* t = swf_AddBitmapRectShape(last, style.shapeTag, static_cast<uint16_t>(bitmapId + 1),
                                    static_cast<uint16_t>(bitmapId), width, height, style.clipped, style.fillShift);

    t = swf_AddTag(t, ST_REMOVEOBJECT2);
    SetU16(t, style.depth);

    t = swf_AddTag(t, ST_PLACEOBJECT2);
    Matrix m;
    swf_GetMatrix(nullptr, &m);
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
    if (SaveMovie(movie, last, settings.outputName) < 0) return 1;
    ProgressFinish(frames, movie, settings.cgi ? nullptr : ReelOutputFileName(settings.outputName));
    return 0;
}
