#include <tagwright/movie.h>

#include <array>
#include <utility>

#include <tagwright/mem.h>

namespace {

Tag* NewTag(uint16_t id) {
    Tag* t = static_cast<Tag*>(swf_AllocZero(sizeof(Tag)));
    t->id = id;
    return t;
}

void ReleaseTag(Tag* t) {
    swf_Free(t->data);
    swf_Free(t);
}

struct TagName {
    uint16_t id;
    const char* name;
};

constexpr std::array<TagName, 57> kTagNames{{
    {0, "END"},
    {1, "SHOWFRAME"},
    {2, "DEFINESHAPE"},
    {3, "FREECHARACTER"},
    {4, "PLACEOBJECT"},
    {5, "REMOVEOBJECT"},
    {6, "DEFINEBITS"},
    {7, "DEFINEBUTTON"},
    {8, "JPEGTABLES"},
    {9, "SETBACKGROUNDCOLOR"},
    {10, "DEFINEFONT"},
    {11, "DEFINETEXT"},
    {12, "DOACTION"},
    {13, "DEFINEFONTINFO"},
    {14, "DEFINESOUND"},
    {15, "STARTSOUND"},
    {17, "DEFINEBUTTONSOUND"},
    {18, "SOUNDSTREAMHEAD"},
    {19, "SOUNDSTREAMBLOCK"},
    {20, "DEFINEBITSLOSSLESS"},
    {21, "DEFINEBITSJPEG2"},
    {22, "DEFINESHAPE2"},
    {23, "DEFINEBUTTONCXFORM"},
    {24, "PROTECT"},
    {26, "PLACEOBJECT2"},
    {28, "REMOVEOBJECT2"},
    {31, "FREEALL"},
    {32, "DEFINESHAPE3"},
    {33, "DEFINETEXT2"},
    {34, "DEFINEBUTTON2"},
    {35, "DEFINEBITSJPEG3"},
    {36, "DEFINEBITSLOSSLESS2"},
    {37, "DEFINEEDITTEXT"},
    {38, "DEFINEMOVIE"},
    {39, "DEFINESPRITE"},
    {40, "NAMECHARACTER"},
    {41, "SERIALNUMBER"},
    {42, "GENERATORTEXT"},
    {43, "FRAMELABEL"},
    {45, "SOUNDSTREAMHEAD2"},
    {46, "DEFINEMORPHSHAPE"},
    {48, "DEFINEFONT2"},
    {49, "TEMPLATECOMMAND"},
    {51, "GENERATOR3"},
    {52, "EXTERNALFONT"},
    {56, "EXPORTASSETS"},
    {57, "IMPORTASSETS"},
    {58, "ENABLEDEBUGGER"},
    {59, "DOINITACTION"},
    {60, "DEFINEVIDEOSTREAM"},
    {61, "VIDEOFRAME"},
    {62, "DEFINEFONTINFO2"},
    {63, "MX4"},
    {65, "SCRIPTLIMITS"},
    {66, "SETTABINDEX"},
    {777, "GENMARK"},
    {778, "GLYPHNAMES"},
}};

}  // namespace

Tag* swf_AddTag(Tag* after, uint16_t id) {
    Tag* t = NewTag(id);
    if (after) {
        t->prev = after;
        t->next = after->next;
        if (after->next) after->next->prev = t;
        after->next = t;
    }
    return t;
}

Tag* swf_InsertTagBefore(Movie* movie, Tag* before, uint16_t id) {
    Tag* t = NewTag(id);
    if (before) {
        t->next = before;
        t->prev = before->prev;
        if (before->prev) before->prev->next = t;
        before->prev = t;
    }
    if (movie && movie->firstTag == before) movie->firstTag = t;
    return t;
}

Tag* swf_CopyTag(Tag* after, const Tag* src) {
    Tag* t = swf_AddTag(after, src->id);
    SetBlock(t, src->data, int(src->length));
    return t;
}

void swf_ClearTag(Tag* t) {
    swf_Free(t->data);
    t->data = nullptr;
    t->capacity = t->length = t->position = 0;
    t->readBit = t->writeBit = 0;
}

Tag* swf_ResetTag(Tag* t, uint16_t id) {
    t->length = t->position = 0;
    t->readBit = t->writeBit = 0;
    t->id = id;
    return t;
}

int swf_DeleteTag(Tag* t) {
    if (!t) return -1;
    if (t->prev) t->prev->next = t->next;
    if (t->next) t->next->prev = t->prev;
    ReleaseTag(t);
    return 0;
}

void swf_FreeTags(Movie* movie) {
    Tag* t = movie->firstTag;
    while (t) {
        Tag* next = t->next;
        ReleaseTag(t);
        t = next;
    }
    movie->firstTag = nullptr;
}

bool swf_IsFoldedSprite(const Tag* t) { return t->id == ST_DEFINESPRITE && t->length > 4; }

const char* swf_TagGetName(const Tag* t) {
    for (const TagName& e : kTagNames)
        if (e.id == t->id) return e.name;
    return nullptr;
}
