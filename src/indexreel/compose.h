// Frame composition for animated GIFs: every image is drawn at its position
// over what the previous frame showed, as a browser shows it, and the result
// is turned into the smallest lossless bitmap form that shows it exactly.
//
// The canvas keeps, per screen pixel, the colour map and index that painted
// it (or kClear where nothing has), so a frame that needs only one colour map
// stays colour-mapped and, where one image covers the whole screen, its rows
// are the image's own indices unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "records.h"

// Largest screen or image we convert: every per-pixel buffer of a frame
// (canvas, saved area, rows, 32-bit pixels) stays below 4 * 2^24 bytes.
constexpr int64_t kMaxGifPixels = int64_t(1) << 24;

// Disposal methods of the graphic control extension; 0 and 4..7 keep the image.
enum : int {
    GIF_DISPOSE_NONE = 0,
    GIF_DISPOSE_KEEP = 1,
    GIF_DISPOSE_BACKGROUND = 2,
    GIF_DISPOSE_PREVIOUS = 3,
};

// One colour map entry as GIF stores it.
struct GifRgb {
    uint8_t r, g, b;
};

// Where and how one image is drawn. Coordinates are screen pixels; the image
// may reach beyond the screen, the part outside is not shown.
struct ComposeImage {
    int left, top, width, height;
    const GifRgb* colours;  // the image's colour map: local, else global
    int colourCount;        // 1..256
    int transparent;        // index left undrawn, or -1
    int disposal;           // what happens to the image's area before the next image
};

struct FrameComposer {
    static constexpr uint32_t kClear = 0xFFFFFFFFu;

    int width = 0, height = 0;
    std::vector<uint32_t> cells;  // (map number << 8) | index, or kClear
    std::vector<std::vector<GifRgb>> maps;  // distinct colour maps, by number

    // State carried from one image to the next.
    ComposeImage current{};
    uint32_t currentMap = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // current image's area clipped to the screen
    std::vector<uint32_t> saved;          // area under an image that restores to previous
    bool pendingDispose = false;
};

// The colour-mapped or 32-bit picture of one frame, ready for the tag writers.
struct FrameBitmap {
    bool indexed = true;   // format 3 with table and rows, else format 5 with pixels
    bool alpha = false;    // DEFINEBITSLOSSLESS2 (some pixel or entry transparent)
    std::array<Rgba, 256> table{};
    std::vector<uint8_t> rows;  // stride swf_IndexStride(width)
    std::vector<Rgba> pixels;
};

// Starts a file: screen size (1 .. kMaxGifPixels pixels), everything clear.
// Throws std::bad_alloc when the buffers cannot be had.
void ComposerReset(FrameComposer& c, int width, int height);

// Applies the previous image's disposal and prepares the canvas for this image.
void ComposerBeginImage(FrameComposer& c, const ComposeImage& image);

// Draws row `y` of the current image (0 = its top row), `image.width` indices.
void ComposerDrawRow(FrameComposer& c, int y, const uint8_t* indices);

// Builds the bitmap of the frame as it stands. `fill` is the byte for the pad
// bytes of index rows. A colour-mapped frame uses the one colour map its pixels
// come from (entries past the map's end black), with one unused entry made
// transparent where pixels are clear (the image's transparent index when that
// is free); frames needing several maps get a merged table when 256 entries
// suffice, else 32-bit pixels.
void ComposerBuildBitmap(const FrameComposer& c, int fill, FrameBitmap& out);

// Display row of the i-th row stored in an interlaced image of that height:
// the four passes start at rows 0, 4, 2, 1 with steps 8, 8, 4, 2.
int GifInterlacedRow(int i, int height);
