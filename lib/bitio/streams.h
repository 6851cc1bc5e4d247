// What the kinds of the byte streams share: the LZMA kinds (lzma.cpp) tell
// the rest of bitio their failures, and every kind keeps its state alike.
#pragma once

#include <new>

#include <tagwright/bitio.h>
#include <tagwright/mem.h>

namespace tagwright {

// The zlib and LZMA states hold C++ holders but are allocated through the
// library's wrappers like every other allocation.
template <class State, class... Args>
State* NewState(Args... args) {
    return new (swf_Alloc(sizeof(State))) State(args...);
}

template <class State>
void DeleteState(State* s) {
    s->~State();
    swf_Free(s);
}

// The failure an LZMA reader or writer reported; 0 for one that works, has
// ended, or is of another kind.
int LzmaReaderError(const Reader* r);
int LzmaWriterError(const Writer* w);

}  // namespace tagwright
