// clickreel through its command line, on a three-frame pixelreel slide show
// made from ImageMagick images: the written movie as an independent parser
// reads it (actions per frame, the buttons' records, conditions and actions,
// their placement in every frame, ids and references), scanreel's action
// listing, the options that change it, and bad input and options.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::RunResult;
using testutil::ScratchDir;

RunResult Shell(const std::string& command, const ScratchDir& dir) { return testutil::Run(command, dir); }

const std::string kClick = CLICKREEL_BIN;
const std::string kPython = "/usr/bin/python3";

// A slide show of three 160 x 120 frames (stage 3200 x 2400 twips), plain
// or compressed.
std::string MakeShow(const ScratchDir& dir, const std::string& options = "") {
    std::string files;
    for (const char* colour : {"red", "green", "blue"}) {
        std::string png = dir / (std::string(colour) + ".png");
        RunResult r = Shell("convert -size 160x120 xc:" + std::string(colour) + " " + png, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        files += " " + png;
    }
    std::string show = dir / ("show" + options + ".swf");
    RunResult r = Shell(std::string(PIXELREEL_BIN) + " " + options + " -o " + show + files, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return show;
}

std::string Summary(const std::string& movie, const ScratchDir& dir) {
    RunResult r = Shell(kPython + " " + SUMMARISE_PY + " " + movie, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// The shapes take the ids after pixelreel's six (faces 7, 8, 9 for up, over
// and down, arrows 10 and 11), the buttons 12 and 13; state bits: 1 up,
// 2 over, 4 down, 8 hit.
const std::string kRecords =
    "button 12 records 7:9,8:2,9:4,10:7\n";
const std::string kNextRecords = "button 13 records 7:9,8:2,9:4,11:7\n";
const std::string kOnStage = " buttons [12, 13]\n";

// The autoplay sprite's three frames: the clock read, the check and step,
// the loop back to the check.
std::string Ticker(const std::string& time, const std::string& skip, const std::string& step) {
    return "sprite 14 frame 1 actions [Push 't', ActionGetTime, ActionSetVariable]\n"
           "sprite 14 frame 2 actions [ActionGetTime, Push 't', ActionGetVariable, ActionSubtract, " + time +
           ", ActionLess, " + skip + ", Push 't', ActionGetTime, ActionSetVariable, SetTarget '/', " + step +
           ", SetTarget '']\n"
           "sprite 14 frame 3 actions [ActionGotoFrame 1, ActionPlay]\n";
}

struct Case {
    const char* options;
    std::string summary;
};

const Case kCases[] = {
    {"",
     "header FWS version=4 rate=256 frames=3\n" + kRecords +
         "button 12 key=1 release=1: ActionPrevFrame\n" + kNextRecords +
         "button 13 key=2 release=1: ActionNextFrame\n"
         "place 12 depth 51 at 2450,2025\nplace 13 depth 52 at 2825,2025\n"
         "frame 1 actions [ActionStop]" + kOnStage + "frame 2 actions [ActionStop]" + kOnStage +
         "frame 3 actions [ActionStop]" + kOnStage},
    // The edge frame goes to the other end; GotoFrame counts from 0, the
    // current-frame property (4) from 1. If skips PrevFrame and the Jump (6
    // bytes), the Jump skips the GotoFrame (5).
    {"--loop -p bottom-left -c ffcc00",
     "header FWS version=4 rate=256 frames=3\n" + kRecords +
         "button 12 key=1 release=1: Push ''; Push 4.0; ActionGetProperty; Push 1.0; ActionEquals; If 6; "
         "ActionPrevFrame; ActionJump 5; ActionGotoFrame 2\n" + kNextRecords +
         "button 13 key=2 release=1: Push ''; Push 4.0; ActionGetProperty; Push 3.0; ActionEquals; If 6; "
         "ActionNextFrame; ActionJump 5; ActionGotoFrame 0\n"
         "place 12 depth 51 at 75,2025\nplace 13 depth 52 at 450,2025\n"
         "frame 1 actions [ActionStop]" + kOnStage + "frame 2 actions [ActionStop]" + kOnStage +
         "frame 3 actions [ActionStop]" + kOnStage},
    // Autoplay keeps the Stops and the buttons as they are; a sprite (id 14,
    // above the buttons) reads the clock every second tick at 12 frames a
    // second (3072 in 8.8, so the first frame shows at once) and steps the
    // main timeline ("/") on once the frame's time is up: If skips the 57
    // bytes (18 without the wrap) to the End while it is not. Without --loop NextFrame stops on
    // the last frame.
    {"-a 2 -p top-right",
     "header FWS version=4 rate=3072 frames=3\n" + kRecords +
         "button 12 key=1 release=1: ActionPrevFrame\n" + kNextRecords +
         "button 13 key=2 release=1: ActionNextFrame\n"
         "place 12 depth 51 at 2450,75\nplace 13 depth 52 at 2825,75\n" +
         Ticker("Push 2000.0", "If 18", "ActionNextFrame") + "place sprite 14 depth 53\n"
         "frame 1 actions [ActionStop]" + kOnStage + "frame 2 actions [ActionStop]" + kOnStage +
         "frame 3 actions [ActionStop]" + kOnStage},
    // Looping: the ticker wraps from the last frame to the first as Next does.
    {"--autoplay 0.5 --loop --corner tl",
     "header FWS version=4 rate=3072 frames=3\n" + kRecords +
         "button 12 key=1 release=1: Push ''; Push 4.0; ActionGetProperty; Push 1.0; ActionEquals; If 6; "
         "ActionPrevFrame; ActionJump 5; ActionGotoFrame 2\n" + kNextRecords +
         "button 13 key=2 release=1: Push ''; Push 4.0; ActionGetProperty; Push 3.0; ActionEquals; If 6; "
         "ActionNextFrame; ActionJump 5; ActionGotoFrame 0\n"
         "place 12 depth 51 at 75,75\nplace 13 depth 52 at 450,75\n" +
         Ticker("Push 500.0", "If 57",
                "Push '/', Push 4.0, ActionGetProperty, Push 3.0, ActionEquals, If 6, ActionNextFrame, ActionJump 5, "
                "ActionGotoFrame 0") +
         "place sprite 14 depth 53\n"
         "frame 1 actions [ActionStop]" + kOnStage + "frame 2 actions [ActionStop]" + kOnStage +
         "frame 3 actions [ActionStop]" + kOnStage},
};

TEST(Clickreel, OptionsShapeTheMovieAsAnIndependentParserReadsIt) {
    ScratchDir dir;
    std::string show = MakeShow(dir);
    int n = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.options);
        std::string out = dir / ("out" + std::to_string(n++) + ".swf");
        RunResult r = Shell(kClick + " " + c.options + " " + show + " -o " + out, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Summary(out, dir), c.summary);
        RunResult refs = Shell(kPython + " " + CHECK_REFS_PY + " " + out, dir);
        EXPECT_EQ(refs.status, 0) << refs.out;
    }
}

// Run on its own output, clickreel takes out the buttons and Stops it added
// (it names its buttons' placements) and adds this run's: the movie is the
// one a single run over the original makes, whichever options either run
// had (but for the frame rate an earlier -a set, which stays: the movie's
// own is not kept), and a movie with one pair of buttons.
TEST(Clickreel, RunOnItsOwnOutputReplacesItsButtons) {
    ScratchDir dir;
    const std::string show = MakeShow(dir), once = dir / "once.swf", first = dir / "first.swf", again = dir / "again.swf";
    struct Case {
        const char* earlier;  // the first run's options
        const char* later;    // the second run's, also those of the single run
    } cases[] = {
        {"", ""}, {"--loop", ""}, {"-a 2", "-a 2"}, {"-a 2 --loop", "-a 2 --loop -p tl"}, {"", "-c ffcc00 --loop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.earlier) + " then " + c.later);
        ASSERT_EQ(Shell(kClick + " " + c.later + " " + show + " -o " + once, dir).status, 0);
        ASSERT_EQ(Shell(kClick + " " + c.earlier + " " + show + " -o " + first, dir).status, 0);
        RunResult r = Shell(kClick + " " + c.later + " " + first + " -o " + again, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string summary = Summary(again, dir);
        EXPECT_EQ(testutil::ReadFile(again), testutil::ReadFile(once));
        EXPECT_EQ(summary, Summary(once, dir));
        EXPECT_NE(summary.find("place 12 depth 51"), std::string::npos) << summary;
        EXPECT_EQ(summary.find("button 14"), std::string::npos) << summary;
    }
}

TEST(Clickreel, ScanreelListsTheActions) {
    ScratchDir dir;
    std::string out = dir / "out.swf";
    ASSERT_EQ(Shell(kClick + " " + MakeShow(dir) + " -o " + out, dir).status, 0);
    RunResult r = Shell(std::string(SCANREEL_BIN) + " -a " + out, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("#11 DEFINEBUTTON2 12, condition 0x0208:\n (    0 bytes) action: PreviousFrame\n"
                         " (    0 bytes) action: End\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("DEFINEBUTTON2 13, condition 0x0408:\n (    0 bytes) action: NextFrame\n"), std::string::npos);
    for (const char* frame : {"frame 1:", "frame 2:", "frame 3:"}) {
        EXPECT_NE(r.out.find(std::string("DOACTION, ") + frame + "\n (    0 bytes) action: Stop\n"),
                  std::string::npos)
            << frame;
    }
}

// A compressed show is written compressed again; a version 3 movie is raised
// to 4 for the key conditions.
TEST(Clickreel, KeepsCompressionAndRaisesOldVersions) {
    ScratchDir dir;
    std::string out = dir / "out.swf";
    ASSERT_EQ(Shell(kClick + " " + MakeShow(dir, "-z") + " -o " + out, dir).status, 0);
    EXPECT_EQ(Summary(out, dir).substr(0, 29), "header CWS version=6 rate=256");

    std::vector<unsigned char> old = testutil::ReadFile(MakeShow(dir));
    old[3] = 3;
    testutil::WriteFile(dir / "v3.swf", old);
    ASSERT_EQ(Shell(kClick + " " + dir / "v3.swf" + " -o " + out, dir).status, 0);
    EXPECT_EQ(Summary(out, dir).substr(0, 29), "header FWS version=4 rate=256");
}

TEST(Clickreel, RefusesBadInputAndOptions) {
    ScratchDir dir;
    std::string show = MakeShow(dir);
    std::vector<unsigned char> bytes = testutil::ReadFile(show);
    testutil::WriteFile(dir / "cut.swf", {bytes.begin(), bytes.begin() + 200});
    testutil::WriteFile(dir / "notmovie.swf", testutil::ReadFile(dir / "red.png"));
    // A compressed body that does not inflate.
    std::vector<unsigned char> packed = testutil::ReadFile(MakeShow(dir, "-z"));
    for (size_t i = 10; i < packed.size(); i++) packed[i] ^= 0x5A;
    testutil::WriteFile(dir / "garbled.swf", packed);

    const struct {
        std::string args;
        std::string message;
    } kBad[] = {
        {dir / "cut.swf", "clickreel: " + dir / "cut.swf" + " is truncated\n"},
        {dir / "notmovie.swf", "clickreel: " + dir / "notmovie.swf" + " is not a SWF movie\n"},
        {dir / "garbled.swf", "clickreel: " + dir / "garbled.swf" + " is damaged\n"},
        {dir / "missing.swf", "clickreel: Couldn't open " + dir / "missing.swf" + "\n"},
        {"-c 12345 " + show, "clickreel: -c needs a colour RRGGBB, not 12345\n"},
        {"-c 12345G " + show, "clickreel: -c needs a colour RRGGBB, not 12345G\n"},
        {"-p middle " + show, "clickreel: -p needs bottom-right, bottom-left, top-right or top-left, not middle\n"},
        {"-a 0 " + show, "clickreel: -a needs seconds per frame, 0.01 to 256, not 0\n"},
        {"--autoplay 300 " + show, "clickreel: -a needs seconds per frame, 0.01 to 256, not 300\n"},
        {"-a 2x " + show, "clickreel: -a needs seconds per frame, 0.01 to 256, not 2x\n"},
        {show + " " + show, "clickreel: only one movie at a time (" + show + ")\n"},
        {"-o " + dir / "x.swf", "clickreel: no movie given\n"},
    };
    for (const auto& c : kBad) {
        SCOPED_TRACE(c.args);
        std::string out = dir / "out.swf";
        RunResult r = Shell(kClick + " " + c.args + " -o " + out, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.args == dir / "garbled.swf") {
            EXPECT_TRUE(testutil::IsDamagedMovieMessage(r.err, c.message)) << r.err;
        }
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    RunResult same = Shell(kClick + " " + show + " -o " + show, dir);
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err, "Output file " + show + " is one of the input files.\n");
    EXPECT_EQ(testutil::ReadFile(show), bytes);

    RunResult version = Shell(kClick + " -V", dir);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "clickreel - part of mottlekit 0.6.3\n");
}

}  // namespace
