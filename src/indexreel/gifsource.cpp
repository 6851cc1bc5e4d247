// GIF files read image by image through giflib.
#include "gifsource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "reeldriver/jobs.h"
#include "reeldriver/limits.h"

namespace {

// Returns -1 whether or not it prints, so callers can pass its result straight on. A null
// GifErrorString, for a code giflib does not know, falls back to the bare number.
int Fail(GifSource& s, int code) {
    if (s.quiet) return -1;
    const char* text = GifErrorString(code);
    if (text)
        fprintf(ReelErr(), "%s: GIF-LIB error: %s.\n", s.shownName, text);
    else
        fprintf(ReelErr(), "%s: GIF-LIB error %d.\n", s.shownName, code);
    return -1;
}

// Reads the code from the open decoder, so it needs a non-null s.gif; the open functions, which
// may have none, print their own message.
int FailGif(GifSource& s) { return Fail(s, s.gif->Error); }

// The size checks of a screen or an image, made from the header before
// anything is allocated for it: not empty, within --max-pixels (whose
// message names the file), within what a frame can hold. `what` is
// "logical screen" or "image <n>".
bool SizeFits(const GifSource& s, const std::string& what, int64_t width, int64_t height) {
    if (width >= 1 && height >= 1) {
        // ReelPixelsAllowed prints its own message on refusal, hence the plain return; the quiet
        // branch asks the same question silently.
        if (s.quiet ? !ReelPixelsWithin(uint64_t(width), uint64_t(height))
                    : !ReelPixelsAllowed(s.shownName, uint64_t(width), uint64_t(height)))
            return false;
        // The product is taken in 64 bits: GIF sides reach 65535, and 65535 x 65535 = 4294836225
        // overflows an int.
        if (width * height <= kMaxGifPixels) return true;
    }
    if (s.quiet) return false;
    fprintf(ReelErr(), "%s: %s of %dx%d pixels is empty or larger than %lld pixels\n", s.shownName, what.c_str(),
            int(width), int(height), static_cast<long long>(kMaxGifPixels));
    return false;
}

}  // namespace

// giflib was given a read callback, not the FILE, so closing the decoder leaves the file open and
// it is closed separately. This also covers a file that opened but was refused as a GIF.
GifSource::~GifSource() {
    if (gif) {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
    if (file) fclose(file);
}

int FindTransparentIndex(const uint8_t* bytes, int count) {
    // Fewer than four bytes hold no index to read. Index 0 is a valid result, so callers must test
    // for a negative value, not for zero.
    if (count < 4 || !(bytes[0] & 1)) return -1;
    return bytes[3];
}

namespace {

// giflib reads a record's blocks as it parses them, so the bytes it took
// tell where each record begins.
int ReadFile(GifFileType* gif, GifByteType* to, int count) {
    GifSource& s = *static_cast<GifSource*>(gif->UserData);
    const size_t n = fread(to, 1, size_t(count), s.file);
    s.read += n;
    // A short count at the end of the file is passed on as it is; giflib takes it as a read error.
    return int(n);
}

}  // namespace

int GifSourceOpen(GifSource& s, const char* path, const char* shownName) {
    s.shownName = shownName;
    int error = 0;
    s.file = fopen(path, "rb");
    if (s.file) s.gif = DGifOpen(&s, ReadFile, &error);
    // A failed fopen leaves s.gif null too, so a missing file and a malformed one end in the same
    // message.
    if (!s.gif) {
        fprintf(ReelErr(), "%s is not a GIF file!\n", shownName);
        return -1;
    }
    return SizeFits(s, "logical screen", s.gif->SWidth, s.gif->SHeight) ? 0 : -1;
}

namespace {

int ReadBytes(GifFileType* gif, GifByteType* to, int count) {
    GifBytes& in = *static_cast<GifBytes*>(gif->UserData);
    const std::vector<uint8_t>& b = *in.bytes;
    int done = 0;
    while (done < count) {
        // Maps a stream position to a file offset, jumping from the header to the chosen record.
        // With headerEnd 800 and start 5000, position 799 reads byte 799 and position 800 reads
        // byte 5000.
        const size_t at = in.position < in.headerEnd ? in.position : in.start + (in.position - in.headerEnd);
        if (at >= b.size()) break;
        // A read stops at the seam, and the loop takes the rest from the far side: 20 bytes wanted
        // at position 790 come as 790..799, then 5000..5009.
        const size_t end = in.position < in.headerEnd ? in.headerEnd : b.size();
        const size_t n = std::min(size_t(count - done), end - at);
        memcpy(to + done, b.data() + at, n);
        done += int(n);
        in.position += n;
    }
    return done;
}

}  // namespace

int GifSourceOpenBytes(GifSource& s, GifBytes& in, const char* shownName) {
    s.shownName = shownName;
    const bool whole = in.headerEnd == 0;
    // The header's length is not known yet, so the whole file counts as header and reads run
    // straight through while DGifOpen parses it.
    if (whole) in.headerEnd = in.start = in.bytes->size();
    in.position = 0;
    int error = 0;
    s.gif = DGifOpen(&in, ReadBytes, &error);
    if (!s.gif) {
        if (!s.quiet) fprintf(ReelErr(), "%s is not a GIF file!\n", shownName);
        return -1;
    }
    // DGifOpen has taken exactly the header, so the position is where the records begin. With
    // start equal to headerEnd, later offsets still equal positions.
    if (whole) in.headerEnd = in.start = in.position;
    return SizeFits(s, "logical screen", s.gif->SWidth, s.gif->SHeight) ? 0 : -1;
}

// Control values are locals, so they never carry over to the next image, while loopCount stays in
// the source. After a return of 1 the image data is still unread: GifDecodeVisible or GifSkipImage
// must consume it before the next call.
int GifNextImage(GifSource& s, GifImageInfo& info) {
    int transparent = -1, disposal = GIF_DISPOSE_NONE, delay = 0;
    bool seenControl = false;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(s.gif, &type) == GIF_ERROR) return FailGif(s);
        if (type == TERMINATE_RECORD_TYPE) return 0;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(s.gif, &code, &block) == GIF_ERROR) return FailGif(s);
            // The first control block sets the disposal; the first one that
            // flags transparency sets the transparent index.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 1) {
                // block[0] is the sub-block's length, so the packed flags are in block[1]: 0x09
                // gives disposal 2, and its bit 0 flags transparency.
                if (!seenControl) disposal = (block[1] >> 2) & 7;
                // Low byte first: 0x2C, 0x01 is 300 hundredths, three seconds.
                if (!seenControl && block[0] >= 3) delay = block[2] | block[3] << 8;
                seenControl = true;
                if (transparent < 0) transparent = FindTransparentIndex(block + 1, block[0]);
            }
            // An application block names itself in its first sub-block; the
            // looping one keeps sub-block id 1 and the count (LE16) in the next.
            const bool looping = code == APPLICATION_EXT_FUNC_CODE && block && block[0] == 11 &&
                                 (memcmp(block + 1, "NETSCAPE2.0", 11) == 0 || memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
            bool first = true;
            while (block) {
                // The name sub-block is skipped by `first`; the data one reads 3, 1, low, high. A
                // later looping extension overwrites an earlier count.
                if (looping && !first && block[0] >= 3 && block[1] == 1) s.loopCount = block[2] | block[3] << 8;
                first = false;
                // Every sub-block has to be read, wanted or not, until giflib gives null; only
                // then does the next record type follow.
                if (DGifGetExtensionNext(s.gif, &block) == GIF_ERROR) return FailGif(s);
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;

        if (DGifGetImageDesc(s.gif) == GIF_ERROR) return FailGif(s);
        const int number = s.imageNumber++;
        const GifImageDesc& d = s.gif->Image;
        // An image may reach beyond the screen; only its rows are held, but
        // decoding it takes its whole area.
        if (!SizeFits(s, "image " + std::to_string(number), d.Width, d.Height)) return -1;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : s.gif->SColorMap;
        if (!map || !map->Colors || map->ColorCount < 1) {
            if (!s.quiet) fprintf(ReelErr(), "%s: image %d has no colour map\n", s.shownName, number);
            return -1;
        }
        const int count = map->ColorCount < 256 ? map->ColorCount : 256;
        // The colours are copied into the source's one table, which the next image overwrites.
        // Entries from `count` on may be left from an earlier image.
        for (int i = 0; i < count; i++)
            s.colours[i] = GifRgb{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
        info.image = ComposeImage{d.Left, d.Top, d.Width, d.Height, s.colours.data(), count, transparent, disposal};
        info.interlace = d.Interlace;
        info.delay = uint16_t(delay);
        return 1;
    }
}

// The area must lie within the image's columns, as each row is copied from offset x0 - left for x1
// - x0 bytes.
int GifDecodeVisible(GifSource& s, const GifImageInfo& info, const GifArea& area, std::vector<uint8_t>& visible) {
    const ComposeImage& im = info.image;
    const int w = area.x1 - area.x0;
    visible.resize(size_t(w) * size_t(area.y1 - area.y0));
    s.row.resize(size_t(im.width));
    for (int i = 0; i < im.height; i++) {
        // Rows outside the area are decoded as well: LZW data can only be read in sequence, and
        // reading the last row brings giflib to the next record.
        if (DGifGetLine(s.gif, s.row.data(), im.width) == GIF_ERROR) return FailGif(s);
        // Row i of the data is not row i of the picture when interlaced: eight rows arrive as 0,
        // 4, 2, 6, 1, 3, 5, 7.
        const int y = im.top + (info.interlace ? GifInterlacedRow(i, im.height) : i);
        if (y < area.y0 || y >= area.y1) continue;
        std::copy_n(s.row.data() + (area.x0 - im.left), w, visible.data() + size_t(y - area.y0) * w);
    }
    return 0;
}

// Takes the place of GifDecodeVisible after GifNextImage. It walks the data sub-blocks to the null
// that ends them, so corrupt compressed data goes unnoticed here and only a broken block structure
// fails.
int GifSkipImage(GifSource& s) {
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(s.gif, &codeSize, &block) == GIF_ERROR) return FailGif(s);
    while (block)
        if (DGifGetCodeNext(s.gif, &block) == GIF_ERROR) return FailGif(s);
    return 0;
}
