// clickreel --script and --script-level on a three-frame pixelreel show: the
// compiled actions in their frames as an independent parser reads them, the
// version raised to the level, scanreel's listing of them, and the refusals
// (each naming the script, and the line for a compile error).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "swffile.h"
#include "testutil.h"

namespace {

using testutil::RunResult;
using testutil::ScratchDir;

const std::string kClick = CLICKREEL_BIN;

RunResult Shell(const std::string& command, const ScratchDir& dir) { return testutil::Run(command, dir); }

// One picture for each frame, so the show has three frames; the refusal of frame 4 below relies on
// that number.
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

// The temporary stream closes at the end of its statement, so the text is on disk before clickreel
// is started on the returned path.
std::string Script(const ScratchDir& dir, const std::string& name, const std::string& text) {
    std::string file = dir / name;
    std::ofstream(file) << text;
    return file;
}

// The header line and the frames' action lines of the summary.
std::string FramesOf(const std::string& movie, const ScratchDir& dir) {
    // A pipeline ends with the status of its last command, here grep, which gives 1 when no line
    // matches. A summary without these lines therefore fails the check, while a failure of the
    // Python program shows only through its output.
    RunResult r = Shell("/usr/bin/python3 " + std::string(SUMMARISE_PY) + " " + movie + " | grep -E '^(header|frame)'", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(ClickreelScript, CompiledActionsFollowTheStopOfTheirFrame) {
    ScratchDir dir;
    std::string show = MakeShow(dir);
    std::string out = dir / "out.swf";
    // Scripts count frames from 1 but the action counts from 0, so gotoAndStop(3) is expected
    // below as ActionGotoFrame 2.
    std::string a = Script(dir, "a.as", "x = 1;\ngotoAndStop(3);\n");
    std::string b = Script(dir, "b.as", "trace(x)");
    // Frame 3 gets two scripts, b before a, with the one for frame 1 between them. The expected
    // list has trace first and the assignment second: scripts of one frame keep their command line
    // order, whichever spelling of the option brings them.
    RunResult r = Shell(kClick + " -S 4 --script 3:" + b + " -s 1:" + a + " -s 3:" + a + " " + show + " -o " + out, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The end of each frame's line is the same in all three, so it is written once.
    const std::string stage = " buttons [12, 13]\n";
    // At level 4 the number 1 is pushed as the string '1'. The leading ActionStop in each frame is
    // the show's own, and frame 2, which gets no script, keeps just that.
    EXPECT_EQ(FramesOf(out, dir),
              "header FWS version=4 rate=256 frames=3\n"
              "frame 1 actions [ActionStop, Push 'x', Push '1', ActionSetVariable, ActionGotoFrame 2]" + stage +
              "frame 2 actions [ActionStop]" + stage +
              "frame 3 actions [ActionStop, Push 'x', ActionGetVariable, ActionTrace, Push 'x', Push '1', "
              "ActionSetVariable, ActionGotoFrame 2]" + stage);

    // Level 5, the default, raises the movie to version 5; scanreel lists
    // the typed push.
    ASSERT_EQ(Shell(kClick + " --script 2:" + Script(dir, "c.as", "var y = 2;") + " " + show + " -o " + out, dir).status, 0);
    // The header line is 39 characters long with its newline; the frame lines after it are left
    // out of this comparison.
    EXPECT_EQ(FramesOf(out, dir).substr(0, 39), "header FWS version=5 rate=256 frames=3\n");
    RunResult listing = Shell(std::string(SCANREEL_BIN) + " -a " + out, dir);
    ASSERT_EQ(listing.status, 0) << listing.err;
    // The show's own stop is a separate tag with its own End. Its position is kept, because the
    // script's tag has to come after it in the same frame.
    size_t stop = listing.out.find("DOACTION, frame 2:\n (    0 bytes) action: Stop\n (    0 bytes) action: End\n");
    EXPECT_NE(stop, std::string::npos) << listing.out;
    // Searching from stop + 1 checks the order as well as the content. The push sizes count the
    // type byte: 1 + "y" + its zero = 3 and 1 + a 4-byte int = 5.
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

// --button-script's handlers become conditions of their button after its
// own (released or its arrow key), as an independent parser reads them.
TEST(ClickreelScript, ButtonScriptsAddConditions) {
    ScratchDir dir;
    std::string show = MakeShow(dir);
    std::string handlers = Script(dir, "next.as", "on (release, keyPress \"n\") { gotoAndStop(3); }\n");
    std::string out = dir / "out.swf";
    RunResult r = Shell(kClick + " -S 4 -B next:" + handlers + " " + show + " -o " + out, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    RunResult summary = Shell("/usr/bin/python3 " + std::string(SUMMARISE_PY) + " " + out + " | grep key=", dir);
    EXPECT_EQ(summary.out,
              "button 12 key=1 release=1: ActionPrevFrame\n"
              "button 13 key=2 release=1: ActionNextFrame\n"
              "button 13 key=110 release=1: ActionGotoFrame 2\n");
    std::string broken = Script(dir, "broken.as", "on (press) { x = ; }");
    r = Shell(kClick + " -B back:" + broken + " " + show + " -o " + out, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "clickreel: " + broken + ": line 1: an expression expected, not ';'\n");
    r = Shell(kClick + " -B up:" + broken + " " + show + " -o " + out, dir);
    EXPECT_EQ(r.err, "clickreel: -B needs back:FILE or next:FILE, not up:" + broken + "\n");
}

// The PLACEOBJECT2 bodies of a movie's main timeline, in order.
std::vector<std::vector<uint8_t>> Placements(const std::string& movie) {
    swftest::SwfFile f;
    swftest::Load(movie, f);
    EXPECT_TRUE(f.ok) << movie;
    std::vector<std::vector<uint8_t>> bodies;
    for (Tag* t : f.tags) {
        if (t->id == ST_PLACEOBJECT2) bodies.emplace_back(t->data, t->data + t->length);
    }
    return bodies;
}

// --clip-script's onClipEvent handlers become clip action records of every
// placement of the sprite by that name or at that depth, after the records
// a placement has (a second script on the same sprite), their event flags
// 16 bits wide below version 6 and 32 from it (widened when a later run
// raises the version); the version is raised to 5 at least. An independent parser reads the placements and every tag after
// them; scanreel lists the records.
TEST(ClickreelScript, ClipScriptsBecomeClipActionsOfPlacedSprites) {
    ScratchDir dir;
    std::string show = dir / "sprites.swf";
    ASSERT_EQ(Shell(std::string(SPRITESHOW_BIN) + " " + show, dir).status, 0);
    std::string load = Script(dir, "load.as", "onClipEvent (load) { stop(); }\n");
    std::string more = Script(dir, "more.as", "onClipEvent (enterFrame, unload) {\n  play();\n}\n");
    std::string out = dir / "out.swf";
    const std::vector<uint8_t> dot = {0xA2, 0x01, 0x00, 0x01, 0x00, 'd', 'o', 't', 0x00};  // flags 0x80 added
    const std::vector<uint8_t> atTwo = {0x82, 0x02, 0x00, 0x01, 0x00};
    const struct {
        const char* level;
        int version;
        std::vector<uint8_t> dotActions, twoActions;
    } kCases[] = {
        {"4", 5,
         {0, 0, 0x07, 0x00,                         // reserved, all events
          0x01, 0x00, 2, 0, 0, 0, 0x07, 0x00,       // load: Stop, End
          0x06, 0x00, 2, 0, 0, 0, 0x06, 0x00,       // enterFrame, unload: Play, End
          0x00, 0x00},
         {0, 0, 0x06, 0x00, 0x06, 0x00, 2, 0, 0, 0, 0x06, 0x00, 0x00, 0x00}},
        {"6", 6,
         {0, 0, 0x07, 0, 0, 0,
          0x01, 0, 0, 0, 2, 0, 0, 0, 0x07, 0x00,
          0x06, 0, 0, 0, 2, 0, 0, 0, 0x06, 0x00,
          0, 0, 0, 0},
         {0, 0, 0x06, 0, 0, 0, 0x06, 0, 0, 0, 2, 0, 0, 0, 0x06, 0x00, 0, 0, 0, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.level);
        RunResult r = Shell(kClick + " -S " + c.level + " -C dot:" + load + " --clip-script dot:" + more +
                                " -C 2:" + more + " " + show + " -o " + out, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<std::vector<uint8_t>> placed = Placements(out);
        ASSERT_EQ(placed.size(), 5u);  // dot, the square, the two buttons, depth 2
        std::vector<uint8_t> wantDot = dot, wantTwo = atTwo;
        wantDot.insert(wantDot.end(), c.dotActions.begin(), c.dotActions.end());
        wantTwo.insert(wantTwo.end(), c.twoActions.begin(), c.twoActions.end());
        EXPECT_EQ(placed[0], wantDot);
        EXPECT_EQ(placed[1], (std::vector<uint8_t>{0x02, 0x03, 0x00, 0x02, 0x00}));  // a shape: left alone
        EXPECT_EQ(placed[4], wantTwo);
        RunResult parsed = Shell(
            "/usr/bin/python3 -c \"import sys\nfrom yaswfp import swfparser\ns = swfparser.parsefile(sys.argv[1])\n"
            "print(s.header.Version, len(s.tags), s.tags[-1].name)\n"
            "for t in s.tags:\n"
            "  if t.name == 'PlaceObject2': print(t.Depth, t.PlaceFlagHasClipActions)\n\" " + out, dir);
        ASSERT_EQ(parsed.status, 0) << parsed.err;
        EXPECT_EQ(parsed.out, std::to_string(c.version) + " 21 ShowFrame\n1 1\n3 0\n4 0\n5 0\n2 1\n");
    }
    // A movie of version 5 raised to 6 by a later run has the clip actions
    // it holds widened, as the later version reads them.
    std::string five = dir / "five.swf";
    ASSERT_EQ(Shell(kClick + " -S 5 -C dot:" + load + " " + show + " -o " + five, dir).status, 0);
    std::string six = dir / "six.swf";
    RunResult raised = Shell(kClick + " -S 6 -C dot:" + more + " " + five + " -o " + six, dir);
    ASSERT_EQ(raised.status, 0) << raised.err;
    std::vector<uint8_t> widened = dot;
    widened.insert(widened.end(), kCases[1].dotActions.begin(), kCases[1].dotActions.end());
    EXPECT_EQ(Placements(six)[0], widened);
    RunResult listing = Shell(std::string(SCANREEL_BIN) + " -a " + out + " | grep -A2 PLACEOBJECT2", dir);
    EXPECT_EQ(listing.out,
              "#5 PLACEOBJECT2 depth 1, clip events 0x00000001:\n"
              " (    0 bytes) action: Stop\n (    0 bytes) action: End\n"
              "#5 PLACEOBJECT2 depth 1, clip events 0x00000006:\n"
              " (    0 bytes) action: Play\n (    0 bytes) action: End\n"
              "--\n"
              "#18 PLACEOBJECT2 depth 2, clip events 0x00000006:\n"
              " (    0 bytes) action: Play\n (    0 bytes) action: End\n");

    std::string press = Script(dir, "press.as", "\non (press) { stop(); }");
    std::string none = Script(dir, "none.as", "// nothing\n");
    std::string construct = Script(dir, "construct.as", "onClipEvent (construct) { stop(); }");
    const struct {
        std::string args;
        std::string message;
    } kBad[] = {
        {"-C 3:" + load, "clickreel: " + load + ": no sprite is placed at depth 3\n"},
        {"-C ghost:" + load, "clickreel: " + load + ": no sprite is placed as ghost\n"},
        {"-C dot:" + press, "clickreel: " + press + ": line 2: a placed sprite's script holds onClipEvent (...) handlers, not on (...)\n"},
        {"-C dot:" + none, "clickreel: " + none + " holds no onClipEvent (...) handlers\n"},
        {"-C dot:" + construct, "clickreel: " + construct + ": onClipEvent (construct) needs a movie of version 6 or later (-S 6)\n"},
        {"-C dot:" + dir / "missing.as", "clickreel: cannot read the script " + dir / "missing.as" + "\n"},
        {"-C 0:" + load, "clickreel: -C needs a depth of 1 to 65535, not 0:" + load + "\n"},
        {"-C 65536:" + load, "clickreel: -C needs a depth of 1 to 65535, not 65536:" + load + "\n"},
        {"-C dot", "clickreel: -C needs NAME:FILE or DEPTH:FILE, not dot\n"},
        {"-C :" + load, "clickreel: -C needs NAME:FILE or DEPTH:FILE, not :" + load + "\n"},
    };
    for (const auto& c : kBad) {
        SCOPED_TRACE(c.args);
        std::string refused = dir / "refused.swf";
        RunResult r = Shell(kClick + " " + c.args + " " + show + " -o " + refused, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_FALSE(std::filesystem::exists(refused));
    }
    // "dot" flagged as having clip actions that are not there.
    std::vector<uint8_t> bytes = testutil::ReadFile(show);
    const std::vector<uint8_t> dotAsPlaced = {0x22, 0x01, 0x00, 0x01, 0x00, 'd', 'o', 't', 0x00};
    auto at = std::search(bytes.begin(), bytes.end(), dotAsPlaced.begin(), dotAsPlaced.end());
    ASSERT_NE(at, bytes.end());
    *at = 0xA2;
    std::string damaged = dir / "damaged.swf";
    testutil::WriteFile(damaged, bytes);
    RunResult r = Shell(kClick + " -C dot:" + load + " " + damaged + " -o " + out, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "clickreel: " + damaged + ": the placement of the sprite at depth 1 is damaged\n");
}

std::string Write(const ScratchDir& dir, const std::string& name, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(std::string(dir / name)).parent_path());
    return Script(dir, name, text);
}

// Classes found in the script's folder first, then in the -I folders, each
// once in a sprite of its own exported as __Packages.<name> whose
// DOINITACTION defines it, a class after the one it extends, all before the
// first frame's actions; #include reads from the including file's folder.
TEST(ClickreelScript, ClassesGoIntoExportedSpritesInDependencyOrder) {
    ScratchDir dir;
    std::string show = MakeShow(dir);
    Write(dir, "cp/shapes/Shape.as", "class shapes.Shape { var n; function Shape() { n = 1; } }");
    Write(dir, "cp/shapes/Square.as", "class shapes.Square extends shapes.Shape { }");  // not this one
    Write(dir, "main/shapes/Square.as", "import shapes.Shape;\nclass shapes.Square extends Shape { }");
    Write(dir, "main/lib/make.as", "#include \"more.as\"\nvar b = new shapes.Shape();");
    Write(dir, "main/lib/more.as", "var c = 3;");
    // A frame script named as a variable is no class, even where its text
    // ends a word in "class" before the name.
    Write(dir, "main/other.as", "other = 2;  // a subclass other scripts extend");
    std::string main = Write(dir, "main/main.as", "#include \"lib/make.as\"\nvar a = new shapes.Square();\ntrace(other);");
    std::string out = dir / "out.swf";
    RunResult r = Shell(kClick + " -S 7 -I " + dir / "cp" + " -s 1:" + main + " " + show + " -o " + out, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string tags =
        "/usr/bin/python3 -c \"import sys\nfrom yaswfp import swfparser\n"
        "for t in swfparser.parsefile(sys.argv[1]).tags:\n"
        "  p = getattr(t, 'raw_payload', b'')\n"
        "  if t.name == 'DefineSprite': print('sprite', t.CharacterID)\n"
        "  if t.name == 'ExportAssets': print('export', p[2] | p[3] << 8, p[4:-1].decode())\n"
        "  if t.name == 'DoInitAction': print('init', p[0] | p[1] << 8)\n"
        "  if t.name in ('DoAction', 'ShowFrame'): print(t.name); break\n\" ";
    RunResult listed = Shell(tags + out, dir);
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out,
              "sprite 14\nexport 14 __Packages.shapes.Shape\ninit 14\n"
              "sprite 15\nexport 15 __Packages.shapes.Square\ninit 15\nDoAction\n");
    // The Square of the script's folder, which imports Shape, is the one
    // compiled: its constructor calls the Shape constructor through super.
    RunResult listing = Shell(std::string(SCANREEL_BIN) + " -a " + out, dir);
    EXPECT_NE(listing.out.find("String:\"Square\""), std::string::npos) << listing.out;
}

TEST(ClickreelScript, RefusesBadClassesAndIncludes) {
    ScratchDir dir;
    std::string show = MakeShow(dir);
    Write(dir, "a/Broken.as", "class Broken {\n  function f( { }\n}");
    Write(dir, "a/Loop.as", "class Loop extends Loop { }");
    Write(dir, "a/Two.as", "class Two { }\nclass Three { }");
    const struct {
        std::string script;
        std::string message;
    } kBad[] = {
        {"new Broken();", dir / "a/Broken.as" + ": line 2: a parameter name expected, not '{'"},
        {"new Loop();", dir / "a/Loop.as" + ": line 1: Loop extends or implements itself through Loop"},
        {"new Two();", dir / "a/Two.as" + ": line 2: a class file holds one class or interface and the imports it uses"},
        {"x = 1;\n#include \"none.as\"", "line 2: cannot read the included file none.as"},
        // A folder opens as a file would but does not read: no empty file.
        {"x = 1;\n#include \"sub\"", "line 2: cannot read the included file sub"},
        {"#include \"inc.as\"", "line 1: inc.as: line 1: an expression expected, not ';'"},
        {"class A { }", "line 1: a class is defined in a file of its own (a/b/C.as for a.b.C), found by its name"},
    };
    Write(dir, "a/inc.as", "x = ;");
    std::filesystem::create_directories(dir / "a/sub");
    for (const auto& c : kBad) {
        SCOPED_TRACE(c.script);
        std::string script = Write(dir, "a/s.as", c.script);
        std::string out = dir / "out.swf";
        RunResult r = Shell(kClick + " -S 7 -s 1:" + script + " " + show + " -o " + out, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "clickreel: " + script + ": " + c.message + "\n");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
