/*
 * Exercises the action list library on small lists built action by action: a constructor takes the
 * list's last action and returns the new one, which most tests store in a List that frees the
 * chain at scope end. One table of constructors with their expected bytes drives both the building
 * and the check after a write and read back through a DOACTION tag. Other tests cover jump
 * distances, text rewriting and damaged input, with messages read from captured standard error.
 * The last one has a Python script list the actions of a written movie.
 */
#include <tagwright/modules/action.h>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/modules/sound.h>
#include <tagwright/movie.h>
#include <tagwright/movie_write.h>
#include "tagholder.h"
#include "movie_file.h"
#include "testutil.h"

namespace {

using testutil::OwnedTag;
using Bytes = std::vector<uint8_t>;

// A list that frees itself.
struct List {
    Action* last = nullptr;
    ~List() {
        if (last) swf_ActionFree(last);
    }
    Action* first() const { return last ? last->first : nullptr; }
};

// An action without parameters can have a null data pointer, so the length is checked before any
// pointer arithmetic.
Bytes DataOf(const Action* a) { return a->len ? Bytes(a->data, a->data + a->len) : Bytes(); }

// Serialises the whole list into a fresh tag and returns its bytes. It is called with the last
// action and, after reading back, with the first, and the same bytes are expected either way. The
// cast is there because the writer takes a non-const pointer.
Bytes Written(const Action* a) {
    OwnedTag t(ST_DOACTION);
    swf_ActionWriteTag(&t, const_cast<Action*>(a));
    return t.bytes();
}

// Every constructor once, each with the code and data block it must make.
struct Case {
    const char* what;
    std::function<Action*(Action*)> make;
    uint8_t op;
    Bytes data;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = [] {
        std::vector<Case> v;
        struct Simple {
            const char* name;
            Action* (*make)(Action*);
            uint8_t op;
        };
        // These take no parameters and so have no data block. Codes below 0x80 are written as a
        // single byte; Call, at 0x9E, is written with a 16-bit length of 0 after it.
        const Simple simple[] = {
            {"NextFrame", action_NextFrame, 0x04}, {"PreviousFrame", action_PreviousFrame, 0x05},
            {"Play", action_Play, 0x06}, {"Stop", action_Stop, 0x07}, {"ToggleQuality", action_ToggleQuality, 0x08},
            {"StopSounds", action_StopSounds, 0x09}, {"Add", action_Add, 0x0A}, {"Subtract", action_Subtract, 0x0B},
            {"Multiply", action_Multiply, 0x0C}, {"Divide", action_Divide, 0x0D}, {"Equals", action_Equals, 0x0E},
            {"Less", action_Less, 0x0F}, {"And", action_And, 0x10}, {"Or", action_Or, 0x11},
            {"Not", action_Not, 0x12}, {"StringEquals", action_StringEquals, 0x13},
            {"StringLength", action_StringLength, 0x14}, {"StringExtract", action_StringExtract, 0x15},
            {"Pop", action_Pop, 0x17}, {"ToInteger", action_ToInteger, 0x18},
            {"GetVariable", action_GetVariable, 0x1C}, {"SetVariable", action_SetVariable, 0x1D},
            {"SetTarget2", action_SetTarget2, 0x20}, {"StringAdd", action_StringAdd, 0x21},
            {"GetProperty", action_GetProperty, 0x22}, {"SetProperty", action_SetProperty, 0x23},
            {"CloneSprite", action_CloneSprite, 0x24}, {"RemoveSprite", action_RemoveSprite, 0x25},
            {"Trace", action_Trace, 0x26}, {"StartDrag", action_StartDrag, 0x27}, {"EndDrag", action_EndDrag, 0x28},
            {"StringLess", action_StringLess, 0x29}, {"RandomNumber", action_RandomNumber, 0x30},
            {"MBStringLength", action_MBStringLength, 0x31}, {"CharToAscii", action_CharToAscii, 0x32},
            {"AsciiToChar", action_AsciiToChar, 0x33}, {"GetTime", action_GetTime, 0x34},
            {"MBStringExtract", action_MBStringExtract, 0x35}, {"MBCharToAscii", action_MBCharToAscii, 0x36},
            {"MBAsciiToChar", action_MBAsciiToChar, 0x37}, {"Delete", action_Delete, 0x3A},
            {"Delete2", action_Delete2, 0x3B}, {"DefineLocal", action_DefineLocal, 0x3C},
            {"CallFunction", action_CallFunction, 0x3D}, {"Return", action_Return, 0x3E},
            {"Modulo", action_Modulo, 0x3F}, {"NewObject", action_NewObject, 0x40},
            {"DefineLocal2", action_DefineLocal2, 0x41}, {"InitArray", action_InitArray, 0x42},
            {"Makehash", action_Makehash, 0x43}, {"TypeOf", action_TypeOf, 0x44},
            {"TargetPath", action_TargetPath, 0x45}, {"Enumerate", action_Enumerate, 0x46},
            {"Add2", action_Add2, 0x47}, {"Less2", action_Less2, 0x48}, {"Equals2", action_Equals2, 0x49},
            {"ToNumber", action_ToNumber, 0x4A}, {"ToString", action_ToString, 0x4B},
            {"PushDuplicate", action_PushDuplicate, 0x4C}, {"StackSwap", action_StackSwap, 0x4D},
            {"GetMember", action_GetMember, 0x4E}, {"SetMember", action_SetMember, 0x4F},
            {"Increment", action_Increment, 0x50}, {"Decrement", action_Decrement, 0x51},
            {"CallMethod", action_CallMethod, 0x52}, {"NewMethod", action_NewMethod, 0x53},
            {"BitAnd", action_BitAnd, 0x60}, {"BitOr", action_BitOr, 0x61}, {"BitXor", action_BitXor, 0x62},
            {"BitLShift", action_BitLShift, 0x63}, {"BitRShift", action_BitRShift, 0x64},
            {"BitURShift", action_BitURShift, 0x65}, {"Call", action_Call, 0x9E},
        };
        for (const Simple& s : simple) v.push_back({s.name, s.make, s.op, {}});
        // Numbers of two bytes are stored low byte first, so frame 0x1234 becomes 34 12.
        v.push_back({"GotoFrame", [](Action* p) { return action_GotoFrame(p, 0x1234); }, 0x81, {0x34, 0x12}});
        // 0xFFFA is -6 as a signed 16-bit offset, the distance back over the five-byte Jump and
        // one single-byte action.
        v.push_back({"Jump", [](Action* p) { return action_Jump(p, 0xFFFA); }, 0x99, {0xFA, 0xFF}});
        v.push_back({"If", [](Action* p) { return action_If(p, 7); }, 0x9D, {7, 0}});
        v.push_back({"StoreRegister", [](Action* p) { return action_StoreRegister(p, 3); }, 0x87, {3}});
        v.push_back({"GotoFrame2", [](Action* p) { return action_GotoFrame2(p, 1); }, 0x9F, {1}});
        v.push_back({"GetUrl2", [](Action* p) { return action_GetUrl2(p, 2); }, 0x9A, {2}});
        v.push_back({"WaitForFrame2", [](Action* p) { return action_WaitForFrame2(p, 4); }, 0x8D, {4}});
        v.push_back({"WaitForFrame", [](Action* p) { return action_WaitForFrame(p, 258, 5); }, 0x8A, {2, 1, 5}});
        v.push_back({"SetTarget", [](Action* p) { return action_SetTarget(p, "/m"); }, 0x8B, {'/', 'm', 0}});
        v.push_back({"GotoLabel", [](Action* p) { return action_GotoLabel(p, "intro"); }, 0x8C,
                     {'i', 'n', 't', 'r', 'o', 0}});
        v.push_back({"GetUrl", [](Action* p) { return action_GetUrl(p, "u", "_t"); }, 0x83, {'u', 0, '_', 't', 0}});
        // All the pushes share code 0x96 and differ in the first data byte, which gives the type
        // of the value after it. Null and undefined have no value, so the type byte stands alone.
        v.push_back({"PushNULL", action_PushNULL, 0x96, {2}});
        v.push_back({"PushUndefined", action_PushUndefined, 0x96, {3}});
        v.push_back({"PushBoolean", [](Action* p) { return action_PushBoolean(p, 1); }, 0x96, {5, 1}});
        v.push_back({"PushRegister", [](Action* p) { return action_PushRegister(p, 3); }, 0x96, {4, 3}});
        v.push_back({"PushLookup", [](Action* p) { return action_PushLookup(p, 9); }, 0x96, {8, 9}});
        v.push_back({"PushLookup16", [](Action* p) { return action_PushLookup16(p, 0x0102); }, 0x96, {9, 2, 1}});
        v.push_back({"PushString", [](Action* p) { return action_PushString(p, "hi"); }, 0x96, {0, 'h', 'i', 0}});
        v.push_back({"PushFloat", [](Action* p) { return action_PushFloat(p, 1.0f); }, 0x96, {1, 0, 0, 0x80, 0x3F}});
        // 1.0 is 0x3FF0000000000000. The two 32-bit halves are stored high half first, each low
        // byte first, so F0 3F sits in the middle and not at the end.
        v.push_back({"PushDouble", [](Action* p) { return action_PushDouble(p, 1.0); }, 0x96,
                     {6, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0}});
        v.push_back({"PushInt", [](Action* p) { return action_PushInt(p, -2); }, 0x96, {7, 0xFE, 0xFF, 0xFF, 0xFF}});
        // Has to stay last: reading a tag stops at End, so any case after it would be missing from
        // the list read back.
        v.push_back({"End", action_End, 0x00, {}});
        return v;
    }();
    return cases;
}

TEST(Action, EveryConstructorMakesItsBytesAndReadsBackTheSame) {
    List list;
    for (const Case& c : Cases()) {
        // Appending must link both ways and pass on the head: the new action points back at the
        // old last one, that one points forward to it, and both share the same first. The very
        // first action is its own head.
        Action* a = c.make(list.last);
        ASSERT_EQ(a->prev, list.last) << c.what;
        if (list.last) {
            EXPECT_EQ(list.last->next, a) << c.what;
        }
        EXPECT_EQ(a->first, list.last ? list.last->first : a) << c.what;
        EXPECT_EQ(a->op, c.op) << c.what;
        EXPECT_EQ(DataOf(a), c.data) << c.what;
        list.last = a;
    }
    Bytes bytes = Written(list.last);
    OwnedTag t(ST_DOACTION);
    SetBlock(&t, bytes.data(), int(bytes.size()));
    List back;
    Action* read = swf_ActionReadTag(&t);
    // Handed to back before the assertions that can leave the test, so the list is freed on those
    // paths as well.
    back.last = swf_ActionLast(read);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(GetTagPos(&t), t.length);
    size_t i = 0;
    for (Action* a = read; a; a = a->next, i++) {
        ASSERT_LT(i, Cases().size());
        EXPECT_EQ(a->op, Cases()[i].op) << Cases()[i].what;
        EXPECT_EQ(DataOf(a), Cases()[i].data) << Cases()[i].what;
        EXPECT_EQ(a->first, read);
    }
    EXPECT_EQ(i, Cases().size());
    EXPECT_EQ(read->prev, nullptr);
    EXPECT_EQ(Written(read), bytes);
}

TEST(Action, TableNamesEveryActionOnce) {
    std::vector<int> seen(256);
    for (const ActionInfo& info : action_table) seen[info.op]++;
    // A code may be missing but not appear twice; 0x01 is one without an entry, and its lookup
    // gives null.
    for (int op = 0; op < 256; op++) EXPECT_LE(seen[op], 1) << op;
    EXPECT_STREQ(swf_ActionInfo(0x88)->params, "Cc");
    EXPECT_STREQ(swf_ActionInfo(0x66)->name, "StrictEquals");
    EXPECT_EQ(swf_ActionInfo(0x01), nullptr);
}

TEST(Action, GotoFrameAndEndBytes) {
    List list;
    list.last = action_End(action_GotoFrame(nullptr, 10));
    // Code 0x81, length 2 and frame 10, both numbers low byte first, then End as a bare byte. The
    // table test compares code and parameters only, so the written header is pinned down here.
    EXPECT_EQ(Written(list.last), (Bytes{0x81, 0x02, 0x00, 0x0A, 0x00, 0x00}));
}

// Without a block, a length beyond the record's own bytes gets a block of
// its own that the caller can fill completely.
TEST(Action, AppendWithoutBlockNeverOverrunsTheRecord) {
    List list;
    list.last = action_Append(nullptr, 0x96, nullptr, 3);
    EXPECT_EQ(list.last->data, list.last->inlineData);
    list.last = action_Append(list.last, 0x96, nullptr, 300);
    EXPECT_NE(list.last->data, list.last->inlineData);
    memset(list.last->data, 0x41, 300);
    // Each action adds a three-byte header of code and length: 3 + 3 and 3 + 300. The contents of
    // the first were not set here, so only the size is compared.
    EXPECT_EQ(Written(list.last).size(), 6u + 303u);
}

struct JumpCase {
    const char* what;
    int between;       // one-byte actions between Jump and target (-1: target before)
    bool gotoBetween;  // a GotoFrame between as well
    // The expected offset bytes, low byte first, counted from the end of the Jump to the start of
    // the target.
    Bytes offset;
};

TEST(Action, FixjumpDistances) {
    // Two single-byte actions give 2; the GotoFrame adds a three-byte header and two bytes of
    // data, giving 7. Backwards the distance starts at the end of the Jump, so its own 5 bytes and
    // the Stop's 1 make -6, or 0xFFFA.
    const JumpCase cases[] = {
        {"two one-byte actions", 2, false, {2, 0}},
        {"and a GotoFrame", 2, true, {7, 0}},
        {"target just before", -1, false, {0xFA, 0xFF}},
    };
    for (const JumpCase& c : cases) {
        List list;
        Action* target = nullptr;
        if (c.between < 0) target = list.last = action_Stop(nullptr);
        Action* jump = list.last = action_Jump(list.last, 0);
        for (int i = 0; i < c.between; i++) list.last = action_Play(list.last);
        if (c.gotoBetween) list.last = action_GotoFrame(list.last, 1);
        if (!target) target = list.last = action_Stop(list.last);
        action_fixjump(jump, target);
        EXPECT_EQ(DataOf(jump), c.offset) << c.what;
    }
}

TEST(Action, FixjumpSkipCountsAndRefusals) {
    List list;
    Action* wait = list.last = action_WaitForFrame(nullptr, 1, 0);
    Action* wait2 = list.last = action_WaitForFrame2(list.last, 0);
    for (int i = 0; i < 3; i++) list.last = action_Play(list.last);
    Action* target = list.last = action_Stop(list.last);
    action_fixjump(wait, target);
    action_fixjump(wait2, target);
    // The wait actions store a count of actions to skip, not a distance in bytes. Between the
    // first wait and the target lie the second wait and three Plays, so 4; from the second only
    // the Plays, so 3. The count follows the two-byte frame number in WaitForFrame, hence index 2,
    // and is the sole byte of WaitForFrame2.
    EXPECT_EQ(wait->data[2], 4);
    EXPECT_EQ(wait2->data[0], 3);

    // Not in the list, too far, no room for the offset: nothing changes.
    List other;
    other.last = action_Stop(nullptr);
    Action* jump = list.last = action_Jump(list.last, 0x1234);
    // Each action takes 3 + 200 bytes, 40600 in all, more than the 32767 a signed 16-bit offset
    // can reach.
    for (int i = 0; i < 200; i++) list.last = action_Append(list.last, 0x96, nullptr, 200);
    Action* far = list.last = action_Stop(list.last);
    Action* bare = list.last = action_Append(list.last, 0x99, nullptr, 0);
    testing::internal::CaptureStderr();
    action_fixjump(jump, other.last);
    action_fixjump(jump, nullptr);
    action_fixjump(jump, far);
    action_fixjump(bare, far);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(DataOf(jump), (Bytes{0x34, 0x12}));
    EXPECT_EQ(bare->data, nullptr);
    EXPECT_NE(err.find("action_fixjump: couldn't find second tag\n"), std::string::npos);
    EXPECT_NE(err.find("distance 40600 does not fit 16 bits"), std::string::npos);
    EXPECT_NE(err.find("has no room"), std::string::npos);
}

TEST(Action, ReadingStopsAtDamagedData) {
    struct ReadCase {
        const char* what;
        Bytes bytes;
        std::vector<uint8_t> ops;
        const char* message;
    };
    // What was read before the damage is kept and the damaged action is dropped: a Push claiming
    // 0x0010 = 16 bytes with one left leaves only the Stop. A missing End is reported but loses
    // nothing, and an empty tag gives a null list.
    const ReadCase cases[] = {
        {"stops at End", {0x07, 0x00, 0x06}, {0x07, 0x00}, ""},
        {"no End", {0x07, 0x06}, {0x07, 0x06}, "ends before an End action"},
        {"length past the tag", {0x07, 0x96, 0x10, 0x00, 0x02}, {0x07}, "of 16 bytes runs past the tag"},
        {"length cut", {0x96, 0x01}, {}, "has no length"},
        {"empty", {}, {}, "ends before an End action"},
    };
    for (const ReadCase& c : cases) {
        OwnedTag t(ST_DOACTION);
        SetBlock(&t, c.bytes.data(), int(c.bytes.size()));
        testing::internal::CaptureStderr();
        List list;
        Action* first = swf_ActionReadTag(&t);
        list.last = swf_ActionLast(first);
        std::string err = testing::internal::GetCapturedStderr();
        std::vector<uint8_t> ops;
        for (Action* a = first; a; a = a->next) ops.push_back(a->op);
        EXPECT_EQ(ops, c.ops) << c.what;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        // Every string contains the empty one, so the search above proves nothing for a case that
        // expects silence.
        if (!*c.message) {
            EXPECT_EQ(err, "") << c.what;
        }
    }
}

const char* Longer(const char* text) { return std::strcmp(text, "a") == 0 ? "abc" : nullptr; }
const char* Upper(const char* text) {
    // Static so that the returned pointer outlives the call. The next call overwrites it, so a
    // caller must copy each result before asking for another.
    static std::string s;
    s = text;
    for (char& ch : s) ch = char(toupper(ch));
    return s.c_str();
}

TEST(Action, RewritingReplacesTheSelectedTexts) {
    List list;
    Action* url = list.last = action_GetUrl(nullptr, "a", "t");
    EXPECT_EQ(swf_ActionRewriteUrls(url, Longer), 1);
    EXPECT_EQ(DataOf(url), (Bytes{'a', 'b', 'c', 0, 't', 0}));

    // A constant pool: every constant offered; a Push: only its first value.
    const uint8_t pool[] = {2, 0, 'x', 0, 'y', 0};
    // The block is handed to the action and not freed by the test, so the bytes go into memory
    // from swf_Alloc rather than staying in the constant array.
    uint8_t* block = static_cast<uint8_t*>(swf_Alloc(sizeof pool));
    memcpy(block, pool, sizeof pool);
    Action* constants = list.last = action_Append(list.last, 0x88, block, sizeof pool);
    // Two strings in the inline bytes: the rewrite must not free them.
    Action* push = list.last = action_Append(list.last, 0x96, nullptr, 6);
    // Two values, each a type byte 0 and a zero-terminated text. The embedded zeros rule out a
    // string copy, so the length is given.
    memcpy(push->data, "\0p\0\0q\0", 6);
    Action* target = list.last = action_SetTarget(list.last, "tg");
    list.last = action_End(list.last);
    // The result counts the actions walked from the given one on, not the texts changed:
    // constants, push, target and End make 4. Starting at url, as below, makes 5.
    EXPECT_EQ(swf_ActionRewriteStrings(constants, Upper), 4);
    EXPECT_EQ(DataOf(constants), (Bytes{2, 0, 'X', 0, 'Y', 0}));
    EXPECT_EQ(DataOf(push), (Bytes{0, 'P', 0, 0, 'q', 0}));
    EXPECT_EQ(DataOf(target), (Bytes{'t', 'g', 0}));
    EXPECT_EQ(swf_ActionRewriteTargets(url, Upper), 5);
    EXPECT_EQ(DataOf(target), (Bytes{'T', 'G', 0}));
    // GetUrl's second text is a label item ("ul"), not a target.
    EXPECT_EQ(DataOf(url), (Bytes{'a', 'b', 'c', 0, 't', 0}));
}

TEST(Action, RewritingStopsAtDamagedParameters) {
    struct Damaged {
        uint8_t op;
        Bytes data;
    };
    const Damaged cases[] = {
        {0x83, {'a', 'b'}},             // URL without its zero
        {0x88, {3, 0, 'x', 0}},         // three constants, one present
        {0x8B, {'t'}},                  // target without its zero
        {0x96, {0, 'q'}},               // pushed text without its zero
        {0x88, {9}},                    // count cut short
    };
    for (const Damaged& c : cases) {
        List list;
        uint8_t* block = static_cast<uint8_t*>(swf_Alloc(c.data.size()));
        memcpy(block, c.data.data(), c.data.size());
        list.last = action_Append(nullptr, c.op, block, uint16_t(c.data.size()));
        testing::internal::CaptureStderr();
        // The damaged action still counts as walked, so the result is 1; the damage is reported on
        // standard error.
        EXPECT_EQ(swf_ActionRewrite(list.last, Upper, 7), 1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("swf_ActionRewrite: "), std::string::npos) << int(c.op);
    }
}

TEST(Action, FreeingWarnsAboutMissingLists) {
    testing::internal::CaptureStderr();
    swf_ActionFree(nullptr);
    // All pointers are null, so it belongs to no list. It lives on the stack, so the call may only
    // warn and must not release it.
    Action orphan{};
    swf_ActionFree(&orphan);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: freeing zero actionWarning: freeing zero action (no parent)");
}

// The compiler's own tests are in tests/script; here only that the list it
// gives ends with End, as one read from a tag does.
TEST(Action, CompilingGivesAListEndingWithEnd) {
    // Unlike the constructors, which return the new last action, this returns the head of the
    // list.
    Action* list = swf_ActionCompile("stop();", 5);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->op, 0x07);
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(list->next->op, 0x00);
    EXPECT_EQ(list->next->next, nullptr);
    swf_ActionFree(list);
}

TEST(SoundDeathTest, EveryOperationEndsTheProgram) {
    const char* message = "Error: no sound support compiled in.\n";
    OwnedTag t(ST_DEFINESOUND);
    int16_t samples[2] = {0, 0};
    // Each call ends its process with status 1, so EXPECT_EXIT runs it in a child and the next
    // check can still follow. The message is matched as a regular expression against the child's
    // standard error.
    EXPECT_EXIT(swf_DefineSoundFromFile(&t, 1, "a.wav"), testing::ExitedWithCode(1), message);
    EXPECT_EXIT(swf_StartSound(&t, 1, nullptr), testing::ExitedWithCode(1), message);
    EXPECT_EXIT(swf_SoundStreamHead(&t, 44100, 0, 1470), testing::ExitedWithCode(1), message);
    EXPECT_EXIT(swf_SoundStreamBlock(&t, samples, 2), testing::ExitedWithCode(1), message);
}

// Written DOACTION tags read by an independent parser.
TEST(Action, AnIndependentParserReadsTheWrittenActions) {
    testutil::ScratchDir dir;
    Tag* tag = swf_AddTag(nullptr, ST_DOACTION);
    Tag* first = tag;
    List list;
    const uint8_t pool[] = {2, 0, 'x', 0, 'y', 0};
    uint8_t* block = static_cast<uint8_t*>(swf_Alloc(sizeof pool));
    memcpy(block, pool, sizeof pool);
    list.last = action_Append(nullptr, 0x88, block, sizeof pool);
    list.last = action_PushString(list.last, "hi");
    list.last = action_PushFloat(list.last, 1.5f);
    list.last = action_PushNULL(list.last);
    list.last = action_PushRegister(list.last, 3);
    list.last = action_PushBoolean(list.last, 1);
    list.last = action_PushDouble(list.last, 2.25);
    list.last = action_PushInt(list.last, -7);
    list.last = action_PushLookup(list.last, 1);
    list.last = action_PushLookup16(list.last, 300);
    Action* test = list.last = action_If(list.last, 0);
    list.last = action_GetUrl(list.last, "http://a/", "_blank");
    Action* jump = list.last = action_Jump(list.last, 0);
    Action* target = list.last = action_Stop(list.last);
    // function f(x, y) { Play }
    const uint8_t function[] = {'f', 0, 2, 0, 'x', 0, 'y', 0, 1, 0};
    block = static_cast<uint8_t*>(swf_Alloc(sizeof function));
    memcpy(block, function, sizeof function);
    // The block ends with the body length 1, which covers the Play appended next: the body is not
    // in the block but follows as ordinary actions in the list.
    list.last = action_Append(list.last, 0x9B, block, sizeof function);
    list.last = action_Play(list.last);
    Action* loop = list.last = action_Jump(list.last, 0);
    list.last = action_End(list.last);
    action_fixjump(test, target);
    action_fixjump(jump, target);
    // A backward distance of -20 is 0xFFEC, which the listing shows as the stored bytes ec ff.
    action_fixjump(loop, target);
    swf_ActionWriteTag(tag, list.last);
    tag = swf_AddTag(tag, ST_SHOWFRAME);
    swf_AddTag(tag, ST_END);
    std::string path = dir / "actions.swf";
    ASSERT_TRUE(WriteActionMovie(path, first));
    testutil::RunResult r = testutil::Run(std::string("/usr/bin/python3 ") + LIST_ACTIONS_PY + " " + path, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // One line for each action in list order, except the closing End, which the listing leaves
    // out.
    EXPECT_EQ(r.out,
              "DoAction\n"
              "ActionConstantPool 2 x y\n"
              "ActionPush string hi\n"
              "ActionPush float 1.5\n"
              "ActionPush null\n"
              "ActionPush register 3\n"
              "ActionPush bool 1\n"
              "ActionPush double 2.25\n"
              "ActionPush int -7\n"
              "ActionPush lookup 1\n"
              "ActionPush lookup16 300\n"
              "ActionIf 25\n"  // GetUrl (3 + 17) and Jump (5) skipped
              "ActionGetURL http://a/ _blank\n"
              "ActionJump raw 0000\n"
              "ActionStop\n"
              "ActionDefineFunction f x y 1\n"
              "ActionPlay\n"
              "ActionJump raw ecff\n");  // back to the Stop: -(1 + 13 + 1 + 5)
}

}  // namespace
