// The action tests' movies: a stage, a frame rate and the given tags,
// written to a file and freed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <tagwright/movie.h>
#include <tagwright/movie_write.h>

// A movie of the version (6 unless given) and stage (100 x 100 pixels)
// holding the tag list from first; the tags are freed. False when the file
// could not be written.
inline bool WriteActionMovie(const std::string& path, Tag* first, uint8_t version = 6,
                             Rect stage = Rect{0, 0, 2000, 2000}) {
    Movie movie{};
    movie.fileVersion = version;
    movie.movieSize = stage;
    movie.frameRate = 12 << 8;
    movie.firstTag = first;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0 && swf_WriteMovie(fd, &movie) > 0;
    if (fd >= 0) close(fd);
    swf_FreeTags(&movie);
    return ok;
}
