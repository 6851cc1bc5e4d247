// Every bitmap tag decoded as players show it: the kind of its data, the
// movie's JPEG tables for DEFINEBITS, the alpha plane of DEFINEBITSJPEG3/4.
#include <tagwright/modules/lossless.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/jpegbits.h>
#include <tagwright/movie.h>
#include <tagwright/result.h>

#include "bitmapdecode.h"
#include "hold.h"
#include "jpeghold.h"
#include "zstream.h"

namespace {

uint32_t LittleU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The parts of a JPEG tag: the image data and what follows it (the alpha
// plane of DEFINEBITSJPEG3 and 4).
struct JpegParts {
    const uint8_t* image = nullptr;
    uint32_t imageSize = 0;
    const uint8_t* alpha = nullptr;
    uint32_t alphaSize = 0;
};

int SplitJpegTag(const Tag* t, JpegParts* parts) {
    // Character id, then for DEFINEBITSJPEG3 the U32 length of the image
    // data, and for DEFINEBITSJPEG4 that and a U16 deblocking parameter.
    const uint32_t fixed = t->id == ST_DEFINEBITSJPEG3 ? 6 : t->id == ST_DEFINEBITSJPEG4 ? 8 : 2;
    if (t->length < fixed) return SWF_ETRUNCATED;
    const uint8_t* body = t->data + fixed;
    const uint32_t rest = t->length - fixed;
    if (fixed == 2) {
        *parts = JpegParts{body, rest, nullptr, 0};
        return 0;
    }
    const uint32_t offset = LittleU32(t->data + 2);
    if (offset > rest) return SWF_ETRUNCATED;
    *parts = JpegParts{body, offset, body + offset, rest - offset};
    return 0;
}

int KindOfData(const uint8_t* d, uint32_t n) {
    static constexpr uint8_t kPng[4] = {0x89, 'P', 'N', 'G'};
    if (n >= 4 && memcmp(d, kPng, 4) == 0) return SWF_BITMAP_PNG;
    if (n >= 4 && memcmp(d, "GIF8", 4) == 0) return SWF_BITMAP_GIF;
    return SWF_BITMAP_JPEG;
}

int CharacterOf(const Tag* t) { return t->length >= 2 ? t->data[0] | t->data[1] << 8 : 0; }

// Inflates the alpha plane into exactly `count` bytes and applies it. A plane
// of any other size is left out (the image stays opaque), as players leave
// it; a stream that is damaged or cut is refused.
int ApplyAlpha(const JpegParts& parts, int cid, Rgba* pixels, size_t count) {
    if (parts.alphaSize == 0) return 0;  // no alpha: opaque
    // One byte more than the plane needs tells a longer plane from a whole one.
    std::vector<uint8_t> plane(count + 1);
    tagwright::InflateStream inflater;
    if (inflater.status() != Z_OK) {
        fprintf(swf_MessageStream(), "tagwright: Zlib error %d (image %d)\n", inflater.status(), cid);
        return SWF_EZLIB;
    }
    z_stream& zs = inflater.z();
    zs.next_in = const_cast<Bytef*>(parts.alpha);
    zs.avail_in = parts.alphaSize;
    // count + 1 is at most SWF_BITMAP_MAX_PIXELS + 1, within one call's uInt.
    zs.next_out = plane.data();
    zs.avail_out = static_cast<uInt>(plane.size());
    int rc = inflate(&zs, Z_FINISH);
    const size_t produced = plane.size() - zs.avail_out;
    if (rc != Z_STREAM_END && produced < plane.size()) {
        const bool cut = rc == Z_BUF_ERROR && zs.avail_in == 0;
        if (cut)
            fprintf(swf_MessageStream(), "tagwright: Alpha data too short (image %d)\n", cid);
        else
            fprintf(swf_MessageStream(), "tagwright: Zlib error %d in alpha data (image %d)\n", rc, cid);
        return cut ? SWF_ETRUNCATED : SWF_EZLIB;
    }
    if (produced != count) {
        fprintf(swf_MessageStream(), "tagwright: Alpha data of image %d does not hold one byte a pixel; it is left out\n",
                cid);
        return 0;
    }
    // The colours of these images are stored premultiplied; players hold
    // each to at most its alpha, so that a colour stored beyond it does not
    // show through where the image is transparent.
    for (size_t i = 0; i < count; i++) {
        const uint8_t a = plane[i];
        Rgba& p = pixels[i];
        p = Rgba{a, std::min(p.r, a), std::min(p.g, a), std::min(p.b, a)};
    }
    return 0;
}

int DecodeJpegTag(Tag* t, Tag* jpegTables, Rgba** pixels, int* w, int* h) {
    const int cid = CharacterOf(t);
    JpegParts parts;
    if (SplitJpegTag(t, &parts) < 0) {
        fprintf(swf_MessageStream(), "tagwright: Bitmap data too short (image %d)\n", cid);
        return SWF_ETRUNCATED;
    }
    const int kind = t->id == ST_DEFINEBITS ? SWF_BITMAP_JPEG : KindOfData(parts.image, parts.imageSize);
    if (kind != SWF_BITMAP_JPEG) {
        fprintf(swf_MessageStream(), "tagwright: Image %d holds %s data, which this library does not decode\n", cid,
                kind == SWF_BITMAP_PNG ? "PNG" : "GIF");
        return SWF_EUNSUPPORTED;
    }
    // Tables only serve DEFINEBITS; an empty JPEGTABLES is a movie without.
    const bool tables = t->id == ST_DEFINEBITS && jpegTables && jpegTables->length > 0;
    Rgba* decoded = nullptr;
    const int rc = tagwright::JpegDataDecode(tables ? jpegTables->data : nullptr, tables ? jpegTables->length : 0,
                                             parts.image, parts.imageSize, &decoded, w, h);
    if (rc < 0) return rc;
    SwfBlock<Rgba> hold(decoded);
    const int alpha = ApplyAlpha(parts, cid, decoded, size_t(*w) * size_t(*h));
    if (alpha < 0) {
        *w = *h = 0;
        return alpha;
    }
    *pixels = hold.release();
    return 0;
}

}  // namespace

int swf_BitmapDataKind(const Tag* t, const uint8_t** data, uint32_t* size) {
    if (!t) return SWF_EARGUMENT;
    const uint32_t props = swf_TagIdProperties(t->id);
    if (!(props & TAGPROP_BITMAP)) return SWF_EARGUMENT;
    if (props & TAGPROP_LOSSLESS) {
        if (t->length < 2) return SWF_ETRUNCATED;
        if (data) *data = t->data + 2;
        if (size) *size = t->length - 2;
        return SWF_BITMAP_LOSSLESS;
    }
    JpegParts parts;
    const int rc = SplitJpegTag(t, &parts);
    if (rc < 0) return rc;
    if (data) *data = parts.image;
    if (size) *size = parts.imageSize;
    return t->id == ST_DEFINEBITS ? SWF_BITMAP_JPEG : KindOfData(parts.image, parts.imageSize);
}

int swf_DecodeBitmapWithTables(Tag* t, Tag* jpegTables, Rgba** pixels, int* width, int* height) {
    if (!pixels) return SWF_EARGUMENT;
    *pixels = nullptr;
    int w = 0, h = 0;
    int rc = SWF_EARGUMENT;
    const uint32_t props = t ? swf_TagIdProperties(t->id) : 0;
    if (!t) {
    } else if (props & TAGPROP_LOSSLESS) {
        rc = tagwright::LosslessDecode(t, pixels, &w, &h, true);
        if (rc < 0) w = h = 0;
    } else if (props & TAGPROP_BITMAP) {
        rc = DecodeJpegTag(t, jpegTables, pixels, &w, &h);
    } else {
        const char* name = swf_TagGetName(t);
        fprintf(swf_MessageStream(), "tagwright: Error: Invalid tag (%d, %s)", t->id, name ? name : "(null)");
    }
    if (width) *width = w;
    if (height) *height = h;
    return rc;
}

int swf_DecodeBitmap(Tag* t, Rgba** pixels, int* width, int* height) {
    return swf_DecodeBitmapWithTables(t, nullptr, pixels, width, height);
}

Rgba* swf_ReadBitmapPixels(Tag* t, int* width, int* height) {
    if (t && (swf_TagIdProperties(t->id) & TAGPROP_LOSSLESS)) return swf_ReadLosslessPixels(t, width, height);
    if (t && (swf_TagIdProperties(t->id) & TAGPROP_BITMAP)) return swf_JpegTagToPixels(t, width, height);
    Rgba* pixels = nullptr;
    swf_DecodeBitmap(t, &pixels, width, height);  // its message for what is no bitmap
    return pixels;
}
