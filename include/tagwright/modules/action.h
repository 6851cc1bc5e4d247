// Action records: the byte code that DOACTION tags and button conditions
// carry, as a doubly linked list of records, with the table of the 94 known
// actions, one constructor per action kind, branch fixing, reading and
// writing tags, a string-rewriting pass, freeing, a listing printer and the
// entry of the script compiler.
//
// Ownership: a record owns its data block unless `data` points to its own
// `inlineData` bytes; swf_ActionFree releases the whole list. Every field is
// set by the library: callers read them, and may fill the bytes of a block
// that action_Append left for them (data given as none), but never relink
// records or change `len` by hand.
//
// Results follow mem.h: constructors return the new record (allocation
// failure is fatal); the rewriting pass returns the number of records
// visited.
//
// Outside data: every walk over a record's parameters (reading, rewriting,
// listing) is bounded by the record's `len`. A text without its terminating
// zero, a constant count larger than the data holds, or an item that runs
// past the block ends the walk of that record with a message; nothing is
// read beyond `len` bytes of `data`.
#pragma once

#include <stdint.h>

#include <tagwright/export.h>
#include <tagwright/tag.h>

TAGWRIGHT_BEGIN_DECLS

// Room inside a record for a small data block: the largest inline
// constructor (WaitForFrame, PushLookup16) needs 3 bytes, PushInt 5.
enum { ACTION_INLINE_SIZE = 8 };

typedef struct Action Action;
struct Action {
    uint8_t op;        // codes 0x80 and above carry a data block
    uint16_t len;      // bytes of the data block
    uint8_t* data;     // none when len is 0
    Action* next;      // none at the end
    Action* prev;      // none for the first record
    Action* first;     // the list's first record (the first points to itself)
    // "inline" is a keyword in C and C++, hence the longer name.
    uint8_t inlineData[ACTION_INLINE_SIZE];
};

typedef struct ActionInfo {
    int version;         // format version that introduced the action, 3..7
    const char* name;    // as the listing prints it
    uint8_t op;
    const char* params;  // parameter letters, "" without parameters
} ActionInfo;

enum { ACTION_TABLE_SIZE = 100 };
extern const ActionInfo action_table[ACTION_TABLE_SIZE];

// The table entry of a code, or none for an unknown code (linear search).
const ActionInfo* swf_ActionInfo(uint8_t op);

// Size in bytes of the item that parameter letter `letter` describes at
// `item`, of which `avail` bytes are in the block: -1 when the item does not
// fit (a text without its zero, a function header cut short), so no caller
// reads past the block. Letters without an item give 0.
int ActionParamSize(char letter, const uint8_t* item, int avail);

// Creates a record with op and len, linked after prev (none: a new list).
// With a block, data is that block and the record now owns it. Without one
// and len above zero, data points to the record's own bytes when len fits
// ACTION_INLINE_SIZE, else to a new zero-filled block the record owns (the
// record is never overrun); the caller fills it.
Action* action_Append(Action* prev, uint8_t op, uint8_t* data, uint16_t len);

// Parameterless actions: action_Append (prev, code, none, 0).
Action* action_End(Action* prev);
Action* action_NextFrame(Action* prev);
Action* action_PreviousFrame(Action* prev);
Action* action_Play(Action* prev);
Action* action_Stop(Action* prev);
Action* action_ToggleQuality(Action* prev);
Action* action_StopSounds(Action* prev);
Action* action_Add(Action* prev);
Action* action_Subtract(Action* prev);
Action* action_Multiply(Action* prev);
Action* action_Divide(Action* prev);
Action* action_Equals(Action* prev);
Action* action_Less(Action* prev);
Action* action_And(Action* prev);
Action* action_Or(Action* prev);
Action* action_Not(Action* prev);
Action* action_StringEquals(Action* prev);
Action* action_StringLength(Action* prev);
Action* action_StringExtract(Action* prev);
Action* action_Pop(Action* prev);
Action* action_ToInteger(Action* prev);
Action* action_GetVariable(Action* prev);
Action* action_SetVariable(Action* prev);
Action* action_SetTarget2(Action* prev);
Action* action_StringAdd(Action* prev);
Action* action_GetProperty(Action* prev);
Action* action_SetProperty(Action* prev);
Action* action_CloneSprite(Action* prev);
Action* action_RemoveSprite(Action* prev);
Action* action_Trace(Action* prev);
Action* action_StartDrag(Action* prev);
Action* action_EndDrag(Action* prev);
Action* action_StringLess(Action* prev);
Action* action_RandomNumber(Action* prev);
Action* action_MBStringLength(Action* prev);
Action* action_CharToAscii(Action* prev);
Action* action_AsciiToChar(Action* prev);
Action* action_GetTime(Action* prev);
Action* action_MBStringExtract(Action* prev);
Action* action_MBCharToAscii(Action* prev);
Action* action_MBAsciiToChar(Action* prev);
Action* action_Delete(Action* prev);
Action* action_Delete2(Action* prev);
Action* action_DefineLocal(Action* prev);
Action* action_CallFunction(Action* prev);
Action* action_Return(Action* prev);
Action* action_Modulo(Action* prev);
Action* action_NewObject(Action* prev);
Action* action_DefineLocal2(Action* prev);
Action* action_InitArray(Action* prev);
Action* action_Makehash(Action* prev);
Action* action_TypeOf(Action* prev);
Action* action_TargetPath(Action* prev);
Action* action_Enumerate(Action* prev);
Action* action_Add2(Action* prev);
Action* action_Less2(Action* prev);
Action* action_Equals2(Action* prev);
Action* action_ToNumber(Action* prev);
Action* action_ToString(Action* prev);
Action* action_PushDuplicate(Action* prev);
Action* action_StackSwap(Action* prev);
Action* action_GetMember(Action* prev);
Action* action_SetMember(Action* prev);
Action* action_Increment(Action* prev);
Action* action_Decrement(Action* prev);
Action* action_CallMethod(Action* prev);
Action* action_NewMethod(Action* prev);
Action* action_BitAnd(Action* prev);
Action* action_BitOr(Action* prev);
Action* action_BitXor(Action* prev);
Action* action_BitLShift(Action* prev);
Action* action_BitRShift(Action* prev);
Action* action_BitURShift(Action* prev);
// Code 0x9E with length 0.
Action* action_Call(Action* prev);

// Actions with parameters; multi-byte values little-endian. Jump and If are
// usually made with offset 0 and completed by action_fixjump.
Action* action_GotoFrame(Action* prev, uint16_t frame);
Action* action_Jump(Action* prev, uint16_t offset);
Action* action_If(Action* prev, uint16_t offset);
Action* action_StoreRegister(Action* prev, uint8_t reg);
Action* action_GotoFrame2(Action* prev, uint8_t flag);
Action* action_GetUrl2(Action* prev, uint8_t method);
Action* action_WaitForFrame2(Action* prev, uint8_t skip);
Action* action_WaitForFrame(Action* prev, uint16_t frame, uint8_t skip);
Action* action_SetTarget(Action* prev, const char* target);
Action* action_GotoLabel(Action* prev, const char* label);
Action* action_GetUrl(Action* prev, const char* url, const char* target);
Action* action_PushNULL(Action* prev);
Action* action_PushUndefined(Action* prev);
Action* action_PushBoolean(Action* prev, uint8_t value);
Action* action_PushRegister(Action* prev, uint8_t reg);
Action* action_PushLookup(Action* prev, uint8_t index);
Action* action_PushLookup16(Action* prev, uint16_t index);
Action* action_PushString(Action* prev, const char* text);
Action* action_PushFloat(Action* prev, float value);
Action* action_PushDouble(Action* prev, double value);
Action* action_PushInt(Action* prev, int32_t value);

// The last record of the list from action on; none for none.
Action* swf_ActionLast(Action* action);

// Stores into `from` the distance to `to`: the byte offset for If and Jump,
// the number of actions between for the skip count of WaitForFrame and
// WaitForFrame2. Prints "action_fixjump: couldn't find second tag\n" when
// `to` is in the list neither after nor before `from`. A record too short
// for the field it would write, or a distance outside -32768..32767, is
// refused with a message and left unchanged (never cut to 16 bits).
void action_fixjump(Action* from, Action* to);

// Appends the whole list from action's first record to the tag's data; no
// End is added.
void swf_ActionWriteTag(Tag* tag, Action* action);
// Reads actions from the tag's read position up to and including the first
// End; the first record, or none when no action could be read. An action
// whose length runs past the tag, or a tag that ends before an End, stops
// the reading with a message naming the tag; the records read so far are
// returned.
Action* swf_ActionReadTag(Tag* tag);
// Frees the whole list action belongs to (blocks first, never the inline
// bytes). None prints "Warning: freeing zero action", a record without
// first "Warning: freeing zero action (no parent)" (no newline).
void swf_ActionFree(Action* action);

// Offered a text of a parameter; returns a replacement (copied, it stays
// the caller's) or none to keep the text.
typedef const char* (*ActionRewriteFunc)(const char* text);
enum {
    ACTION_REWRITE_URLS = 1,
    ACTION_REWRITE_TARGETS = 2,
    ACTION_REWRITE_STRINGS = 4,  // constants and the first pushed value of a Push
};
// For each record from action along next, offers the selected texts to
// replace and rebuilds the block around replacements; the number of records
// visited.
int swf_ActionRewrite(Action* action, ActionRewriteFunc replace, int flags);
int swf_ActionRewriteUrls(Action* action, ActionRewriteFunc replace);
int swf_ActionRewriteTargets(Action* action, ActionRewriteFunc replace);
int swf_ActionRewriteStrings(Action* action, ActionRewriteFunc replace);

// Compiles script text into an action list ending with End: version 4
// syntax when version is 4 (what version-4 players run), version 6 syntax
// when it is 6 (strict equality, instanceof), version 7 syntax when it is 7
// or more (exceptions, functions with registers, a constant pool), version
// 5 syntax otherwise (functions, objects, arrays; what version-5 players
// run). The
// list is the caller's (swf_ActionFree). None when the script does not
// compile, after printing "error: line N: <reason>\n" through
// swf_DefaultError; none, silently, for a script without actions (only
// comments or empty statements). The first error ends the compile.
Action* swf_ActionCompile(const char* text, int version);
// As swf_ActionCompile, but prints nothing: the message of a failed compile,
// "line N: <reason>" without a line feed, goes into message (cut to size - 1
// bytes and always terminated; message may be none); it is "" after a
// compile that worked or gave no actions.
Action* swf_ActionCompileMessage(const char* text, int version, char* message, int size);

// One ActionScript 2 class a script uses: its full name and the actions
// that define it (ending with End), each for a DOINITACTION of its own.
typedef struct ScriptClass {
    char* name;       // a.b.C
    Action* actions;
} ScriptClass;

// As swf_ActionCompileMessage, for a script read from a file in `folder`:
// #include "name" reads name from that folder (an included file's own for
// its includes), and at version 7 the classes the script names (a.b.C, or
// C after import a.b.C or import a.b.*) are read from a/b/C.as in
// `folder`, then in each of the pathCount folders of classPath, and
// compiled once each, a class after what it extends and implements. They
// go into *classes (*classCount of them; free with swf_ScriptClassesFree),
// none after a failed compile, whose message names a class file's path
// before "line N: ". The script's own list may be none while classes are
// not (a script of imports only).
Action* swf_ActionCompileInFolder(const char* text, int version, const char* folder, const char* const* classPath,
                                  int pathCount, ScriptClass** classes, int* classCount, char* message, int size);
void swf_ScriptClassesFree(ScriptClass* classes, int count);

// One handler of a button's script (on (press, release) { ... }) or of a
// placed sprite's (onClipEvent (enterFrame) { ... }): the events it
// answers, as DEFINEBUTTON2's condition flags (keyPress's key code in bits
// 9..15) or PLACEOBJECT2's clip event flags, and its actions (ending with
// End).
typedef struct ScriptHandler {
    uint32_t events;
    Action* actions;
} ScriptHandler;

// Compiles a script of handlers only: on (...) ones, or onClipEvent (...)
// ones when clip is non-zero. SWF_OK with *count handlers in *handlers
// (free with swf_ScriptHandlersFree; none for a script of none), or
// SWF_EDATA with none and the message ("line N: reason") in message, cut
// as swf_ActionCompileMessage cuts it.
int swf_ActionCompileHandlers(const char* text, int version, int clip, ScriptHandler** handlers, int* count,
                              char* message, int size);
void swf_ScriptHandlersFree(ScriptHandler* handlers, int count);

// Prints a listing of the records from action along next to standard
// output, each line starting with prefix (none: ""), bodies of function
// definitions and With blocks indented by 4 spaces between braces, and
// constant-pool lookups resolved to the texts listed before. A damaged
// record is listed as far as it reads, followed by
// " [stopped at byte %d: <reason>]" and its remaining bytes.
void swf_PrintActions(Action* action, const char* prefix);

TAGWRIGHT_END_DECLS
