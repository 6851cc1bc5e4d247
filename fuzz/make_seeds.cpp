// Writes the tag-body seeds of the lossless, placement, shape, tagrefs, jpeg, shapeparse and morph targets with
// the library's own writers, each prefixed with the selector byte its target
// reads first (the shape target takes bare records without one). Built on
// request only: fuzz/make_seeds.sh runs it and the results are committed.
#include <cstdio>
#include <string>
#include <vector>

#include <tagwright/modules/jpegbits.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/movie.h>
#include <tagwright/tag.h>

#include "tagrefs_ids.h"

namespace {

// Set once by main before a generator runs; Save joins every seed name to it. The directory must
// already exist, since fopen creates none.
std::string outDir;

// Writes the optional selector byte, then at most keep bytes of the body. The tag is only read, so
// one body can be saved several times, whole and cut. The default keep exceeds any length and so
// means the whole body.
void Save(const char* name, const Tag& t, int selector, size_t keep = size_t(-1)) {
    std::string path = outDir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        return;
    }
    // A negative selector writes no byte, which leaves the bare body that the shape target
    // expects.
    if (selector >= 0) fputc(selector, f);
    size_t n = t.length < keep ? t.length : keep;
    if (n) fwrite(t.data, 1, n, f);
    fclose(f);
}

void Lossless() {
    std::vector<Rgba> pixels(5 * 3);
    // The products wrap at 256, so the channels run at different rates: pixel 7 gets 119, then 280
    // - 256 = 24, 248 and 21.
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = Rgba{uint8_t(i * 17), uint8_t(i * 40), uint8_t(255 - i), uint8_t(i * 3)};
    // The buffer is sized by the row stride, not by the width of 5, and holds only the indices 0
    // to 3, which the four-entry table covers.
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
    // With only three entries declared, every fourth index byte (value 3) has no colour.
    swf_WriteLosslessIndexed(&t, 5, 3, rows.data(), table, 3);  // indices past the table
    Save("indexed-alpha-short-table", t, 3);
    swf_ClearTag(&t);

    t.id = ST_DEFINEBITSLOSSLESS;
    SetU16(&t, 5);
    swf_WriteLosslessGrey(&t, 5, 3, rows.data());
    Save("grey", t, 0);
    // Byte 2 follows the 16-bit id and holds the format. Changing it alone leaves data written for
    // grey under a 16-bit header, so this must come after the grey seed is saved.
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
    // The name is the last field here, so dropping one byte removes just its terminating zero.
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

    // p has no initialiser, so the fields not assigned below hold only what this call leaves in
    // them. It has to come first, or it could overwrite the assignments.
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
    // Five bytes cover the 16-bit id, the 16-bit depth and the first byte of the matrix, so the
    // body ends inside the matrix.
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
    // The index widths depend on the styles, so this follows the appends and precedes the first
    // record. The styles themselves are never written to the tag.
    swf_ShapeComputeIndexBits(s, nullptr, nullptr);
    swf_WriteShapeIndexBits(&t, s);
    swf_ShapeMoveAndUseStyles(&t, s, 100, -40, 1, 1, 0);
    // Edges are relative to the pen: (300, 0), (0, 5000) and (-300, -5000) add up to zero and
    // close the triangle.
    swf_ShapeStraightEdge(&t, s, 300, 0);
    swf_ShapeStraightEdge(&t, s, 0, 5000);
    swf_ShapeStraightEdge(&t, s, -300, -5000);
    swf_ShapeSetCurve(&t, s, 40, 40, -40, 40);
    swf_ShapeEllipse(&t, s, 0, 0, 900, 300);
    swf_ShapeEndRecords(&t);
    Save("records", t, -1);
    // The end record is six zero bits, so even with up to seven bits of padding it lies within the
    // two bytes cut off.
    Save("records-no-end", t, -1, t.length - 2);
    swf_ClearTag(&t);

    t.id = ST_DEFINESHAPE;
    // The widths computed above still hold in s, but each bare body has to begin with its own copy
    // of them.
    swf_WriteShapeIndexBits(&t, s);
    swf_ShapeRectangleRecords(&t, s, 1, 2000, 1200);
    Save("rectangle", t, -1);
    swf_ClearTag(&t);
    swf_ShapeDestroy(s);
}

// DEFINESHAPE4 bodies for the shape parser (selector 3): a focal gradient of
// 15 entries, line styles of every cap and join, one filled with a gradient.
void ShapeParseSeeds() {
    Tag t{};
    t.id = ST_DEFINESHAPE4;
    Shape* s = nullptr;
    swf_ShapeCreate(&s);
    FillStyle focal{};
    focal.kind = FILL_FOCAL;
    swf_GetMatrix(nullptr, &focal.matrix);
    focal.gradient.count = 15;
    focal.gradient.spread = 1;
    focal.gradient.interpolation = 1;
    focal.gradient.focal = -0x80;
    // Ratios rise from 0 to 14 * 17 = 238, while the last channel falls from 255 to 255 - 224 =
    // 31.
    for (int i = 0; i < 15; i++) {
        focal.gradient.ratios[i] = uint8_t(i * 17);
        focal.gradient.colours[i] = Rgba{255, uint8_t(i * 16), 0, uint8_t(255 - i * 16)};
    }
    swf_ShapeAppendFillRecord(s, &focal);
    for (uint8_t k = 0; k < 3; k++) {
        LineStyle l{};
        l.width = uint16_t(20 + 40 * k);
        l.color = Rgba{255, 0, 0, 255};
        l.startCap = l.endCap = k;
        l.join = k;
        l.miterLimit = 0x200;
        // Every style carries the gradient, but only the last one (k = 2) sets the flag that says
        // it is filled.
        l.flags = k == 2 ? SWF_LINE_HASFILL | SWF_LINE_NOCLOSE : SWF_LINE_NOHSCALE;
        l.fill = focal;
        swf_ShapeAppendLineStyleRecord(s, &l);
    }
    SetU16(&t, 1);
    Rect r{-100, -100, 3000, 3000};
    swf_SetRect(&t, &r);
    // SWF rectangles start on a byte boundary, so the bit run of the shape bounds is ended before
    // the edge bounds are written.
    swf_TagEndBitRun(&t);
    swf_SetRect(&t, &r);
    SetU8(&t, SWF_SHAPE4_SCALING_STROKES);
    swf_WriteShapePrelude(&t, s);
    swf_ShapeMoveAndUseStyles(&t, s, 0, 0, 1, 1, 0);
    swf_ShapeStraightEdge(&t, s, 2000, 0);
    // Each piece of the outline switches line style, 1 to 2 to 3, so all three are used. The edges
    // and the curve together return to the start.
    swf_ShapeUseStyles(&t, s, 2, 0, 0);
    swf_ShapeSetCurve(&t, s, 0, 1000, -1000, 1000);
    swf_ShapeUseStyles(&t, s, 3, 0, 0);
    swf_ShapeStraightEdge(&t, s, -1000, -2000);
    swf_ShapeEndRecords(&t);
    Save("shape4-styles", t, 3);
    Save("shape4-styles-truncated", t, 3, t.length / 2);
    swf_ClearTag(&t);
    swf_ShapeDestroy(s);
}

// Morph shape bodies behind the selector (bit 0: DEFINEMORPHSHAPE2) and a
// ratio: a solid fill and a gradient fill, a line style (with a miter and
// then a fill in the second form), a straight edge against a curve.
void MorphSeeds() {
    for (int second = 0; second < 2; second++) {
        // No id is set, because Save writes only the body and the selector tells the two forms
        // apart.
        Tag t{};
        SetU16(&t, 20000);  // the ratio
        SetU16(&t, 1);
        Rect a{0, 0, 1000, 1000}, b{-500, 0, 3000, 2000};
        // Start and end bounds alternate. The second form has another pair, the edge bounds,
        // followed by a flags byte.
        for (int i = 0; i < (second ? 4 : 2); i++) {
            swf_TagEndBitRun(&t);
            swf_SetRect(&t, i % 2 ? &b : &a);
        }
        if (second) SetU8(&t, 1);
        // Keeps the place of the 32-bit offset to the end edges, which is unknown until the styles
        // and start edges are written.
        uint32_t offsetAt = t.length;
        SetU32(&t, 0);
        SetU8(&t, 2);
        SetU8(&t, FILL_SOLID);
        // Morph styles store start and end values side by side: opaque red, then blue with alpha
        // 128.
        for (uint8_t v : {255, 0, 0, 255, 0, 0, 255, 128}) SetU8(&t, v);
        SetU8(&t, FILL_RADIAL);
        Matrix m{0x20000, 0, 100, 0, 0x20000, 100};
        swf_SetMatrix(&t, nullptr);
        swf_SetMatrix(&t, &m);
        SetU8(&t, 0x82);  // repeat, 2 entries
        // Each entry takes ten bytes: start ratio and RGBA, then end ratio and RGBA. The first
        // goes from red at 0 to green at 30.
        for (uint8_t v : {0, 255, 0, 0, 255, 30, 0, 255, 0, 255, 255, 0, 0, 255, 255, 200, 9, 9, 9, 0}) SetU8(&t, v);
        SetU8(&t, 1);
        SetU16(&t, 20);
        SetU16(&t, 100);
        if (second) {
            SetU8(&t, 0x28);  // miter join, filled
            SetU8(&t, 0x02);
            SetU16(&t, 0x300);
            SetU8(&t, FILL_SOLID);
        }
        // These eight bytes serve both forms: the start and end colours of the line itself in the
        // first, of its solid fill in the second.
        for (uint8_t v : {0, 0, 0, 255, 255, 255, 255, 255}) SetU8(&t, v);
        Shape s{};
        // Set by hand, as no styles are appended to s. Fill index 2 needs two bits, and the byte
        // 0x21 below must state the same widths, 2 for fills and 1 for lines, or the records would
        // be misread.
        s.fillBits = 2;
        s.lineBits = 1;
        swf_TagEndBitRun(&t);
        SetU8(&t, 0x21);
        swf_ShapeMoveAndUseStyles(&t, &s, 0, 0, 1, 1, 2);
        swf_ShapeStraightEdge(&t, &s, 1000, 0);
        swf_ShapeSetCurve(&t, &s, 0, 500, -500, 500);
        swf_ShapeStraightEdge(&t, &s, -500, -1000);
        swf_ShapeEndRecords(&t);
        // The offset counts from the end of its own four bytes: with the field at 30 and the end
        // edges at 130 it is 96. It must be taken after the start edges end and before anything
        // more is written.
        uint32_t offset = t.length - offsetAt - 4;
        for (int i = 0; i < 4; i++) t.data[offsetAt + uint32_t(i)] = uint8_t(offset >> (8 * i));
        // End edges carry no style indices, so both widths become zero to match the 0x00 byte.
        s.fillBits = s.lineBits = 0;
        SetU8(&t, 0x00);
        swf_ShapeMoveTo(&t, &s, -500, 200);
        swf_ShapeSetCurve(&t, &s, 1750, -200, 1750, 200);
        swf_ShapeStraightEdge(&t, &s, 0, 1800);
        swf_ShapeMoveTo(&t, &s, 100, 100);
        swf_ShapeStraightEdge(&t, &s, -3000, -1800);
        swf_ShapeEndRecords(&t);
        Save(second ? "morph2" : "morph1", t, second);
        Save(second ? "morph2-truncated" : "morph1-truncated", t, second, t.length - 7);
        swf_ClearTag(&t);
    }
}

// Bodies of the tags whose fields and references the tag utilities read.
void TagRefs() {
    Tag t{};
    // The selector is the id's index in kTagRefsIds, 1 for ST_PLACEOBJECT2. An id outside that
    // table would give -1 and a seed without a selector byte. The tag is cleared after each save,
    // so a body can be saved only once.
    auto save = [&t](const char* name, size_t keep = size_t(-1)) {
        Save(name, t, TagRefsSelector(t.id), keep);
        swf_ClearTag(&t);
    };
    Matrix m{0x20000, 0x100, 400, -0x200, 0x18000, -60};
    ColorTransform cx{200, -10, 256, 5, 128, 0, 256, 255};
    t.id = ST_PLACEOBJECT2;
    swf_PlaceCharacterClipped(&t, 3, 50, &m, &cx, "frame", 60);
    save("place2-full");
    t.id = ST_PLACEOBJECT2;
    swf_PlaceCharacter(&t, 3, 50, nullptr, nullptr, nullptr);
    save("place2-one-byte", 1);
    t.id = ST_REMOVEOBJECT2;
    SetU16(&t, 50);
    save("remove2");
    t.id = ST_FRAMELABEL;
    SetBlock(&t, reinterpret_cast<const uint8_t*>("intro"), 6);
    save("framelabel");

    t.id = ST_DEFINESHAPE3;
    SetU16(&t, 2);
    // The shape refers to bitmap 1, one of the ids 1 to 3 that the target defines ahead of the
    // tag.
    swf_SetBitmapRectShape(&t, 1, 30, 20);
    save("shape3-bitmap");
    t.id = ST_DEFINESHAPE2;
    SetU16(&t, 2);
    swf_SetBitmapRectShape(&t, 1, 30, 20);
    save("shape2-bitmap-truncated", 12);

    // A folded sprite: a placement, a frame, END.
    t.id = ST_DEFINESPRITE;
    SetU16(&t, 4);
    SetU16(&t, 1);
    Tag place{};
    place.id = ST_PLACEOBJECT2;
    swf_PlaceCharacter(&place, 2, 1, &m, nullptr, nullptr);
    // A short tag header packs the id above six length bits, so it works only for bodies under 63
    // bytes. The placement is built in its own tag because its length comes first.
    SetU16(&t, uint16_t(ST_PLACEOBJECT2 << 6 | place.length));
    SetBlock(&t, place.data, int(place.length));
    swf_ClearTag(&place);
    SetU16(&t, ST_SHOWFRAME << 6);
    SetU16(&t, ST_END << 6);
    save("sprite");

    t.id = ST_DEFINEBUTTON2;
    SetU16(&t, 5);
    SetU8(&t, 0);
    // A zero offset means the button has no actions; the zero byte after the colour transform ends
    // its records.
    SetU16(&t, 0);
    SetU8(&t, 0x0F);
    SetU16(&t, 2);
    SetU16(&t, 1);
    swf_SetMatrix(&t, &m);
    swf_SetCXForm(&t, &cx, true);
    SetU8(&t, 0);
    save("button2");

    t.id = ST_DEFINETEXT;
    SetU16(&t, 6);
    Rect r{0, 0, 2000, 400};
    swf_SetRect(&t, &r);
    swf_SetMatrix(&t, nullptr);
    SetU8(&t, 6);
    SetU8(&t, 9);
    // The flags announce a font, a colour and an x offset, so the font id, three colour bytes, the
    // offset and the text height follow in that order.
    SetU8(&t, 0x8D);
    SetU16(&t, 7);
    SetU8(&t, 255);
    SetU8(&t, 0);
    SetU8(&t, 0);
    SetU16(&t, 100);
    SetU16(&t, 240);
    SetU8(&t, 3);
    // Three glyphs of 6 index bits and 9 advance bits each, the widths declared above, make 45
    // bits.
    SetBits(&t, 0x2A5F3, 3 * 15);
    SetU8(&t, 0);
    save("text");

    t.id = ST_DEFINEEDITTEXT;
    SetU16(&t, 8);
    swf_SetRect(&t, &r);
    // This bit says a font is present, which is why a font id and a height follow.
    SetU8(&t, 0x01);
    SetU8(&t, 0);
    SetU16(&t, 7);
    SetU16(&t, 240);
    save("edittext");

    t.id = ST_EXPORTASSETS;
    SetU16(&t, 2);
    SetU16(&t, 2);
    // The length of 6 includes the terminating zero, as each exported name must end with one.
    SetBlock(&t, reinterpret_cast<const uint8_t*>("shape"), 6);
    SetU16(&t, 4);
    SetBlock(&t, reinterpret_cast<const uint8_t*>("clip"), 5);
    save("exports");

    t.id = ST_DEFINEBUTTONSOUND;
    SetU16(&t, 5);
    SetU16(&t, 9);
    // All four optional parts are present: in point, out point, loop count and an envelope of one
    // eight-byte point. The second and fourth sound ids are zero and therefore have no sound info
    // after them.
    SetU8(&t, 0x0F);
    SetU32(&t, 10);
    SetU32(&t, 20);
    SetU16(&t, 2);
    SetU8(&t, 1);
    SetBlock(&t, nullptr, 8);
    SetU16(&t, 0);
    SetU16(&t, 9);
    SetU8(&t, 0);
    SetU16(&t, 0);
    save("buttonsound");

    t.id = ST_DEFINEVIDEOSTREAM;
    SetU16(&t, 0xF00D);
    SetU16(&t, 10);
    SetU16(&t, 64);
    SetU16(&t, 48);
    SetU8(&t, 0);
    SetU8(&t, 2);
    save("videostream");
}

// DEFINEBITSJPEG2 bodies as the library writes them (tables, the joint, the
// image), whole, cut inside the image, and with FF 02 in the image's scan.
void Jpeg() {
    std::vector<Rgba> pixels(16 * 8);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = Rgba{255, uint8_t(i * 13), uint8_t(200 - i), uint8_t(i * 7)};
    Tag t{};
    t.id = ST_DEFINEBITSJPEG2;
    SetU16(&t, 1);
    swf_JpegTagFromPixels(&t, 16, 8, pixels.data(), 80);
    Save("tag", t, 0);
    Save("tag-truncated", t, 0, t.length - 40);
    // In scan data FF must be followed by 00 or a restart marker, so FF 02 breaks the scan. The
    // tag is changed in place, hence after the other two seeds are saved.
    t.data[t.length - 30] = 0xFF;
    t.data[t.length - 29] = 0x02;
    Save("tag-bad-marker", t, 0);
    swf_ClearTag(&t);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: fuzz_make_seeds lossless|placement|shape|tagrefs|jpeg|shapeparse|morph <dir>\n");
        return 1;
    }
    outDir = argv[2];
    const std::string kind = argv[1];
    if (kind == "lossless") Lossless();
    else if (kind == "placement") Placements();
    else if (kind == "shape") Shapes();
    else if (kind == "tagrefs") TagRefs();
    else if (kind == "shapeparse") ShapeParseSeeds();
    else if (kind == "morph") MorphSeeds();
    else if (kind == "jpeg") Jpeg();
    else return 1;
    return 0;
}
