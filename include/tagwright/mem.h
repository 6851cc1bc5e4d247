// Allocation wrappers, the out-of-memory handler, the thread's message
// stream and the default diagnostic printers of the movie library.
//
// Results are stated once for the whole library in result.h. The library
// ends the program in two cases only: running out of memory (below) and the
// sound stubs (modules/sound.h). swf_Fatal and swf_FatalErrno are for
// programs and those stubs; nothing else in the library calls them.
//
// Every allocation of the library goes through these wrappers, so running out
// of memory behaves the same everywhere: the out-of-memory handler runs, and
// when there is none or it returns, "FATAL: Out of memory\n" goes to the
// thread's message stream and the program ends with status 1 (through the
// thread's fatal handler, swf_SetThreadMessages). No library operation
// reports an allocation failure to its caller.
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

// What running out of memory calls first, for the whole process (null: none).
// A server or fuzzer may end the work its own way from it (longjmp, throw,
// _exit), leaving what the failing operation had built to leak; a handler
// that returns is followed by the default below.
void swf_SetOutOfMemoryHandler(void (*handler)(void));
// Runs the out-of-memory handler, then prints "FATAL: Out of memory\n" on the
// thread's message stream and ends with status 1 through swf_Exit.
void swf_FatalOutOfMemory(void) __attribute__((noreturn));
// Prints the formatted text on the thread's message stream as it is and ends
// with status 1 through swf_Exit.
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
