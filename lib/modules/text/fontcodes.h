// Shared by the font readers and the outline font loader.
#pragma once

#include <tagwright/modules/font.h>

namespace tagwright {

// Replaces the code map with one built from the glyph codes:
// max(highest code + 1, 256) entries, -1 where no glyph has the code.
void BuildFontCodeMap(Font* f);

}  // namespace tagwright
