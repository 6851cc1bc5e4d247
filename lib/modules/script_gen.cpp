// The script compiler's code generator: the syntax tree to an action list
// built with the action constructors, branch targets kept as labels and
// resolved once the whole list stands (so that an offset beyond 16 bits is
// an error, never a wrapped jump), then written out as bytes.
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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <tagwright/mem.h>
#include <tagwright/modules/action.h>
#include <tagwright/movie.h>

#include "script.h"
#include "script_ast.h"
#include "script_error.h"

namespace script {

namespace {

// A push of type 0 holds the type byte, the text and its zero in 16 bits.
constexpr size_t kMaxString = 0xFFFF - 2;

// Pairs a property name as written in scripts with the number pushed for it; PropertyIndex
// searches the table from the front and compares names exactly, case included.
struct Property {
    std::string_view name;
    int index;
};
// The order of entries does not matter, since each carries its own index, but the numbers end up
// in the compiled script and so cannot be renumbered freely.
constexpr Property kProperties[] = {
    {"_x", 0}, {"_y", 1}, {"_xscale", 2}, {"_yscale", 3}, {"_currentframe", 4}, {"_totalframes", 5},
    {"_alpha", 6}, {"_visible", 7}, {"_width", 8}, {"_height", 9}, {"_rotation", 10}, {"_target", 11},
    {"_framesloaded", 12}, {"_name", 13}, {"_droptarget", 14}, {"_url", 15}, {"_highquality", 16},
    {"_focusrect", 17}, {"_soundbuftime", 18}, {"_quality", 19}, {"_xmouse", 20}, {"_ymouse", 21},
};

// The shortest decimal text that reads back as the same number.
std::string NumberText(double v) {
    // printf's own spellings of these values vary between platforms, so they are written out here
    // and never reach the formatting below.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    // Room for the longest result: a sign and 21 digits for whole numbers, or 17 digits with sign,
    // point and exponent for the others.
    char buffer[40];
    // Whole numbers in full, as players print them, not as 1e+01.
    if (v == std::trunc(v) && std::fabs(v) < 1e21) {
        // 10 gives "10" here, where the loop below would stop at one digit with "1e+01".
        snprintf(buffer, sizeof buffer, "%.0f", v);
        return buffer;
    }
    // Tries more digits until the text reads back unchanged: 0.25 gives "0.2" at one digit, which
    // differs, then "0.25", which matches. Seventeen digits are enough for every double, so the
    // loop cannot end without an exact text.
    for (int precision = 1; precision <= 17; precision++) {
        snprintf(buffer, sizeof buffer, "%.*g", precision, v);
        if (strtod(buffer, nullptr) == v) break;
    }
    return buffer;
}

// Turns one syntax tree into one action list. The tree is walked once; each construct appends its
// actions through Put, and whatever depends on later code (branch offsets, body sizes, skip
// counts) is noted as a Fixup against a label. Program must run first and ends by resolving those
// notes, after which Bytes can serialise the list. An object serves a single script, because the
// records and labels are never reset.
class Gen {
public:
    explicit Gen(int level) : level_(level) {}
    // Also runs when Fail throws out of the middle of a walk, so a rejected script does not leave
    // its half-built list behind.
    ~Gen() {
        if (last_) swf_ActionFree(last_);
    }

    // Finish has to come after the whole body: it needs every label bound and every record's final
    // length.
    void Program(const Node& block) {
        Body(block);
        Finish();
    }

    // The list's bytes, written through a scratch tag.
    std::vector<uint8_t> Bytes() {
        // A script that produced no action at all gives an empty vector, and no tag is created for
        // it.
        std::vector<uint8_t> out;
        if (!last_) return out;
        Tag* tag = swf_AddTag(nullptr, ST_DOACTION);
        swf_ActionWriteTag(tag, last_);
        // The bytes are copied out before the tag that holds them is deleted.
        out.assign(tag->data, tag->data + tag->length);
        swf_DeleteTag(tag);
        return out;
    }

private:
    // ---- Emitting and labels.

    Action* Put(Action* a) {
        // The constructors append to the action they are given, so last_ must always be the newest
        // one. Each action also gets an index in records_, the unit in which labels and fixups
        // count; an action appended without Put would shift every offset after it.
        last_ = a;
        records_.push_back(a);
        return a;
    }
    // Shorthand for actions whose constructor takes nothing but the list to append to.
    void Op(Action* (*make)(Action*)) { Put(make(last_)); }
    // Hands out a label before its place is known, so that a forward jump can name it. The -1
    // stays until Bind, and Finish uses the value as an index, so every label that a fixup refers
    // to must be bound by then.
    int Label() {
        labels_.push_back(-1);
        return int(labels_.size()) - 1;
    }
    // The label stands before whichever record is put next. Bound at the very end, it equals the
    // record count, for which Finish keeps one extra offset.
    void Bind(int label) { labels_[label] = int(records_.size()); }
    // Jump (0x99) or If (0x9D) to a label, its offset filled in by Finish.
    void Branch(bool conditional, int label, int line) {
        // The offset is 0 for now; the fixup remembers this record's index and the source line,
        // which is needed only if the distance turns out too large. A conditional branch takes its
        // condition from the stack.
        Put(conditional ? action_If(last_, 0) : action_Jump(last_, 0));
        jumps_.push_back({int(records_.size()) - 1, label, line});
    }

    // Stops a text before it reaches a constructor whose 16-bit length could not hold it. The
    // caller works out the room, since actions differ in what else they store beside the text.
    void CheckText(const std::string& s, size_t room, int line) {
        if (s.size() > room) {
            Fail(line, "a text of " + std::to_string(s.size()) + " bytes does not fit an action (at most " +
                           std::to_string(room) + ")");
        }
    }
    void PushString(const std::string& s, int line) {
        CheckText(s, kMaxString, line);
        Put(action_PushString(last_, s.c_str()));
    }
    // At level 5, 3 becomes an integer push, while 0.5 and 2147483648 become doubles. Negative
    // zero is also sent as a double because an integer has no sign for zero, and NaN and the
    // infinities fail the whole-number or range test and go the same way.
    void PushNumber(double v, int line) {
        if (level_ < 5) {
            PushString(NumberText(v), line);
        } else if (v == std::trunc(v) && v >= -2147483648.0 && v <= 2147483647.0 && !(v == 0 && std::signbit(v))) {
            Put(action_PushInt(last_, int32_t(v)));
        } else {
            Put(action_PushDouble(last_, v));
        }
    }
    void PushCount(size_t n, int line) { PushNumber(double(n), line); }
    void PushName(const std::string& name, int line) { PushString(name, line); }

    // Offsets of all records, then every branch, size and skip count.
    void Finish() {
        // at[i] is the byte offset where record i starts, and the last entry is the length of the
        // whole list. Codes below 0x80 are a single byte; the others add two length bytes and
        // their payload. Pushing the text "a" has a payload of 3 (type, letter, zero) and so takes
        // 6 bytes.
        std::vector<long> at(records_.size() + 1, 0);
        for (size_t i = 0; i < records_.size(); i++) {
            at[i + 1] = at[i] + (records_[i]->op < 0x80 ? 1 : records_[i]->len + 3);
        }
        // A branch counts from the end of its own record, hence the + 1 on the record index.
        // Jumping back to the top of a loop gives a negative distance.
        for (const Fixup& j : jumps_) {
            long d = at[size_t(labels_[j.label])] - at[size_t(j.record) + 1];
            if (d < -32768 || d > 32767) {
                Fail(j.line, "a jump of " + std::to_string(d) + " bytes does not fit the 16-bit offset of a branch "
                             "(the body is too long)");
            }
            // Stored low byte first: -20 is 0xFFEC as 16 bits and is written as EC, FF. The
            // payload was reserved when the branch was made, so filling it in changes no length
            // and the offsets computed above stay valid.
            uint8_t* p = records_[size_t(j.record)]->data;
            p[0] = uint8_t(d);
            p[1] = uint8_t(uint16_t(d) >> 8);
        }
        // Functions and with blocks store how many bytes of body follow their record. The end
        // label is bound after the body, so the difference is never negative; an empty body gives
        // 0.
        for (const Fixup& s : sizes_) {
            long n = at[size_t(labels_[s.label])] - at[size_t(s.record) + 1];
            if (n > 0xFFFF) {
                Fail(s.line, std::string("the body of this ") + s.what + " is " + std::to_string(n) +
                                 " bytes long; at most 65535 fit");
            }
            // The size is the last two bytes of the payload, whatever names come before it: 300 is
            // written as 2C, 01.
            Action* a = records_[size_t(s.record)];
            a->data[a->len - 2] = uint8_t(n);
            a->data[a->len - 1] = uint8_t(n >> 8);
        }
        // Here the distance is a number of actions, not bytes, so record indexes are subtracted
        // directly. With the action at index 4 and the end label at 7, records 5 and 6 are skipped
        // and the count is 2.
        for (const Fixup& s : skips_) {
            long n = labels_[s.label] - s.record - 1;
            if (n > 255) {
                Fail(s.line, "the body of ifFrameLoaded has " + std::to_string(n) + " actions; at most 255 can be skipped");
            }
            // The count is the last payload byte both in the form that stores a frame number ahead
            // of it and in the one that takes the frame from the stack.
            Action* a = records_[size_t(s.record)];
            a->data[a->len - 1] = uint8_t(n);
        }
    }

    // ---- Checks.

    void Need5(const Node& n, const char* what) {
        // Called at the start of a construct, so that level 4 fails with the construct's name and
        // source line. At level 5 it does nothing.
        if (level_ < 5) Fail(n.line, std::string(what) + " needs level 5");
    }
    // Fails at every level. Being noreturn, it lets Operator call it without returning a value
    // afterwards.
    [[noreturn]] void Need6(const Node& n, const char* what) {
        Fail(n.line, std::string(what) + " needs version-6 players; level 5 has no such action");
    }

    // ---- Statements.

    struct Control {
        // One entry per enclosing construct that break, continue or return has to know about:
        // where a jump would land, or what must be undone on the way out.
        enum Kind { Loop, Switch, ForIn, Target, With, Function } kind;
        // A kind that cannot be the goal of a jump keeps -1. A switch has only a break label, and
        // BreakContinue passes over it when looking for a continue.
        int breakLabel = -1, continueLabel = -1;
    };

    // Statements of a script or function body, function declarations first.
    void Body(const Node& block) {
        // Only direct children are brought forward. A declaration inside a nested block or an if
        // is defined where it stands, through Statement.
        for (const NodePtr& s : block.kids) {
            if (s->kind == N::FuncDecl) Function(*s, s->text);
        }
        for (const NodePtr& s : block.kids) {
            if (s->kind != N::FuncDecl) Statement(*s);
        }
    }

    // A statement that runs through to its end leaves the stack as it found it. Loops and switch
    // rely on this, since they keep or expect values below their bodies' own.
    void Statement(const Node& n) {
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
            default: Fail(n.line, "a statement expected");
        }
    }

    // names and kids run in parallel, and a null kid means a variable declared without a value.
    // DefineLocal takes a name and a value, DefineLocal2 just the name.
    void Var(const Node& n) {
        Need5(n, "var");
        for (size_t i = 0; i < n.names.size(); i++) {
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
    void JumpUnless(const Node& cond, int label) {
        // The branch action jumps on true, so the condition has to be inverted. For !x the
        // inversion is had by leaving the Not out and testing x itself.
        if (cond.kind == N::Unary && cond.text == "!") {
            Expr(*cond.kids[0]);
        } else if (cond.kind == N::Binary && Negated(cond.text)) {
            // Operators that are a comparison plus a Not work the same way: for if (a != b) just
            // the equality is emitted, and when it is true the branch skips the body.
            Binary(cond, true);
        } else {
            Expr(cond);
            Op(action_Not);
        }
        Branch(true, label, cond.line);
    }

    // Children are the condition, the statement, and the else part or null.
    void If(const Node& n) {
        int otherwise = Label();
        JumpUnless(*n.kids[0], otherwise);
        Statement(*n.kids[1]);
        if (n.kids[2]) {
            int done = Label();
            // Without this jump the first branch would run on into the else part.
            Branch(false, done, n.line);
            Bind(otherwise);
            Statement(*n.kids[2]);
            Bind(done);
        } else {
            Bind(otherwise);
        }
    }

    // The entry is in place only while the body is generated, so a break written after the loop
    // finds the next construct outward.
    void Loop(const Node& body, int breakLabel, int continueLabel) {
        control_.push_back({Control::Loop, breakLabel, continueLabel});
        Statement(body);
        control_.pop_back();
    }

    // continue goes to the top, where the condition is tested again.
    void While(const Node& n) {
        int top = Label(), done = Label();
        Bind(top);
        JumpUnless(*n.kids[0], done);
        Loop(*n.kids[1], done, top);
        Branch(false, top, n.line);
        Bind(done);
    }

    // continue must land on the condition and not at the top, or it would repeat the body
    // untested; hence the separate label. Since the loop goes on when the condition is true, no
    // inversion is needed.
    void DoWhile(const Node& n) {
        int top = Label(), next = Label(), done = Label();
        Bind(top);
        Loop(*n.kids[0], done, next);
        Bind(next);
        Expr(*n.kids[1]);
        Branch(true, top, n.line);
        Bind(done);
    }

    // Children are start, condition, step and body, of which the first three may be null. The step
    // is generated after the body although it precedes it in the tree, and continue lands on it,
    // so that a skipped round still advances the loop.
    void For(const Node& n) {
        if (n.kids[0]) Statement(*n.kids[0]);
        int top = Label(), next = Label(), done = Label();
        Bind(top);
        // Without a condition nothing here jumps to the end label; break can still use it.
        if (n.kids[1]) JumpUnless(*n.kids[1], done);
        Loop(*n.kids[3], done, next);
        Bind(next);
        if (n.kids[2]) Effect(*n.kids[2]);
        Branch(false, top, n.line);
        Bind(done);
    }

    // The name path Enumerate looks the object up by: a variable, this, or
    // members of them (a.b.c).
    bool Path(const Node& n, std::string* out) {
        // Builds the text from the left: a.b.c recurses down to "a", then adds ".b" and ".c" on
        // the way back. An index, a call or any other head gives false, because such a value has
        // no fixed name to look up.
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
    void DropNames(int line) {
        // Each round compares the top of the stack with null, which consumes it, and repeats while
        // it was a name. The round that meets the null consumes that too and ends. The null must
        // therefore still be on the stack on entry, or values belonging to others would be eaten.
        int again = Label();
        Bind(again);
        Put(action_PushNULL(last_));
        Op(action_Equals2);
        Op(action_Not);
        Branch(true, again, line);
    }

    // Enumerate leaves a null with the names on top of it. Each round takes one name off, so
    // between rounds the stack holds just the names still to come and the null; the body must not
    // disturb them.
    void ForIn(const Node& n) {
        Need5(n, "for ... in");
        std::string path;
        if (!Path(*n.kids[0], &path)) Fail(n.line, "for ... in needs a variable or a path of members (a.b) to enumerate");
        PushName(path, n.line);
        Op(action_Enumerate);
        int top = Label(), leave = Label(), done = Label();
        Bind(top);
        // StoreRegister leaves the value on the stack. The comparison below then consumes it, and
        // the register still has the name for the assignment.
        Put(action_StoreRegister(last_, 0));
        Put(action_PushNULL(last_));
        Op(action_Equals2);
        // Taken when the null came up. It has been consumed by the comparison, so nothing remains
        // to be dropped at done.
        Branch(true, done, n.line);
        PushName(n.text, n.line);
        Put(action_PushRegister(last_, 0));
        // flag marks a loop variable declared with var, which is defined as a local; otherwise an
        // existing or new variable is set. Both actions want the variable's name below the value.
        Op(n.flag ? action_DefineLocal : action_SetVariable);
        // break goes to leave and continue to top, where the next name is waiting on the stack.
        control_.push_back({Control::ForIn, leave, top});
        Statement(*n.kids[1]);
        control_.pop_back();
        Branch(false, top, n.line);
        // Reached only by break, as the jump above closes the normal path. The names not yet
        // visited are still on the stack here and must go before the code after the loop runs.
        Bind(leave);
        DropNames(n.line);
        Bind(done);
    }

    // What leaving a construct early must undo: the switch value, the names
    // of a for ... in, the target of tellTarget.
    void Unwind(const Control& c, int line) {
        // The undoing actions are emitted at the point of the early exit and so run on that path
        // alone; the normal end of each construct has its own. Plain loops keep nothing on the
        // stack and need none.
        switch (c.kind) {
            case Control::Switch: Op(action_Pop); break;
            case Control::ForIn: DropNames(line); break;
            case Control::Target: Put(action_SetTarget(last_, "")); break;
            default: break;
        }
    }

    // Walks outward from the innermost construct until one accepts the jump, emitting the undoing
    // of each construct it passes. A continue in a switch inside a loop becomes a Pop of the
    // switch value, then a jump to the loop's continue label.
    void BreakContinue(const Node& n) {
        bool isBreak = n.kind == N::Break;
        const char* word = isBreak ? "break" : "continue";
        for (size_t i = control_.size(); i-- > 0;) {
            const Control& c = control_[i];
            // A loop around the function is out of reach: its label lies in another body.
            if (c.kind == Control::Function) break;
            if (c.kind == Control::With) Fail(n.line, std::string(word) + " cannot leave a with block");
            // break stops at a switch, while continue goes through it to the loop outside.
            bool target = c.kind == Control::Loop || c.kind == Control::ForIn || (isBreak && c.kind == Control::Switch);
            // The construct that is the goal is not unwound here. Its label stands before its own
            // cleanup, or at a point where its values are still expected.
            if (target) {
                // A for ... in's own break label drops its names itself.
                Branch(false, isBreak ? c.breakLabel : c.continueLabel, n.line);
                return;
            }
            Unwind(c, n.line);
        }
        Fail(n.line, isBreak ? "break outside a loop or switch" : "continue outside a loop");
    }

    void Return(const Node& n) {
        Need5(n, "return");
        // Afterwards i is the index of the first construct inside the function, and zero means
        // that no function encloses the statement.
        size_t i = control_.size();
        while (i > 0 && control_[i - 1].kind != Control::Function) i--;
        if (i == 0) Fail(n.line, "return outside a function");
        bool unwind = false;
        // Loops and with blocks leave nothing for Unwind to do, so a return inside those alone
        // skips the detour through the register.
        for (size_t k = i; k < control_.size(); k++) unwind |= control_[k].kind != Control::Loop && control_[k].kind != Control::With;
        if (n.kids.empty()) {
            // Return takes a value from the stack, so a bare return must supply one.
            Put(action_PushUndefined(last_));
        } else {
            Expr(*n.kids[0]);
        }
        // The result lies on top of whatever the enclosing constructs left, such as a switch
        // value. It is moved to register 0, the leftovers are removed from the innermost construct
        // outward, and it is pushed back. The Pop is needed since storing to a register does not
        // take the value off.
        if (unwind) {
            Put(action_StoreRegister(last_, 0));
            Op(action_Pop);
            for (size_t k = control_.size(); k-- > i;) Unwind(control_[k], n.line);
            Put(action_PushRegister(last_, 0));
        }
        Op(action_Return);
    }

    // DefineFunction: name, parameter count and names, then the body's size
    // (filled in by Finish). A declaration names the function; an
    // expression leaves the name empty, and the player pushes the function.
    void Function(const Node& n, const std::string& name) {
        Need5(n, "function");
        // The payload is put together by hand. For function f(a) it is "f" and a zero, the count 1
        // in two bytes, "a" and a zero, and two bytes for the size: 8 bytes in all.
        std::vector<uint8_t> head(name.begin(), name.end());
        head.push_back(0);
        head.push_back(uint8_t(n.names.size()));
        head.push_back(uint8_t(n.names.size() >> 8));
        for (const std::string& p : n.names) {
            head.insert(head.end(), p.begin(), p.end());
            head.push_back(0);
        }
        // Placeholder for the body size. These must stay the last two bytes, because Finish finds
        // them by counting back from the end of the payload.
        head.push_back(0);
        head.push_back(0);
        if (head.size() > 0xFFFF) Fail(n.line, "the names of this function do not fit an action");
        // Allocated with the library's allocator because the block is handed over to the action
        // list; it is not freed here.
        uint8_t* block = static_cast<uint8_t*>(swf_Alloc(head.size()));
        memcpy(block, head.data(), head.size());
        Put(action_Append(last_, 0x9B, block, uint16_t(head.size())));
        int end = Label();
        sizes_.push_back({int(records_.size()) - 1, end, n.line, "function"});
        // The surrounding constructs are set aside so that break, continue and return in the body
        // see this function alone. They are put back once the body is generated, since the code
        // after it still belongs to them.
        std::vector<Control> outer;
        outer.swap(control_);
        control_.push_back({Control::Function});
        Body(*n.kids[0]);
        control_.swap(outer);
        // Bound right after the body, which makes the distance from the definition record the
        // body's exact size.
        Bind(end);
    }

    void With(const Node& n) {
        Need5(n, "with");
        Expr(*n.kids[0]);
        // The payload is just the two size bytes. The object is evaluated before this record, so
        // it is already on the stack when the block begins.
        Put(action_Append(last_, 0x94, nullptr, 2));
        int end = Label();
        sizes_.push_back({int(records_.size()) - 1, end, n.line, "with"});
        // Makes a break or continue that would cross the block's end fail. A loop lying wholly
        // inside the block is met first in the search and is not affected.
        control_.push_back({Control::With});
        Statement(*n.kids[1]);
        control_.pop_back();
        Bind(end);
    }

    // The value stays on the stack while the cases are tested and their
    // statements run; it is dropped where the switch ends.
    void Switch(const Node& n) {
        // The first child is the value, each further one a case whose first child is the test, or
        // null for default, followed by its statements. All tests are generated first, then all
        // bodies, so execution can fall from one body into the next.
        Need5(n, "switch");
        Expr(*n.kids[0]);
        std::vector<int> entries;
        int fallback = -1, done = Label();
        for (size_t i = 1; i < n.kids.size(); i++) {
            const Node& c = *n.kids[i];
            entries.push_back(Label());
            if (!c.kids[0]) {
                // Only noted here: default may stand between other cases, yet it is chosen after
                // every test has failed.
                fallback = entries.back();
                continue;
            }
            // Equals2 consumes both operands, so the test works on a copy and the value remains
            // for the next case.
            Op(action_PushDuplicate);
            Expr(*c.kids[0]);
            Op(action_Equals2);
            Branch(true, entries.back(), c.line);
        }
        // No case matched: go to default, or past all the bodies when there is none.
        Branch(false, fallback >= 0 ? fallback : done, n.line);
        control_.push_back({Control::Switch, done});
        for (size_t i = 1; i < n.kids.size(); i++) {
            // Labels were made in case order, default included, so entry i - 1 belongs to child i.
            Bind(entries[i - 1]);
            const Node& c = *n.kids[i];
            for (size_t k = 1; k < c.kids.size(); k++) Statement(*c.kids[k]);
        }
        control_.pop_back();
        Bind(done);
        // Every way out arrives here with the value still on the stack: a failed match, running
        // off the last body, and break, whose label is bound just above.
        Op(action_Pop);
    }

    void TellTarget(const Node& n) {
        const Node& target = *n.kids[0];
        // A literal path is stored in the action itself; any other expression is evaluated and its
        // result taken from the stack.
        if (target.kind == N::Str) {
            // The payload is the text and its closing zero, so one byte of the 65535 is set aside.
            CheckText(target.text, 0xFFFE, n.line);
            Put(action_SetTarget(last_, target.text.c_str()));
        } else {
            Expr(target);
            Op(action_SetTarget2);
        }
        // Lets a jump out of the block emit the same reset that stands at its normal end, which
        // such a jump would miss.
        control_.push_back({Control::Target});
        Statement(*n.kids[1]);
        control_.pop_back();
        Put(action_SetTarget(last_, ""));
    }

    // The body follows directly and is skipped by counting its actions. No Control entry is
    // pushed, because the construct keeps nothing that an early exit would have to undo.
    void IfFrameLoaded(const Node& n) {
        const Node& frame = *n.kids[0];
        if (frame.kind == N::Num) {
            Put(action_WaitForFrame(last_, FrameIndex(frame), 0));
        } else {
            Expr(frame);
            Put(action_WaitForFrame2(last_, 0));
        }
        int end = Label();
        // Both forms were made with a count of 0, and Finish writes the real one once the body's
        // length is known.
        skips_.push_back({int(records_.size()) - 1, end, n.line, "ifFrameLoaded"});
        Statement(*n.kids[1]);
        Bind(end);
    }

    // ---- Expressions.

    // Evaluates for the effect only: nothing is left on the stack.
    void Effect(const Node& n) {
        // Assignments and updates are told not to keep their value, which saves storing and
        // fetching it again. Anything not handled here is evaluated as an expression and its one
        // value dropped.
        switch (n.kind) {
            case N::Assign: Assign(n, false); return;
            case N::Update: Update(n, false); return;
            case N::Call:
                // Commands are accepted only at this point, where no value is wanted. If the name
                // is no command, the call is compiled like any other and its result popped.
                if (n.kids[0]->kind == N::Ident && Command(n)) return;
                break;
            case N::Seq:
                for (const NodePtr& k : n.kids) Effect(*k);
                return;
            default: break;
        }
        Expr(n);
        Op(action_Pop);
    }

    // Leaves exactly one value on the stack for every kind of node, which is what the callers'
    // operand order depends on.
    void Expr(const Node& n) {
        switch (n.kind) {
            case N::Num: PushNumber(n.number, n.line); return;
            case N::Str: PushString(n.text, n.line); return;
            case N::Bool:
                // Level 4 gets the node's number as a decimal text in place of a boolean push.
                if (level_ < 5) {
                    PushNumber(n.number, n.line);
                } else {
                    Put(action_PushBoolean(last_, n.number != 0));
                }
                return;
            case N::Null: Need5(n, "null"); Put(action_PushNULL(last_)); return;
            case N::Undef: Put(action_PushUndefined(last_)); return;
            case N::Ident:
                // The name newline is taken as a constant line feed and never looked up as a
                // variable.
                if (n.text == "newline") {
                    PushString("\n", n.line);
                    return;
                }
                PushName(n.text, n.line);
                Op(action_GetVariable);
                return;
            case N::This:
                Need5(n, "this");
                PushName("this", n.line);
                Op(action_GetVariable);
                return;
            case N::Member: case N::Index:
                MemberRef(n);
                Op(action_GetMember);
                return;
            case N::Call: Call(n); return;
            case N::New: New(n); return;
            case N::Func: Function(n, ""); return;
            case N::Unary: Unary(n); return;
            case N::Binary: Binary(n); return;
            case N::Cond: {
                // Both branches leave one value and just one of them runs, so the stack depth at
                // done is the same either way.
                int otherwise = Label(), done = Label();
                JumpUnless(*n.kids[0], otherwise);
                Expr(*n.kids[1]);
                Branch(false, done, n.line);
                Bind(otherwise);
                Expr(*n.kids[2]);
                Bind(done);
                return;
            }
            case N::Assign: Assign(n, true); return;
            case N::Update: Update(n, true); return;
            case N::Array:
                Need5(n, "an array literal");
                // Pushed from the last to the first, so that the first element ends on top below
                // the count: ["a", "b"] pushes "b", "a", 2.
                for (size_t i = n.kids.size(); i-- > 0;) Expr(*n.kids[i]);
                PushCount(n.kids.size(), n.line);
                Op(action_InitArray);
                return;
            case N::Object:
                Need5(n, "an object literal");
                // Each name goes below its value, and the count says how many pairs there are, not
                // how many values.
                for (size_t i = 0; i < n.kids.size(); i++) {
                    PushName(n.names[i], n.line);
                    Expr(*n.kids[i]);
                }
                PushCount(n.kids.size(), n.line);
                Op(action_Makehash);  // InitObject
                return;
            case N::Seq:
                // Every part but the last runs for its effect; the last one supplies the value of
                // the whole sequence.
                for (size_t i = 0; i + 1 < n.kids.size(); i++) Effect(*n.kids[i]);
                Expr(*n.kids.back());
                return;
            default: Fail(n.line, "an expression expected");
        }
    }

    // Pushes the object and the member name (or index) of a member access.
    void MemberRef(const Node& n) {
        // Leaves the object below the name, the order in which reading, writing, calling,
        // constructing and deleting a member all expect them.
        Need5(n, n.kind == N::Member ? "'.' (members)" : "'[ ]' (indexing)");
        Expr(*n.kids[0]);
        if (n.kind == N::Member) {
            PushName(n.text, n.line);
        } else {
            Expr(*n.kids[1]);
        }
    }

    void Arguments(const Node& n, size_t from) {
        // Child 0 of a call is the callee, hence the start index. f(x, y) pushes y, x and then 2;
        // with no arguments just the 0 is pushed.
        for (size_t i = n.kids.size(); i-- > from;) Expr(*n.kids[i]);
        PushCount(n.kids.size() - from, n.line);
    }

    void Call(const Node& n) {
        const Node& callee = *n.kids[0];
        if (callee.kind == N::Ident) {
            // Built-in names win over functions defined in the script, so a script's own length
            // cannot be called by its plain name. Commands are refused next, since a value is
            // wanted here.
            if (Builtin(n)) return;
            if (IsCommand(callee.text)) Fail(n.line, callee.text + "() gives no value");
            if (level_ < 5) Fail(n.line, "level 4 has no functions: " + callee.text + "() is not one of its commands");
            Arguments(n, 1);
            PushName(callee.text, n.line);
            Op(action_CallFunction);
            return;
        }
        Need5(n, "calling a function");
        // The arguments and their count must lie below the object and method name, so they are
        // generated before the callee is.
        Arguments(n, 1);
        if (callee.kind == N::Member || callee.kind == N::Index) {
            MemberRef(callee);
        } else {
            // A method name of undefined calls the object itself.
            Expr(callee);
            Put(action_PushUndefined(last_));
        }
        Op(action_CallMethod);
    }

    void New(const Node& n) {
        Need5(n, "new");
        // Same stack layout as for a call: arguments and count first, then the constructor's name,
        // or its object and member name.
        Arguments(n, 1);
        const Node& callee = *n.kids[0];
        if (callee.kind == N::Ident) {
            PushName(callee.text, n.line);
            Op(action_NewObject);
        } else {
            MemberRef(callee);
            Op(action_NewMethod);
        }
    }

    void Unary(const Node& n) {
        const Node& a = *n.kids[0];
        const std::string& op = n.text;
        // A negative literal becomes a single push and not a subtraction, so -5 at level 4 is the
        // text "-5".
        if (op == "-" && a.kind == N::Num) {
            PushNumber(-a.number, n.line);
        } else if (op == "-") {
            // Negation is 0 minus the operand, hence the zero goes on the stack first.
            PushNumber(0, n.line);
            Expr(a);
            Op(action_Subtract);
        } else if (op == "+") {
            Expr(a);
            // Level 4 has no conversion action, so adding 0 is used to make the operand a number.
            if (level_ < 5) {
                PushNumber(0, n.line);
                Op(action_Add);
            } else {
                Op(action_ToNumber);
            }
        } else if (op == "!") {
            Expr(a);
            Op(action_Not);
        } else if (op == "~") {
            Need5(n, "'~'");
            Expr(a);
            // Exclusive or with -1, all bits set, flips every bit: 5 gives -6.
            PushNumber(-1, n.line);
            Op(action_BitXor);
        } else if (op == "typeof") {
            Need5(n, "typeof");
            Expr(a);
            Op(action_TypeOf);
        } else if (op == "void") {
            Need5(n, "void");
            // The operand runs for its effect and leaves nothing, so the undefined pushed next is
            // the one value of the expression.
            Effect(a);
            Put(action_PushUndefined(last_));
        } else {  // delete
            Need5(n, "delete");
            // Deleting a plain variable needs its name alone, deleting a member the object and the
            // name.
            if (a.kind == N::Ident) {
                PushName(a.text, n.line);
                Op(action_Delete2);
            } else {
                MemberRef(a);
                Op(action_Delete);
            }
        }
    }

    // The action of a binary operator whose operands are on the stack in
    // order; none for the operators Binary handles itself.
    using Make = Action* (*)(Action*);
    // Comparisons with a negated twin share one action: "!=" gives the equality and ">=" the
    // less-than, and Binary adds the Not. An operator that the level lacks ends in Fail, so the
    // caller never gets a null action.
    Make Operator(const std::string& op, const Node& n) {
        bool five = level_ >= 5;
        if (op == "+") return five ? action_Add2 : action_Add;
        if (op == "-") return action_Subtract;
        if (op == "*") return action_Multiply;
        if (op == "/") return action_Divide;
        if (op == "add") return action_StringAdd;
        // At level 4 this sign joins texts; at level 5 it falls through to the bitwise action
        // further down.
        if (op == "&" && !five) return action_StringAdd;
        if (op == "==" || op == "!=") return five ? action_Equals2 : action_Equals;
        if (op == "<" || op == ">=") return five ? action_Less2 : action_Less;
        if (op == "eq" || op == "ne") return action_StringEquals;
        if (op == "lt" || op == "ge") return action_StringLess;
        // Tested ahead of the level check, so that a level 4 script is not told that level 5 would
        // do.
        if (op == "===" || op == "!==") Need6(n, ("'" + op + "' (strict equality)").c_str());
        if (op == "instanceof") Need6(n, "instanceof");
        Need5(n, ("'" + op + "'").c_str());
        if (op == "%") return action_Modulo;
        if (op == "&") return action_BitAnd;
        if (op == "|") return action_BitOr;
        if (op == "^") return action_BitXor;
        if (op == "<<") return action_BitLShift;
        if (op == ">>") return action_BitRShift;
        if (op == ">>>") return action_BitURShift;
        Fail(n.line, "unknown operator " + op);
    }

    // Operators made of another and a Not.
    static bool Negated(const std::string& op) {
        // For each operator listed, the action chosen elsewhere computes the opposite comparison.
        // JumpUnless and Binary both rely on that, so an operator added here must also get its
        // opposite's action.
        return op == "!=" || op == ">=" || op == "<=" || op == "ne" || op == "ge" || op == "le";
    }

    // With `positive` the Not of the operators above is left out.
    void Binary(const Node& n, bool positive = false) {
        // JumpUnless passes positive only for operators that Negated accepts, and then gets the
        // opposite of the written comparison.
        const std::string& op = n.text;
        const Node& a = *n.kids[0];
        const Node& b = *n.kids[1];
        bool logical = op == "&&" || op == "||" || op == "and" || op == "or";
        bool conjunction = op == "&&" || op == "and";
        if (logical && level_ < 5) {
            Expr(a);
            Expr(b);
            Op(conjunction ? action_And : action_Or);
            return;
        }
        if (logical) {
            // The left value is duplicated and the branch consumes the copy. In 0 && f() the copy
            // of 0 is inverted to true, the jump is taken and 0 remains as the result; otherwise
            // the left value is popped and the right one takes its place.
            int done = Label();
            Expr(a);
            Op(action_PushDuplicate);
            if (conjunction) Op(action_Not);
            Branch(true, done, n.line);
            Op(action_Pop);
            Expr(b);
            Bind(done);
            return;
        }
        // a > b is b < a, a <= b is !(b < a).
        bool swapped = op == ">" || op == "<=" || op == "gt" || op == "le";
        // With a = 3 and b = 5, a <= b computes 5 < 3, which is false, and the Not turns it into
        // true. Level 5 keeps the source order of evaluation and exchanges the two results
        // afterwards.
        if (swapped) {
            bool text = op == "gt" || op == "le";
            if (level_ < 5) {
                Expr(b);
                Expr(a);
            } else {
                Expr(a);
                Expr(b);
                Op(action_StackSwap);
            }
            Op(text ? action_StringLess : level_ >= 5 ? action_Less2 : action_Less);
            if ((op == "<=" || op == "le") && !positive) Op(action_Not);
            return;
        }
        // Chosen before the operands are generated, so an operator the level lacks is reported
        // ahead of any error inside them.
        Make make = Operator(op, n);
        Expr(a);
        Expr(b);
        Op(make);
        if (Negated(op) && !positive) Op(action_Not);
    }

    // Drops the closing "=" and looks up the rest: "+=" gives "+", ">>=" gives ">>". The same
    // level rules then apply as for the plain operator.
    Make CompoundOperator(const Node& n) {
        std::string op = n.text.substr(0, n.text.size() - 1);
        return Operator(op, n);
    }

    // Pushes [object, key, current value] of a member for a read and write
    // back; register 0 holds a computed key meanwhile.
    void MemberForUpdate(const Node& target) {
        // The object is evaluated once and duplicated, because reading the member consumes one
        // reference and writing it back needs another.
        Need5(target, target.kind == N::Member ? "'.' (members)" : "'[ ]' (indexing)");
        Expr(*target.kids[0]);
        if (target.kind == N::Member) {
            Op(action_PushDuplicate);
            PushName(target.text, target.line);
            Op(action_GetMember);
            PushName(target.text, target.line);
        } else {
            Expr(*target.kids[1]);
            // The key goes to the register only after both the object and the key have been
            // evaluated, as either may contain an assignment that uses register 0. Keeping it
            // there means that the i++ in a[i++] += 1 runs once.
            Put(action_StoreRegister(last_, 0));
            Op(action_Pop);
            Op(action_PushDuplicate);
            Put(action_PushRegister(last_, 0));
            Op(action_GetMember);
            Put(action_PushRegister(last_, 0));
        }
        // Reading left object, value, key; the exchange gives object, key, value, so that the new
        // value can be computed on top and stored directly.
        Op(action_StackSwap);
    }

    // keep says whether the assigned value is wanted afterwards. With false, nothing remains on
    // the stack.
    void Assign(const Node& n, bool keep) {
        const Node& target = *n.kids[0];
        const Node& value = *n.kids[1];
        bool compound = n.text != "=";
        Make make = compound ? CompoundOperator(n) : nullptr;
        if (target.kind == N::Ident) {
            // The name goes below the value, as SetVariable expects. For x += 2 it is pushed
            // twice: the upper one is used up by reading the old value, the lower one is left for
            // the store.
            PushName(target.text, n.line);
            if (compound) {
                PushName(target.text, n.line);
                Op(action_GetVariable);
            }
            Expr(value);
            if (make) Op(make);
            // Stored only once the right side is complete, so an assignment nested in it may use
            // the same register freely.
            if (keep && level_ >= 5) Put(action_StoreRegister(last_, 0));
            Op(action_SetVariable);
            if (keep && level_ >= 5) Put(action_PushRegister(last_, 0));
            // Level 4 has no registers: the variable is read back.
            if (keep && level_ < 5) Expr(target);
            return;
        }
        // Both helpers refuse members at level 4, which is why the register actions below need no
        // level test of their own.
        if (compound) {
            MemberForUpdate(target);
        } else {
            MemberRef(target);
        }
        Expr(value);
        if (make) Op(make);
        if (keep) Put(action_StoreRegister(last_, 0));
        Op(action_SetMember);
        if (keep) Put(action_PushRegister(last_, 0));
    }

    void Update(const Node& n, bool keep) {
        const Node& target = *n.kids[0];
        bool up = n.text == "++";
        // flag marks the prefix form. The difference matters only when the value is wanted;
        // otherwise both forms compile alike.
        bool postfix = keep && !n.flag;
        if (level_ < 5) {
            if (target.kind != N::Ident) Need5(target, "'.' (members)");
            // The old value is pushed before the update and stays beneath it as the result. The
            // prefix form reads the variable again after the store.
            if (postfix) Expr(target);
            PushName(target.text, n.line);
            Expr(target);
            PushNumber(1, n.line);
            Op(up ? action_Add : action_Subtract);
            Op(action_SetVariable);
            if (keep && !postfix) Expr(target);
            return;
        }
        Make step = up ? action_Increment : action_Decrement;
        if (target.kind == N::Ident) {
            if (postfix) {
                // Leaves the old value as the result: with x = 5 the stack goes 5, then 5 5, then
                // 5 6, and the name is slipped under the 6 for the store, which leaves the 5.
                Expr(target);
                // The result of a postfix update is a number even when the variable held a text
                // such as "5".
                Op(action_ToNumber);
                Op(action_PushDuplicate);
                Op(step);
                PushName(target.text, n.line);
                Op(action_StackSwap);
                Op(action_SetVariable);
                return;
            }
            PushName(target.text, n.line);
            Expr(target);
            Op(step);
            if (keep) Put(action_StoreRegister(last_, 0));
            Op(action_SetVariable);
            if (keep) Put(action_PushRegister(last_, 0));
            return;
        }
        MemberForUpdate(target);
        if (postfix) {
            // Object and key lie under the value here, so the old number is kept in register 1 and
            // not on the stack; it is pushed after the store has consumed all three.
            Op(action_ToNumber);
            Put(action_StoreRegister(last_, 1));
            Op(step);
            Op(action_SetMember);
            Put(action_PushRegister(last_, 1));
            return;
        }
        Op(step);
        if (keep) Put(action_StoreRegister(last_, 0));
        Op(action_SetMember);
        if (keep) Put(action_PushRegister(last_, 0));
    }

    // ---- Built-in commands and functions.

    static bool IsCommand(const std::string& name) {
        // Serves the error message of Call, so it must name the same commands as Command does. One
        // missing here would, at level 5, be compiled as a call of a script function when its
        // value is used.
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

    void Arity(const Node& n, size_t least, size_t most) {
        // The callee is child 0 and does not count.
        size_t got = n.kids.size() - 1;
        if (got >= least && got <= most) return;
        const std::string& name = n.kids[0]->text;
        std::string want = least == most ? std::to_string(least) : std::to_string(least) + " to " + std::to_string(most);
        Fail(n.line, name + "() takes " + want + (most == 1 && least == 1 ? " argument" : " arguments") + ", not " +
                         std::to_string(got));
    }
    // Numbers arguments from 0 and checks no range, so callers test the argument count first.
    const Node& Arg(const Node& n, size_t i) { return *n.kids[i + 1]; }

    uint16_t FrameIndex(const Node& frame) {
        double f = frame.number;
        // Scripts count frames from 1, the action from 0: 1 becomes 0 and 65536 becomes 65535, the
        // largest value that 16 bits hold. NaN fails the first comparison and is refused as well.
        if (f != std::trunc(f) || f < 1 || f > 65536) Fail(frame.line, "a frame number 1 to 65536 expected, not " + NumberText(f));
        return uint16_t(f - 1);
    }

    // Pushes a property's index: a name such as _x, or a number.
    void PropertyIndex(const Node& p) {
        // An identifier in this place is a property name and never a variable, so a misspelt one
        // is an error at compile time. Other expressions are left to give the index when the
        // script runs.
        if (p.kind == N::Ident) {
            for (const Property& prop : kProperties) {
                if (prop.name == p.text) {
                    PushNumber(prop.index, p.line);
                    return;
                }
            }
            Fail(p.line, "no property named " + p.text);
        }
        if (p.kind == N::Num) {
            PushNumber(p.number, p.line);
            return;
        }
        if (p.kind == N::Str) Fail(p.line, "a property name such as _x expected, not a string");
        Expr(p);
    }

    // 0 without a method, 1 for "GET", 2 for "POST".
    uint8_t Method(const Node& n, size_t i) {
        // Callers may ask for an argument that was not given. The method must be a literal because
        // it becomes part of the action and cannot be computed while the script runs.
        if (n.kids.size() <= i + 1) return 0;
        const Node& m = Arg(n, i);
        if (m.kind == N::Str && (m.text == "GET" || m.text == "get")) return 1;
        if (m.kind == N::Str && (m.text == "POST" || m.text == "post")) return 2;
        Fail(m.line, "the method must be \"GET\" or \"POST\"");
    }

    void Goto(const Node& n, bool play) {
        // Two arguments get a message of their own, ahead of the general count check.
        if (n.kids.size() == 3) Fail(n.line, "scenes are not supported: give only the frame");
        Arity(n, 1, 1);
        const Node& f = Arg(n, 0);
        // A literal number or label is stored in the action, and playing on is a second action. A
        // computed frame is taken from the stack, with the play choice carried inside the single
        // action.
        if (f.kind == N::Num) {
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
    void Load(const Node& n, bool level, uint8_t flags, bool unload) {
        // Unloading is loading with an empty URL, so its only argument is the target; for loading
        // the target comes second, and an optional method third.
        if (unload) {
            Arity(n, 1, 1);
            PushString("", n.line);
        } else {
            Arity(n, 2, 3);
            Expr(Arg(n, 0));
        }
        const Node& where = Arg(n, unload ? 0 : 1);
        // A literal level is joined at compile time, 2 giving "_level2"; a computed one is joined
        // by the script itself.
        if (level && where.kind == N::Num) {
            PushString("_level" + NumberText(where.number), n.line);
        } else if (level) {
            PushString("_level", n.line);
            Expr(where);
            Op(action_StringAdd);
        } else {
            Expr(where);
        }
        // The caller's flags occupy the high bits and the method the low ones: 0xC0 with "POST"
        // gives 0xC2.
        Put(action_GetUrl2(last_, uint8_t(flags | (unload ? 0 : Method(n, 2)))));
    }

    // A command: a statement of its own, leaving nothing. False when the
    // name is none.
    bool Command(const Node& n) {
        const std::string& name = n.kids[0]->text;
        // The arguments in order, then one action.
        struct Simple {
            // For commands that map straight to one action, the stack order is the order in which
            // the arguments are written.
            const char* name;
            size_t args;
            Make make;
        };
        static const Simple kSimple[] = {
            {"play", 0, action_Play}, {"stop", 0, action_Stop}, {"nextFrame", 0, action_NextFrame},
            {"prevFrame", 0, action_PreviousFrame}, {"stopAllSounds", 0, action_StopSounds},
            {"toggleHighQuality", 0, action_ToggleQuality}, {"stopDrag", 0, action_EndDrag},
            {"trace", 1, action_Trace}, {"removeMovieClip", 1, action_RemoveSprite}, {"call", 1, action_Call},
            {"set", 2, action_SetVariable}, {"duplicateMovieClip", 3, action_CloneSprite},
        };
        for (const Simple& s : kSimple) {
            if (name == s.name) {
                // After this check the loop may read exactly args arguments without looking
                // further.
                Arity(n, s.args, s.args);
                for (size_t i = 0; i < s.args; i++) Expr(Arg(n, i));
                Op(s.make);
                return true;
            }
        }
        if (name == "gotoAndStop" || name == "gotoAndPlay") {
            Goto(n, name == "gotoAndPlay");
        } else if (name == "getURL") {
            Arity(n, 1, 3);
            const Node& url = Arg(n, 0);
            // The short form stores both texts inside the action. It is possible only if the URL
            // and any window are literals and no method is given, since that action has no place
            // for one.
            bool literal = url.kind == N::Str && (n.kids.size() < 3 || Arg(n, 1).kind == N::Str) && n.kids.size() < 4;
            if (literal) {
                std::string window = n.kids.size() >= 3 ? Arg(n, 1).text : "";
                // The two texts share one payload, each with its own closing zero, so their sum is
                // checked.
                CheckText(url.text + window, kMaxString - 1, n.line);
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
            // Sent as a URL request whose address is the command behind a fixed prefix, with the
            // command's argument in the place of the window. As for getURL, literals go inside the
            // action and anything else through the stack.
            Arity(n, 1, 2);
            const Node& command = Arg(n, 0);
            bool literal = command.kind == N::Str && (n.kids.size() < 3 || Arg(n, 1).kind == N::Str);
            if (literal) {
                std::string args = n.kids.size() >= 3 ? Arg(n, 1).text : "";
                CheckText("FSCommand:" + command.text + args, kMaxString - 1, n.line);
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
            // The six load and unload commands share one routine. They differ in the flags, in
            // whether the target is a level number or a path, and in whether there is a URL.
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
            // Not in the table above because the middle argument is a property name, which has to
            // become an index and not a variable lookup.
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
            // Six arguments plus the callee. The target comes first in the script but last on the
            // stack, so startDrag(t) pushes 0, 0 and then t.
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
            Expr(Arg(n, 0));
            Op(action_StartDrag);
        } else {
            // Nothing has been emitted by this point, so Effect can go on to compile the call as
            // an ordinary one.
            return false;
        }
        return true;
    }

    // A built-in function that gives a value. False when the name is none.
    bool Builtin(const Node& n) {
        const std::string& name = n.kids[0]->text;
        // level is the lowest level at which the function exists.
        struct Builtin {
            const char* name;
            size_t args;
            Make make;
            int level;
        };
        static const Builtin kBuiltins[] = {
            {"random", 1, action_RandomNumber, 4}, {"getTimer", 0, action_GetTime, 4},
            {"int", 1, action_ToInteger, 4}, {"substring", 3, action_StringExtract, 4},
            {"length", 1, action_StringLength, 4}, {"chr", 1, action_AsciiToChar, 4},
            {"ord", 1, action_CharToAscii, 4}, {"mbsubstring", 3, action_MBStringExtract, 4},
            {"mblength", 1, action_MBStringLength, 4}, {"mbchr", 1, action_MBAsciiToChar, 4},
            {"mbord", 1, action_MBCharToAscii, 4}, {"eval", 1, action_GetVariable, 4},
            {"targetPath", 1, action_TargetPath, 5},
        };
        // Handled apart from the table for the same reason as setProperty: its second argument
        // names a property.
        if (name == "getProperty") {
            Arity(n, 2, 2);
            Expr(Arg(n, 0));
            PropertyIndex(Arg(n, 1));
            Op(action_GetProperty);
            return true;
        }
        for (const Builtin& b : kBuiltins) {
            if (name != b.name) continue;
            if (b.level > level_) Need5(n, (name + "()").c_str());
            Arity(n, b.args, b.args);
            // Evaluated from first to last, unlike the arguments of script functions, because
            // these actions take their operands in written order and without a count.
            for (size_t i = 0; i < b.args; i++) Expr(Arg(n, i));
            Op(b.make);
            return true;
        }
        return false;
    }

    // A note that a record's payload depends on where a label ends up. line and what serve only
    // the error message.
    struct Fixup {
        int record;
        int label;
        int line;
        const char* what = "";
    };

    int level_;
    // The tail of the list, null until the first action is put. The destructor frees the list
    // through it.
    Action* last_ = nullptr;
    // Every action in order of emission. These pointers only refer to the list and do not own it.
    std::vector<Action*> records_;
    std::vector<int> labels_;  // record index a label stands before; the count for the end
    // Kept apart because Finish measures them differently: signed byte distances for jumps, body
    // sizes in bytes, and skips counted in actions.
    std::vector<Fixup> jumps_, sizes_, skips_;
    // The constructs around the code now being generated, innermost last. Inside a function it
    // starts anew with that function's entry.
    std::vector<Control> control_;
};

}  // namespace

// On success code holds the bytes and error is empty. On failure it is the other way round, since
// code is assigned only once everything has been generated.
bool Compile(const char* text, int level, std::vector<uint8_t>* code, std::string* error) {
    code->clear();
    error->clear();
    if (!text) {
        *error = "line 1: no script text";
        return false;
    }
    // Parser and generator both report a bad script by throwing CompileError, which becomes a
    // message with its line number here. Other exceptions, such as running out of memory, pass on
    // to the caller.
    try {
        NodePtr program = Parse(text, level);
        Gen gen(level);
        gen.Program(*program);
        *code = gen.Bytes();
        return true;
    } catch (const CompileError& e) {
        *error = "line " + std::to_string(e.line) + ": " + e.reason;
        return false;
    }
}

}  // namespace script
