// Action records: the table, the constructors, branch fixing, tag reading and
// writing, rewriting and freeing. The listing is in actionlist.cpp.
#include <tagwright/modules/action.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <tagwright/mem.h>
#include <tagwright/movie.h>
#include <tagwright/result.h>

#include "script.h"

extern "C" {

// Each row ties an action code to a string of parameter letters, in the order in which the bytes
// lie in the record. ActionParamSize gives the size behind one letter and swf_ActionRewrite walks
// the string, so "Cc" must keep the count before the texts it counts. The rows are not sorted by
// code.
const ActionInfo action_table[ACTION_TABLE_SIZE] = {
    {3, "End", 0x00, ""},
    {3, "GotoFrame", 0x81, "f"},
    {3, "GetUrl", 0x83, "ul"},
    {3, "NextFrame", 0x04, ""},
    {3, "PreviousFrame", 0x05, ""},
    {3, "Play", 0x06, ""},
    {3, "Stop", 0x07, ""},
    {3, "ToggleQuality", 0x08, ""},
    {3, "StopSounds", 0x09, ""},
    {3, "WaitForFrame", 0x8A, "fs"},
    {3, "SetTarget", 0x8B, "t"},
    {3, "GotoLabel", 0x8C, "l"},
    {4, "GotoFrame2", 0x9F, "m"},
    {4, "GetUrl2", 0x9A, "m"},
    {4, "WaitForFrame2", 0x8D, "s"},
    {4, "SetTarget2", 0x20, ""},
    {4, "Add", 0x0A, ""},
    {4, "Multiply", 0x0C, ""},
    {4, "Divide", 0x0D, ""},
    {4, "Subtract", 0x0B, ""},
    {4, "Less", 0x0F, ""},
    {4, "Equals", 0x0E, ""},
    {4, "And", 0x10, ""},
    {4, "Or", 0x11, ""},
    {4, "Not", 0x12, ""},
    {4, "StringAdd", 0x21, ""},
    {4, "StringLength", 0x14, ""},
    {4, "MBStringLength", 0x31, ""},
    {4, "StringEquals", 0x13, ""},
    {4, "StringLess", 0x29, ""},
    {4, "StringExtract", 0x15, ""},
    {4, "MBStringExtract", 0x35, ""},
    {4, "Push", 0x96, "p"},
    {4, "Pop", 0x17, ""},
    {4, "ToInteger", 0x18, ""},
    {4, "CharToAscii", 0x32, ""},
    {4, "AsciiToChar", 0x33, ""},
    {4, "MBCharToAscii", 0x36, ""},
    {4, "MBAsciiToChar", 0x37, ""},
    {4, "Jump", 0x99, "b"},
    {4, "If", 0x9D, "b"},
    {4, "Call", 0x9E, ""},
    {4, "GetVariable", 0x1C, ""},
    {4, "SetVariable", 0x1D, ""},
    {4, "GetProperty", 0x22, ""},
    {4, "SetProperty", 0x23, ""},
    {4, "RemoveSprite", 0x25, ""},
    {4, "StartDrag", 0x27, ""},
    {4, "EndDrag", 0x28, ""},
    {4, "CloneSprite", 0x24, ""},
    {4, "Trace", 0x26, ""},
    {4, "GetTime", 0x34, ""},
    {4, "RandomNumber", 0x30, ""},
    {5, "Modulo", 0x3F, ""},
    {5, "BitAnd", 0x60, ""},
    {5, "BitLShift", 0x63, ""},
    {5, "BitOr", 0x61, ""},
    {5, "BitRShift", 0x64, ""},
    {5, "BitURShift", 0x65, ""},
    {5, "BitXor", 0x62, ""},
    {5, "Decrement", 0x51, ""},
    {5, "Increment", 0x50, ""},
    {5, "PushDuplicate", 0x4C, ""},
    {5, "StackSwap", 0x4D, ""},
    {5, "StoreRegister", 0x87, "r"},
    {5, "CallFunction", 0x3D, ""},
    {5, "DefineFunction", 0x9B, "{"},
    {5, "Return", 0x3E, ""},
    {5, "GetMember", 0x4E, ""},
    {5, "SetMember", 0x4F, ""},
    {5, "CallMethod", 0x52, ""},
    {5, "Constantpool", 0x88, "Cc"},
    {5, "DefineLocal", 0x3C, ""},
    {5, "DefineLocal2", 0x41, ""},
    {5, "Makehash", 0x43, ""},
    {5, "Delete", 0x3A, ""},
    {5, "Delete2", 0x3B, ""},
    {5, "Enumerate", 0x46, ""},
    {5, "Equals2", 0x49, ""},
    {5, "InitArray", 0x42, ""},
    {5, "NewMethod", 0x53, ""},
    {5, "NewObject", 0x40, ""},
    {5, "TargetPath", 0x45, ""},
    {5, "With", 0x94, "o"},
    {5, "ToNumber", 0x4A, ""},
    {5, "ToString", 0x4B, ""},
    {5, "TypeOf", 0x44, ""},
    {5, "Add2", 0x47, ""},
    {5, "Less2", 0x48, ""},
    {6, "Greater", 0x67, ""},
    {6, "StringGreater", 0x68, ""},
    {6, "Enumerate2", 0x55, ""},
    {6, "InstanceOf", 0x54, ""},
    {6, "StrictEquals", 0x66, ""},
    {7, "DefineFunction2", 0x8E, "F"},
    {7, "Try", 0x8F, "T"},
    {7, "Throw", 0x2A, ""},
    {7, "CastOp", 0x2B, ""},
    {7, "ImplementsOp", 0x2C, ""},
    {7, "Extends", 0x69, ""},
};

// Searches row by row, as the table has no order by code. The result points into the static table,
// so it is not to be freed; null means an unknown code, which swf_ActionRewrite passes over.
const ActionInfo* swf_ActionInfo(uint8_t op) {
    for (const ActionInfo& info : action_table) {
        if (info.op == op) return &info;
    }
    return nullptr;
}

}  // extern "C"

// C++ helpers, outside the C block so that they stay in this file.
namespace {

// Bytes of a zero-terminated text including its zero, -1 without one.
int TextSize(const uint8_t* text, int avail) {
    // Reached with nothing left when the previous parameter ended exactly at the end of the data;
    // a text needs at least its zero, so that counts as damage.
    if (avail <= 0) return -1;
    const void* zero = memchr(text, 0, size_t(avail));
    return zero ? int(static_cast<const uint8_t*>(zero) - text) + 1 : -1;
}

// Bytes of one pushed value, type byte included: type 7 is 1 + 4 = 5, type 6 is 1 + 8 = 9. Only
// the text of type 0 is checked against `avail` here; the fixed sizes may exceed it and
// ActionParamSize rejects them.
int PushSize(const uint8_t* item, int avail) {
    if (avail < 1) return -1;
    switch (item[0]) {
        case 0: {
            int text = TextSize(item + 1, avail - 1);
            return text < 0 ? -1 : text + 1;
        }
        case 1: case 7: return 5;
        case 2: case 3: return 1;
        case 4: case 5: case 8: return 2;
        case 6: return 9;
        case 9: return 3;
        default: return 1;
    }
}

// A name, a 16-bit parameter count, that many names and a 16-bit code size. A function "f" with
// one parameter "a" takes 2 + 2 + 2 + 2 = 8 bytes. The function's body is not part of this size.
int FunctionSize(const uint8_t* item, int avail) {
    int pos = TextSize(item, avail);
    if (pos < 0 || avail - pos < 2) return -1;
    int count = item[pos] | item[pos + 1] << 8;
    pos += 2;
    for (int i = 0; i < count; i++) {
        int name = TextSize(item + pos, avail - pos);
        if (name < 0) return -1;
        pos += name;
    }
    // The two bytes of the code size are added unchecked; the comparison with `avail` in
    // ActionParamSize covers them.
    return pos + 2;
}

// DefineFunction2: name, parameter count, register count, flags (16 bits),
// a register and a name per parameter, code size.
int Function2Size(const uint8_t* item, int avail) {
    int pos = TextSize(item, avail);
    if (pos < 0 || avail - pos < 5) return -1;
    int count = item[pos] | item[pos + 1] << 8;
    // Skips the count (2 bytes), the register count (1) and the flags (2), the five bytes tested
    // for above.
    pos += 5;
    for (int i = 0; i < count; i++) {
        // The register byte must exist before the name after it is measured, or the remaining size
        // handed to TextSize would not describe the data.
        if (avail - pos < 1) return -1;
        int name = TextSize(item + pos + 1, avail - pos - 1);
        if (name < 0) return -1;
        pos += 1 + name;
    }
    return pos + 2;
}

// Try: flags, the sizes of the try, catch and finally blocks, then the
// catch register (flag 4) or name.
int TrySize(const uint8_t* item, int avail) {
    // One flags byte and three 16-bit sizes make 7; the eighth byte is the register or the least a
    // name can be, its zero.
    if (avail < 8) return -1;
    if (item[0] & 4) return 8;
    int name = TextSize(item + 7, avail - 7);
    return name < 0 ? -1 : 7 + name;
}

// Keeps swf_ActionRewrite from reading through a null data pointer, which records without bytes
// have.
bool Has(const Action* a) { return a->data && a->len; }

// Size in the byte form, which branch distances are measured in: a code below 0x80 stands alone,
// the others add a 16-bit length and their data. A Jump with its 2 bytes takes 5.
int ActionSize(const Action* a) { return a->op < 0x80 ? 1 : a->len + 3; }

// The size reported includes the zero. The caller owns the block, and TextAction passes it on to
// the record.
uint8_t* CopyText(const char* text, int* size) {
    size_t n = strlen(text) + 1;
    *size = int(n);
    uint8_t* block = static_cast<uint8_t*>(swf_Alloc(n));
    memcpy(block, text, n);
    return block;
}

// Texts above a block's 16-bit length are cut where they would not fit; a
// constructor never writes a length the byte form cannot hold.
uint16_t BlockLength(size_t n) { return n > 0xFFFF ? 0xFFFF : uint16_t(n); }

// A null text counts as an empty one, so the record still holds one zero byte.
Action* TextAction(Action* prev, uint8_t op, const char* text) {
    int size = 0;
    uint8_t* block = CopyText(text ? text : "", &size);
    // Puts a zero on the last byte that the cut length covers. A text of 70000 characters keeps
    // 65534 of them and this zero, 65535 bytes in all; without it the record would hold a text
    // with no end.
    if (size > 0xFFFF) block[0xFFFE] = 0;
    return action_Append(prev, op, block, BlockLength(size_t(size)));
}

// Passing null data makes action_Append provide the room, inside the record or as a block of its
// own, and the bytes are then copied there. `len` must not be 0, since such a record gets no data
// pointer.
Action* Inline(Action* prev, uint8_t op, const uint8_t* bytes, uint16_t len) {
    Action* a = action_Append(prev, op, nullptr, len);
    memcpy(a->data, bytes, len);
    return a;
}

// Low byte first whatever the machine's own order: 0x12345678 becomes 78 56 34 12.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

extern "C" {

// Size of the parameter behind one table letter, or -1 when it does not fit in `avail`. 'C' covers
// only the two bytes of the count; the caller repeats 'c' that many times. A letter not listed
// takes no bytes.
int ActionParamSize(char letter, const uint8_t* item, int avail) {
    int size = 0;
    switch (letter) {
        case 'f': case 'b': case 'C': case 'o': size = 2; break;
        case 'm': case 's': case 'r': size = 1; break;
        case 'u': case 'l': case 't': case 'c': return TextSize(item, avail);
        case 'p': size = PushSize(item, avail); break;
        case '{': size = FunctionSize(item, avail); break;
        case 'F': size = Function2Size(item, avail); break;
        case 'T': size = TrySize(item, avail); break;
        default: return 0;
    }
    // The one bounds check for the fixed sizes and for the trailing fields the helpers add: a 'f'
    // with one byte left gives 2 > 1 and so -1. A helper's own -1 passes through unchanged.
    return size <= avail ? size : -1;
}

// Takes ownership of `data`, which swf_ActionFree later releases with swf_Free, so it must come
// from the allocation wrappers. `prev` has to be the last record of its list, because its `next`
// is overwritten; null starts a new list.
Action* action_Append(Action* prev, uint8_t op, uint8_t* data, uint16_t len) {
    Action* a = static_cast<Action*>(swf_AllocZero(sizeof(Action)));
    a->op = op;
    a->len = len;
    if (data) {
        a->data = data;
    } else if (len > ACTION_INLINE_SIZE) {
        // No room inside the record: a block of its own, so the caller's
        // filling never runs over the record.
        a->data = static_cast<uint8_t*>(swf_AllocZero(len));
    } else if (len) {
        // The pointer refers to the record itself, so a record must not be copied or moved
        // bytewise: the copy would still point into the old one.
        a->data = a->inlineData;
    }
    // Each record carries the head of its list, which lets writing and freeing start from
    // whichever record they are given.
    if (prev) {
        prev->next = a;
        a->prev = prev;
        a->first = prev->first;
    } else {
        a->first = a;
    }
    return a;
}

// Constructors for the actions that carry no bytes; each appends after `prev` and returns the new
// record, to be passed as `prev` to the next call.
#define TW_SIMPLE_ACTION(name, code) \
    Action* action_##name(Action* prev) { return action_Append(prev, code, nullptr, 0); }
// Only Call, 0x9E, lies above 0x7F here, so swf_ActionWriteTag follows it with a length of 0; the
// others are written as a single byte.
TW_SIMPLE_ACTION(End, 0x00)
TW_SIMPLE_ACTION(NextFrame, 0x04)
TW_SIMPLE_ACTION(PreviousFrame, 0x05)
TW_SIMPLE_ACTION(Play, 0x06)
TW_SIMPLE_ACTION(Stop, 0x07)
TW_SIMPLE_ACTION(ToggleQuality, 0x08)
TW_SIMPLE_ACTION(StopSounds, 0x09)
TW_SIMPLE_ACTION(Add, 0x0A)
TW_SIMPLE_ACTION(Subtract, 0x0B)
TW_SIMPLE_ACTION(Multiply, 0x0C)
TW_SIMPLE_ACTION(Divide, 0x0D)
TW_SIMPLE_ACTION(Equals, 0x0E)
TW_SIMPLE_ACTION(Less, 0x0F)
TW_SIMPLE_ACTION(And, 0x10)
TW_SIMPLE_ACTION(Or, 0x11)
TW_SIMPLE_ACTION(Not, 0x12)
TW_SIMPLE_ACTION(StringEquals, 0x13)
TW_SIMPLE_ACTION(StringLength, 0x14)
TW_SIMPLE_ACTION(StringExtract, 0x15)
TW_SIMPLE_ACTION(Pop, 0x17)
TW_SIMPLE_ACTION(ToInteger, 0x18)
TW_SIMPLE_ACTION(GetVariable, 0x1C)
TW_SIMPLE_ACTION(SetVariable, 0x1D)
TW_SIMPLE_ACTION(SetTarget2, 0x20)
TW_SIMPLE_ACTION(StringAdd, 0x21)
TW_SIMPLE_ACTION(GetProperty, 0x22)
TW_SIMPLE_ACTION(SetProperty, 0x23)
TW_SIMPLE_ACTION(CloneSprite, 0x24)
TW_SIMPLE_ACTION(RemoveSprite, 0x25)
TW_SIMPLE_ACTION(Trace, 0x26)
TW_SIMPLE_ACTION(StartDrag, 0x27)
TW_SIMPLE_ACTION(EndDrag, 0x28)
TW_SIMPLE_ACTION(StringLess, 0x29)
TW_SIMPLE_ACTION(RandomNumber, 0x30)
TW_SIMPLE_ACTION(MBStringLength, 0x31)
TW_SIMPLE_ACTION(CharToAscii, 0x32)
TW_SIMPLE_ACTION(AsciiToChar, 0x33)
TW_SIMPLE_ACTION(GetTime, 0x34)
TW_SIMPLE_ACTION(MBStringExtract, 0x35)
TW_SIMPLE_ACTION(MBCharToAscii, 0x36)
TW_SIMPLE_ACTION(MBAsciiToChar, 0x37)
TW_SIMPLE_ACTION(Delete, 0x3A)
TW_SIMPLE_ACTION(Delete2, 0x3B)
TW_SIMPLE_ACTION(DefineLocal, 0x3C)
TW_SIMPLE_ACTION(CallFunction, 0x3D)
TW_SIMPLE_ACTION(Return, 0x3E)
TW_SIMPLE_ACTION(Modulo, 0x3F)
TW_SIMPLE_ACTION(NewObject, 0x40)
TW_SIMPLE_ACTION(DefineLocal2, 0x41)
TW_SIMPLE_ACTION(InitArray, 0x42)
TW_SIMPLE_ACTION(Makehash, 0x43)
TW_SIMPLE_ACTION(TypeOf, 0x44)
TW_SIMPLE_ACTION(TargetPath, 0x45)
TW_SIMPLE_ACTION(Enumerate, 0x46)
TW_SIMPLE_ACTION(Add2, 0x47)
TW_SIMPLE_ACTION(Less2, 0x48)
TW_SIMPLE_ACTION(Equals2, 0x49)
TW_SIMPLE_ACTION(ToNumber, 0x4A)
TW_SIMPLE_ACTION(ToString, 0x4B)
TW_SIMPLE_ACTION(PushDuplicate, 0x4C)
TW_SIMPLE_ACTION(StackSwap, 0x4D)
TW_SIMPLE_ACTION(GetMember, 0x4E)
TW_SIMPLE_ACTION(SetMember, 0x4F)
TW_SIMPLE_ACTION(Increment, 0x50)
TW_SIMPLE_ACTION(Decrement, 0x51)
TW_SIMPLE_ACTION(CallMethod, 0x52)
TW_SIMPLE_ACTION(NewMethod, 0x53)
TW_SIMPLE_ACTION(BitAnd, 0x60)
TW_SIMPLE_ACTION(BitOr, 0x61)
TW_SIMPLE_ACTION(BitXor, 0x62)
TW_SIMPLE_ACTION(BitLShift, 0x63)
TW_SIMPLE_ACTION(BitRShift, 0x64)
TW_SIMPLE_ACTION(BitURShift, 0x65)
TW_SIMPLE_ACTION(Call, 0x9E)
#undef TW_SIMPLE_ACTION

Action* action_GotoFrame(Action* prev, uint16_t frame) {
    // Low byte first: frame 300 is stored as 2C 01.
    const uint8_t b[] = {uint8_t(frame), uint8_t(frame >> 8)};
    return Inline(prev, 0x81, b, 2);
}
// The offset may be a placeholder when the target is not built yet; action_fixjump later
// overwrites both bytes in place.
Action* action_Jump(Action* prev, uint16_t offset) {
    const uint8_t b[] = {uint8_t(offset), uint8_t(offset >> 8)};
    return Inline(prev, 0x99, b, 2);
}
Action* action_If(Action* prev, uint16_t offset) {
    const uint8_t b[] = {uint8_t(offset), uint8_t(offset >> 8)};
    return Inline(prev, 0x9D, b, 2);
}
Action* action_StoreRegister(Action* prev, uint8_t reg) { return Inline(prev, 0x87, &reg, 1); }
Action* action_GotoFrame2(Action* prev, uint8_t flag) { return Inline(prev, 0x9F, &flag, 1); }
Action* action_GetUrl2(Action* prev, uint8_t method) { return Inline(prev, 0x9A, &method, 1); }
Action* action_WaitForFrame2(Action* prev, uint8_t skip) { return Inline(prev, 0x8D, &skip, 1); }
// The skip count comes last, at byte 2, which is where action_fixjump puts the number of records.
Action* action_WaitForFrame(Action* prev, uint16_t frame, uint8_t skip) {
    const uint8_t b[] = {uint8_t(frame), uint8_t(frame >> 8), skip};
    return Inline(prev, 0x8A, b, 3);
}
Action* action_SetTarget(Action* prev, const char* target) { return TextAction(prev, 0x8B, target); }
Action* action_GotoLabel(Action* prev, const char* label) { return TextAction(prev, 0x8C, label); }
// Both texts lie back to back, each with its zero, matching "ul" in the table. Null counts as
// empty.
Action* action_GetUrl(Action* prev, const char* url, const char* target) {
    if (!url) url = "";
    if (!target) target = "";
    size_t urlSize = strlen(url) + 1, targetSize = strlen(target) + 1;
    // A pair that is too long is replaced by two empty texts, not cut, since a shortened URL would
    // name something else. The action is still appended, so the list keeps its shape.
    if (urlSize + targetSize > 0xFFFF) {
        fprintf(swf_MessageStream(), "action_GetUrl: URL and target of %zu bytes do not fit an action\n", urlSize + targetSize);
        urlSize = targetSize = 1;
        url = target = "";
    }
    uint8_t* block = static_cast<uint8_t*>(swf_Alloc(urlSize + targetSize));
    memcpy(block, url, urlSize);
    memcpy(block + urlSize, target, targetSize);
    return action_Append(prev, 0x83, block, uint16_t(urlSize + targetSize));
}
// The first byte of each pushed value is its type, and the sizes written by these constructors
// must agree with PushSize, or reading the parameters back would go wrong.
Action* action_PushNULL(Action* prev) {
    const uint8_t b[] = {2};
    return Inline(prev, 0x96, b, 1);
}
Action* action_PushUndefined(Action* prev) {
    const uint8_t b[] = {3};
    return Inline(prev, 0x96, b, 1);
}
// The value is stored as given, not reduced to 0 or 1.
Action* action_PushBoolean(Action* prev, uint8_t value) {
    const uint8_t b[] = {5, value};
    return Inline(prev, 0x96, b, 2);
}
Action* action_PushRegister(Action* prev, uint8_t reg) {
    const uint8_t b[] = {4, reg};
    return Inline(prev, 0x96, b, 2);
}
// Type 8 holds an index of one byte, 0 to 255; larger ones need action_PushLookup16, which writes
// type 9 with two bytes. The choice is the caller's.
Action* action_PushLookup(Action* prev, uint8_t index) {
    const uint8_t b[] = {8, index};
    return Inline(prev, 0x96, b, 2);
}
Action* action_PushLookup16(Action* prev, uint16_t index) {
    const uint8_t b[] = {9, uint8_t(index), uint8_t(index >> 8)};
    return Inline(prev, 0x96, b, 3);
}
// A text that is too long is cut to 65533 characters, which with the type byte and the zero gives
// 65535, the largest length a record can state.
Action* action_PushString(Action* prev, const char* text) {
    if (!text) text = "";
    size_t n = strlen(text);
    if (n > 0xFFFD) n = 0xFFFD;  // type byte, text and zero within 16 bits
    uint8_t* block = static_cast<uint8_t*>(swf_Alloc(n + 2));
    block[0] = 0;
    memcpy(block + 1, text, n);
    block[n + 1] = 0;
    return action_Append(prev, 0x96, block, uint16_t(n + 2));
}
Action* action_PushFloat(Action* prev, float value) {
    uint32_t bits = 0;
    // Copying the bytes reads the bit pattern without converting the value: 1.0 has the bits
    // 3F800000 and is stored as 01 00 00 80 3F, type byte first.
    memcpy(&bits, &value, 4);
    uint8_t* block = static_cast<uint8_t*>(swf_Alloc(5));
    block[0] = 1;
    Put32(block + 1, bits);
    return action_Append(prev, 0x96, block, 5);
}
Action* action_PushDouble(Action* prev, double value) {
    uint64_t bits = 0;
    memcpy(&bits, &value, 8);
    uint8_t* block = static_cast<uint8_t*>(swf_Alloc(9));
    block[0] = 6;
    // The high half goes first, though each half is stored low byte first. 1.0 becomes 06, then 00
    // 00 F0 3F, then four zeros; swapping the two calls would give a different number.
    Put32(block + 1, uint32_t(bits >> 32));
    Put32(block + 5, uint32_t(bits));
    return action_Append(prev, 0x96, block, 9);
}
Action* action_PushInt(Action* prev, int32_t value) {
    uint8_t b[5] = {7};
    // A negative value keeps its two's complement bits: -2 is stored as FE FF FF FF.
    Put32(b + 1, uint32_t(value));
    return Inline(prev, 0x96, b, 5);
}

// Follows `next` to the end, the record that the constructors need as `prev`; null gives null.
Action* swf_ActionLast(Action* action) {
    if (!action) return nullptr;
    while (action->next) action = action->next;
    return action;
}

// Points a branch or wait action at another record of the same list. `d` is the distance in bytes
// and `n` in records, both counted from the end of `from`, so a target right behind it gives 0.
void action_fixjump(Action* from, Action* to) {
    if (!from) return;
    long d = 0, n = 0;
    bool found = false;
    // Forward search first: with two Play records between a Jump and its target, d and n both
    // become 2.
    for (Action* a = from->next; a; a = a->next) {
        if (a == to) {
            found = true;
            break;
        }
        d += ActionSize(a);
        n++;
    }
    if (!found) {
        d = 0;
        n = 0;
        // Backward, the distance must also cover `from` itself. For a Play directly followed by a
        // Jump to it, d is -1 - 5 = -6. With `to` equal to `from`, the first step ends the search
        // at the record's own negative size.
        for (Action* a = to; a; a = a->next) {
            if (a == from) {
                d -= ActionSize(from);
                n--;
                found = true;
                break;
            }
            d -= ActionSize(a);
            n--;
        }
    }
    // Also the outcome for a null `to` or one from another list; `from` is left unchanged.
    if (!found) {
        fprintf(swf_MessageStream(), "action_fixjump: couldn't find second tag\n");
        return;
    }
    // The field must exist in the record, and an offset must fit its 16
    // bits: a cut offset would jump somewhere else entirely.
    int field = from->op == 0x9D || from->op == 0x99 ? 2 : from->op == 0x8A ? 3 : from->op == 0x8D ? 1 : 0;
    // Other codes have no field to patch and are left alone without a message.
    if (!field) return;
    if (!from->data || from->len < field) {
        fprintf(swf_MessageStream(), "action_fixjump: action 0x%02x of %d bytes has no room for its field\n", from->op, from->len);
        return;
    }
    if (field == 2) {
        if (d < -32768 || d > 32767) {
            fprintf(swf_MessageStream(), "action_fixjump: distance %ld does not fit 16 bits\n", d);
            return;
        }
        from->data[0] = uint8_t(d);
        // Going through 16 bits keeps the sign bits of a backward jump: -6 is FFFA, stored as FA
        // FF.
        from->data[1] = uint8_t(uint16_t(d) >> 8);
    } else {
        from->data[field - 1] = uint8_t(n);
    }
}

// Writes the whole list, whichever of its records is passed. An End goes out only where the list
// holds one; none is added here.
void swf_ActionWriteTag(Tag* tag, Action* action) {
    if (!tag || !action) return;
    for (Action* a = action->first ? action->first : action; a; a = a->next) {
        SetU8(tag, a->op);
        // Codes below 0x80 have no length field in the byte form, so bytes attached to such a
        // record would not be written.
        if (a->op < 0x80) continue;
        SetU16(tag, a->len);
        if (a->len) SetBlock(tag, a->data, a->len);
    }
}

// Reads up to and including the first End; anything behind it stays unread in the tag. On damage
// it reports and returns the records complete so far, or null if there are none. The caller frees
// the list with swf_ActionFree.
Action* swf_ActionReadTag(Tag* tag) {
    if (!tag) return nullptr;
    Action *first = nullptr, *last = nullptr;
    for (;;) {
        if (swf_TagBytesLeft(tag) == 0) {
            fprintf(swf_MessageStream(), "swf_ActionReadTag: the tag ends before an End action: TagID = %d\n", tag->id);
            break;
        }
        uint8_t op = GetU8(tag);
        uint16_t len = 0;
        if (op >= 0x80) {
            if (swf_TagBytesLeft(tag) < 2) {
                fprintf(swf_MessageStream(), "swf_ActionReadTag: action 0x%02x has no length: TagID = %d\n", op, tag->id);
                break;
            }
            len = GetU16(tag);
            // Tested before the block is allocated and read, so a false length ends the list
            // instead of reading past the tag.
            if (len > swf_TagBytesLeft(tag)) {
                fprintf(swf_MessageStream(), "swf_ActionReadTag: action 0x%02x of %d bytes runs past the tag: TagID = %d\n", op,
                        len, tag->id);
                break;
            }
        }
        uint8_t* block = nullptr;
        if (len) {
            block = static_cast<uint8_t*>(swf_Alloc(len));
            GetBlock(tag, block, len);
        }
        // A code of 0x80 and above with length 0 keeps no block: nothing
        // points into the record, so freeing it stays simple.
        last = action_Append(last, op, block, len);
        if (!first) first = last;
        if (op == 0) break;
    }
    return first;
}

// Frees the whole list from its head, even when given a record from the middle, so no other
// pointer into the list may be used afterwards.
void swf_ActionFree(Action* action) {
    if (!action) {
        fprintf(swf_MessageStream(), "Warning: freeing zero action");
        return;
    }
    if (!action->first) {
        fprintf(swf_MessageStream(), "Warning: freeing zero action (no parent)");
        return;
    }
    Action* a = action->first;
    while (a) {
        // Read before the record is freed, since the link lies inside it.
        Action* next = a->next;
        if (a->data && a->data != a->inlineData) swf_Free(a->data);
        swf_Free(a);
        a = next;
    }
}

}  // extern "C"

namespace {

// Wording for swf_ActionRewrite's message, chosen by the letter whose size came out as -1.
const char* Damage(char letter) {
    switch (letter) {
        case 'u': case 'l': case 't': case 'c': return "text without its terminating zero";
        case 'p': return "pushed value past the end of the data";
        case '{': return "function header past the end of the data";
        default: return "parameter past the end of the data";
    }
}

// Rebuilds a's block with [start, end) replaced by text (end is the old
// text's zero, which stays). False when the result would not fit 16 bits.
bool ReplaceText(Action* a, int start, int end, const char* text, int* after) {
    size_t n = strlen(text);
    // Bytes before the text, the new text, and the rest from the old zero on. Replacing "a" by
    // "xyz" in a GetUrl holding "a" and "b" (4 bytes) gives 0 + 3 + 3 = 6, and `after` is 4, where
    // "b" now starts.
    size_t size = size_t(start) + n + size_t(a->len - end);
    if (size > 0xFFFF) {
        fprintf(swf_MessageStream(), "swf_ActionRewrite: a replacement of %zu bytes does not fit action 0x%02x\n", n, a->op);
        return false;
    }
    // The new block is filled completely before the old one is released, so `text` may itself
    // point into the old data.
    uint8_t* block = static_cast<uint8_t*>(swf_Alloc(size));
    memcpy(block, a->data, size_t(start));
    memcpy(block + start, text, n);
    memcpy(block + start + n, a->data + end, size_t(a->len - end));
    // The inline bytes belong to the record itself and are never freed.
    if (a->data != a->inlineData) swf_Free(a->data);
    a->data = block;
    a->len = uint16_t(size);
    *after = start + int(n) + 1;
    return true;
}

}  // namespace

extern "C" {

// Offers the texts selected by `flags` to `replace`: bit 1 the 'u' texts, 2 the 't' texts, 4
// constants and pushed strings. It starts at the record given, not at the head of the list, and
// returns the number of records visited, not of replacements.
int swf_ActionRewrite(Action* action, ActionRewriteFunc replace, int flags) {
    int count = 0;
    for (Action* a = action; a; a = a->next) {
        count++;
        const ActionInfo* info = swf_ActionInfo(a->op);
        if (!info || !Has(a)) continue;
        int pos = 0, k = 0;
        bool stop = false;
        for (const char* p = info->params; *p && !stop; p++) {
            // `k` was set by the 'C' just before; a count of 0 skips the texts altogether.
            int items = *p == 'c' ? k : 1;
            for (int i = 0; i < items && !stop; i++) {
                // Data pointer and length are taken afresh for each item, because a replacement
                // gives the record a new block of another size.
                int size = ActionParamSize(*p, a->data + pos, a->len - pos);
                if (size < 0) {
                    fprintf(swf_MessageStream(), "swf_ActionRewrite: %s in action 0x%02x at byte %d\n", Damage(*p), a->op, pos);
                    // Ends only this record, as nothing behind the damaged parameter can be
                    // located; the walk goes on with the next one.
                    stop = true;
                    break;
                }
                int textStart = -1;
                if ((*p == 'u' && (flags & 1)) || (*p == 't' && (flags & 2)) || (*p == 'c' && (flags & 4))) {
                    textStart = pos;
                } else if (*p == 'p' && (flags & 4) && a->data[pos] == 0) {
                    // Skips the type byte, so that `replace` sees only the text.
                    textStart = pos + 1;
                } else if (*p == 'C') {
                    k = a->data[pos] | a->data[pos + 1] << 8;
                }
                const char* text = textStart >= 0 ? reinterpret_cast<const char*>(a->data + textStart) : nullptr;
                // A null result keeps the old text. A replacement is copied and not freed here, so
                // its memory stays the callback's concern.
                const char* with = text && replace ? replace(text) : nullptr;
                int after = 0;
                // The last byte of the item is the text's zero, so pos + size - 1 is the end that
                // ReplaceText expects, for a pushed string too. If the replacement does not fit,
                // the old text stays and is stepped over.
                if (with && ReplaceText(a, textStart, pos + size - 1, with, &after)) {
                    pos = after;
                } else {
                    pos += size;
                }
            }
        }
    }
    return count;
}

int swf_ActionRewriteUrls(Action* action, ActionRewriteFunc replace) {
    return swf_ActionRewrite(action, replace, ACTION_REWRITE_URLS);
}
int swf_ActionRewriteTargets(Action* action, ActionRewriteFunc replace) {
    return swf_ActionRewrite(action, replace, ACTION_REWRITE_TARGETS);
}
int swf_ActionRewriteStrings(Action* action, ActionRewriteFunc replace) {
    return swf_ActionRewrite(action, replace, ACTION_REWRITE_STRINGS);
}

}  // extern "C"

namespace {

// None for a failed compile (the message in `error`) and for a script
// without actions.
int Level(int version) { return version == 4 ? 4 : version == 6 ? 6 : version >= 7 ? 7 : 5; }

// Level narrows the version to 4, 5, 6 or 7 first: 3 compiles as 5 and 9 as 7.
Action* CompileList(const char* text, int version, std::string* error) {
    return script::Compile(text, Level(version), error);
}

}  // namespace

extern "C" {

Action* swf_ActionCompile(const char* text, int version) {
    std::string error;
    Action* list = CompileList(text, version, &error);
    // Failure is judged by the message, not by the null list, which a script without actions gives
    // too. The message goes through "%s" so that a percent sign in it is not taken as a format.
    if (!error.empty()) swf_DefaultError("%s", error.c_str());
    return list;
}

Action* swf_ActionCompileMessage(const char* text, int version, char* message, int size) {
    std::string error;
    Action* list = CompileList(text, version, &error);
    // Cut to the buffer and always terminated; success leaves an empty text, which is how the
    // caller tells it from a failure.
    if (message && size > 0) snprintf(message, size_t(size), "%s", error.c_str());
    return list;
}

// `classes` and `classCount` must be valid pointers, as both are set on every call, to null and 0
// when there are no classes. The caller releases the array with swf_ScriptClassesFree and the
// returned list separately.
Action* swf_ActionCompileInFolder(const char* text, int version, const char* folder, const char* const* classPath,
                                  int pathCount, ScriptClass** classes, int* classCount, char* message, int size) {
    std::vector<std::string> path;
    for (int i = 0; classPath && i < pathCount; i++) path.emplace_back(classPath[i]);
    std::vector<script::Unit> units;
    std::string error;
    Action* list = script::CompileWithClasses(text, Level(version), folder ? folder : ".", path, &units, &error);
    if (message && size > 0) snprintf(message, size_t(size), "%s", error.c_str());
    *classes = nullptr;
    *classCount = int(units.size());
    if (!units.empty()) {
        *classes = static_cast<ScriptClass*>(swf_AllocZero(units.size() * sizeof(ScriptClass)));
        // The names are copied because `units` ends with this call, while the action lists are
        // handed over as they are.
        for (size_t i = 0; i < units.size(); i++) {
            (*classes)[i].name = static_cast<char*>(swf_Alloc(units[i].name.size() + 1));
            memcpy((*classes)[i].name, units[i].name.c_str(), units[i].name.size() + 1);
            (*classes)[i].actions = units[i].actions;
        }
    }
    return list;
}

// Whatever handlers were compiled are handed over even when the result is SWF_EDATA, so the caller
// passes the array to swf_ScriptHandlersFree in either case.
int swf_ActionCompileHandlers(const char* text, int version, int clip, ScriptHandler** handlers, int* count,
                              char* message, int size) {
    std::vector<script::Handler> compiled;
    std::string error;
    bool ok = script::CompileHandlers(text, Level(version), clip != 0, &compiled, &error);
    if (message && size > 0) snprintf(message, size_t(size), "%s", error.c_str());
    *handlers = nullptr;
    *count = int(compiled.size());
    if (!compiled.empty()) {
        *handlers = static_cast<ScriptHandler*>(swf_AllocZero(compiled.size() * sizeof(ScriptHandler)));
        for (size_t i = 0; i < compiled.size(); i++) (*handlers)[i] = ScriptHandler{compiled[i].events, compiled[i].actions};
    }
    return ok ? SWF_OK : SWF_EDATA;
}

// Frees each handler's list, then the array; a null array is accepted whatever the count.
void swf_ScriptHandlersFree(ScriptHandler* handlers, int count) {
    for (int i = 0; handlers && i < count; i++) swf_ActionFree(handlers[i].actions);
    swf_Free(handlers);
}

void swf_ScriptClassesFree(ScriptClass* classes, int count) {
    for (int i = 0; classes && i < count; i++) {
        swf_Free(classes[i].name);
        // A class may have no actions; the test avoids the warning that swf_ActionFree prints for
        // null.
        if (classes[i].actions) swf_ActionFree(classes[i].actions);
    }
    swf_Free(classes);
}

}  // extern "C"
