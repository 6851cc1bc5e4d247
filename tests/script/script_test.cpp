// Scripts and the exact action lists they compile to, at both levels; the
// branch offsets and block sizes are counted by hand from the byte sizes of
// the actions (1 byte below code 0x80, else the data length + 3).
#include <tagwright/modules/action.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tagwright/movie.h>
#include <tagwright/result.h>

#include "compact.h"

namespace {

struct Case {
    int level;
    const char* script;
    const char* actions;
};

const Case kCases[] = {
    // Frame commands with literal frames become the version-3 actions.
    {4, "gotoAndStop(3);", "GotoFrame 2; End"},
    {4, "gotoAndPlay(\"intro\");", "GotoLabel \"intro\"; Play; End"},
    {4, "gotoAndStop(f + 1);", "Push \"f\"; GetVariable; Push \"1\"; Add; GotoFrame2 0; End"},
    // Level 4 pushes numbers as their text.
    {4, "x = 1.5 * 2; trace(x);",
     "Push \"x\"; Push \"1.5\"; Push \"2\"; Multiply; SetVariable; Push \"x\"; GetVariable; Trace; End"},
    {4, "trace(int(random(10)) + 0.1 + 1e21 + 1e-7);",
     "Push \"10\"; RandomNumber; ToInteger; Push \"0.1\"; Add; Push \"1e+21\"; Add; Push \"1e-07\"; Add; Trace; End"},
    {4, "trace(\"a\" add \"b\" & c);",
     "Push \"a\"; Push \"b\"; StringAdd; Push \"c\"; GetVariable; StringAdd; Trace; End"},
    // a <= 2 is !(2 < a); the If jumps over "b = 1" and the Jump (13 + 5).
    {4, "if (a <= 2) b = 1; else b = 2;",
     "Push \"2\"; Push \"a\"; GetVariable; Less; If 18; Push \"b\"; Push \"1\"; SetVariable; Jump 13; "
     "Push \"b\"; Push \"2\"; SetVariable; End"},
    // The body is 21 bytes; the Jump goes back over 20 + 21 + 5.
    {4, "while (i < 3) { i++; }",
     "Push \"i\"; GetVariable; Push \"3\"; Less; Not; If 26; Push \"i\"; Push \"i\"; GetVariable; Push \"1\"; Add; "
     "SetVariable; Jump -46; End"},
    {4, "for (i = 0; i < 2; i = i + 1) { if (i eq \"1\") break; continue; }",
     "Push \"i\"; Push \"0\"; SetVariable; Push \"i\"; GetVariable; Push \"2\"; Less; Not; If 56; Push \"i\"; "
     "GetVariable; Push \"1\"; StringEquals; Not; If 5; Jump 31; Jump 0; Push \"i\"; Push \"i\"; GetVariable; "
     "Push \"1\"; Add; SetVariable; Jump -76; End"},
    {4, "do { n-- } while (n > 0)",
     "Push \"n\"; Push \"n\"; GetVariable; Push \"1\"; Subtract; SetVariable; Push \"0\"; Push \"n\"; GetVariable; "
     "Less; If -40; End"},
    {4, "trace(a && !b || c);",
     "Push \"a\"; GetVariable; Push \"b\"; GetVariable; Not; And; Push \"c\"; GetVariable; Or; Trace; End"},
    {4, "y = x++;",
     "Push \"y\"; Push \"x\"; GetVariable; Push \"x\"; Push \"x\"; GetVariable; Push \"1\"; Add; SetVariable; "
     "SetVariable; End"},
    {4, "x = c ? \"y\" : \"n\";",
     "Push \"x\"; Push \"c\"; GetVariable; Not; If 11; Push \"y\"; Jump 6; Push \"n\"; SetVariable; End"},
    {4, "trace(substring(\"hello\", 2, 3) add length(s) add chr(65) add ord(\"A\") add getTimer());",
     "Push \"hello\"; Push \"2\"; Push \"3\"; StringExtract; Push \"s\"; GetVariable; StringLength; StringAdd; "
     "Push \"65\"; AsciiToChar; StringAdd; Push \"A\"; CharToAscii; StringAdd; GetTime; StringAdd; Trace; End"},
    // _alpha is property 6, _x property 0.
    {4, "setProperty(\"/clip\", _alpha, getProperty(\"/clip\", _x) + 1);",
     "Push \"/clip\"; Push \"6\"; Push \"/clip\"; Push \"0\"; GetProperty; Push \"1\"; Add; SetProperty; End"},
    {4, "tellTarget(\"/clip\") { stop(); }", "SetTarget \"/clip\"; Stop; SetTarget \"\"; End"},
    // Bare property names are properties of the current target (""), the
    // told one inside tellTarget; names of properties in any case.
    {4, "tellTarget(\"/clip\") { trace(_name); _X = 5; }",
     "SetTarget \"/clip\"; Push \"\"; Push \"13\"; GetProperty; Trace; Push \"\"; Push \"0\"; Push \"5\"; "
     "SetProperty; SetTarget \"\"; End"},
    {4, "_y++; x = getProperty(\"/c\", _ALPHA);",
     "Push \"\"; Push \"1\"; Push \"\"; Push \"1\"; GetProperty; Push \"1\"; Add; SetProperty; Push \"x\"; "
     "Push \"/c\"; Push \"6\"; GetProperty; SetVariable; End"},
    // A chain of one operator gives the actions of the pairs it stands for.
    {4, "x = a > b > c;",
     "Push \"x\"; Push \"c\"; GetVariable; Push \"b\"; GetVariable; Push \"a\"; GetVariable; Less; Less; "
     "SetVariable; End"},
    // Frame 5 is index 4; the skip count is the number of actions.
    {4, "ifFrameLoaded(5) { play(); nextFrame(); }", "WaitForFrame 4 2; Play; NextFrame; End"},
    {4, "getURL(\"http://a/\", \"_blank\"); getURL(u, \"_self\", \"POST\");",
     "GetUrl \"http://a/\" \"_blank\"; Push \"u\"; GetVariable; Push \"_self\"; GetUrl2 2; End"},
    {4, "loadMovie(\"m.swf\", \"/clip\"); loadMovieNum(\"m.swf\", 2);",
     "Push \"m.swf\"; Push \"/clip\"; GetUrl2 64; Push \"m.swf\"; Push \"_level2\"; GetUrl2 0; End"},
    {4, "fscommand(\"quit\");", "GetUrl \"FSCommand:quit\" \"\"; End"},
    // Level 5: typed pushes, arguments from the last, then their count.
    {5, "var a = [1, 2.5, \"s\"]; var o = {k: true, n: null};",
     "Push \"a\"; Push \"s\"; Push 2.5d; Push 1; Push 3; InitArray; DefineLocal; Push \"o\"; Push \"k\"; Push true; "
     "Push \"n\"; Push null; Push 2; Makehash; DefineLocal; End"},
    {5, "trace(f(1, 2)); function f(a, b) { return a + b; }",
     "DefineFunction f(a,b) 16; Push \"a\"; GetVariable; Push \"b\"; GetVariable; Add2; Return; Push 2; Push 1; "
     "Push 2; Push \"f\"; CallFunction; Trace; End"},
    {5, "var g = function (x) { return; };", "Push \"g\"; DefineFunction (x) 5; Push undef; Return; DefineLocal; End"},
    {5, "o.m(1); new Date(); new a.B(2);",
     "Push 1; Push 1; Push \"o\"; GetVariable; Push \"m\"; CallMethod; Pop; Push 0; Push \"Date\"; NewObject; Pop; "
     "Push 2; Push 1; Push \"a\"; GetVariable; Push \"B\"; NewMethod; Pop; End"},
    {5, "trace(this._x); f()(2);",
     "Push \"this\"; GetVariable; Push \"_x\"; GetMember; Trace; Push 2; Push 1; Push 0; Push \"f\"; CallFunction; "
     "Push undef; CallMethod; Pop; End"},
    {5, "o.p += 2; a[i] = v;",
     "Push \"o\"; GetVariable; PushDuplicate; Push \"p\"; GetMember; Push \"p\"; StackSwap; Push 2; Add2; SetMember; "
     "Push \"a\"; GetVariable; Push \"i\"; GetVariable; Push \"v\"; GetVariable; SetMember; End"},
    // A computed key is read once and kept in register 0.
    {5, "a[k()] *= 2;",
     "Push \"a\"; GetVariable; Push 0; Push \"k\"; CallFunction; StoreRegister 0; Pop; PushDuplicate; Push r0; "
     "GetMember; Push r0; StackSwap; Push 2; Multiply; SetMember; End"},
    {5, "t = o.n++;",
     "Push \"t\"; Push \"o\"; GetVariable; PushDuplicate; Push \"n\"; GetMember; Push \"n\"; StackSwap; ToNumber; "
     "StoreRegister 1; Increment; SetMember; Push r1; SetVariable; End"},
    {5, "_alpha -= 10; t = _X++; trace(_y); this._x = 1;",
     "Push \"\"; Push 6; Push \"\"; Push 6; GetProperty; Push 10; Subtract; SetProperty; Push \"t\"; Push \"\"; "
     "Push 0; Push \"\"; Push 0; GetProperty; ToNumber; StoreRegister 1; Increment; SetProperty; Push r1; "
     "SetVariable; Push \"\"; Push 1; GetProperty; Trace; Push \"this\"; GetVariable; Push \"_x\"; Push 1; "
     "SetMember; End"},
    // An editor's UTF-8 byte-order mark before the script.
    {5, "\xEF\xBB\xBFstop();", "Stop; End"},
    {5, "x = y = 3;", "Push \"x\"; Push \"y\"; Push 3; StoreRegister 0; SetVariable; Push r0; SetVariable; End"},
    {5, "delete o.a; delete x; trace(typeof x);",
     "Push \"o\"; GetVariable; Push \"a\"; Delete; Pop; Push \"x\"; Delete2; Pop; Push \"x\"; GetVariable; TypeOf; "
     "Trace; End"},
    {5, "with (o) { trace(a); }", "Push \"o\"; GetVariable; With 8; Push \"a\"; GetVariable; Trace; End"},
    // break leaves through the loop that drops the names left (11 bytes).
    {5, "for (k in o) { if (k) break; }",
     "Push \"o\"; Enumerate; StoreRegister 0; Push null; Equals2; If 46; Push \"k\"; Push r0; SetVariable; "
     "Push \"k\"; GetVariable; Not; If 5; Jump 5; Jump -49; Push null; Equals2; Not; If -11; End"},
    // The value stays on the stack through the cases and is dropped at the end.
    {5, "switch (x) { case 1: trace(\"a\"); case 2: break; default: trace(\"d\"); }",
     "Push \"x\"; GetVariable; PushDuplicate; Push 1; Equals2; If 20; PushDuplicate; Push 2; Equals2; If 12; "
     "Jump 12; Push \"a\"; Trace; Jump 7; Push \"d\"; Trace; Pop; End"},
    // A return from inside both drops the switch value and the names first.
    {5, "function h() { for (k in o) { switch (k) { case \"a\": return 1; } } }",
     "DefineFunction h() 106; Push \"o\"; Enumerate; StoreRegister 0; Push null; Equals2; If 85; Push \"k\"; "
     "Push r0; SetVariable; Push \"k\"; GetVariable; PushDuplicate; Push \"a\"; Equals2; If 5; Jump 31; Push 1; "
     "StoreRegister 0; Pop; Pop; Push null; Equals2; Not; If -11; Push r0; Return; Pop; Jump -88; Push null; "
     "Equals2; Not; If -11; End"},
    {5, "if (a <= 2) b = 1;",
     "Push \"a\"; GetVariable; Push 2; StackSwap; Less2; If 15; Push \"b\"; Push 1; SetVariable; End"},
    {5, "trace(a && b || c);",
     "Push \"a\"; GetVariable; PushDuplicate; Not; If 8; Pop; Push \"b\"; GetVariable; PushDuplicate; If 8; Pop; "
     "Push \"c\"; GetVariable; Trace; End"},
    {5, "trace(a % 3 & 1 | 2 ^ 4 << 1 >> 2 >>> 3);",
     "Push \"a\"; GetVariable; Push 3; Modulo; Push 1; BitAnd; Push 2; Push 4; Push 1; BitLShift; Push 2; "
     "BitRShift; Push 3; BitURShift; BitXor; BitOr; Trace; End"},
    {5, "trace(a != b); trace(-x); trace(~x); trace(-2147483648 + 2147483648 + 0.5);",
     "Push \"a\"; GetVariable; Push \"b\"; GetVariable; Equals2; Not; Trace; Push 0; Push \"x\"; GetVariable; "
     "Subtract; Trace; Push \"x\"; GetVariable; Push -1; BitXor; Trace; Push -2147483648; Push 2.14748e+09d; Add2; "
     "Push 0.5d; Add2; Trace; End"},
    {5, "trace(\"t\\x41\\u00e9\\\\\\\"\"); trace('it\\'s');",
     "Push \"tA\xC3\xA9\\\"\"; Trace; Push \"it's\"; Trace; End"},
    // A backslash continues the line before CR LF as before LF.
    {5, "trace(\"a\\\r\nb\");", "Push \"ab\"; Trace; End"},
    // Level 6: strict equality, instanceof, for ... in over any value.
    {6, "trace(a === b); trace(a !== 1); trace(o instanceof Date);",
     "Push \"a\"; GetVariable; Push \"b\"; GetVariable; StrictEquals; Trace; Push \"a\"; GetVariable; Push 1; "
     "StrictEquals; Not; Trace; Push \"o\"; GetVariable; Push \"Date\"; GetVariable; InstanceOf; Trace; End"},
    {6, "for (var k in f()) trace(k);",
     "Push 0; Push \"f\"; CallFunction; Enumerate2; StoreRegister 0; Push null; Equals2; If 36; Push \"k\"; Push r0; "
     "DefineLocal; Push \"k\"; GetVariable; Trace; Jump -39; Push null; Equals2; Not; If -11; End"},
    // Level 7: registers 1.. for this (preloaded), then the parameters and
    // locals, then two scratch ones (7 in all); arguments and super are not
    // made (flags 0x01 | 0x08 | 0x20). Pushes in a row are one.
    {7, "function f(a, b) { var s = a + b; s++; return s * this.k; }",
     "DefineFunction2 f(2:a,3:b) 7 0x29 37; Push r2 r3; Add2; StoreRegister 4; Pop; Push r4; Increment; "
     "StoreRegister 4; Pop; Push r4 r1 \"k\"; GetMember; Multiply; Return; End"},
    // Preloaded arguments and _root (0x04 | 0x40, this and super not made);
    // a nested function keeps the locals of its parent in variables.
    {7, "function h(o) { for (var k in o) trace(k); return arguments.length + _root._x; }\n"
        "function g(a) { return function () { return a; }; }",
     "DefineFunction2 h(3:o) 7 0x66 78; Push r3; Enumerate2; StoreRegister 5; Push null; Equals2; If 32; Push r5; "
     "StoreRegister 4; Pop; Push r4; Trace; Jump -35; Push null; Equals2; Not; If -11; Push r1 \"length\"; "
     "GetMember; Push r2 \"_x\"; GetMember; Add2; Return; DefineFunction2 g(0:a) 3 0x0 20; "
     "DefineFunction2 () 3 0x2a 8; Push \"a\"; GetVariable; Return; Return; End"},
    // The try, catch and finally blocks' sizes: 7, 8 and 7 bytes (13 and 13).
    {7, "try { throw \"x\"; } catch (e) { trace(e); } finally { trace(\"f\"); }",
     "Try 7 8 7 \"e\"; Push \"x\"; Throw; Push \"e\"; GetVariable; Trace; Push \"f\"; Trace; End"},
    // Typed catches: one catch into the first clause's name, then an
    // instanceof test per type in order; a later clause's own name is set
    // from it; without a clause of no type what matches none is thrown on.
    {7, "try { f(); } catch (e:a.Oops) { g(e); } catch (x:Error) { g(x); }",
     "Constantpool \"e\" \"g\" \"x\"; Try 13 116 0 \"e\"; Push 0 \"f\"; CallFunction; Pop; Push c0; GetVariable; "
     "Push \"a\"; GetVariable; Push \"Oops\"; GetMember; InstanceOf; Not; If 23; Push c0; GetVariable; Push 1 c1; "
     "CallFunction; Pop; Jump 63; Push c0; GetVariable; Push \"Error\"; GetVariable; InstanceOf; Not; If 32; "
     "Push c2 c0; GetVariable; DefineLocal; Push c2; GetVariable; Push 1 c1; CallFunction; Pop; Jump 7; Push c0; "
     "GetVariable; Throw; End"},
    {7, "try { f(); } finally { g(); }",
     "Try 13 0 13 \"\"; Push 0 \"f\"; CallFunction; Pop; Push 0 \"g\"; CallFunction; Pop; End"},
    // Texts pushed twice or more are pooled, the most used first.
    {7, "trace(\"ab\"); trace(\"ab\"); trace(\"cd\"); x = \"cd\"; x = \"cd\";",
     "Constantpool \"cd\" \"ab\" \"x\"; Push c1; Trace; Push c1; Trace; Push c0; Trace; Push c2 c0; "
     "SetVariable; Push c2 c0; SetVariable; End"},
    // Number keys are named by their value.
    {5, "o = {0x10: 1, 1e3: 2, 1.50: 3};",
     "Push \"o\"; Push \"16\"; Push 1; Push \"1000\"; Push 2; Push \"1.5\"; Push 3; Push 3; Makehash; "
     "SetVariable; End"},
};

class Compiles : public testing::TestWithParam<Case> {};

TEST_P(Compiles, ToTheExpectedActions) {
    const Case& c = GetParam();
    char message[200] = "unchanged";
    Action* list = swf_ActionCompileMessage(c.script, c.level, message, sizeof message);
    ASSERT_NE(list, nullptr) << message;
    EXPECT_STREQ(message, "");
    EXPECT_EQ(scripttest::Compact(list), c.actions);
    swf_ActionFree(list);
}

// No action or push type newer than the level's players: version-4 players
// know the pushes of strings and floats only.
TEST_P(Compiles, OnlyToWhatTheLevelsPlayersRun) {
    const Case& c = GetParam();
    Action* list = swf_ActionCompile(c.script, c.level);
    ASSERT_NE(list, nullptr);
    for (Action* a = list; a; a = a->next) {
        const ActionInfo* info = swf_ActionInfo(a->op);
        ASSERT_NE(info, nullptr);
        EXPECT_LE(info->version, c.level) << info->name << " in " << c.script;
        if (a->op == 0x96 && c.level == 4) {
            EXPECT_LE(a->data[0], 1) << c.script;
        }
    }
    swf_ActionFree(list);
}

INSTANTIATE_TEST_SUITE_P(Script, Compiles, testing::ValuesIn(kCases));

// The bytes of a compiled list, written to a tag as a movie holds them.
TEST(ScriptCompile, WritesTheBytesOfTheActions) {
    Action* list = swf_ActionCompile("gotoAndStop(11); x = 1;", 5);
    ASSERT_NE(list, nullptr);
    Tag* tag = swf_AddTag(nullptr, ST_DOACTION);
    swf_ActionWriteTag(tag, list);
    std::vector<uint8_t> bytes(tag->data, tag->data + tag->length);
    swf_DeleteTag(tag);
    swf_ActionFree(list);
    const std::vector<uint8_t> want = {0x81, 0x02, 0x00, 0x0A, 0x00,              // GotoFrame 10
                                       0x96, 0x03, 0x00, 0x00, 'x', 0x00,        // Push "x"
                                       0x96, 0x05, 0x00, 0x07, 1, 0, 0, 0,       // Push int 1
                                       0x1D, 0x00};                              // SetVariable, End
    EXPECT_EQ(bytes, want);
}

// Versions 4, 6 and 7 (and above) are their levels, any other level 5.
TEST(ScriptCompile, TheVersionChoosesTheLevel) {
    for (int version : {0, 5, 6, 7, 99}) {
        Action* list = swf_ActionCompileMessage("var x = a === b;", version, nullptr, 0);
        EXPECT_EQ(list != nullptr, version >= 6) << version;
        if (list) swf_ActionFree(list);
    }
}

TEST(ScriptCompile, AScriptWithoutActionsGivesNoneAndNoMessage) {
    char message[20] = "unchanged";
    testing::internal::CaptureStderr();
    EXPECT_EQ(swf_ActionCompile("// nothing\n;;{}", 5), nullptr);
    EXPECT_EQ(swf_ActionCompileMessage("/* nothing */", 4, message, sizeof message), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(message, "");
}

// Statements end at a semicolon, a line break, a '}' or the end.
TEST(ScriptCompile, SemicolonsMayBeLeftOutAtLineEnds) {
    Action* with = swf_ActionCompile("x = 1; y = x; if (y) { stop(); }", 5);
    Action* without = swf_ActionCompile("x = 1\ny = x\nif (y) { stop() }", 5);
    ASSERT_NE(with, nullptr);
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(scripttest::Compact(with), scripttest::Compact(without));
    swf_ActionFree(with);
    swf_ActionFree(without);
}

// A sum of 50,000 terms is a chain, not nesting: it compiles to a push and
// an Add2 per term.
TEST(ScriptCompile, ALongChainOfOneOperatorCompiles) {
    std::string script = "x = 0";
    for (int i = 1; i < 50000; i++) script += " + a" + std::to_string(i % 10);
    Action* list = swf_ActionCompile((script + ";").c_str(), 5);
    ASSERT_NE(list, nullptr);
    int adds = 0;
    for (Action* a = list; a; a = a->next) adds += a->op == 0x47;
    EXPECT_EQ(adds, 49999);
    swf_ActionFree(list);
}

// A button's handlers carry their events as DEFINEBUTTON2's condition
// flags (press 0x04, release 0x08, the key's code from bit 9), a placed
// sprite's as its clip event flags (load 0x01, enterFrame 0x02).
TEST(ScriptCompile, HandlersCarryTheirEvents) {
    ScriptHandler* handlers = nullptr;
    int count = 0;
    char message[100] = "unchanged";
    ASSERT_EQ(swf_ActionCompileHandlers("on (press, release) { trace(1); }\non (keyPress \"a\") {}", 5, 0, &handlers,
                                        &count, message, sizeof message),
              SWF_OK);
    EXPECT_STREQ(message, "");
    ASSERT_EQ(count, 2);
    EXPECT_EQ(handlers[0].events, 0x0Cu);
    EXPECT_EQ(scripttest::Compact(handlers[0].actions), "Push 1; Trace; End");
    EXPECT_EQ(handlers[1].events, uint32_t('a') << 9);
    EXPECT_EQ(scripttest::Compact(handlers[1].actions), "End");
    swf_ScriptHandlersFree(handlers, count);
    ASSERT_EQ(swf_ActionCompileHandlers("onClipEvent (enterFrame, load) { _x++; }", 4, 1, &handlers, &count, message,
                                        sizeof message),
              SWF_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(handlers[0].events, 0x03u);
    swf_ScriptHandlersFree(handlers, count);
    const char* const kBad[][3] = {
        {"on (enterFrame) {}", "0", "line 1: no button event named 'enterFrame'"},
        {"on (press) {}\nx = 1;", "0", "line 2: on (...) or onClipEvent (...) expected, not 'x'"},
        {";\n{ x = 1; }", "0", "line 2: on (...) or onClipEvent (...) expected, not a statement"},
        {"onClipEvent (load) {}", "0", "line 1: a button's script holds on (...) handlers, not onClipEvent (...)"},
        {"on (keyPress \"ab\") {}", "0", "line 1: keyPress needs one character in quotes, such as \"a\""},
        {"onClipEvent (load) { x = ; }", "1", "line 1: an expression expected, not ';'"},
    };
    for (const auto& bad : kBad) {
        EXPECT_EQ(swf_ActionCompileHandlers(bad[0], 5, bad[1][0] - '0', &handlers, &count, message, sizeof message),
                  SWF_EDATA);
        EXPECT_STREQ(message, bad[2]);
        EXPECT_EQ(handlers, nullptr);
        EXPECT_EQ(count, 0);
    }
}

int TagBytes(Action* list) {
    Tag* tag = swf_AddTag(nullptr, ST_DOACTION);
    swf_ActionWriteTag(tag, list);
    int bytes = int(tag->length);
    swf_DeleteTag(tag);
    swf_ActionFree(list);
    return bytes;
}

// Level 7 keeps the locals in registers, pools the texts and joins the
// pushes: the same functions take a fifth less room than at level 5.
TEST(ScriptCompile, LevelSevenIsAFifthSmaller) {
    std::string script;
    for (int i = 0; i < 200; i++) {
        std::string n = std::to_string(i);
        script += "function g" + n + "(a, b) { var t = a * b; for (var i = 0; i < a; i++) { t += i; } return t + \"units\"; }\n";
        script += "trace(g" + n + "(" + n + ", 2));\n";
    }
    int five = TagBytes(swf_ActionCompile(script.c_str(), 5));
    int seven = TagBytes(swf_ActionCompile(script.c_str(), 7));
    EXPECT_LT(seven, five * 8 / 10) << five << " and " << seven << " bytes";
}

// A script of 10,000 lines of every kind of statement compiles, and every
// branch of it lands on the start of an action.
TEST(ScriptCompile, ALongScriptCompilesWithBranchesOnActions) {
    std::string script = "function f(n) { var s = 0; for (var i = 0; i < n; i++) { s += i; } return s; }\n";
    for (int i = 0; i < 2000; i++) {
        script += "if (x" + std::to_string(i % 7) + " > " + std::to_string(i) + ") {\n";
        script += "  y = f(" + std::to_string(i) + ") + \"text\";\n";
        script += "} else {\n  while (y < 3) y++;\n}\n";
    }
    Action* list = swf_ActionCompile(script.c_str(), 5);
    ASSERT_NE(list, nullptr);
    std::vector<long> starts;
    long at = 0;
    for (Action* a = list; a; a = a->next) {
        starts.push_back(at);
        at += a->op < 0x80 ? 1 : a->len + 3;
    }
    starts.push_back(at);
    at = 0;
    int branches = 0;
    for (Action* a = list; a; a = a->next) {
        at += a->op < 0x80 ? 1 : a->len + 3;
        if (a->op != 0x99 && a->op != 0x9D) continue;
        long target = at + int16_t(a->data[0] | a->data[1] << 8);
        EXPECT_TRUE(std::binary_search(starts.begin(), starts.end(), target)) << "branch to " << target;
        branches++;
    }
    EXPECT_GT(branches, 4000);
    swf_ActionFree(list);
}

}  // namespace
