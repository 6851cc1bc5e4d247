// Allocation wrappers and default diagnostic printers of the movie library.
//
// Every allocation of the library goes through these wrappers so that running
// out of memory behaves the same everywhere: "FATAL: Out of memory\n" on
// standard error and exit status 1. No library operation reports an
// allocation failure to its caller.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// None (nullptr) for size 0; otherwise a new block with undefined contents.
void* swf_Alloc(size_t size);
// None for size 0; otherwise a new zero-filled block.
void* swf_AllocZero(size_t size);
// Size 0 releases the block and returns none; a none block allocates.
void* swf_Realloc(void* block, size_t size);
// Releases a block from the allocators above; none is ignored.
void swf_Free(void* block);

// printf-style printers. The text is cut to 1023 bytes, trailing line feeds
// are replaced by exactly one.
// Prints "error: <text>" to standard error.
void swf_DefaultError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints "<text>" to standard output, then "warning: <text>" to standard error.
void swf_DefaultWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif
