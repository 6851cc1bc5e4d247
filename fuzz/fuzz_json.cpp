// scanreel's JSON form over arbitrary input. A document it accepts builds a
// movie whose JSON form builds the same bytes again; an input that starts as
// a movie ("FWS", "CWS", "ZWS") goes to JSON and must come back byte for
// byte (a compressed one when a zlib level or LZMA preset that gives its
// stream back was found).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "json.h"

namespace {

[[noreturn]] void Fault(const char* what, const std::string& error) {
    fprintf(stderr, "%s: %s\n", what, error.c_str());
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error, again;
    std::vector<uint8_t> movie, rebuilt;
    if (size >= 3 && (data[0] == 'F' || data[0] == 'C' || data[0] == 'Z') && data[1] == 'W' && data[2] == 'S') {
        movie.assign(data, data + size);
        if (!MovieBytesToJson(movie, again, error)) return 0;
        if (!JsonToMovieBytes(again, rebuilt, error)) Fault("a movie's JSON does not build", error);
        bool levelFound = data[0] == 'F' || again.find("\"zlibLevel\"") != std::string::npos ||
                          again.find("\"lzmaPreset\"") != std::string::npos;
        if (levelFound && rebuilt != movie) Fault("a movie does not come back", "");
        return 0;
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!JsonToMovieBytes(text, movie, error)) return 0;
    if (!MovieBytesToJson(movie, again, error) || !JsonToMovieBytes(again, rebuilt, error) || rebuilt != movie)
        Fault("a built movie does not come back", error);
    return 0;
}
