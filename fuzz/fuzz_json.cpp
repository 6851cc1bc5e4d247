// scanreel's JSON reader over arbitrary text: a document it accepts builds a
// movie whose JSON form builds the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size), error, again;
    std::vector<uint8_t> movie, rebuilt;
    if (!JsonToMovieBytes(text, movie, error)) return 0;
    if (!MovieBytesToJson(movie, again, error) || !JsonToMovieBytes(again, rebuilt, error) || rebuilt != movie) {
        fprintf(stderr, "a built movie does not come back: %s\n", error.c_str());
        abort();
    }
    return 0;
}
