// Frame composition for animated GIFs: every image is drawn at its position
// over what the previous frame showed, as a browser shows it, and the result
// is turned into a lossless bitmap form that shows it exactly.
//
// The canvas keeps two planes: the index that painted each pixel, laid out as
// the padded index rows of a colour-mapped bitmap, and the number of the
// colour map it belongs to (kClearMap where no image has painted). A frame
// whose pixels come from one map is written straight from the index plane, so
// where one image covers the whole screen its rows are the image's own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <tagwright/records.h>

// Largest screen or image we convert, whatever --max-pixels allows: a frame
// of 32-bit pixels (4 bytes each, 2 GB here) and its deflated form stay well
// inside the 4 GB a tag can hold. The composer itself keeps 3 bytes a pixel.
constexpr int64_t kMaxGifPixels = int64_t(1) << 29;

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

// The part of an image on a screen of width x height: the image's rect
// clipped to it, empty (x0 == x1, y0 == y1) when none is.
struct GifArea {
    int x0, y0, x1, y1;
};
GifArea GifVisibleArea(const ComposeImage& image, int width, int height);

struct FrameComposer {
    // Map numbers are below the frame limit of the program (32767 images).
    static constexpr uint16_t kClearMap = 0xFFFF;

    int width = 0, height = 0;
    size_t stride = 0;               // bytes per index row, a multiple of 4
    std::vector<uint8_t> indices;    // stride * height; clear pixels hold clearByte
    std::vector<uint16_t> mapOf;     // width * height map numbers, or kClearMap
    std::vector<std::vector<GifRgb>> maps;          // distinct colour maps, by number
    std::vector<uint32_t> mapPixels;                // pixels per map number
    std::vector<std::array<bool, 256>> maybeUsed;   // per map: entries ever drawn
    uint32_t clearPixels = 0;
    uint8_t clearByte = 0;  // index byte of clear pixels
    int padByte = -1;       // value of the pad bytes, -1 before the first frame

    // State carried from one image to the next.
    ComposeImage current{};
    uint16_t currentMap = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // current image's area clipped to the screen
    std::vector<uint8_t> savedIndices;    // area under an image that restores to previous
    std::vector<uint16_t> savedMaps;
    bool pendingDispose = false;

    // Where the index plane changed since the caller last cleared these: the
    // area a disposal restored and the current image's area, or everything
    // (a new screen, the clear pixels' byte or the pad bytes rewritten).
    // Lets a copy of an earlier frame be brought up to date by rectangles.
    GifArea disposed{}, drawn{};
    bool changedAll = true;
};

// The colour-mapped or 32-bit picture of one frame, ready for the tag writers.
struct FrameBitmap {
    bool indexed = true;  // format 3 with table and rows, else format 5 with pixels
    bool alpha = false;   // DEFINEBITSLOSSLESS2 (some pixel or entry transparent)
    std::array<Rgba, 256> table{};
    const uint8_t* rows = nullptr;  // padded index rows: the composer's plane or ownRows
    std::vector<uint8_t> ownRows;
    std::vector<Rgba> pixels;
};

// Starts a file: screen size (1 .. kMaxGifPixels pixels), everything clear.
// Throws std::bad_alloc when the buffers cannot be had.
void ComposerReset(FrameComposer& c, int width, int height);

// Applies the previous image's disposal and prepares the canvas for this image.
void ComposerBeginImage(FrameComposer& c, const ComposeImage& image);

// Draws row `y` of the current image (0 = its top row), `image.width` indices.
void ComposerDrawRow(FrameComposer& c, int y, const uint8_t* indices);
// Draws the current image's part of screen row `screenY` (within its visible
// area, c.y0 .. c.y1), the x1 - x0 indices that lie on the screen.
void ComposerDrawScreenRow(FrameComposer& c, int screenY, const uint8_t* visible);

// Builds the bitmap of the frame as it stands; valid until the composer
// changes. `fill` is the byte for the pad bytes of index rows. A frame from
// one colour map uses that map as its table (entries past the map's end
// black), with one entry no pixel uses made transparent where pixels are clear
// or the image names a transparent index (that index when it is free); frames
// needing several maps get a merged table when 256 entries suffice, else
// 32-bit pixels.
void ComposerBuildBitmap(FrameComposer& c, int fill, FrameBitmap& out);

// Display row of the i-th row stored in an interlaced image of that height:
// the four passes start at rows 0, 4, 2, 1 with steps 8, 8, 4, 2.
int GifInterlacedRow(int i, int height);
