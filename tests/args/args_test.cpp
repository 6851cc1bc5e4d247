#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/args.h"
#include "testutil.h"

namespace {

std::string Quote(const std::string& word) {
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct ArgsCase {
    std::vector<std::string> words;  // after the program name
    std::string out;                 // "PROBE" stands for the program name
    std::string err;
    int status;
};

const std::string kUsage = "usage PROBE\n";

// Every line of `out` is one callback call, in the order the module made them;
// "done" lists the option texts the handler kept, reread after the walk.
const ArgsCase kCases[] = {
    // Grouping of short options.
    {{"-q80", "f"}, "option q [80]\nfile [f] next (none)\ndone q\n", "", 0},
    {{"-mz", "a"}, "option m [z]\noption z [a]\nfile [a] next (none)\ndone m z\n", "", 0},
    {{"-q", "80", "f"}, "option q [80]\nfile [f] next (none)\ndone q\n", "", 0},
    {{"-vq"}, "option v [q]\ndone v\n", "", 0},
    {{"-mq80", "f"}, "option m [q80]\noption q [80]\nfile [f] next (none)\ndone m q\n", "", 0},
    {{"-mq", "80", "f"}, "option m [q]\noption q [80]\nfile [f] next (none)\ndone m q\n", "", 0},
    {{"-mm"}, "option m [m]\noption m (none)\ndone m m\n", "", 0},
    // A value option takes the next word even when it looks like an option.
    {{"-q", "-m"}, "option q [-m]\ndone q\n", "", 0},
    // Value option as the last word: no value, the walk ends.
    {{"a", "-q"}, "file [a] next [-q]\noption q (none)\ndone q\n", "", 0},
    {{"--rate"}, "option r (none)\ndone r\n", "", 0},
    // Options and files interleave in command-line order.
    {{"a", "-q", "50", "b", "-m", "c"},
     "file [a] next [-q]\noption q [50]\nfile [b] next [-m]\noption m [c]\nfile [c] next (none)\ndone q m\n", "", 0},
    {{"", "x"}, "file [] next [x]\nfile [x] next (none)\ndone\n", "", 0},
    // Long options: an inline value never consumes the next word.
    {{"--rate=12", "f"}, "option r [12]\nfile [f] next (none)\ndone r\n", "", 0},
    {{"--rate", "12", "f"}, "option r [12]\nfile [f] next (none)\ndone r\n", "", 0},
    {{"--rate=", "f"}, "option r []\nfile [f] next (none)\ndone r\n", "", 0},
    {{"--rate=a=b"}, "option r [a=b]\ndone r\n", "", 0},
    {{"--mx", "f"}, "option m [f]\nfile [f] next (none)\ndone m\n", "", 0},
    {{"--mx=1", "f"}, "option m [1]\nfile [f] next (none)\ndone m\n", "Warning: Option --mx takes no parameter.\n", 0},
    {{"--output", "a.swf"}, "option o [a.swf]\ndone o\n", "", 0},  // first "output" entry wins
    // Help requests.
    {{}, kUsage, "", 1},
    {{"--help"}, kUsage, "", 1},
    {{"-h"}, kUsage, "", 1},
    {{"-?"}, kUsage, "", 1},
    {{"-hq"}, kUsage, "", 1},
    {{"a", "-m", "--help", "b"}, "file [a] next [-m]\noption m [--help]\n" + kUsage, "", 1},
    // A dash alone is a file word (standard input), also as a value.
    {{"-", "a"}, "file [-] next [a]\nfile [a] next (none)\ndone\n", "", 0},
    {{"-o", "-"}, "option o [-]\ndone o\n", "", 0},
    // "--" ends the options: every later word is a file word; as a value it is a value.
    {{"--"}, "done\n", "", 0},
    {{"-m", "--", "-q", "--help", "--", "-"},
     "option m [--]\nfile [-q] next [--help]\nfile [--help] next [--]\nfile [--] next [-]\nfile [-] next (none)\ndone m\n",
     "", 0},
    {{"-q", "--", "f"}, "option q [--]\nfile [f] next (none)\ndone q\n", "", 0},
    // Unknown options.
    {{"--helpme"}, "", "Unknown option: --helpme\n", 1},
    {{"--nope=3"}, "", "Unknown option: --nope\n", 1},
    {{"--Rate"}, "", "Unknown option: --Rate\n", 1},
    {{"-y"}, "", "Unknown option: -y\n", 1},
    {{"-my"}, "option m [y]\n", "Unknown option: -y\n", 1},
    {{"-zh"}, "option z [h]\n", "Unknown option: -h\n", 1},  // h asks for help only as the first letter
    {{"--stray"}, "", "Unknown option: -x\n", 1},            // mapped, then refused by the handler
};

TEST(ProcessArgs, WalksCommandLinesThroughTheCallbacks) {
    testutil::ScratchDir dir;
    const std::string probe = ARGS_PROBE_BIN;
    for (const ArgsCase& c : kCases) {
        std::string command = Quote(probe);
        for (const std::string& w : c.words) command += " " + Quote(w);
        SCOPED_TRACE(command);
        testutil::RunResult r = testutil::Run(command, dir);
        std::string out = c.out;
        if (auto at = out.find("PROBE"); at != std::string::npos) out.replace(at, 5, probe);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

TEST(MapLongOption, CutsTheWordAtTheFirstEquals) {
    char word[] = "rate=12=x";
    testing::internal::CaptureStdout();
    EXPECT_EQ(MapLongOption(longOptions, word, "next"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "option r [12=x]\n");
    EXPECT_STREQ(word, "rate");
}

TEST(MapLongOption, ReportsWhetherTheNextWordWasTaken) {
    char rate[] = "rate", flag[] = "zlib";
    testing::internal::CaptureStdout();
    EXPECT_EQ(MapLongOption(longOptions, rate, "12"), 1);
    EXPECT_EQ(MapLongOption(longOptions, flag, "12"), 0);
    EXPECT_EQ(MapLongOption(longOptions, rate, nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "option r [12]\noption z [12]\noption r (none)\n");
}

struct ListCase {
    const char* list;
    std::vector<int> selected;  // among 0..12
};

TEST(InNumberList, SelectsNumbersAndRanges) {
    const ListCase cases[] = {
        {"3-5", {3, 4, 5}},
        {"5-", {5, 6, 7, 8, 9, 10, 11, 12}},
        {"1, 3", {1, 3}},
        {"1,3-5,9-", {1, 3, 4, 5, 9, 10, 11, 12}},
        {" 2 - 4 ,7\r\n", {2, 3, 4, 7}},
        {"1 3", {1, 3}},      // a blank run alone separates numbers
        {"1;10x11", {1, 10, 11}},  // any character separates
        {"007", {7}},
        {"5-3", {}},
        {"", {}},
        {"99999999999999999999", {}},  // far beyond int: no overflow, no match
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.list);
        std::vector<int> got;
        for (int n = 0; n <= 12; ++n)
            if (InNumberList(n, c.list)) got.push_back(n);
        EXPECT_EQ(got, c.selected);
    }
    EXPECT_EQ(InNumberList(-4, nullptr), 1);
    EXPECT_EQ(InNumberList(12345, nullptr), 1);
    EXPECT_EQ(InNumberList(2147483647, "2147483647"), 1);
    EXPECT_EQ(InNumberList(2147483647, "99999999999-"), 0);
}

TEST(InNumberListDeathTest, RejectsMalformedListsWhateverTheNumber) {
    const char* digitExpected[] = {"1,,3", "1, ", "-3", "1--3", ",", "a"};
    for (const char* list : digitExpected) {
        SCOPED_TRACE(list);
        std::string message = "^Error: \"" + std::string(list) + "\" is not a valid format \\(digit expected\\)\n$";
        // Number 1 matches before the fault where it can: still refused.
        EXPECT_EXIT(InNumberList(1, list), testing::ExitedWithCode(1), message);
        EXPECT_EXIT(InNumberList(3, list), testing::ExitedWithCode(1), message);
    }
    for (int n : {1, 2, 3, 7}) {
        EXPECT_EXIT(InNumberList(n, "1-2-3"), testing::ExitedWithCode(1),
                    "^Error: \"1-2-3\" is not a valid format \\(too many '-'s\\)\n$");
    }
}

}  // namespace
