#include <tagwright/mem.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

thread_local FILE* tMessages = nullptr;
thread_local void (*tFatal)(int) = nullptr;
// Process-wide: memory runs out for the process, whichever thread asks.
std::atomic<void (*)(void)> gOutOfMemory{nullptr};

// Formats into a bounded buffer and leaves exactly one trailing line feed.
void FormatLine(char (&buf)[1024], const char* format, va_list args) {
    // At most 1022 characters come out of this call, which leaves two of the 1024 bytes for the
    // line feed and the zero below, even when the text was cut.
    std::vsnprintf(buf, sizeof buf - 1, format, args);
    size_t len = std::strlen(buf);
    while (len > 0 && buf[len - 1] == '\n') --len;
    buf[len] = '\n';
    buf[len + 1] = '\0';
}

}  // namespace

void swf_SetThreadMessages(FILE* messages, void (*fatal)(int status)) {
    tMessages = messages;
    tFatal = fatal;
}

FILE* swf_MessageStream(void) { return tMessages ? tMessages : stderr; }

void swf_Exit(int status) {
    // A handler that returns does not keep the process alive: control falls through to std::exit.
    if (tFatal) tFatal(status);
    std::exit(status);
}

void* swf_Alloc(size_t size) {
    if (size == 0) return nullptr;
    void* p = std::malloc(size);
    if (!p) swf_FatalOutOfMemory();
    return p;
}

void* swf_AllocZero(size_t size) {
    if (size == 0) return nullptr;
    void* p = std::calloc(1, size);
    if (!p) swf_FatalOutOfMemory();
    return p;
}

void* swf_Realloc(void* block, size_t size) {
    // Size 0 releases the block, so the old pointer is dead although nothing replaces it.
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    void* p = std::realloc(block, size);
    if (!p) swf_FatalOutOfMemory();
    return p;
}

void swf_Free(void* block) { std::free(block); }

void swf_SetOutOfMemoryHandler(void (*handler)(void)) { gOutOfMemory.store(handler); }

void swf_FatalOutOfMemory(void) {
    if (void (*handler)(void) = gOutOfMemory.load()) handler();
    std::fputs("FATAL: Out of memory\n", swf_MessageStream());
    swf_Exit(1);
}

void swf_Fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(swf_MessageStream(), format, args);
    va_end(args);
    swf_Exit(1);
}

void swf_FatalErrno(const char* label, const char* format, ...) {
    // Printing the message may itself set errno; the caller's is the one meant.
    int saved = errno;
    va_list args;
    va_start(args, format);
    std::vfprintf(swf_MessageStream(), format, args);
    va_end(args);
    // perror's text, on the stream of this thread's messages, so that a
    // worker's fatal exit stays with its other messages.
    std::fprintf(swf_MessageStream(), "%s: %s\n", label, std::strerror(saved));
    swf_Exit(1);
}

void swf_DefaultError(const char* format, ...) {
    char buf[1024];
    va_list args;
    va_start(args, format);
    FormatLine(buf, format, args);
    va_end(args);
    std::fprintf(swf_MessageStream(), "error: %s", buf);
}

void swf_DefaultWarning(const char* format, ...) {
    char buf[1024];
    va_list args;
    va_start(args, format);
    FormatLine(buf, format, args);
    va_end(args);
    std::fputs(buf, stdout);
    std::fflush(stdout);
    std::fprintf(swf_MessageStream(), "warning: %s", buf);
}
