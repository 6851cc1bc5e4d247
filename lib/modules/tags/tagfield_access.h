// In-place access to 16-bit fields of a tag for the tag utilities: reads that
// leave the caller's read cursor alone and writes that never reach past the
// tag's data.
#pragma once

#include <cstdint>

#include <tagwright/tag.h>

namespace tagwright {

// The id's name, or "UNKNOWN" for an unnamed id, for messages.
const char* TagNameForMessage(uint16_t id);

// The U16 at offset; 0 (after the reader's message) when it lies outside.
uint16_t ReadU16At(Tag* t, uint32_t offset);

// Overwrites the U16 at offset; the length stays. -1 with "tagwright: Error:
// tag %d (%s): no room for a field at offset %u\n" when the two bytes do not
// lie inside the data.
int WriteU16At(Tag* t, uint32_t offset, uint16_t v);

// Where the character id a placement, removal, free or sound start names
// stands: 0 for the tags that name it first, 3 for PLACEOBJECT2 and after
// the class name for PLACEOBJECT3, both only with their has-character
// flag; -1 for a tag that names none (or a class name without its zero).
int64_t PlacedCharacterOffset(Tag* t);

}  // namespace tagwright
