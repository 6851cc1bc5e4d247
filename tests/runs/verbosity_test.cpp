// One verbosity across the programs that make or read movies: -v <level>
// and -q/--quiet at the converters' levels, 0 silencing each program's notes
// and warnings, and the messages of a failing run printed at every level.
#include <gtest/gtest.h>

#include <string>

#include "testutil.h"

namespace {

using testutil::RunResult;
using testutil::ScratchDir;

RunResult Shell(const ScratchDir& dir, const std::string& command) {
    return testutil::Run("cd " + dir.path().string() + " && " + command, dir);
}

TEST(Verbosity, SameLevelsInScanreelStillreelClickreelLetterreel) {
    ASSERT_TRUE(testutil::HaveTool("convert"));
    ScratchDir dir;
    ASSERT_EQ(Shell(dir, "convert -size 32x16 xc:red a.png && convert -size 16x32 xc:blue b.png").status, 0);
    for (const char* m : {"a", "b"})
        ASSERT_EQ(Shell(dir, std::string(PIXELREEL_BIN) + " -o " + m + ".swf " + m + ".png").status, 0);
    // stillreel's note: a 32 x 16 video stream (0xF00D) of a codec no build
    // decodes (9), placed and shown.
    testutil::WriteFile(dir / "video.swf",
                        {'F', 'W', 'S', 6, 42, 0, 0, 0, 0x58, 0x00, 0x50, 0x00, 0x00, 0xA0, 0x00, 0x00, 0x0C, 0x01,
                         0x00, 0x0A, 0x0F, 0x0D, 0xF0, 0x01, 0x00, 0x20, 0x00, 0x10, 0x00, 0x00, 0x09, 0x85, 0x06, 0x02,
                         0x01, 0x00, 0x0D, 0xF0, 0x40, 0x00, 0x00, 0x00});
    struct Case {
        std::string command;  // the level options go after it
        std::string note;     // what level 1 and above print, level 0 not
    } cases[] = {
        {std::string(SCANREEL_BIN) + " a.swf -J b.swf -o j.swf", "scanreel: b.swf has a stage of 16x32"},
        {std::string(STILLREEL_BIN) + " video.swf -o v.png", "stillreel: video.swf: video 61453 is not decoded"},
        {std::string(LETTERREEL_BIN) + " -F /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -o t.swf 'Tokyo 東京'",
         "letterreel: no glyph for U+6771"},
        {std::string(CLICKREEL_BIN) + " a.swf -o i.swf", ""},
    };
    for (const Case& c : cases) {
        for (const char* level : {"", "-v 1", "-v 2", "--verbose=3", "-v 0", "-q", "--quiet"}) {
            SCOPED_TRACE(c.command + " " + level);
            RunResult r = Shell(dir, c.command + " " + level);
            EXPECT_EQ(r.status, 0) << r.err;
            const bool quiet = std::string(level).find('q') != std::string::npos || std::string(level) == "-v 0";
            if (quiet || c.note.empty()) EXPECT_EQ(r.err, "");
            else EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        }
    }
    // A failing run says why at level 0 too.
    for (const char* program : {SCANREEL_BIN, STILLREEL_BIN, CLICKREEL_BIN}) {
        RunResult r = Shell(dir, std::string(program) + " -q missing.swf -o x.out");
        EXPECT_EQ(r.status, 1) << program;
        EXPECT_NE(r.err.find("missing.swf"), std::string::npos) << program << ": " << r.err;
    }
}

}  // namespace
