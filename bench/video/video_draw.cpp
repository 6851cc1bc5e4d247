// Draws every frame of a movie in order, as stillreel -f all does, without
// writing the images: what run.sh times against ffmpeg's decoding of the
// movie's video stream. Usage: video_draw movie.swf
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <tagwright/mem.h>
#include <tagwright/movie.h>
#include <tagwright/movie_read.h>

#include "frame.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: video_draw movie.swf\n");
        return 1;
    }
    const int fd = open(argv[1], O_RDONLY);
    Movie movie{};
    if (fd < 0 || swf_ReadMovie(fd, &movie) < 0) {
        fprintf(stderr, "video_draw: cannot read %s\n", argv[1]);
        return 1;
    }
    close(fd);
    long drawn = 0;
    {
        FrameRenderer renderer(&movie, argv[1]);
        for (int frame = 1; frame <= renderer.FrameCount(); ++frame) {
            int w = 0, h = 0;
            Rgba* image = renderer.Render(frame, 1.0, false, &w, &h);
            drawn += image != nullptr;
            swf_Free(image);
        }
    }
    swf_FreeTags(&movie);
    printf("%ld frames drawn\n", drawn);
    return 0;
}
