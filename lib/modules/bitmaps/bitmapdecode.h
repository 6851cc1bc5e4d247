// The bitmap decoders behind swf_DecodeBitmapWithTables (lossless.h), one
// per kind of data, each giving its reason as a result code of result.h
// after its message.
#pragma once

#include <tagwright/records.h>
#include <tagwright/tag.h>

namespace tagwright {

// A lossless tag (20 or 36): every format as players read it with asPlayers,
// else as swf_ReadLosslessPixels reads it.
int LosslessDecode(Tag* t, Rgba** pixels, int* width, int* height, bool asPlayers);

}  // namespace tagwright
