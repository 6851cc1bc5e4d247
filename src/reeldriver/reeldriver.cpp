// Shared driver pieces of pixelreel and indexreel.
#include "reeldriver/reeldriver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "args.h"
#include <tagwright/bitio.h>
#include <tagwright/mem.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/movie_write.h>
#include <tagwright/records.h>
#include <tagwright/tag.h>

ReelSettings settings;

// "pixel" stands in two rows on purpose: a long option maps to the first, so
// --pixel reaches only the width.
LongOption longOptions[] = {
    {"r", "rate"},    {"o", "output"},  {"z", "zlib"}, {"X", "pixel"}, {"Y", "pixel"},
    {"v", "verbose"}, {"C", "cgi"},     {"V", "version"}, {nullptr, nullptr},
};

namespace {

const ReelProgram* program = nullptr;

}  // namespace

void ReelInit(const ReelProgram* p) {
    program = p;
    settings = ReelSettings{};
    settings.frameRate = 1.0f;
    settings.verbose = 1;
    settings.version = 4;
}

void ReelCommandLine(const ReelProgram* p, const char* kind, int argc, char** argv) {
    ReelInit(p);
    ProcessArgs(argc, argv);
    if (settings.inputCount == 0) {
        fprintf(stderr, "No %s files found in arguments\n", kind);
        exit(1);
    }
    if (settings.verbose >= 2) fprintf(stderr, "Processing %i file(s)...\n", settings.inputCount);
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
        printf("%s - part of %s %s\n", program->name, "mottlekit", "0.6.3");
        exit(0);
    case 'X':
        if (value) settings.forcedWidth = atoi(value);
        return 1;
    case 'Y':
        if (value) settings.forcedHeight = atoi(value);
        return 1;
    case 'o':
        if (value) settings.outputName = value;
        return 1;
    case 'r':
        if (value) settings.frameRate = static_cast<float>(atof(value));
        if (!(settings.frameRate >= 1.0f / 256) || settings.frameRate >= 256) {
            if (settings.verbose > 0)
                fprintf(stderr, "Error: You must specify a valid framerate between 1/256 and 255.\n");
            exit(1);
        }
        return 1;
    case 'v':
        if (value) settings.verbose = atoi(value);
        return 1;
    case 'z':
        settings.version = 6;
        return 0;
    default:
        if (settings.verbose > 0) fprintf(stderr, "Unknown option: -%s\n", option);
        exit(1);
    }
}

int HandleFile(const char* word, const char*) {
    char* resolved = nullptr;
    if (program->findFile(word, &resolved) < 0) {
        if (settings.verbose > 0) fprintf(stderr, "Error opening input file: %s\n", word);
        free(resolved);
        return 0;
    }
    if (settings.inputCount == kReelMaxInputs) {
        if (settings.verbose > 0) fprintf(stderr, "Error: Too many input files.\n");
        exit(1);
    }
    settings.inputs[settings.inputCount++] = resolved;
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
    const int32_t w = width * 20, h = height * 20;
    Tag* t = swf_AddTag(last, style.shapeTag);
    Shape* shape = nullptr;
    swf_ShapeCreate(&shape);
    Matrix fill;
    swf_GetMatrix(nullptr, &fill);
    fill.sx = fill.sy = 0x140000;
    fill.tx = fill.ty = style.fillShift;
    int fs = swf_ShapeAppendBitmapFill(shape, &fill, static_cast<uint16_t>(bitmapId), style.clipped);
    SetU16(t, static_cast<uint16_t>(bitmapId + 1));
    Rect bounds{0, 0, w, h};
    swf_SetRect(t, &bounds);
    swf_WriteShapePrelude(t, shape);
    swf_ShapeMoveAndUseStyles(t, shape, 0, 0, 0, fs, 0);
    swf_ShapeStraightEdge(t, shape, w, 0);
    swf_ShapeStraightEdge(t, shape, 0, h);
    swf_ShapeStraightEdge(t, shape, -w, 0);
    swf_ShapeStraightEdge(t, shape, 0, -h);
    swf_ShapeEndRecords(t);
    swf_ShapeDestroy(shape);

    t = swf_AddTag(t, ST_REMOVEOBJECT2);
    SetU16(t, style.depth);

    t = swf_AddTag(t, ST_PLACEOBJECT2);
    Matrix m;
    swf_GetMatrix(nullptr, &m);
    m.tx = (movie->movieSize.xmax - w) / 2;
    m.ty = (movie->movieSize.ymax - h) / 2;
    swf_PlaceCharacter(t, static_cast<uint16_t>(bitmapId + 1), style.depth, &m, nullptr, nullptr);

    return swf_AddTag(t, ST_SHOWFRAME);
}

int SaveMovie(Movie* movie, Tag* last, const char* outputName) {
    // Traces went to the stdio buffer; the movie goes to the descriptor.
    fflush(stdout);
    int fd = fileno(stdout);
    swf_AddTag(last, ST_END);
    const char* name = outputName ? outputName : "output.swf";
    bool opened = false;
    int result = 0;
    if (isatty(fd) || outputName) {
        int f = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (f >= 0) {
            fd = f;
            opened = true;
        } else if (!settings.cgi) {
            fprintf(stderr, "Unable to write output file: %s\n", name);
            swf_FreeTags(movie);
            return -1;
        }
    }
    if (settings.cgi) {
        if (WriteCGI(movie) < 0) {
            fprintf(stderr, "WriteCGI() failed.\n");
            result = -1;
        }
    } else {
        int rc = settings.version > 5 ? swf_WriteMovieCompressed(fd, movie) : swf_WriteMovie(fd, movie);
        if (rc < 0) {
            fprintf(stderr, "Unable to write output file: %s\n", opened ? name : "(standard output)");
            result = -1;
        }
    }
    if (opened && close(fd) != 0 && result == 0 && !settings.cgi) {
        fprintf(stderr, "Unable to write output file: %s\n", name);
        result = -1;
    }
    swf_FreeTags(movie);
    return result;
}
