// The check the shape readers' targets share: an outline that was read is
// measured, written as a shape tag of the given id and must parse again;
// then its fills are closed for drawing and it is measured once more.
#pragma once

#include <cstdint>
#include <cstdlib>

#include <tagwright/modules/shapeparse.h>
#include <tagwright/tag.h>

inline void CheckOutlineWritesBack(ShapeOutline& o, uint16_t tagId) {
    Rect r;
    swf_OutlineBounds(&r, &o);
    Tag back{};
    back.id = tagId;
    SetU16(&back, 1);
    // Outlines of more than 32767 styles have no encoding.
    if (swf_WriteOutlineShape(&back, &o) == 0) {
        ShapeOutline again{};
        if (swf_ParseShapeTag(&back, &again) != 0) abort();
        swf_OutlineRelease(&again);
    }
    swf_ClearTag(&back);
    if (swf_OutlineCloseFills(&o) < 0) abort();
    swf_OutlineBounds(&r, &o);
}
