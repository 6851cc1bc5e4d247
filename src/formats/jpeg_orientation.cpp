// EXIF Orientation: a few bytes of a TIFF directory inside APP1, read with a
// bound on every offset (the data comes from any file a user names).
#include "formats/jpeg_orientation.h"

#include <cstring>
#include <vector>

#include <tagwright/mem.h>

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;

struct TiffBytes {
    const uint8_t* data;
    size_t size;
    bool bigEndian;

    // Subtracts instead of computing at + n, which could wrap around for a huge offset. With size
    // 20, Has(14, 8) is false because 8 > 6.
    bool Has(size_t at, size_t n) const { return at <= size && n <= size - at; }
    // Does not check bounds: callers must have covered at and at + 1 with Has or a size test.
    uint16_t U16(size_t at) const {
        return bigEndian ? uint16_t(data[at] << 8 | data[at + 1]) : uint16_t(data[at + 1] << 8 | data[at]);
    }
    uint32_t U32(size_t at) const {
        return bigEndian ? uint32_t(U16(at)) << 16 | U16(at + 2) : uint32_t(U16(at + 2)) << 16 | U16(at);
    }
};

}  // namespace

int ExifOrientation(const uint8_t* payload, size_t size) {
    static const uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    // The 8 bytes beyond the signature are the TIFF header, so the reads at offsets 0 to 7 below
    // need no Has.
    if (size < sizeof kExif + 8 || memcmp(payload, kExif, sizeof kExif) != 0) return 1;
    TiffBytes tiff{payload + sizeof kExif, size - sizeof kExif, false};
    if (memcmp(tiff.data, "MM", 2) == 0) tiff.bigEndian = true;
    else if (memcmp(tiff.data, "II", 2) != 0) return 1;
    if (tiff.U16(2) != 42) return 1;
    const size_t directory = tiff.U32(4);
    if (!tiff.Has(directory, 2)) return 1;
    const size_t entries = tiff.U16(directory);
    for (size_t i = 0; i < entries; i++) {
        // Entries are 12 bytes each after the 2-byte count: with the directory at 8, entry 1
        // starts at 8 + 2 + 12 = 22.
        const size_t entry = directory + 2 + 12 * i;
        if (!tiff.Has(entry, 12)) return 1;
        if (tiff.U16(entry) != kOrientationTag) continue;
        // One SHORT, held in the entry's value field itself.
        if (tiff.U16(entry + 2) != kShortType || tiff.U32(entry + 4) < 1) return 1;
        // A SHORT fills the first two bytes of the four-byte value field in either byte order; U32
        // here would turn a big-endian 6 into 0x00060000.
        const int value = tiff.U16(entry + 8);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

int JpegFileOrientation(FILE* file) {
    int first = fgetc(file), second = fgetc(file);
    if (first != 0xFF || second != 0xD8) return 1;
    std::vector<uint8_t> payload;
    for (;;) {
        int c = fgetc(file);
        if (c != 0xFF) return 1;
        int marker;
        do marker = fgetc(file);
        while (marker == 0xFF);  // fill bytes
        if (marker == EOF || marker == 0xD9 || marker == 0xDA) return 1;  // no EXIF before the image data
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length field
        const int high = fgetc(file), low = fgetc(file);
        if (high == EOF || low == EOF) return 1;
        // The length counts its own two bytes, so 2 means an empty payload and anything less is
        // malformed.
        const size_t length = size_t(high << 8 | low);
        if (length < 2) return 1;
        if (marker != 0xE1) {
            // Seeking past the end can succeed; the next fgetc then gives EOF, and the 0xFF test
            // ends the walk.
            if (fseek(file, long(length - 2), SEEK_CUR) != 0) return 1;
            continue;
        }
        payload.resize(length - 2);
        if (fread(payload.data(), 1, payload.size(), file) != payload.size()) return 1;
        // An APP1 of another kind (XMP) does not decide.
        if (payload.size() >= 6 && memcmp(payload.data(), "Exif\0\0", 6) == 0)
            return ExifOrientation(payload.data(), payload.size());
    }
}

// Walks the output and fetches from the input, so each output pixel is written exactly once.
// Neither side may be negative, as both are converted to size_t.
Rgba* OrientPixels(const Rgba* pixels, int width, int height, int orientation, int* outWidth, int* outHeight) {
    const size_t w = size_t(width), h = size_t(height);
    Rgba* out = static_cast<Rgba*>(swf_Alloc(w * h * sizeof(Rgba)));
    const bool swap = OrientationSwapsSides(orientation);
    const size_t ow = swap ? h : w, oh = swap ? w : h;
    // For every pixel (x, y) of the picture as seen, the stored pixel it shows.
    for (size_t y = 0; y < oh; y++)
        for (size_t x = 0; x < ow; x++) {
            // Example: a stored 4 x 2 picture with orientation 6 comes out 2 x 4, and output (0,
            // 0) takes sx = 0, sy = 2 - 1 - 0 = 1, the stored bottom-left pixel at index 1 * 4 + 0
            // = 4.
            size_t sx = x, sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x, sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y, sy = x; break;
            case 6: sx = y, sy = h - 1 - x; break;
            case 7: sx = w - 1 - y, sy = h - 1 - x; break;
            case 8: sx = w - 1 - y, sy = x; break;
            default: break;
            }
            out[y * ow + x] = pixels[sy * w + sx];
        }
    *outWidth = int(ow);
    *outHeight = int(oh);
    return out;
}
