// stillreel's video frames (src/stillreel/videoframes.h) over the video
// tags: byte 0 the codec id (modulo 8), byte 1 the definition's flags,
// bytes 2 and 3 its width and height (times 257 with bit 7 of byte 1), then VIDEOFRAME bodies after their
// stream id and frame number, each a 16-bit little-endian length and its
// bytes, one frame each. Every frame is drawn in order, then the last and
// the first again (back to the key frames).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <tagwright/mem.h>
#include <tagwright/movie.h>
#include <tagwright/tag.h>

#include "frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    Movie movie{};
    movie.movieSize = Rect{0, 0, 64 * 20, 48 * 20};
    Tag* t = movie.firstTag = swf_AddTag(nullptr, ST_DEFINEVIDEOSTREAM);
    SetU16(t, 1);
    SetU16(t, 0);
    // Bit 7 of the flags byte (reserved in the definition) stretches the
    // sizes to the 16-bit range.
    const uint16_t times = (data[1] & 0x80) ? 257 : 1;
    SetU16(t, uint16_t(data[2] * times));
    SetU16(t, uint16_t(data[3] * times));
    SetU8(t, data[1] & 0x7F);
    SetU8(t, data[0] & 7);
    t = swf_AddTag(t, ST_PLACEOBJECT2);
    const uint8_t place[] = {0x02, 1, 0, 1, 0};
    SetBlock(t, place, sizeof place);
    int frames = 0;
    for (size_t at = 4; at + 2 <= size && frames < 24; ++frames) {
        const size_t length = std::min<size_t>(size_t(data[at] | data[at + 1] << 8), size - at - 2);
        t = swf_AddTag(t, ST_VIDEOFRAME);
        SetU16(t, 1);
        SetU16(t, uint16_t(frames));
        if (length) SetBlock(t, data + at + 2, int(length));
        t = swf_AddTag(t, ST_SHOWFRAME);
        at += 2 + length;
    }
    swf_AddTag(t, ST_END);
    {
        FrameRenderer renderer(&movie, "fuzz");
        renderer.SetQuiet(true);
        int w = 0, h = 0;
        for (int frame = 1; frame <= renderer.FrameCount(); ++frame) swf_Free(renderer.Render(frame, 1.0, false, &w, &h));
        swf_Free(renderer.Render(renderer.FrameCount(), 1.0, false, &w, &h));
        swf_Free(renderer.Render(1, 1.0, false, &w, &h));
    }
    swf_FreeTags(&movie);
    return 0;
}
