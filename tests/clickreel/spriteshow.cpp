// Writes a small slide show of version 4 that holds sprites for
// clickreel --clip-script to find: an empty one-frame sprite (id 1) placed
// as "dot" at depth 1 in frame 1 and again, unnamed, at depth 2 in frame 2,
// and a square shape (id 2) placed at depth 3 in frame 1, which no clip
// script can take. Three frames on a 200 x 150 stage.
//
// Usage: spriteshow OUT.swf
#include <cstdio>

#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/movie.h>
#include <tagwright/tag.h>

#include "movie_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: spriteshow OUT.swf\n");
        return 2;
    }
    Tag* t = swf_AddTag(nullptr, ST_DEFINESPRITE);
    Tag* first = t;
    SetU16(t, 1);
    SetU16(t, 1);
    const uint8_t frame[] = {0x40, 0x00, 0x00, 0x00};  // SHOWFRAME, END
    SetBlock(t, frame, sizeof frame);

    t = swf_AddTag(t, ST_DEFINESHAPE);
    SetU16(t, 2);
    Rect bounds{0, 0, 400, 400};
    swf_SetRect(t, &bounds);
    Shape* s = nullptr;
    swf_ShapeCreate(&s);
    Rgba gold{0xFF, 0xFF, 0xCC, 0x00};
    swf_ShapeAppendSolidFill(s, &gold);
    swf_WriteShapePrelude(t, s);
    swf_ShapeMoveAndUseStyles(t, s, 0, 0, 0, 1, 0);
    swf_ShapeStraightEdge(t, s, 400, 0);
    swf_ShapeStraightEdge(t, s, 0, 400);
    swf_ShapeStraightEdge(t, s, -400, 0);
    swf_ShapeStraightEdge(t, s, 0, -400);
    swf_ShapeEndRecords(t);
    swf_ShapeDestroy(s);

    swf_PlaceCharacter(t = swf_AddTag(t, ST_PLACEOBJECT2), 1, 1, nullptr, nullptr, "dot");
    swf_PlaceCharacter(t = swf_AddTag(t, ST_PLACEOBJECT2), 2, 3, nullptr, nullptr, nullptr);
    t = swf_AddTag(t, ST_SHOWFRAME);
    swf_PlaceCharacter(t = swf_AddTag(t, ST_PLACEOBJECT2), 1, 2, nullptr, nullptr, nullptr);
    t = swf_AddTag(t, ST_SHOWFRAME);
    t = swf_AddTag(t, ST_SHOWFRAME);
    swf_AddTag(t, ST_END);
    if (!WriteActionMovie(argv[1], first, 4, Rect{0, 0, 200 * 20, 150 * 20})) {
        fprintf(stderr, "spriteshow: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
