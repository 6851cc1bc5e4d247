// Writes the tag-body seeds of the lossless, placement and shape targets with
// the library's own writers, each prefixed with the selector byte its target
// reads first (the shape target takes bare records without one). Built on
// request only: fuzz/make_seeds.sh runs it and the results are committed.
#include <cstdio>
#include <string>
#include <vector>

#include <tagwright/modules/lossless.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/movie.h>
#include <tagwright/tag.h>

namespace {

std::string outDir;

void Save(const char* name, const Tag& t, int selector, size_t keep = size_t(-1)) {
    std::string path = outDir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        return;
    }
    if (selector >= 0) fputc(selector, f);
    size_t n = t.length < keep ? t.length : keep;
    if (n) fwrite(t.data, 1, n, f);
    fclose(f);
}

void Lossless() {
    std::vector<Rgba> pixels(5 * 3);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = Rgba{uint8_t(i * 17), uint8_t(i * 40), uint8_t(255 - i), uint8_t(i * 3)};
    std::vector<uint8_t> rows(swf_IndexStride(5) * 3);
    for (size_t i = 0; i < rows.size(); i++) rows[i] = uint8_t(i % 4);
    const Rgba table[4] = {{255, 0, 0, 0}, {128, 255, 0, 0}, {255, 0, 255, 0}, {0, 0, 0, 255}};

    Tag t{};
    t.id = ST_DEFINEBITSLOSSLESS;
    SetU16(&t, 1);
    swf_WriteLosslessPixels(&t, 5, 3, pixels.data(), BMF_32BIT);
    Save("rgb32", t, 0);
    Save("rgb32-dispatch", t, 2);
    Save("rgb32-truncated", t, 0, t.length - 6);
    swf_ClearTag(&t);

    t.id = ST_DEFINEBITSLOSSLESS2;
    SetU16(&t, 2);
    swf_WriteLosslessPixels(&t, 5, 3, pixels.data(), BMF_32BIT);
    Save("argb32", t, 1);
    swf_ClearTag(&t);

    t.id = ST_DEFINEBITSLOSSLESS;
    SetU16(&t, 3);
    swf_WriteLosslessIndexed(&t, 5, 3, rows.data(), table, 4);
    Save("indexed", t, 0);
    swf_ClearTag(&t);

    t.id = ST_DEFINEBITSLOSSLESS2;
    SetU16(&t, 4);
    swf_WriteLosslessIndexed(&t, 5, 3, rows.data(), table, 3);  // indices past the table
    Save("indexed-alpha-short-table", t, 3);
    swf_ClearTag(&t);

    t.id = ST_DEFINEBITSLOSSLESS;
    SetU16(&t, 5);
    swf_WriteLosslessGrey(&t, 5, 3, rows.data());
    Save("grey", t, 0);
    t.data[2] = BMF_16BIT;
    Save("format16", t, 0);
    swf_ClearTag(&t);
}

void Placements() {
    Matrix m{0x20000, 0x100, 400, -0x200, 0x18000, -60};
    ColorTransform cx{200, -10, 256, 5, 128, 0, 256, 255};
    Tag t{};
    t.id = ST_PLACEOBJECT2;
    swf_PlaceCharacter(&t, 3, 50, &m, &cx, "frame");
    Save("place2-full", t, 1);
    Save("place2-name-unterminated", t, 1, t.length - 1);
    swf_ClearTag(&t);

    t.id = ST_PLACEOBJECT2;
    swf_PlaceCharacterClipped(&t, 7, 2, nullptr, nullptr, nullptr, 9);
    Save("place2-clip", t, 1);
    swf_ClearTag(&t);

    t.id = ST_PLACEOBJECT2;
    swf_MovePlacedCharacter(&t, 50, &m, nullptr);
    Save("place2-move", t, 1);
    swf_ClearTag(&t);

    Placement p;
    swf_ReadPlacement(nullptr, &p);
    p.id = 4;
    p.depth = 1;
    p.matrix = m;
    p.cxform = cx;
    p.ratio = 12;
    t.id = ST_PLACEOBJECT2;
    swf_WritePlacement(&t, &p);
    Save("place2-ratio", t, 1);
    swf_ClearTag(&t);

    t.id = ST_PLACEOBJECT;
    swf_WritePlacement(&t, &p);
    Save("place1", t, 0);
    Save("place1-short", t, 0, 5);
    swf_ClearTag(&t);
}

void Shapes() {
    Tag t{};
    t.id = ST_DEFINESHAPE;
    Shape* s = nullptr;
    swf_ShapeCreate(&s);
    Rgba red{255, 255, 0, 0};
    swf_ShapeAppendSolidFill(s, &red);
    swf_ShapeAppendLineStyle(s, 20, &red);
    swf_ShapeComputeIndexBits(s, nullptr, nullptr);
    swf_WriteShapeIndexBits(&t, s);
    swf_ShapeMoveAndUseStyles(&t, s, 100, -40, 1, 1, 0);
    swf_ShapeStraightEdge(&t, s, 300, 0);
    swf_ShapeStraightEdge(&t, s, 0, 5000);
    swf_ShapeStraightEdge(&t, s, -300, -5000);
    swf_ShapeSetCurve(&t, s, 40, 40, -40, 40);
    swf_ShapeEllipse(&t, s, 0, 0, 900, 300);
    swf_ShapeEndRecords(&t);
    Save("records", t, -1);
    Save("records-no-end", t, -1, t.length - 2);
    swf_ClearTag(&t);

    t.id = ST_DEFINESHAPE;
    swf_WriteShapeIndexBits(&t, s);
    swf_ShapeRectangleRecords(&t, s, 1, 2000, 1200);
    Save("rectangle", t, -1);
    swf_ClearTag(&t);
    swf_ShapeDestroy(s);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: fuzz_make_seeds lossless|placement|shape <dir>\n");
        return 1;
    }
    outDir = argv[2];
    const std::string kind = argv[1];
    if (kind == "lossless") Lossless();
    else if (kind == "placement") Placements();
    else if (kind == "shape") Shapes();
    else return 1;
    return 0;
}
