// Font files: a small movie with the font under FONT_FILE_ID and a sheet of
// its glyphs, sixteen to a row.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <tagwright/mem.h>
#include <tagwright/modules/font.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/text.h>
#include <tagwright/movie_read.h>
#include <tagwright/movie_write.h>

namespace {

// Saves a Font as a one-frame movie and loads one back from a path. writeFont chains the tags in
// memory, font definition before the text that uses it, takes the stage from WriteSheet and opens
// the output last. swf_LoadFont looks at the first three bytes: a movie is parsed and searched for
// the id writeFont stamps on the font, and other content goes to the FreeType loader where that is
// built in. HasShape decides both which rows WriteSheet counts and which it draws, so the two
// passes agree.
constexpr int kSheetHeight = 400;  // twips, the glyphs' text height
constexpr int kRowHeight = 800;

// Also accepts codes past the end of the map, which the sheet's blocks of sixteen reach when the
// map size is not a multiple of 16.
bool HasShape(const Font* f, uint32_t code) {
    if (code >= f->codeMapSize) return false;
    int g = f->codeMap[code];
    return g >= 0 && g < f->glyphCount && f->glyphs[g].shape;
}

// Returns the sheet's bounds, which are the movie's stage.
Rect WriteSheet(Tag* t, const Font* f) {
    // With a layout the sheet stops at code 255; without one it covers the whole map.
    uint32_t n = f->codeMapSize;
    if (f->layout) n = std::min<uint32_t>(n, 256);
    int w = 0;
    for (uint32_t c = 0; c < n; ++c) {
        int g = f->codeMap[c];
        // The widest advance sets the cell width: 1024 gives 1024 * 400 / 1280 = 320, so the stage
        // is 6400 wide.
        if (g >= 0 && g < f->glyphCount) w = std::max(w, f->glyphs[g].advance * 400 / 1280);
    }
    int rows = 0;
    // A block without shapes takes no row. Codes 65 to 90 fall in blocks 64 and 80: two rows, and
    // a height of (2 + 1) * 800 = 2400.
    for (uint32_t block = 0; block < n; block += 16) {
        for (uint32_t k = 0; k < 16; ++k)
            if (HasShape(f, block + k)) {
                rows++;
                break;
            }
    }
    SetU16(t, FONT_FILE_SHEET_ID);
    Rect stage{0, 0, w * 20, (rows + 1) * kRowHeight};
    swf_SetRect(t, &stage);
    swf_SetMatrix(t, nullptr);
    // Eight bits as a font file has always had them, more when the glyph
    // indices need it (a reduced font keeps its glyph count).
    int gbits = std::max(8, swf_CountUBits(f->glyphCount ? f->glyphCount - 1u : 0u, 0));
    int abits = swf_CountBits(w * 16, 0);
    SetU8(t, static_cast<uint8_t>(gbits));
    SetU8(t, static_cast<uint8_t>(abits));
    Rgba black{255, 0, 0, 0};
    int row = 0;
    for (uint32_t block = 0; block < n; block += 16) {
        int first = -1;
        for (int k = 0; k < 16 && first < 0; ++k)
            if (HasShape(f, block + k)) first = k;
        if (first < 0) continue;
        row++;
        swf_SetTextStyle(t, f, kSheetHeight, &black, first * w + 1, row * kRowHeight);
        int x = first * w;
        for (int k = first; k < 16; ++k) {
            if (!HasShape(f, block + k)) continue;
            // x is where the last advance left the pen. With w = 320, a glyph in column 1
            // advancing 51 leaves it at 371, so column 2 at 640 needs a new position record.
            if (k * w != x) swf_SetTextStyle(t, nullptr, 0, nullptr, k * w + 1, 0);
            int g = f->codeMap[block + k];
            int advance = f->glyphs[g].advance / 20;
            SetU8(t, 1);
            SetBits(t, static_cast<uint32_t>(g), gbits);
            SetBits(t, static_cast<uint32_t>(advance), abits);
            // The bit fields end here because the next record starts with a whole byte.
            swf_TagEndBitRun(t);
            x = k * w + advance;
        }
    }
    SetU8(t, 0);
    return stage;
}

}  // namespace

// The caller's font keeps the new id after the call. Failure shows only on the message stream, as
// nothing is returned.
void writeFont(Font* f, const char* path) {
    if (!f || !path) return;
    f->id = FONT_FILE_ID;
    Movie movie{};
    movie.fileVersion = 4;
    movie.frameRate = 0x4000;
    Tag* t = swf_AddTag(nullptr, ST_SETBACKGROUNDCOLOR);
    movie.firstTag = t;
    Rgba background{255, 239, 239, 255};
    swf_SetRGB(t, &background);
    if (f->layout) {
        t = swf_AddTag(t, ST_DEFINEFONT2);
        swf_WriteDefineFont2(t, f);
    } else {
        t = swf_AddTag(t, ST_DEFINEFONT);
        if (swf_WriteDefineFont(t, f) < 0) {
            // Too large for 16-bit offsets: the 32-bit ones of DEFINEFONT2.
            swf_ResetTag(t, ST_DEFINEFONT2);
            swf_WriteDefineFont2(t, f);
        } else {
            // DEFINEFONT holds outlines alone; the character codes travel in this second tag.
            t = swf_AddTag(t, ST_DEFINEFONTINFO);
            swf_WriteFontInfo(t, f);
        }
    }
    if (f->glyphNames) {
        t = swf_AddTag(t, ST_GLYPHNAMES);
        SetU16(t, FONT_FILE_ID);
        SetU16(t, f->glyphCount);
        for (int i = 0; i < f->glyphCount; ++i) {
            // A missing name is written as an empty string, so entry i still belongs to glyph i.
            const char* name = f->glyphNames[i] ? f->glyphNames[i] : "";
            SetBlock(t, reinterpret_cast<const uint8_t*>(name), static_cast<int>(strlen(name) + 1));
        }
    }
    t = swf_AddTag(t, ST_DEFINETEXT);
    movie.movieSize = WriteSheet(t, f);
    t = swf_AddTag(t, ST_PLACEOBJECT2);
    swf_PlaceCharacter(t, FONT_FILE_SHEET_ID, 1, nullptr, nullptr, nullptr);
    t = swf_AddTag(t, ST_SHOWFRAME);
    t = swf_AddTag(t, ST_END);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0 && swf_WriteMovie(fd, &movie) >= 0;
    // A delayed write error may surface only at close, so its result counts too.
    if (fd >= 0 && close(fd) < 0) ok = false;
    if (!ok) fprintf(swf_MessageStream(), "WriteSWF() failed in writeFont().\n");
    swf_FreeTags(&movie);
}

Font* swf_LoadFont(const char* path) {
    if (!path) return swf_NewFont();
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        // perror's text, on the thread's message stream.
        const int error = errno;
        fprintf(swf_MessageStream(), "%s%s%s\n", path, *path ? ": " : "", strerror(error));
        return nullptr;
    }
    char head[3] = {0, 0, 0};
    ssize_t got = read(fd, head, 3);
    // The signatures of plain, zlib and LZMA movies. A file shorter than three bytes fails the
    // test and is treated as an outline font.
    bool movieFile = got == 3 && (!memcmp(head, "FWS", 3) || !memcmp(head, "CWS", 3) || !memcmp(head, "ZWS", 3));
    if (!movieFile) {
        close(fd);
#ifdef TAGWRIGHT_HAVE_FREETYPE
        return swf_LoadTrueTypeFont(path);
#else
        fprintf(swf_MessageStream(), "Error: Neither T1lib nor FreeType support compiled in. Could not load %s\n", path);
        return nullptr;
#endif
    }
    // The signature is part of the movie header, so the parser has to start from byte 0 again.
    lseek(fd, 0, SEEK_SET);
    Movie movie{};
    int read = swf_ReadMovie(fd, &movie);
    close(fd);
    Font* f = nullptr;
    // f stays null if parsing fails or the font is not found, and one message below serves both
    // cases.
    if (read >= 0) swf_FontFromMovie(&movie, FONT_FILE_ID, &f);
    swf_FreeTags(&movie);
    if (!f) fprintf(swf_MessageStream(), "%s is not a valid SWF font file or contains errors.\n", path);
    return f;
}

// Type 1 loading is a stub: it warns and returns null for every path.
Font* swf_LoadT1Font(const char* path) {
    fprintf(swf_MessageStream(), "Warning: no t1lib- not able to load %s\n", path ? path : "");
    return nullptr;
}
