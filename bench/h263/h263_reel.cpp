// The video mode of photoreel as one process at a chosen vector level, for
// timing against ffmpeg on the same JPEG files: each file decoded by
// LoadJpegRgba and encoded (quantiser from the quality, an intra frame every
// 20), the movie written compressed as photoreel does (which takes its level
// from H263_LEVEL).
//
// Usage: h263_reel <level 0|1|2> <quality> <out.swf> <file.jpg>...
//        h263_reel frames <out.argb>   (the 300 640x480 frames of the encoder
//        benchmark as raw ARGB, to be made into JPEG files)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/jpegbits.h>
#include <tagwright/movie.h>
#include <tagwright/movie_write.h>
#include "photoreel/video.h"
#include "sequence.h"
#include "vector_level.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "frames") {
        FILE* f = fopen(argv[2], "wb");
        if (!f) return perror(argv[2]), 1;
        std::vector<uint8_t> frame;
        for (int i = 0; i < 300; i++) {
            videoseq::MakeFrame(frame, 640, 480, i);
            fwrite(frame.data(), 1, frame.size(), f);
        }
        return fclose(f) == 0 ? 0 : 1;
    }
    if (argc < 5) return fprintf(stderr, "usage: h263_reel <level> <quality> <out.swf> <file.jpg>...\n"), 2;
    videobench::ApplyVectorLevel(argv[1]);
    const int quality = std::atoi(argv[2]);
    int width = 0, height = 0;
    swf_JpegFileDimensions(argv[4], &width, &height);
    if (width <= 0 || height <= 0) return 1;
    Movie movie{};
    movie.fileVersion = 6;
    movie.movieSize = {0, 0, width * 20, height * 20};
    movie.frameRate = 25 * 256;
    Tag* t = movie.firstTag = swf_AddTag(nullptr, ST_SETBACKGROUNDCOLOR);
    for (int k = 0; k < 3; k++) SetU8(t, 255);
    t = StartVideo(t, width, height);
    for (int i = 4; i < argc; i++) {
        t = AddVideoFrame(t, argv[i], quality, i - 4);
        if (!t) return 1;
        t = swf_AddTag(t, ST_SHOWFRAME);
    }
    swf_AddTag(t, ST_END);
    const int fd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return perror(argv[3]), 1;
    swf_WriteMovieCompressed(fd, &movie);  // as photoreel writes version 6 movies
    close(fd);
    swf_FreeTags(&movie);
    return 0;
}
