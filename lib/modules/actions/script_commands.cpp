// The code generator's built-in commands (statements such as gotoAndStop,
// getURL, setProperty) and functions (random, substring, getProperty, ...),
// compiled to their own actions rather than to calls.
#include <cctype>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>

#include "script_error.h"
#include "script_gen.h"

namespace script {

namespace {

// Compiles calls to built-in names straight into player actions. Command handles a call used as a
// statement and leaves nothing on the stack; Builtin handles a call used as a value and leaves
// one. Both return false, having emitted nothing, when the name is not theirs, so the caller can
// try something else. Plain calls go through tables read by Simple, and the rest have branches of
// their own that push operands in the order the action expects. In a call node kids[0] is the
// callee and the arguments follow it.
struct Property {
    std::string_view name;
    int index;
};
// The names must stay in lower case: PropertyNamed lowers only the name it is asked for, so an
// entry with a capital would never match.
constexpr Property kProperties[] = {
    {"_x", 0}, {"_y", 1}, {"_xscale", 2}, {"_yscale", 3}, {"_currentframe", 4}, {"_totalframes", 5},
    {"_alpha", 6}, {"_visible", 7}, {"_width", 8}, {"_height", 9}, {"_rotation", 10}, {"_target", 11},
    {"_framesloaded", 12}, {"_name", 13}, {"_droptarget", 14}, {"_url", 15}, {"_highquality", 16},
    {"_focusrect", 17}, {"_soundbuftime", 18}, {"_quality", 19}, {"_xmouse", 20}, {"_ymouse", 21},
};

}  // namespace

// Lets Call tell a command used as a value from an unknown function. The list must hold the same
// names that Command handles, or the error for a misplaced command will be the wrong one.
bool Gen::IsCommand(const std::string& name) {
    static const char* const kCommands[] = {
        "play", "stop", "nextFrame", "prevFrame", "gotoAndPlay", "gotoAndStop", "getURL", "loadMovie",
        "loadMovieNum", "unloadMovie", "unloadMovieNum", "loadVariables", "loadVariablesNum", "trace",
        "setProperty", "stopAllSounds", "toggleHighQuality", "startDrag", "stopDrag", "duplicateMovieClip",
        "removeMovieClip", "call", "set", "fscommand",
    };
    for (const char* c : kCommands) {
        if (name == c) return true;
    }
    return false;
}

void Gen::Arity(const Node& n, size_t least, size_t most) {
    // The callee is one of the kids, so a call with two arguments has three.
    size_t got = n.kids.size() - 1;
    if (got >= least && got <= most) return;
    const std::string& name = n.kids[0]->text;
    std::string want = least == most ? std::to_string(least) : std::to_string(least) + " to " + std::to_string(most);
    Fail(n.line, name + "() takes " + want + (most == 1 && least == 1 ? " argument" : " arguments") + ", not " +
                     std::to_string(got));
}

uint16_t Gen::FrameIndex(const Node& frame) {
    double f = frame.number;
    // The truncation test also stops NaN, which equals nothing, and the upper bound stops
    // infinity.
    if (f != std::trunc(f) || f < 1 || f > 65536) Fail(frame.line, "a frame number 1 to 65536 expected, not " + NumberText(f));
    // Scripts count frames from 1 and the action from 0: frame 1 gives 0, and 65536 gives 65535,
    // the largest value that fits.
    return uint16_t(f - 1);
}

// Property names are not case-sensitive (_X is _x), as in the players
// that look them up.
int Gen::PropertyNamed(const std::string& name) {
    for (const Property& prop : kProperties) {
        // Equal lengths are needed before the loop below may index both strings with one counter.
        if (prop.name.size() != name.size()) continue;
        bool same = true;
        // The cast matters because tolower is undefined for a negative char, which a byte above
        // 127 can be.
        for (size_t i = 0; i < name.size() && same; i++) same = prop.name[i] == std::tolower(static_cast<unsigned char>(name[i]));
        if (same) return prop.index;
    }
    // Not 0, which is the index of _x; callers test for a negative result.
    return -1;
}

// Pushes a property's index: a name such as _x, or a number.
void Gen::PropertyIndex(const Node& p) {
    // A bare identifier is taken only as a property name, never as a variable holding an index; an
    // unknown one is an error.
    if (p.kind == N::Ident) {
        int index = PropertyNamed(p.text);
        if (index < 0) Fail(p.line, "no property named " + p.text);
        PushNumber(index, p.line);
        return;
    }
    if (p.kind == N::Num) {
        PushNumber(p.number, p.line);
        return;
    }
    if (p.kind == N::Str) Fail(p.line, "a property name such as _x expected, not a string");
    // Other expressions are left to give the index at run time.
    Expr(p);
}

// Pushes the two leading operands of GetProperty or SetProperty for a property written as a bare
// name. Nothing is pushed on false, so the caller can push a variable name instead.
bool Gen::PropertyRef(const Node& name) {
    int index = name.kind == N::Ident ? PropertyNamed(name.text) : -1;
    if (index < 0) return false;
    PushString("", name.line);
    PushNumber(index, name.line);
    return true;
}

// 0 without a method, 1 for "GET", 2 for "POST".
uint8_t Gen::Method(const Node& n, size_t i) {
    // Argument i is kids[i + 1], so with i = 2 a call of two arguments has three kids and no
    // method.
    if (n.kids.size() <= i + 1) return 0;
    const Node& m = Arg(n, i);
    // The method becomes a number inside the action, so it has to be a literal known now. Mixed
    // case such as "Get" is refused.
    if (m.kind == N::Str && (m.text == "GET" || m.text == "get")) return 1;
    if (m.kind == N::Str && (m.text == "POST" || m.text == "post")) return 2;
    Fail(m.line, "the method must be \"GET\" or \"POST\"");
}

void Gen::Goto(const Node& n, bool play) {
    // Two arguments would be a scene and a frame. This comes before Arity to give the clearer
    // message.
    if (n.kids.size() == 3) Fail(n.line, "scenes are not supported: give only the frame");
    Arity(n, 1, 1);
    const Node& f = Arg(n, 0);
    if (f.kind == N::Num) {
        // GotoFrame and GotoLabel only move the playhead, so gotoAndPlay needs a Play after them;
        // GotoFrame2 below carries that choice as its own flag.
        Put(action_GotoFrame(last_, FrameIndex(f)));
        if (play) Op(action_Play);
    } else if (f.kind == N::Str) {
        CheckText(f.text, 0xFFFE, n.line);
        Put(action_GotoLabel(last_, f.text.c_str()));
        if (play) Op(action_Play);
    } else {
        Expr(f);
        Put(action_GotoFrame2(last_, play ? 1 : 0));
    }
}

// GetUrl2 with the URL and target (or level) pushed.
void Gen::Load(const Node& n, bool level, uint8_t flags, bool unload) {
    // Unloading is a load of an empty URL, so its single argument is the target, which for a load
    // is the second.
    if (unload) {
        Arity(n, 1, 1);
        PushString("", n.line);
    } else {
        Arity(n, 2, 3);
        Expr(Arg(n, 0));
    }
    const Node& where = Arg(n, unload ? 0 : 1);
    // A literal level is joined now: 5 gives "_level5". A computed one is joined by the script as
    // it runs.
    if (level && where.kind == N::Num) {
        PushString("_level" + NumberText(where.number), n.line);
    } else if (level) {
        PushString("_level", n.line);
        Expr(where);
        Op(action_StringAdd);
    } else {
        Expr(where);
    }
    // The method takes the low bits and the flags the high ones: loadVariables with "POST" gives
    // 0xC0 | 2 = 0xC2.
    Put(action_GetUrl2(last_, uint8_t(flags | (unload ? 0 : Method(n, 2)))));
}

// A command: a statement of its own, leaving nothing. False when the
// name is none.
bool Gen::Command(const Node& n) {
    const std::string& name = n.kids[0]->text;
    // Each row gives the name, the exact argument count, the action and the lowest level that has
    // it.
    static const SimpleCall kSimple[] = {
        {"play", 0, action_Play, 4}, {"stop", 0, action_Stop, 4}, {"nextFrame", 0, action_NextFrame, 4},
        {"prevFrame", 0, action_PreviousFrame, 4}, {"stopAllSounds", 0, action_StopSounds, 4},
        {"toggleHighQuality", 0, action_ToggleQuality, 4}, {"stopDrag", 0, action_EndDrag, 4},
        {"trace", 1, action_Trace, 4}, {"removeMovieClip", 1, action_RemoveSprite, 4},
        {"call", 1, action_Call, 4}, {"set", 2, action_SetVariable, 4},
        {"duplicateMovieClip", 3, action_CloneSprite, 4},
    };
    if (Simple(n, kSimple, std::size(kSimple))) return true;
    if (name == "gotoAndStop" || name == "gotoAndPlay") {
        Goto(n, name == "gotoAndPlay");
    } else if (name == "getURL") {
        Arity(n, 1, 3);
        const Node& url = Arg(n, 0);
        // GetUrl holds both texts inside the action and has no place for a method, so a third
        // argument or a computed text needs GetUrl2.
        bool literal = url.kind == N::Str && (n.kids.size() < 3 || Arg(n, 1).kind == N::Str) && n.kids.size() < 4;
        if (literal) {
            std::string window = n.kids.size() >= 3 ? Arg(n, 1).text : "";
            // Both texts go into one action, so they are measured together.
            CheckText(url.text + window, kMaxString, n.line);
            Put(action_GetUrl(last_, url.text.c_str(), window.c_str()));
        } else {
            Expr(url);
            if (n.kids.size() >= 3) {
                Expr(Arg(n, 1));
            } else {
                PushString("", n.line);
            }
            Put(action_GetUrl2(last_, Method(n, 2)));
        }
    } else if (name == "fscommand") {
        Arity(n, 1, 2);
        const Node& command = Arg(n, 0);
        // The command travels as a URL and its argument as the window: fscommand("quit") gives the
        // URL "FSCommand:quit" and an empty window.
        bool literal = command.kind == N::Str && (n.kids.size() < 3 || Arg(n, 1).kind == N::Str);
        if (literal) {
            std::string args = n.kids.size() >= 3 ? Arg(n, 1).text : "";
            CheckText("FSCommand:" + command.text + args, kMaxString, n.line);
            Put(action_GetUrl(last_, ("FSCommand:" + command.text).c_str(), args.c_str()));
        } else {
            PushString("FSCommand:", n.line);
            Expr(command);
            Op(action_StringAdd);
            if (n.kids.size() >= 3) {
                Expr(Arg(n, 1));
            } else {
                PushString("", n.line);
            }
            Put(action_GetUrl2(last_, 0));
        }
    } else if (name == "loadMovie") {
        // In these calls 0x40 goes with a target rather than a level, and 0x80 with loading
        // variables rather than a movie.
        Load(n, false, 0x40, false);
    } else if (name == "loadMovieNum") {
        Load(n, true, 0x00, false);
    } else if (name == "unloadMovie") {
        Load(n, false, 0x40, true);
    } else if (name == "unloadMovieNum") {
        Load(n, true, 0x00, true);
    } else if (name == "loadVariables") {
        Load(n, false, 0xC0, false);
    } else if (name == "loadVariablesNum") {
        Load(n, true, 0x80, false);
    } else if (name == "setProperty") {
        Arity(n, 3, 3);
        Expr(Arg(n, 0));
        PropertyIndex(Arg(n, 1));
        Expr(Arg(n, 2));
        Op(action_SetProperty);
    } else if (name == "startDrag") {
        // Pushed for the action: the bounds (when given), whether they
        // are, whether the centre locks, the target.
        if (n.kids.size() != 2 && n.kids.size() != 3 && n.kids.size() != 7) {
            Fail(n.line, "startDrag() takes 1, 2 or 6 arguments, not " + std::to_string(n.kids.size() - 1));
        }
        bool bounded = n.kids.size() == 7;
        if (bounded) {
            for (size_t i = 2; i < 6; i++) Expr(Arg(n, i));
        }
        PushNumber(bounded ? 1 : 0, n.line);
        if (n.kids.size() >= 3) {
            Expr(Arg(n, 1));
        } else {
            PushNumber(0, n.line);
        }
        // The target is written first but evaluated last, after the bounds and the lock.
        Expr(Arg(n, 0));
        Op(action_StartDrag);
    } else {
        return false;
    }
    return true;
}

// A built-in function that gives a value. False when the name is none.
bool Gen::Builtin(const Node& n) {
    static const SimpleCall kBuiltins[] = {
        {"random", 1, action_RandomNumber, 4}, {"getTimer", 0, action_GetTime, 4},
        {"int", 1, action_ToInteger, 4}, {"substring", 3, action_StringExtract, 4},
        {"length", 1, action_StringLength, 4}, {"chr", 1, action_AsciiToChar, 4},
        {"ord", 1, action_CharToAscii, 4}, {"mbsubstring", 3, action_MBStringExtract, 4},
        {"mblength", 1, action_MBStringLength, 4}, {"mbchr", 1, action_MBAsciiToChar, 4},
        {"mbord", 1, action_MBCharToAscii, 4}, {"eval", 1, action_GetVariable, 4},
        {"targetPath", 1, action_TargetPath, 5},
    };
    // Kept out of the table because its second argument is a property name, which Expr would
    // compile as a read of that property.
    if (n.kids[0]->text == "getProperty") {
        Arity(n, 2, 2);
        Expr(Arg(n, 0));
        PropertyIndex(Arg(n, 1));
        Op(action_GetProperty);
        return true;
    }
    return Simple(n, kBuiltins, std::size(kBuiltins));
}

bool Gen::Simple(const Node& n, const SimpleCall* rows, size_t count) {
    const std::string& name = n.kids[0]->text;
    for (const SimpleCall* row = rows; row < rows + count; row++) {
        if (name != row->name) continue;
        // The tables hold only levels 4 and 5, so Need5 is the one check required here.
        if (row->level > level_) Need5(n, (name + "()").c_str());
        Arity(n, row->args, row->args);
        // Arguments are pushed in the order written, so a table row suits only an action that
        // takes its operands that way.
        for (size_t i = 0; i < row->args; i++) Expr(Arg(n, i));
        Op(row->make);
        return true;
    }
    return false;
}

}  // namespace script
