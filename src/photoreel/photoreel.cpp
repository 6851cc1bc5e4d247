// photoreel: JPEG files to one movie, one centred image per frame, each image
// re-encoded as a JPEG bitmap at the quality in force for its file name
// (or, with -m, one video stream: video.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "args.h"
#include <tagwright/modules/jpegbits.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/movie.h>
#include <tagwright/movie_write.h>
#include "video.h"

namespace {

constexpr int kMaxInputs = 1023;
constexpr uint16_t kDepth = 1;
constexpr int32_t kTwips = 20;
// Forced stage sizes above this would overflow the twips arithmetic long
// before they made sense; 0 means no forced size.
constexpr int kMaxForcedSize = 65535;

struct Settings {
    int quality = 60;
    float frameRate = 1.0f;
    int verbose = 1;
    int version = 4;  // 6 after -z or -m
    bool video = false;
    const char* outputName = nullptr;
    int forcedWidth = 0, forcedHeight = 0;
    int largestWidth = 0, largestHeight = 0;
};

struct InputFile {
    std::string path;  // released once its frame is built
    int quality;
    int width, height;  // from the file's header
};

Settings settings;
std::vector<InputFile> inputs;
Movie movie;
int frameCount;

[[noreturn]] void Refuse(const char* message) {
    if (settings.verbose > 0) fputs(message, stderr);
    exit(1);
}

// Tries the word as given, then with each suffix; the first name that opens
// is the input. Its header gives the size.
void FindJpegFile(const char* word) {
    static const char* const kSuffixes[] = {"", ".jpg", ".jpeg", ".JPG", ".JPEG"};
    std::string path;
    FILE* f = nullptr;
    for (const char* suffix : kSuffixes) {
        path = std::string(word) + suffix;
        f = fopen(path.c_str(), "rb");
        if (f) break;
    }
    if (!f) {
        if (settings.verbose > 0) fprintf(stderr, "Unable to open input file: %s\n", word);
        return;
    }
    int width = 0, height = 0;
    swf_JpegStreamDimensions(f, &width, &height);  // ends the program on a file libjpeg cannot parse
    fclose(f);
    if (width > settings.largestWidth) settings.largestWidth = width;
    if (height > settings.largestHeight) settings.largestHeight = height;
    inputs.push_back(InputFile{std::move(path), settings.quality, width, height});
    if (inputs.size() > kMaxInputs) Refuse("Error: Too many input files.\n");
}

Tag* StartMovie(int width, int height) {
    movie = Movie{};
    movie.fileVersion = static_cast<uint8_t>(settings.version);
    movie.movieSize = Rect{0, 0, width * kTwips, height * kTwips};
    movie.frameRate = static_cast<uint16_t>(static_cast<int>(settings.frameRate * 256));
    Tag* t = swf_AddTag(nullptr, ST_SETBACKGROUNDCOLOR);
    Rgba black{255, 0, 0, 0};
    swf_SetRGB(t, &black);
    movie.firstTag = t;
    if (settings.video) t = StartVideo(t, width, height);
    return t;
}

// The bitmap of input i, or null (nothing appended) when it cannot be converted.
Tag* AddJpegBitmap(Tag* last, int i, uint16_t bitmapId) {
    const InputFile& in = inputs[i];
    Tag* t = swf_AddTag(last, ST_DEFINEBITSJPEG2);
    SetU16(t, bitmapId);
    if (swf_JpegTagFromFile(t, in.path.c_str(), in.quality) < 0) {
        swf_DeleteTag(t);
        if (settings.verbose > 0) fprintf(stderr, "Unable to convert input file: %s\n", in.path.c_str());
        return nullptr;
    }
    return t;
}

// A rectangle of the image's size filled with its bitmap at 20 twips a pixel.
Tag* AddBitmapShape(Tag* last, uint16_t bitmapId, int width, int height) {
    Tag* t = swf_AddTag(last, ST_DEFINESHAPE);
    Shape* s = nullptr;
    swf_ShapeCreate(&s);
    Matrix m;
    swf_GetMatrix(nullptr, &m);
    m.sx = m.sy = 0x140000;
    m.tx = m.ty = -10;
    int fill = swf_ShapeAppendBitmapFill(s, &m, bitmapId, false);
    int32_t w = width * kTwips, h = height * kTwips;
    SetU16(t, static_cast<uint16_t>(bitmapId + 1));
    Rect bounds{0, 0, w, h};
    swf_SetRect(t, &bounds);
    swf_WriteShapePrelude(t, s);
    swf_ShapeRectangleRecords(t, s, fill, w, h);
    swf_ShapeDestroy(s);
    return t;
}

// Bitmap, shape, removal of the previous image, centred placement. Null when
// the frame is left out; ids stay tied to the input index either way.
Tag* AddBitmapFrame(Tag* last, int i) {
    const InputFile& in = inputs[i];
    uint16_t bitmapId = static_cast<uint16_t>(2 * i + 1);
    Tag* t = AddJpegBitmap(last, i, bitmapId);
    if (!t) return nullptr;
    t = AddBitmapShape(t, bitmapId, in.width, in.height);
    if (frameCount != 0) {
        t = swf_AddTag(t, ST_REMOVEOBJECT2);
        SetU16(t, kDepth);
    }
    t = swf_AddTag(t, ST_PLACEOBJECT2);
    Matrix m;
    swf_GetMatrix(nullptr, &m);
    m.tx = (movie.movieSize.xmax - in.width * kTwips) / 2;
    m.ty = (movie.movieSize.ymax - in.height * kTwips) / 2;
    swf_PlaceCharacter(t, static_cast<uint16_t>(bitmapId + 1), kDepth, &m, nullptr, nullptr);
    return t;
}

Tag* AddJpegFrame(Tag* last, int i) {
    const InputFile& in = inputs[i];
    Tag* t = settings.video ? AddVideoFrame(last, in.path.c_str(), in.quality, frameCount) : AddBitmapFrame(last, i);
    if (!t) return last;
    t = swf_AddTag(t, ST_SHOWFRAME);
    frameCount++;
    return t;
}

// The movie to fd: plain up to version 5, compressed from 6.
bool WriteMovieTo(int fd) {
    int rc = settings.version > 5 ? swf_WriteMovieCompressed(fd, &movie) : swf_WriteMovie(fd, &movie);
    return rc >= 0;
}

// Writes the movie; 0, or 1 after "Unable to write output file". A partly
// written regular file is removed, so a failed run leaves no broken movie.
int SaveMovie(Tag* last) {
    swf_AddTag(last, ST_END);
    bool named = settings.outputName || isatty(fileno(stdout));
    const char* name = settings.outputName ? settings.outputName : "output.swf";
    int fd = STDOUT_FILENO;
    if (named) {
        fd = open(name, O_RDWR | O_CREAT | O_TRUNC, 0666);
        if (fd < 0) {
            fprintf(stderr, "Unable to write output file: %s\n", name);
            swf_FreeTags(&movie);
            return 1;
        }
    }
    bool failed = !WriteMovieTo(fd);
    if (named) {
        struct stat st {};
        bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        failed = close(fd) != 0 || failed;
        if (failed && regular) unlink(name);
    }
    if (failed) fprintf(stderr, "Unable to write output file: %s\n", named ? name : "(standard output)");
    swf_FreeTags(&movie);
    return failed ? 1 : 0;
}

}  // namespace

LongOption longOptions[] = {
    {"o", "output"}, {"m", "mx"},     {"q", "quality"}, {"r", "rate"},       {"z", "zlib"},
    {"X", "width"},  {"Y", "height"}, {"v", "verbose"}, {"V", "version"}, {nullptr, nullptr},
};

int HandleOption(const char* option, const char* value) {
    if (strlen(option) != 1) {
        if (settings.verbose > 0) fprintf(stderr, "Unknown option: -%s\n", option);
        exit(1);
    }
    switch (option[0]) {
    case 'o':
        if (value) settings.outputName = value;
        return 1;
    case 'm':
        settings.video = true;
        settings.version = 6;
        return 0;
    case 'q':
        if (value) settings.quality = atoi(value);
        if (settings.quality < 1 || settings.quality > 100)
            Refuse("Error: You must specify a valid quality between 1 and 100.\n");
        return 1;
    case 'r':
        if (value) settings.frameRate = static_cast<float>(atof(value));
        // Written so that NaN is refused too: it would reach the 8.8 conversion.
        if (!(settings.frameRate >= 1.0f / 256 && settings.frameRate < 256))
            Refuse("Error: You must specify a valid framerate between 1 and 10000.\n");
        return 1;
    case 'z':
        settings.version = 6;
        return 0;
    case 'X':
        if (value) settings.forcedWidth = atoi(value);
        if (settings.forcedWidth < 0 || settings.forcedWidth > kMaxForcedSize)
            Refuse("Error: You must specify a valid movie width between 1 and 65535.\n");
        return 1;
    case 'Y':
        if (value) settings.forcedHeight = atoi(value);
        if (settings.forcedHeight < 0 || settings.forcedHeight > kMaxForcedSize)
            Refuse("Error: You must specify a valid movie height between 1 and 65535.\n");
        return 1;
    case 'v':
        if (value) settings.verbose = atoi(value);
        return 1;
    case 'V':
        printf("photoreel - part of %s %s\n", "mottlekit", "0.6.3");
        exit(0);
    default:
        if (settings.verbose > 0) fprintf(stderr, "Unknown option: -%s\n", option);
        exit(1);
    }
}

int HandleFile(const char* word, const char*) {
    FindJpegFile(word);
    return 0;
}

void ShowUsage(const char* programName) {
    printf("\n");
    printf("Usage: %s [-options [value]] imagefiles[.jpg]|[.jpeg] [...]\n", programName);
    printf("\n");
    printf("-o , --output <outputfile>     Explicitly specify output file. (otherwise, output.swf will be used)\n");
    printf("-m , --mx                      Use Flash MX H.263 compression (use for correlated images)\n");
    printf("-q , --quality <quality>       Set compression quality (1-100, 1=worst, 100=best)\n");
    printf("-r , --rate <framerate>         Set movie framerate (frames per second)\n");
    printf("-z , --zlib <zlib>             Enable Flash 6 (MX) Zlib Compression\n");
    printf("-X , --width <width>           Force movie width to <width> (default: autodetect)\n");
    printf("-Y , --height <height>         Force movie height to <height> (default: autodetect)\n");
    printf("-v , --verbose <level>         Set verbose level to <level> (0=quiet, 1=default, 2=debug)\n");
    printf("-V , --version                 Print version information and exit\n");
    printf("\n");
}

int main(int argc, char** argv) {
    ProcessArgs(argc, argv);
    int count = static_cast<int>(inputs.size());
    if (settings.verbose > 1) fprintf(stderr, "Processing %i file(s)...\n", count);
    int width = settings.forcedWidth ? settings.forcedWidth : settings.largestWidth;
    int height = settings.forcedHeight ? settings.forcedHeight : settings.largestHeight;
    Tag* last = StartMovie(width, height);
    for (int i = 0; i < count; ++i) {
        // The last value is the number of files: image i of count.
        if (settings.verbose > 2)
            fprintf(stderr, "[%03i] %s (%i%%, 1/%i)\n", i, inputs[i].path.c_str(), inputs[i].quality, count);
        last = AddJpegFrame(last, i);
        std::string().swap(inputs[i].path);
    }
    return SaveMovie(last);
}
