// Fonts gathered from arbitrary plain movies: every font tag and text record
// read, then the font given a layout, used, reduced, written back as tags
// and drawn, from plain and compressed movies alike.
#include <cstddef>
#include <cstdint>

#include <tagwright/bitio.h>
#include <tagwright/modules/drawer.h>
#include <tagwright/modules/font.h>
#include <tagwright/modules/text.h>
#include <tagwright/movie_read.h>

namespace {

// Drives the font code from reading to writing on whatever movie the input yields. Nothing is
// compared, so a fault shows only as a crash or a sanitizer report. The font steps run on one Font
// in turn, each working on what the earlier ones left.
void IgnoreRecord(void*, const int*, const int*, int, int, int, int, int, Rgba) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || (data[0] != 'F' && data[0] != 'C') || data[1] != 'W' || data[2] != 'S') return 0;
    Reader r;
    reader_init_mem(&r, data, int(size));
    Movie movie{};
    int read = ReadSWF(&r, &movie);
    // Disposed before the result is checked, so both paths release the reader.
    r.dispose(&r);
    if (read < 0) {
        swf_FreeTags(&movie);
        return 0;
    }
    swf_FontEnumerate(&movie, nullptr, nullptr);
    for (Tag* t = movie.firstTag; t; t = t->next) swf_TextRecordsToCallback(t, IgnoreRecord, nullptr);
    Font* f = nullptr;
    swf_FontFromMovie(&movie, 0, &f);
    if (f) {
        // The last two bytes are one UTF-8 character, e with an acute accent, so multi-byte
        // decoding is exercised too.
        const uint8_t text[] = "Fuzz \xc3\xa9";
        swf_FontComputeLayout(f);
        Tag out{};
        out.id = ST_DEFINETEXT;
        SetU16(&out, 1);
        Rgba black{255, 0, 0, 0};
        swf_SetDefineText(nullptr, &out, f, &black, text, 24);
        swf_ClearTag(&out);
        Drawer d{};
        swf_DrawerStartFill(&d, nullptr);
        swf_DrawText(&d, f, 24, text);
        d.Finish(&d);
        d.Release(&d);
        // Use is recorded before the reduction, and both font tags below are written from the
        // reduced font.
        swf_FontUseUTF8(f, text);
        swf_FontSortGlyphs(f);
        swf_FontReduce(f);
        swf_FontCompact(f);
        out.id = ST_DEFINEFONT2;
        swf_WriteDefineFont2(&out, f);
        swf_ClearTag(&out);
        out.id = ST_DEFINEFONT;
        swf_WriteDefineFont(&out, f);
        swf_ClearTag(&out);
        swf_WriteFontInfo(&out, f);
        swf_ClearTag(&out);
        swf_FontFree(f);
    }
    swf_FreeTags(&movie);
    return 0;
}
