// The script compiler's entry: script text at language level 4 to 7 to an
// action list closed by an End.
//
// Level 4 is what version-4 players run: string-valued variables, the
// untyped arithmetic and comparison actions, no functions or objects. Level 5
// adds functions, objects, arrays and the typed actions of version-5
// players. Level 6 adds StrictEquals, InstanceOf and Enumerate2; level 7
// exceptions, DefineFunction2 with registers, a constant pool and
// ActionScript 2's classes. Nothing newer than the level's players know is
// ever generated; the constructs that would need it are refused with a
// message.
//
// The first error ends a compile. Its message is "line N: reason"; lines
// count from 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tagwright/modules/action.h>

namespace script {

// Bounds that keep a hostile script from exhausting the stack: the parser
// refuses nesting deeper than kMaxNesting (brackets, blocks, operators), and
// no syntax tree grows taller than kMaxHeight (long operator chains, else-if
// ladders), so the code generator's recursion stays as shallow.
constexpr int kMaxNesting = 200;
constexpr int kMaxHeight = 1000;

// The list (freed with swf_ActionFree) on success, none for a script
// without actions; none and the message in `error` on failure.
Action* Compile(const char* text, int level, std::string* error);

// One handler of a button's or a placed sprite's script: the events (the
// condition flags of DEFINEBUTTON2, the event flags of PLACEOBJECT2's clip
// actions) and the list that runs on them.
struct Handler {
    uint32_t events;
    Action* actions;
};

// Compiles a script of on (...) handlers (onClipEvent (...) ones when
// `clip`) into `handlers`, in the script's order; false and the message on
// failure, with no handlers.
bool CompileHandlers(const char* text, int level, bool clip, std::vector<Handler>* handlers, std::string* error);

// A class a script uses and the actions that define it.
struct Unit {
    std::string name;
    Action* actions;
};

// As Compile, for a script with a folder: #include reads from it, and the
// ActionScript 2 classes the script names (a.b.C, or C after import a.b.C
// or import a.b.*) are read from a/b/C.as in the folder, then in each of
// `classPath`, compiled once each into `classes` in dependency order (a
// class after what it extends and implements). Their messages name the
// class file: "a/b/C.as: line N: reason". On failure `classes` holds none.
Action* CompileWithClasses(const char* text, int level, const std::string& folder,
                           const std::vector<std::string>& classPath, std::vector<Unit>* classes, std::string* error);

}  // namespace script
