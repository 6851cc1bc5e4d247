// The script compiler's code generator: the syntax tree to an action list
// built with the action constructors, branch targets kept as labels and
// resolved once the whole list stands (so that an offset beyond 16 bits is
// an error, never a wrapped jump), then handed over closed by an End.
//
// Choices that the languages leave open, decided here:
// - Level 4 pushes every number as its decimal text (push type 0): that is
//   the string-valued model of version-4 players, and no precision is lost
//   to the single-precision push type. Level 5 pushes 32-bit integers as
//   such and every other number as a double.
// - Level 4's && and || are its And and Or actions (both sides evaluated,
//   the result 1 or 0); level 5's evaluate the right side only when needed
//   and give the deciding value, as scripts of that level expect.
// - Level 4 has no stack swap, so `a > b` and `a <= b` evaluate b first.
//   Arguments of calls are evaluated from the last to the first at level 5
//   (the order the call actions take them from the stack).
// - Register 0 (and 1 for postfix updates of members) holds a value for a
//   few actions while an assignment's value is kept or a member is read
//   and written back; no script code runs in between, so calls cannot
//   disturb it.
// - Function declarations are defined before the other statements of their
//   body (or of the script), so that they can be called from above them.
// - break and continue may not leave a with block: the block's scope would
//   not end where the jump lands.
// - One value per Push, and no constant pool below level 7: version-4
//   players have no pool, and one form for levels 4 to 6 keeps the
//   listings and tests readable. Level 7 pools the texts pushed more than
//   once and keeps functions' locals in registers (script_registers.cpp).
// - Scenes are not supported (gotoAndStop(scene, frame) is refused): a
//   movie made by these programs has one scene.
#include "script_gen.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <tagwright/mem.h>

#include "script.h"
#include "script_error.h"

namespace script {

std::string NumberText(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buffer[40];
    // Whole numbers in full, as players print them, not as 1e+01.
    if (v == std::trunc(v) && std::fabs(v) < 1e21) {
        snprintf(buffer, sizeof buffer, "%.0f", v);
        return buffer;
    }
    for (int precision = 1; precision <= 17; precision++) {
        snprintf(buffer, sizeof buffer, "%.*g", precision, v);
        if (strtod(buffer, nullptr) == v) break;
    }
    return buffer;
}

Gen::~Gen() {
    if (last_) swf_ActionFree(last_);
    if (pool_) swf_ActionFree(pool_);
}

void Gen::Program(const Node& block) {
    Body(block);
    if (level_ >= 7) {
        Pool();
        MergePushes();
    }
    Finish();
}

void Gen::ClassProgram(const Node& definition) {
    Class(definition);
    Pool();
    MergePushes();
    Finish();
}

Action* Gen::Take() {
    if (!last_) return nullptr;
    Action* first = action_End(last_)->first;
    if (pool_) {
        // Branches and sizes count within the list: a record before it
        // changes none of them.
        pool_->next = first;
        first->prev = pool_;
        for (Action* a = first; a; a = a->next) a->first = pool_;
        first = pool_;
        pool_ = nullptr;
    }
    last_ = nullptr;
    records_.clear();
    return first;
}

// Jump (0x99) or If (0x9D) to a label, its offset filled in by Finish.
void Gen::Branch(bool conditional, int label, int line) {
    Put(conditional ? action_If(last_, 0) : action_Jump(last_, 0));
    jumps_.push_back({int(records_.size()) - 1, label, line});
}

void Gen::CheckText(const std::string& s, size_t room, int line) {
    if (s.size() > room) {
        Fail(line, "a text of " + std::to_string(s.size()) + " bytes does not fit an action (at most " +
                       std::to_string(room) + ")");
    }
}

void Gen::PushString(const std::string& s, int line) {
    CheckText(s, kMaxString, line);
    Put(action_PushString(last_, s.c_str()));
}

void Gen::PushNumber(double v, int line) {
    if (level_ < 5) {
        PushString(NumberText(v), line);
    } else if (v == std::trunc(v) && v >= -2147483648.0 && v <= 2147483647.0 && !(v == 0 && std::signbit(v))) {
        Put(action_PushInt(last_, int32_t(v)));
    } else {
        Put(action_PushDouble(last_, v));
    }
}

// Offsets of all records, then every branch, size and skip count.
void Gen::Finish() {
    std::vector<long> at(records_.size() + 1, 0);
    for (size_t i = 0; i < records_.size(); i++) {
        at[i + 1] = at[i] + (records_[i]->op < 0x80 ? 1 : records_[i]->len + 3);
    }
    for (const Fixup& j : jumps_) {
        long d = at[size_t(labels_[j.label])] - at[size_t(j.record) + 1];
        if (d < -32768 || d > 32767) {
            Fail(j.line, "a jump of " + std::to_string(d) + " bytes does not fit the 16-bit offset of a branch "
                         "(the body is too long)");
        }
        uint8_t* p = records_[size_t(j.record)]->data;
        p[0] = uint8_t(d);
        p[1] = uint8_t(uint16_t(d) >> 8);
    }
    for (const Fixup& s : sizes_) {
        long n = at[size_t(labels_[s.label])] - at[s.from < 0 ? size_t(s.record) + 1 : size_t(labels_[s.from])];
        if (n > 0xFFFF) {
            Fail(s.line, std::string("the body of this ") + s.what + " is " + std::to_string(n) +
                             " bytes long; at most 65535 fit");
        }
        Action* a = records_[size_t(s.record)];
        size_t pos = s.at < 0 ? size_t(a->len) - 2 : size_t(s.at);
        a->data[pos] = uint8_t(n);
        a->data[pos + 1] = uint8_t(n >> 8);
    }
    for (const Fixup& s : skips_) {
        long n = labels_[s.label] - s.record - 1;
        if (n > 255) {
            Fail(s.line, "the body of ifFrameLoaded has " + std::to_string(n) + " actions; at most 255 can be skipped");
        }
        Action* a = records_[size_t(s.record)];
        a->data[a->len - 1] = uint8_t(n);
    }
}

void Gen::Need5(const Node& n, const char* what) {
    if (level_ < 5) Fail(n.line, std::string(what) + " needs level 5");
}

void Gen::NeedMembers(const Node& target) {
    Need5(target, target.kind == N::Member ? "'.' (members)" : "'[ ]' (indexing)");
}

[[noreturn]] void Gen::Need6(const Node& n, const char* what) {
    Fail(n.line, std::string(what) + " needs version-6 players; level 5 has no such action");
}

// Statements of a script or function body, function declarations first.
void Gen::Body(const Node& block) {
    for (const NodePtr& s : block.kids) {
        if (s->kind == N::FuncDecl) Function(*s, s->text);
    }
    for (const NodePtr& s : block.kids) {
        if (s->kind != N::FuncDecl) Statement(*s);
    }
}

void Gen::Statement(const Node& n) {
    switch (n.kind) {
        case N::Empty: return;
        case N::Block:
            for (const NodePtr& s : n.kids) Statement(*s);
            return;
        case N::ExprStmt: Effect(*n.kids[0]); return;
        case N::Var: Var(n); return;
        case N::If: If(n); return;
        case N::While: While(n); return;
        case N::DoWhile: DoWhile(n); return;
        case N::For: For(n); return;
        case N::ForIn: ForIn(n); return;
        case N::Break: case N::Continue: BreakContinue(n); return;
        case N::Return: Return(n); return;
        case N::FuncDecl: Function(n, n.text); return;
        case N::With: With(n); return;
        case N::Switch: Switch(n); return;
        case N::TellTarget: TellTarget(n); return;
        case N::IfFrameLoaded: IfFrameLoaded(n); return;
        case N::Try: Try(n); return;
        case N::Class: Fail(n.line, "a class is defined in a file of its own (a/b/C.as for a.b.C), found by its name");
        case N::Throw:
            Expr(*n.kids[0]);
            Op(ThrowAction);
            return;
        default: Fail(n.line, "a statement expected");
    }
}

void Gen::Var(const Node& n) {
    Need5(n, "var");
    for (size_t i = 0; i < n.names.size(); i++) {
        if (int r = Register(n.names[i]); r >= 0) {
            if (!n.kids[i]) continue;  // a register starts undefined
            Expr(*n.kids[i]);
            Put(action_StoreRegister(last_, uint8_t(r)));
            Op(action_Pop);
            continue;
        }
        PushName(n.names[i], n.line);
        if (n.kids[i]) {
            Expr(*n.kids[i]);
            Op(action_DefineLocal);
        } else {
            Op(action_DefineLocal2);
        }
    }
}

// Jumps to `label` when the condition is false.
void Gen::JumpUnless(const Node& cond, int label) {
    if (cond.kind == N::Unary && cond.text == "!") {
        Expr(*cond.kids[0]);
    } else if (cond.kind == N::Binary && Negated(cond.text)) {
        Binary(cond, true);
    } else {
        Expr(cond);
        Op(action_Not);
    }
    Branch(true, label, cond.line);
}

void Gen::If(const Node& n) {
    int otherwise = Label();
    JumpUnless(*n.kids[0], otherwise);
    Statement(*n.kids[1]);
    if (n.kids[2]) {
        int done = Label();
        Branch(false, done, n.line);
        Bind(otherwise);
        Statement(*n.kids[2]);
        Bind(done);
    } else {
        Bind(otherwise);
    }
}

void Gen::Loop(const Node& body, int breakLabel, int continueLabel) {
    control_.push_back({Control::Loop, breakLabel, continueLabel});
    Statement(body);
    control_.pop_back();
}

void Gen::While(const Node& n) {
    int top = Label(), done = Label();
    Bind(top);
    JumpUnless(*n.kids[0], done);
    Loop(*n.kids[1], done, top);
    Branch(false, top, n.line);
    Bind(done);
}

void Gen::DoWhile(const Node& n) {
    int top = Label(), next = Label(), done = Label();
    Bind(top);
    Loop(*n.kids[0], done, next);
    Bind(next);
    Expr(*n.kids[1]);
    Branch(true, top, n.line);
    Bind(done);
}

void Gen::For(const Node& n) {
    if (n.kids[0]) Statement(*n.kids[0]);
    int top = Label(), next = Label(), done = Label();
    Bind(top);
    if (n.kids[1]) JumpUnless(*n.kids[1], done);
    Loop(*n.kids[3], done, next);
    Bind(next);
    if (n.kids[2]) Effect(*n.kids[2]);
    Branch(false, top, n.line);
    Bind(done);
}

// The name path Enumerate looks the object up by: a variable, this, or
// members of them (a.b.c).
bool Gen::Path(const Node& n, std::string* out) {
    if (n.kind == N::Ident) {
        *out = n.text;
        return true;
    }
    if (n.kind == N::This) {
        *out = "this";
        return true;
    }
    if (n.kind == N::Member && Path(*n.kids[0], out)) {
        *out += "." + n.text;
        return true;
    }
    return false;
}

// Pops the names Enumerate left up to and including its closing null.
void Gen::DropNames(int line) {
    int again = Label();
    Bind(again);
    Put(action_PushNULL(last_));
    Op(action_Equals2);
    Op(action_Not);
    Branch(true, again, line);
}

void Gen::ForIn(const Node& n) {
    Need5(n, "for ... in");
    std::string path;
    if (level_ >= 6) {
        // Version-6 players enumerate any value.
        Expr(*n.kids[0]);
        Op(Enumerate2Action);
    } else {
        if (!Path(*n.kids[0], &path)) Fail(n.line, "for ... in needs a variable or a path of members (a.b) to enumerate");
        PushName(path, n.line);
        Op(action_Enumerate);
    }
    int top = Label(), leave = Label(), done = Label();
    Bind(top);
    Put(action_StoreRegister(last_, temp_[0]));
    Put(action_PushNULL(last_));
    Op(action_Equals2);
    Branch(true, done, n.line);
    if (int r = Register(n.text); r >= 0) {
        Put(action_PushRegister(last_, temp_[0]));
        Put(action_StoreRegister(last_, uint8_t(r)));
        Op(action_Pop);
    } else {
        PushName(n.text, n.line);
        Put(action_PushRegister(last_, temp_[0]));
        Op(n.flag ? action_DefineLocal : action_SetVariable);
    }
    control_.push_back({Control::ForIn, leave, top});
    Statement(*n.kids[1]);
    control_.pop_back();
    Branch(false, top, n.line);
    Bind(leave);
    DropNames(n.line);
    Bind(done);
}

// What leaving a construct early must undo: the switch value, the names
// of a for ... in, the target of tellTarget.
void Gen::Unwind(const Control& c, int line) {
    switch (c.kind) {
        case Control::Switch: Op(action_Pop); break;
        case Control::ForIn: DropNames(line); break;
        case Control::Target: Put(action_SetTarget(last_, "")); break;
        default: break;
    }
}

void Gen::BreakContinue(const Node& n) {
    bool isBreak = n.kind == N::Break;
    const char* word = isBreak ? "break" : "continue";
    for (size_t i = control_.size(); i-- > 0;) {
        const Control& c = control_[i];
        if (c.kind == Control::Function) break;
        if (c.kind == Control::With) Fail(n.line, std::string(word) + " cannot leave a with block");
        // The player runs a try's blocks on their own: a jump cannot leave them.
        if (c.kind == Control::Try) Fail(n.line, std::string(word) + " cannot leave a try block");
        bool target = c.kind == Control::Loop || c.kind == Control::ForIn || (isBreak && c.kind == Control::Switch);
        if (target) {
            // A for ... in's own break label drops its names itself.
            Branch(false, isBreak ? c.breakLabel : c.continueLabel, n.line);
            return;
        }
        Unwind(c, n.line);
    }
    Fail(n.line, isBreak ? "break outside a loop or switch" : "continue outside a loop");
}

void Gen::Return(const Node& n) {
    Need5(n, "return");
    size_t i = control_.size();
    while (i > 0 && control_[i - 1].kind != Control::Function) i--;
    if (i == 0) Fail(n.line, "return outside a function");
    bool unwind = false;
    for (size_t k = i; k < control_.size(); k++) {
        Control::Kind kind = control_[k].kind;
        unwind |= kind != Control::Loop && kind != Control::With && kind != Control::Try;
    }
    if (n.kids.empty()) {
        Put(action_PushUndefined(last_));
    } else {
        Expr(*n.kids[0]);
    }
    if (unwind) {
        Put(action_StoreRegister(last_, temp_[0]));
        Op(action_Pop);
        for (size_t k = control_.size(); k-- > i;) Unwind(control_[k], n.line);
        Put(action_PushRegister(last_, temp_[0]));
    }
    Op(action_Return);
}

// DefineFunction: name, parameter count and names, then the body's size
// (filled in by Finish). A declaration names the function; an
// expression leaves the name empty, and the player pushes the function.
void Gen::Function(const Node& n, const std::string& name) {
    Need5(n, "function");
    if (level_ >= 7) {
        Function2(n, name);
        return;
    }
    std::vector<uint8_t> head(name.begin(), name.end());
    head.push_back(0);
    head.push_back(uint8_t(n.names.size()));
    head.push_back(uint8_t(n.names.size() >> 8));
    for (const std::string& p : n.names) {
        head.insert(head.end(), p.begin(), p.end());
        head.push_back(0);
    }
    head.push_back(0);
    head.push_back(0);
    PutBlock(0x9B, head, n.line, "the names of this function");
    FunctionBody(n);
}

void Gen::PutBlock(uint8_t code, const std::vector<uint8_t>& bytes, int line, const char* what) {
    if (bytes.size() > 0xFFFF) Fail(line, std::string(what) + " do not fit an action");
    uint8_t* block = static_cast<uint8_t*>(swf_Alloc(bytes.size()));
    memcpy(block, bytes.data(), bytes.size());
    Put(action_Append(last_, code, block, uint16_t(bytes.size())));
}

void Gen::FunctionBody(const Node& n) {
    int end = Label();
    sizes_.push_back({int(records_.size()) - 1, end, n.line, "function"});
    std::vector<Control> outer;
    outer.swap(control_);
    control_.push_back({Control::Function});
    Body(*n.kids[0]);
    control_.swap(outer);
    Bind(end);
}

void Gen::With(const Node& n) {
    Need5(n, "with");
    Expr(*n.kids[0]);
    Put(action_Append(last_, 0x94, nullptr, 2));
    int end = Label();
    sizes_.push_back({int(records_.size()) - 1, end, n.line, "with"});
    control_.push_back({Control::With});
    Statement(*n.kids[1]);
    control_.pop_back();
    Bind(end);
}

// The value stays on the stack while the cases are tested and their
// statements run; it is dropped where the switch ends.
void Gen::Switch(const Node& n) {
    Need5(n, "switch");
    Expr(*n.kids[0]);
    std::vector<int> entries;
    int fallback = -1, done = Label();
    for (size_t i = 1; i < n.kids.size(); i++) {
        const Node& c = *n.kids[i];
        entries.push_back(Label());
        if (!c.kids[0]) {
            fallback = entries.back();
            continue;
        }
        Op(action_PushDuplicate);
        Expr(*c.kids[0]);
        Op(action_Equals2);
        Branch(true, entries.back(), c.line);
    }
    Branch(false, fallback >= 0 ? fallback : done, n.line);
    control_.push_back({Control::Switch, done});
    for (size_t i = 1; i < n.kids.size(); i++) {
        Bind(entries[i - 1]);
        const Node& c = *n.kids[i];
        for (size_t k = 1; k < c.kids.size(); k++) Statement(*c.kids[k]);
    }
    control_.pop_back();
    Bind(done);
    Op(action_Pop);
}

void Gen::TellTarget(const Node& n) {
    const Node& target = *n.kids[0];
    if (target.kind == N::Str) {
        CheckText(target.text, 0xFFFE, n.line);
        Put(action_SetTarget(last_, target.text.c_str()));
    } else {
        Expr(target);
        Op(action_SetTarget2);
    }
    control_.push_back({Control::Target});
    Statement(*n.kids[1]);
    control_.pop_back();
    Put(action_SetTarget(last_, ""));
}

void Gen::IfFrameLoaded(const Node& n) {
    const Node& frame = *n.kids[0];
    if (frame.kind == N::Num) {
        Put(action_WaitForFrame(last_, FrameIndex(frame), 0));
    } else {
        Expr(frame);
        Put(action_WaitForFrame2(last_, 0));
    }
    int end = Label();
    skips_.push_back({int(records_.size()) - 1, end, n.line, "ifFrameLoaded"});
    Statement(*n.kids[1]);
    Bind(end);
}

void Gen::Try(const Node& n) {
    const Node* caught = n.kids[1].get();
    const Node* last = n.kids[2].get();
    std::vector<uint8_t> head = {uint8_t((caught ? 1 : 0) | (last ? 2 : 0)), 0, 0, 0, 0, 0, 0};
    head.insert(head.end(), n.text.begin(), n.text.end());
    head.push_back(0);
    PutBlock(0x8F, head, n.line, "the name after catch and its sizes");
    int record = int(records_.size()) - 1;
    int tryEnd = Label(), catchEnd = Label(), finallyEnd = Label();
    sizes_.push_back({record, tryEnd, n.line, "try block", 1});
    sizes_.push_back({record, catchEnd, n.line, "catch block", 3, tryEnd});
    sizes_.push_back({record, finallyEnd, n.line, "finally block", 5, catchEnd});
    control_.push_back({Control::Try});
    Statement(*n.kids[0]);
    Bind(tryEnd);
    if (caught) Statement(*caught);
    Bind(catchEnd);
    if (last) Statement(*last);
    Bind(finallyEnd);
    control_.pop_back();
}

bool CompileHandlers(const char* text, int level, bool clip, std::vector<Handler>* handlers, std::string* error) {
    error->clear();
    handlers->clear();
    try {
        if (!text) Fail(1, "no script text");
        NodePtr program = ParseHandlers(text, level);
        for (const NodePtr& h : program->kids) {
            if (h->kind == N::Empty) continue;
            if (h->kind != N::Handler) Fail(h->line, "on (...) or onClipEvent (...) expected, not a statement");
            if (h->flag != clip) {
                Fail(h->line, clip ? "a placed sprite's script holds onClipEvent (...) handlers, not on (...)"
                                   : "a button's script holds on (...) handlers, not onClipEvent (...)");
            }
            Gen gen(level);
            gen.Program(*h->kids[0]);
            Action* actions = gen.Take();
            // An empty handler still answers its events: with a bare End.
            handlers->push_back({uint32_t(h->number), actions ? actions : action_End(nullptr)});
        }
        return true;
    } catch (const CompileError& e) {
        *error = Message(e);
        for (Handler& h : *handlers) swf_ActionFree(h.actions);
        handlers->clear();
        return false;
    }
}

std::string Message(const CompileError& e) {
    return (e.file.empty() ? "" : e.file + ": ") + "line " + std::to_string(e.line) + ": " + e.reason;
}

Action* Compile(const char* text, int level, std::string* error) {
    error->clear();
    if (!text) {
        *error = "line 1: no script text";
        return nullptr;
    }
    try {
        NodePtr program = Parse(text, level);
        Gen gen(level);
        gen.Program(*program);
        return gen.Take();
    } catch (const CompileError& e) {
        *error = Message(e);
        return nullptr;
    }
}

}  // namespace script
