// The modules' messages go to the message stream of the thread that calls
// them (mem.h), never straight to standard error, so that a program running
// library work on several threads can hand them over in its own order. One
// call a module, each on a thread with a stream of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <tagwright/mem.h>
#include <tagwright/modules/action.h>
#include <tagwright/modules/font.h>
#include <tagwright/modules/jpegbits.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/shape.h>
#include <tagwright/modules/tagutils.h>
#include <tagwright/movie.h>

#include "tagholder.h"

namespace {

using testutil::OwnedTag;

// What `call` prints on a thread whose messages go to a stream of its own.
std::string MessagesOnAThread(const std::function<void()>& call) {
    char* text = nullptr;
    size_t size = 0;
    std::thread worker([&] {
        FILE* stream = open_memstream(&text, &size);
        swf_SetThreadMessages(stream, nullptr);
        call();
        swf_SetThreadMessages(nullptr, nullptr);
        fclose(stream);
    });
    worker.join();
    std::string out(text ? text : "", size);
    free(text);
    return out;
}

TEST(ModuleMessages, GoToTheThreadsStream) {
    struct Case {
        const char* module;
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {"placement",
         [] {
             OwnedTag t(ST_SHOWFRAME);
             Placement p;
             swf_ReadPlacement(nullptr, &p);
             swf_ReadPlacement(&t, &p);
         },
         "tagwright: Bad Tag: 1 not a placeobject\n"},
        {"tag fields",
         [] {
             OwnedTag t(ST_SHOWFRAME);
             swf_WriteDepth(&t, 3);
         },
         "tagwright: Error: tag 1 has no depth\n"},
        {"shapes",
         [] {
             OwnedTag t(ST_DEFINESHAPE);
             swf_ShapeSetCurve(&t, nullptr, 1 << 20, 0, 0, 0);
         },
         "Bit overflow in swf_ShapeSetCurve"},
        {"actions",
         [] {
             OwnedTag t(ST_DOACTION);
             swf_ActionFree(swf_ActionReadTag(&t));
         },
         "swf_ActionReadTag: the tag ends before an End action: TagID = 12\n"},
        {"fonts",
         [] {
             Font* f = swf_NewFont();
             swf_FontInitUsage(f);
             swf_FontInitUsage(f);
             swf_FontFree(f);
         },
         "Usage initialized twice"},
        {"font files", [] { swf_FontFree(swf_LoadFont("/nonexistent/font.swf")); },
         "/nonexistent/font.swf: No such file or directory\n"},
        {"JPEG (libjpeg's own message)",
         [] {
             OwnedTag t(ST_DEFINEBITSJPEG2);
             SetU16(&t, 1);
             SetBlock(&t, reinterpret_cast<const uint8_t*>("no jpeg"), 7);
             int w = 0, h = 0;
             swf_Free(swf_JpegTagToPixels(&t, &w, &h));
         },
         "Not a JPEG file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        testing::internal::CaptureStderr();
        const std::string messages = MessagesOnAThread(c.call);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    }
}

}  // namespace
