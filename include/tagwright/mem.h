// Allocation wrappers, the fatal exits and the default diagnostic printers of
// the movie library.
//
// Results, for the whole library: operations return 0 (or a count) on
// success and a negative value on failure, -1 for a missing or bad argument
// and -3 for a zlib failure where a function says so; operations that create
// something return it, or null. Messages go to standard error. Only these
// paths end the program, all with exit status 1 and all through the fatal
// functions below: memory exhaustion, a zlib failure inside the byte streams
// (bitio.h), a write to a growing memory writer whose buffer was taken, and
// libjpeg's own fatal errors.
//
// Every allocation of the library goes through these wrappers so that running
// out of memory behaves the same everywhere: "FATAL: Out of memory\n" on
// standard error and exit status 1. No library operation reports an
// allocation failure to its caller.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include <tagwright/export.h>

TAGWRIGHT_BEGIN_DECLS

// None (nullptr) for size 0; otherwise a new block with undefined contents.
void* swf_Alloc(size_t size);
// None for size 0; otherwise a new zero-filled block.
void* swf_AllocZero(size_t size);
// Size 0 releases the block and returns none; a none block allocates.
void* swf_Realloc(void* block, size_t size);
// Releases a block from the allocators above; none is ignored.
void swf_Free(void* block);

// Prints "FATAL: Out of memory\n" on standard error and exits with status 1.
void swf_FatalOutOfMemory(void) __attribute__((noreturn));
// Prints the formatted text on standard error as it is and exits with status 1.
void swf_Fatal(const char* format, ...) __attribute__((noreturn, format(printf, 1, 2)));
// As swf_Fatal, then the system error text of errno as it was on entry behind
// `label` (perror style), then exits with status 1.
void swf_FatalErrno(const char* label, const char* format, ...) __attribute__((noreturn, format(printf, 2, 3)));

// Per thread: where this thread's library messages go (null: standard error,
// as it stands when a message is printed) and what a fatal exit of this
// thread calls instead of exit (null: exit). A handler that returns is
// followed by exit. A program that runs library work on several threads
// gives each its own stream, so that it can hand the messages over in an
// order of its choosing.
void swf_SetThreadMessages(FILE* messages, void (*fatal)(int status));
// The stream of this thread's library messages.
FILE* swf_MessageStream(void);
// Ends the program with the status, through this thread's fatal handler.
void swf_Exit(int status) __attribute__((noreturn));

// printf-style printers. The text is cut to 1023 bytes, trailing line feeds
// are replaced by exactly one.
// Prints "error: <text>" to standard error.
void swf_DefaultError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints "<text>" to standard output, then "warning: <text>" to standard error.
void swf_DefaultWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

TAGWRIGHT_END_DECLS
