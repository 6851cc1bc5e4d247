// Scripts that do not compile and the exact message of each: the line of
// the first error and its reason; hostile nesting and sizes end in an error,
// not in a crash or in a wrapped offset.
#include <tagwright/modules/action.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds scripts that must fail to the action compiler and checks the null list and the exact
// message that come back. A table of short scripts drives one parameterised test, which compiles
// each row at its level and compares the whole text. The later tests build their scripts by
// repetition and go through a helper that turns either outcome into a string, so a limit can be
// probed from both sides: a size just inside compiles, one beyond it gives an error. Two tests
// look at how the message is delivered, to standard error or into a buffer of the caller.
struct Broken {
    int level;
    const char* script;
    const char* message;
};

const Broken kBroken[] = {
    {5, "x = 1;\n\nif (x {\n}", "line 3: ')' expected after the condition of if"},
    {5, "a = ;", "line 1: an expression expected, not ';'"},
    {5, "x = 1 y = 2;", "line 1: ';' expected after the statement, not 'y'"},
    {4, "\n\nx = \"abc", "line 3: string not closed before the end of the line"},
    {5, "/* open\n\n", "line 1: comment not closed with */"},
    {5, "x = 3 # 4;", "line 1: unexpected character '#'"},
    {5, "x = 0x;", "line 1: hexadecimal digits expected after 0x"},
    {5, "x = 12abc;", "line 1: a number runs into a name; put a space or an operator between them"},
    {5, "x = \"\\u00\";", "line 1: \\u needs 4 hexadecimal digits"},
    // The next statement is on line 3: CR LF after a backslash counts a line.
    {5, "x = \"a\\\r\nb\";\r\ny = ;", "line 3: an expression expected, not ';'"},
    {5, "x = \"a\\x00\";", "line 1: a string cannot hold a zero character"},
    {4, "x = \"a\\n\";", "line 1: the escape \\n needs level 5 (level 4 escapes only \\\\, \\\" and \\')"},
    {5, "while (x) {\n  y++;\n", "line 3: '}' expected to close a block opened on line 1"},
    {5, "1 = x;", "line 1: only a variable or a member can be assigned to with ="},
    {5, "f()++;", "line 1: only a variable or a member can take ++"},
    {5, "else x = 1;", "line 1: 'else' without an if before it"},
    {5, "case 1: x = 1;", "line 1: 'case' outside a switch"},
    {5, "switch (x) { default: a(); default: b(); }", "line 1: a second default in one switch"},
    {5, "function f(a, a) {}", "line 1: the parameter a is named twice"},
    {5, "var if = 1;", "line 1: a variable name after var expected, not 'if'"},
    {5, "x = o.;", "line 1: a member name expected after '.', not ';'"},
    {5, "x = {a 1};", "line 1: ':' expected after the member name in the object"},
    {5, "x = [1, 2;", "line 1: ']' expected after the elements of the array"},
    {5, "f(1, 2;", "line 1: ')' expected after the arguments of f"},
    {5, "x = a ? b;", "line 1: ':' expected in the conditional expression (a ? b : c)"},
    {5, "for (i = 0; i < 3) {}", "line 1: ';' expected after the condition of for"},
    {5, "do x++; until (x);", "line 1: 'while' expected after the body of do"},
    {5, "try { f(); } catch (e) {}", "line 1: try needs version-7 players; levels 4 and 5 have no exceptions"},
    {7, "while (x) { try { break; } finally {} }", "line 1: break cannot leave a try block"},
    {7, "try { x(); }\ny = 1;", "line 2: 'catch' or 'finally' expected after the try block"},
    {7, "try { x(); } catch (e) {}\ncatch (f:Error) {}", "line 2: a catch after the one without a type, which catches everything"},
    {7, "try { x(); } catch (e:) {}", "line 1: a type name after ':' expected, not ')'"},
    {6, "throw 1;", "line 1: throw needs version-7 players; level 6 has no exceptions"},
    // What the code generator refuses.
    {5, "x = 1;\nbreak;", "line 2: break outside a loop or switch"},
    {5, "switch (x) { case 1: continue; }", "line 1: continue outside a loop"},
    {5, "while (x) { function f() { break; } }", "line 1: break outside a loop or switch"},
    {5, "while (x) { with (o) { break; } }", "line 1: break cannot leave a with block"},
    {5, "return 3;", "line 1: return outside a function"},
    {5, "if (a instanceof B) x = 1;",
     "line 1: instanceof needs version-6 players; level 5 has no such action"},
    {5, "x = a === b;", "line 1: '===' (strict equality) needs version-6 players; level 5 has no such action"},
    {5, "for (k in f()) {}", "line 1: for ... in needs a variable or a path of members (a.b) to enumerate"},
    {5, "x = stop();", "line 1: stop() gives no value"},
    {5, "gotoAndStop(1, 2);", "line 1: scenes are not supported: give only the frame"},
    {5, "gotoAndStop(0);", "line 1: a frame number 1 to 65536 expected, not 0"},
    {5, "trace();", "line 1: trace() takes 1 argument, not 0"},
    {5, "x = substring(\"a\");", "line 1: substring() takes 3 arguments, not 1"},
    {5, "x = getProperty(c, _size);", "line 1: no property named _size"},
    {5, "getURL(u, \"_self\", \"PUT\");", "line 1: the method must be \"GET\" or \"POST\""},
    // Level 4 has none of level 5's constructs.
    {4, "function f() {}", "line 1: function needs level 5"},
    {4, "\nvar x = 1;", "line 2: var needs level 5"},
    {4, "x = f(1);", "line 1: level 4 has no functions: f() is not one of its commands"},
    {4, "x = o.a;", "line 1: '.' (members) needs level 5"},
    {4, "o.a++;", "line 1: '.' (members) needs level 5"},
    {4, "a[i]++;", "line 1: '[ ]' (indexing) needs level 5"},
    {4, "x = [1];", "line 1: an array literal needs level 5"},
    {4, "x = a % 2;", "line 1: '%' needs level 5"},
    {4, "x = a << 2;", "line 1: '<<' needs level 5"},
    {4, "with (o) {}", "line 1: with needs level 5"},
    {4, "switch (x) {}", "line 1: switch needs level 5"},
    {4, "x = null;", "line 1: null needs level 5"},
    {4, "x = targetPath(this);", "line 1: targetPath() needs level 5"},
};

class Refuses : public testing::TestWithParam<Broken> {};

TEST_P(Refuses, WithTheLineAndReason) {
    const Broken& b = GetParam();
    // Has to be longer than the longest message in the table plus its zero, since a longer text is
    // cut to the buffer and the comparison would then fail.
    char message[200];
    Action* list = swf_ActionCompileMessage(b.script, b.level, message, sizeof message);
    EXPECT_EQ(list, nullptr);
    EXPECT_STREQ(message, b.message) << b.script;
}

// Makes a separate test of each row, numbered by its position in the table; a row inserted in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Script, Refuses, testing::ValuesIn(kBroken));

// Reduces a compile to one string: "compiled" when a list comes back, else the error text. Error
// texts begin with "line", so the two can't be confused.
std::string Message(const std::string& script, int level = 5) {
    char message[300];
    Action* list = swf_ActionCompileMessage(script.c_str(), level, message, sizeof message);
    if (list) swf_ActionFree(list);
    // After the free, the pointer is only tested for null, not followed. The returned std::string
    // copies the text before the local buffer goes away.
    return list ? "compiled" : message;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

TEST(ScriptErrors, GoToStandardErrorThroughTheErrorPrinter) {
    // Capturing has to start before the compile, as this entry point takes no buffer and prints
    // its message at once. The printer adds the "error: " prefix and the line break.
    testing::internal::CaptureStderr();
    EXPECT_EQ(swf_ActionCompile("x = (1;", 5), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: line 1: ')' expected to close the parenthesis\n");
}

TEST(ScriptErrors, AreCutToTheCallersBuffer) {
    char message[8] = "xxxxxxx";
    EXPECT_EQ(swf_ActionCompileMessage("x = (1;", 5, message, sizeof message), nullptr);
    EXPECT_STREQ(message, "line 1:");
    // A null buffer of size 0 is a valid way to ask for no message; the failure still shows in the
    // null result.
    EXPECT_EQ(swf_ActionCompileMessage("x = (1;", 5, nullptr, 0), nullptr);
    EXPECT_EQ(swf_ActionCompileMessage(nullptr, 5, message, sizeof message), nullptr);
}

// Nesting is bounded before the stack is: brackets, blocks and unary
// operators by the parser's depth, long operator chains and else-if
// ladders by the height of the tree the code generator walks.
TEST(ScriptErrors, DeepNestingIsAnErrorNotACrash) {
    const std::string deep = "line 1: nested too deeply (more than 200 levels)";
    // The closing brackets match the opening ones, so the depth is the only thing wrong with the
    // script.
    EXPECT_EQ(Message("x = " + Repeat("(", 100000) + "1" + Repeat(")", 100000) + ";"), deep);
    EXPECT_EQ(Message(Repeat("{", 100000) + Repeat("}", 100000)), deep);
    EXPECT_EQ(Message("x = " + Repeat("-", 100000) + "1;"), deep);
    EXPECT_EQ(Message("x = " + Repeat("[", 100000) + Repeat("]", 100000) + ";"), deep);
    EXPECT_EQ(Message(Repeat("if (x) ", 100000) + "y = 1;"), deep);
    // Assignment groups from the right, so each "y = " sits inside the one before it and adds
    // depth without any bracket.
    EXPECT_EQ(Message("x = " + Repeat("y = ", 100000) + "1;"), deep);
    EXPECT_EQ(Message("x = " + Repeat("a ? b : ", 100000) + "1;"), deep);
    // Alternating operators nest: (((1 + 1) - 1) + 1) ...
    EXPECT_EQ(Message("x = 1" + Repeat(" + 1 - 1", 2500) + ";"),
              "line 1: the expression or block is nested too deeply (a tree over 1000 levels)");
    // Each else-if is a statement inside the one before it.
    EXPECT_EQ(Message("if (x) y = 1;" + Repeat("\nelse if (x) y = 1;", 5000)),
              "line 198: nested too deeply (more than 200 levels)");
    // 151 ifs in one ladder stay under the 200 levels that the 5000-rung ladder above exceeds.
    EXPECT_EQ(Message("if (x) y = 1;" + Repeat("\nelse if (x) y = 1;", 150)), "compiled");
    // Just inside the bounds, both compile.
    EXPECT_EQ(Message("x = " + Repeat("(", 190) + "1" + Repeat(")", 190) + ";"), "compiled");
    // 450 repeats are 900 alternating operators, a tree below the 1000 levels; the 2500 repeats
    // above make 5000.
    EXPECT_EQ(Message("x = 1" + Repeat(" + 1 - 1", 450) + ";"), "compiled");
}

// Offsets and sizes beyond their 16-bit fields are errors, never wrapped.
TEST(ScriptErrors, LengthsBeyondTheirFieldsAreRefused) {
    // The push takes 3 bytes of code and length, 1 of type, 100 of text and 1 zero, 105 in all;
    // Trace adds 1.
    const std::string line = "trace(\"" + std::string(100, 'a') + "\");\n";  // 106 bytes of actions
    // 250 lines are 26500 bytes, within the 32767 that a signed 16-bit offset can jump forward.
    EXPECT_EQ(Message("if (x) {\n" + Repeat(line, 250) + "}"), "compiled");
    EXPECT_EQ(Message("if (x) {\n" + Repeat(line, 400) + "}"),
              "line 1: a jump of 42400 bytes does not fit the 16-bit offset of a branch (the body is too long)");
    // Five bytes more than the if with the same body: the exit branch must also pass the Jump back
    // to the condition, 400 * 106 + 5 = 42405.
    EXPECT_EQ(Message("while (x) {\n" + Repeat(line, 400) + "}"),
              "line 1: a jump of 42405 bytes does not fit the 16-bit offset of a branch (the body is too long)");
    EXPECT_EQ(Message("\nfunction f() {\n" + Repeat(line, 700) + "}"),
              "line 2: the body of this function is 74200 bytes long; at most 65535 fit");
    // The type byte and the closing zero share the 16-bit length with the text: 1 + 65533 + 1 =
    // 65535.
    EXPECT_EQ(Message("x = \"" + std::string(65533, 'b') + "\";"), "compiled");
    EXPECT_EQ(Message("x = \"" + std::string(65534, 'b') + "\";"),
              "line 1: a text of 65534 bytes does not fit an action (at most 65533)");
    // A literal URL and window, each with its zero, fill GetUrl's length.
    const std::string url(65529, 'u');
    // Level 4 with both arguments literal gives a single GetUrl holding the two texts: 65529 + 1 +
    // 4 + 1 = 65535 bytes, the 0xFFFF checked below.
    Action* get = swf_ActionCompile(("getURL(\"" + url + "\", \"_top\");").c_str(), 4);
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(get->op, 0x83);
    EXPECT_EQ(get->len, 0xFFFF);
    swf_ActionFree(get);
    // The size in the message is that of both texts together without their zeros: 65530 + 4 =
    // 65534.
    EXPECT_EQ(Message("getURL(\"" + url + "u\", \"_top\");"),
              "line 1: a text of 65534 bytes does not fit an action (at most 65533)");
    // The command is stored as a URL after "FSCommand:", 10 characters, with an empty window: 10 +
    // 65523 = 65533 just fits.
    EXPECT_EQ(Message("fscommand(\"" + std::string(65523, 'c') + "\");"), "compiled");
    EXPECT_EQ(Message("fscommand(\"" + std::string(65524, 'c') + "\");"),
              "line 1: a text of 65534 bytes does not fit an action (at most 65533)");
    // The limit here counts actions, not bytes: each play() is one action, so 256 of them are one
    // more than the skip count can hold.
    EXPECT_EQ(Message("ifFrameLoaded(2) {\n" + Repeat("play();\n", 256) + "}", 4),
              "line 1: the body of ifFrameLoaded has 256 actions; at most 255 can be skipped");
}

}  // namespace
