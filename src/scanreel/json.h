// The JSON form of a movie: the file's bytes as data (header, then every
// tag with its fields where the tag kind has any, and its bytes), and the
// way back. A tag's stored bytes stand as they are unless its fields were
// edited, so a movie written as JSON and read back keeps its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The uncompressed movie's bytes (signature kept), or false with a message
// when they are no movie this form covers.
bool MovieBytesToJson(const std::vector<uint8_t>& file, std::string& json, std::string& error);

// A movie file built from the JSON text, or false with a message naming
// what is wrong (the first fault met, with its place in the document).
bool JsonToMovieBytes(const std::string& json, std::vector<uint8_t>& file, std::string& error);
