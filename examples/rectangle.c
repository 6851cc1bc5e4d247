/* A C program on the installed library: a movie of one red rectangle on a
   400 x 300 stage, written zlib-compressed to the file named first. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/movie.h>
#include <tagwright/movie_write.h>

/* Builds the whole tag list in memory, each tag appended after the one before, and opens the
   output only once the list is complete. The shape is defined under id 1 before the placement that
   names it. */
int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s movie.swf\n", argv[0]);
        return 1;
    }
    Movie movie = {0};
    movie.fileVersion = 6;
    movie.frameRate = 12 << 8;
    movie.movieSize = (Rect){0, 0, 400 * 20, 300 * 20};

    Tag* t = swf_AddTag(NULL, ST_SETBACKGROUNDCOLOR);
    movie.firstTag = t;
    Rgba white = {255, 255, 255, 255};
    swf_SetRGB(t, &white);

    t = swf_AddTag(t, ST_DEFINESHAPE);
    Shape* shape = NULL;
    swf_ShapeCreate(&shape);
    Rgba red = {255, 255, 0, 0};
    int fill = swf_ShapeAppendSolidFill(shape, &red);
    SetU16(t, 1);
    /* In twips, 20 to a pixel: the square runs from (100, 50) to (300, 250) pixels. */
    Rect bounds = {2000, 1000, 6000, 5000};
    swf_SetRect(t, &bounds);
    swf_WriteShapePrelude(t, shape);
    swf_ShapeMoveAndUseStyles(t, shape, 2000, 1000, 0, fill, 0);
    /* Edges are offsets from the current point; the four add up to zero, which closes the outline. */
    swf_ShapeStraightEdge(t, shape, 4000, 0);
    swf_ShapeStraightEdge(t, shape, 0, 4000);
    swf_ShapeStraightEdge(t, shape, -4000, 0);
    swf_ShapeStraightEdge(t, shape, 0, -4000);
    swf_ShapeEndRecords(t);
    swf_ShapeDestroy(shape);

    t = swf_AddTag(t, ST_PLACEOBJECT2);
    swf_PlaceCharacter(t, 1, 1, NULL, NULL, NULL);
    t = swf_AddTag(t, ST_SHOWFRAME);
    swf_AddTag(t, ST_END);

    int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    int result = swf_WriteMovieCompressed(fd, &movie);
    swf_FreeTags(&movie);
    /* close comes first in the test so that it runs even when writing failed. */
    if (close(fd) != 0 || result < 0) return 1;
    return 0;
}
