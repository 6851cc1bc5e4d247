// Edit text layout over arbitrary fields and fonts. The input is one font
// tag and one DEFINEEDITTEXT body: byte 0 picks the font tag's kind
// (DEFINEFONT, DEFINEFONT2 or DEFINEFONT3), bytes 1-2 give the length of its
// body (little-endian), the body follows and the rest is the field's. Ids 1
// to 4 all name the font (the field's font, and the faces its HTML asks
// for), so damaged fonts meet every path of the layout; fields without
// outlines take the device font.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/movie.h>

#include "edittext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const uint16_t kinds[3] = {ST_DEFINEFONT, ST_DEFINEFONT2, ST_DEFINEFONT3};
    const size_t fontLength = std::min<size_t>(size - 3, size_t(data[1] | data[2] << 8));
    Tag font{};
    font.id = kinds[data[0] % 3];
    SetBlock(&font, data + 3, int(fontLength));
    Tag field{};
    field.id = ST_DEFINEEDITTEXT;
    SetBlock(&field, data + 3 + fontLength, int(size - 3 - fontLength));
    std::vector<ShapeOutline> outlines;
    std::string note;
    LayoutEditText(&field, [&](int id) { return id >= 1 && id <= 4 ? &font : nullptr; }, &outlines, &note);
    for (ShapeOutline& o : outlines) swf_OutlineRelease(&o);
    swf_ClearTag(&font);
    swf_ClearTag(&field);
    return 0;
}
