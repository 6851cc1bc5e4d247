/*
 * Each shared option is one row that pairs its names and help text with a handler, and the
 * handlers write into a single ConverterSettings reached through a file-wide pointer.
 * UseConverterSettings has to run before any handler or ConverterRefuse, since neither checks that
 * pointer. A value out of range ends the run from inside its handler.
 */
#include "reeldriver/convertoptions.h"

#include <cstdio>
#include <cstdlib>

#include "reeldriver/jobs.h"
#include "reeldriver/limits.h"
#include "reeldriver/stagesize.h"

namespace {

ConverterSettings* gSettings = nullptr;
const char* gRateRefusal = nullptr;

// Keeps the pointer, not a copy, so the argument's text must outlive the settings.
void TakeOutput(const char* value) {
    if (value) gSettings->outputName = value;
}

// The range test runs even without a value, on the rate already set. Text that is no number
// becomes 0 through atof and is refused, as is 256; 0.00390625 (1/256) is the lowest rate
// accepted.
void TakeRate(const char* value) {
    if (value) {
        gSettings->frameRate = static_cast<float>(atof(value));
        gSettings->rateGiven = true;
    }
    // Written so that NaN is refused too: it would reach the 8.8 conversion.
    if (!(gSettings->frameRate >= 1.0f / 256 && gSettings->frameRate < 256)) ConverterRefuse(gRateRefusal);
}

void TakeZlib(const char*) { gSettings->version = 6; }

// Unchecked, a negative or wrapped size went into the movie header.
void TakeWidth(const char* value) {
    if (value) gSettings->forcedWidth = ReelStageSize(value);
    // Only a negative size is refused here; 0 passes and means not forced.
    if (gSettings->forcedWidth < 0) ConverterRefuse("Error: You must specify a valid movie width between 1 and 65535.\n");
}

void TakeHeight(const char* value) {
    if (value) gSettings->forcedHeight = ReelStageSize(value);
    if (gSettings->forcedHeight < 0) ConverterRefuse("Error: You must specify a valid movie height between 1 and 65535.\n");
}

// Text that is no number gives 0 through atoi, the same as quiet.
void TakeVerbose(const char* value) {
    if (value) gSettings->verbose = atoi(value);
}

void TakeQuiet(const char*) { gSettings->verbose = 0; }

void TakeJobs(const char* value) {
    if (value) gSettings->jobs = ReelParseJobs(value);
    if (gSettings->jobs < 0) ConverterRefuse("Error: You must specify a valid number of jobs between 1 and 1024.\n");
}

// Unlike the other handlers, this one passes a null value on to be judged, and sets the flag only
// once the limit was accepted.
void TakeMaxPixels(const char* value) {
    if (!ReelTakeMaxPixels(value)) ConverterRefuse(kReelMaxPixelsRefusal);
    gSettings->maxPixelsGiven = true;
}

}  // namespace

// The verbosity is the one in force at this moment: a -v 0 handled later does not silence an
// earlier refusal. The status is 1 either way.
void ConverterRefuse(const char* message) {
    if (gSettings->verbose > 0) fputs(message, stderr);
    exit(1);
}

void UseConverterSettings(ConverterSettings* settings, const char* rateRefusal) {
    gSettings = settings;
    gRateRefusal = rateRefusal;
}

OptionRow ConverterOutputRow(const char* shown, const char* help) {
    return {'o', {"output"}, shown, true, help, TakeOutput};
}

OptionRow ConverterRateRow(const char* help) { return {'r', {"rate"}, "<framerate>", true, help, TakeRate}; }

OptionRow ConverterZlibRow() {
    return {'z', {"zlib"}, "<zlib>", false, "Enable Flash 6 (MX) Zlib Compression", TakeZlib};
}

OptionRow ConverterWidthRow(bool pixel) {
    return {'X', {pixel ? "pixel" : "width", pixel ? "width" : nullptr}, "<width>", true,
            "Force movie width to <width> (default: autodetect)", TakeWidth};
}

OptionRow ConverterHeightRow(bool pixel) {
    return {'Y', {pixel ? "pixel" : "height", pixel ? "height" : nullptr}, "<height>", true,
            "Force movie height to <height> (default: autodetect)", TakeHeight};
}

OptionRow ConverterVerboseRow(const char* help) { return {'v', {"verbose"}, "<level>", true, help, TakeVerbose}; }

OptionRow ConverterQuietRow(char letter) {
    return {letter, {"quiet"}, nullptr, false, "Quiet, the same as -v 0 (no progress, file or option messages)",
            TakeQuiet};
}

OptionRow ConverterJobsRow() {
    return {'j', {"jobs"}, "<jobs>", true, "Convert with <jobs> threads (default: one per processor)", TakeJobs};
}

OptionRow ConverterMaxPixelsRow(const char* help) {
    return {'P', {"max-pixels"}, "<pixels>", true, help, TakeMaxPixels};
}
