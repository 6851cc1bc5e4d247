/*
 * Builds action lists from raw codes and data bytes, prints them with swf_PrintActions and
 * compares the captured text with expected listings. Tests describe records as Op values; Listing
 * has Build chain them, captures standard output around the print, frees the list and returns the
 * text. One test runs a table of short lists, damaged records and ill-fitting block sizes among
 * them. The other nests blocks deeply and checks chosen parts of the output.
 */
#include <tagwright/modules/action.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <tagwright/mem.h>

namespace {

using Bytes = std::vector<uint8_t>;

// A record's length is taken from data.size(), so a case can damage the contents but not the
// length itself.
struct Op {
    uint8_t op;
    Bytes data;
};

// Every record with a block of its own, as the tag reader makes them.
Action* Build(const std::vector<Op>& ops) {
    // ops must hold at least one record: with none, last stays null and last->first has nothing to
    // read.
    Action* last = nullptr;
    for (const Op& o : ops) {
        uint8_t* block = nullptr;
        if (!o.data.empty()) {
            block = static_cast<uint8_t*>(swf_Alloc(o.data.size()));
            memcpy(block, o.data.data(), o.data.size());
        }
        // The block goes with the record and is not released here. The length is cut to 16 bits,
        // so data must stay within 65535 bytes.
        last = action_Append(last, o.op, block, uint16_t(o.data.size()));
    }
    return last->first;
}

std::string Listing(const std::vector<Op>& ops, const char* prefix) {
    Action* list = Build(ops);
    // The listing goes to standard output, so the capture has to start before the call. The
    // captured string is a copy, which lets the list be freed before returning.
    testing::internal::CaptureStdout();
    swf_PrintActions(list, prefix);
    std::string out = testing::internal::GetCapturedStdout();
    swf_ActionFree(list);
    return out;
}

// Puts an outermost block's brace under its action's name: with an empty prefix, " (    0 bytes)
// action:" takes 22 characters and one space follows. Each deeper level adds four spaces.
const std::string kOpen(23, ' ');
// 19 + 4 spaces give the same column as kOpen; a second-level closing brace has 19 + 8.
const std::string kClose = std::string(19, ' ') + "    }\n";

struct ListingCase {
    const char* what;
    std::vector<Op> ops;
    // Null must list the same as an empty prefix.
    const char* prefix;
    std::string expected;
};

TEST(ActionListing, ListsATableOfActionLists) {
    // Header of f(x, y): name, parameter count, parameter names and code size 3, numbers low byte
    // first. Play, Play and Stop take one byte each and fill the body, so NextFrame falls outside
    // it.
    const Bytes function = {'f', 0, 2, 0, 'x', 0, 'y', 0, 3, 0};
    // Block sizes count whole records: one byte for codes below 0x80, else three bytes plus the
    // data. In the nested case With takes 3 + 3 bytes and Stop 1, the function's 7, so both blocks
    // close after Stop. Where With has size 2, GotoFrame takes 3 + 2 = 5 and crosses the end, so
    // the error line follows and Stop is not indented. The pushed double stores its high four
    // bytes first.
    const ListingCase cases[] = {
        {"frame with a prefix", {{0x81, {10, 0}}}, "P", "P (    2 bytes) action: GotoFrame 10\n"},
        {"End, no prefix", {{0x00, {}}}, nullptr, " (    0 bytes) action: End\n"},
        {"constant lookup",
         {{0x88, {2, 0, 'x', 0, 'y', 0}}, {0x96, {8, 1}}, {0x96, {9, 0, 0}}},
         "",
         " (    6 bytes) action: Constantpool(2 entries) String:\"x\" String:\"y\"\n"
         " (    2 bytes) action: Push Lookup:1 (\"y\")\n"
         " (    3 bytes) action: Push Lookup16:0 (\"x\")\n"},
        {"lookup without constants", {{0x96, {8, 4}}}, "", " (    2 bytes) action: Push Lookup:4\n"},
        {"every pushed type",
         {{0x96, {5, 0, 4, 3, 2, 3, 0, 's', 0, 7, 0xF9, 0xFF, 0xFF, 0xFF, 0x0B}},
          {0x96, {1, 0, 0, 0xC0, 0x3F, 6, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0}}},
         "",
         " (   15 bytes) action: Push bool:false register:3 NULL Undefined String:\"s\" int:-7 UNKNOWN[0b]\n"
         " (   14 bytes) action: Push Float:1.500000 double:1.000000\n"},
        {"function body indented",
         {{0x9B, function}, {0x06, {}}, {0x06, {}}, {0x07, {}}, {0x04, {}}},
         "",
         " (   10 bytes) action: DefineFunction f(x, y) codesize:3 \n" + kOpen + "{\n" +
             " (    0 bytes) action:     Play\n"
             " (    0 bytes) action:     Play\n"
             " (    0 bytes) action:     Stop\n" +
             kClose + " (    0 bytes) action: NextFrame\n"},
        {"nested function and With",
         {{0x9B, {'f', 0, 2, 0, 'x', 0, 'y', 0, 7, 0}}, {0x94, {1, 0, 0xAB}}, {0x07, {}}},
         "p",
         "p (   10 bytes) action: DefineFunction f(x, y) codesize:7 \np" + kOpen + "{\n" +
             "p (    3 bytes) action:     With codesize:1 [ab]\np" + kOpen + "    {\n" +
             "p (    0 bytes) action:         Stop\n" + "p" + std::string(19, ' ') + "        }\n" + "p" + kClose},
        {"With longer than the list", {{0x94, {5, 0}}, {0x07, {}}}, "",
         " (    2 bytes) action: With codesize:5 \n" + kOpen + "{\n" + " (    0 bytes) action:     Stop\n"},
        {"With cutting an action",
         {{0x94, {2, 0}}, {0x81, {1, 0}}, {0x07, {}}},
         "",
         " (    2 bytes) action: With codesize:2 \n" + kOpen + "{\n" +
             " (    2 bytes) action:     GotoFrame 1\n"
             "===== Error: Oplength errors =====\n"
             " (    0 bytes) action: Stop\n"},
        // DefineFunction2 f(a in register 2) of 2 registers, this preloaded
        // (flags 0x0001), 1 byte of code; a Try of 1, 1 and 0 bytes that
        // catches into e.
        {"level-7 blocks",
         {{0x8E, {'f', 0, 1, 0, 3, 1, 0, 2, 'a', 0, 1, 0}}, {0x07, {}},
          {0x8F, {1, 1, 0, 1, 0, 0, 0, 'e', 0}}, {0x2A, {}}, {0x06, {}}, {0x69, {}}},
         "",
         " (   12 bytes) action: DefineFunction2 f(2:a) registers:3 flags:0x0001 codesize:1 \n" + kOpen + "{\n" +
             " (    0 bytes) action:     Stop\n" + kClose +
             " (    9 bytes) action: Try try:1 catch:1 finally:0 name:\"e\" \n" + kOpen + "{\n" +
             " (    0 bytes) action:     Throw\n"
             " (    0 bytes) action:     Play\n" +
             kClose + " (    0 bytes) action: Extends\n"},
        {"unknown code", {{0xA0, {'A', 1}}}, "", " (    2 bytes) action: unknown[a0] (remainder of 2 bytes:\"A\\1\")\n"},
        {"data after the items", {{0x81, {10, 0, 0}}}, "", " (    3 bytes) action: GotoFrame 10 (remainder of 1 bytes:\"\\0\")\n"},
        {"the other letters",
         {{0x83, {'u', 0, 't', 0}}, {0x8A, {2, 0, 1}}, {0x8B, {'m', 0}}, {0x8C, {'l', 0}}, {0x99, {0xFE, 0xFF}},
          {0x87, {2}}, {0x8D, {4}}},
         "",
         " (    4 bytes) action: GetUrl URL:\"u\" Label:\"t\"\n"
         " (    3 bytes) action: WaitForFrame 2 +1\n"
         " (    2 bytes) action: SetTarget Target:\"m\"\n"
         " (    2 bytes) action: GotoLabel Label:\"l\"\n"
         " (    2 bytes) action: Jump -2\n"
         " (    1 bytes) action: StoreRegister 2\n"
         " (    1 bytes) action: WaitForFrame2 +4\n"},
        // Damaged records: listed as far as they read.
        {"unterminated text", {{0x83, {'a', 'b'}}}, "",
         " (    2 bytes) action: GetUrl [stopped at byte 0: text without its terminating zero]"
         " (remainder of 2 bytes:\"ab\")\n"},
        {"more constants than data", {{0x88, {3, 0, 'x', 0}}}, "",
         " (    4 bytes) action: Constantpool(3 entries) String:\"x\""
         " [stopped at byte 4: more constants than the data holds]\n"},
        {"function header cut", {{0x9B, {'f', 0, 5, 0, 'a', 0}}}, "",
         " (    6 bytes) action: DefineFunction [stopped at byte 0: function header past the end of the data]"
         " (remainder of 6 bytes:\"f\\0\\5\\0a\\0\")\n"},
        {"pushed double cut", {{0x96, {5, 1, 6, 0, 0}}}, "",
         " (    5 bytes) action: Push bool:true [stopped at byte 2: pushed value past the end of the data]"
         " (remainder of 3 bytes:\"\\6\\0\\0\")\n"},
        // A block longer than its parent stays open, both blocks with it, to
        // the end of a listing that ends inside them.
        {"block past its parent",
         {{0x9B, {'g', 0, 0, 0, 6, 0}}, {0x94, {9, 0}}, {0x07, {}}},
         "",
         " (    6 bytes) action: DefineFunction g() codesize:6 \n" + kOpen + "{\n" +
             " (    2 bytes) action:     With codesize:9 \n" + kOpen + "    {\n" +
             " (    0 bytes) action:         Stop\n"},
        // An action past the parent's end is an overrun: every block goes.
        {"action past its parent's end",
         {{0x9B, {'g', 0, 0, 0, 6, 0}}, {0x94, {9, 0}}, {0x06, {}}, {0x96, {5, 1}}},
         "",
         " (    6 bytes) action: DefineFunction g() codesize:6 \n" + kOpen + "{\n" +
             " (    2 bytes) action:     With codesize:9 \n" + kOpen + "    {\n" +
             " (    0 bytes) action:         Play\n" +
             " (    2 bytes) action:         Push bool:true\n===== Error: Oplength errors =====\n"},
    };
    for (const ListingCase& c : cases) EXPECT_EQ(Listing(c.ops, c.prefix), c.expected) << c.what;
}

// Sixteen nested With blocks: the last is not tracked, the other fifteen
// close where they end.
TEST(ActionListing, NestingStopsAtFifteenBlocks) {
    std::vector<Op> ops;
    // A With record takes 5 bytes: code, two length bytes and a 16-bit size. Block i holds the 15
    // - i blocks inside it and the one-byte Stop: 76 bytes for the first, 1 for the last. So all
    // end right after Stop, and the high size byte can stay 0.
    for (int i = 0; i < 16; i++) ops.push_back({0x94, {uint8_t(5 * (15 - i) + 1), 0}});
    ops.push_back({0x07, {}});
    std::string out = Listing(ops, "");
    // Fifteen open blocks indent by 15 * 4 = 60 spaces. The sixteenth still prints its brace
    // there, then the error.
    EXPECT_NE(out.find(kOpen + std::string(60, ' ') + "{\nError: nested too deep\n"), std::string::npos) << out;
    // Stop stays at 60 spaces because the untracked block adds no level of its own.
    EXPECT_NE(out.find(" (    0 bytes) action:" + std::string(60, ' ') + " Stop\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 21), std::string(19, ' ') + "}\n");
    size_t closes = 0;
    for (size_t at = out.find("}\n"); at != std::string::npos; at = out.find("}\n", at + 1)) closes++;
    EXPECT_EQ(closes, 15u);
    // Leaving one block untracked must not upset the byte counts of the others.
    EXPECT_EQ(out.find("Oplength"), std::string::npos);
}

}  // namespace
