// Draws one fill over the whole image through the renderer and writes the
// pixels (alpha, red, green, blue; premultiplied) to standard output, for
// paint_reference.py to compare with its own reading of the fill.
//
// Standard input, whitespace-separated integers:
//   width height antialias kind
//   fill matrix: sx r1 tx r0 sy ty      placement: sx r1 tx r0 sy ty
//   colour transform: aMul aAdd rMul rAdd gMul gAdd bMul bAdd
//   gradient kinds: count spread interpolation focal, then count times
//     ratio alpha red green blue
//   bitmap kinds: width height, then width * height times alpha red green
//     blue (premultiplied)
#include <tagwright/modules/shape.h>
#include <tagwright/modules/shapeparse.h>
#include <tagwright/modules/swfrender.h>
#include <tagwright/mem.h>

#include <cstdio>
#include <iostream>
#include <vector>

namespace {

bool ReadMatrix(Matrix& m) {
    return bool(std::cin >> m.sx >> m.r1 >> m.tx >> m.r0 >> m.sy >> m.ty);
}

bool ReadColour(Rgba& c) {
    int a, r, g, b;
    if (!(std::cin >> a >> r >> g >> b)) return false;
    c = Rgba{uint8_t(a), uint8_t(r), uint8_t(g), uint8_t(b)};
    return true;
}

}  // namespace

int main() {
    int width, height, antialias, kind;
    FillStyle fill{};
    Matrix place{};
    int t[8];
    if (!(std::cin >> width >> height >> antialias >> kind) || !ReadMatrix(fill.matrix) || !ReadMatrix(place)) return 2;
    for (int& v : t)
        if (!(std::cin >> v)) return 2;
    const ColorTransform cx{int16_t(t[0]), int16_t(t[1]), int16_t(t[2]), int16_t(t[3]),
                            int16_t(t[4]), int16_t(t[5]), int16_t(t[6]), int16_t(t[7])};
    fill.kind = uint8_t(kind);
    std::vector<Rgba> texels;
    int bw = 0, bh = 0;
    if (kind == FILL_LINEAR || kind == FILL_RADIAL || kind == FILL_FOCAL) {
        int count, spread, interpolation, focal;
        if (!(std::cin >> count >> spread >> interpolation >> focal) || count < 1 || count > 15) return 2;
        fill.gradient.count = count;
        fill.gradient.spread = uint8_t(spread);
        fill.gradient.interpolation = uint8_t(interpolation);
        fill.gradient.focal = int16_t(focal);
        for (int i = 0; i < count; ++i) {
            int ratio;
            if (!(std::cin >> ratio) || !ReadColour(fill.gradient.colours[i])) return 2;
            fill.gradient.ratios[i] = uint8_t(ratio);
        }
    } else {
        if (!(std::cin >> bw >> bh) || bw < 1 || bh < 1) return 2;
        texels.resize(size_t(bw) * size_t(bh));
        for (Rgba& c : texels)
            if (!ReadColour(c)) return 2;
        fill.bitmapId = 1;
    }
    // A rectangle far larger than any placement brings on the image.
    const int32_t far = 1 << 22;
    OutlineSegment segs[5] = {{SEG_MOVE, -far, -far, 0, 0, 0, 0, 0, nullptr},
                              {SEG_LINE, far, -far, 0, 0, 0, 1, 0, nullptr},
                              {SEG_LINE, far, far, 0, 0, 0, 1, 0, nullptr},
                              {SEG_LINE, -far, far, 0, 0, 0, 1, 0, nullptr},
                              {SEG_LINE, -far, -far, 0, 0, 0, 1, 0, nullptr}};
    for (int i = 0; i < 4; ++i) segs[i].next = &segs[i + 1];
    ShapeOutline outline{};
    outline.fillStyles = &fill;
    outline.fillStyleCount = 1;
    outline.segments = segs;
    RenderBuffer buf{};
    swf_RenderInit(&buf, 0, 0, width, height, antialias != 0, 1);
    if (!texels.empty()) swf_RenderAddBitmap(&buf, 1, texels.data(), bw, bh);
    swf_RenderDrawShape(&buf, &outline, &place, &cx);
    Rgba* image = swf_RenderGetImage(&buf);
    const size_t n = size_t(buf.width) * size_t(buf.height);
    const bool ok = std::fwrite(image, sizeof(Rgba), n, stdout) == n;
    swf_Free(image);
    swf_RenderDelete(&buf);
    return ok ? 0 : 1;
}
