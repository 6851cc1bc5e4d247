// The script parser: recursive descent over the scanner's tokens, binary
// operators by precedence climbing.
#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <map>
#include <span>
#include <string_view>

#include "script.h"
#include "script_ast.h"
#include "script_gen.h"
#include "script_scan.h"

namespace script {

namespace {

// Words that never name a variable. The level-4 word operators (add, eq,
// and, ...) stay operators at level 5, as they were in that level's scripts.
constexpr std::array<std::string_view, 33> kReserved = {
    "break", "case", "continue", "default", "delete", "do", "else", "for", "function", "if", "in",
    "instanceof", "new", "return", "switch", "this", "typeof", "var", "void", "while", "with", "true",
    "false", "null", "add", "eq", "ne", "lt", "gt", "le", "ge", "and", "or",
};

// Names are checked here for the whole parser: Name() and Primary() refuse these words, while a
// member name after a dot skips the test. The word not is compared apart from the array. Words
// such as try, throw, class or undefined are in neither place, so they can still name a variable
// where Statement() does not claim them first.
bool Reserved(const std::string& word) {
    return word == "not" || std::find(kReserved.begin(), kReserved.end(), word) != kReserved.end();
}

// A higher precedence binds tighter: 1 is the loosest level and 10 the tightest. A word operator
// shares the level of its sign, as or does with ||, but keeps its own text in the tree.
struct BinaryOp {
    std::string_view text;
    int precedence;
};
constexpr std::array<BinaryOp, 31> kBinary = {{
    {"||", 1}, {"or", 1}, {"&&", 2}, {"and", 2}, {"|", 3}, {"^", 4}, {"&", 5},
    {"==", 6}, {"!=", 6}, {"===", 6}, {"!==", 6}, {"eq", 6}, {"ne", 6},
    {"<", 7}, {">", 7}, {"<=", 7}, {">=", 7}, {"lt", 7}, {"gt", 7}, {"le", 7}, {"ge", 7}, {"instanceof", 7},
    {"<<", 8}, {">>", 8}, {">>>", 8}, {"+", 9}, {"-", 9}, {"add", 9}, {"*", 10}, {"/", 10}, {"%", 10},
}};

// Names a token in an error message. A string's contents are left out, and the end of the script
// has a phrase of its own instead of its text.
std::string Quoted(const Token& t) {
    switch (t.kind) {
        case Tok::End: return "the end of the script";
        case Tok::String: return "a string";
        case Tok::Number: return "the number " + t.text;
        default: return "'" + t.text + "'";
    }
}

// One pass over one script text. Each method takes the tokens of its construct and returns a node
// it owns; errors leave through Fail, after which the parser is not used again. Two limits work
// side by side: Nest bounds the parser's recursion, and Add() bounds the height of the finished
// tree.
class Parser {
public:
    // The folder is kept as a pointer, so the string must outlive the parser; null means that
    // #include is refused. The includes argument is how many files deep this text already lies, 0
    // for the script itself.
    Parser(const char* text, int level, const std::string* folder, int includes, bool handlers = false)
        : scan_(text, level), level_(level), folder_(folder), includes_(includes), handlers_(handlers) {}

    // The import list goes onto the block after the loop, because Import() fills it while the
    // statements are being read.
    NodePtr Program() {
        NodePtr block = Make(N::Block, 1);
        while (Peek().kind != Tok::End) AddStatement(block, Statement());
        block->names = imported_;
        return block;
    }

private:
    // Counts nesting on the way down; the guard keeps the parser's own
    // recursion bounded whatever the tree looks like.
    struct Nest {
        // The count is raised before the test, so the outermost Statement() runs at depth 1, which
        // the test for handler scripts relies on. If Fail throws here the destructor does not run
        // and the count stays raised; that does no harm, as the parse is over.
        explicit Nest(Parser* p) : p(p) {
            if (++p->depth_ > kMaxNesting) {
                Fail(p->Peek().line, "nested too deeply (more than " + std::to_string(kMaxNesting) + " levels)");
            }
        }
        ~Nest() { p->depth_--; }
        Parser* p;
    };

    // Scans just as many tokens as are asked for. The reference stays good while further tokens
    // are peeked, since adding at the end of a deque moves no elements, but it dies as soon as
    // Take() removes the token. Callers therefore use or copy what they need before taking.
    const Token& Peek(size_t ahead = 0) {
        while (ahead_.size() <= ahead) ahead_.push_back(scan_.Next());
        return ahead_[ahead];
    }
    Token Take() {
        // Makes sure that there is a front token to move out.
        Peek();
        Token t = std::move(ahead_.front());
        ahead_.pop_front();
        // Remembered for errors found once the token in question is gone, as with a repeated
        // parameter name.
        last_ = t.line;
        return t;
    }
    // The kind is tested as well as the text, so that a string holding "}" or "while" is not
    // mistaken for the sign or the word.
    bool Is(std::string_view text, size_t ahead = 0) {
        const Token& t = Peek(ahead);
        return (t.kind == Tok::Punct || t.kind == Tok::Ident) && t.text == text;
    }
    bool Accept(std::string_view text) {
        if (!Is(text)) return false;
        Take();
        return true;
    }
    // The where text completes the message, as in "'(' expected after if", and the line is that of
    // the token found instead.
    void Expect(std::string_view text, const char* where) {
        if (Accept(text)) return;
        Fail(Peek().line, "'" + std::string(text) + "' expected " + where);
    }
    // Takes a word that may name something. Reserved words are refused here, so var if = 1 fails
    // at the name and not later in some stranger place.
    std::string Name(const char* what) {
        const Token& t = Peek();
        if (t.kind != Tok::Ident || Reserved(t.text)) Fail(t.line, std::string(what) + " expected, not " + Quoted(t));
        return Take().text;
    }

    NodePtr Make(N kind, int line) {
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->line = line;
        return n;
    }
    // Adds a child; refuses trees taller than the code generator may walk.
    void Add(const NodePtr& parent, NodePtr kid) {
        if (kid && kid->height + 1 > parent->height) {
            parent->height = kid->height + 1;
            if (parent->height > kMaxHeight) {
                Fail(parent->line, "the expression or block is nested too deeply (a tree over " +
                                       std::to_string(kMaxHeight) + " levels)");
            }
        }
        parent->kids.push_back(std::move(kid));
    }

    // ActionScript 2's type annotations (x:Number, f():Void, a:a.b.T), from
    // level 6, are read and dropped: players know no types. TypeAhead
    // counts the tokens of one `at` tokens ahead, 0 without one.
    size_t TypeAhead(size_t at) {
        // Below level 6 a colon is never a type, so the answer is 0 and the caller looks at the
        // very next token.
        if (level_ < 6 || !Is(":", at) || Peek(at + 1).kind != Tok::Ident) return 0;
        // The colon and the first name make 2, and each further dot and name add 2: for :a.b.T the
        // result is 6.
        size_t n = at + 2;
        while (Is(".", n) && Peek(n + 1).kind == Tok::Ident) n += 2;
        return n - at;
    }
    void SkipType() {
        // The level is tested before Accept(), so that at a lower level the colon stays unread and
        // the caller reports it.
        if (level_ < 6 || !Accept(":")) return;
        do {
            if (Peek().kind != Tok::Ident) Fail(Peek().line, "a type name expected after ':', not " + Quoted(Peek()));
            Take();
        } while (Accept("."));
    }

    // import a.b.C names the class a.b.C by C in the rest of the script;
    // import a.b.* is read and names nothing.
    NodePtr Import() {
        // The statement leaves an empty node, as its effect is on the parser: imports_ is what
        // Primary() looks names up in, and imported_ is the list that Program() hands on.
        int line = Take().line;
        std::string path = Name("a package or class name after import");
        std::string last = path;
        while (Accept(".")) {
            if (Accept("*")) {
                // An empty last marks the form with a star, which puts no name into imports_. For
                // import a.b.*, path is a.b by now and is listed as a.b.* below.
                last.clear();
                break;
            }
            last = Name("a package or class name after '.'");
            path += '.';
            path += last;
        }
        EndStatement("the import");
        // A second import that ends in the same name replaces the first from here on.
        if (!last.empty()) imports_[last] = path;
        imported_.push_back(last.empty() ? path + ".*" : path);
        return Make(N::Empty, line);
    }

    // The statements of an included file stand in the block as if written
    // there, so that its function declarations come first as the others.
    void AddStatement(const NodePtr& block, NodePtr s) {
        // Both tests are needed: a plain { } at the top of a script is a Block too, but does not
        // carry the flag that Include() sets, and it stays one child.
        if (s->kind != N::Block || !s->flag) {
            Add(block, std::move(s));
            return;
        }
        for (NodePtr& k : s->kids) Add(block, std::move(k));
    }

    // The included file's nodes take the line of the #include: the code
    // generator's messages name a line of the file being compiled.
    static void Relabel(Node& n, int line) {
        // The recursion goes no deeper than the tree, whose height Add() has already limited. Null
        // kids stand for absent parts and are skipped.
        n.line = line;
        for (const NodePtr& k : n.kids) {
            if (k) Relabel(*k, line);
        }
    }

    // The included text gets a parser of its own, with its own tokens, imports and nesting count,
    // and the same level. Its Program() block comes back with the flag set, which tells
    // AddStatement() to unpack it.
    NodePtr Include(int line) {
        Take();
        if (Peek().kind != Tok::String) Fail(Peek().line, "a file name in quotes expected after #include");
        std::string name = Take().text;
        if (!folder_) Fail(line, "#include needs the script's folder: compile it from its file");
        // The limit also ends a file that includes itself, since each round goes one file deeper.
        if (includes_ >= kMaxIncludes) Fail(line, "#include nested more than " + std::to_string(kMaxIncludes) + " files deep");
        // A relative name is looked up from the folder of the file that holds the #include, not
        // from that of the outermost script: each nested parser is given the folder of its own
        // file.
        std::string path = name[0] == '/' ? name : *folder_ + "/" + name;
        std::string text;
        if (!ReadFile(path, &text)) Fail(line, "cannot read the included file " + name);
        std::string folder = FolderOf(path);
        NodePtr block;
        try {
            // The text and the folder are locals that outlive this temporary parser, which keeps
            // pointers to them.
            block = Parser(text.c_str(), level_, &folder, includes_ + 1).Program();
        } catch (const CompileError& e) {
            Fail(line, name + ": line " + std::to_string(e.line) + ": " + e.reason);
        }
        Relabel(*block, line);
        block->flag = true;
        return block;
    }

    // on (press, release) { ... } of a button's script, onClipEvent
    // (enterFrame) { ... } of a placed sprite's: the events as the flags
    // of the button's condition or of the clip's actions.
    NodePtr Handler(bool clip) {
        // The two tables reuse the same bits for different events: 0x04 is press for a button but
        // unload for a clip. The node's flag tells which meaning its number has. As an example, on
        // (press, release) gives 0x04 | 0x08 = 0x0C.
        struct Event {
            std::string_view name;
            uint32_t flag;
        };
        static constexpr Event kButton[] = {
            {"rollOver", 0x01}, {"rollOut", 0x02}, {"press", 0x04}, {"release", 0x08}, {"dragOut", 0x10},
            {"dragOver", 0x20}, {"releaseOutside", 0x40},
        };
        static constexpr Event kClip[] = {
            {"load", 0x01}, {"enterFrame", 0x02}, {"unload", 0x04}, {"mouseMove", 0x08}, {"mouseDown", 0x10},
            {"mouseUp", 0x20}, {"keyDown", 0x40}, {"keyUp", 0x80}, {"data", 0x100}, {"initialize", 0x200},
            {"construct", 0x40000},
        };
        int line = Take().line;
        NodePtr n = Make(N::Handler, line);
        n->flag = clip;
        Expect("(", clip ? "after onClipEvent" : "after on");
        uint32_t flags = 0;
        do {
            const Token& t = Peek();
            // on (keyPress "a"): the key's code in the condition's top 7 bits.
            if (!clip && t.kind == Tok::Ident && t.text == "keyPress") {
                Take();
                // The size is tested before the character is read. The cast to uint8_t keeps bytes
                // above 127 from turning negative where char is signed, so they fail the upper
                // bound.
                if (Peek().kind != Tok::String || Peek().text.size() != 1 || uint8_t(Peek().text[0]) < 32 ||
                    uint8_t(Peek().text[0]) > 126) {
                    Fail(Peek().line, "keyPress needs one character in quotes, such as \"a\"");
                }
                // The code lands above the button events, whose flags end at 0x40: "a" is 97, and
                // 97 << 9 is 0xC200. The largest code let through, 126, gives 0xFC00 and still
                // fits 16 bits.
                flags |= uint32_t(Take().text[0]) << 9;
                // In a do loop, continue goes to the condition, so the comma after the key is
                // still read.
                continue;
            }
            bool known = false;
            // The tables have different lengths and so different types; the spans give both
            // branches of the choice one type.
            for (const Event& e : clip ? std::span<const Event>(kClip) : std::span<const Event>(kButton)) {
                if (t.kind == Tok::Ident && t.text == e.name) {
                    flags |= e.flag;
                    known = true;
                }
            }
            // This comes before Take(), because t refers to the token that Take() removes.
            if (!known) Fail(t.line, std::string("no ") + (clip ? "clip" : "button") + " event named " + Quoted(t));
            Take();
        } while (Accept(","));
        Expect(")", "after the events");
        n->number = flags;
        Add(n, Block("the handler"));
        return n;
    }

    // Reads a.b.C into one string. Each part goes through Name(), so a reserved word is refused
    // after a dot here, unlike in a member access.
    std::string DottedName(const char* what) {
        std::string name = Name(what);
        while (Accept(".")) {
            name += '.';
            name += Name(what);
        }
        return name;
    }

    NodePtr Class(bool interface) {
        int line = Take().line;
        NodePtr n = Make(N::Class, line);
        n->flag = interface;
        n->text = DottedName(interface ? "an interface name" : "a class name");
        n->names.push_back("");
        if (Accept("extends")) {
            if (interface) {
                do n->names.push_back(DottedName("an interface name after extends"));
                while (Accept(","));
            } else {
                n->names[0] = DottedName("a class name after extends");
            }
        }
        if (!interface && Accept("implements")) {
            do n->names.push_back(DottedName("an interface name after implements"));
            while (Accept(","));
        }
        Expect("{", interface ? "to open the interface" : "to open the class");
        while (!Accept("}")) {
            // Without this test a missing brace would be reported as a missing member; this
            // message names the line where the class opened.
            if (Peek().kind == Tok::End) Fail(Peek().line, "'}' expected to close the class opened on line " + std::to_string(line));
            Add(n, ClassMember(interface));
        }
        return n;
    }

    // For a function, number tells the form: 1 is a method, 2 a getter and 3 a setter. A member
    // declared with var has its initial value, or null, as its kid, and a function has a Func
    // node.
    NodePtr ClassMember(bool interface) {
        int line = Peek().line;
        NodePtr m = Make(N::ClassMember, line);
        // The modifiers may come in any order and number. Of the three, static alone leaves a
        // trace in the tree; public and private are read and dropped.
        for (;;) {
            if (Accept("static")) {
                m->flag = true;
            } else if (!Accept("public") && !Accept("private")) {
                break;
            }
        }
        if (!interface && Accept("var")) {
            m->text = Name("a member name after var");
            SkipType();
            Add(m, Accept("=") ? Assignment() : nullptr);
            EndStatement("the member");
            return m;
        }
        if (!Accept("function")) Fail(line, std::string(interface ? "'function'" : "'var' or 'function'") + " expected in the class, not " + Quoted(Peek()));
        m->number = 1;
        // The words get and set mark an accessor only with another name after them: function get
        // x() is a getter for x, while function get() is a method called get.
        if ((Is("get") || Is("set")) && Peek(1).kind == Tok::Ident) m->number = Take().text == "get" ? 2 : 3;
        m->text = Name("a method name");
        NodePtr f = Make(N::Func, line);
        if (interface) {
            // A method of an interface has no body, so its Func node holds the parameter names and
            // no kid.
            Parameters(f);
            EndStatement("the method of the interface");
        } else {
            FunctionRest(f);
        }
        Add(m, std::move(f));
        return m;
    }

    // After a statement: a semicolon, or the statement ends a line, a block
    // or the script.
    void EndStatement(const char* what) {
        if (Accept(";")) return;
        const Token& t = Peek();
        if (t.kind == Tok::End || Is("}") || t.newlineBefore) return;
        Fail(t.line, std::string("';' expected after ") + what + ", not " + Quoted(t));
    }

    // Chooses by the first word, and what matches nothing is read as an expression. The order of
    // the tests matters: a branch that looks further ahead or at the level lets the same word be
    // an ordinary name when its test fails, as class does below level 7.
    NodePtr Statement() {
        Nest nest(this);
        const Token& t = Peek();
        int line = t.line;
        if (t.kind == Tok::Punct) {
            // At the start of a statement a brace opens a block; Primary() reads one as an object
            // literal only inside an expression.
            if (t.text == "{") return Block("a block");
            if (t.text == ";") {
                Take();
                return Make(N::Empty, line);
            }
        }
        if (t.kind == Tok::Ident) {
            const std::string w = t.text;  // a copy: Take() drops the token
            if (w == "var") {
                Take();
                NodePtr n = VarList(line);
                EndStatement("the var declaration");
                return n;
            }
            if (w == "if") return If();
            if (w == "while") {
                Take();
                NodePtr n = Make(N::While, line);
                Expect("(", "after while");
                Add(n, Expression());
                Expect(")", "after the condition of while");
                Add(n, Statement());
                return n;
            }
            if (w == "do") {
                Take();
                NodePtr n = Make(N::DoWhile, line);
                Add(n, Statement());
                if (!Accept("while")) Fail(Peek().line, "'while' expected after the body of do");
                Expect("(", "after while");
                Add(n, Expression());
                Expect(")", "after the condition of do ... while");
                EndStatement("do ... while");
                return n;
            }
            if (w == "for") return For();
            if (w == "break" || w == "continue") {
                Take();
                NodePtr n = Make(w == "break" ? N::Break : N::Continue, line);
                EndStatement(w == "break" ? "break" : "continue");
                return n;
            }
            if (w == "return") {
                Take();
                NodePtr n = Make(N::Return, line);
                // An expression has to start on the line of the return. With a line break after
                // the word, the return has no kid and the next line is a statement of its own.
                if (!Is(";") && !Is("}") && Peek().kind != Tok::End && !Peek().newlineBefore) Add(n, Expression());
                EndStatement("return");
                return n;
            }
            // Only a function with a name is a declaration. With a parenthesis right after the
            // word, it is left to Primary() as a function expression.
            if (w == "function" && Peek(1).kind == Tok::Ident) {
                Take();
                NodePtr n = Make(N::FuncDecl, line);
                n->text = Name("a function name");
                FunctionRest(n);
                return n;
            }
            if (w == "with" || w == "tellTarget" || w == "ifFrameLoaded") {
                bool frame = w == "ifFrameLoaded";
                const std::string& word = w;
                Take();
                NodePtr n = Make(word == "with" ? N::With : frame ? N::IfFrameLoaded : N::TellTarget, line);
                Expect("(", ("after " + word).c_str());
                // One Assignment() and not a whole Expression(), which would take a comma as part
                // of a sequence and hide the second argument from the test below.
                Add(n, Assignment());
                // ifFrameLoaded (scene, frame): scenes are not supported.
                if (frame && Is(",")) Fail(Peek().line, "ifFrameLoaded with a scene is not supported");
                Expect(")", ("after the argument of " + word).c_str());
                Add(n, Statement());
                return n;
            }
            if (w == "switch") return Switch();
            if (w == "try" && level_ >= 7) return Try();
            if (w == "#include") return Include(line);
            // Depth 1 is the outermost statement of the script. The statements in a handler's
            // block are read at depth 2 or more, so they pass this test and are parsed as usual.
            if (handlers_ && depth_ == 1) {
                if (w != "on" && w != "onClipEvent") Fail(line, "on (...) or onClipEvent (...) expected, not " + Quoted(Peek()));
                return Handler(w == "onClipEvent");
            }
            // The name that must follow keeps class = 1 or interface(x) an ordinary expression.
            if ((w == "class" || w == "interface") && level_ >= 7 && Peek(1).kind == Tok::Ident) return Class(w == "interface");
            if (w == "import" && level_ >= 6) return Import();
            if (w == "throw" && level_ >= 7) {
                Take();
                NodePtr n = Make(N::Throw, line);
                Add(n, Expression());
                EndStatement("throw");
                return n;
            }
            // If() takes the else that belongs to it before returning, so one that turns up at the
            // start of a statement has no partner.
            if (w == "else") Fail(line, "'else' without an if before it");
            // Exceptions came with version-7 players; say so rather than
            // stumble over the block after the word.
            if ((w == "try" || w == "throw") && level_ < 7) {
                Fail(line, w + " needs version-7 players; " + (level_ < 6 ? "levels 4 and 5 have" : "level 6 has") + " no exceptions");
            }
            if (w == "case" || w == "default") Fail(line, "'" + w + "' outside a switch");
        }
        NodePtr n = Make(N::ExprStmt, line);
        Add(n, Expression());
        EndStatement("the statement");
        return n;
    }

    // Reads { ... } with the closing brace; what names the block in both messages. Its own loop
    // checks for the end of the script, so that an unclosed block is reported with the line of its
    // opening brace.
    NodePtr Block(const char* what) {
        int line = Peek().line;
        Expect("{", (std::string("to open ") + what).c_str());
        NodePtr n = Make(N::Block, line);
        while (!Is("}")) {
            if (Peek().kind == Tok::End) Fail(Peek().line, std::string("'}' expected to close ") + what + " opened on line " + std::to_string(line));
            Add(n, Statement());
        }
        Take();
        return n;
    }

    // names and kids run in step, with a null kid for a variable without a value: var a, b = 2
    // gives the names a, b and the kids null, 2. The closing semicolon is left to the caller,
    // because For() needs it as its separator.
    NodePtr VarList(int line) {
        NodePtr n = Make(N::Var, line);
        do {
            n->names.push_back(Name("a variable name after var"));
            SkipType();
            Add(n, Accept("=") ? Assignment() : nullptr);
        } while (Accept(","));
        return n;
    }

    // The kids are the condition, the statement and the else part or null. An else goes to the
    // nearest if, since the inner Statement() sees it first: in if (a) if (b) x(); else y(); it
    // belongs to if (b).
    NodePtr If() {
        int line = Take().line;
        NodePtr n = Make(N::If, line);
        Expect("(", "after if");
        Add(n, Expression());
        Expect(")", "after the condition of if");
        Add(n, Statement());
        Add(n, Accept("else") ? Statement() : nullptr);
        return n;
    }

    // Both forms of for start alike, so the tokens up to a possible in are peeked before any of
    // them is taken.
    NodePtr For() {
        int line = Take().line;
        Expect("(", "after for");
        bool isVar = Is("var");
        size_t at = isVar ? 1 : 0;
        // For (var x:Number in o), at is 1, the colon stands at 2 and the type is 2 tokens long,
        // so in is looked for at 2 + 2 = 4. Without var and a type it is looked for at 1.
        if (Peek(at).kind == Tok::Ident && Is("in", at + 1 + TypeAhead(at + 1))) {
            NodePtr n = Make(N::ForIn, line);
            if (isVar) Take();
            n->flag = isVar;
            n->text = Name("a variable name");
            SkipType();
            // Takes the word in, which the lookahead has already found.
            Take();
            Add(n, Expression());
            Expect(")", "after the object of for ... in");
            Add(n, Statement());
            return n;
        }
        // The kids are always four: start, condition, step and body, with null for a part left
        // out. for (;;) gives three nulls and the body.
        NodePtr n = Make(N::For, line);
        if (Is(";")) {
            Add(n, nullptr);
        } else if (Accept("var")) {
            Add(n, VarList(line));
        } else {
            NodePtr init = Make(N::ExprStmt, Peek().line);
            Add(init, Expression());
            Add(n, std::move(init));
        }
        // Here a line break does not stand in for the semicolon, as it would after a statement.
        Expect(";", "after the start of for");
        Add(n, Is(";") ? nullptr : Expression());
        Expect(";", "after the condition of for");
        Add(n, Is(")") ? nullptr : Expression());
        Expect(")", "after the step of for");
        Add(n, Statement());
        return n;
    }

    // The first kid is the value and the others are the cases in the order written. The first kid
    // of a Case is the value compared with, or null for default, and its statements follow;
    // default may stand anywhere among the cases.
    NodePtr Switch() {
        int line = Take().line;
        NodePtr n = Make(N::Switch, line);
        Expect("(", "after switch");
        Add(n, Expression());
        Expect(")", "after the value of switch");
        Expect("{", "to open the cases of switch");
        bool seenDefault = false;
        while (!Accept("}")) {
            int at = Peek().line;
            NodePtr c = Make(N::Case, at);
            if (Accept("case")) {
                Add(c, Expression());
            } else if (Accept("default")) {
                if (seenDefault) Fail(at, "a second default in one switch");
                seenDefault = true;
                Add(c, nullptr);
            } else {
                Fail(at, "'case' or 'default' expected in switch, not " + Quoted(Peek()));
            }
            Expect(":", "after the case");
            // A case has no closing mark of its own: it runs up to the next label or the brace.
            // case and default are reserved, so no expression statement can begin with them.
            while (!Is("case") && !Is("default") && !Is("}")) {
                if (Peek().kind == Tok::End) Fail(Peek().line, "'}' expected to close the switch opened on line " + std::to_string(line));
                Add(c, Statement());
            }
            Add(n, std::move(c));
        }
        return n;
    }

    // try { } catch (e) { } finally { }. Clauses with a type, catch (e:A)
    // { } catch (f:a.b.B) { } catch (g) { }, test what was thrown with
    // instanceof in their order, as one catch into the first clause's name:
    //   if (e instanceof A) { } else if (e instanceof a.b.B) { var f = e; }
    //   else { var g = e; }
    // and, without a clause of no type last, else { throw e; }.
    NodePtr Try() {
        int line = Take().line;
        NodePtr n = Make(N::Try, line);
        Add(n, Block("the try block"));
        struct Clause {
            int line;
            std::string name;
            NodePtr type;  // none: catches everything
            NodePtr block;
        };
        std::vector<Clause> clauses;
        while (Is("catch")) {
            int at = Take().line;
            if (!clauses.empty() && !clauses.back().type)
                Fail(at, "a catch after the one without a type, which catches everything");
            Expect("(", "after catch");
            Clause c{at, Name("a variable name after catch"), nullptr, nullptr};
            if (Accept(":")) c.type = TypeName();
            Expect(")", "after the variable of catch");
            c.block = Block("the catch block");
            clauses.push_back(std::move(c));
        }
        NodePtr caught, last;
        if (!clauses.empty()) n->text = clauses[0].name;
        // A lone clause without a type is its own catch block and needs no test. Otherwise
        // TypedCatches() builds the chain, even for a single typed clause, since that one must
        // throw on what it does not match.
        if (clauses.size() == 1 && !clauses[0].type) caught = std::move(clauses[0].block);
        else if (!clauses.empty()) caught = TypedCatches(clauses, n->text);
        if (Accept("finally")) last = Block("the finally block");
        if (!caught && !last) Fail(Peek().line, "'catch' or 'finally' expected after the try block");
        Add(n, std::move(caught));
        Add(n, std::move(last));
        return n;
    }

    // a.b.C after the ':' of a catch, as the expression that names it.
    NodePtr TypeName() {
        int line = Peek().line;
        NodePtr n = Make(N::Ident, line);
        n->text = Name("a type name after ':'");
        while (Accept(".")) {
            NodePtr m = Make(N::Member, line);
            m->text = Name("a type name after '.'");
            Add(m, std::move(n));
            n = std::move(m);
        }
        return n;
    }

    // Makes a fresh node for each use of a name, as a node has a single owner and cannot stand in
    // two places.
    NodePtr Named(int line, const std::string& name) {
        NodePtr n = Make(N::Ident, line);
        n->text = name;
        return n;
    }

    // This is a template because the clause type is local to Try() and cannot be named here. The
    // blocks and types are moved out of the clauses, which are of no use afterwards.
    template <typename Clauses>
    NodePtr TypedCatches(Clauses& clauses, const std::string& caught) {
        // rest is the else part of the next test to be built; it starts as what happens when no
        // type matches.
        NodePtr rest;
        size_t typed = clauses.size();
        if (!clauses.back().type) {
            rest = ClauseBody(clauses.back(), caught);
            typed--;
        } else {
            rest = Make(N::Throw, clauses.back().line);
            Add(rest, Named(clauses.back().line, caught));
        }
        // Goes from the last typed clause to the first, so that each test wraps the later ones and
        // the first clause ends up outermost and is tested first. The index is unsigned: i-- > 0
        // compares before it lowers, so the loop ends at 0 without wrapping in the body.
        for (size_t i = typed; i-- > 0;) {
            auto& c = clauses[i];
            NodePtr test = Make(N::Binary, c.line);
            test->text = "instanceof";
            Add(test, Named(c.line, caught));
            Add(test, std::move(c.type));
            NodePtr branch = Make(N::If, c.line);
            Add(branch, std::move(test));
            Add(branch, ClauseBody(c, caught));
            Add(branch, std::move(rest));
            rest = std::move(branch);
        }
        return rest;
    }

    // A clause's block, after var name = caught for a name of its own.
    template <typename Clause>
    NodePtr ClauseBody(Clause& c, const std::string& caught) {
        // The first clause always takes this way, and so does a later one that uses the same name;
        // no copy of the variable is needed.
        if (c.name == caught) return std::move(c.block);
        NodePtr block = Make(N::Block, c.line);
        NodePtr var = Make(N::Var, c.line);
        var->names.push_back(c.name);
        Add(var, Named(c.line, caught));
        Add(block, std::move(var));
        Add(block, std::move(c.block));
        return block;
    }

    // Parameters and body of a function whose name has been read.
    void FunctionRest(const NodePtr& n) {
        Parameters(n);
        Add(n, Block("the body of the function"));
    }

    // The names go into n->names in order, and the types are dropped, as is the result type after
    // the closing parenthesis. An empty list leaves names as it was.
    void Parameters(const NodePtr& n) {
        Expect("(", "before the parameters of the function");
        if (!Is(")")) {
            do {
                std::string p = Name("a parameter name");
                SkipType();
                // The name's token has been taken by now, so the message uses the line of the last
                // token read.
                if (std::find(n->names.begin(), n->names.end(), p) != n->names.end()) Fail(last_, "the parameter " + p + " is named twice");
                n->names.push_back(p);
            } while (Accept(","));
        }
        Expect(")", "after the parameters of the function");
        SkipType();
    }

    // The comma operator. A lone expression is returned as it is; only a comma makes a Seq, with
    // one kid for each part. Places where commas separate items call Assignment() instead.
    NodePtr Expression() {
        NodePtr first = Assignment();
        if (!Is(",")) return first;
        NodePtr n = Make(N::Seq, first->line);
        Add(n, std::move(first));
        while (Accept(",")) Add(n, Assignment());
        return n;
    }

    // Lists the plain and the compound assignment signs; the node keeps the sign itself as its
    // text.
    static bool AssignOp(const std::string& s) {
        return s == "=" || s == "+=" || s == "-=" || s == "*=" || s == "/=" || s == "%=" || s == "&=" ||
               s == "|=" || s == "^=" || s == "<<=" || s == ">>=" || s == ">>>=";
    }
    // What may stand on the left of an assignment or take ++, -- or delete. Parentheses leave no
    // node behind, so (a) = 1 passes like a = 1.
    static bool Assignable(const Node& n) { return n.kind == N::Ident || n.kind == N::Member || n.kind == N::Index; }

    // Groups to the right by calling itself for the value: a = b = c becomes Assign(a, Assign(b,
    // c)). The left side is parsed first as any expression and checked once the sign has been
    // seen.
    NodePtr Assignment() {
        NodePtr left = Conditional();
        const Token& t = Peek();
        if (t.kind != Tok::Punct || !AssignOp(t.text)) return left;
        if (!Assignable(*left)) Fail(t.line, "only a variable or a member can be assigned to with " + t.text);
        NodePtr n = Make(N::Assign, t.line);
        n->text = Take().text;
        Add(n, std::move(left));
        Nest nest(this);  // a = b = c ... nests to the right
        Add(n, Assignment());
        return n;
    }

    // The kids are the condition and the two choices. Both choices are full assignments, and the
    // second may hold another conditional, so a ? b : c ? d : e reads as a ? b : (c ? d : e).
    NodePtr Conditional() {
        NodePtr cond = BinaryExpr(1);
        if (!Is("?")) return cond;
        NodePtr n = Make(N::Cond, Take().line);
        Nest nest(this);  // a ? b : c ? ... nests to the right
        Add(n, std::move(cond));
        Add(n, Assignment());
        Expect(":", "in the conditional expression (a ? b : c)");
        Add(n, Assignment());
        return n;
    }

    // Looks at the next token without taking it, and returns null if it is no binary operator.
    // Comparing first characters rules out most entries cheaply before the whole text is compared.
    const BinaryOp* Binary() {
        const Token& t = Peek();
        if (t.kind != Tok::Punct && t.kind != Tok::Ident) return nullptr;
        for (const BinaryOp& op : kBinary) {
            if (op.text[0] == t.text[0] && op.text == t.text) return &op;
        }
        return nullptr;
    }

    // A run of one operator (a + b + c ...) is one node with a kid per
    // term, evaluated from the left: it is a chain, not nesting, so its
    // length is not bounded by the tree's height.
    NodePtr BinaryExpr(int min) {
        NodePtr left = Unary();
        bool chain = false;  // left was made here and may take more terms
        for (;;) {
            const BinaryOp* op = Binary();
            if (!op || op->precedence < min) return left;
            int line = Peek().line;
            std::string text = Take().text;
            NodePtr right = BinaryExpr(op->precedence + 1);
            // Joins only the same operator in a node made by this loop. a + b + c is one node with
            // three kids; a + b - c is a - node over a + node; (a + b) + c keeps the parenthesised
            // sum as a node of its own, because chain is still false there.
            if (chain && left->text == text) {
                Add(left, std::move(right));
                continue;
            }
            NodePtr n = Make(N::Binary, line);
            n->text = std::move(text);
            Add(n, std::move(left));
            Add(n, std::move(right));
            left = std::move(n);
            chain = true;
        }
    }

    // Prefix operators bind tighter than binary ones and looser than member access and calls: -a.b
    // * c is (-(a.b)) * c. They nest to the right, so !!a is two nodes.
    NodePtr Unary() {
        const Token& t = Peek();
        bool word = t.kind == Tok::Ident && (t.text == "not" || t.text == "typeof" || t.text == "void" || t.text == "delete");
        bool punct = t.kind == Tok::Punct && (t.text == "!" || t.text == "-" || t.text == "+" || t.text == "~");
        if (t.kind == Tok::Punct && (t.text == "++" || t.text == "--")) {
            NodePtr n = Make(N::Update, t.line);
            n->text = Take().text;
            // The flag marks the prefix form; Postfix() leaves it unset for a++.
            n->flag = true;
            Nest nest(this);
            NodePtr target = Unary();
            if (!Assignable(*target)) Fail(n->line, "only a variable or a member can take " + n->text);
            Add(n, std::move(target));
            return n;
        }
        if (!word && !punct) return Postfix();
        NodePtr n = Make(N::Unary, t.line);
        n->text = Take().text;
        // Both spellings become one, so whoever reads the tree has a single text to handle.
        if (n->text == "not") n->text = "!";
        // A run of prefix operators recurses here without reaching Primary(), so it has to be
        // counted here too.
        Nest nest(this);
        Add(n, Unary());
        if (n->text == "delete" && !Assignable(*n->kids[0])) Fail(n->line, "delete needs a variable or a member");
        return n;
    }

    NodePtr Postfix() {
        NodePtr n = CallMember(Primary(), true);
        const Token& t = Peek();
        // A ++ on a new line belongs to what follows: a, line break, ++b is two statements and not
        // a++ and b.
        if (t.kind == Tok::Punct && (t.text == "++" || t.text == "--") && !t.newlineBefore) {
            if (!Assignable(*n)) Fail(t.line, "only a variable or a member can take " + t.text);
            NodePtr u = Make(N::Update, t.line);
            u->text = Take().text;
            Add(u, std::move(n));
            return u;
        }
        return n;
    }

    // Reads the arguments and the closing parenthesis; the opening one has been taken already.
    // Each argument is an Assignment(), so f(a, b) has two, while f((a, b)) has one that is a
    // sequence. A comma must be followed by another argument.
    void Arguments(const NodePtr& call, const char* what) {
        if (!Is(")")) {
            do Add(call, Assignment());
            while (Accept(","));
        }
        Expect(")", (std::string("after the arguments of ") + what).c_str());
    }

    // Member accesses, indexing and (when calls) calls after an expression.
    NodePtr CallMember(NodePtr n, bool calls) {
        for (;;) {
            int line = Peek().line;
            if (Accept(".")) {
                const Token& t = Peek();
                // Any word names a member, reserved or not (o.delete, o.new).
                if (t.kind != Tok::Ident) Fail(t.line, "a member name expected after '.', not " + Quoted(t));
                NodePtr m = Make(N::Member, line);
                m->text = Take().text;
                Add(m, std::move(n));
                n = std::move(m);
            } else if (Accept("[")) {
                NodePtr m = Make(N::Index, line);
                Add(m, std::move(n));
                Add(m, Expression());
                Expect("]", "after the index");
                n = std::move(m);
            } else if (calls && Is("(")) {
                Take();
                NodePtr c = Make(N::Call, line);
                // The name for the error message is copied before n is moved into the call.
                std::string what = n->kind == N::Ident ? n->text : n->kind == N::Member ? n->text : "the call";
                Add(c, std::move(n));
                Arguments(c, what.c_str());
                n = std::move(c);
            } else {
                return n;
            }
        }
    }

    // Reads the operands that the other expression methods build on. Parentheses, array and object
    // literals, function bodies and new all come back through here, so the guard counts each of
    // these nestings.
    NodePtr Primary() {
        Nest nest(this);
        const Token& t = Peek();
        int line = t.line;
        switch (t.kind) {
            case Tok::End: Fail(line, "an expression expected before the end of the script");
            case Tok::Number: {
                NodePtr n = Make(N::Num, line);
                n->number = Take().number;
                return n;
            }
            case Tok::String: {
                NodePtr n = Make(N::Str, line);
                n->text = Take().text;
                return n;
            }
            case Tok::Punct: {
                if (t.text == "(") {
                    // Nothing records the parentheses; the inner tree already holds the grouping.
                    Take();
                    NodePtr n = Expression();
                    Expect(")", "to close the parenthesis");
                    return n;
                }
                if (t.text == "[") {
                    Take();
                    NodePtr n = Make(N::Array, line);
                    if (!Is("]")) {
                        do Add(n, Assignment());
                        while (Accept(","));
                    }
                    Expect("]", "after the elements of the array");
                    return n;
                }
                if (t.text == "{") {
                    Take();
                    NodePtr n = Make(N::Object, line);
                    if (!Is("}")) {
                        do {
                            // Reserved words are welcome as keys, as they are after a dot. names
                            // and kids run in step, one value for each key, and a key written
                            // twice is kept twice.
                            const Token& k = Peek();
                            if (k.kind != Tok::Ident && k.kind != Tok::String && k.kind != Tok::Number) {
                                Fail(k.line, "a member name expected in the object, not " + Quoted(k));
                            }
                            // A number names the member by its value: 0x10 is "16".
                            Token key = Take();
                            n->names.push_back(key.kind == Tok::Number ? NumberText(key.number) : key.text);
                            Expect(":", "after the member name in the object");
                            Add(n, Assignment());
                        } while (Accept(","));
                    }
                    Expect("}", "after the members of the object");
                    return n;
                }
                Fail(line, "an expression expected, not " + Quoted(t));
            }
            case Tok::Ident: break;
        }
        const std::string w = t.text;
        if (w == "true" || w == "false") {
            NodePtr n = Make(N::Bool, line);
            // The truth value is kept as the number 1 or 0.
            n->number = w == "true";
            Take();
            return n;
        }
        if (w == "null" || w == "this") {
            NodePtr n = Make(w == "null" ? N::Null : N::This, line);
            Take();
            return n;
        }
        if (w == "function") {
            Take();
            NodePtr n = Make(N::Func, line);
            // The name of a function expression is optional; without one, text stays as Make()
            // left it.
            if (Peek().kind == Tok::Ident && !Is("(")) n->text = Name("a function name");
            FunctionRest(n);
            return n;
        }
        if (w == "new") {
            Take();
            NodePtr n = Make(N::New, line);
            // Member accesses are read but calls are not: in new a.b.C(1) the callee is a.b.C, and
            // the parenthesis that follows holds the arguments of new. What comes after them, as
            // in new A().x, is read by the caller's CallMember().
            NodePtr callee = CallMember(Primary(), false);
            if (callee->kind != N::Ident && callee->kind != N::Member) Fail(line, "new needs a class name or a member");
            std::string what = callee->text;
            Add(n, std::move(callee));
            // new A without parentheses is accepted and has the callee as its only kid.
            if (Accept("(")) Arguments(n, what.c_str());
            return n;
        }
        if (Reserved(w)) Fail(line, "an expression expected, not '" + w + "'");
        // This is reached for a word that starts an operand, so o.C is left alone: CallMember()
        // takes member names itself.
        if (auto imported = imports_.find(w); imported != imports_.end()) {
            // C of import a.b.C is the member path a.b.C.
            Take();
            const std::string& path = imported->second;
            size_t dot = path.find('.');
            NodePtr n = Make(N::Ident, line);
            n->text = path.substr(0, dot);
            // Wraps one Member for each part after the first. For a.b.C the dots are at 1 and 3:
            // the Ident is a, then b is cut at 2 with length 3 - 1 - 1 = 1, and C is the rest. A
            // path without dots stays a plain Ident.
            while (dot != std::string::npos) {
                size_t next = path.find('.', dot + 1);
                NodePtr m = Make(N::Member, line);
                m->text = path.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
                Add(m, std::move(n));
                n = std::move(m);
                dot = next;
            }
            return n;
        }
        // At level 4 the word undefined is a variable name like another; from level 5 it is a
        // value of its own.
        NodePtr n = Make(w == "undefined" && level_ >= 5 ? N::Undef : N::Ident, line);
        n->text = Take().text;
        return n;
    }

    Scanner scan_;
    int level_;
    // Tokens scanned but not yet taken, the next one at the front.
    std::deque<Token> ahead_;
    std::map<std::string, std::string> imports_;  // class name to its full name
    std::vector<std::string> imported_;           // a.b.C and a.b.* as the imports read
    // Not owned; null when the script has no folder to include from.
    const std::string* folder_;
    int includes_;
    bool handlers_;  // a script of on (...) and onClipEvent (...) handlers
    // The number of Nest guards now alive.
    int depth_ = 0;
    // The line of the token last taken, 1 before the first.
    int last_ = 1;
};

}  // namespace

// The folder is where relative #include names start; with null, an #include is an error. Errors in
// the script come out as exceptions, so a returned tree is a complete one.
NodePtr Parse(const char* text, int level, const std::string* folder) {
    return Parser(text, level, folder, 0).Program();
}

// There is no folder here, so an #include in a handler script fails with the message that it needs
// one.
NodePtr ParseHandlers(const char* text, int level) { return Parser(text, level, nullptr, 0, true).Program(); }

// Reads the whole file as bytes, without changing line ends. If the file cannot be opened, text is
// left as it was; if reading breaks off, it holds what came before and the result is false.
bool ReadFile(const std::string& path, std::string* text) {
    FILE* in = fopen(path.c_str(), "rb");
    if (!in) return false;
    text->clear();
    char chunk[1 << 14];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, in)) > 0;) text->append(chunk, n);
    // A folder opens as a file does and fails only as it is read: it must
    // not pass for an empty file.
    const bool read = !ferror(in);
    // The error state has to be asked for before this, as the stream is gone afterwards.
    fclose(in);
    return read;
}

// The result can be joined to a name with a slash: a/b.as gives a, b.as gives "." and /b.as gives
// "/", where cutting at the slash would leave an empty string.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace script
