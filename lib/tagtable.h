// The one table of tag ids: each id the library knows (the 57 named ones and
// those of later versions up to 10) with its name and its TAGPROP_ bits. The writer, the modules and the tag utilities classify tags through
// it instead of listing ids of their own.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>

#include <tagwright/movie.h>

namespace tagwright {

struct TagIdEntry {
    uint16_t id;
    const char* name;
    uint32_t properties;
};

// A definition whose bytes are its whole content: two with equal data after
// their id are one character. The video stream is a definition but not
// such a one: its frames come in VIDEOFRAME tags of their own.
inline constexpr uint32_t kShared = TAGPROP_DEFINES | TAGPROP_SHAREABLE;

// Where a tag's ids sit, by property:
// - TAGPROP_DEFINES, TAGPROP_ATTACHES: the defined (or attached-to) id is the first U16;
// - TAGPROP_NAMES_AT_0: the first U16 names the character placed, removed, freed or started;
// - TAGPROP_REFERS_AT_0: the first U16 refers to a character defined elsewhere;
// - TAGPROP_REFERS_LISTED (EXPORTASSETS, SYMBOLCLASS): a U16 count, then per
//   entry a U16 id and a zero-terminated name;
// - TAGPROP_IMPORTS: a URL, (IMPORTASSETS2: two reserved bytes,) a U16 count,
//   then entries as above whose ids the movie defines;
// - PLACEOBJECT2 and PLACEOBJECT3 name a character only with their
//   has-character flag, after the depth (PLACEOBJECT3: and its class name);
// - shapes, morph shapes, buttons, texts, edit texts and button sounds keep
//   ids inside their records (the reference walk of the tag utilities).
inline constexpr std::array<TagIdEntry, 79> kTagIds{{
    {ST_END, "END", TAGPROP_NAMED | TAGPROP_FITS_IN_SPRITE},
    {ST_SHOWFRAME, "SHOWFRAME", TAGPROP_NAMED | TAGPROP_FITS_IN_SPRITE},
    {ST_DEFINESHAPE, "DEFINESHAPE", TAGPROP_NAMED | kShared | TAGPROP_HAS_BOUNDS | TAGPROP_SHAPE},
    {ST_FREECHARACTER, "FREECHARACTER", TAGPROP_NAMED | TAGPROP_NAMES_AT_0 | TAGPROP_REFERS_AT_0},
    {ST_PLACEOBJECT, "PLACEOBJECT", TAGPROP_NAMED | TAGPROP_PLACES | TAGPROP_HAS_DEPTH | TAGPROP_FITS_IN_SPRITE | TAGPROP_NAMES_AT_0 | TAGPROP_REFERS_AT_0},
    {ST_REMOVEOBJECT, "REMOVEOBJECT", TAGPROP_NAMED | TAGPROP_REMOVES | TAGPROP_HAS_DEPTH | TAGPROP_FITS_IN_SPRITE | TAGPROP_NAMES_AT_0 | TAGPROP_REFERS_AT_0},
    {ST_DEFINEBITS, "DEFINEBITS", TAGPROP_NAMED | kShared | TAGPROP_BITMAP},
    {ST_DEFINEBUTTON, "DEFINEBUTTON", TAGPROP_NAMED | kShared},
    {ST_JPEGTABLES, "JPEGTABLES", TAGPROP_NAMED},
    {ST_SETBACKGROUNDCOLOR, "SETBACKGROUNDCOLOR", TAGPROP_NAMED},
    {ST_DEFINEFONT, "DEFINEFONT", TAGPROP_NAMED | kShared | TAGPROP_FONT},
    {ST_DEFINETEXT, "DEFINETEXT", TAGPROP_NAMED | kShared | TAGPROP_HAS_BOUNDS | TAGPROP_TEXT},
    {ST_DOACTION, "DOACTION", TAGPROP_NAMED | TAGPROP_FITS_IN_SPRITE},
    {ST_DEFINEFONTINFO, "DEFINEFONTINFO", TAGPROP_NAMED | TAGPROP_ATTACHES | TAGPROP_FONT | TAGPROP_REFERS_AT_0},
    {ST_DEFINESOUND, "DEFINESOUND", TAGPROP_NAMED | kShared},
    {ST_STARTSOUND, "STARTSOUND", TAGPROP_NAMED | TAGPROP_FITS_IN_SPRITE | TAGPROP_NAMES_AT_0 | TAGPROP_REFERS_AT_0},
    {ST_DEFINEBUTTONSOUND, "DEFINEBUTTONSOUND", TAGPROP_NAMED | TAGPROP_ATTACHES},
    {ST_SOUNDSTREAMHEAD, "SOUNDSTREAMHEAD", TAGPROP_NAMED | TAGPROP_FITS_IN_SPRITE},
    {ST_SOUNDSTREAMBLOCK, "SOUNDSTREAMBLOCK", TAGPROP_NAMED | TAGPROP_FITS_IN_SPRITE},
    {ST_DEFINEBITSLOSSLESS, "DEFINEBITSLOSSLESS", TAGPROP_NAMED | kShared | TAGPROP_BITMAP | TAGPROP_LOSSLESS | TAGPROP_LONG_HEADER},
    {ST_DEFINEBITSJPEG2, "DEFINEBITSJPEG2", TAGPROP_NAMED | kShared | TAGPROP_BITMAP},
    {ST_DEFINESHAPE2, "DEFINESHAPE2", TAGPROP_NAMED | kShared | TAGPROP_HAS_BOUNDS | TAGPROP_SHAPE},
    {ST_DEFINEBUTTONCXFORM, "DEFINEBUTTONCXFORM", TAGPROP_NAMED | TAGPROP_ATTACHES | TAGPROP_REFERS_AT_0},
    {ST_PROTECT, "PROTECT", TAGPROP_NAMED},
    {ST_PLACEOBJECT2, "PLACEOBJECT2", TAGPROP_NAMED | TAGPROP_PLACES | TAGPROP_HAS_DEPTH | TAGPROP_FITS_IN_SPRITE},
    {ST_REMOVEOBJECT2, "REMOVEOBJECT2", TAGPROP_NAMED | TAGPROP_REMOVES | TAGPROP_HAS_DEPTH | TAGPROP_FITS_IN_SPRITE},
    {ST_FREEALL, "FREEALL", TAGPROP_NAMED},
    {ST_DEFINESHAPE3, "DEFINESHAPE3", TAGPROP_NAMED | kShared | TAGPROP_HAS_BOUNDS | TAGPROP_SHAPE},
    {ST_DEFINETEXT2, "DEFINETEXT2", TAGPROP_NAMED | kShared | TAGPROP_HAS_BOUNDS | TAGPROP_TEXT},
    {ST_DEFINEBUTTON2, "DEFINEBUTTON2", TAGPROP_NAMED | kShared},
    {ST_DEFINEBITSJPEG3, "DEFINEBITSJPEG3", TAGPROP_NAMED | kShared | TAGPROP_BITMAP},
    {ST_DEFINEBITSLOSSLESS2, "DEFINEBITSLOSSLESS2", TAGPROP_NAMED | kShared | TAGPROP_BITMAP | TAGPROP_LOSSLESS | TAGPROP_LONG_HEADER},
    {ST_DEFINEEDITTEXT, "DEFINEEDITTEXT", TAGPROP_NAMED | kShared | TAGPROP_HAS_BOUNDS | TAGPROP_TEXT},
    {ST_DEFINEMOVIE, "DEFINEMOVIE", TAGPROP_NAMED | kShared},
    {ST_DEFINESPRITE, "DEFINESPRITE", TAGPROP_NAMED | kShared | TAGPROP_SPRITE},
    {ST_NAMECHARACTER, "NAMECHARACTER", TAGPROP_NAMED | TAGPROP_ATTACHES | TAGPROP_REFERS_AT_0},
    {ST_SERIALNUMBER, "SERIALNUMBER", TAGPROP_NAMED},
    {ST_GENERATORTEXT, "GENERATORTEXT", TAGPROP_NAMED | TAGPROP_REFERS_AT_0},
    {ST_FRAMELABEL, "FRAMELABEL", TAGPROP_NAMED | TAGPROP_FITS_IN_SPRITE},
    {ST_SOUNDSTREAMHEAD2, "SOUNDSTREAMHEAD2", TAGPROP_NAMED | TAGPROP_FITS_IN_SPRITE},
    {ST_DEFINEMORPHSHAPE, "DEFINEMORPHSHAPE", TAGPROP_NAMED | kShared | TAGPROP_MORPH},
    {ST_DEFINEFONT2, "DEFINEFONT2", TAGPROP_NAMED | kShared | TAGPROP_FONT},
    {ST_TEMPLATECOMMAND, "TEMPLATECOMMAND", TAGPROP_NAMED},
    {ST_GENERATOR3, "GENERATOR3", TAGPROP_NAMED},
    {ST_EXTERNALFONT, "EXTERNALFONT", TAGPROP_NAMED},
    {ST_EXPORTASSETS, "EXPORTASSETS", TAGPROP_NAMED | TAGPROP_REFERS_LISTED},
    {ST_IMPORTASSETS, "IMPORTASSETS", TAGPROP_NAMED | TAGPROP_IMPORTS},
    {ST_ENABLEDEBUGGER, "ENABLEDEBUGGER", TAGPROP_NAMED},
    {ST_DOINITACTION, "DOINITACTION", TAGPROP_NAMED | TAGPROP_ATTACHES | TAGPROP_REFERS_AT_0},
    {ST_DEFINEVIDEOSTREAM, "DEFINEVIDEOSTREAM", TAGPROP_NAMED | TAGPROP_DEFINES},
    {ST_VIDEOFRAME, "VIDEOFRAME", TAGPROP_NAMED | TAGPROP_ATTACHES | TAGPROP_REFERS_AT_0},
    {ST_DEFINEFONTINFO2, "DEFINEFONTINFO2", TAGPROP_NAMED | TAGPROP_ATTACHES | TAGPROP_FONT | TAGPROP_REFERS_AT_0},
    {ST_MX4, "MX4", TAGPROP_NAMED},
    {ST_SCRIPTLIMITS, "SCRIPTLIMITS", TAGPROP_NAMED},
    {ST_SETTABINDEX, "SETTABINDEX", TAGPROP_NAMED | TAGPROP_HAS_DEPTH},
    {ST_GENMARK, "GENMARK", TAGPROP_NAMED},
    {ST_GLYPHNAMES, "GLYPHNAMES", TAGPROP_NAMED | TAGPROP_ATTACHES | TAGPROP_FONT | TAGPROP_REFERS_AT_0},

    // Ids of versions 7 to 10, known with their properties, without a name
    // of swf_TagGetName's.
    {ST_PATHSAREPOSTSCRIPT, "PATHSAREPOSTSCRIPT", 0},
    {ST_ENABLEDEBUGGER2, "ENABLEDEBUGGER2", 0},
    {ST_FILEATTRIBUTES, "FILEATTRIBUTES", 0},
    // Two flags bytes, the depth, a class name, then PLACEOBJECT2's fields,
    // filters, blend mode and bitmap caching.
    {ST_PLACEOBJECT3, "PLACEOBJECT3", TAGPROP_PLACES | TAGPROP_HAS_DEPTH | TAGPROP_FITS_IN_SPRITE},
    {ST_IMPORTASSETS2, "IMPORTASSETS2", TAGPROP_IMPORTS},
    {ST_DOABCDEFINE, "DOABCDEFINE", 0},
    {ST_DEFINEFONTALIGNZONES, "DEFINEFONTALIGNZONES", TAGPROP_ATTACHES | TAGPROP_FONT | TAGPROP_REFERS_AT_0},
    {ST_CSMTEXTSETTINGS, "CSMTEXTSETTINGS", TAGPROP_ATTACHES | TAGPROP_TEXT | TAGPROP_REFERS_AT_0},
    {ST_DEFINEFONT3, "DEFINEFONT3", kShared | TAGPROP_FONT},
    {ST_SYMBOLCLASS, "SYMBOLCLASS", TAGPROP_REFERS_LISTED},
    {ST_METADATA, "METADATA", 0},
    {ST_DEFINESCALINGGRID, "DEFINESCALINGGRID", TAGPROP_ATTACHES | TAGPROP_REFERS_AT_0},
    {ST_DOABC, "DOABC", 0},
    // Shape bounds, edge bounds and a flags byte after the id; line styles
    // with caps, joins and fills of their own.
    {ST_DEFINESHAPE4, "DEFINESHAPE4", kShared | TAGPROP_HAS_BOUNDS | TAGPROP_SHAPE},
    // Start and end bounds, start and end edge bounds, a flags byte.
    {ST_DEFINEMORPHSHAPE2, "DEFINEMORPHSHAPE2", kShared | TAGPROP_MORPH},
    {ST_DEFINESCENEANDFRAMELABELDATA, "DEFINESCENEANDFRAMELABELDATA", 0},
    {ST_DEFINEBINARYDATA, "DEFINEBINARYDATA", kShared},
    {ST_DEFINEFONTNAME, "DEFINEFONTNAME", TAGPROP_ATTACHES | TAGPROP_FONT | TAGPROP_REFERS_AT_0},
    // Names its sound by class, not by id.
    {ST_STARTSOUND2, "STARTSOUND2", TAGPROP_FITS_IN_SPRITE},
    // DEFINEBITSJPEG3's layout with a deblocking U16 after the alpha offset.
    {ST_DEFINEBITSJPEG4, "DEFINEBITSJPEG4", kShared | TAGPROP_BITMAP},
    {ST_DEFINEFONT4, "DEFINEFONT4", kShared | TAGPROP_FONT},
    {ST_ENABLETELEMETRY, "ENABLETELEMETRY", 0},
}};

// Every named id fits the 10 bits a tag header gives the id, so a direct
// index of 1024 slots finds an entry in one step (the writer asks per tag).
inline constexpr std::array<uint8_t, 1024> kTagIdSlots = [] {
    std::array<uint8_t, 1024> slots{};
    for (size_t i = 0; i < kTagIds.size(); i++) slots[kTagIds[i].id] = uint8_t(i + 1);
    return slots;
}();

constexpr const TagIdEntry* FindTagId(uint16_t id) {
    if (id >= kTagIdSlots.size() || !kTagIdSlots[id]) return nullptr;
    return &kTagIds[kTagIdSlots[id] - 1];
}

constexpr uint32_t TagIdProperties(uint16_t id) {
    if (id >= kTagIdSlots.size() || !kTagIdSlots[id]) return 0;
    return kTagIds[kTagIdSlots[id] - 1].properties | TAGPROP_KNOWN;
}

// The shape version that sets colours and styles in the records of a shape
// or morph shape: 1 RGB, 2 RGB with long style counts, 3 RGBA, 4 RGBA with
// line styles of their own fills, caps and joins; 0 for other ids.
constexpr int ShapeVersion(uint16_t id) {
    switch (id) {
    case ST_DEFINESHAPE: return 1;
    case ST_DEFINESHAPE2: return 2;
    case ST_DEFINESHAPE3:
    case ST_DEFINEMORPHSHAPE: return 3;
    case ST_DEFINESHAPE4:
    case ST_DEFINEMORPHSHAPE2: return 4;
    default: return 0;
    }
}

constexpr bool TagIdIs(uint16_t id, uint32_t property) { return (TagIdProperties(id) & property) != 0; }

// The table is the source of truth; these pin the ids the writer's rules hang on.
static_assert(TagIdIs(ST_DEFINEBITSLOSSLESS, TAGPROP_LONG_HEADER));
static_assert(TagIdIs(ST_DEFINEBITSLOSSLESS2, TAGPROP_LONG_HEADER));
static_assert(!TagIdIs(ST_DEFINEBITSJPEG2, TAGPROP_LONG_HEADER));
static_assert(TagIdProperties(16) == 0 && TagIdProperties(779) == 0);
static_assert(!TagIdIs(ST_PLACEOBJECT3, TAGPROP_NAMED) && TagIdIs(ST_PLACEOBJECT3, TAGPROP_PLACES));

// swf_TagGetName names exactly 57 ids; the later ones stay unnamed there.
constexpr size_t NamedIdCount() {
    size_t n = 0;
    for (const TagIdEntry& e : kTagIds) n += (e.properties & TAGPROP_NAMED) != 0;
    return n;
}
static_assert(NamedIdCount() == 57);

}  // namespace tagwright
