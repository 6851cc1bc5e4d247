// countloop OUT.swf: writes a movie whose first frame runs a counting loop
// built from action records, for clickreel_test.js to play in Ruffle.
//
// Frame 1:  i = 0; s = 0;
//   top:    if (!(i < 7)) goto end;        (If, forward)
//           s = s + i; i = i + 1;
//           goto top;                      (Jump, backward)
//   end:    FSCommand "done " + i + " " + s;
//           gotoAndStop(i - 4);            (frame 3)
// Frames 2 to 4 each send FSCommand "frame n" and stop, so the page sees
// "done 7 21" and then "frame 3" only when both jumps land where they
// should and the loop runs exactly seven times.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <tagwright/modules/action.h>
#include <tagwright/movie.h>
#include <tagwright/movie_write.h>
#include <tagwright/tag.h>

namespace {

constexpr int kCount = 7;
constexpr int kFrames = 4;

Action* SetNumber(Action* a, const char* name, int value) {
    a = action_PushString(a, name);
    a = action_PushInt(a, value);
    return action_SetVariable(a);
}

Action* Get(Action* a, const char* name) {
    return action_GetVariable(action_PushString(a, name));
}

Action* LoopActions() {
    Action* first = SetNumber(nullptr, "i", 0);
    Action* a = SetNumber(first, "s", 0);
    Action* top = a = Get(a, "i");
    top = top->prev;  // the Push of "i" starts the test
    a = action_PushInt(a, kCount);
    a = action_Less2(a);
    a = action_Not(a);
    Action* leave = a = action_If(a, 0);
    a = action_PushString(a, "s");
    a = Get(a, "s");
    a = Get(a, "i");
    a = action_Add2(a);
    a = action_SetVariable(a);
    a = action_PushString(a, "i");
    a = Get(a, "i");
    a = action_Increment(a);
    a = action_SetVariable(a);
    Action* back = a = action_Jump(a, 0);
    Action* end = a = action_PushString(a, "FSCommand:done ");
    a = Get(a, "i");
    a = action_Add2(a);
    a = action_PushString(a, " ");
    a = action_Add2(a);
    a = Get(a, "s");
    a = action_Add2(a);
    a = action_PushString(a, "");
    a = action_GetUrl2(a, 0);
    a = Get(a, "i");
    a = action_PushInt(a, kCount - 3);
    a = action_Subtract(a);
    a = action_GotoFrame2(a, 0);
    a = action_End(a);
    action_fixjump(leave, end);
    action_fixjump(back, top);
    return a;
}

Action* AnnounceAndStop(int frame) {
    std::string url = "FSCommand:frame " + std::to_string(frame);
    Action* a = action_GetUrl(nullptr, url.c_str(), "");
    return action_End(action_Stop(a));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: countloop OUT.swf\n");
        return 2;
    }
    Movie movie{};
    movie.fileVersion = 6;  // Less2, Add2 and Increment came with version 5
    movie.movieSize = Rect{0, 0, 100 * 20, 100 * 20};
    movie.frameRate = 12 << 8;
    Tag* t = movie.firstTag = swf_AddTag(nullptr, ST_SETBACKGROUNDCOLOR);
    SetU8(t, 0x20);
    SetU8(t, 0x40);
    SetU8(t, 0x60);
    for (int frame = 1; frame <= kFrames; frame++) {
        t = swf_AddTag(t, ST_DOACTION);
        Action* actions = frame == 1 ? LoopActions() : AnnounceAndStop(frame);
        swf_ActionWriteTag(t, actions);
        swf_ActionFree(actions);
        t = swf_AddTag(t, ST_SHOWFRAME);
    }
    swf_AddTag(t, ST_END);
    int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0 && swf_WriteMovie(fd, &movie) > 0;
    if (fd >= 0) close(fd);
    swf_FreeTags(&movie);
    if (!ok) {
        fprintf(stderr, "countloop: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
