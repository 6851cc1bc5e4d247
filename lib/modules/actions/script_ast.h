// The script's syntax tree, as the parser builds it and the code generator
// walks it. Which fields a node uses is listed with its kind.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace script {

enum class N {
    // Expressions.
    Num,      // number
    Str,      // text
    Bool,     // number 1 or 0
    Null,
    Undef,
    Ident,    // text
    This,
    Member,   // kids[0] . text
    Index,    // kids[0] [ kids[1] ]
    Call,     // kids[0] ( kids[1..] )
    New,      // new kids[0] ( kids[1..] )
    Func,     // function text? ( names ) kids[0] (a Block)
    Unary,    // text kids[0]
    Binary,   // kids[0] text kids[1] (text kids[2] ...: one operator, from the left)
    Cond,     // kids[0] ? kids[1] : kids[2]
    Assign,   // kids[0] text kids[1], text "=", "+=", ...
    Update,   // text "++" or "--", prefix when flag, kids[0]
    Array,    // [ kids ]
    Object,   // { names[i]: kids[i] }
    Seq,      // kids joined by commas
    // Statements.
    ExprStmt,       // kids[0]
    Var,            // var names[i] = kids[i] (a kid may be none)
    If,             // kids[0] kids[1] else kids[2] (may be none)
    While,          // kids[0] kids[1]
    DoWhile,        // do kids[0] while kids[1]
    For,            // kids[0..2] may be none: init (Var or ExprStmt), condition, update; kids[3] body
    ForIn,          // for (var? text in kids[0]) kids[1]; var when flag
    Block,          // kids
    Break,
    Continue,
    Return,         // kids[0] may be missing
    FuncDecl,       // function text ( names ) kids[0]
    With,           // kids[0] kids[1]
    Switch,         // kids[0], then Case nodes
    Case,           // kids[0] the test (none for default), kids[1..] the statements
    TellTarget,     // kids[0] kids[1]
    IfFrameLoaded,  // kids[0] the frame, kids[1] the statement
    Try,            // try kids[0] catch (text) kids[1] finally kids[2]; either of the last may be none
    Throw,          // kids[0]
    Handler,        // on (...) or onClipEvent (...) when flag: number the event flags, kids[0] the block
    // ActionScript 2, from level 7.
    Class,          // class text (a.b.C) extends names[0] ("" for none) implements names[1..]: kids the
                    // ClassMembers; an interface when flag (what it extends in names[1..])
    ClassMember,    // text; static when flag; number 0 var (kids[0] its value or none), 1 method,
                    // 2 getter, 3 setter (kids[0] the Func)
    Empty,
};

struct Node;
using NodePtr = std::unique_ptr<Node>;

struct Node {
    N kind;
    int line;
    std::string text;
    double number = 0;
    bool flag = false;
    int height = 1;  // of the tree below, this node included
    std::vector<std::string> names;
    std::vector<NodePtr> kids;
};

// Parses a whole script into a Block; throws CompileError. With a folder,
// #include "name" reads name from it (its own folder for the includes of
// an included file); without one #include is refused. The Block's names
// are what the script's import lines name: a.b.C, a.b.*.
NodePtr Parse(const char* text, int level, const std::string* folder = nullptr);

// A script of handlers only, on (...) { } for a button, onClipEvent (...)
// { } for a placed sprite, each a Handler node of the Block.
NodePtr ParseHandlers(const char* text, int level);

// An included file or class nests at most this many deep.
constexpr int kMaxIncludes = 16;

// The whole of a file; false when it cannot be read.
bool ReadFile(const std::string& path, std::string* text);
// The folder part of a path: "." for a bare name.
std::string FolderOf(const std::string& path);

}  // namespace script
