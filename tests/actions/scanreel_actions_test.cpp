// scanreel -a: the action listing of DOACTION tags and button conditions of
// a movie the library writes, damaged action data included.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include <tagwright/modules/action.h>
#include <tagwright/modules/button.h>
#include <tagwright/movie.h>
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

}  // namespace
