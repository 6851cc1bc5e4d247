// The action tests' movies: a stage, a frame rate and the given tags,
// written to a file and freed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <tagwright/movie.h>
#include <tagwright/movie_write.h>

// A movie of version 6 holding the tag list from first; the tags are freed.
// False when the file could not be written.
inline bool WriteActionMovie(const std::string& path, Tag* first) {
    Movie movie{};
    movie.fileVersion = 6;
    movie.movieSize = Rect{0, 0, 2000, 2000};
    movie.frameRate = 12 << 8;
    movie.firstTag = first;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0 && swf_WriteMovie(fd, &movie) > 0;
    if (fd >= 0) close(fd);
    swf_FreeTags(&movie);
    return ok;
}
