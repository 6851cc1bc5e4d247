// DEFINESCALINGGRID bodies: a grid that reads maps a small outline, under a
// placement taken from the last bytes.
#include <cstddef>
#include <cstdint>

#include <tagwright/modules/scalinggrid.h>
#include <tagwright/modules/shapeparse.h>
#include <tagwright/movie.h>
#include <tagwright/tag.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Tag t{};
    t.id = ST_DEFINESCALINGGRID;
    SetBlock(&t, data, int(size));
    uint16_t id;
    Rect grid{};
    if (swf_ReadScalingGrid(&t, &id, &grid) == 0) {
        // The ends lie one unit outside the grid's left and right edges. The segments live on the
        // stack, so the outline must not be released.
        OutlineSegment segs[2] = {{SEG_MOVE, grid.xmin - 1, grid.ymin, 0, 0, 1, 0, 0, &segs[1]},
                                  {SEG_CURVE, grid.xmax + 1, grid.ymax, 0, grid.ymax, 1, 0, 0, nullptr}};
        ShapeOutline o{};
        o.segments = segs;
        // Big-endian, and still part of the tag body: 00 02 00 00 gives 131072, twice the 65536
        // that shorter bodies get.
        const int32_t s = size >= 4 ? int32_t(uint32_t(data[size - 4]) << 24 | uint32_t(data[size - 3]) << 16 |
                                              uint32_t(data[size - 2]) << 8 | data[size - 1])
                                    : 65536;
        // Dividing by -5 cannot overflow, even for the lowest int32_t; 65536 gives skews of 21845
        // and -13107.
        const Matrix m{s, s / 3, 0, s / -5, s, 0};
        // Halves round towards zero, so an odd xmax of 101 gives 100, one short of the grid.
        const Rect bounds{grid.xmin / 2, grid.ymin / 2, grid.xmax / 2 + grid.xmax / 2, grid.ymax};
        swf_ScalingGridOutline(&o, &grid, &bounds, &m);
    }
    swf_ClearTag(&t);
    return 0;
}
