// Holders of the library's own resources, released on every way out of the
// scope that owns them: a stdio file (closed) and a block from the allocation
// wrappers of mem.h (freed). Internal to the library and the programs.
#pragma once

#include <cstdio>
#include <memory>

#include <tagwright/mem.h>

struct StdioFileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
// A file from fopen; an empty holder when fopen failed.
using StdioFile = std::unique_ptr<FILE, StdioFileCloser>;

struct SwfBlockFreer {
    void operator()(void* p) const { swf_Free(p); }
};
// A block from swf_Alloc, swf_AllocZero or swf_Realloc, seen as T.
template <class T>
using SwfBlock = std::unique_ptr<T, SwfBlockFreer>;
