/* Reads a movie, moves the object at one depth by a number of pixels in
   every frame and writes the movie back, compressed as it was (zlib or LZMA).

     move_object in.swf out.swf depth dx dy

   Every placement at the depth that sets a matrix, or puts a new character
   there, gets its translation moved; placements that only change what is
   already there (a colour, a ratio) keep the position they inherit. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <tagwright/modules/placement.h>
#include <tagwright/movie.h>
#include <tagwright/movie_read.h>
#include <tagwright/movie_write.h>
#include <tagwright/result.h>

/* Whether the placement in t states a matrix, or places a new character
   (which then stands at the identity when no matrix is given). */
static int SetsPosition(Tag* t) {
    if (GetTagID(t) == ST_PLACEOBJECT) return 1;
    SetTagPos(t, 0);
    return (GetU8(t) & (PF_MATRIX | PF_CHAR)) != 0;
}

static int MoveAtDepth(Movie* movie, int depth, int dx, int dy) {
    int moved = 0;
    for (Tag* t = movie->firstTag; t; t = GetNext(t)) {
        uint16_t id = GetTagID(t);
        if (id != ST_PLACEOBJECT && id != ST_PLACEOBJECT2) continue;
        Placement p;
        swf_ReadPlacement(t, &p);
        if (p.depth == depth && SetsPosition(t)) {
            p.matrix.tx += dx * 20; /* twips */
            p.matrix.ty += dy * 20;
            swf_ResetTag(t, id);
            swf_WritePlacement(t, &p);
            moved++;
        }
        swf_ReleasePlacement(&p);
    }
    return moved;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: %s in.swf out.swf depth dx dy\n", argv[0]);
        return 1;
    }
    int in = open(argv[1], O_RDONLY);
    if (in < 0) {
        perror(argv[1]);
        return 1;
    }
    Movie movie = {0};
    int result = swf_ReadMovie(in, &movie);
    close(in);
    if (result < 0) {
        fprintf(stderr, "%s: not read: %s\n", argv[1], swf_ResultText(result));
        swf_FreeTags(&movie);
        return 1;
    }

    int moved = MoveAtDepth(&movie, atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
    printf("%d placements moved\n", moved);

    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        perror(argv[2]);
        swf_FreeTags(&movie);
        return 1;
    }
    if (movie.compressed == SWF_FILE_LZMA) result = swf_WriteMovieLzma(out, &movie);
    else if (movie.compressed) result = swf_WriteMovieCompressed(out, &movie);
    else result = swf_WriteMovie(out, &movie);
    swf_FreeTags(&movie);
    if (close(out) != 0 || result < 0) {
        fprintf(stderr, "%s: not written\n", argv[2]);
        return 1;
    }
    return 0;
}
