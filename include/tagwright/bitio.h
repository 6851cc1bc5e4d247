// Byte streams: writers (byte sinks) and readers (byte sources) of several
// kinds behind two operation slots, with bit-level I/O on top.
//
// Stream records live in their caller's storage; only the private state is
// allocated. A stacked stream (zlib) points to the stream below it and does
// not own it. Any zlib failure is fatal: "<op>: zlib error (<code>): last zlib
// error: <msg>\n" plus the errno text, exit status 1.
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
};

enum {
    READER_TYPE_FD = 1,
    READER_TYPE_MEM = 2,
    READER_TYPE_ZLIB = 3,
    READER_TYPE_ZERO = 5,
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
// compressed byte, -1 when it took fewer at some point. A writer of another
// kind prints the finish slot's "Wrong writer ID" message and gives -1; a
// finished one gives 0.
int writer_finish_zlib(Writer* w);
// Gives up a growing-memory writer's buffer (release with swf_Free); a later
// write to it ends the program.
void* writer_take_buffer(Writer* w);

void reader_init_fd(Reader* r, int fd);
void reader_init_mem(Reader* r, const void* block, int size);
// Inflates from `input` (not owned). An input that ends before the
// compressed stream does reads as the end of the data (short reads); data
// that does not inflate stays fatal.
void reader_init_zlib(Reader* r, Reader* input);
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
