// Tag buffers and bit-level field I/O.
//
// A tag is an id and a growable byte buffer with a write cursor (the end of the
// data plus a bit mask into the last byte) and a read cursor (a byte position
// plus a bit mask). Numbers are little-endian; bit fields are packed most
// significant bit first, starting at bit 7.
//
// Reads beyond the data never stop the program: they print
// "<Operation>() out of bounds: TagID = <id>\n" on standard error and yield 0.
// Writers return 0 on success and -1 on failure (allocation failure itself is
// fatal, see mem.h). Every byte-level read first finishes a partly read byte;
// every byte-level write closes the current bit run.
#pragma once

#include <stdint.h>

#include <tagwright/export.h>

TAGWRIGHT_BEGIN_DECLS

typedef struct Tag Tag;
struct Tag {
    uint16_t id;
    uint8_t* data;      // absent until the first byte is written
    uint32_t capacity;  // bytes allocated for data
    uint32_t length;    // bytes in use; the write cursor is data + length
    uint32_t position;  // read cursor, 0 <= position <= length
    Tag* next;
    Tag* prev;
    uint8_t readBit;   // mask of the next bit to read at position; 0: none read yet
    uint8_t writeBit;  // mask of the next bit to set in the last byte; 0: start a new byte
    uint8_t form;      // SWF_TAGFORM_ bits: how the file held the tag; 0 for a tag made here
};

// How a tag read from a file stood there, where the writer's own rules would
// write it otherwise; kept so that a movie written back keeps its bytes.
enum {
    // Header in the long form although the length fits the short one.
    SWF_TAGFORM_LONG_HEADER = 1u << 0,
    // Header in the short form where the tag's id asks for the long one (a
    // lossless bitmap of at most 62 bytes); a longer tag takes the long form.
    SWF_TAGFORM_SHORT_HEADER = 1u << 1,
    // Not in the file: an END supplied to close a sprite whose content lacks
    // one. Neither its header nor its place is written; data it holds
    // (SWF_TAGFORM_TAIL) is.
    SWF_TAGFORM_SUPPLIED = 1u << 2,
    // An END whose data are bytes after it that form no tag: the rest of a
    // sprite's content after its END, or a last tag cut short. Its header
    // states 0; the data follow it as they are.
    SWF_TAGFORM_TAIL = 1u << 3,
    // A sprite whose frame count is the file's: folding keeps it instead of
    // counting the SHOWFRAMEs.
    SWF_TAGFORM_FRAMES = 1u << 4,
};

uint16_t GetTagID(const Tag* t);
Tag* GetNext(const Tag* t);
Tag* GetPrev(const Tag* t);
uint32_t GetDataSize(const Tag* t);
uint32_t GetTagPos(const Tag* t);

// Read helpers for parsers, so that no caller touches position or readBit:
// Bits that can still be read from the read cursor (a partly read byte
// counts its unread bits).
uint64_t swf_TagBitsLeft(const Tag* t);
// Whole bytes after the read cursor: a partly read byte no longer counts,
// as the next byte-level read skips it.
uint32_t swf_TagBytesLeft(const Tag* t);
// The first of those swf_TagBytesLeft bytes; valid until the tag is written.
const uint8_t* swf_TagReadPointer(const Tag* t);
// Skips the unread rest of a partly read byte, as byte-level reads do.
void swf_TagFinishByte(Tag* t);
// Ends the current bit run: the next bit field starts a new byte.
void swf_TagEndBitRun(Tag* t);

// A saved read cursor, for parsers that look ahead and go back.
typedef struct TagReadPos {
    uint32_t position;
    uint8_t readBit;
} TagReadPos;
TagReadPos swf_TagSavePos(const Tag* t);
// Puts the read cursor back where swf_TagSavePos found it.
void swf_TagRestorePos(Tag* t, TagReadPos saved);

// Moves the read cursor; a position beyond length prints a message and leaves
// the cursor where it was (after finishing a partly read byte).
void SetTagPos(Tag* t, uint32_t pos);

uint8_t GetU8(Tag* t);
uint16_t GetU16(Tag* t);
uint32_t GetU32(Tag* t);
// Copies min(count, length - position) bytes to dest (skips them when dest is
// null) and returns that count.
int GetBlock(Tag* t, uint8_t* dest, int count);
// The zero-terminated text at position, inside the tag's own buffer; the
// cursor moves past the terminating zero.
char* GetString(Tag* t);
// The next n bits (n <= 32) as an unsigned number.
uint32_t GetBits(Tag* t, int n);
// The next n bits as a two's-complement number.
int32_t GetSBits(Tag* t, int n);

int SetU8(Tag* t, uint8_t v);
int SetU16(Tag* t, uint16_t v);
// Warns "Warning: S16 overflow: %d\n" outside -32768..32767, then writes the
// low 16 bits.
int SetS16(Tag* t, int v);
int SetU32(Tag* t, uint32_t v);
// Appends count bytes from src, or count zero bytes when src is null; returns count.
int SetBlock(Tag* t, const uint8_t* src, int count);
// Appends the low n bits of v, most significant first, continuing the current
// bit run.
int SetBits(Tag* t, uint32_t v, int n);

// max(m, bits needed for v unsigned): 0 for 0, else index of the highest set bit + 1.
int swf_CountUBits(uint32_t v, int m);
// max(m, bits needed for v as two's complement): 0 for 0, 1 for -1, 2 for 1.
int swf_CountBits(int32_t v, int m);

TAGWRIGHT_END_DECLS
