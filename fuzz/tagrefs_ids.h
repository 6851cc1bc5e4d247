// The tag ids the tagrefs target tries, picked by its first input byte
// (modulo the count); the seed generator writes the same index.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tagwright/movie.h>

inline constexpr uint16_t kTagRefsIds[] = {
    ST_PLACEOBJECT,    ST_PLACEOBJECT2,      ST_REMOVEOBJECT,    ST_REMOVEOBJECT2,   ST_FREECHARACTER,
    ST_STARTSOUND,     ST_SETTABINDEX,       ST_FRAMELABEL,      ST_DEFINESHAPE,     ST_DEFINESHAPE2,
    ST_DEFINESHAPE3,   ST_DEFINEMORPHSHAPE,  ST_DEFINEBUTTON,    ST_DEFINEBUTTON2,   ST_DEFINEBUTTONSOUND,
    ST_DEFINETEXT,     ST_DEFINETEXT2,       ST_DEFINEEDITTEXT,  ST_DEFINESPRITE,    ST_EXPORTASSETS,
    ST_DEFINEVIDEOSTREAM, ST_DEFINEFONTINFO, ST_DEFINEBITSLOSSLESS, ST_NAMECHARACTER,
    // Later versions' tags, after the first ones so that old seeds keep their ids.
    ST_DEFINESHAPE4, ST_DEFINEMORPHSHAPE2, ST_PLACEOBJECT3, ST_SYMBOLCLASS, ST_IMPORTASSETS, ST_IMPORTASSETS2,
};
inline constexpr size_t kTagRefsIdCount = sizeof kTagRefsIds / sizeof kTagRefsIds[0];

// The selector byte that stands for an id, for the seed generator.
constexpr int TagRefsSelector(uint16_t id) {
    for (size_t i = 0; i < kTagRefsIdCount; i++)
        if (kTagRefsIds[i] == id) return int(i);
    return -1;
}
