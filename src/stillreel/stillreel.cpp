// stillreel: renders frames of a movie to PNG files, or, as a CGI program,
// one frame chosen by the request as a PNG answer.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include <tagwright/mem.h>
#include <tagwright/modules/cgiparams.h>
#include <tagwright/movie.h>
#include <tagwright/modules/tagutils.h>
#include <tagwright/movie_read.h>
#include <tagwright/result.h>

#include "options/table.h"
#include "reeldriver/input.h"
#include "reeldriver/outfile.h"
#include "reeldriver/output.h"
#include "reeldriver/stdinfile.h"
#include "frame.h"
#include "formats/png_write.h"

namespace {

// Largest scale accepted: beyond it every real stage exceeds the size limit.
constexpr double kMaxScale = 64;
// Pixels of one picture: 8192 x 8192 on the command line (256 MB of
// pixels), 2048 x 2048 for a CGI request, which anyone may send; -P sets
// both. Pictures of one run: a range such as -f all of a long movie asks
// before writing tens of thousands of files.
constexpr uint64_t kDefaultMaxPixels = uint64_t(1) << 26;
constexpr uint64_t kDefaultCgiMaxPixels = uint64_t(1) << 22;
constexpr uint64_t kDefaultMaxFrames = 10000;

struct Settings {
    const char* input = nullptr;
    const char* outputName = nullptr;  // -o
    const char* frames = nullptr;      // -f: N, all, or A-B
    double scale = 1;                  // -s
    int width = 0;                     // -W, 0 = from the scale (or the height)
    int height = 0;                    // -H, 0 = from the scale (or the width)
    bool transparent = false;          // --transparent
    bool antialias = false;            // -a
    bool cgi = false;                  // -C
    int verbose = 1;                   // -v, -q (0: no notes about what cannot be drawn)
    uint64_t maxPixels = 0;            // -P; 0 = the default of the mode
    bool maxPixelsGiven = false;
    uint64_t maxFrames = kDefaultMaxFrames;  // --max-frames; 0 = no limit
};

Settings settings;

// CGI answers without a picture: the status, then one line of plain text
// that names the failure. The request chooses only the frame and the scale,
// so a value the request got wrong is 400, a frame the movie lacks 404, and
// everything about the movie itself or the run (it does not load, a bitmap
// libjpeg refuses, a PNG that cannot be made) is the server's: 500. The
// body leaves file names out; they go to standard error, the server's log.
constexpr const char* kBadRequest = "400 Bad Request";
constexpr const char* kNotFound = "404 Not Found";
constexpr const char* kTooLarge = "413 Payload Too Large";
constexpr const char* kServerError = "500 Internal Server Error";

void AnswerText(const char* status, const std::string& line) {
    printf("Status: %s\r\nContent-Type: text/plain\r\n\r\n%s\n", status, line.c_str());
    fflush(stdout);
}

// The message on standard error and exit status 1; in CGI mode the request
// is answered with 500 first, the body `answer` (or the message itself when
// it names no file).
[[noreturn]] void Fail(const std::string& message, const std::string& answer = "") {
    fprintf(stderr, "stillreel: %s\n", message.c_str());
    if (settings.cgi) AnswerText(kServerError, answer.empty() ? message : answer);
    exit(1);
}

// After -C an unknown option is answered too; before it, CGI mode is not
// known yet. The refusal itself follows.
void AnswerRefusedOption(const char* option) {
    if (settings.cgi) AnswerText(kServerError, std::string("unknown option -") + option);
}

void LoadMovie(const char* word, Movie* movie) {
    const char* path = ReelInputPath("stillreel", word);
    const char* name = ReelInputShownName(word);
    int fd = open(path, O_RDONLY);
    if (fd < 0) Fail(std::string("Couldn't open ") + name + ": " + strerror(errno), "the movie cannot be opened");
    const ReelReadOutcome outcome = ReelReadMovie("stillreel", fd, name, movie);
    close(fd);
    const int read = outcome.result;
    // After the reader's zlib or lzma message, the file it was about.
    if (read == SWF_EZLIB || read == SWF_ELZMA) Fail(std::string(name) + " is damaged", "the movie is damaged");
    if (!outcome.refusal.empty())
        Fail(outcome.refusal.substr(0, outcome.refusal.size() - 1), outcome.answer);
    if (read == SWF_EUNSUPPORTED)
        Fail(std::string(name) + " is LZMA-compressed, which this build cannot read",
             "the movie is LZMA-compressed, which this build cannot read");
    if (read < 0) Fail(std::string(name) + " is not a SWF movie", "the movie is not a SWF movie");
}

// A whole decimal number within lo..hi, else false.
bool ParseInt(const char* text, long lo, long hi, int* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtol reports overflow only through errno and leaves it alone on success, so an old value
    // has to be cleared first.
    errno = 0;
    long v = strtol(text, &end, 10);
    // *end refuses trailing text such as "12x". The caller's bounds must fit an int, as v is
    // narrowed after this test; *out is untouched on failure.
    if (errno || *end || v < lo || v > hi) return false;
    *out = int(v);
    return true;
}

// Decimal digits, with a sign or without, of any length.
bool IsWholeNumber(const char* text) {
    if (*text == '-' || *text == '+') ++text;
    if (!*text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

bool ParseScale(const char* text, double* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    double v = strtod(text, &end);
    // Written as !(v > 0) so that NaN is refused as well; infinity fails the upper limit.
    if (*end || !(v > 0) || v > kMaxScale) return false;
    *out = v;
    return true;
}

// The frame 1.. that a FRAMELABEL of the movie's own timeline names, or 0.
int LabelledFrame(const Movie& movie, const char* label) {
    int shown = 0;
    TagWalk w;
    swf_TagWalkBegin(&w, movie.firstTag);
    while (Tag* t = swf_TagWalkNext(&w)) {
        if (w.level != 0) continue;
        if (t->id == ST_SHOWFRAME) shown++;
        const char* name = t->id == ST_FRAMELABEL ? swf_FindPlacementName(t) : nullptr;
        if (name && !strcmp(name, label)) return shown + 1;
    }
    return 0;
}

constexpr const char kLabelPrefix[] = "label:";

// -f: "all", "N", "A-B" within 1..count, or "label:NAME".
bool FrameRange(const Movie& movie, const char* text, int count, int* first, int* last) {
    if (!text) return *first = *last = 1, true;
    if (!strncmp(text, kLabelPrefix, sizeof kLabelPrefix - 1)) {
        *first = *last = LabelledFrame(movie, text + sizeof kLabelPrefix - 1);
        return *first >= 1 && *first <= count;
    }
    if (!strcmp(text, "all")) return *first = 1, *last = count, true;
    const char* dash = strchr(text, '-');
    if (!dash) {
        if (!ParseInt(text, 1, count, first)) return false;
        *last = *first;
        return true;
    }
    std::string a(text, dash);
    return ParseInt(a.c_str(), 1, count, first) && ParseInt(dash + 1, *first, count, last);
}

// frame.png -> frame-0003.png: at least four digits, as many as the last
// frame has, so that the names sort in frame order.
std::string NumberedName(const std::string& name, int frame, int last) {
    const int digits = std::max(4, int(std::to_string(last).size()));
    char number[24];
    snprintf(number, sizeof number, "-%0*d", digits, frame);
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return name + number;
    return name.substr(0, dot) + number + name.substr(dot);
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so the loop goes on from done; an interrupted
        // call is repeated, and a result of 0 counts as failure rather than looping forever.
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// -W alone scales the stage to the width, -H alone to the height; both (or
// --size) fit it within that box, keeping its proportions.
double ScaleFor(const Movie& movie) {
    if (!settings.width && !settings.height) return settings.scale;
    const double stageWidth = (double(movie.movieSize.xmax) - movie.movieSize.xmin) / 20.0;
    const double stageHeight = (double(movie.movieSize.ymax) - movie.movieSize.ymin) / 20.0;
    if (!(stageWidth > 0) || !(stageHeight > 0))
        Fail(std::string(ReelInputShownName(settings.input)) + " has an empty stage", "the movie has an empty stage");
    const double byWidth = settings.width / stageWidth, byHeight = settings.height / stageHeight;
    if (!settings.height) return byWidth;
    if (!settings.width) return byHeight;
    return std::min(byWidth, byHeight);
}

std::vector<uint8_t> RenderPng(FrameRenderer& renderer, int frame, double scale) {
    int w = 0, h = 0;
    Rgba* image = renderer.Render(frame, scale, settings.antialias, &w, &h);
    if (!image) return {};
    std::vector<uint8_t> png = EncodePng(image, w, h);
    swf_Free(image);
    return png;
}

int RunFiles(FrameRenderer& renderer, const Movie& movie) {
    if (!settings.outputName) Fail("no output file given (-o frame.png)");
    int first = 1, last = 1;
    if (!FrameRange(movie, settings.frames, renderer.FrameCount(), &first, &last)) {
        if (!strncmp(settings.frames, kLabelPrefix, sizeof kLabelPrefix - 1))
            Fail(std::string("no frame labelled ") + (settings.frames + sizeof kLabelPrefix - 1) + " in " +
                 ReelInputShownName(settings.input));
        Fail(std::string("no frame ") + settings.frames + " in " + ReelInputShownName(settings.input) + " (it has " +
             std::to_string(renderer.FrameCount()) + ")");
    }
    const double scale = ScaleFor(movie);
    int w = 0, h = 0;
    if (!renderer.Size(scale, &w, &h))
        Fail(std::string(ReelInputShownName(settings.input)) + ": the frame would be empty or larger than 16384 pixels a side");
    const uint64_t maxPixels = settings.maxPixelsGiven ? settings.maxPixels : kDefaultMaxPixels;
    if (maxPixels && uint64_t(w) * uint64_t(h) > maxPixels)
        Fail(std::string(ReelInputShownName(settings.input)) + ": the frame would be " + std::to_string(w) + "x" +
             std::to_string(h) + " pixels, more than the limit of " + std::to_string(maxPixels) +
             " (raise it with -P, 0 for no limit)");
    if (settings.maxFrames && uint64_t(last - first + 1) > settings.maxFrames)
        Fail(std::string("-f ") + settings.frames + " would write " + std::to_string(last - first + 1) +
             " pictures, more than the limit of " + std::to_string(settings.maxFrames) +
             " (raise it with --max-frames, 0 for no limit)");
    // "-o -": the PNG on standard output; a range's PNGs one after another
    // there (a stream that image-pipe readers such as ffmpeg's take apart).
    if (ReelIsStandardStream(settings.outputName)) {
        fflush(stdout);
        for (int f = first; f <= last; ++f) {
            std::vector<uint8_t> png = RenderPng(renderer, f, scale);
            if (png.empty() || !WriteAll(STDOUT_FILENO, png)) Fail("Unable to write output file: (standard output)");
        }
        return 0;
    }
    const bool labelled = settings.frames && !strncmp(settings.frames, kLabelPrefix, sizeof kLabelPrefix - 1);
    const bool numbered = settings.frames && !labelled &&
                          (first != last || strchr(settings.frames, '-') || !strcmp(settings.frames, "all"));
    // No picture may land on the movie, through a link or a numbered name.
    const char* input = ReelInputPath("stillreel", settings.input);
    for (int f = first; f <= last; ++f)
        ReelRefuseInputAsOutput((numbered ? NumberedName(settings.outputName, f, last) : settings.outputName).c_str(),
                                {input});
    for (int f = first; f <= last; ++f) {
        const std::string name = numbered ? NumberedName(settings.outputName, f, last) : settings.outputName;
        std::vector<uint8_t> png = RenderPng(renderer, f, scale);
        ReelOutFile file;
        if (png.empty() || !file.Open(name.c_str(), 0644)) Fail("Unable to write output file: " + name);
        const bool ok = WriteAll(file.fd(), png);
        if (!ok) file.Abandon();
        if (!ok || !file.Commit()) Fail("Unable to write output file: " + name);
    }
    return 0;
}

// The request chooses the frame and the scale only (see AnswerText for the
// statuses). A refused request is an answer given: status 0.
int RunCgi(FrameRenderer& renderer, const Movie& movie) {
    const int request = swf_ParseCgiRequest();
    auto refuse = [](const char* status, const std::string& why) {
        AnswerText(status, why);
        return 0;
    };
    if (request == SWF_ELIMIT)
        return refuse(kTooLarge, "the request body is larger than " + std::to_string(SWF_CGI_MAX_BODY) + " bytes");
    if (request == SWF_EDATA) return refuse(kBadRequest, "the request's Content-Length is no number of bytes");
    if (request == SWF_ETRUNCATED) return refuse(kBadRequest, "the request body ended before its Content-Length");
    const int frames = renderer.FrameCount();
    int frame = 1;
    const char* frameText = getenv("WWW_frame");
    if (frameText && !ParseInt(frameText, 1, frames, &frame)) {
        // A whole number is a frame asked for by its number; the movie may not have it.
        if (!IsWholeNumber(frameText))
            return refuse(kBadRequest, "frame must be a whole number, 1.." + std::to_string(frames));
        return refuse(kNotFound, "no frame " + std::string(frameText) + " in the movie (it has " +
                                     std::to_string(frames) + ")");
    }
    double scale = ScaleFor(movie);
    const char* scaleText = getenv("WWW_scale");
    if (scaleText && !ParseScale(scaleText, &scale))
        return refuse(kBadRequest, "scale must be a number above 0 and at most 64");
    int w = 0, h = 0;
    if (!renderer.Size(scale, &w, &h))
        return refuse(kBadRequest, "scale gives an empty frame or one above 16384 pixels a side");
    const uint64_t maxPixels = settings.maxPixelsGiven ? settings.maxPixels : kDefaultCgiMaxPixels;
    if (maxPixels && uint64_t(w) * uint64_t(h) > maxPixels)
        return refuse(kBadRequest, "scale gives a frame of " + std::to_string(w) + "x" + std::to_string(h) +
                                       " pixels, more than the limit of " + std::to_string(maxPixels));
    std::vector<uint8_t> png = RenderPng(renderer, frame, scale);
    if (png.empty()) {
        AnswerText(kServerError, "PNG encoding failed");
        return 1;
    }
    printf("Content-Type: image/png\r\nContent-Length: %zu\r\n\r\n", png.size());
    fflush(stdout);
    return WriteAll(STDOUT_FILENO, png) ? 0 : 1;
}

}  // namespace

namespace {

void TakeScale(const char* value) {
    if (!ParseScale(value, &settings.scale))
        Fail(std::string("-s needs a scale above 0 and at most 64, not ") + (value ? value : "nothing"));
    settings.width = settings.height = 0;
}
void TakeWidth(const char* value) {
    if (!ParseInt(value, 1, 16384, &settings.width))
        Fail(std::string("-W needs a width of 1..16384 pixels, not ") + (value ? value : "nothing"));
}
void TakeHeight(const char* value) {
    if (!ParseInt(value, 1, 16384, &settings.height))
        Fail(std::string("-H needs a height of 1..16384 pixels, not ") + (value ? value : "nothing"));
}
void TakeMaxPixels(const char* value) {
    if (!ReelTakeReadLimit(value, &settings.maxPixels))
        Fail(std::string("-P needs a number of pixels (0 for no limit), not ") + (value ? value : "nothing"));
    settings.maxPixelsGiven = true;
}
void TakeMaxFrames(const char* value) {
    if (!ReelTakeReadLimit(value, &settings.maxFrames))
        Fail(std::string("--max-frames needs a number of pictures (0 for no limit), not ") + (value ? value : "nothing"));
}
void TakeSize(const char* value) {
    const char* x = value ? strchr(value, 'x') : nullptr;
    const std::string width = x ? std::string(value, x) : "";
    if (!x || !ParseInt(width.c_str(), 1, 16384, &settings.width) || !ParseInt(x + 1, 1, 16384, &settings.height))
        Fail(std::string("--size needs WxH, each 1..16384 pixels, not ") + (value ? value : "nothing"));
}

const OptionRow kRows[] = {
    TextOption('o', "output", "<filename>", "Write the frame to <filename> (PNG)", &settings.outputName),
    TextOption('f', "frame", "<N|A-B|all>",
               "Frame to render (default 1; label:NAME the labelled one); a range or all writes name-0001.png ...",
               &settings.frames),
    {'s', {"scale"}, "<factor>", true, "Scale the stage by <factor> (default 1)", TakeScale},
    {'W', {"width"}, "<pixels>", true, "Scale the stage to <pixels> wide", TakeWidth},
    {'H', {"height"}, "<pixels>", true, "Scale the stage to <pixels> high (with -W: to fit both)", TakeHeight},
    {0, {"size"}, "<WxH>", true, "Scale the stage to fit within W x H pixels, keeping its proportions", TakeSize},
    FlagOption(0, "transparent", "Leave the background transparent (PNG with alpha)", &settings.transparent),
    FlagOption('a', "antialias", "Smooth edges (each pixel by the area it covers)", &settings.antialias),
    FlagOption('C', "cgi", "Answer a CGI request (WWW_frame, WWW_scale) with a PNG", &settings.cgi),
    {'P', {"max-pixels"}, "<count>", true,
     "Refuse pictures of more pixels (default 67108864, 4194304 for\na CGI request; 0 for no limit)", TakeMaxPixels},
    {0, {"max-frames"}, "<count>", true, "Refuse ranges of more pictures (default 10000, 0 for no limit)",
     TakeMaxFrames},
    ReelKeepGoingRow(),
    ReelMaxMovieBytesRow(),
    ReelMaxTagsRow(),
    VersionOption(),
    VerboseOption(&settings.verbose),
    QuietOption(&settings.verbose, "Quiet, the same as -v 0 (no notes about what cannot be drawn)"),
};

const OptionTable kTable{.program = "stillreel",
                         .usageLine = "Usage: %s [-options [value]] movie.swf -o frame.png\n",
                         .rows = kRows,
                         .count = std::size(kRows),
                         .beforeRefusal = AnswerRefusedOption};

}  // namespace

int HandleFile(const char* word, const char*) {
    if (settings.input)
        Fail(std::string("only one movie at a time (") + settings.input + " and " + word + ")", "only one movie at a time");
    settings.input = word;
    return 0;
}

int main(int argc, char** argv) {
    ReelCheckStandardOutputAtExit("stillreel");
    ProcessOptions(kTable, argc, argv);
    if (!settings.input) Fail("no movie given");
    Movie movie;
    LoadMovie(settings.input, &movie);
    int status;
    {
        FrameRenderer renderer(&movie, ReelInputShownName(settings.input));
        renderer.SetQuiet(settings.verbose <= 0);
        if (settings.transparent) renderer.SetBackground(0);
        status = settings.cgi ? RunCgi(renderer, movie) : RunFiles(renderer, movie);
    }
    swf_FreeTags(&movie);
    return status;
}
