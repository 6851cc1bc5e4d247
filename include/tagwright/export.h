// Opens and closes the declarations of every public header: C linkage for
// C++ callers, and default visibility for what they declare. The library is
// built with hidden visibility, so these two lines are what exports a
// function: whatever a public header declares between them is the shared
// library's interface, and nothing else is.
#pragma once

#if defined(__GNUC__)
#define TAGWRIGHT_VISIBLE_BEGIN _Pragma("GCC visibility push(default)")
#define TAGWRIGHT_VISIBLE_END _Pragma("GCC visibility pop")
#else
#define TAGWRIGHT_VISIBLE_BEGIN
#define TAGWRIGHT_VISIBLE_END
#endif

#ifdef __cplusplus
#define TAGWRIGHT_BEGIN_DECLS extern "C" { TAGWRIGHT_VISIBLE_BEGIN
#define TAGWRIGHT_END_DECLS TAGWRIGHT_VISIBLE_END }
#else
#define TAGWRIGHT_BEGIN_DECLS TAGWRIGHT_VISIBLE_BEGIN
#define TAGWRIGHT_END_DECLS TAGWRIGHT_VISIBLE_END
#endif
