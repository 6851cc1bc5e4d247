// The GIF converter's driver pieces: the file lookup with its structural
// scan, and the frames of one file decoded once.
#pragma once

#include <tagwright/movie.h>
#include <tagwright/tag.h>

// Character ids are 16 bits: frame n defines 2n + 1 and 2n + 2.
constexpr int kMaxGifFrames = 32767;

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

// Resolves the word (".gif", ".GIF", ".Gif" tried after the bare name) and
// reads the file's block structure, without decompressing, to learn its
// screen size and count its images; raises the largest size seen. Refuses a
// screen or an image beyond --max-pixels and a file whose frames would
// compose more pixels (images x screen area) than GifComposedBudget allows.
// Returns the number of images (1 or more), or -1 after a message.
int FindGifFile(const char* word, char** resolved);
// Composed pixels one file may take: -B, else 16 x the pixel limit (none
// when that is lifted); 0 = no budget. Every frame is a whole screen
// deflated, so this bounds a file's time and output as --max-pixels bounds
// one frame's memory.
uint64_t GifComposedBudget();
// The image delays (hundredths) of every file FindGifFile accepted, in the
// order of acceptance, which is the order of the input list.
const std::vector<std::vector<uint16_t>>& ScannedGifDelays();
// The loop count of every file FindGifFile accepted, in the same order: the
// NETSCAPE2.0 extension's count (0 = forever), or -1 for a file without one.
const std::vector<int>& ScannedGifLoopCounts();

// Where the images of a file FindGifFile accepted begin, as its scan found
// them, so that a run need not read the file's structure again; kept with
// the file's size and time, as a file changed since is scanned anew.
struct GifScanIndex {
    size_t headerEnd = 0;        // where the records begin
    std::vector<size_t> starts;  // the records of image k, its control block included
    int width = 0, height = 0;   // the logical screen
    off_t size = 0;
    timespec modified{};
};
// By file, in the same order as ScannedGifDelays.
const std::vector<GifScanIndex>& ScannedGifIndexes();

// Whether an animation of that loop count plays once: a file without the
// extension (browsers then show it once) or with a count of 1 (one run, as
// ImageMagick's -loop 1 writes it). Larger counts loop forever in the movie.
bool GifPlaysOnce(int loopCount);
// Adds a DOACTION tag holding Stop just before the movie's last SHOWFRAME
// (`last`), so that the movie stays on its last frame. Returns `last`.
Tag* AddStopBeforeLastFrame(Movie* movie, Tag* last);

// One input file of a run.
struct GifRunFile {
    const char* name;        // resolved
    int images;              // images to convert: the scanned count, fewer where the frame limit cuts
    int firstId;             // bitmap id of its first image
    const uint32_t* frames;  // movie frames each image lasts (-d), or null for one each
    const GifScanIndex* scan = nullptr;  // its FindGifFile scan, or null to scan it in the run
};

// Decodes every file once and adds one frame per image after `last`; returns
// the new last tag. Frames are composed in order on whichever worker holds
// the turn (each depends on the last) and deflated in parallel on `jobs`
// workers (jobs.h), so the movie and the messages do not depend on `jobs`.
// A file that fails part way leaves no frame. On the calling thread, in
// input order, beginFile(i) runs before the messages of file i and
// endFile(i, before, last) after its frames, `before` the last tag before
// them (equal to `last` when the file gave none); both may be empty.
// Running out of memory ends the run with status 2 after "Failed to
// allocate memory required, aborted.".
Tag* AddGifRun(Movie* movie, Tag* last, const std::vector<GifRunFile>& files, int jobs,
               const std::function<void(int)>& beginFile,
               const std::function<void(int, Tag*, Tag*)>& endFile);

// One file through AddGifRun on the calling thread.
Tag* AddGifFrames(Movie* movie, Tag* last, const char* name, int firstId, int images,
                  const uint32_t* frames = nullptr);
