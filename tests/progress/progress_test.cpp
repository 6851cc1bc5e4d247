// The converters' progress line and summary: shown on a terminal (a
// pseudo-terminal made by script(1)) at the default verbosity, rewritten in
// place and cleared before the summary, out of the way of messages; absent,
// byte for byte, whenever standard error is not a terminal.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "testutil.h"

namespace {

using testutil::RunResult;
using testutil::ScratchDir;

struct Program {
    const char* name;
    const char* binary;
    const char* suffix;
    // stderr at -v 3 for the inputs a and b, without a terminal.
    const char* verbose3;
};
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

const Program kPrograms[] = {
    {"photoreel", PHOTOREEL_BIN, ".jpg", "Processing 2 file(s)...\n[000] a.jpg (60%, 1/2)\n[001] b.jpg (60%, 1/2)\n"},
    {"pixelreel", PIXELREEL_BIN, ".png", "Processing 2 file(s)...\n[000] a.png\n[001] b.png\n"},
    {"indexreel", INDEXREEL_BIN, ".gif", "Processing 2 file(s)...\n[000] a.gif\n[001] b.gif\n"},
};

// Runs the command on a pseudo-terminal (standard input, output and error);
// the terminal's output, with its \r\n line ends made \n again.
RunResult OnTerminal(const std::string& command, const ScratchDir& dir) {
    RunResult r = testutil::Run("cd " + dir.path().string() + " && script -qfec '" + command + "' /dev/null", dir);
    r.out = std::regex_replace(r.out, std::regex("\r\n"), "\n");
    return r;
}

class Progress : public testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        if (!testutil::HaveTool("script")) GTEST_SKIP() << "script(1) (bsdutils) is needed";
        for (const char* base : {"a", "b"}) {
            RunResult r = testutil::Run("convert -size 30x20 xc:orange " + dir / (base + std::string(GetParam().suffix)), dir);
            ASSERT_EQ(r.status, 0) << r.err;
        }
    }
    std::string Command(const std::string& options) const {
        return std::string(GetParam().binary) + " " + options + " a b";
    }
    ScratchDir dir;
};

TEST_P(Progress, OnATerminalALinePerFileThenASummary) {
    RunResult r = OnTerminal(Command("-o tty.swf"), dir);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string ext = GetParam().suffix;
    // Each file's state drawn from the line's start, the line blanked out,
    // then the summary alone on its line.
    std::regex expected("\r0/2 files, [0-9.]+ frames/s: a" + ext + "\r1/2 files, [0-9.]+ frames/s: b" + ext +
                        "\r +\rtty\\.swf: 2 frames, [0-9]+ bytes, [0-9]+\\.[0-9]{2} s\n");
    EXPECT_TRUE(std::regex_match(r.out, expected)) << testing::PrintToString(r.out);

    // The movie is the one written without a terminal.
    ASSERT_EQ(testutil::Run("cd " + dir.path().string() + " && " + Command("-o pipe.swf"), dir).status, 0);
    EXPECT_EQ(testutil::ReadFile(dir / "tty.swf"), testutil::ReadFile(dir / "pipe.swf"));
}

TEST_P(Progress, OnlyAtTheDefaultVerbosity) {
    for (const char* level : {"0", "2"}) {
        RunResult r = OnTerminal(Command("-v " + std::string(level) + " -o tty.swf"), dir);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find("files,"), std::string::npos) << level << ": " << r.out;
        EXPECT_EQ(r.out.find("frames,"), std::string::npos) << level << ": " << r.out;
    }
}

TEST_P(Progress, WithoutATerminalTheOutputIsUnchanged) {
    const std::string cd = "cd " + dir.path().string() + " && ";
    RunResult quiet = testutil::Run(cd + Command("-o out.swf"), dir);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    // (pixelreel's decoder traces at -v 2 and above go to standard output.)
    RunResult chatty = testutil::Run(cd + Command("-v 3 -o out.swf"), dir);
    EXPECT_EQ(chatty.err, GetParam().verbose3);
    // Standard output on a terminal but standard error not: still nothing.
    RunResult split = OnTerminal(Command("-o out.swf") + " 2>" + dir / "err.txt", dir);
    EXPECT_EQ(split.out, "");
    EXPECT_EQ(testutil::ReadText(dir / "err.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, Progress, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

// A message printed while the line is up clears it first and gets the line
// drawn again below it: here the decoder's message for a PNG cut after its
// header, met when its frame is built.
TEST(ProgressMessages, ClearTheLineAndKeepTheirOwn) {
    if (!testutil::HaveTool("script")) GTEST_SKIP() << "script(1) (bsdutils) is needed";
    ScratchDir dir;
    ASSERT_EQ(testutil::Run("convert -size 30x20 xc:teal " + dir / "a.png", dir).status, 0);
    ASSERT_EQ(testutil::Run("head -c 33 " + dir / "a.png" + " >" + dir / "cut.png", dir).status, 0);
    RunResult r = OnTerminal(std::string(PIXELREEL_BIN) + " -o m.swf cut a", dir);
    ASSERT_EQ(r.status, 0) << r.out;
    RunResult plain = testutil::Run("cd " + dir.path().string() + " && " + PIXELREEL_BIN + " -o m.swf cut a", dir);
    ASSERT_NE(plain.err, "");
    const std::string message = std::regex_replace(plain.err, std::regex(R"([.*+?()\[\]\\^$|{}])"), R"(\$&)");
    std::regex expected("\r0/2 files, [0-9.]+ frames/s: cut\\.png\r +\r" + message +
                        "\r0/2 files, [0-9.]+ frames/s: cut\\.png\r1/2 files, [0-9.]+ frames/s: a\\.png *(\r1/2 files, [0-9.]+ frames/s: a\\.png)?"
                        "\r +\rm\\.swf: 1 frame, [0-9]+ bytes, [0-9]+\\.[0-9]{2} s\n");
    EXPECT_TRUE(std::regex_match(r.out, expected)) << testing::PrintToString(r.out);
}

}  // namespace
