// The script compiler's code generator: walks the syntax tree into an action
// list made with the action constructors. Its work is split by concern:
// emitting, labels, branch resolution and statements in script_gen.cpp,
// expressions in script_expr.cpp, the built-in commands and functions in
// script_commands.cpp. Errors are thrown as CompileError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <tagwright/modules/action.h>

#include "script_ast.h"

namespace script {

// A push of type 0 holds the type byte, the text and its zero in 16 bits.
constexpr size_t kMaxString = 0xFFFF - 2;

// The shortest decimal text that reads back as the same number; whole
// numbers in full (10, not 1e+01), as players print them.
std::string NumberText(double v);

// One-byte actions of version-6 and 7 players, which have no constructor
// of their own in the action module.
template <uint8_t code>
Action* ActionOf(Action* prev) {
    return action_Append(prev, code, nullptr, 0);
}
constexpr auto InstanceOfAction = ActionOf<0x54>;
constexpr auto Enumerate2Action = ActionOf<0x55>;
constexpr auto StrictEqualsAction = ActionOf<0x66>;
constexpr auto ThrowAction = ActionOf<0x2A>;
constexpr auto ExtendsAction = ActionOf<0x69>;
constexpr auto ImplementsOpAction = ActionOf<0x2C>;

class Gen {
public:
    explicit Gen(int level) : level_(level) {}
    ~Gen();
    Gen(const Gen&) = delete;
    Gen& operator=(const Gen&) = delete;

    // Generates the whole script; throws CompileError.
    void Program(const Node& block);
    // Generates the definition of one class or interface (the actions of
    // its DOINITACTION), its constructor among its members.
    void ClassProgram(const Node& definition);
    // Hands the list over with its closing End; none for a script without
    // actions. The generator holds nothing afterwards.
    Action* Take();

private:

    // ---- Emitting and labels.
    Action* Put(Action* a) {
        last_ = a;
        records_.push_back(a);
        return a;
    }
    void Op(Action* (*make)(Action*)) { Put(make(last_)); }
    int Label() {
        labels_.push_back(-1);
        return int(labels_.size()) - 1;
    }
    void Bind(int label) { labels_[label] = int(records_.size()); }
    // Jump (0x99) or If (0x9D) to a label, its offset filled in by Finish.
    void Branch(bool conditional, int label, int line);
    void CheckText(const std::string& s, size_t room, int line);
    void PushString(const std::string& s, int line);
    void PushNumber(double v, int line);
    void PushCount(size_t n, int line) { PushNumber(double(n), line); }
    void PushName(const std::string& name, int line) { PushString(name, line); }
    // Offsets of all records, then every branch, size and skip count.
    void Finish();

    // ---- Checks.
    void Need5(const Node& n, const char* what);
    // Need5 for a member access, named by its kind: a.b or a[i].
    void NeedMembers(const Node& target);
    [[noreturn]] void Need6(const Node& n, const char* what);

    // ---- Statements.
    struct Control {
        enum Kind { Loop, Switch, ForIn, Target, With, Function, Try } kind;
        int breakLabel = -1, continueLabel = -1;
    };
    // Statements of a script or function body, function declarations first.
    void Body(const Node& block);
    void Statement(const Node& n);
    void Var(const Node& n);
    // Jumps to `label` when the condition is false.
    void JumpUnless(const Node& cond, int label);
    void If(const Node& n);
    void Loop(const Node& body, int breakLabel, int continueLabel);
    void While(const Node& n);
    void DoWhile(const Node& n);
    void For(const Node& n);
    // The name path Enumerate looks the object up by: a variable, this, or
    // members of them (a.b.c).
    bool Path(const Node& n, std::string* out);
    // Pops the names Enumerate left up to and including its closing null.
    void DropNames(int line);
    void ForIn(const Node& n);
    // What leaving a construct early must undo: the switch value, the names
    // of a for ... in, the target of tellTarget.
    void Unwind(const Control& c, int line);
    void BreakContinue(const Node& n);
    void Return(const Node& n);
    // DefineFunction: name, parameter count and names, then the body's size
    // (filled in by Finish). A declaration names the function; an
    // expression leaves the name empty, and the player pushes the function.
    void Function(const Node& n, const std::string& name);
    // A record of its own block of bytes; `what` names them when they do
    // not fit its 16-bit length.
    void PutBlock(uint8_t code, const std::vector<uint8_t>& bytes, int line, const char* what);
    // The body after a function's record, whose code size (its last two
    // bytes) Finish fills in.
    void FunctionBody(const Node& n);
    void With(const Node& n);
    // The value stays on the stack while the cases are tested and their
    // statements run; it is dropped where the switch ends.
    void Switch(const Node& n);
    void TellTarget(const Node& n);
    void IfFrameLoaded(const Node& n);
    // ActionTry: the three block sizes filled in by Finish; the player runs
    // the blocks as such, so the try block needs no jump over the catch.
    void Try(const Node& n);

    // ---- Level 7: registers and the constant pool.
    // What a function body uses, its nested functions left out: which
    // registers to preload, and whether its locals may live in registers
    // (not when a nested function, with or eval could reach them by name).
    struct Uses {
        bool self = false, arguments = false, super = false, root = false, parent = false, global = false;
        bool byName = false;
        std::vector<std::string> locals;
    };
    static void Scan(const Node& n, Uses* uses);
    // DefineFunction2: preloaded this, arguments, super, _root, _parent,
    // _global (those the body uses) in registers from 1, then parameters
    // and locals, then the generator's two scratch registers.
    void Function2(const Node& n, const std::string& name);
    // The register that holds a name in the function being generated; -1
    // for none.
    int Register(const std::string& name) const;
    // ---- ActionScript 2 classes (script_classes.cpp).
    // _global.a.b.C (global) or a.b.C as variables find it.
    void PushPath(const std::string& dotted, bool global, int line);
    void Class(const Node& n);

    // Texts pushed more than once go into one ConstantPool before the
    // list, the most used first, and their pushes become lookups.
    void Pool();
    // Pushes that follow one another with no label between them become one
    // Push of all their values; labels and fixups move to the records left.
    void MergePushes();

    // ---- Expressions.
    // Evaluates for the effect only: nothing is left on the stack.
    void Effect(const Node& n);
    void Expr(const Node& n);
    // Pushes the object and the member name (or index) of a member access.
    void MemberRef(const Node& n);
    void Arguments(const Node& n, size_t from);
    void Call(const Node& n);
    void New(const Node& n);
    void Unary(const Node& n);
    // The action of a binary operator whose operands are on the stack in
    // order; none for the operators Binary handles itself.
    using Make = Action* (*)(Action*);
    Make Operator(const std::string& op, const Node& n);
    // Operators made of another and a Not.
    static bool Negated(const std::string& op);
    // With `positive` the Not of the operators above is left out.
    void Binary(const Node& n, bool positive = false);
    Make CompoundOperator(const Node& n);
    // Pushes [object, key, current value] of a member for a read and write
    // back; register 0 holds a computed key meanwhile.
    void MemberForUpdate(const Node& target);
    void Assign(const Node& n, bool keep);
    void Update(const Node& n, bool keep);

    // ---- Built-in commands and functions.
    static bool IsCommand(const std::string& name);
    void Arity(const Node& n, size_t least, size_t most);
    const Node& Arg(const Node& n, size_t i) { return *n.kids[i + 1]; }
    uint16_t FrameIndex(const Node& frame);
    // The index of the property a name such as _x or _X stands for; -1
    // for none.
    static int PropertyNamed(const std::string& name);
    // Pushes a property's index: a name such as _x, or a number.
    void PropertyIndex(const Node& p);
    // A bare property name (_x, not o._x) is a property of the current
    // target: pushes "" and the index of the name's property; false, and
    // nothing pushed, for any other name.
    bool PropertyRef(const Node& name);
    // 0 without a method, 1 for "GET", 2 for "POST".
    uint8_t Method(const Node& n, size_t i);
    void Goto(const Node& n, bool play);
    // GetUrl2 with the URL and target (or level) pushed.
    void Load(const Node& n, bool level, uint8_t flags, bool unload);
    // A name whose arguments are evaluated in order, then one action; the
    // level it needs is checked before the argument count.
    struct SimpleCall {
        const char* name;
        size_t args;
        Make make;
        int level;
    };
    // False when no row has the name.
    bool Simple(const Node& n, const SimpleCall* rows, size_t count);
    // A command: a statement of its own, leaving nothing. False when the
    // name is none.
    bool Command(const Node& n);
    // A built-in function that gives a value. False when the name is none.
    bool Builtin(const Node& n);

    struct Fixup {
        int record;
        int label;
        int line;
        const char* what = "";
        int at = -1;    // byte of the 16-bit field in the data; -1: the last two
        int from = -1;  // label the distance counts from; -1: the record's end
    };

    int level_;
    Action* last_ = nullptr;
    std::vector<Action*> records_;
    std::vector<int> labels_;  // record index a label stands before; the count for the end
    std::vector<Fixup> jumps_, sizes_, skips_;
    std::vector<Control> control_;
    // Scratch registers: 0 and 1 of the movie's, or two of a
    // DefineFunction2's own.
    uint8_t temp_[2] = {0, 1};
    std::vector<std::pair<std::string, int>> registers_;  // of the function being generated
    Action* pool_ = nullptr;  // linked before the list by Take
};

}  // namespace script
