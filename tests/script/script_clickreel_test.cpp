// clickreel --script and --script-level on a three-frame pixelreel show: the
// compiled actions in their frames as an independent parser reads them, the
// version raised to the level, scanreel's listing of them, and the refusals
// (each naming the script, and the line for a compile error).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testutil.h"

namespace {

using testutil::RunResult;
using testutil::ScratchDir;

const std::string kClick = CLICKREEL_BIN;

RunResult Shell(const std::string& command, const ScratchDir& dir) { return testutil::Run(command, dir); }

std::string MakeShow(const ScratchDir& dir) {
    std::string files;
    for (const char* colour : {"red", "green", "blue"}) {
        std::string png = dir / (std::string(colour) + ".png");
        EXPECT_EQ(Shell("convert -size 40x30 xc:" + std::string(colour) + " " + png, dir).status, 0);
        files += " " + png;
    }
    std::string show = dir / "show.swf";
    RunResult r = Shell(std::string(PIXELREEL_BIN) + " -o " + show + files, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return show;
}

std::string Script(const ScratchDir& dir, const std::string& name, const std::string& text) {
    std::string file = dir / name;
    std::ofstream(file) << text;
    return file;
}

// The header line and the frames' action lines of the summary.
std::string FramesOf(const std::string& movie, const ScratchDir& dir) {
    RunResult r = Shell("/usr/bin/python3 " + std::string(SUMMARISE_PY) + " " + movie + " | grep -E '^(header|frame)'", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(ClickreelScript, CompiledActionsFollowTheStopOfTheirFrame) {
    ScratchDir dir;
    std::string show = MakeShow(dir);
    std::string out = dir / "out.swf";
    std::string a = Script(dir, "a.as", "x = 1;\ngotoAndStop(3);\n");
    std::string b = Script(dir, "b.as", "trace(x)");
    RunResult r = Shell(kClick + " -S 4 --script 3:" + b + " -s 1:" + a + " -s 3:" + a + " " + show + " -o " + out, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string stage = " buttons [12, 13]\n";
    EXPECT_EQ(FramesOf(out, dir),
              "header FWS version=4 rate=256 frames=3\n"
              "frame 1 actions [ActionStop, Push 'x', Push '1', ActionSetVariable, ActionGotoFrame 2]" + stage +
              "frame 2 actions [ActionStop]" + stage +
              "frame 3 actions [ActionStop, Push 'x', ActionGetVariable, ActionTrace, Push 'x', Push '1', "
              "ActionSetVariable, ActionGotoFrame 2]" + stage);

    // Level 5, the default, raises the movie to version 5; scanreel lists
    // the typed push.
    ASSERT_EQ(Shell(kClick + " --script 2:" + Script(dir, "c.as", "var y = 2;") + " " + show + " -o " + out, dir).status, 0);
    EXPECT_EQ(FramesOf(out, dir).substr(0, 39), "header FWS version=5 rate=256 frames=3\n");
    RunResult listing = Shell(std::string(SCANREEL_BIN) + " -a " + out, dir);
    ASSERT_EQ(listing.status, 0) << listing.err;
    size_t stop = listing.out.find("DOACTION, frame 2:\n (    0 bytes) action: Stop\n (    0 bytes) action: End\n");
    EXPECT_NE(stop, std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("DOACTION, frame 2:\n (    3 bytes) action: Push String:\"y\"\n"
                               " (    5 bytes) action: Push int:2\n (    0 bytes) action: DefineLocal\n"
                               " (    0 bytes) action: End\n", stop + 1),
              std::string::npos)
        << listing.out;
}

TEST(ClickreelScript, RefusesBadScriptsAndOptions) {
    ScratchDir dir;
    std::string show = MakeShow(dir);
    std::string bad = Script(dir, "bad.as", "x = 1;\nif (x {\n}\n");
    std::string five = Script(dir, "five.as", "var x = 1;");
    std::string empty = Script(dir, "empty.as", "// nothing\n");
    std::string good = Script(dir, "good.as", "stop();");
    const struct {
        std::string args;
        std::string message;
    } kBad[] = {
        {"-s 1:" + bad, "clickreel: " + bad + ": line 2: ')' expected after the condition of if\n"},
        {"-S 4 -s 1:" + five, "clickreel: " + five + ": line 1: var needs level 5\n"},
        {"-s 1:" + empty, "clickreel: " + empty + " holds no actions\n"},
        {"-s 1:" + dir / "missing.as", "clickreel: cannot read the script " + dir / "missing.as" + "\n"},
        {"-s 4:" + good, "clickreel: " + good + " is for frame 4; the movie has 3\n"},
        {"-s 0:" + good, "clickreel: -s needs FRAME:FILE (frame 1 to 65535), not 0:" + good + "\n"},
        {"-s " + good, "clickreel: -s needs FRAME:FILE (frame 1 to 65535), not " + good + "\n"},
        {"--script 2:", "clickreel: -s needs FRAME:FILE (frame 1 to 65535), not 2:\n"},
        {"-S 8 -s 1:" + good, "clickreel: -S needs 4, 5, 6 or 7, not 8\n"},
    };
    for (const auto& c : kBad) {
        SCOPED_TRACE(c.args);
        std::string out = dir / "out.swf";
        RunResult r = Shell(kClick + " " + c.args + " " + show + " -o " + out, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
