// clickreel: makes a movie interactive: a Stop action in every frame, and
// Back and Next buttons in a corner of the stage that step through the
// frames (optionally wrapping around, or advancing by themselves); scripts
// compiled from files can be attached to frames.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <tagwright/modules/action.h>
#include <tagwright/modules/button.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/modules/tagutils.h>
#include <tagwright/movie.h>
#include <tagwright/movie_read.h>
#include <tagwright/result.h>
#include <tagwright/tag.h>

#include "options/table.h"
#include "reeldriver/input.h"
#include "reeldriver/outfile.h"
#include "reeldriver/output.h"
#include "reeldriver/stdinfile.h"

namespace {

enum class Corner { BottomRight, BottomLeft, TopRight, TopLeft };

struct Settings {
    const char* input = nullptr;
    const char* outputName = nullptr;  // -o
    Corner corner = Corner::BottomRight;  // -p
    Rgba colour{0xFF, 0x33, 0x66, 0xCC};  // -c
    bool loop = false;                 // -l
    double autoplay = 0;               // -a: seconds per frame, 0 = stopped
    struct Script {
        long frame;        // 1-based
        const char* file;
    };
    std::vector<Script> scripts;       // -s, in command-line order
    int scriptLevel = 5;               // -S
    int verbose = 1;                   // -v, -q: it has no notes or warnings yet; its errors always print
    std::vector<const char*> classPath;  // -I, after each script's own folder
    struct ButtonScript {
        bool next;         // else the Back button
        const char* file;
    };
    std::vector<ButtonScript> buttonScripts;  // -B, in command-line order
    struct ClipScript {
        std::string name;  // the instance name, or empty when placed by depth
        uint16_t depth;
        const char* file;
    };
    std::vector<ClipScript> clipScripts;  // -C, in command-line order
};

Settings settings;

[[noreturn]] void Fail(const char* format, const char* word) {
    fprintf(stderr, "clickreel: ");
    fprintf(stderr, format, word);
    exit(1);
}

// PLACEOBJECT2's flag of clip actions, after all the fields placement.h
// names; clip actions came with version 5.
constexpr uint8_t kClipActions = 0x80;
constexpr uint8_t kMinClipVersion = 5;

// Key press conditions and the 8.8 frame rate both came with version 4;
// every movie below it is raised to it (nothing older is lost).
constexpr uint8_t kMinVersion = 4;

// FILEATTRIBUTES' flag 0x08 marks a movie whose frames run ActionScript 3
// and ignore DOACTION.
constexpr uint8_t kActionScript3 = 0x08;

// Button state flags of a button record.
constexpr uint8_t kUp = 0x01, kOver = 0x02, kDown = 0x04, kHit = 0x08;
// Condition flags: released over the button, or a key pressed (key code in
// the top 7 bits; 1 is the left arrow key, 2 the right one).
constexpr uint16_t kRelease = 0x0008;
constexpr uint16_t KeyPress(uint16_t key) { return uint16_t(key << 9); }

// AVM1 property index of the current frame (1-based) for GetProperty.
constexpr float kCurrentFrame = 4;

// The instance names of the buttons' placements: how a later run over the
// movie knows the buttons an earlier one added, and replaces them instead of
// stacking a second pair.
constexpr const char* kBackName = "clickreel_back";
constexpr const char* kNextName = "clickreel_next";
// The sprite that advances an autoplaying movie.
constexpr const char* kTickerName = "clickreel_ticker";

// With --autoplay the frames keep their Stops and a sprite steps the main
// timeline on when a frame's time is up, checking the clock every second
// tick: the movie keeps a frame rate of at least this (8.8), so the first
// frame shows at once and the time a frame lasts is right to 1/6 second. A
// rate of 256 / seconds instead would show the first frame only after one
// frame's time.
constexpr uint16_t kAutoplayTicks = 12 << 8;

struct Point {
    int32_t x, y;
};

// -c RRGGBB (a leading '#' is allowed).
bool ParseColour(const char* text, Rgba* out) {
    if (text && *text == '#') text++;
    if (!text || strlen(text) != 6 || strspn(text, "0123456789abcdefABCDEF") != 6) return false;
    unsigned long v = strtoul(text, nullptr, 16);
    *out = Rgba{0xFF, uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return true;
}

bool ParseCorner(const char* text, Corner* out) {
    static const struct {
        const char* longName;
        const char* shortName;
        Corner corner;
    } kCorners[] = {
        {"bottom-right", "br", Corner::BottomRight},
        {"bottom-left", "bl", Corner::BottomLeft},
        {"top-right", "tr", Corner::TopRight},
        {"top-left", "tl", Corner::TopLeft},
    };
    for (const auto& c : kCorners) {
        if (text && (!strcmp(text, c.longName) || !strcmp(text, c.shortName))) {
            *out = c.corner;
            return true;
        }
    }
    return false;
}

// Seconds per frame: the frame rate becomes 256 / seconds in 8.8 fixed
// point, so 1/256 s .. 256 s would fit; 0.01 .. 256 keeps the rate's
// rounding below half a percent.
bool ParseSeconds(const char* text, double* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    double v = strtod(text, &end);
    if (errno || *end || !(v >= 0.01) || v > 256) return false;
    *out = v;
    return true;
}

Rgba Mix(Rgba c, int toward, int percent) {
    auto mix = [&](uint8_t v) { return uint8_t(v + (toward - v) * percent / 100); };
    return Rgba{c.a, mix(c.r), mix(c.g), mix(c.b)};
}

// The movie's facts the buttons must stay clear of.
struct Survey {
    int frames = 0;        // top-level SHOWFRAMEs
    int topDepth = -1;     // highest depth the movie uses
    std::vector<uint8_t> taken = std::vector<uint8_t>(SWF_ID_COUNT, 0);  // ids defined or referred to
    bool actionScript3 = false;
};

void MarkReference(Tag* t, int position, void* user) {
    auto* taken = static_cast<std::vector<uint8_t>*>(user);
    (*taken)[t->data[position] | t->data[position + 1] << 8] = 1;
}

Survey SurveyMovie(Movie* movie) {
    Survey s;
    s.taken[0] = 1;  // 0 is no character
    for (Tag* t = movie->firstTag; t; t = t->next) {
        if (t->id == ST_SHOWFRAME) s.frames++;
        if (t->id == ST_FILEATTRIBUTES && t->length >= 1 && (t->data[0] & kActionScript3)) s.actionScript3 = true;
        if (t->length >= 2 && swf_TagHasDefinedId(t)) s.taken[swf_ReadDefinedId(t)] = 1;
        swf_WalkDefinedIds(t, MarkReference, &s.taken);  // imports define ids too
        // Ids the movie refers to without defining them are left alone too.
        swf_WalkIdReferences(t, 0, MarkReference, &s.taken);
        if (uint16_t placed = swf_ReadPlacedId(t)) s.taken[placed] = 1;
        int depth = swf_ReadDepth(t);
        if (depth > s.topDepth) s.topDepth = depth;
    }
    return s;
}

// The n lowest ids the movie leaves free, or fewer when it leaves fewer.
std::vector<uint16_t> FreeIds(const Survey& s, size_t n) {
    std::vector<uint16_t> ids;
    for (uint32_t id = 1; id < SWF_ID_COUNT && ids.size() < n; id++) {
        if (!s.taken[id]) ids.push_back(uint16_t(id));
    }
    return ids;
}

// Where the two buttons stand and how big they are, in twips.
struct Layout {
    int32_t side;
    Point back, next;
};

// Squares of an eighth of the stage's shorter side, 12..48 pixels, a quarter
// side apart and from the edges; Back is always left of Next.
Layout PlaceButtons(const Rect& stage, Corner corner) {
    int32_t shorter = std::min(stage.xmax - stage.xmin, stage.ymax - stage.ymin);
    int32_t side = std::clamp(shorter / 8, 12 * 20, 48 * 20);
    int32_t margin = side / 4;
    bool left = corner == Corner::BottomLeft || corner == Corner::TopLeft;
    bool top = corner == Corner::TopRight || corner == Corner::TopLeft;
    int32_t y = top ? stage.ymin + margin : stage.ymax - margin - side;
    int32_t backX = left ? stage.xmin + margin : stage.xmax - 2 * (margin + side);
    return Layout{side, {backX, y}, {backX + side + margin, y}};
}

// A DEFINESHAPE of one solid fill inside one closed outline, drawn by
// `outline` from the start point with fill 0 selected.
template <typename Outline>
void AddShape(Movie* movie, Tag* before, uint16_t id, Rgba colour, int32_t side, Point start, Outline outline) {
    Tag* t = swf_InsertTagBefore(movie, before, ST_DEFINESHAPE);
    Shape* s = nullptr;
    swf_ShapeCreate(&s);
    swf_ShapeAppendSolidFill(s, &colour);
    SetU16(t, id);
    Rect bounds{0, 0, side, side};
    swf_SetRect(t, &bounds);
    swf_WriteShapePrelude(t, s);
    swf_ShapeMoveAndUseStyles(t, s, start.x, start.y, 0, 1, 0);
    outline(t, s);
    swf_ShapeEndRecords(t);
    swf_ShapeDestroy(s);
}

// The button face: a square with rounded corners of a fifth of its side.
void AddFace(Movie* movie, Tag* before, uint16_t id, Rgba colour, int32_t side) {
    int32_t r = side / 5, straight = side - 2 * r;
    AddShape(movie, before, id, colour, side, {r, 0}, [&](Tag* t, Shape* s) {
        swf_ShapeStraightEdge(t, s, straight, 0);
        swf_ShapeSetCurve(t, s, r, 0, 0, r);
        swf_ShapeStraightEdge(t, s, 0, straight);
        swf_ShapeSetCurve(t, s, 0, r, -r, 0);
        swf_ShapeStraightEdge(t, s, -straight, 0);
        swf_ShapeSetCurve(t, s, -r, 0, 0, -r);
        swf_ShapeStraightEdge(t, s, 0, -straight);
        swf_ShapeSetCurve(t, s, 0, -r, r, 0);
    });
}

// A triangle pointing right (Next) or left (Back), in the face's middle.
void AddArrow(Movie* movie, Tag* before, uint16_t id, Rgba colour, int32_t side, bool right) {
    int32_t base = side * 36 / 100, tip = side * 70 / 100, top = side * 27 / 100, bottom = side - top;
    int32_t dir = right ? 1 : -1;
    Point start{right ? base : side - base, top};
    int32_t reach = (tip - base) * dir, half = (bottom - top) / 2;
    AddShape(movie, before, id, colour, side, start, [&](Tag* t, Shape* s) {
        swf_ShapeStraightEdge(t, s, reach, half);
        swf_ShapeStraightEdge(t, s, -reach, bottom - top - half);
        swf_ShapeStraightEdge(t, s, 0, -(bottom - top));
    });
}

// One step of the timeline `target` names ("" the button's own, the main
// one; "/" the main one from a sprite), after `a`. Next steps forward, Back
// backward (NextFrame, PreviousFrame stop where the movie ends). With --loop
// the edge frame goes to the other end instead:
//   push target, 4; GetProperty; push edge; Equals; If wrap; step; Jump done;
//   wrap: GotoFrame other end; done:
// Returns the last action; *jump is the Jump to "done" (or null), which the
// caller fixes to the action it appends next.
Action* StepActions(Action* a, const char* target, bool next, int frames, Action** jump) {
    *jump = nullptr;
    if (!settings.loop) return next ? action_NextFrame(a) : action_PreviousFrame(a);
    a = action_PushString(a, target);
    a = action_PushFloat(a, kCurrentFrame);
    a = action_GetProperty(a);
    a = action_PushFloat(a, next ? float(frames) : 1.0f);
    a = action_Equals(a);
    Action* branch = a = action_If(a, 0);
    a = next ? action_NextFrame(a) : action_PreviousFrame(a);
    *jump = a = action_Jump(a, 0);
    Action* wrap = a = action_GotoFrame(a, next ? 0 : uint16_t(frames - 1));
    action_fixjump(branch, wrap);
    return a;
}

// What a button does: one step, then the end.
Action* ButtonActions(bool next, int frames) {
    Action* jump = nullptr;
    Action* done = action_End(StepActions(nullptr, "", next, frames, &jump));
    if (jump) action_fixjump(jump, done);
    return done;
}

// The ticker's sprite, unfolded after `before`'s predecessor: three frames
// whose actions are
//   1: t = getTimer()
//   2: if (!(getTimer() - t < ms)) { t = getTimer(); step the main timeline }
//   3: gotoAndPlay(2)
// so the clock is read every second tick of the movie's frame rate.
void AddTicker(Movie* movie, Tag* before, uint16_t id, int frames) {
    Tag* sprite = swf_InsertTagBefore(movie, before, ST_DEFINESPRITE);
    SetU16(sprite, id);
    SetU16(sprite, 3);
    auto frame = [&](Action* actions) {
        swf_ActionWriteTag(swf_InsertTagBefore(movie, before, ST_DOACTION), actions);
        swf_ActionFree(actions);
        swf_InsertTagBefore(movie, before, ST_SHOWFRAME);
    };
    Action* a = action_PushString(nullptr, "t");
    frame(action_End(action_SetVariable(action_GetTime(a))));

    a = action_GetTime(nullptr);
    a = action_PushString(a, "t");
    a = action_GetVariable(a);
    a = action_Subtract(a);
    a = action_PushFloat(a, float(settings.autoplay * 1000));
    a = action_Less(a);
    Action* wait = a = action_If(a, 0);
    a = action_PushString(a, "t");
    a = action_SetVariable(action_GetTime(a));
    a = action_SetTarget(a, "/");
    Action* jump = nullptr;
    a = StepActions(a, "/", true, frames, &jump);
    Action* back = a = action_SetTarget(a, "");
    Action* done = action_End(a);
    if (jump) action_fixjump(jump, back);
    action_fixjump(wait, done);
    frame(done);

    frame(action_End(action_Play(action_GotoFrame(nullptr, 1))));
    swf_InsertTagBefore(movie, before, ST_END);
    swf_FoldSprite(sprite);
}

struct ButtonIds {
    uint16_t button, up, over, down, arrow;
};

// The handlers in a script file: on (...) ones, or onClipEvent (...) ones
// when clip is set; ends the program for one that cannot be read or
// compiled.
std::pair<ScriptHandler*, int> CompileHandlers(const char* file, bool clip) {
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) Fail("cannot read the script %s\n", file);
    std::stringstream text;
    text << in.rdbuf();
    char message[256];
    ScriptHandler* handlers = nullptr;
    int count = 0;
    if (swf_ActionCompileHandlers(text.str().c_str(), settings.scriptLevel, clip, &handlers, &count, message,
                                  sizeof message) != SWF_OK) {
        fprintf(stderr, "clickreel: %s: %s\n", file, message);
        exit(1);
    }
    return {handlers, count};
}

// The on (...) handlers of the --button-script files of one button, in
// command-line order.
std::vector<std::pair<ScriptHandler*, int>> ButtonHandlers(bool next) {
    std::vector<std::pair<ScriptHandler*, int>> all;
    for (const Settings::ButtonScript& script : settings.buttonScripts) {
        if (script.next == next) all.push_back(CompileHandlers(script.file, false));
    }
    return all;
}

// A DEFINEBUTTON2: the face in its three looks (the plain one is also the
// area that takes the clicks), the arrow on top in every look, and one
// condition: released over the button, or the arrow key of its direction.
void AddButton(Movie* movie, Tag* before, const ButtonIds& ids, bool next, int frames) {
    const Matrix identity{0x10000, 0, 0, 0, 0x10000, 0};
    Tag* t = swf_InsertTagBefore(movie, before, ST_DEFINEBUTTON2);
    SetU16(t, ids.button);
    swf_WriteButtonHeader(t, 0);
    swf_WriteButtonRecord(t, kUp | kHit, ids.up, 1, &identity, nullptr);
    swf_WriteButtonRecord(t, kOver, ids.over, 1, &identity, nullptr);
    swf_WriteButtonRecord(t, kDown, ids.down, 1, &identity, nullptr);
    swf_WriteButtonRecord(t, kUp | kOver | kDown, ids.arrow, 2, &identity, nullptr);
    SetU8(t, 0);
    swf_BeginButtonCondition(t, kRelease | KeyPress(next ? 2 : 1));
    Action* actions = ButtonActions(next, frames);
    swf_ActionWriteTag(t, actions);
    swf_ActionFree(actions);
    // The handlers of --button-script, after the button's own condition.
    int conditions = 1;
    for (const auto& [handlers, count] : ButtonHandlers(next)) {
        for (int i = 0; i < count; i++, conditions++) {
            swf_BeginButtonCondition(t, uint16_t(handlers[i].events));
            swf_ActionWriteTag(t, handlers[i].actions);
        }
        swf_ScriptHandlersFree(handlers, count);
    }
    swf_PatchButtonOffsets(t, conditions);
}

void AddStop(Movie* movie, Tag* before) {
    Tag* t = swf_InsertTagBefore(movie, before, ST_DOACTION);
    Action* a = action_End(action_Stop(nullptr));
    swf_ActionWriteTag(t, a);
    swf_ActionFree(a);
}

// -s FRAME:FILE, the frame counted from 1.
bool ParseScript(const char* text, Settings::Script* out) {
    if (!text) return false;
    char* end = nullptr;
    errno = 0;
    long frame = strtol(text, &end, 10);
    if (errno || end == text || *end != ':' || !end[1] || frame < 1 || frame > 65535) return false;
    *out = Settings::Script{frame, end + 1};
    return true;
}

// Each class a script uses, once, as the players of ActionScript 2 expect
// it: an empty sprite exported as __Packages.a.b.C whose DOINITACTION
// defines the class, in the first frame before its actions, in the order
// the compiler gave (a class after what it extends).
void AttachClasses(Movie* movie, const Survey& survey, const std::vector<const ScriptClass*>& classes) {
    if (classes.empty()) return;
    std::vector<uint16_t> ids = FreeIds(survey, 7 + classes.size());
    if (ids.size() < 7 + classes.size()) Fail("%s leaves too few character ids free for the classes\n", "the movie");
    Tag* before = movie->firstTag;
    while (before->id != ST_SHOWFRAME && before->id != ST_DOACTION) before = before->next;
    for (size_t i = 0; i < classes.size(); i++) {
        uint16_t id = ids[7 + i];
        Tag* sprite = swf_InsertTagBefore(movie, before, ST_DEFINESPRITE);
        SetU16(sprite, id);
        SetU16(sprite, 1);
        const uint8_t frame[] = {0x40, 0x00, 0x00, 0x00};  // SHOWFRAME, END
        SetBlock(sprite, frame, sizeof frame);
        Tag* exported = swf_InsertTagBefore(movie, before, ST_EXPORTASSETS);
        SetU16(exported, 1);
        SetU16(exported, id);
        std::string name = std::string("__Packages.") + classes[i]->name;
        SetBlock(exported, reinterpret_cast<const uint8_t*>(name.c_str()), int(name.size() + 1));
        Tag* init = swf_InsertTagBefore(movie, before, ST_DOINITACTION);
        SetU16(init, id);
        swf_ActionWriteTag(init, classes[i]->actions);
    }
}

// Each script compiled into a DOACTION after the frame's own actions (the
// Stop), so that what the script does to the playhead has the last word;
// the classes the scripts use before them. Ends the program for a script
// that cannot be read or compiled.
void AttachScripts(Movie* movie, const Survey& survey) {
    for (const Settings::Script& script : settings.scripts) {
        if (script.frame > survey.frames) {
            fprintf(stderr, "clickreel: %s is for frame %ld; the movie has %d\n", script.file, script.frame, survey.frames);
            exit(1);
        }
    }
    std::vector<const ScriptClass*> classes;
    std::vector<std::pair<ScriptClass*, int>> held;  // as the compiler gave them, freed at the end
    std::vector<std::pair<long, Action*>> compiled;
    for (const Settings::Script& script : settings.scripts) {
        std::ifstream in(script.file, std::ios::binary);
        if (!in.is_open()) Fail("cannot read the script %s\n", script.file);
        std::stringstream text;
        text << in.rdbuf();
        char message[256];
        std::string folder = script.file;
        size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? "." : folder.substr(0, slash + (slash == 0));
        ScriptClass* used = nullptr;
        int count = 0;
        Action* actions = swf_ActionCompileInFolder(text.str().c_str(), settings.scriptLevel, folder.c_str(),
                                                    settings.classPath.data(), int(settings.classPath.size()), &used,
                                                    &count, message, sizeof message);
        if (*message) {
            fprintf(stderr, "clickreel: %s: %s\n", script.file, message);
            exit(1);
        }
        if (!actions && count == 0) Fail("%s holds no actions\n", script.file);
        held.emplace_back(used, count);
        for (int i = 0; i < count; i++) {
            bool known = false;
            for (const ScriptClass* c : classes) known |= !strcmp(c->name, used[i].name);
            if (!known) classes.push_back(&used[i]);
        }
        if (actions) compiled.emplace_back(script.frame, actions);
    }
    AttachClasses(movie, survey, classes);
    for (const auto& [array, count] : held) swf_ScriptClassesFree(array, count);
    for (const auto& [at, actions] : compiled) {
        Tag* showFrame = movie->firstTag;
        for (long frame = 0; showFrame; showFrame = showFrame->next) {
            if (showFrame->id == ST_SHOWFRAME && ++frame == at) break;
        }
        swf_ActionWriteTag(swf_InsertTagBefore(movie, showFrame, ST_DOACTION), actions);
        swf_ActionFree(actions);
    }
}

void AppendLittleEndian(std::vector<uint8_t>* out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out->push_back(uint8_t(v >> 8 * i));
}

// Gives a placement the clip action records of the handlers, after those it
// has. The clip actions are
//   reserved U16 0, all events, records (events, U32 size, actions), 0
// where the events and the closing 0 take 16 bits before version 6 and 32
// from it. False for a damaged placement or clip actions that end wrongly.
bool AddClipActions(Tag* t, const ScriptHandler* handlers, int count, int width) {
    const int found = swf_FindClipActions(t);
    if (found < 0) return false;
    const uint32_t fieldsEnd = uint32_t(found);
    std::vector<uint8_t> body(t->data, t->data + fieldsEnd);
    body[0] |= kClipActions;
    uint32_t all = 0;
    std::vector<uint8_t> records;
    if (t->data[0] & kClipActions) {
        const uint32_t head = 2 + width;
        if (t->length < fieldsEnd + head + width) return false;
        const uint8_t* end = t->data + t->length - width;
        if (std::any_of(end, end + width, [](uint8_t b) { return b != 0; })) return false;
        for (int i = 0; i < width; i++) all |= uint32_t(t->data[fieldsEnd + 2 + i]) << 8 * i;
        records.assign(static_cast<const uint8_t*>(t->data) + fieldsEnd + head, end);
    }
    Tag scratch{};
    for (int i = 0; i < count; i++) {
        all |= handlers[i].events;
        swf_ResetTag(&scratch, ST_DOACTION);
        swf_ActionWriteTag(&scratch, handlers[i].actions);
        AppendLittleEndian(&records, handlers[i].events, width);
        AppendLittleEndian(&records, scratch.length, 4);
        records.insert(records.end(), scratch.data, scratch.data + scratch.length);
    }
    swf_ClearTag(&scratch);
    AppendLittleEndian(&body, 0, 2);
    AppendLittleEndian(&body, all, width);
    body.insert(body.end(), records.begin(), records.end());
    AppendLittleEndian(&body, 0, width);
    swf_ResetTag(t, ST_PLACEOBJECT2);
    SetBlock(t, body.data(), int(body.size()));
    return true;
}

// The onClipEvent (...) handlers of each --clip-script file, on every
// placement of a sprite on the main timeline by the name or at the depth it
// names (each such placement makes the instance anew). Ends the program for
// a script that cannot be read or compiled, one that names no placed sprite,
// and events the movie's version cannot hold.
void AttachClipScripts(Movie* movie) {
    if (settings.clipScripts.empty()) return;
    std::vector<uint8_t> sprites(SWF_ID_COUNT, 0);
    for (Tag* t = movie->firstTag; t; t = t->next) {
        if (t->id == ST_DEFINESPRITE && t->length >= 2) sprites[swf_ReadDefinedId(t)] = 1;
    }
    const int width = movie->fileVersion < 6 ? 2 : 4;
    for (const Settings::ClipScript& script : settings.clipScripts) {
        auto [handlers, count] = CompileHandlers(script.file, true);
        if (count == 0) Fail("%s holds no onClipEvent (...) handlers\n", script.file);
        for (int i = 0; i < count; i++) {
            if (width == 2 && handlers[i].events > 0xFFFF) {
                fprintf(stderr, "clickreel: %s: onClipEvent (construct) needs a movie of version 6 or later (-S 6)\n",
                        script.file);
                exit(1);
            }
        }
        int placed = 0;
        for (Tag* t = movie->firstTag; t; t = t->next) {
            if (t->id != ST_PLACEOBJECT2 || !sprites[swf_ReadPlacedId(t)]) continue;
            const char* name = swf_FindPlacementName(t);
            bool byName = !script.name.empty();
            if (byName ? !name || script.name != name : swf_ReadDepth(t) != script.depth) continue;
            if (!AddClipActions(t, handlers, count, width)) {
                fprintf(stderr, "clickreel: %s: the placement of the sprite at depth %d is damaged\n",
                        ReelInputShownName(settings.input), swf_ReadDepth(t));
                exit(1);
            }
            placed++;
        }
        swf_ScriptHandlersFree(handlers, count);
        if (placed) continue;
        if (!script.name.empty())
            fprintf(stderr, "clickreel: %s: no sprite is placed as %s\n", script.file, script.name.c_str());
        else fprintf(stderr, "clickreel: %s: no sprite is placed at depth %u\n", script.file, script.depth);
        exit(1);
    }
}

// The version the output takes: the input's, raised to what the buttons
// and the scripts need.
uint8_t OutputVersion(uint8_t version) {
    version = std::max(version, kMinVersion);
    // A level-N script needs a player of version N at least.
    bool scripted = !settings.scripts.empty() || !settings.buttonScripts.empty() || !settings.clipScripts.empty();
    if (scripted) version = std::max(version, uint8_t(settings.scriptLevel));
    if (!settings.clipScripts.empty()) version = std::max(version, kMinClipVersion);
    return version;
}

// A movie raised from version 5 or below to 6 or above reads its clip
// actions' event flags 32 bits wide: the placements that have them (the
// sprites' own too, on the unfolded list) get them widened, records and
// actions kept. Clip actions that do not end as they should are left as
// they are.
void WidenClipActions(Movie* movie) {
    for (Tag* t = movie->firstTag; t; t = t->next) {
        const int start = t->id == ST_PLACEOBJECT2 && t->length && (t->data[0] & kClipActions) ? swf_FindClipActions(t) : -1;
        if (start < 0) continue;
        auto read = [t](uint32_t pos, uint32_t n) {
            uint32_t v = 0;
            for (uint32_t i = 0; i < n; i++) v |= uint32_t(t->data[pos + i]) << 8 * i;
            return v;
        };
        std::vector<uint8_t> body(t->data, t->data + start);
        uint32_t pos = uint32_t(start) + 2;  // the reserved U16
        if (pos + 2 > t->length) continue;
        AppendLittleEndian(&body, 0, 2);
        AppendLittleEndian(&body, read(pos, 2), 4);
        pos += 2;
        bool closed = false;
        while (pos + 2 <= t->length) {
            const uint32_t events = read(pos, 2);
            if (!events) {
                closed = pos + 2 == t->length;
                break;
            }
            if (pos + 6 > t->length || read(pos + 2, 4) > t->length - pos - 6) break;
            const uint32_t end = pos + 6 + read(pos + 2, 4);
            AppendLittleEndian(&body, events, 4);
            body.insert(body.end(), t->data + pos + 2, t->data + end);
            pos = end;
        }
        if (!closed) continue;
        AppendLittleEndian(&body, 0, 4);
        swf_ResetTag(t, ST_PLACEOBJECT2);
        SetBlock(t, body.data(), int(body.size()));
    }
}

void DeleteTag(Movie* movie, Tag* t) {
    if (movie->firstTag == t) movie->firstTag = t->next;
    swf_DeleteTag(t);
}

bool IsLoneStop(const Tag* t) { return t->id == ST_DOACTION && t->length == 2 && t->data[0] == 0x07 && !t->data[1]; }

// Takes out what an earlier run of clickreel added, known by the names of
// its placements: the placements, the buttons, the shapes they are drawn
// with, the autoplay sprite, and the Stop it put in every frame. Of the lone
// Stops a frame holds, the last is taken, which is the earlier run's or one
// just like it. Scripts it attached stay, and so does a frame rate that its
// autoplay raised.
void RemoveEarlierButtons(Movie* movie) {
    std::vector<uint8_t> ours(SWF_ID_COUNT, 0);
    std::vector<Tag*> placements;
    for (Tag* t = movie->firstTag; t; t = t->next) {
        const char* name = t->id == ST_PLACEOBJECT2 ? swf_FindPlacementName(t) : nullptr;
        if (!name || (strcmp(name, kBackName) && strcmp(name, kNextName) && strcmp(name, kTickerName))) continue;
        placements.push_back(t);
        ours[swf_ReadPlacedId(t)] = 1;
    }
    if (placements.empty()) return;
    for (Tag* t : placements) DeleteTag(movie, t);
    for (Tag* t = movie->firstTag; t; t = t->next) {
        if (t->id == ST_DEFINEBUTTON2 && t->length >= 2 && ours[swf_ReadDefinedId(t)])
            swf_WalkIdReferences(t, 0, MarkReference, &ours);
    }
    Tag* lastStop = nullptr;
    for (Tag* t = movie->firstTag; t;) {
        Tag* next = t->next;
        if (t->length >= 2 && swf_TagDefinesCharacter(t) && ours[swf_ReadDefinedId(t)]) DeleteTag(movie, t);
        else if (IsLoneStop(t)) lastStop = t;
        else if (t->id == ST_SHOWFRAME) {
            if (lastStop) DeleteTag(movie, lastStop);
            lastStop = nullptr;
        }
        t = next;
    }
}

// Adds the buttons and the actions; the message format (naming the input)
// of a movie that cannot take them, which is then left unchanged.
const char* MakeInteractive(Movie* movie) {
    Survey survey = SurveyMovie(movie);
    if (survey.actionScript3) return "%s runs ActionScript 3, which ignores the actions clickreel adds\n";
    if (survey.frames == 0) return "%s has no frames\n";
    // The message is a format of the caller's: the limit stands in it as text.
    static_assert(SWF_MAX_DEPTH == 65535);
    if (survey.topDepth + 2 > SWF_MAX_DEPTH) return "%s uses depths up to 65535: no room above them for the buttons\n";
    const bool autoplay = settings.autoplay > 0;
    if (autoplay && survey.topDepth + 3 > SWF_MAX_DEPTH)
        return "%s uses depth 65533: no room above it for the buttons and the autoplay sprite\n";
    std::vector<uint16_t> ids = FreeIds(survey, 8);
    if (ids.size() < 7) return "%s leaves fewer than 7 character ids free for the buttons\n";
    if (autoplay && ids.size() < 8) return "%s leaves fewer than 8 character ids free for the buttons and autoplay\n";
    const ButtonIds back{ids[5], ids[0], ids[1], ids[2], ids[3]};
    const ButtonIds next{ids[6], ids[0], ids[1], ids[2], ids[4]};
    Layout layout = PlaceButtons(movie->movieSize, settings.corner);

    Tag* first = nullptr;
    for (Tag* t = movie->firstTag; t && !first; t = t->next) {
        if (t->id == ST_SHOWFRAME) first = t;
    }
    const Rgba& c = settings.colour;
    // Light faces get a dark arrow, dark ones a white arrow.
    bool light = c.r * 299 + c.g * 587 + c.b * 114 > 160 * 1000;
    Rgba arrow = light ? Rgba{0xFF, 0x20, 0x20, 0x20} : Rgba{0xFF, 0xFF, 0xFF, 0xFF};
    AddFace(movie, first, back.up, c, layout.side);
    AddFace(movie, first, back.over, Mix(c, 255, 35), layout.side);
    AddFace(movie, first, back.down, Mix(c, 0, 35), layout.side);
    AddArrow(movie, first, back.arrow, arrow, layout.side, false);
    AddArrow(movie, first, next.arrow, arrow, layout.side, true);
    AddButton(movie, first, back, false, survey.frames);
    AddButton(movie, first, next, true, survey.frames);
    // Placed once in the first frame: nothing in the movie uses these depths,
    // so they stay on stage in every frame, also after a jump back.
    const uint16_t depths[2] = {uint16_t(survey.topDepth + 1), uint16_t(survey.topDepth + 2)};
    const ButtonIds* buttons[2] = {&back, &next};
    const Point at[2] = {layout.back, layout.next};
    for (int i = 0; i < 2; i++) {
        Matrix m{0x10000, 0, at[i].x, 0, 0x10000, at[i].y};
        swf_PlaceCharacter(swf_InsertTagBefore(movie, first, ST_PLACEOBJECT2), buttons[i]->button, depths[i], &m,
                           nullptr, i == 0 ? kBackName : kNextName);
    }
    if (autoplay) {
        AddTicker(movie, first, ids[7], survey.frames);
        swf_PlaceCharacter(swf_InsertTagBefore(movie, first, ST_PLACEOBJECT2), ids[7], uint16_t(survey.topDepth + 3),
                           nullptr, nullptr, kTickerName);
        if (movie->frameRate < kAutoplayTicks) movie->frameRate = kAutoplayTicks;
    }

    // Every frame stops; with autoplay the ticker steps on.
    for (Tag* t = movie->firstTag; t; t = t->next) {
        if (t->id == ST_SHOWFRAME) AddStop(movie, t);
    }
    AttachScripts(movie, survey);
    movie->fileVersion = OutputVersion(movie->fileVersion);
    // Last: the width of the clip actions' event flags follows the version.
    AttachClipScripts(movie);
    return nullptr;
}

}  // namespace

namespace {

void TakeOutput(const char* value) {
    if (!value) Fail("%s needs a file name\n", "-o");
    settings.outputName = value;
}
void TakeCorner(const char* value) {
    if (!ParseCorner(value, &settings.corner))
        Fail("-p needs bottom-right, bottom-left, top-right or top-left, not %s\n", value ? value : "nothing");
}
void TakeColour(const char* value) {
    if (!ParseColour(value, &settings.colour)) Fail("-c needs a colour RRGGBB, not %s\n", value ? value : "nothing");
}
void TakeAutoplay(const char* value) {
    if (!ParseSeconds(value, &settings.autoplay))
        Fail("-a needs seconds per frame, 0.01 to 256, not %s\n", value ? value : "nothing");
}
void TakeScript(const char* value) {
    Settings::Script script{};
    if (!ParseScript(value, &script)) Fail("-s needs FRAME:FILE (frame 1 to 65535), not %s\n", value ? value : "nothing");
    settings.scripts.push_back(script);
}
void TakeButtonScript(const char* value) {
    const char* colon = value ? strchr(value, ':') : nullptr;
    bool next = colon && colon - value == 4 && !strncmp(value, "next", 4);
    bool back = colon && colon - value == 4 && !strncmp(value, "back", 4);
    if ((!next && !back) || !colon[1]) Fail("-B needs back:FILE or next:FILE, not %s\n", value ? value : "nothing");
    settings.buttonScripts.push_back({next, colon + 1});
}
// -C NAME:FILE or DEPTH:FILE: a placement by its instance name, or at a
// depth when the part before the colon is a number.
void TakeClipScript(const char* value) {
    const char* colon = value ? strchr(value, ':') : nullptr;
    if (!colon || colon == value || !colon[1]) Fail("-C needs NAME:FILE or DEPTH:FILE, not %s\n", value ? value : "nothing");
    Settings::ClipScript script{std::string(value, colon), 0, colon + 1};
    if (script.name.find_first_not_of("0123456789") == std::string::npos) {
        unsigned long depth = script.name.size() <= 5 ? strtoul(script.name.c_str(), nullptr, 10) : 0;
        if (depth < 1 || depth > SWF_MAX_DEPTH) Fail("-C needs a depth of 1 to 65535, not %s\n", value);
        script.depth = uint16_t(depth);
        script.name.clear();
    }
    settings.clipScripts.push_back(std::move(script));
}
void TakeClassPath(const char* value) {
    if (!value || !*value) Fail("-I needs a folder, not %s\n", value ? "an empty name" : "nothing");
    settings.classPath.push_back(value);
}
void TakeScriptLevel(const char* value) {
    if (!value || value[0] < '4' || value[0] > '7' || value[1]) Fail("-S needs 4, 5, 6 or 7, not %s\n", value ? value : "nothing");
    settings.scriptLevel = value[0] - '0';
}

const OptionRow kRows[] = {
    {'o', {"output"}, "<filename>", true, "Write the interactive movie to <filename>", TakeOutput},
    {'p', {"corner"}, "<corner>", true, "Where the buttons stand: bottom-right (default),\nbottom-left, top-right or top-left",
     TakeCorner},
    {'c', {"colour", "color"}, "<RRGGBB>", true, "Colour of the buttons (default 3366CC)", TakeColour},
    FlagOption('l', "loop", "Next on the last frame goes to the first, Back on the first to the last", &settings.loop),
    {'a', {"autoplay"}, "<seconds>", true, "Advance by itself every <seconds> (0.01 to 256)", TakeAutoplay},
    {'s', {"script"}, "<frame>:<file>", true, "Compile the script in <file> into frame <frame> (repeatable)", TakeScript},
    {'S', {"script-level"}, "<4..7>", true, "Language level of the scripts (default 5)", TakeScriptLevel},
    {'B', {"button-script"}, "<back|next>:<file>", true, "Compile the on (...) handlers in <file> into the Back\nor the Next button (repeatable)", TakeButtonScript},
    {'C', {"clip-script"}, "<name|depth>:<file>", true, "Compile the onClipEvent (...) handlers in <file> into\nthe sprite placed as <name> or at <depth> (repeatable)", TakeClipScript},
    {'I', {"class-path"}, "<dir>", true, "Look for the scripts' classes in <dir> too, after\nthe script's folder (repeatable)", TakeClassPath},
    ReelKeepGoingRow(),
    ReelMaxMovieBytesRow(),
    ReelMaxTagsRow(),
    VersionOption(),
    VerboseOption(&settings.verbose),
    QuietOption(&settings.verbose, "Quiet, the same as -v 0 (no notes or warnings)"),
};

const OptionTable kTable = OptionTableOf("clickreel", "Usage: %s [-options [value]] show.swf -o interactive.swf\n", kRows);

}  // namespace

int HandleFile(const char* word, const char*) {
    if (settings.input) Fail("only one movie at a time (%s)\n", word);
    settings.input = word;
    return 0;
}

int main(int argc, char** argv) {
    ReelCheckStandardOutputAtExit("clickreel");
    ProcessOptions(kTable, argc, argv);
    if (!settings.input) Fail("%s", "no movie given\n");
    ReelRefuseInputAsOutput(settings.outputName, {settings.input});
    Movie movie;
    ReelLoadMovie("clickreel", settings.input, &movie);
    if (movie.fileVersion < 6 && OutputVersion(movie.fileVersion) >= 6) WidenClipActions(&movie);
    // The reader unfolds sprites; folded again, every tag left in the list
    // belongs to the main timeline.
    swf_FoldAll(&movie);
    RemoveEarlierButtons(&movie);
    if (const char* refusal = MakeInteractive(&movie)) {
        swf_FreeTags(&movie);
        Fail(refusal, ReelInputShownName(settings.input));
    }
    // The output record selects compression by version: above 5 compressed.
    bool compressed = movie.compressed != 0 && movie.fileVersion > 5;
    ReelOutput output{settings.outputName, compressed ? movie.fileVersion : 0, false, O_WRONLY, 0644};
    // An LZMA-compressed movie stays so.
    output.lzma = movie.compressed == SWF_FILE_LZMA;
    int status = ReelWriteMovie(&movie, output) == 0 ? 0 : 1;
    swf_FreeTags(&movie);
    return status;
}
