// scanreel -a: the action listing of DOACTION and DOINITACTION tags, button
// conditions and clip actions of a movie the library writes, damaged action
// data included.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include <tagwright/modules/action.h>
#include <tagwright/modules/button.h>
#include <tagwright/modules/placement.h>
#include <tagwright/movie.h>
#include <tagwright/movie_read.h>
#include <tagwright/movie_write.h>
#include "movie_file.h"
#include "testutil.h"

namespace {

// Writes the list ending in last into the tag and frees it, so the caller must not use the list
// afterwards.
void WriteActions(Tag* t, Action* last) {
    swf_ActionWriteTag(t, last);
    swf_ActionFree(last);
}

// Builds the tags in memory, writes them as a movie and runs scanreel on the file. Standard output
// is compared whole, standard error only for one phrase.
TEST(ScanreelActions, ListsDoActionTagsAndButtonConditions) {
    testutil::ScratchDir dir;
    Tag* t = swf_AddTag(nullptr, ST_DOACTION);
    // swf_AddTag returns the new tag, so the head is kept apart for WriteActionMovie.
    Tag* first = t;
    WriteActions(t, action_End(action_GotoFrame(nullptr, 10)));
    t = swf_AddTag(t, ST_SHOWFRAME);
    t = swf_AddTag(t, ST_DEFINEBUTTON2);
    // The button's id, which the listing shows after DEFINEBUTTON2.
    SetU16(t, 4);
    swf_WriteButtonHeader(t, 0);
    swf_WriteButtonRecord(t, 0x0F, 3, 1, nullptr, nullptr);
    // A zero byte ends the button records; the conditions come after it.
    SetU8(t, 0);
    swf_BeginButtonCondition(t, 0x0008);
    WriteActions(t, action_End(action_NextFrame(nullptr)));
    swf_BeginButtonCondition(t, 0x0080);
    WriteActions(t, action_End(action_PushString(nullptr, "x")));
    // Comes after both conditions and their actions are in the tag; the 2 matches their number.
    swf_PatchButtonOffsets(t, 2);
    t = swf_AddTag(t, ST_DOACTION);  // a text without its zero, and no End
    // The length of 2 agrees with the data, so the record itself can be read and only the text in
    // it is damaged.
    const uint8_t damaged[] = {0x83, 2, 0, 'a', 'b'};
    SetBlock(t, damaged, sizeof damaged);
    t = swf_AddTag(t, ST_SHOWFRAME);
    swf_AddTag(t, ST_END);
    std::string path = dir / "actions.swf";
    // The tags are freed by this call whether or not it succeeds, so neither first nor t may be
    // used below.
    ASSERT_TRUE(WriteActionMovie(path, first));

    testutil::RunResult r = testutil::Run(std::string(SCANREEL_BIN) + " -a " + path, dir);
    // Damaged actions do not make the run fail: they are listed as far as they read.
    EXPECT_EQ(r.status, 0);
    // Numbers as in the tag listing: the writer's generator tag is #0.
    EXPECT_EQ(r.out,
              "#1 DOACTION, frame 1:\n"
              " (    2 bytes) action: GotoFrame 10\n"
              " (    0 bytes) action: End\n"
              "#3 DEFINEBUTTON2 4, condition 0x0008:\n"
              " (    0 bytes) action: NextFrame\n"
              " (    0 bytes) action: End\n"
              "#3 DEFINEBUTTON2 4, condition 0x0080:\n"
              " (    3 bytes) action: Push String:\"x\"\n"
              " (    0 bytes) action: End\n"
              "#4 DOACTION, frame 2:\n"
              " (    2 bytes) action: GetUrl [stopped at byte 0: text without its terminating zero]"
              " (remainder of 2 bytes:\"ab\")\n");
    // The missing End is reported on standard error, apart from the unterminated text, which
    // appears in the listing itself.
    EXPECT_NE(r.err.find("ends before an End action"), std::string::npos) << r.err;
}

// A sprite's SHOWFRAMEs are its own frames: the main timeline's frames are
// counted without them, and a DOACTION inside the sprite names the sprite
// and its frame. DOINITACTION names its sprite; clip actions name the
// placement's depth, their records cut short said so.
TEST(ScanreelActions, FramesOfTheMainTimelineAndSprites) {
    testutil::ScratchDir dir;
    Tag* sprite = swf_AddTag(nullptr, ST_DEFINESPRITE);
    Tag* first = sprite;
    SetU16(sprite, 5);
    SetU16(sprite, 2);
    Tag* t = sprite;
    for (int frame = 1; frame <= 2; frame++) {
        WriteActions(t = swf_AddTag(t, ST_DOACTION), action_End(action_GotoFrame(nullptr, uint16_t(frame))));
        t = swf_AddTag(t, ST_SHOWFRAME);
    }
    t = swf_AddTag(t, ST_END);
    swf_FoldSprite(sprite);  // takes the content into the sprite's data
    t = swf_AddTag(sprite, ST_DOINITACTION);
    SetU16(t, 5);
    WriteActions(t, action_End(action_Play(nullptr)));
    WriteActions(t = swf_AddTag(t, ST_DOACTION), action_End(action_Stop(nullptr)));
    t = swf_AddTag(t, ST_SHOWFRAME);
    // Clip actions of version 6: one record of enterFrame, one of keyPress
    // with its key code, then one whose size runs past the tag.
    swf_PlaceCharacter(t = swf_AddTag(t, ST_PLACEOBJECT2), 5, 7, nullptr, nullptr, "s");
    t->data[0] |= 0x80;
    const uint8_t clip[] = {0, 0, 0x02, 0, 0x02, 0,
                            0x02, 0, 0, 0, 1, 0, 0, 0, 0x00,
                            0, 0, 0x02, 0, 3, 0, 0, 0, 'a', 0x06, 0x00,
                            0x01, 0, 0, 0, 9, 0, 0, 0, 0x00};
    SetBlock(t, clip, sizeof clip);
    WriteActions(t = swf_AddTag(t, ST_DOACTION), action_End(action_NextFrame(nullptr)));
    t = swf_AddTag(t, ST_SHOWFRAME);
    swf_AddTag(t, ST_END);
    std::string path = dir / "sprites.swf";
    ASSERT_TRUE(WriteActionMovie(path, first));

    testutil::RunResult r = testutil::Run(std::string(SCANREEL_BIN) + " -a " + path, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "#2 DOACTION, sprite 5 frame 1:\n"
              " (    2 bytes) action: GotoFrame 1\n"
              " (    0 bytes) action: End\n"
              "#4 DOACTION, sprite 5 frame 2:\n"
              " (    2 bytes) action: GotoFrame 2\n"
              " (    0 bytes) action: End\n"
              "#7 DOINITACTION, sprite 5:\n"
              " (    0 bytes) action: Play\n"
              " (    0 bytes) action: End\n"
              "#8 DOACTION, frame 1:\n"
              " (    0 bytes) action: Stop\n"
              " (    0 bytes) action: End\n"
              "#10 PLACEOBJECT2 depth 7, clip events 0x00000002:\n"
              " (    0 bytes) action: End\n"
              "#10 PLACEOBJECT2 depth 7, clip events 0x00020000:\n"
              " (    0 bytes) action: Play\n"
              " (    0 bytes) action: End\n"
              "#10 PLACEOBJECT2: clip actions past its end\n"
              "#11 DOACTION, frame 2:\n"
              " (    0 bytes) action: NextFrame\n"
              " (    0 bytes) action: End\n");
}

}  // namespace
