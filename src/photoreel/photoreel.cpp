// photoreel: JPEG files to one movie, one centred image per frame, each image
// re-encoded as a JPEG bitmap at the quality in force for its file name
// (or, with -m, one video stream: video.h).
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "options/table.h"
#include <tagwright/mem.h>
#include <tagwright/modules/jpegbits.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/movie.h>
#include <tagwright/movie_write.h>
#include <tagwright/result.h>
#include "reeldriver/convertoptions.h"
#include "reeldriver/jobs.h"
#include "reeldriver/limits.h"
#include "reeldriver/output.h"
#include "reeldriver/progress.h"
#include "reeldriver/stdinfile.h"
#include "formats/jpeg_orientation.h"
#include "video.h"
#include "reeldriver/outfile.h"

namespace {

constexpr int kMaxInputs = 1023;
constexpr uint16_t kDepth = 1;
constexpr int32_t kTwips = 20;
// -m holds about 10 bytes a pixel (the decoded RGBA frame and the stream's
// planes), so its default limit is a quarter of the bitmaps' one: 2^25 pixels
// (8192 x 4096, 8K video frames pass) keep a small file under about 350 MB.
constexpr uint64_t kVideoDefaultMaxPixels = kReelDefaultMaxPixels / 4;

struct Settings : ConverterSettings {
    int quality = 60;
    bool video = false;
    bool motion = false;  // -M: -m with motion search
    bool noAutorotate = false;  // pictures as stored, whatever their EXIF orientation
    int largestWidth = 0, largestHeight = 0;
};

struct InputFile {
    std::string path;  // released once its frame is built
    int quality;
    int width, height;  // from the file's header; as the picture is seen once AdmitInputs has run
    int orientation;    // EXIF (jpeg_orientation.h): 1 = as stored
};

Settings settings;
std::vector<InputFile> inputs;
Movie movie;
int frameCount;

// Tries the word as given, then with each suffix; the first name that opens
// is the input. Its header gives the size.
void FindJpegFile(const char* word) {
    static const char* const kSuffixes[] = {"", ".jpg", ".jpeg", ".JPG", ".JPEG"};
    std::string path;
    FILE* f = nullptr;
    // "-": standard input, read whole into memory and named by the path that
    // opens it again (for the header now, for the image later).
    const bool standardInput = ReelIsStandardStream(word);
    if (standardInput) word = ReelStandardInputPath("photoreel");
    for (const char* suffix : kSuffixes) {
        if (standardInput && *suffix) break;
        path = std::string(word) + suffix;
        f = fopen(path.c_str(), "rb");
        if (f) break;
    }
    if (!f) {
        if (settings.verbose > 0) fprintf(stderr, "Unable to open input file: %s\n", word);
        return;
    }
    int width = 0, height = 0;
    const int orientation = JpegFileOrientation(f);
    rewind(f);
    const int probed = swf_JpegStreamDimensions(f, &width, &height);
    fclose(f);
    if (probed < 0) RefuseUnreadableJpeg(path.c_str());
    inputs.push_back(InputFile{std::move(path), settings.quality, width, height, orientation});
    if (inputs.size() > kMaxInputs) ConverterRefuse("Error: Too many input files.\n");
}

// Once every option is known: the inputs whose header claims more pixels
// than the limit are left out (before libjpeg allocates anything for their
// image), the others take the size they are seen at (--no-autorotate: as
// stored), and the largest size comes from those that stay.
void AdmitInputs() {
    if (settings.video && !settings.maxPixelsGiven) reelMaxPixels = kVideoDefaultMaxPixels;
    std::vector<InputFile> kept;
    for (InputFile& in : inputs) {
        if (!ReelPixelsAllowed(in.path.c_str(), uint64_t(in.width), uint64_t(in.height))) continue;
        if (settings.noAutorotate) in.orientation = 1;
        if (OrientationSwapsSides(in.orientation)) std::swap(in.width, in.height);
        if (in.width > settings.largestWidth) settings.largestWidth = in.width;
        if (in.height > settings.largestHeight) settings.largestHeight = in.height;
        kept.push_back(std::move(in));
    }
    inputs.swap(kept);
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

uint16_t BitmapId(int i) { return static_cast<uint16_t>(2 * i + 1); }

// A picture to be turned is decoded whole, turned and encoded (the one as
// stored is re-encoded row by row, which holds less of it at once). The
// results of swf_JpegTagFromFile.
int EncodeTurned(Tag* t, const InputFile& in) {
    FILE* f = fopen(in.path.c_str(), "rb");
    int width = 0, height = 0;
    Rgba* stored = swf_JpegStreamToPixels(f, &width, &height);
    if (!stored) return f ? SWF_EJPEG : -1;
    int w = 0, h = 0;
    Rgba* turned = OrientPixels(stored, width, height, in.orientation, &w, &h);
    swf_Free(stored);
    const int encoded = swf_JpegTagFromPixels(t, w, h, turned, in.quality);
    swf_Free(turned);
    return encoded;
}

// The bitmap of input i as a tag of its own, or null when it cannot be
// converted. Runs on a worker: it prints through ReelErr. Data libjpeg
// refuses ends the run after libjpeg's message.
Tag* BuildJpegBitmap(int i) {
    const InputFile& in = inputs[i];
    Tag* t = swf_AddTag(nullptr, ST_DEFINEBITSJPEG2);
    SetU16(t, BitmapId(i));
    const int converted =
        in.orientation == 1 ? swf_JpegTagFromFile(t, in.path.c_str(), in.quality) : EncodeTurned(t, in);
    if (converted < 0) {
        swf_DeleteTag(t);
        if (converted == SWF_EJPEG) RefuseUnreadableJpeg(in.path.c_str());
        if (settings.verbose > 0) fprintf(ReelErr(), "Unable to convert input file: %s\n", in.path.c_str());
        return nullptr;
    }
    return t;
}

// After the bitmap tag t of input i (linked after the movie's last tag): the
// shape, removal of the previous image, centred placement. Ids stay tied to
// the input index whether or not frames were left out before.
Tag* AddBitmapFrame(Tag* t, int i) {
    const InputFile& in = inputs[i];
    uint16_t bitmapId = BitmapId(i);
    t = swf_AddBitmapRectShape(t, ST_DEFINESHAPE, static_cast<uint16_t>(bitmapId + 1), bitmapId, in.width,
                               in.height, false, -10);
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

Tag* EndFrame(Tag* t) {
    frameCount++;
    return swf_AddTag(t, ST_SHOWFRAME);
}

// A compressed movie is deflated as its frames are linked, while the later
// ones are still being made; its frame count is named ahead as one a file.
MovieStream stream;
bool streaming = false;

void StartStream(int frames) {
    if (settings.version <= 5) return;
    // A deflater that cannot start or goes wrong has printed zlib's message.
    if (swf_MovieStreamBegin(&stream, &movie, static_cast<uint16_t>(frames)) < 0) ReelExit(1);
    streaming = true;
}

Tag* TakeFrame(Tag* last) {
    if (streaming && swf_MovieStreamAdd(&stream, last) < 0) ReelExit(1);
    return last;
}

// Writes the movie, then on a terminal the summary line; 0, or 1 after
// "Unable to write output file", or when no input became a frame (nothing
// is written then).
int SaveMovie(Tag* last) {
    if (frameCount == 0) {
        if (streaming) swf_MovieStreamCancel(&stream);
        return ReelRefuseEmptyMovie(&movie);
    }
    const ReelOutput output{settings.outputName, settings.version, false, O_RDWR, 0666};
    if (settings.video) SettleVideoFrames();
    const int written = streaming ? ReelSaveStreamedMovie(&movie, last, &stream, output)
                                  : ReelSaveMovie(&movie, last, output);
    if (written < 0) return 1;
    ProgressFinish(frameCount, &movie, ReelOutputFileName(settings.outputName));
    return 0;
}

void TakeVideo(const char*) {
    settings.video = true;
    settings.version = 6;
}

void TakeMotion(const char* value) {
    settings.motion = true;
    TakeVideo(value);
}

void TakeQuality(const char* value) {
    if (value) settings.quality = atoi(value);
    if (settings.quality < 1 || settings.quality > 100) ConverterRefuse("Error: You must specify a valid quality between 1 and 100.\n");
}

// The -r line has always had one blank more before its text.
const OptionRow kRows[] = {
    ConverterOutputRow("<outputfile>", "Explicitly specify output file. (otherwise, output.swf will be used)"),
    {'m', {"mx"}, nullptr, false, "Use Flash MX H.263 compression (use for correlated images)", TakeVideo},
    {'M', {"motion"}, nullptr, false, "Like -m, with motion search (for panning or moving scenes)", TakeMotion},
    {'q', {"quality"}, "<quality>", true, "Set compression quality (1-100, 1=worst, 100=best)", TakeQuality},
    ConverterRateRow(" Set movie framerate (frames per second)"),
    ConverterZlibRow(),
    ConverterWidthRow(false),
    ConverterHeightRow(false),
    ConverterVerboseRow("Set verbose level to <level> (0=quiet, 1=default, 2=debug)"),
    VersionOption(),
    ConverterJobsRow(),
    ConverterMaxPixelsRow(
        "Refuse images of more than <pixels> pixels (default: 134217728, -m: 33554432, 0: no limit)"),
    ConverterQuietRow(0),
    FlagOption(0, "no-autorotate", "Keep pictures as stored, not turned as their EXIF orientation says",
               &settings.noAutorotate),
};

const OptionTable kTable{.program = "photoreel",
                         .usageLine = "Usage: %s [-options [value]] imagefiles[.jpg]|[.jpeg] [...]\n",
                         .rows = kRows,
                         .count = std::size(kRows),
                         .verbose = &settings.verbose};

}  // namespace

int HandleFile(const char* word, const char*) {
    FindJpegFile(word);
    return 0;
}

int main(int argc, char** argv) {
    ReelCheckStandardOutputAtExit("photoreel");
    UseConverterSettings(&settings, "Error: You must specify a valid framerate between 1 and 10000.\n");
    ProcessOptions(kTable, argc, argv);
    if (settings.motion) UseMotionSearch();
    AdmitInputs();
    if (inputs.empty()) {
        fprintf(stderr, "No jpeg files found in arguments\n");
        return 1;
    }
    int count = static_cast<int>(inputs.size());
    std::vector<const char*> paths;
    for (const InputFile& in : inputs) paths.push_back(in.path.c_str());
    ReelRefuseInputAsOutput(settings.outputName, paths);
    if (settings.verbose > 1) fprintf(stderr, "Processing %i file(s)...\n", count);
    int width = settings.forcedWidth ? settings.forcedWidth : settings.largestWidth;
    int height = settings.forcedHeight ? settings.forcedHeight : settings.largestHeight;
    Tag* last = StartMovie(width, height);
    ProgressStart(settings.verbose, count);
    auto begin = [&](int i) {
        // The last value is the number of files: image i of count.
        if (settings.verbose > 2)
            fprintf(stderr, "[%03i] %s (%i%%, 1/%i)\n", i, inputs[i].path.c_str(), inputs[i].quality, count);
        ProgressFile(i, inputs[i].path.c_str(), frameCount);
    };
    const int jobs = settings.jobs ? settings.jobs : ReelDefaultJobs();
    ReelReuseFreedMemory();
    if (settings.video) {
        // The frames come in groups that each start with an intra frame, a
        // group to a worker; the paths stay until the end, as a group may
        // take files past its twentieth.
        std::vector<int> qualities, orientations;
        for (const InputFile& in : inputs) {
            qualities.push_back(in.quality);
            orientations.push_back(in.orientation);
        }
        std::vector<Tag*> frames(size_t(count), nullptr);
        std::vector<FILE*> files(size_t(count), nullptr);
        NameVideoFrames(count);
        StartStream(count);
        const int groups = VideoGroupJobs(jobs);
        if (groups > 1) ReelReserveDescriptors(groups * kVideoGroupFrames + 32);
        ReelRunChains(
            count, groups,
            [&](int, int first) { return OpenVideoGroup(first, count, paths.data(), files.data()); }, begin,
            [&](int g, int first, int end) {
                EncodeVideoGroup(g, first, end, paths.data(), files.data(), qualities.data(), orientations.data(),
                                 frames.data());
            },
            [&](int i) {
                if (Tag* t = frames[size_t(i)]) last = TakeFrame(EndFrame(LinkVideoFrame(last, t)));
            });
        return SaveMovie(last);
    }
    std::vector<Tag*> bitmaps(size_t(count), nullptr);
    StartStream(count);
    ReelRunJobs(
        count, jobs, begin, [&](int i) { bitmaps[size_t(i)] = BuildJpegBitmap(i); },
        [&](int i) {
            if (Tag* t = bitmaps[size_t(i)]) last = TakeFrame(EndFrame(AddBitmapFrame(swf_InsertTag(last, t), i)));
            std::string().swap(inputs[i].path);
        });
    return SaveMovie(last);
}
