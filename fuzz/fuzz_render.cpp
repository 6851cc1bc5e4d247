// Shape tag bodies parsed and rendered. Selector byte: modulo 4 picks
// DEFINESHAPE, DEFINESHAPE2, DEFINESHAPE3, DEFINESHAPE4 (so bits 0-1); bits
// 2-3 one of four placements (identity, a large zoom, a rotation, a far
// shift); bit 4 antialiasing; bit 5 a clip layer; bit 6 the shape drawn in
// paint order as well, as a mask and inside a layer with a colour transform.
// Every bitmap a fill names is registered as a small bitmap, except id
// 0xFFFF, which stays unknown.
#include <cstddef>
#include <cstdint>

#include <tagwright/mem.h>
#include <tagwright/modules/shapeparse.h>
#include <tagwright/modules/swfrender.h>
#include <tagwright/movie.h>
#include <tagwright/tag.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const uint16_t kIds[] = {ST_DEFINESHAPE, ST_DEFINESHAPE2, ST_DEFINESHAPE3, ST_DEFINESHAPE4};
    static const Matrix kPlacements[] = {
        {0x10000, 0, 0, 0, 0x10000, 0},
        {0x7FFFFFFF, 0, -2000000000, 0, 0x7FFFFFFF, 2000000000},
        {0xB505, -0xB505, 400, 0xB505, 0xB505, -300},
        {0x10000, 0x30000, -2147483647, 0, -0x10000, 2147483647},
    };
    static const Rgba kBitmap[6] = {{255, 255, 0, 0}, {128, 0, 128, 0}, {0, 0, 0, 0},
                                    {255, 1, 2, 3}, {200, 250, 250, 250}, {255, 0, 0, 255}};
    const uint8_t selector = data[0];
    Tag t{};
    t.id = kIds[selector % 4];
    SetBlock(&t, data + 1, int(size - 1));
    ShapeOutline o{};
    if (swf_ParseShapeTag(&t, &o) == 0) {
        RenderBuffer buf{};
        swf_RenderInit(&buf, 0, 0, 64, 48, selector & 0x10, 1);
        swf_RenderSetBackgroundColour(&buf, 0xFF336699);
        for (int i = 0; i < o.fillStyleCount; ++i)
            if (o.fillStyles[i].bitmapId != 0xFFFF) swf_RenderAddBitmap(&buf, o.fillStyles[i].bitmapId, kBitmap, 3, 2);
        const Matrix& m = kPlacements[(selector >> 2) & 3];
        if (selector & 0x20) swf_RenderAddShape(&buf, &o, &m, nullptr, 1, 3);
        swf_RenderAddShape(&buf, &o, &m, nullptr, 2, 0);
        if (selector & 0x40) {
            static const ColorTransform kHalf{128, 0, 256, 40, 300, -20, 256, 0};
            swf_RenderBeginMask(&buf);
            swf_RenderDrawShape(&buf, &o, &m, nullptr);
            swf_RenderEndMask(&buf);
            swf_RenderPushLayer(&buf);
            swf_RenderDrawShape(&buf, &o, &m, &kHalf);
            swf_RenderPopLayer(&buf, selector >> 7, &kHalf);
            swf_RenderPopMask(&buf);
        }
        swf_Free(swf_RenderGetImage(&buf));
        swf_RenderDelete(&buf);
    }
    swf_OutlineRelease(&o);
    swf_ClearTag(&t);
    return 0;
}
