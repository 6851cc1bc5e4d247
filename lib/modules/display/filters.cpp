// Filter lists read from bytes. Every read checks the bytes left first; the
// only allocation a list makes is sized by its own count byte and, for a
// convolution, by its two size bytes, both bounded by 255.
#include <tagwright/mem.h>
#include <tagwright/modules/filters.h>
#include <tagwright/result.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Has(size_t n) const { return size_ - at_ >= n; }
    size_t At() const { return at_; }
    uint8_t U8() { return data_[at_++]; }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(data_[at_++]) << (8 * i);
        return v;
    }
    double Fixed() { return int32_t(U32()) / 65536.0; }
    double Fixed8() {
        const int16_t v = int16_t(uint16_t(data_[at_] | data_[at_ + 1] << 8));
        at_ += 2;
        return v / 256.0;
    }
    float Float() {
        const uint32_t v = U32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    Rgba Colour() {
        Rgba c{};
        c.r = U8(), c.g = U8(), c.b = U8(), c.a = U8();
        return c;
    }

private:
    const uint8_t* data_;
    size_t size_, at_ = 0;
};

// Bytes each kind takes before its variable parts.
constexpr size_t kShadowSize = 4 + 16 + 2 + 1;
constexpr size_t kBlurSize = 8 + 1;
constexpr size_t kGlowSize = 4 + 8 + 2 + 1;
constexpr size_t kBevelSize = 8 + 16 + 2 + 1;
constexpr size_t kGradientTail = 16 + 2 + 1;
constexpr size_t kColourMatrixSize = 80;

// The flags byte of the shadow kinds: inner, knockout, composite source,
// then (for the bevel kinds) on top, then the passes.
void ShadowFlags(uint8_t b, bool withOnTop, SwfFilter& f) {
    f.inner = b & 0x80;
    f.knockout = b & 0x40;
    f.compositeSource = b & 0x20;
    f.onTop = withOnTop && (b & 0x10);
    f.passes = withOnTop ? b & 0x0F : b & 0x1F;
}

void BlurAngleDistance(Bytes& in, SwfFilter& f, bool angled) {
    f.blurX = in.Fixed();
    f.blurY = in.Fixed();
    if (!angled) return;
    f.angle = in.Fixed();
    f.distance = in.Fixed();
}

int ReadFilter(Bytes& in, SwfFilter& f, std::vector<float>& matrix) {
    if (!in.Has(1)) return SWF_ETRUNCATED;
    f.kind = in.U8();
    switch (f.kind) {
        case SWF_FILTER_DROPSHADOW:
            if (!in.Has(kShadowSize)) return SWF_ETRUNCATED;
            f.colour = in.Colour();
            BlurAngleDistance(in, f, true);
            f.strength = in.Fixed8();
            ShadowFlags(in.U8(), false, f);
            return SWF_OK;
        case SWF_FILTER_BLUR:
            if (!in.Has(kBlurSize)) return SWF_ETRUNCATED;
            BlurAngleDistance(in, f, false);
            f.passes = in.U8() >> 3;
            f.strength = 1;
            return SWF_OK;
        case SWF_FILTER_GLOW:
            if (!in.Has(kGlowSize)) return SWF_ETRUNCATED;
            f.colour = in.Colour();
            BlurAngleDistance(in, f, false);
            f.strength = in.Fixed8();
            ShadowFlags(in.U8(), false, f);
            return SWF_OK;
        case SWF_FILTER_BEVEL:
            if (!in.Has(kBevelSize)) return SWF_ETRUNCATED;
            // The highlight comes first in the bytes, then the shadow.
            f.highlight = in.Colour();
            f.colour = in.Colour();
            BlurAngleDistance(in, f, true);
            f.strength = in.Fixed8();
            ShadowFlags(in.U8(), true, f);
            return SWF_OK;
        case SWF_FILTER_GRADIENTGLOW:
        case SWF_FILTER_GRADIENTBEVEL: {
            if (!in.Has(1)) return SWF_ETRUNCATED;
            const int n = in.U8();
            if (n > SWF_FILTER_MAX_COLOURS) return SWF_ELIMIT;
            if (!in.Has(size_t(n) * 5 + kGradientTail)) return SWF_ETRUNCATED;
            f.colourCount = n;
            for (int i = 0; i < n; ++i) f.colours[i] = in.Colour();
            for (int i = 0; i < n; ++i) f.ratios[i] = in.U8();
            BlurAngleDistance(in, f, true);
            f.strength = in.Fixed8();
            ShadowFlags(in.U8(), true, f);
            return SWF_OK;
        }
        case SWF_FILTER_CONVOLUTION: {
            if (!in.Has(10)) return SWF_ETRUNCATED;
            f.matrixX = in.U8();
            f.matrixY = in.U8();
            f.divisor = in.Float();
            f.bias = in.Float();
            const size_t n = size_t(f.matrixX) * size_t(f.matrixY);
            if (!in.Has(n * 4 + 5)) return SWF_ETRUNCATED;
            matrix.resize(n);
            for (size_t i = 0; i < n; ++i) matrix[i] = in.Float();
            f.defaultColour = in.Colour();
            const uint8_t flags = in.U8();
            f.clamp = flags & 0x02;
            f.preserveAlpha = flags & 0x01;
            return SWF_OK;
        }
        case SWF_FILTER_COLORMATRIX:
            if (!in.Has(kColourMatrixSize)) return SWF_ETRUNCATED;
            for (float& v : f.colourMatrix) v = in.Float();
            return SWF_OK;
        default:
            return SWF_EDATA;
    }
}

int ReadList(const uint8_t* data, size_t size, SwfFilterList& list) {
    Bytes in(data, size);
    if (!in.Has(1)) return SWF_ETRUNCATED;
    const int count = in.U8();
    std::vector<SwfFilter> filters(size_t(count), SwfFilter{});
    std::vector<std::vector<float>> matrices;
    matrices.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        if (int r = ReadFilter(in, filters[size_t(i)], matrices[size_t(i)]); r < 0) return r;
    // Copied out only once the whole list has read, so a failure frees all.
    list.filters = count ? static_cast<SwfFilter*>(swf_Alloc(size_t(count) * sizeof(SwfFilter))) : nullptr;
    for (int i = 0; i < count; ++i) {
        SwfFilter& f = filters[size_t(i)];
        const std::vector<float>& m = matrices[size_t(i)];
        if (!m.empty()) {
            f.matrix = static_cast<float*>(swf_Alloc(m.size() * sizeof(float)));
            std::memcpy(f.matrix, m.data(), m.size() * sizeof(float));
        }
        list.filters[i] = f;
    }
    list.count = count;
    return int(in.At());
}

}  // namespace

extern "C" {

int swf_ReadFilterList(const uint8_t* data, size_t size, SwfFilterList* list) {
    if (!list) return SWF_EARGUMENT;
    *list = SwfFilterList{0, nullptr};
    if (!data) return SWF_EARGUMENT;
    try {
        return ReadList(data, size, *list);
    } catch (const std::bad_alloc&) {
        swf_FatalOutOfMemory();
    }
    return SWF_ELIMIT;
}

void swf_ReleaseFilterList(SwfFilterList* list) {
    if (!list) return;
    for (int i = 0; i < list->count; ++i) swf_Free(list->filters[i].matrix);
    swf_Free(list->filters);
    *list = SwfFilterList{0, nullptr};
}

}  // extern "C"
