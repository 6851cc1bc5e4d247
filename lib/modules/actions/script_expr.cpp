// The code generator's expressions: values, member access, calls, the
// operators of both levels, assignments and updates.
#include <cmath>
#include <string>

#include "script_error.h"
#include "script_gen.h"

namespace script {

// Evaluates for the effect only: nothing is left on the stack.
void Gen::Effect(const Node& n) {
    switch (n.kind) {
        // Assign and Update are told that the value is unwanted, which spares saving it only to
        // pop it.
        case N::Assign: Assign(n, false); return;
        case N::Update: Update(n, false); return;
        case N::Call:
            // Command emits nothing when it returns false, so the call can still be compiled as an
            // ordinary one whose result is popped.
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

void Gen::Expr(const Node& n) {
    switch (n.kind) {
        case N::Num: PushNumber(n.number, n.line); return;
        case N::Str: PushString(n.text, n.line); return;
        case N::Bool:
            // Level 4 has no boolean push, so true and false become numbers.
            if (level_ < 5) {
                PushNumber(n.number, n.line);
            } else {
                Put(action_PushBoolean(last_, n.number != 0));
            }
            return;
        case N::Null: Need5(n, "null"); Put(action_PushNULL(last_)); return;
        case N::Undef: Put(action_PushUndefined(last_)); return;
        case N::Ident:
            // A bare name is tried in a fixed order: this constant, a property, a register, then a
            // variable looked up by name. An earlier meaning hides a later one.
            if (n.text == "newline") {
                PushString("\n", n.line);
                return;
            }
            if (PropertyRef(n)) {
                Op(action_GetProperty);
                return;
            }
            if (int r = Register(n.text); r >= 0) {
                Put(action_PushRegister(last_, uint8_t(r)));
                return;
            }
            PushName(n.text, n.line);
            Op(action_GetVariable);
            return;
        case N::This:
            Need5(n, "this");
            if (int r = Register("this"); r >= 0) {
                Put(action_PushRegister(last_, uint8_t(r)));
                return;
            }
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
            // Just one arm runs and each leaves one value, so the stack has the same depth at done
            // whichever way the test goes.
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
            // Elements go last to first so that the first is popped first: [a, b, c] pushes c, b,
            // a, 3. The loop tests before it decrements, so an empty array pushes only the count
            // 0.
            for (size_t i = n.kids.size(); i-- > 0;) Expr(*n.kids[i]);
            PushCount(n.kids.size(), n.line);
            Op(action_InitArray);
            return;
        case N::Object:
            Need5(n, "an object literal");
            for (size_t i = 0; i < n.kids.size(); i++) {
                PushName(n.names[i], n.line);
                Expr(*n.kids[i]);
            }
            // The count is of name and value pairs, not of stack entries: two members push four
            // entries and then 2.
            PushCount(n.kids.size(), n.line);
            Op(action_Makehash);  // InitObject
            return;
        case N::Seq:
            // Only the last value is the result. The node must have at least one kid, since back()
            // is taken without a test.
            for (size_t i = 0; i + 1 < n.kids.size(); i++) Effect(*n.kids[i]);
            Expr(*n.kids.back());
            return;
        default: Fail(n.line, "an expression expected");
    }
}

// Pushes the object and the member name (or index) of a member access.
void Gen::MemberRef(const Node& n) {
    // The member is not read here: the two operands are left for the action that follows, which
    // may get, set, call, construct or delete.
    NeedMembers(n);
    Expr(*n.kids[0]);
    if (n.kind == N::Member) {
        PushName(n.text, n.line);
    } else {
        Expr(*n.kids[1]);
    }
}

void Gen::Arguments(const Node& n, size_t from) {
    // Pushed from last to first with the count on top: f(a, b) pushes b, a, 2. The arguments are
    // therefore also evaluated from right to left.
    for (size_t i = n.kids.size(); i-- > from;) Expr(*n.kids[i]);
    PushCount(n.kids.size() - from, n.line);
}

void Gen::Call(const Node& n) {
    const Node& callee = *n.kids[0];
    if (callee.kind == N::Ident) {
        // Built-in functions come first, so a script function or register of the same name is not
        // reached by a plain call.
        if (Builtin(n)) return;
        // As a statement the call would have been taken by Command in Effect, so here its value is
        // wanted.
        if (IsCommand(callee.text)) Fail(n.line, callee.text + "() gives no value");
        if (level_ < 5) Fail(n.line, "level 4 has no functions: " + callee.text + "() is not one of its commands");
        Arguments(n, 1);
        // CallFunction looks a function up by name, which cannot find one held in a register. That
        // value is pushed as the object instead, with undefined as the method name.
        if (int r = Register(callee.text); r >= 0) {
            Put(action_PushRegister(last_, uint8_t(r)));
            Put(action_PushUndefined(last_));
            Op(action_CallMethod);
            return;
        }
        PushName(callee.text, n.line);
        Op(action_CallFunction);
        return;
    }
    Need5(n, "calling a function");
    // The arguments must lie beneath the object and method name, so they are compiled before the
    // callee.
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

void Gen::New(const Node& n) {
    Need5(n, "new");
    Arguments(n, 1);
    const Node& callee = *n.kids[0];
    // As in Call, a constructor held in a register has no name to look up and goes through
    // NewMethod with an undefined name.
    if (int r = callee.kind == N::Ident ? Register(callee.text) : -1; r >= 0) {
        Put(action_PushRegister(last_, uint8_t(r)));
        Put(action_PushUndefined(last_));
        Op(action_NewMethod);
    } else if (callee.kind == N::Ident) {
        PushName(callee.text, n.line);
        Op(action_NewObject);
    } else {
        MemberRef(callee);
        Op(action_NewMethod);
    }
}

void Gen::Unary(const Node& n) {
    const Node& a = *n.kids[0];
    const std::string& op = n.text;
    // A negative literal becomes a single push: -5 is pushed as it is, not as 0 - 5.
    if (op == "-" && a.kind == N::Num) {
        PushNumber(-a.number, n.line);
    } else if (op == "-") {
        PushNumber(0, n.line);
        Expr(a);
        Op(action_Subtract);
    } else if (op == "+") {
        Expr(a);
        // Level 4 lacks ToNumber. Its Add works on numbers, so adding 0 converts the operand.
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
        // Exclusive or with -1 flips all 32 bits: ~5 is 5 ^ -1 = -6.
        PushNumber(-1, n.line);
        Op(action_BitXor);
    } else if (op == "typeof") {
        Need5(n, "typeof");
        Expr(a);
        Op(action_TypeOf);
    } else if (op == "void") {
        Need5(n, "void");
        // The operand still runs for what it does, but its value is dropped before undefined is
        // pushed.
        Effect(a);
        Put(action_PushUndefined(last_));
    } else {  // delete
        Need5(n, "delete");
        // Delete2 takes only a name, while Delete takes an object and a member name. Neither form
        // reads the operand first.
        if (a.kind == N::Ident) {
            PushName(a.text, n.line);
            Op(action_Delete2);
        } else {
            MemberRef(a);
            Op(action_Delete);
        }
    }
}

// Gives the action for the bare operation. Negated operators share the action of their opposite,
// so != gives the equality action and >= the less-than one, and Binary adds the Not. The swapped
// operators such as > are not known here: Binary asks for "<" or "lt" in their place.
Gen::Make Gen::Operator(const std::string& op, const Node& n) {
    bool five = level_ >= 5;
    if (op == "+") return five ? action_Add2 : action_Add;
    if (op == "-") return action_Subtract;
    if (op == "*") return action_Multiply;
    if (op == "/") return action_Divide;
    if (op == "add") return action_StringAdd;
    // At level 4 & joins strings. This has to come before the level check below, which would
    // refuse it, and before its later meaning of a bitwise and.
    if (op == "&" && !five) return action_StringAdd;
    if (op == "==" || op == "!=") return five ? action_Equals2 : action_Equals;
    if (op == "<" || op == ">=") return five ? action_Less2 : action_Less;
    if (op == "eq" || op == "ne") return action_StringEquals;
    if (op == "lt" || op == "ge") return action_StringLess;
    if ((op == "===" || op == "!==") && level_ < 6) Need6(n, ("'" + op + "' (strict equality)").c_str());
    if (op == "instanceof" && level_ < 6) Need6(n, "instanceof");
    if (op == "===" || op == "!==") return StrictEqualsAction;
    if (op == "instanceof") return InstanceOfAction;
    // The operators after this point need level 5, so those that level 4 has must be settled
    // above.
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
bool Gen::Negated(const std::string& op) {
    return op == "!=" || op == "!==" || op == ">=" || op == "<=" || op == "ne" || op == "ge" || op == "le";
}

// With `positive` the Not of the operators above is left out. A node of
// more than two terms is evaluated as the left-nested pairs it stands for,
// to the same actions, without recursion.
void Gen::Binary(const Node& n, bool positive) {
    const std::string& op = n.text;
    const size_t terms = n.kids.size();
    bool logical = op == "&&" || op == "||" || op == "and" || op == "or";
    bool conjunction = op == "&&" || op == "and";
    // Level 4 has no duplicate action to build a short circuit from, so all the terms are
    // evaluated, whatever the first ones give.
    if (logical && level_ < 5) {
        Expr(*n.kids[0]);
        for (size_t i = 1; i < terms; i++) {
            Expr(*n.kids[i]);
            Op(conjunction ? action_And : action_Or);
        }
        return;
    }
    if (logical) {
        Expr(*n.kids[0]);
        for (size_t i = 1; i < terms; i++) {
            int done = Label();
            // The copy is used up by the test and the original stays as the result. For 0 && x the
            // stack goes 0, 0, then 0, 1 after the Not; the jump is taken and 0 remains. Otherwise
            // the Pop drops the left value and the right one replaces it.
            Op(action_PushDuplicate);
            if (conjunction) Op(action_Not);
            Branch(true, done, n.line);
            Op(action_Pop);
            Expr(*n.kids[i]);
            // A longer chain tests again here: when a && b && c stops at a, the same value meets
            // the second test and skips c too.
            Bind(done);
        }
        return;
    }
    // The Not of a negated operator (<= and le among them), left out of the
    // outermost pair when `positive`.
    auto negate = [&](size_t i) { return Negated(op) && (i + 1 < terms || !positive); };
    // a > b is b < a, a <= b is !(b < a).
    bool swapped = op == ">" || op == "<=" || op == "gt" || op == "le";
    if (swapped) {
        bool text = op == "gt" || op == "le";
        if (level_ < 5) {
            // ((a > b) > c) is c, b, a, Less, Less: the right sides first.
            for (size_t i = terms; i-- > 0;) Expr(*n.kids[i]);
            for (size_t i = 1; i < terms; i++) {
                Op(Operator(text ? "lt" : "<", n));
                if (negate(i)) Op(action_Not);
            }
            return;
        }
        // With a swap available the terms run from left to right, unlike at level 4, and each pair
        // is turned round just before it is compared.
        Expr(*n.kids[0]);
        for (size_t i = 1; i < terms; i++) {
            Expr(*n.kids[i]);
            Op(action_StackSwap);
            Op(Operator(text ? "lt" : "<", n));
            if (negate(i)) Op(action_Not);
        }
        return;
    }
    // Looked up before an operand is compiled, so a wrong level or unknown operator is reported
    // first.
    Make make = Operator(op, n);
    Expr(*n.kids[0]);
    for (size_t i = 1; i < terms; i++) {
        Expr(*n.kids[i]);
        Op(make);
        if (negate(i)) Op(action_Not);
    }
}

Gen::Make Gen::CompoundOperator(const Node& n) {
    // Drops the final "=", so ">>>=" is looked up as ">>>" and meets the same level checks as the
    // plain operator.
    std::string op = n.text.substr(0, n.text.size() - 1);
    return Operator(op, n);
}

// Pushes [object, key, current value] of a member for a read and write
// back; register 0 holds a computed key meanwhile.
void Gen::MemberForUpdate(const Node& target) {
    NeedMembers(target);
    Expr(*target.kids[0]);
    if (target.kind == N::Member) {
        // GetMember uses up one object and the later SetMember needs another. The stack goes
        // object, object, key, then object, value, key, and the closing swap puts the value on
        // top.
        Op(action_PushDuplicate);
        PushName(target.text, target.line);
        Op(action_GetMember);
        PushName(target.text, target.line);
    } else {
        Expr(*target.kids[1]);
        // The key expression runs once, so a[i++] += 1 moves i a single time. StoreRegister leaves
        // its value on the stack, hence the Pop. The key is back on the stack before the caller
        // compiles the right side, which may then reuse the register.
        Put(action_StoreRegister(last_, temp_[0]));
        Op(action_Pop);
        Op(action_PushDuplicate);
        Put(action_PushRegister(last_, temp_[0]));
        Op(action_GetMember);
        Put(action_PushRegister(last_, temp_[0]));
    }
    Op(action_StackSwap);
}

void Gen::Assign(const Node& n, bool keep) {
    const Node& target = *n.kids[0];
    const Node& value = *n.kids[1];
    bool compound = n.text != "=";
    Make make = compound ? CompoundOperator(n) : nullptr;
    if (int r = target.kind == N::Ident ? Register(target.text) : -1; r >= 0) {
        // The old value is pushed before the right side runs, so a change the right side makes to
        // the register does not alter the left operand.
        if (compound) Put(action_PushRegister(last_, uint8_t(r)));
        Expr(value);
        if (make) Op(make);
        Put(action_StoreRegister(last_, uint8_t(r)));
        // The store leaves the value on the stack, which is already the result when it is to be
        // kept.
        if (!keep) Op(action_Pop);
        return;
    }
    if (target.kind == N::Ident) {
        bool property = PropertyRef(target);
        if (!property) PushName(target.text, n.line);
        if (compound) {
            // A second reference is pushed for the read, and the first stays beneath for the
            // write. With _x at 10, _x += 5 reads 10 above the first reference, adds 5 and sets
            // 15.
            if (!PropertyRef(target)) PushName(target.text, n.line);
            Op(property ? action_GetProperty : action_GetVariable);
        }
        Expr(value);
        if (make) Op(make);
        // SetProperty and SetVariable use up the value, so a copy is saved first and pushed again
        // afterwards.
        if (keep && level_ >= 5) Put(action_StoreRegister(last_, temp_[0]));
        Op(property ? action_SetProperty : action_SetVariable);
        if (keep && level_ >= 5) Put(action_PushRegister(last_, temp_[0]));
        // Level 4 has no registers: the variable is read back.
        if (keep && level_ < 5) Expr(target);
        return;
    }
    if (compound) {
        MemberForUpdate(target);
    } else {
        MemberRef(target);
    }
    Expr(value);
    if (make) Op(make);
    // Saved only after the right side is complete, because a nested assignment there uses the same
    // register.
    if (keep) Put(action_StoreRegister(last_, temp_[0]));
    Op(action_SetMember);
    if (keep) Put(action_PushRegister(last_, temp_[0]));
}

void Gen::Update(const Node& n, bool keep) {
    const Node& target = *n.kids[0];
    bool up = n.text == "++";
    // The flag marks the prefix form. When the value is unwanted both forms do the same, and the
    // shorter prefix path is used.
    bool postfix = keep && !n.flag;
    if (level_ < 5) {
        if (target.kind != N::Ident) NeedMembers(target);
        // The old value is pushed first and lies under the whole update, where it remains as the
        // result. The prefix form reads the target again at the end.
        if (postfix) Expr(target);
        bool property = PropertyRef(target);
        if (!property) PushName(target.text, n.line);
        Expr(target);
        PushNumber(1, n.line);
        Op(up ? action_Add : action_Subtract);
        Op(property ? action_SetProperty : action_SetVariable);
        if (keep && !postfix) Expr(target);
        return;
    }
    Make step = up ? action_Increment : action_Decrement;
    if (int r = target.kind == N::Ident ? Register(target.text) : -1; r >= 0) {
        Put(action_PushRegister(last_, uint8_t(r)));
        if (postfix) {
            // The result of a postfix update is a number even if the register held text: "5" gives
            // 5, not "5".
            Op(action_ToNumber);
            Op(action_PushDuplicate);
        }
        Op(step);
        Put(action_StoreRegister(last_, uint8_t(r)));
        // With 5 in the register, postfix has 5, 6 on the stack after the store, and the Pop
        // leaves 5. A kept prefix update leaves its 6.
        if (!keep || postfix) Op(action_Pop);
        return;
    }
    Make set = action_SetMember;
    if (target.kind == N::Ident && PropertyRef(target)) {
        // "", index, value: then as a member.
        Expr(target);
        set = action_SetProperty;
    } else if (target.kind == N::Ident) {
        if (postfix) {
            Expr(target);
            Op(action_ToNumber);
            // No register is needed here. From 5 the stack goes 5, 5, then 5, 6, then 5, name, 6
            // after the swap, and SetVariable leaves the old 5.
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
        if (keep) Put(action_StoreRegister(last_, temp_[0]));
        Op(action_SetVariable);
        if (keep) Put(action_PushRegister(last_, temp_[0]));
        return;
    } else {
        MemberForUpdate(target);
    }
    if (postfix) {
        Op(action_ToNumber);
        // The old value sits above the two operands of the write, so it cannot wait on the stack
        // as it does for a variable. It is saved as a number, stepped and written, then pushed
        // again.
        Put(action_StoreRegister(last_, temp_[1]));
        Op(step);
        Op(set);
        Put(action_PushRegister(last_, temp_[1]));
        return;
    }
    Op(step);
    // Saved after the step, so the prefix form gives the new value.
    if (keep) Put(action_StoreRegister(last_, temp_[0]));
    Op(set);
    if (keep) Put(action_PushRegister(last_, temp_[0]));
}

}  // namespace script
