// Byte streams: writers (byte sinks) and readers (byte sources) of several
// kinds behind two operation slots, with bit-level I/O on top.
//
// Stream records live in their caller's storage; only the private state is
// allocated. A stacked stream (zlib, LZMA) points to the stream below it and
// does not own it.
//
// Failures: a zlib failure prints "<op>: zlib error (<code>): last zlib
// error: <msg>\n" and the errno text ("errno:: <text>\n") on the thread's
// message stream (mem.h) and leaves the stream failed with SWF_EZLIB; a write
// to a growing memory writer whose buffer was taken prints "Illegal write
// operation: data already given away" (no line feed) and leaves it failed
// with SWF_ESTATE; LZMA streams fail alike with SWF_ELZMA (see their
// functions). A failed stream returns that negative code from every
// later read or write, and writer_error / reader_error tell it, so that the
// callers above (the movie writer and reader) return it without a message of
// their own. Nothing here ends the program except running out of memory.
//
// A zlib writer checks what its output writer takes: once the output takes
// fewer compressed bytes than offered, the zlib writer passes nothing more on
// and its write slot returns 0 (a short write to its own caller), and
// writer_finish_zlib reports the loss, also when it happened in the final
// flush.
#pragma once

#include <stdint.h>

#include <tagwright/export.h>

TAGWRIGHT_BEGIN_DECLS

enum {
    WRITER_TYPE_FD = 1,
    WRITER_TYPE_MEM = 2,
    WRITER_TYPE_ZLIB = 3,
    WRITER_TYPE_NULL = 5,
    WRITER_TYPE_GROWMEM = 6,
    WRITER_TYPE_LZMA = 7,
};

enum {
    READER_TYPE_FD = 1,
    READER_TYPE_MEM = 2,
    READER_TYPE_ZLIB = 3,
    READER_TYPE_ZERO = 5,
    READER_TYPE_LZMA = 6,
};

typedef struct Writer Writer;
struct Writer {
    int (*write)(Writer* w, const void* data, int count);  // returns bytes taken
    void (*finish)(Writer* w);  // flushes, releases the state, zeroes the record
    void* internal;
    int type;
    uint8_t mybyte;  // bits collected for the next byte, from bit 7 down
    uint8_t bitpos;  // bits used in mybyte, 0..8
    int pos;         // bytes taken so far
};

typedef struct Reader Reader;
struct Reader {
    int (*read)(Reader* r, void* data, int count);  // returns bytes delivered
    void (*dispose)(Reader* r);
    void* internal;
    int type;
    uint8_t mybyte;  // the byte bits are being read from
    uint8_t bitpos;  // bits already taken from mybyte; 8: the next bit fetches a byte
    int pos;         // bytes delivered so far
};

// Writes to fd; the descriptor stays open on finish. Position stays 0.
void writer_init_fd(Writer* w, int fd);
// Writes to "movie.swf" (created or truncated, mode 0644), closed on finish.
void writer_init_file(Writer* w);
// Copies into a fixed block; writes at its end are cut short.
void writer_init_mem(Writer* w, void* block, int size);
// Appends into a buffer that grows in steps of 4096 bytes.
void writer_init_growmem(Writer* w);
// Counts and discards.
void writer_init_null(Writer* w);
// Deflates (level 9) into `output`; finish ends the stream but not `output`.
void writer_init_zlib(Writer* w, Writer* output);
// Ends a zlib writer as its finish slot does: 0 when its output took every
// compressed byte, -1 when it took fewer at some point, the failed writer's
// code (writer_error) when it or its output failed and said so. A writer of
// another kind prints the finish slot's "Wrong writer ID" message and gives
// -1; a finished one gives 0.
int writer_finish_zlib(Writer* w);
// LZMA-encodes into `output` (not owned) what a ZWS movie holds after its
// 12-byte header: the 5 LZMA property bytes (written at once), then raw LZMA
// data with its end marker. `size` is what will be written, when known (0:
// not): the dictionary is no larger, which spares memory and changes no byte
// of the output. A failure prints "<op>: lzma error (<code>): <text>\n" and
// leaves the writer failed with SWF_ELZMA; a build without liblzma
// (swf_HasLzma) gives SWF_EUNSUPPORTED from every write, silently.
void writer_init_lzma(Writer* w, Writer* output, uint32_t size);
// Ends an LZMA writer as its finish slot does, with writer_finish_zlib's
// results; -1 for a writer of another kind.
int writer_finish_lzma(Writer* w);
// 1 when the library was built with liblzma, else 0.
int swf_HasLzma(void);
// Gives up a growing-memory writer's buffer (release with swf_Free); a later
// write to it fails with SWF_ESTATE.
void* writer_take_buffer(Writer* w);
// 0 while the writer works, else the code of the failure it reported:
// SWF_EZLIB, SWF_ELZMA or SWF_EUNSUPPORTED (LZMA writers), or SWF_ESTATE for a write to a growing memory writer after its
// buffer was taken; a zlib writer whose output failed so gives the output's
// code. Kinds that cannot fail this way (and finished writers) give 0.
int writer_error(const Writer* w);

void reader_init_fd(Reader* r, int fd);
void reader_init_mem(Reader* r, const void* block, int size);
// Inflates from `input` (not owned). An input that ends before the
// compressed stream does reads as the end of the data (short reads); data
// that does not inflate fails the reader with SWF_EZLIB.
void reader_init_zlib(Reader* r, Reader* input);
// Decodes from `input` (not owned) the LZMA body of a ZWS movie: 5 property
// bytes, then raw LZMA data, which ends at its end marker or where the input
// ends (players take the length from the movie's header, so writers may leave
// the marker out). `size` is the most it decodes to, when known (0: not): the
// dictionary is then no larger, so a stated one of gigabytes sizes nothing.
// An input that ends early reads as the end of the data (short reads); data
// that does not decode prints as writer_init_lzma does and fails the reader
// with SWF_ELZMA; a build without liblzma fails it with SWF_EUNSUPPORTED,
// silently.
void reader_init_lzma(Reader* r, Reader* input, uint32_t size);
// 0 while the reader works (or has simply ended), else the code of the
// failure it reported: SWF_EZLIB for a zlib reader whose data did not
// inflate (or whose input failed so), SWF_ELZMA or SWF_EUNSUPPORTED for an
// LZMA reader.
int reader_error(const Reader* r);
// Delivers zero bytes forever.
void reader_init_zero(Reader* r);

void writer_write_bit(Writer* w, int bit);
void writer_write_bits(Writer* w, uint32_t value, int n);
// Writes a partly filled bit byte; call before byte writes after a bit field.
void writer_flush_bits(Writer* w);

int reader_read_bit(Reader* r);
uint32_t reader_read_bits(Reader* r, int n);
int32_t reader_read_sbits(Reader* r, int n);
// The next bit read starts a fresh byte.
void reader_reset_bits(Reader* r);

TAGWRIGHT_END_DECLS
