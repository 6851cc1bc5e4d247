#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <tagwright/mem.h>

// Let a huge request fail as a null result under AddressSanitizer too, so the
// wrappers' own out-of-memory path is what runs.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

TEST(Mem, ZeroSizeGivesNoBlock) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(swf_Alloc(0), nullptr);
    EXPECT_EQ(swf_AllocZero(0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Mem, ReallocKeepsContentsAndReleasesAtZero) {
    auto* p = static_cast<char*>(swf_AllocZero(16));
    for (int i = 0; i < 16; i++) EXPECT_EQ(p[i], 0);
    // Seven bytes take the terminator along, so the string can still be compared once the block
    // has grown.
    std::memcpy(p, "abcdef", 7);
    p = static_cast<char*>(swf_Realloc(p, 4096));
    EXPECT_STREQ(p, "abcdef");
    // Size zero releases the block and returns null, so p must not be used until the next line
    // assigns it.
    EXPECT_EQ(swf_Realloc(p, 0), nullptr);
    p = static_cast<char*>(swf_Realloc(nullptr, 8));
    ASSERT_NE(p, nullptr);
    swf_Free(p);
    swf_Free(nullptr);
}

TEST(MemDeathTest, ExhaustionIsFatalWithOneMessage) {
    // The pattern has no anchors, so text the allocator prints around the message is accepted.
    EXPECT_EXIT(swf_Alloc(SIZE_MAX / 2), testing::ExitedWithCode(1), "FATAL: Out of memory");
    EXPECT_EXIT(swf_Realloc(nullptr, SIZE_MAX / 2), testing::ExitedWithCode(1), "FATAL: Out of memory");
}

namespace {

struct OutOfMemory {};
[[noreturn]] void Throw() { throw OutOfMemory{}; }
void Note() { fputs("handler ran\n", stderr); }

// AddressSanitizer's warnings about the refused request may come first.
const std::string kSanitizerLines = "(==[^\n]*\n)*";

// The handler is the process's: it must not outlive the test that set it.
struct ScopedHandler {
    explicit ScopedHandler(void (*handler)(void)) { swf_SetOutOfMemoryHandler(handler); }
    ~ScopedHandler() { swf_SetOutOfMemoryHandler(nullptr); }
};

}  // namespace

// A handler that leaves by its own way takes over from every allocator; the
// process goes on, and so do later allocations.
TEST(Mem, OutOfMemoryHandlerCanTakeOver) {
    ScopedHandler handler(Throw);
    testing::internal::CaptureStderr();
    EXPECT_THROW(swf_Alloc(SIZE_MAX / 2), OutOfMemory);
    EXPECT_THROW(swf_AllocZero(SIZE_MAX / 2), OutOfMemory);
    EXPECT_THROW(swf_Realloc(nullptr, SIZE_MAX / 2), OutOfMemory);
    EXPECT_THROW(swf_FatalOutOfMemory(), OutOfMemory);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("FATAL"), std::string::npos);
    void* p = swf_Alloc(16);
    EXPECT_NE(p, nullptr);
    swf_Free(p);
}

// One that returns is followed by the default; null restores the default.
TEST(MemDeathTest, OutOfMemoryHandlerThatReturnsIsFollowedByTheDefault) {
    EXPECT_EXIT(
        {
            swf_SetOutOfMemoryHandler(Note);
            swf_Alloc(SIZE_MAX / 2);
        },
        testing::ExitedWithCode(1), "^" + kSanitizerLines + "handler ran\nFATAL: Out of memory\n$");
    EXPECT_EXIT(
        {
            swf_SetOutOfMemoryHandler(Note);
            swf_SetOutOfMemoryHandler(nullptr);
            swf_Alloc(SIZE_MAX / 2);
        },
        testing::ExitedWithCode(1), "^" + kSanitizerLines + "FATAL: Out of memory\n$");
}

TEST(Mem, PrintersEndWithExactlyOneLineFeed) {
    testing::internal::CaptureStderr();
    swf_DefaultError("bad %s\n\n\n", "thing");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: bad thing\n");

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    swf_DefaultWarning("careful %d", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: careful 7\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "careful 7\n");
}

TEST(Mem, PrinterCutsLongMessages) {
    std::string longText(5000, 'x');
    testing::internal::CaptureStderr();
    swf_DefaultError("%s", longText.c_str());
    std::string got = testing::internal::GetCapturedStderr();
    // The 7 is the length of the prefix "error: ".
    EXPECT_LE(got.size(), 1024u + 7);
    EXPECT_EQ(got.back(), '\n');
}

TEST(MemDeathTest, FatalExitsPrintTheirTextAndExitWithOne) {
    // The anchors show that neither a prefix nor a line feed is added.
    EXPECT_EXIT(swf_Fatal("stop at %d", 7), testing::ExitedWithCode(1), "^stop at 7$");
    // The errno meant is the caller's, even if printing the message changes it.
    EXPECT_EXIT(
        {
            errno = ENOSPC;
            swf_FatalErrno("label:", "op failed\n");
        },
        testing::ExitedWithCode(1), "^op failed\nlabel:: No space left on device\n$");
    EXPECT_EXIT(swf_FatalOutOfMemory(), testing::ExitedWithCode(1), "^FATAL: Out of memory\n$");
}
