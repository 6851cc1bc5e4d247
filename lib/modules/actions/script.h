// The script compiler's entry: script text at language level 4 or 5 to an
// action list closed by an End.
//
// Level 4 is what version-4 players run: string-valued variables, the
// untyped arithmetic and comparison actions, no functions or objects. Level 5
// adds functions, objects, arrays and the typed actions of version-5
// players. Nothing that only version-6 players know (InstanceOf,
// StrictEquals, Enumerate2, ...) is ever generated; the constructs that would
// need it are refused with a message.
//
// The first error ends a compile. Its message is "line N: reason"; lines
// count from 1.
#pragma once

#include <string>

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

}  // namespace script
