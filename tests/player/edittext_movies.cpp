// Writes the edit text movies that edittext_test.js shows in Ruffle, each with
// stillreel's layout of its field drawn beside it: one frame on a 320 x 160
// stage over a grey background, fonts cut from DejaVu Sans (DEFINEFONT2 or
// DEFINEFONT3), fields written with the library's edit text writer.
//
// Usage: player_edittext_movies FOLDER
//   writes FOLDER/<case>.swf and FOLDER/<case>-layout.png, and prints one
//   line per case: its name and "embedded" or "device" (how to compare it).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <tagwright/bitio.h>
#include <tagwright/modules/placement.h>
#include <tagwright/movie_write.h>

#include "edittext.h"
#include "edittext_fixture.h"
#include "formats/png_write.h"

namespace {

using namespace edittext_fixture;

constexpr int kWidth = 320, kHeight = 160;
constexpr uint32_t kGrey = 0xFFC8C8C8;
// The field's place on the stage.
constexpr int32_t kX = 400, kY = 300;

struct Case {
    const char* name;
    FieldSpec field;
    bool font3 = false;
};

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

bool WriteCase(const std::string& folder, const Case& c) {
    // Every case carries both fonts: id 1 regular, id 2 bold, both named
    // "DejaVu Sans" as movies name a family.
    const std::string chars = c.field.text + "*";
    Font* regular = SubsetFont(kDejaVu, chars, 1, c.font3);
    Font* bold = SubsetFont(kDejaVuBold, chars, 2, c.font3);
    if (!regular || !bold) return false;
    for (Font* f : {regular, bold}) strcpy(f->name, "DejaVu Sans");
    Movie movie{};
    movie.fileVersion = 8;
    movie.movieSize = Rect{0, 0, kWidth * 20, kHeight * 20};
    movie.frameRate = 12 << 8;
    Tag* t = swf_AddTag(nullptr, ST_SETBACKGROUNDCOLOR);
    movie.firstTag = t;
    const Rgba grey{255, 200, 200, 200};
    swf_SetRGB(t, &grey);
    Tag* fontTags[2] = {t = AddFontTag(t, regular), t = AddFontTag(t, bold)};
    Tag* field = t = AddEditText(t, 3, c.field);
    const Matrix at{0x10000, 0, kX, 0, 0x10000, kY};
    t = swf_AddTag(t, ST_PLACEOBJECT2);
    swf_PlaceCharacter(t, 3, 1, &at, nullptr, nullptr);
    t = swf_AddTag(t, ST_SHOWFRAME);
    swf_AddTag(t, ST_END);

    std::vector<ShapeOutline> outlines;
    std::string note;
    Rect clip{};
    const bool laid = LayoutEditText(
        field, [&](int id) { return id == 1 || id == 2 ? fontTags[id - 1] : id == 3 ? field : nullptr; }, &outlines,
        &note, &clip);
    if (!note.empty()) fprintf(stderr, "%s: %s\n", c.name, note.c_str());
    Rgba* image = DrawOutlines(outlines, clip, kWidth, kHeight, kGrey, kX, kY);
    ReleaseOutlines(&outlines);
    const bool png = WriteFile(folder + "/" + c.name + "-layout.png", EncodePng(image, kWidth, kHeight));
    swf_Free(image);

    const std::string path = folder + "/" + c.name + ".swf";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool written = false;
    if (fd >= 0) {
        Writer w;
        writer_init_fd(&w, fd);
        written = WriteSWF(&w, &movie) > 0;
        w.finish(&w);
        written = close(fd) == 0 && written;
    }
    swf_FreeTags(&movie);
    swf_FontFree(regular);
    swf_FontFree(bold);
    return laid && png && written;
}

FieldSpec Field(const std::string& text, uint16_t flags = 0, int height = 32) {
    FieldSpec f;
    f.bounds = Rect{0, 0, 240 * 20, 100 * 20};
    f.text = text;
    f.flags = uint16_t(ET_USEOUTLINES | ET_READONLY | ET_NOSELECT | ET_BORDER | flags);
    f.height = uint16_t(height * 20);
    return f;
}

FieldSpec WithLayout(FieldSpec f, uint8_t align, int left, int right, int indent, int leading) {
    f.hasLayout = true;
    f.layout = EditTextLayout{align, uint16_t(left * 20), uint16_t(right * 20), uint16_t(indent * 20),
                              uint16_t(leading * 20)};
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string wrapText = "Edit text wraps its words in the field";
    std::vector<Case> cases = {
        {"df2-left", Field("Hello, world")},
        {"df3-left", Field("Hello, world"), true},
        {"right-margins", WithLayout(Field("Right side"), 1, 10, 20, 0, 0)},
        {"centre", WithLayout(Field("Centred"), 2, 0, 0, 0, 0)},
        {"wrap", Field(wrapText, ET_WORDWRAP | ET_MULTILINE, 24)},
        {"justify", WithLayout(Field(wrapText, ET_WORDWRAP | ET_MULTILINE, 24), 3, 0, 0, 0, 0)},
        {"lines-leading-indent", WithLayout(Field("First line\rsecond\rthird", ET_MULTILINE, 20), 0, 5, 0, 30, 6)},
        {"password", Field("secret", ET_PASSWORD)},
        {"html", Field("<p align=\"center\"><font color=\"#C00000\">Red</font> and <b>bold</b></p>"
                       "<p><font size=\"40\">Big</font> <u>under</u></p>",
                       ET_HTML | ET_MULTILINE, 24)},
        {"html-df3", Field("<p align=\"right\"><b>Bold</b> plain<br>broken</p>", ET_HTML | ET_MULTILINE, 24), true},
        // Kerning pairs of the font are not applied (nor by Ruffle); the text
        // runs past the field's right edge, where the field masks it.
        {"kerning-pairs", Field("AVAVAV WAVE", 0, 40)},
        {"single-line-breaks", Field("First\rSecond", 0, 24)},
        {"single-line-wrap", Field(wrapText, ET_WORDWRAP, 24)},
        {"autosize", Field("Fits\rtwo lines", ET_AUTOSIZE | ET_MULTILINE, 24)},
        {"device", Field("Device text", 0, 28)},
        {"device-wrap", Field(wrapText, ET_WORDWRAP | ET_MULTILINE, 24)},
    };
    for (const char* name : {"device", "device-wrap"})
        for (Case& c : cases)
            if (c.name == std::string(name)) c.field.flags &= uint16_t(~ET_USEOUTLINES);
    for (const Case& c : cases) {
        if (!WriteCase(argv[1], c)) {
            fprintf(stderr, "%s: cannot write\n", c.name);
            return 1;
        }
        printf("%s %s\n", c.name, c.field.flags & ET_USEOUTLINES ? "embedded" : "device");
    }
    return 0;
}
